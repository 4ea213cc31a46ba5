#!/usr/bin/env node
// Fills one catalogue with many components straight in the database, for benchmarks that need
// a catalogue far larger than REST seeding can make in reasonable time, and shows the query plan
// of the component service's page read.
//
//   node bench/js/bulk_components.mjs fill TEMPLATE_ID N   copies component TEMPLATE_ID (its
//                                                          catalogue and ACL) until the catalogue
//                                                          holds N components
//   node bench/js/bulk_components.mjs explain CATALOG_ID SKIP   prints EXPLAIN ANALYZE of a page
//   node bench/js/bulk_components.mjs drop CATALOG_ID       removes the catalogue's components
//
// The database is the reference backend's (VANTREL_DATABASE_URI, else its default address).

import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { PORTS } from '../../backend/lib/settings.mjs';

const BACKEND_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'backend');
const require = createRequire(path.join(BACKEND_DIR, 'package.json'));
const pgp = require('pg-promise')();
const db = pgp(process.env.VANTREL_DATABASE_URI || `postgres://postgres:vantrel-db@127.0.0.1:${PORTS.postgres}/vantrel`);

async function fill(templateId, n) {
  const template = await db.one('SELECT catalog, "_rperm", "_wperm" FROM "Component" WHERE "objectId" = $1', [templateId]);
  const have = await db.one('SELECT count(*)::int AS n FROM "Component" WHERE catalog = $1', [template.catalog]);
  const missing = Math.max(0, n - have.n);
  // Ids as Parse makes them: ten letters and digits, here from a hash of the row number.
  await db.none(
    `INSERT INTO "Component" ("objectId", "createdAt", "updatedAt", catalog, name, "productNumber", "_rperm", "_wperm")
     SELECT substr(md5($1 || g::text), 1, 10), now(), now(), $1, 'Bulk component ' || g, 'BULK-' || g, $2, $3
     FROM generate_series(1, $4) AS g`,
    [template.catalog, template._rperm, template._wperm, missing],
  );
  await db.none('ANALYZE "Component"');
  return { catalog: template.catalog, added: missing };
}

// The page as Parse Server asks for it: the catalogue, the reader's permissions (here those the
// catalogue's records carry), the object-id order, 100 rows after `skip`.
async function explain(catalog, skip) {
  const { _rperm: readers } = await db.one('SELECT "_rperm" FROM "Component" WHERE catalog = $1 LIMIT 1', [catalog]);
  const rows = await db.any(
    `EXPLAIN ANALYZE SELECT * FROM "Component" WHERE catalog = $1 AND ("_rperm" IS NULL OR "_rperm" && $3)
     ORDER BY "objectId" ASC LIMIT 100 OFFSET $2`,
    [catalog, skip, readers],
  );
  return rows.map((r) => r['QUERY PLAN']).join('\n');
}

const [command, a, b] = process.argv.slice(2);
try {
  if (command === 'fill') console.log(JSON.stringify(await fill(a, Number(b))));
  else if (command === 'explain') console.log(await explain(a, Number(b)));
  else if (command === 'drop') console.log(JSON.stringify({ removed: (await db.result('DELETE FROM "Component" WHERE catalog = $1', [a])).rowCount }));
  else throw new Error('usage: bulk_components.mjs fill TEMPLATE_ID N | explain CATALOG_ID SKIP | drop CATALOG_ID');
} catch (e) {
  console.error(e.message);
  process.exitCode = 1;
} finally {
  pgp.end();
}
