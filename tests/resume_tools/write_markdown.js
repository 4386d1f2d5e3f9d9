// Writes a JSON Resume document as a Markdown resume, as people write one by hand for pandoc.
// Usage: node write_markdown.js RESUME_JSON OUT_MD
'use strict';
const fs = require('fs');

const { when } = require('./resume_dates');
// Markdown's own marks in a value stand as themselves.
const md = (text) => String(text || '').replace(/([\\`*_[\]#<>|])/g, '\\$1');

function main() {
  const [resumePath, outPath] = process.argv.slice(2);
  const r = JSON.parse(fs.readFileSync(resumePath, 'utf8'));
  const b = r.basics;
  const l = b.location || {};
  const out = [`# ${md(b.name)}`, ''];
  out.push([md(b.label), [l.city, l.region].filter(Boolean).join(', '), b.email, b.phone].filter(Boolean).join(' · '), '');
  out.push('## Summary', '', md(b.summary), '', '## Experience', '');
  for (const job of r.work) {
    out.push(`### ${md(job.position)}, ${md(job.name)}`, '');
    out.push(`*${md(job.location)}* | ${when(job.startDate)} – ${when(job.endDate)}`, '');
    if (job.summary) out.push(md(job.summary), '');
    for (const h of job.highlights || []) out.push(`- ${md(h)}`);
    if ((job.highlights || []).length) out.push('');
  }
  out.push('## Education', '');
  for (const e of r.education || [])
    out.push(`**${md(e.studyType)} ${md(e.area)}**, ${md(e.institution)}, ${e.startDate}–${e.endDate}`, '');
  out.push('## Skills', '');
  for (const s of r.skills || []) out.push(`- **${md(s.name)}:** ${s.keywords.map(md).join(', ')}`);
  if ((r.languages || []).length) {
    out.push('', '## Languages', '');
    for (const lang of r.languages) out.push(`- ${md(lang.language)} (${md(lang.fluency)})`);
  }
  out.push('');
  fs.writeFileSync(outPath, out.join('\n'));
}

main();
