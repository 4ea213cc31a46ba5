#!/usr/bin/env bash
# Starts, stops and checks the reference backend: PostgreSQL, Redis and one or two Parse Server
# processes over HTTPS/WSS with a certificate from a throw-away local CA. Everything lives in
# the state directory ${VANTREL_BACKEND_STATE:-/var/tmp/vantrel-backend} and listens on
# 127.0.0.1 only.
#
#   scripts/backend.sh start            start everything that is not running (idempotent)
#   scripts/backend.sh stop             stop everything this script started
#   scripts/backend.sh status           exit 0 when the primary server answers /parse/health
#   scripts/backend.sh start-second     start a second server on 28444 (same database and Redis)
#   scripts/backend.sh stop-second      stop the second server
#   scripts/backend.sh restart-primary  restart the primary server process only
#   scripts/backend.sh env              print the export lines of backend.env
#   scripts/backend.sh stop-postgres|start-postgres|stop-redis|start-redis
#                                       one service alone (the fault-injection suite's outages)
#
# After start, "$STATE/backend.env" holds the export lines that clients and tests source.
# VANTREL_PG_PORT, VANTREL_REDIS_PORT, VANTREL_PRIMARY_PORT and VANTREL_SECOND_PORT move a second,
# independent backend (its own state directory) to other ports; backend.env records them.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BACKEND="$ROOT/backend"
STATE="$(realpath -m "${VANTREL_BACKEND_STATE:-/var/tmp/vantrel-backend}")"

PG_PORT="${VANTREL_PG_PORT:-28432}"
REDIS_PORT="${VANTREL_REDIS_PORT:-28479}"
PRIMARY_PORT="${VANTREL_PRIMARY_PORT:-28443}"
SECOND_PORT="${VANTREL_SECOND_PORT:-28444}"
PG_PASSWORD=vantrel-db
HEALTH_TIMEOUT="${VANTREL_HEALTH_TIMEOUT:-90}"

log() { echo "backend: $*" >&2; }
die() { echo "backend: error: $*" >&2; exit 1; }

# ---------------------------------------------------------------------------------------------
# helpers

as_postgres() {
  # Runs a command as the postgres user when we are root (initdb refuses root), as ourselves
  # otherwise.
  if [ "$(id -u)" -eq 0 ]; then
    su postgres -s /bin/sh -c "$*" 9>&-
  else
    sh -c "$*" 9>&-
  fi
}

pg_bindir() {
  local d
  for d in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r); do
    if [ -x "$d/pg_ctl" ] && [ -x "$d/initdb" ]; then echo "$d"; return 0; fi
  done
  if command -v pg_ctl >/dev/null 2>&1; then dirname "$(command -v pg_ctl)"; return 0; fi
  return 1
}

proc_cmdline() {
  # The command line of a process, blank-separated; nothing when there is no such process.
  { tr '\0' ' ' <"/proc/$1/cmdline"; } 2>/dev/null || true
}

