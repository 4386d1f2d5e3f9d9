// Renders a JSON Resume document to HTML through a theme's own exported render(resume).
// Usage: node render_theme.js THEME_FOLDER RESUME_JSON OUT_HTML
'use strict';
const fs = require('fs');
const path = require('path');
const { pathToFileURL } = require('url');

// The entry an ES module import takes, from the package's "exports" or "module".
function moduleEntry(pkg) {
  let e = pkg.exports;
  if (e && typeof e === 'object' && e['.']) e = e['.'];
  if (e && typeof e === 'object') e = e.import || e.default;
  if (e && typeof e === 'object') e = e.default;
  return typeof e === 'string' ? e : pkg.module || pkg.main || 'index.js';
}

async function loadTheme(folder) {
  try {
    return require(folder);
  } catch (err) {
    // A theme (or one of its dependencies) published as an ES module only.
    const pkg = JSON.parse(fs.readFileSync(path.join(folder, 'package.json'), 'utf8'));
    try {
      return await import(pathToFileURL(path.join(folder, moduleEntry(pkg))).href);
    } catch (second) {
      throw new Error(`${err.message}\nas a module: ${second.message}`);
    }
  }
}

async function main() {
  const [folder, resumePath, outPath] = process.argv.slice(2);
  const resume = JSON.parse(fs.readFileSync(resumePath, 'utf8'));
  // Themes written for the schema's first version (flat, macchiato) print a job's employer
  // from "company" and its site from "website"; their users' documents carry both names.
  for (const job of resume.work || []) {
    if (job.company === undefined && job.name !== undefined) job.company = job.name;
    if (job.website === undefined && job.url !== undefined) job.website = job.url;
  }
  const theme = await loadTheme(path.resolve(folder));
  const render = theme.render || (theme.default && theme.default.render);
  if (typeof render !== 'function') throw new Error(`${folder} exports no render function`);
  const html = await render(resume);
  if (typeof html !== 'string' || html.length === 0) throw new Error(`${folder} rendered nothing`);
  fs.writeFileSync(outPath, html);
}

main().catch((err) => {
  console.error(String(err && err.stack ? err.stack : err));
  process.exit(1);
});
