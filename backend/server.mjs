// One reference backend process: Parse Server (REST under /parse), its LiveQuery server on the
// same HTTPS port (WSS), the signed file route (/storage) and a master-key reset route
// (/admin/reset) used by the seed tool. Started by scripts/backend.sh; everything it needs
// (database, Redis, certificates, secrets) comes from the state directory.
//
//   node server.mjs --instance primary|second
//
// Environment: VANTREL_BACKEND_STATE, VANTREL_PORT (overrides the instance's port),
// VANTREL_DATABASE_URI, VANTREL_REDIS_URL, VANTREL_SIGNED_URL_TTL, VANTREL_MAX_UPLOAD_BYTES.

import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';
import process from 'node:process';

import express from 'express';
import ParseServerPackage from 'parse-server';

import { installCloud } from './cloud/main.mjs';
import { ensureStandardRoles } from './cloud/access.mjs';
import { FileStore } from './lib/filestore.mjs';
import { ensureQueryIndexes } from './lib/indexes.mjs';
import { OutboxMailAdapter } from './lib/mailbox.mjs';
import { SCHEMA_DEFINITIONS, expectedFields } from './lib/schema.mjs';
import {
  APP_ID,
  APP_NAME,
  CLIENT_KEY,
  DEFAULT_MAX_UPLOAD_BYTES,
  JAVASCRIPT_KEY,
  LIVE_QUERY_CLASSES,
  MAINTENANCE_KEY,
  MASTER_KEY,
  MOUNT_PATH,
  PORTS,
  STORAGE_PATH,
  signedUrlTtl,
  stateDir,
} from './lib/settings.mjs';

const { ParseServer, RedisCacheAdapter } = ParseServerPackage;

function fail(message) {
  console.error(`vantrel-backend: ${message}`);
  process.exit(1);
}

function parseArgs(argv) {
  const args = { instance: process.env.VANTREL_INSTANCE || 'primary' };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === '--instance') args.instance = argv[++i];
    else fail(`unknown argument '${argv[i]}' (usage: node server.mjs --instance primary|second)`);
  }
  if (!['primary', 'second'].includes(args.instance)) fail(`--instance must be primary or second, got '${args.instance}'`);
  return args;
}

function readFileOrFail(file, what) {
  try {
    return fs.readFileSync(file);
  } catch (e) {
    fail(`cannot read ${what} at ${file}: ${e.message} (start the backend with scripts/backend.sh)`);
  }
}

const { instance } = parseArgs(process.argv.slice(2));
const STATE = stateDir();
const port = Number(process.env.VANTREL_PORT || PORTS[instance]);
if (!Number.isInteger(port) || port < 1 || port > 65535) fail(`invalid port '${process.env.VANTREL_PORT}'`);

let ttl;
let maxUploadBytes = DEFAULT_MAX_UPLOAD_BYTES;
try {
  ttl = signedUrlTtl();
  if (process.env.VANTREL_MAX_UPLOAD_BYTES) {
    maxUploadBytes = Number(process.env.VANTREL_MAX_UPLOAD_BYTES);
    if (!Number.isInteger(maxUploadBytes) || maxUploadBytes < 1) throw new Error('VANTREL_MAX_UPLOAD_BYTES must be a positive integer');
  }
} catch (e) {
  fail(e.message);
}

const databaseURI = process.env.VANTREL_DATABASE_URI || `postgres://postgres:vantrel-db@127.0.0.1:${PORTS.postgres}/vantrel`;
const redisURL = process.env.VANTREL_REDIS_URL || `redis://127.0.0.1:${PORTS.redis}`;
const baseUrl = `https://localhost:${port}`;
const serverURL = `${baseUrl}${MOUNT_PATH}`;
const publicServerURL = `https://localhost:${PORTS.primary}${MOUNT_PATH}`;

const tls = {
  key: readFileOrFail(path.join(STATE, 'tls', 'server.key'), 'the TLS key'),
  cert: readFileOrFail(path.join(STATE, 'tls', 'server.pem'), 'the TLS certificate'),
};
const secret = readFileOrFail(path.join(STATE, 'secrets', 'signing.key'), 'the URL signing key').toString().trim();

