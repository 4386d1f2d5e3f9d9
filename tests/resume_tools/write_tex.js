// Writes a LaTeX CV of a JSON Resume document, in the markup a user of each CV class writes.
// Usage: node write_tex.js CLASS[:STYLE] RESUME_JSON OUT_TEX
'use strict';
const fs = require('fs');
const path = require('path');

const { when } = require('./resume_dates');

const SPECIAL = { '\\': '\\textbackslash{}', '~': '\\textasciitilde{}', '^': '\\textasciicircum{}' };
function tex(text) {
  return String(text || '').replace(/[\\~^&%$#_{}]/g, (c) => SPECIAL[c] || `\\${c}`);
}

const span = (job) => `${when(job.startDate)}--${when(job.endDate)}`;

function splitName(name) {
  const at = name.indexOf(' ');
  return at < 0 ? [name, ''] : [name.slice(0, at), name.slice(at + 1)];
}

function itemize(list) {
  if (!list || list.length === 0) return '';
  return '\\begin{itemize}\n' + list.map((h) => `  \\item ${tex(h)}`).join('\n') + '\n\\end{itemize}';
}

// A job's summary line and its highlights as a list.
const roleBody = (job) => [job.summary ? tex(job.summary) : '', itemize(job.highlights)].filter(Boolean).join('\n');

function place(basics) {
  const l = basics.location || {};
  return [l.city, l.region].filter(Boolean).join(', ');
}

function moderncv(r, style) {
  const b = r.basics;
  const [first, last] = splitName(b.name);
  const out = [
    '\\documentclass[11pt,letterpaper,sans]{moderncv}',
    `\\moderncvstyle{${style}}`,
    '\\moderncvcolor{blue}',
    '\\usepackage[utf8]{inputenc}',
    '\\usepackage[scale=0.8]{geometry}',
    `\\name{${tex(first)}}{${tex(last)}}`,
    `\\title{${tex(b.label)}}`,
    `\\address{}{${tex(place(b))}}{}`,
    `\\phone[mobile]{${tex(b.phone)}}`,
    `\\email{${tex(b.email)}}`,
  ];
  for (const p of b.profiles || []) {
    const net = p.network.toLowerCase();
    if (net === 'linkedin' || net === 'github') out.push(`\\social[${net}]{${tex(p.username)}}`);
  }
  out.push('\\begin{document}', '\\makecvtitle', '', '\\section{Summary}', `\\cvitem{}{${tex(b.summary)}}`, '');
  out.push('\\section{Experience}');
  for (const job of r.work) {
    out.push(`\\cventry{${span(job)}}{${tex(job.position)}}{${tex(job.name)}}{${tex(job.location)}}{}{${roleBody(job)}}`);
  }
  out.push('', '\\section{Education}');
  for (const e of r.education || [])
    out.push(`\\cventry{${e.startDate}--${e.endDate}}{${tex(e.studyType)} ${tex(e.area)}}{${tex(e.institution)}}{}{}{}`);
  out.push('', '\\section{Skills}');
  for (const s of r.skills || []) out.push(`\\cvitem{${tex(s.name)}}{${tex(s.keywords.join(', '))}}`);
  out.push('', '\\section{Languages}');
  for (const l of r.languages || []) out.push(`\\cvitemwithcomment{${tex(l.language)}}{${tex(l.fluency)}}{}`);
  out.push('\\end{document}', '');
  return out.join('\n');
}

// The lines of a role under a dated label, as the classes below print them.
const roleLine = (job) => `\\textbf{${tex(job.position)}}, ${tex(job.name)}, ${tex(job.location)}`;
const contact = (b) => [tex(place(b)), tex(b.phone), `\\texttt{${tex(b.email)}}`].join(' \\\\ ');
const education = (e) => `${tex(e.studyType)} ${tex(e.area)}, ${tex(e.institution)}`;

// The lines of the experience, education and skills lists, each entry opened by `entry(label)`.
function labelledLists(r, entry, end = '') {
  return {
    work: r.work.flatMap((job) => [`${entry(span(job))} ${roleLine(job)}${end}`, roleBody(job)]),
    education: (r.education || []).map((e) => `${entry(`${e.startDate}--${e.endDate}`)} ${education(e)}${end}`),
    skills: (r.skills || []).map((s) => `${entry(tex(s.name))} ${tex(s.keywords.join(', '))}`),
  };
}

// europecv: the European form, one labelled row per field.
function europecv(r) {
  const b = r.basics;
  const [first, last] = splitName(b.name);
  const out = [
    '\\documentclass[a4paper,nologo,notitle]{europecv}',
    '\\usepackage[utf8]{inputenc}',
    '\\usepackage[T1]{fontenc}',
    '\\usepackage[english]{babel}',
    '\\usepackage[margin=2cm]{geometry}',
    // Loaded here: europecv loads it too late for today's LaTeX.
    '\\usepackage{hyperref}',
    `\\ecvname{${tex(last)}, ${tex(first)}}`,
    `\\ecvaddress{${tex(place(b))}}`,
    `\\ecvtelephone{${tex(b.phone)}}`,
    `\\ecvemail{${tex(b.email)}}`,
    '\\begin{document}',
    '\\begin{europecv}',
    '\\ecvpersonalinfo',
    '\\ecvsection{Work experience}',
  ];
  for (const job of r.work) {
    out.push(`\\ecvitem{Dates}{${span(job)}}`);
    out.push(`\\ecvitem{Occupation or position held}{${tex(job.position)}}`);
    out.push(`\\ecvitem{Main activities and responsibilities}{${roleBody(job)}}`);
    out.push(`\\ecvitem{Name and address of employer}{${tex(job.name)}, ${tex(job.location)}}`);
    out.push('\\ecvitem{}{}');
  }
  out.push('\\ecvsection{Education and training}');
  for (const e of r.education || []) {
    out.push(`\\ecvitem{Dates}{${e.startDate}--${e.endDate}}`);
    out.push(`\\ecvitem{Title of qualification awarded}{${tex(e.studyType)} ${tex(e.area)}}`);
    out.push(`\\ecvitem{Name of organisation}{${tex(e.institution)}}`);
  }
  out.push('\\ecvsection{Personal skills and competences}');
  for (const s of r.skills || []) out.push(`\\ecvitem{${tex(s.name)}}{${tex(s.keywords.join(', '))}}`);
  out.push('\\end{europecv}', '\\end{document}', '');
  return out.join('\n');
}

// curve: rubrics of entries with their dates in the margin, each rubric a file of its own
// that the main file reads with \makerubric.
function curve(r, style, stem) {
  const b = r.basics;
  const rubrics = {};
  const rubric = (title, lines) => {
    const name = `${stem}-${title.toLowerCase()}`;
    rubrics[`${name}.tex`] = [`\\begin{rubric}{${title}}`, ...lines, '\\end{rubric}', ''].join('\n');
    return `\\makerubric{${name}}`;
  };
  const lists = labelledLists(r, (label) => `\\entry*[${label}]`, '.\\par');
  const main = [
    '\\documentclass[a4paper]{curve}',
    '\\usepackage[utf8]{inputenc}',
    '\\usepackage[T1]{fontenc}',
    '\\usepackage[margin=2cm]{geometry}',
    `\\leftheader{${tex(b.name)}}`,
    `\\rightheader{${contact(b)}}`,
    '\\title{Curriculum Vitae}',
    '\\begin{document}',
    '\\makeheaders[c]',
    '\\maketitle',
    rubric('Experience', lists.work),
    rubric('Education', lists.education),
    rubric('Skills', lists.skills),
    '\\end{document}',
    '',
  ].join('\n');
  return { main, files: rubrics };
}

// currvita: cvlist environments in an article.
function currvita(r) {
  const b = r.basics;
  const out = [
    '\\documentclass[11pt]{article}',
    '\\usepackage[utf8]{inputenc}',
    '\\usepackage[T1]{fontenc}',
    '\\usepackage[margin=2cm]{geometry}',
    '\\usepackage[LabelsAligned]{currvita}',
    '\\begin{document}',
    `\\begin{cv}{${tex(b.name)}}`,
    `${contact(b)}`,
  ];
  const lists = labelledLists(r, (label) => `\\item[${label}]`);
  const list = (title, lines) => [`\\begin{cvlist}{${title}}`, ...lines, '\\end{cvlist}'];
  out.push(...list('Professional Experience', lists.work), ...list('Education', lists.education));
  out.push(...list('Skills', lists.skills), '\\end{cv}', '\\end{document}', '');
  return out.join('\n');
}

// simplecv: topics with a label column.
function simplecv(r) {
  const b = r.basics;
  const out = [
    '\\documentclass[11pt]{simplecv}',
    '\\usepackage[utf8]{inputenc}',
    '\\usepackage[T1]{fontenc}',
    '\\usepackage[margin=2cm]{geometry}',
    `\\leftheader{${tex(b.name)}}`,
    `\\rightheader{${contact(b)}}`,
    '\\title{Résumé}',
    '\\begin{document}',
    '\\maketitle',
  ];
  const lists = labelledLists(r, (label) => `\\item[${label}]`);
  const topic = (title, lines) => [`\\section{${title}}`, '\\begin{topic}', ...lines, '\\end{topic}'];
  out.push(...topic('Employment', lists.work), ...topic('Education', lists.education));
  out.push(...topic('Skills', lists.skills), '\\end{document}', '');
  return out.join('\n');
}

// europasscv: the Europass form, a dated title per job and rows beneath it.
function europasscv(r) {
  const b = r.basics;
  const out = [
    '\\documentclass[english,a4paper]{europasscv}',
    '\\usepackage[english]{babel}',
    '\\usepackage[T1]{fontenc}',
    `\\ecvname{${tex(b.name)}}`,
    `\\ecvaddress{${tex(place(b))}}`,
    `\\ecvtelephone[mobile]{${tex(b.phone)}}`,
    `\\ecvemail{${tex(b.email)}}`,
    '\\begin{document}',
    '\\begin{europasscv}',
    '\\ecvpersonalinfo',
    '\\ecvsection{Work experience}',
  ];
  for (const job of r.work) {
    out.push(`\\ecvtitle{${span(job)}}{${tex(job.position)}}`);
    out.push(`\\ecvitem{}{${tex(job.name)}, ${tex(job.location)}}`);
    if (job.summary) out.push(`\\ecvitem{}{${tex(job.summary)}}`);
    if (job.highlights && job.highlights.length)
      out.push(`\\ecvitem{}{\\begin{ecvitemize}\n${job.highlights.map((h) => `  \\item ${tex(h)}`).join('\n')}\n\\end{ecvitemize}}`);
  }
  out.push('\\ecvsection{Education and training}');
  for (const e of r.education || []) {
    out.push(`\\ecvtitle{${e.startDate}--${e.endDate}}{${tex(e.studyType)} ${tex(e.area)}}`);
    out.push(`\\ecvitem{}{${tex(e.institution)}}`);
  }
  out.push('\\ecvsection{Personal skills}');
  for (const s of r.skills || []) out.push(`\\ecvitem{${tex(s.name)}}{${tex(s.keywords.join(', '))}}`);
  out.push('\\end{europasscv}', '\\end{document}', '');
  return out.join('\n');
}

// ecv: a two-column table, a tag on the left and its value on the right.
function ecv(r) {
  const b = r.basics;
  const out = [
    '\\documentclass[english]{ecv}',
    // The class reads Latin-9; the file is UTF-8.
    '\\inputencoding{utf8}',
    '\\usepackage[T1]{fontenc}',
    `\\ecvName{${tex(b.name)}}`,
    '\\begin{document}',
    '\\begin{ecv}',
    '\\ecvSection{Personal Information}',
    `\\ecvEFB{Name}{${tex(b.name)}}`,
    `\\ecvEIB{Address}{${tex(place(b))}}`,
    `\\ecvEIB{Phone}{${tex(b.phone)}}`,
    `\\ecvEIB{E-Mail}{\\ecvHyperEMail{${b.email}}}`,
    '\\ecvBreaksections',
    '\\ecvSection{Jobs}',
  ];
  for (const job of r.work) {
    out.push(`\\ecvEFB{${span(job)}}{\\ecvBold{${tex(job.position)}}, ${tex(job.name)}, ${tex(job.location)}}`);
    if (job.summary) out.push(`\\ecvEPB{}{${tex(job.summary)}}`);
    for (const h of job.highlights || []) out.push(`\\ecvEPB{}{\\ecvBulleted{${tex(h)}}}`);
  }
  out.push('\\ecvBreaksections', '\\ecvSection{Education}');
  for (const e of r.education || [])
    out.push(`\\ecvEFB{${e.startDate}--${e.endDate}}{${tex(e.studyType)} ${tex(e.area)}, ${tex(e.institution)}}`);
  out.push('\\ecvBreaksections', '\\ecvSection{Abilities}');
  for (const s of r.skills || []) out.push(`\\ecvEFB{${tex(s.name)}}{${tex(s.keywords.join(', '))}}`);
  out.push('\\end{ecv}', '\\end{document}', '');
  return out.join('\n');
}

// moderncv with moderntimeline: each job's dates drawn as a bar on a timeline, labelled.
function moderntimeline(r) {
  const years = r.work.flatMap((j) => [j.startDate, j.endDate].filter(Boolean).map((d) => Number(d.slice(0, 4))));
  const first = Math.min(...years);
  const last = new Date().getFullYear() + 1;
  const at = (d) => (d.includes('-') ? `${d.slice(0, 4)}/${Number(d.slice(5, 7))}` : d);
  const lines = moderncv(r, 'classic').split('\n');
  const top = lines.indexOf('\\begin{document}');
  lines.splice(top, 0, '\\usepackage{moderntimeline}', `\\tlmaxdates{${first}}{${last}}`);
  return lines
    .map((line) => {
      const job = r.work.find((j) => line.startsWith(`\\cventry{${span(j)}}{${tex(j.position)}}{${tex(j.name)}}`));
      if (!job) return line;
      const label = `${when(job.startDate)}///${job.endDate ? when(job.endDate) : ''}`;
      return line.replace(`\\cventry{${span(job)}}`, `\\tllabelcventry{${at(job.startDate)}}{${job.endDate ? at(job.endDate) : 0}}{${label}}`);
    })
    .join('\n');
}

// tucv: an employer line with its place, the jobs held there under it with their dates.
function tucv(r) {
  const b = r.basics;
  const out = [
    '\\documentclass[11pt]{article}',
    '\\usepackage[utf8]{inputenc}',
    '\\usepackage[T1]{fontenc}',
    '\\usepackage{tucv}',
    '\\begin{document}',
    `\\begin{center}{\\Large \\textbf{${tex(b.name)}}}\\\\ ${tex(place(b))} \\textbullet{} ${tex(b.phone)} \\textbullet{} ${tex(b.email)}\\end{center}`,
    '\\resheading{Experience}',
  ];
  let previous = null;
  for (const job of r.work) {
    if (job.name !== previous) out.push('', `\\resemployer[${tex(job.location)}]{${tex(job.name)}}{}`);
    previous = job.name;
    const body = roleBody(job);
    out.push('', `\\resjob${body ? `[${body}]` : ''}{${tex(job.position)}}{${when(job.startDate)}}{${when(job.endDate)}}`);
  }
  out.push('\\resheading{Education}');
  for (const e of r.education || [])
    out.push('', `\\resschool{${tex(e.institution)}}{${e.startDate}--${e.endDate}}`, '', `\\resdegree{${tex(e.studyType)}}{${tex(e.area)}}{}`);
  out.push('\\resheading{Skills}');
  for (const s of r.skills || []) out.push('', `\\resdesc{${tex(s.name)}:}{${tex(s.keywords.join(', '))}}`);
  out.push('\\end{document}', '');
  return out.join('\n');
}

// ReadableCV: a role as dates, title and company, its outline, then its achievements.
function readablecv(r) {
  const b = r.basics;
  const out = [
    '\\documentclass{ReadableCV}',
    `\\setYourName{${tex(b.name)}}`,
    `\\setYourJobTitle{${tex(b.label)}}`,
    `\\setYourMobileNo{${tex(b.phone)}}`,
    `\\setYourEmailAddr{${tex(b.email)}}`,
    '\\begin{document}',
    '\\showHeader',
    `\\newHeading{Profile}{}`,
    tex(b.summary),
    `\\newHeading{Experience}{}`,
  ];
  for (const job of r.work) {
    out.push(`\\newRole{${span(job)}}{${tex(job.position)}}{${tex(job.name)}, ${tex(job.location)}}{${tex(job.summary || '')}}`);
    const a = (job.highlights || []).slice(0, 6).map(tex);
    while (a.length < 6) a.push('');
    out.push(`\\roleAchievements${a.map((h) => `{${h}}`).join('')}`);
  }
  out.push(`\\newHeading{Education}{}`);
  for (const e of r.education || [])
    out.push(`\\newCourse{${e.startDate}--${e.endDate}}{${tex(e.studyType)} ${tex(e.area)}}{${tex(e.institution)}}{}`);
  out.push(`\\newHeading{Skills}{}`);
  for (const s of r.skills || []) out.push(`\\textbf{${tex(s.name)}}: ${tex(s.keywords.join(', '))}\\par`);
  out.push('\\end{document}', '');
  return out.join('\n');
}

// komacv and koma-moderncvclassic: moderncv's entries on KOMA-Script's article, after a preamble
// of each one's own; `line` is each one's name for a labelled line.
function komaBody(r, line) {
  const out = ['\\begin{document}', '\\maketitle', '\\section{Summary}', `\\${line}{}{${tex(r.basics.summary)}}`];
  out.push('\\section{Experience}');
  for (const job of r.work)
    out.push(`\\cventry{${span(job)}}{${tex(job.position)}}{${tex(job.name)}}{${tex(job.location)}}{}{${roleBody(job)}}`);
  out.push('\\section{Education}');
  for (const e of r.education || [])
    out.push(`\\cventry{${e.startDate}--${e.endDate}}{${tex(e.studyType)} ${tex(e.area)}}{${tex(e.institution)}}{}{}{}`);
  out.push('\\section{Skills}');
  for (const s of r.skills || []) out.push(`\\${line}{${tex(s.name)}}{${tex(s.keywords.join(', '))}}`);
  out.push('\\end{document}', '');
  return out;
}

function komacv(r) {
  const b = r.basics;
  const [first, last] = splitName(b.name);
  return [
    '\\documentclass[style=classic,fontawesome=false]{komacv}',
    '\\usepackage{lmodern}',
    '\\usepackage[utf8]{inputenc}',
    '\\usepackage[T1]{fontenc}',
    '\\usepackage[margin=2cm]{geometry}',
    // The class's fields are macros its users redefine.
    `\\renewcommand*{\\firstname}{${tex(first)}}`,
    `\\renewcommand*{\\familyname}{${tex(last)}}`,
    `\\renewcommand*{\\acadtitle}{${tex(b.label)}}`,
    `\\renewcommand*{\\addresscity}{${tex(place(b))}}`,
    `\\renewcommand*{\\mobile}{${tex(b.phone)}}`,
    `\\renewcommand*{\\email}{${tex(b.email)}}`,
    ...komaBody(r, 'cvitem'),
  ].join('\n');
}

function komaModerncvClassic(r) {
  const b = r.basics;
  const [first, last] = splitName(b.name);
  return [
    '\\documentclass[11pt,a4paper]{scrartcl}',
    '\\usepackage[utf8]{inputenc}',
    '\\usepackage[T1]{fontenc}',
    '\\usepackage[margin=2cm]{geometry}',
    // The package sets the name's width as it loads: the fields come first.
    `\\newcommand*{\\firstname}{${tex(first)}}`,
    `\\newcommand*{\\familyname}{${tex(last)}}`,
    `\\newcommand*{\\acadtitle}{${tex(b.label)}}`,
    '\\newcommand*{\\addressstreet}{}',
    `\\newcommand*{\\addresscity}{${tex(place(b))}}`,
    `\\newcommand*{\\mobile}{${tex(b.phone)}}`,
    '\\newcommand*{\\phone}{}',
    '\\newcommand*{\\faxnr}{}',
    `\\newcommand*{\\email}{${tex(b.email)}}`,
    '\\newcommand*{\\extrainfo}{}',
    '\\usepackage{koma-moderncvclassic}',
    ...komaBody(r, 'cvline'),
  ].join('\n');
}

// harnon-cv: a timeline, the dates in the left margin, the job's title, employer and bullets beside them.
function harnonCv(r) {
  const b = r.basics;
  const out = [
    '\\documentclass{harnon-cv}',
    `\\yourname{${tex(b.name)}}`,
    `\\youremail{${tex(b.email)}}`,
    `\\yournumber{${tex(b.phone)}}`,
    `\\youraddress{${tex(place(b))}}`,
    '\\begin{document}',
    '\\maketitle',
    '\\addheadertext{Experience}',
    '\\starttimeline',
  ];
  for (const job of r.work) {
    const lines = [`\\addsubheader{${tex(job.position)}}`, `\\addcallout{${tex(job.name)}}${job.location ? `, ${tex(job.location)}` : ''}\\par`];
    if (job.summary) lines.push(`${tex(job.summary)}\\par`);
    for (const h of job.highlights || []) lines.push(`\\addtimelinebullet{${tex(h)}}`);
    out.push(`\\timelineitem{${span(job)}}{${lines.join('\n')}}`, '\\timelinespacer');
  }
  out.push('\\stoptimeline', '\\addheadertext{Education}', '\\starttimeline');
  for (const e of r.education || [])
    out.push(`\\timelineitem{${e.startDate}--${e.endDate}}{\\addsubheader{${tex(e.studyType)} ${tex(e.area)}}\\addcallout{${tex(e.institution)}}}`, '\\timelinespacer');
  out.push('\\stoptimeline', '\\addheadertext{Skills}');
  for (const s of r.skills || []) out.push(`\\noindent\\textbf{${tex(s.name)}}: ${tex(s.keywords.join(', '))}\\par`);
  out.push('\\end{document}', '');
  return out.join('\n');
}

// A resume as many write theirs in plain article: a rule under the name, and each job a table row
// of its dates beside its title and employer, the bullets under it.
function article(r) {
  const b = r.basics;
  const out = [
    '\\documentclass[11pt,a4paper]{article}',
    '\\usepackage[utf8]{inputenc}',
    '\\usepackage[T1]{fontenc}',
    '\\usepackage[margin=2cm]{geometry}',
    '\\usepackage{tabularx}',
    '\\usepackage{enumitem}',
    '\\pagestyle{empty}',
    '\\setlength{\\parindent}{0pt}',
    '\\newcommand{\\heading}[1]{\\medskip{\\large\\bfseries #1}\\par\\hrule\\smallskip}',
    '\\begin{document}',
    `{\\LARGE\\bfseries ${tex(b.name)}}\\par`,
    `${[tex(b.label), tex(place(b)), tex(b.phone), tex(b.email)].filter(Boolean).join(' $\\cdot$ ')}\\par`,
    '\\heading{Profile}',
    `${tex(b.summary)}\\par`,
    '\\heading{Experience}',
  ];
  for (const job of r.work) {
    const where = [tex(job.name), tex(job.location)].filter(Boolean).join(', ');
    out.push('\\begin{tabularx}{\\textwidth}{@{}p{3.2cm}X@{}}');
    out.push(`${span(job)} & \\textbf{${tex(job.position)}} \\\\`, ` & \\textit{${where}} \\\\`, '\\end{tabularx}');
    if (job.summary) out.push(`\\par\\hspace*{3.4cm}\\parbox{\\dimexpr\\textwidth-3.4cm}{${tex(job.summary)}}\\par`);
    if ((job.highlights || []).length)
      out.push(`\\begin{itemize}[leftmargin=3.8cm,itemsep=0pt,topsep=2pt]\n${job.highlights.map((h) => `  \\item ${tex(h)}`).join('\n')}\n\\end{itemize}`);
    out.push('\\smallskip');
  }
  out.push('\\heading{Education}', '\\begin{tabularx}{\\textwidth}{@{}p{3.2cm}X@{}}');
  for (const e of r.education || []) out.push(`${e.startDate}--${e.endDate} & ${education(e)} \\\\`);
  out.push('\\end{tabularx}', '\\heading{Skills}');
  for (const s of r.skills || []) out.push(`\\textbf{${tex(s.name)}:} ${tex(s.keywords.join(', '))}\\par`);
  out.push('\\end{document}', '');
  return out.join('\n');
}

// ESIEEcv: rubrics as two-column tables, each job a subrubric of its date, place and title, its
// contributions in italics under it.
function esieecv(r) {
  const b = r.basics;
  const out = [
    '\\documentclass[11pt,a4paper]{article}',
    '\\usepackage[utf8]{inputenc}',
    '\\usepackage[T1]{fontenc}',
    '\\usepackage{lmodern}',
    '\\usepackage[english]{babel}',
    '\\usepackage[margin=2cm]{geometry}',
    '\\usepackage{ESIEEcv}',
    '\\begin{document}',
    `{\\Large\\bfseries ${tex(b.name)}}\\par`,
    `${contact(b)}\\par`,
    '\\begin{rubrique}{Experience}',
  ];
  for (const job of r.work) {
    out.push('\\begin{sousrubrique}', `\\Date{${span(job)}}`);
    out.push(`\\Lieu{${[tex(job.name), tex(job.location)].filter(Boolean).join(', ')}}`, `\\Titre{${tex(job.position)}}`);
    if (job.summary) out.push(`\\Descr{${tex(job.summary)}}`);
    for (const h of job.highlights || []) out.push(`\\Apport{${tex(h)}}`);
    out.push('\\end{sousrubrique}');
  }
  out.push('\\end{rubrique}', '\\begin{rubrique}{Education}');
  for (const e of r.education || [])
    out.push('\\begin{sousrubrique}', `\\Date{${e.startDate}--${e.endDate}}`, `\\Lieu{${tex(e.institution)}}`,
      `\\Titre{${tex(e.studyType)} ${tex(e.area)}}`, '\\end{sousrubrique}');
  out.push('\\end{rubrique}', '\\begin{rubrique}{Skills}');
  for (const s of r.skills || [])
    out.push('\\begin{sousrubrique}', `\\Competence{${tex(s.name)}}`, `\\Descr{${tex(s.keywords.join(', '))}}`, '\\end{sousrubrique}');
  out.push('\\end{rubrique}', '\\end{document}', '');
  return out.join('\n');
}

// CV.sty: sections under a rule, each entry a list item labelled with its dates.
function cvsty(r) {
  const b = r.basics;
  const out = [
    '\\documentclass[11pt,a4paper]{article}',
    '\\usepackage[utf8]{inputenc}',
    '\\usepackage[T1]{fontenc}',
    '\\usepackage{lmodern}',
    '\\usepackage[margin=2cm]{geometry}',
    '\\usepackage{CV}',
    '\\pagestyle{empty}',
    '\\begin{document}',
    `\\begin{center}{\\LARGE ${tex(b.name)}}\\\\[2pt] ${contact(b)}\\end{center}`,
    '\\section*{Summary}',
    tex(b.summary),
  ];
  const lists = labelledLists(r, (label) => `\\item[${label}]`);
  const list = (title, lines) => [`\\section*{${title}}`, '\\begin{CV}', ...lines, '\\end{CV}'];
  out.push(...list('Work Experience', lists.work), ...list('Education', lists.education));
  out.push(...list('Skills', lists.skills), '\\end{document}', '');
  return out.join('\n');
}

// A resume as people write their own in plain article with a macro or two: the title in bold on
// the left and the dates pushed right with \hfill, the employer and place in italics below, the
// bullets in itemize.
function handmade(r) {
  const b = r.basics;
  const out = [
    '\\documentclass[10pt,letterpaper]{article}',
    '\\usepackage[utf8]{inputenc}',
    '\\usepackage[T1]{fontenc}',
    '\\usepackage{lmodern}',
    '\\usepackage[margin=0.75in]{geometry}',
    '\\usepackage{enumitem}',
    '\\usepackage{titlesec}',
    '\\pagestyle{empty}',
    '\\setlength{\\parindent}{0pt}',
    '\\titleformat{\\section}{\\large\\scshape\\raggedright}{}{0em}{}[\\titlerule]',
    '\\titlespacing{\\section}{0pt}{10pt}{6pt}',
    '\\newcommand{\\job}[4]{\\textbf{#1} \\hfill #2 \\\\ \\textit{#3} \\hfill \\textit{#4}}',
    '\\newcommand{\\school}[3]{\\textbf{#1} \\hfill #3 \\\\ #2}',
    '\\begin{document}',
    `\\begin{center}{\\Huge\\bfseries ${tex(b.name)}}\\\\ \\vspace{2pt}`,
    `${[tex(place(b)), tex(b.phone), tex(b.email)].filter(Boolean).join(' $|$ ')}\\end{center}`,
    '\\section{Summary}',
    tex(b.summary),
    '\\section{Experience}',
  ];
  for (const job of r.work) {
    out.push(`\\job{${tex(job.position)}}{${when(job.startDate)} -- ${when(job.endDate)}}{${tex(job.name)}}{${tex(job.location)}}`);
    if (job.summary) out.push(`\\\\ ${tex(job.summary)}`);
    if ((job.highlights || []).length)
      out.push(`\\begin{itemize}[leftmargin=*,noitemsep,topsep=2pt]\n${job.highlights.map((h) => `  \\item ${tex(h)}`).join('\n')}\n\\end{itemize}`);
    else out.push('\\par');
    out.push('\\vspace{4pt}');
  }
  out.push('\\section{Education}');
  for (const e of r.education || []) out.push(`\\school{${tex(e.institution)}}{${tex(e.studyType)} ${tex(e.area)}}{${e.startDate} -- ${e.endDate}}\\par\\vspace{4pt}`);
  out.push('\\section{Skills}');
  for (const s of r.skills || []) out.push(`\\textbf{${tex(s.name)}:} ${tex(s.keywords.join(', '))}\\par`);
  out.push('\\end{document}', '');
  return out.join('\n');
}

const WRITERS = { moderncv, europecv, curve, currvita, simplecv, europasscv, ecv, moderntimeline, tucv, ReadableCV: readablecv,
  komacv, 'koma-moderncvclassic': komaModerncvClassic, 'harnon-cv': harnonCv, article,
  esieecv, cv: cvsty, handmade };

function main() {
  const [kind, resumePath, outPath] = process.argv.slice(2);
  const [cls, style] = kind.split(':');
  const writer = WRITERS[cls];
  if (!writer) throw new Error(`no writer for ${cls}`);
  const resume = JSON.parse(fs.readFileSync(resumePath, 'utf8'));
  const written = writer(resume, style, path.basename(outPath, '.tex'));
  if (typeof written === 'string') {
    fs.writeFileSync(outPath, written);
    return;
  }
  fs.writeFileSync(outPath, written.main);
  for (const [name, text] of Object.entries(written.files)) fs.writeFileSync(path.join(path.dirname(outPath), name), text);
}

main();
