// Writes a JSON Resume document as a groff ms resume, as people write one for `groff -ms`.
// Usage: node write_ms.js RESUME_JSON OUT_MS
'use strict';
const fs = require('fs');

const { when } = require('./resume_dates');
// A backslash stands as itself; a line that would open with a dot or an apostrophe is no request.
const roff = (text) => String(text || '').replace(/\\/g, '\\e').replace(/^([.'])/, '\\&$1');

function main() {
  const [resumePath, outPath] = process.argv.slice(2);
  const r = JSON.parse(fs.readFileSync(resumePath, 'utf8'));
  const b = r.basics;
  const l = b.location || {};
  const out = ['.nr PS 10', '.nr VS 12', '.nr PO 0.8i', '.nr LL 6.9i', '.ds CH', '.TL', roff(b.name), '.LP', '.ce'];
  out.push([b.label, [l.city, l.region].filter(Boolean).join(', '), b.email, b.phone].filter(Boolean).map(roff).join(' \\(bu '));
  out.push('.SH', 'Summary', '.LP', roff(b.summary), '.SH', 'Experience');
  for (const job of r.work) {
    // The title in bold, the dates at the right margin by a tab stop; the employer in italics below.
    out.push('.LP', '.ta 6.9iR', `\\fB${roff(job.position)}\\fP\t${when(job.startDate)} \\(en ${when(job.endDate)}`, '.br');
    out.push(`\\fI${roff(job.name)}\\fP${job.location ? `, ${roff(job.location)}` : ''}`);
    if (job.summary) out.push('.br', roff(job.summary));
    for (const h of job.highlights || []) out.push('.IP \\(bu 2', roff(h));
  }
  out.push('.SH', 'Education');
  for (const e of r.education || [])
    out.push('.LP', '.ta 6.9iR', `\\fB${roff(e.studyType)} ${roff(e.area)}\\fP, ${roff(e.institution)}\t${e.startDate} \\(en ${e.endDate}`);
  out.push('.SH', 'Skills');
  for (const s of r.skills || []) out.push('.LP', `\\fB${roff(s.name)}:\\fP ${s.keywords.map(roff).join(', ')}`);
  out.push('');
  fs.writeFileSync(outPath, out.join('\n'));
}

main();
