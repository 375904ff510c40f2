// Runs SQL statements with DuckDB's Node.js package, after setting the
// variables csv_dir and header, in the working directory:
//
//     node run_duckdb.js DUCKDB_FOLDER SQL_FILE CSV_DIR HEADER
//
// DUCKDB_FOLDER holds node_modules with @duckdb/node-api (npm ci there).
'use strict';
const fs = require('fs');
const path = require('path');
const { createRequire } = require('module');

const [duckdbFolder, sqlFile, csvDir, header] = process.argv.slice(2);
const { DuckDBInstance } = createRequire(path.resolve(duckdbFolder, 'package.json'))(
  '@duckdb/node-api');

// A text as an SQL string literal.
const literal = (text) => `'${text.replaceAll("'", "''")}'`;

(async () => {
  const instance = await DuckDBInstance.create(':memory:');
  const connection = await instance.connect();
  await connection.run(`SET VARIABLE csv_dir = ${literal(csvDir)}`);
  await connection.run(`SET VARIABLE header = ${literal(header)}`);
  await connection.run(fs.readFileSync(sqlFile, 'utf8'));
})().catch((error) => {
  console.error(error.message);
  process.exit(1);
});
