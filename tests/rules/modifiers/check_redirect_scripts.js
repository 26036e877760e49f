// Checks that every script of the REDIRECTS resource parses (node --check).
// Usage: node check_redirect_scripts.js <redirects.json>
'use strict';

const { execFile } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { promisify } = require('util');

async function check(dir, resource) {
  const file = path.join(dir, `${resource.title}.js`);
  fs.writeFileSync(file, Buffer.from(resource.content, 'base64'));
  try {
    await promisify(execFile)(process.execPath, ['--check', file]);
    return true;
  } catch (error) {
    console.error(`${resource.title}: ${error.stderr}`);
    return false;
  }
}

async function main() {
  const resources = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
  const scripts = resources.filter((r) => r.contentType.startsWith('application/javascript'));
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'redirect-scripts-'));
  try {
    const results = await Promise.all(scripts.map((resource) => check(dir, resource)));
    const failed = results.filter((ok) => !ok).length;
    console.log(`${scripts.length} scripts checked, ${failed} failed`);
    return failed === 0 && scripts.length > 0;
  } finally {
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().then((ok) => process.exit(ok ? 0 : 1));