const store = new FileStore({ root: path.join(STATE, 'files'), secret, baseUrl, routePath: STORAGE_PATH, ttl, maxUploadBytes });
fs.mkdirSync(store.root, { recursive: true });
const outboxFile = path.join(STATE, 'mail', 'outbox.jsonl');

let migrated = false;
const config = {
  appId: APP_ID,
  appName: APP_NAME,
  masterKey: MASTER_KEY,
  maintenanceKey: MAINTENANCE_KEY,
  clientKey: CLIENT_KEY,
  javascriptKey: JAVASCRIPT_KEY,
  masterKeyIps: ['127.0.0.1', '::1'],
  databaseURI,
  serverURL,
  publicServerURL,
  mountPath: MOUNT_PATH,
  directAccess: true,
  allowClientClassCreation: false,
  enforcePrivateUsers: true,
  verifyUserEmails: true,
  preventLoginWithUnverifiedEmail: false,
  emailAdapter: new OutboxMailAdapter(outboxFile),
  cacheAdapter: new RedisCacheAdapter({ url: redisURL }),
  liveQuery: { classNames: [...LIVE_QUERY_CLASSES], redisURL },
  logsFolder: path.join(STATE, 'logs', `parse-${instance}`),
  logLevel: process.env.VANTREL_LOG_LEVEL || 'info',
  logLevels: { cloudFunctionSuccess: 'verbose', triggerAfter: 'verbose', triggerBeforeSuccess: 'verbose' },
  // Options whose defaults are about to change, set to the coming values (or, where the library
  // relies on today's behaviour, to that) so the server neither warns nor changes under us.
  fileUpload: { allowedFileUrlDomains: [] },
  pages: { encodePageParamHeaders: true },
  readOnlyMasterKeyIps: ['127.0.0.1', '::1'],
  requestComplexity: {
    includeDepth: 10,
    includeCount: 100,
    subqueryDepth: 10,
    queryDepth: 10,
    graphQLDepth: 20,
    graphQLFields: 200,
    batchRequestLimit: 100,
  },
  protectedFieldsOwnerExempt: true,
  protectedFieldsTriggerExempt: true,
  protectedFieldsSaveResponseExempt: true,
  installation: { duplicateDeviceTokenActionEnforceAuth: true },
  allowAggregationForReadOnlyMasterKey: false,
  schema: {
    definitions: SCHEMA_DEFINITIONS,
    strict: false,
    deleteExtraFields: false,
    recreateModifiedFields: false,
    lockSchemas: false,
    afterMigration: () => {
      migrated = true;
    },
  },
  cloud: () => installCloud({ store, baseUrl }),
};

async function checkSchema() {
  const expected = expectedFields();
  const schemas = await Parse.Schema.all();
  const byName = new Map(schemas.map((s) => [s.className, s]));
  for (const [className, { fields, indexes }] of Object.entries(expected)) {
    const s = byName.get(className);
    if (!s) throw new Error(`class ${className} is missing after the schema set-up`);
    const missing = fields.filter((f) => !(f in s.fields));
    if (missing.length) throw new Error(`class ${className} lacks the fields ${missing.join(', ')}`);
    const missingIndexes = indexes.filter((i) => !(i in (s.indexes || {})));
    if (missingIndexes.length) throw new Error(`class ${className} lacks the indexes ${missingIndexes.join(', ')}`);
  }
}