proc_running() {
  # True while the process exists and is not a zombie (nothing may reap our daemons here).
  local state
  state="$({ sed -E 's/^.*\) ([A-Za-z]).*$/\1/' "/proc/$1/stat"; } 2>/dev/null || true)"
  [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

pid_alive() {
  # pid_alive <pidfile> <pattern>: the process named in the file runs and its command line
  # contains the pattern (so a recycled pid is not taken for ours).
  local file="$1" pattern="$2" pid
  [ -s "$file" ] || return 1
  pid="$(cat "$file" 2>/dev/null)"
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  proc_cmdline "$pid" | grep -q -- "$pattern"
}

kill_pidfile() {
  # kill_pidfile <pidfile> <pattern> <name>: TERM, wait up to 10 s, then KILL.
  local file="$1" pattern="$2" name="$3" pid i
  if pid_alive "$file" "$pattern"; then
    pid="$(cat "$file")"
    kill -TERM "$pid" 2>/dev/null || true
    for i in $(seq 1 100); do
      proc_running "$pid" || break
      sleep 0.1
    done
    if proc_running "$pid"; then
      log "$name did not stop in 10 s; killing it"
      kill -KILL "$pid" 2>/dev/null || true
      sleep 0.2
    fi
    log "$name stopped"
  fi
  rm -f "$file"
}

check_tools() {
  local missing=()
  command -v node >/dev/null || missing+=(nodejs)
  command -v npm >/dev/null || missing+=(npm)
  command -v redis-server >/dev/null || missing+=(redis-server)
  command -v openssl >/dev/null || missing+=(openssl)
  command -v curl >/dev/null || missing+=(curl)
  command -v flock >/dev/null || missing+=(util-linux)
  pg_bindir >/dev/null || missing+=(postgresql)
  if [ ${#missing[@]} -gt 0 ]; then
    die "missing packages: ${missing[*]} (run scripts/install-deps.sh)"
  fi
  local v major minor
  v="$(node -p 'process.versions.node')"
  major="${v%%.*}"; minor="${v#*.}"; minor="${minor%%.*}"
  if [ "$major" -lt 20 ] || { [ "$major" -eq 20 ] && [ "$minor" -lt 19 ]; }; then
    die "Node.js $v is too old; Parse Server 9 needs 20.19 or later"
  fi
}

ensure_node_modules() {
  local marker="$BACKEND/node_modules/.package-lock.json"
  if [ ! -f "$marker" ] || [ "$BACKEND/package-lock.json" -nt "$marker" ]; then
    log "installing backend packages (npm ci)"
    (cd "$BACKEND" && timeout 900 npm ci --no-audit --no-fund --loglevel=error >"$STATE/logs/npm-ci.log" 2>&1) \
      || { tail -n 30 "$STATE/logs/npm-ci.log" >&2; die "npm ci failed (log: $STATE/logs/npm-ci.log)"; }
    touch "$marker"
    # Servers still running on the old packages are replaced by fresh ones below.
    kill_pidfile "$STATE/run/second.pid" "server.mjs --instance second" "second server"
    kill_pidfile "$STATE/run/primary.pid" "server.mjs --instance primary" "primary server"
  fi
}

make_dirs() {
  mkdir -p "$STATE" "$STATE/logs" "$STATE/run" "$STATE/files" "$STATE/mail" "$STATE/redis" "$STATE/tls" "$STATE/secrets"
  chmod 755 "$STATE"
  chmod 700 "$STATE/secrets"
}

ensure_secrets() {
  if [ ! -s "$STATE/secrets/signing.key" ]; then
    openssl rand -hex 32 >"$STATE/secrets/signing.key"
    chmod 600 "$STATE/secrets/signing.key"
  fi
}

# ---------------------------------------------------------------------------------------------
# TLS: a local CA and a server certificate for localhost, 127.0.0.1 and ::1

ensure_tls() {
  local dir="$STATE/tls"
  if [ -s "$dir/ca.pem" ] && [ -s "$dir/server.pem" ] && [ -s "$dir/server.key" ] \
    && openssl x509 -checkend 86400 -noout -in "$dir/server.pem" >/dev/null 2>&1 \
    && openssl verify -CAfile "$dir/ca.pem" "$dir/server.pem" >/dev/null 2>&1; then
    return 0
  fi
  log "creating a local CA and a server certificate in $dir"
  rm -f "$dir"/*
  (
    umask 077
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 -days 3650 \
      -keyout "$dir/ca.key" -out "$dir/ca.pem" \
      -subj "/CN=Vantrel throw-away local CA $(date +%Y%m%d%H%M%S)" \
      -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign,cRLSign" \
      -addext "subjectKeyIdentifier=hash" >/dev/null 2>&1
    openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -sha256 \
      -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=localhost" >/dev/null 2>&1
    cat >"$dir/server.ext" <<EOF
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid,issuer
EOF
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
      -days 825 -sha256 -extfile "$dir/server.ext" -out "$dir/server.pem" >/dev/null 2>&1
  ) || die "could not create the certificates with openssl"
  chmod 644 "$dir/ca.pem" "$dir/server.pem"
  rm -f "$dir/server.csr" "$dir/server.ext" "$dir/ca.srl"
  openssl verify -CAfile "$dir/ca.pem" "$dir/server.pem" >/dev/null || die "the new server certificate does not verify"
}

# ---------------------------------------------------------------------------------------------
# PostgreSQL

pg_running() {
  local bindir
  bindir="$(pg_bindir)"
  [ -f "$STATE/pg/data/postmaster.pid" ] && "$bindir/pg_isready" -q -h 127.0.0.1 -p "$PG_PORT" >/dev/null 2>&1
}

start_postgres() {
  local bindir data="$STATE/pg/data" sock="$STATE/pg/sock"
  bindir="$(pg_bindir)" || die "PostgreSQL is not installed"
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || die "user 'postgres' does not exist (is the postgresql package installed?)"
  fi
  if pg_running; then return 0; fi
  mkdir -p "$STATE/pg"
  if [ "$(id -u)" -eq 0 ]; then chown postgres:postgres "$STATE/pg"; fi
  chmod 700 "$STATE/pg"
  as_postgres "test -w '$STATE/pg'" \
    || die "the postgres user cannot write $STATE/pg; put VANTREL_BACKEND_STATE where that user can reach it (not under /root)"
  as_postgres "mkdir -p '$sock'"
  if [ ! -s "$data/PG_VERSION" ]; then
    log "initialising PostgreSQL in $data"
    as_postgres "rm -rf '$data' && printf '%s\n' '$PG_PASSWORD' >'$STATE/pg/pwfile' && \
      '$bindir/initdb' -D '$data' -U postgres -E UTF8 --no-locale --no-sync \
        --auth-local=trust --auth-host=scram-sha-256 --pwfile='$STATE/pg/pwfile' >'$STATE/pg/initdb.log' 2>&1; \
      rc=\$?; rm -f '$STATE/pg/pwfile'; exit \$rc" \
      || { cat "$STATE/pg/initdb.log" >&2 || true; die "initdb failed"; }
    as_postgres "cat >>'$data/postgresql.conf'" <<EOF
# reference backend: private port, loopback only, speed over durability (throw-away data)
listen_addresses = '127.0.0.1'
port = $PG_PORT
unix_socket_directories = '$sock'
fsync = off
synchronous_commit = off
full_page_writes = off
max_connections = 200
EOF
  fi
  # A stale pid file from a killed machine would stop pg_ctl.
  if [ -f "$data/postmaster.pid" ]; then
    local oldpid
    oldpid="$(head -n 1 "$data/postmaster.pid" 2>/dev/null || true)"
    if [[ "$oldpid" =~ ^[0-9]+$ ]] && ! proc_cmdline "$oldpid" | grep -q postgres; then
      as_postgres "rm -f '$data/postmaster.pid'"
    fi
  fi
  # Likewise the socket's lock file (a dead or zombie postmaster still named in it blocks the
  # start).
  local lock="$sock/.s.PGSQL.$PG_PORT.lock" lockpid
  if [ -f "$lock" ]; then
    lockpid="$(head -n 1 "$lock" 2>/dev/null || true)"
    if [[ "$lockpid" =~ ^[0-9]+$ ]] && ! proc_cmdline "$lockpid" | grep -q postgres; then
      as_postgres "rm -f '$lock' '$sock/.s.PGSQL.$PG_PORT'"
    fi
  fi
  log "starting PostgreSQL on 127.0.0.1:$PG_PORT"
  as_postgres "'$bindir/pg_ctl' -D '$data' -l '$STATE/pg/postgres.log' -w -t 60 start >/dev/null" \
    || { tail -n 30 "$STATE/pg/postgres.log" >&2 || true; die "PostgreSQL did not start"; }
  if ! as_postgres "'$bindir/psql' -h '$sock' -p $PG_PORT -U postgres -d postgres -tAc \"SELECT 1 FROM pg_database WHERE datname = 'vantrel'\"" | grep -q 1; then
    as_postgres "'$bindir/psql' -h '$sock' -p $PG_PORT -U postgres -d postgres -qc 'CREATE DATABASE vantrel'" >/dev/null \
      || die "could not create the database"
  fi
}

stop_postgres() {
  local bindir data="$STATE/pg/data"
  bindir="$(pg_bindir)" || return 0
  if [ -f "$data/postmaster.pid" ]; then
    as_postgres "'$bindir/pg_ctl' -D '$data' -m fast -w -t 30 stop >/dev/null 2>&1" || true
    log "PostgreSQL stopped"
  fi
}

# ---------------------------------------------------------------------------------------------
# Redis

redis_running() {
  pid_alive "$STATE/run/redis.pid" redis-server && redis-cli -h 127.0.0.1 -p "$REDIS_PORT" ping 2>/dev/null | grep -q PONG
}

start_redis() {
  if redis_running; then return 0; fi
  log "starting Redis on 127.0.0.1:$REDIS_PORT"
  redis-server --bind 127.0.0.1 --port "$REDIS_PORT" --daemonize yes \
    --pidfile "$STATE/run/redis.pid" --dir "$STATE/redis" --logfile "$STATE/logs/redis.log" \
    --save "" --appendonly no --protected-mode yes >/dev/null 9>&- \
    || die "redis-server did not start (log: $STATE/logs/redis.log)"
  local i
  for i in $(seq 1 50); do
    redis_running && return 0
    sleep 0.1
  done
  tail -n 20 "$STATE/logs/redis.log" >&2 || true
  die "Redis did not answer on port $REDIS_PORT"
}

stop_redis() {
  if pid_alive "$STATE/run/redis.pid" redis-server; then
    redis-cli -h 127.0.0.1 -p "$REDIS_PORT" shutdown nosave >/dev/null 2>&1 || true
    local i
    for i in $(seq 1 50); do
      pid_alive "$STATE/run/redis.pid" redis-server || break
      sleep 0.1
    done
    pid_alive "$STATE/run/redis.pid" redis-server || log "Redis stopped"
  fi
  kill_pidfile "$STATE/run/redis.pid" redis-server Redis
}

# ---------------------------------------------------------------------------------------------
# Parse Server processes

healthy() {
  # healthy <port>
  curl -fsS --max-time 3 --cacert "$STATE/tls/ca.pem" "https://localhost:$1/parse/health" 2>/dev/null | grep -q '"ok"'
}

start_server() {
  # start_server <instance> <port>
  local instance="$1" port="$2" pidfile="$STATE/run/$1.pid" logfile="$STATE/logs/$1.log" pid i
  if pid_alive "$pidfile" "server.mjs --instance $instance" && healthy "$port"; then return 0; fi
  kill_pidfile "$pidfile" "server.mjs --instance $instance" "$instance server"
  log "starting the $instance server on https://localhost:$port/parse"
  (
    cd "$BACKEND"
    VANTREL_BACKEND_STATE="$STATE" \
    VANTREL_DATABASE_URI="postgres://postgres:$PG_PASSWORD@127.0.0.1:$PG_PORT/vantrel" \
    VANTREL_REDIS_URL="redis://127.0.0.1:$REDIS_PORT" \
    VANTREL_PORT="$port" \
    NODE_EXTRA_CA_CERTS="$STATE/tls/ca.pem" \
    PARSE_SERVER_LOGS_FOLDER="$STATE/logs/parse-$instance" \
    NODE_ENV=development \
      setsid nohup node "$BACKEND/server.mjs" --instance "$instance" >>"$logfile" 2>&1 </dev/null 9>&- &
    echo $! >"$pidfile"
  )
  pid="$(cat "$pidfile")"
  for i in $(seq 1 $((HEALTH_TIMEOUT * 5))); do
    if ! proc_running "$pid"; then
      tail -n 40 "$logfile" >&2 || true
      rm -f "$pidfile"
      die "the $instance server exited during start (log: $logfile)"
    fi
    if healthy "$port"; then return 0; fi
    sleep 0.2
  done
  tail -n 40 "$logfile" >&2 || true
  kill_pidfile "$pidfile" "server.mjs --instance $instance" "$instance server"
  die "the $instance server did not become healthy within ${HEALTH_TIMEOUT}s (log: $logfile)"
}

write_env() {
  local tmp="$STATE/backend.env.tmp"
  cat >"$tmp" <<EOF
export VANTREL_SERVER=localhost:$PRIMARY_PORT/parse
export VANTREL_SECOND_SERVER=localhost:$SECOND_PORT/parse
export VANTREL_APP_ID=vantrel
export VANTREL_CLIENT_KEY=vantrel-client-key
export VANTREL_JS_KEY=vantrel-js-key
export VANTREL_MASTER_KEY=vantrel-master-key
export VANTREL_CA_FILE=$STATE/tls/ca.pem
export VANTREL_BACKEND_STATE=$STATE
export NODE_EXTRA_CA_CERTS=$STATE/tls/ca.pem
export VANTREL_PG_PORT=$PG_PORT
export VANTREL_REDIS_PORT=$REDIS_PORT
export VANTREL_PRIMARY_PORT=$PRIMARY_PORT
export VANTREL_SECOND_PORT=$SECOND_PORT
EOF
  mv "$tmp" "$STATE/backend.env"
}

# ---------------------------------------------------------------------------------------------
# commands

with_lock() {
  mkdir -p "$STATE"
  exec 9>"$STATE/.lock"
  flock -w 600 9 || die "another backend.sh holds $STATE/.lock"
}

cmd_start() {
  check_tools
  with_lock
  make_dirs
  ensure_node_modules
  ensure_secrets
  ensure_tls
  start_postgres
  start_redis
  start_server primary "$PRIMARY_PORT"
  write_env
  log "ready: https://localhost:$PRIMARY_PORT/parse (environment: $STATE/backend.env)"
}

cmd_stop() {
  with_lock
  kill_pidfile "$STATE/run/second.pid" "server.mjs --instance second" "second server"
  kill_pidfile "$STATE/run/primary.pid" "server.mjs --instance primary" "primary server"
  stop_redis
  stop_postgres
}

cmd_status() {
  [ -s "$STATE/tls/ca.pem" ] || { echo "backend: not started (no state in $STATE)"; exit 1; }
  if healthy "$PRIMARY_PORT"; then
    echo "backend: primary healthy at https://localhost:$PRIMARY_PORT/parse"
    if healthy "$SECOND_PORT"; then echo "backend: second healthy at https://localhost:$SECOND_PORT/parse"; fi
    exit 0
  fi
  echo "backend: primary not answering at https://localhost:$PRIMARY_PORT/parse/health"
  exit 1
}

cmd_start_second() {
  with_lock
  healthy "$PRIMARY_PORT" || die "the primary server is not running; run 'scripts/backend.sh start' first"
  start_server second "$SECOND_PORT"
  log "second server ready: https://localhost:$SECOND_PORT/parse"
}

cmd_stop_second() {
  with_lock
  kill_pidfile "$STATE/run/second.pid" "server.mjs --instance second" "second server"
}

cmd_restart_primary() {
  with_lock
  [ -s "$STATE/tls/ca.pem" ] || die "the backend was never started; run 'scripts/backend.sh start'"
  redis_running || die "Redis is not running; run 'scripts/backend.sh start'"
  pg_running || die "PostgreSQL is not running; run 'scripts/backend.sh start'"
  kill_pidfile "$STATE/run/primary.pid" "server.mjs --instance primary" "primary server"
  start_server primary "$PRIMARY_PORT"
  log "primary server restarted"
}

cmd_service() {
  # cmd_service stop|start postgres|redis: one service alone, the servers left running.
  with_lock
  [ -s "$STATE/tls/ca.pem" ] || die "the backend was never started; run 'scripts/backend.sh start'"
  "$1_$2"
}

case "${1:-}" in
  start) cmd_start ;;
  stop) cmd_stop ;;
  status) cmd_status ;;
  start-second) cmd_start_second ;;
  stop-second) cmd_stop_second ;;
  restart-primary) cmd_restart_primary ;;
  env) cat "$STATE/backend.env" ;;
  stop-postgres | start-postgres | stop-redis | start-redis) cmd_service "${1%%-*}" "${1#*-}" ;;
  *)
    echo "usage: $0 start|stop|status|start-second|stop-second|restart-primary|env|stop-postgres|start-postgres|stop-redis|start-redis" >&2
    exit 2
    ;;
esac