// Empties every app class, the users, roles, sessions and installations, and the relation
// tables; the schema stays. Used by `seed.mjs reset`.
async function resetData(parseServer) {
  const db = parseServer.config.databaseController?.adapter?._client;
  if (!db) throw new Error('the database adapter has no SQL client');
  const rows = await db.any(`SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' AND table_type = 'BASE TABLE'`);
  const keepSystem = new Set(['_User', '_Role', '_Session', '_Installation', '_Idempotency']);
  const tables = rows
    .map((r) => r.table_name)
    .filter((t) => !t.startsWith('_') || keepSystem.has(t) || t.startsWith('_Join:'));
  if (tables.length) await db.none(`TRUNCATE TABLE ${tables.map((t) => `"${t.replace(/"/g, '""')}"`).join(', ')}`);
  await parseServer.config.cacheController.clear();
  await store.clear();
  fs.rmSync(outboxFile, { force: true });
  await ensureStandardRoles();
  return tables.length;
}

function isLoopback(addr) {
  return addr === '127.0.0.1' || addr === '::1' || addr === '::ffff:127.0.0.1';
}

function requireMaster(req, res, next) {
  if (req.get('X-Parse-Application-Id') !== APP_ID || req.get('X-Parse-Master-Key') !== MASTER_KEY || !isLoopback(req.socket.remoteAddress)) {
    res.status(403).json({ code: 119, error: 'the master key is required' });
    return;
  }
  next();
}

async function main() {
  const parseServer = new ParseServer(config);
  await parseServer.start();
  if (!migrated) throw new Error('the schema migration failed (see the log above)');
  // The tables exist now; the services' query shapes get their indexes before any request.
  await ensureQueryIndexes(parseServer.config.databaseController.adapter._client);

  // On PostgreSQL, a count without constraints answers the planner's row estimate, which is 0
  // until the table was analysed. Tests count whole classes, so counts here are always exact.
  const adapter = parseServer.config.databaseController.adapter;
  const estimatedCount = adapter.count.bind(adapter);
  adapter.count = (className, schema, query, readPreference) => estimatedCount(className, schema, query, readPreference, false);

  let ready = false;
  const app = express();
  app.disable('x-powered-by');
  app.get(`${MOUNT_PATH}/health`, (req, res, next) => (ready ? next() : res.status(503).json({ status: 'starting' })));
  app.use(STORAGE_PATH, store.handler());
  app.post('/admin/reset', requireMaster, async (req, res) => {
    try {
      const tables = await resetData(parseServer);
      res.json({ ok: true, tables });
    } catch (e) {
      res.status(500).json({ code: 1, error: `reset failed: ${e.message}` });
    }
  });
  app.use(MOUNT_PATH, parseServer.app);
  app.use((req, res) => res.status(404).json({ code: 404, error: `no route for ${req.method} ${req.path}` }));

  const server = https.createServer(tls, app);
  await new Promise((resolve, reject) => {
    server.once('error', reject);
    server.listen(port, '127.0.0.1', resolve);
  });

  await ParseServer.createLiveQueryServer(
    server,
    {
      appId: APP_ID,
      masterKey: MASTER_KEY,
      serverURL,
      keyPairs: { clientKey: CLIENT_KEY, javascriptKey: JAVASCRIPT_KEY, masterKey: MASTER_KEY },
      redisURL,
    },
    config,
  );

  // The schema check goes through HTTP, so it waits until the server listens; until it has
  // passed, /parse/health answers 503 and the start script keeps waiting.
  await checkSchema();
  await ensureStandardRoles();
  ready = true;

  console.log(`vantrel-backend ${instance}: ${serverURL} (pid ${process.pid})`);

  let stopping = false;
  const stop = (signal) => {
    if (stopping) return;
    stopping = true;
    console.log(`vantrel-backend ${instance}: ${signal}, shutting down`);
    setTimeout(() => process.exit(0), 3000).unref();
    server.closeAllConnections?.();
    server.close();
    parseServer.handleShutdown().finally(() => process.exit(0));
  };
  process.on('SIGTERM', () => stop('SIGTERM'));
  process.on('SIGINT', () => stop('SIGINT'));
}

// A promise that nobody awaited must not take the whole server down with it.
process.on('unhandledRejection', (e) => console.error(`vantrel-backend ${instance}: unhandled rejection: ${e?.stack || e}`));

main().catch((e) => fail(`start failed: ${e?.stack || e}`));
