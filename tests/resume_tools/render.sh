#!/usr/bin/env bash
# Renders the truth resumes in truth/ with real resume tools:
#   - JSON Resume themes from the npm registry, each through its own render(resume), the HTML
#     printed to PDF by headless Chromium and saved by LibreOffice Writer as DOCX and as PDF;
#   - LaTeX CV classes from TeX Live, from a .tex written from the same truth, by pdflatex;
#   - (second held-out set) pandoc, from a Markdown resume written from the same truth: to DOCX
#     with pandoc's own reference document, to PDF through LaTeX, and to plain text;
#   - (third held-out set) the truths in truth-3/ too, and some themes' HTML printed by other
#     programs as well: WeasyPrint and wkhtmltopdf to PDF, pandoc to DOCX, AbiWord to DOCX and PDF;
#   - (fourth held-out set) the truths in truth-4/ and four of the older ones, a groff ms resume
#     printed by groff, and pandoc's ODT of the Markdown resume saved by LibreOffice as DOCX and PDF
#     and by Calligra Words as DOCX, and HackMyResume from npm (its plain text, its themes' PDF
#     as it prints them with wkhtmltopdf, and their Word 2003 XML saved by LibreOffice as DOCX).
# The committed set (renderings/) is read by the resume tools test on every run; the held-out
# sets use other themes and classes and are never committed: they measure how the reader does
# on tools it was not tuned to.
#
# Usage: tests/resume_tools/render.sh [OUT_FOLDER]      (default: renderings/ beside this script)
#        tests/resume_tools/render.sh --held-out OUT_FOLDER
#        tests/resume_tools/render.sh --held-out-2 OUT_FOLDER
#        tests/resume_tools/render.sh --held-out-3 OUT_FOLDER   (also writes OUT_FOLDER/A and /B)
#        tests/resume_tools/render.sh --held-out-4 OUT_FOLDER
# Tools are installed when missing (Debian packages through apt-get, themes with npm into a
# temporary folder); nothing is installed into the repository. Every tool runs in a network
# namespace of its own where one can be made, so a theme's web fonts and scripts are never fetched.
set -uo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
held_out=0
case "${1:-}" in
  --held-out) held_out=1 && shift ;;
  --held-out-2) held_out=2 && shift ;;
  --held-out-3) held_out=3 && shift ;;
  --held-out-4) held_out=4 && shift ;;
esac
if ((held_out)) && [[ -z "${1:-}" ]]; then
  echo "usage: $0 --held-out[-2|-3|-4] OUT_FOLDER (never the committed renderings/)" >&2
  exit 2
fi
out="${1:-$here/renderings}"

pandoc_too=0
odt_too=0      # pandoc's ODT of the Markdown resume, saved by word processors
groff_too=0
hmr_themes=()  # HackMyResume's own themes
truths=("$here"/truth/*.json)
printers=()    # other programs that print some themes' HTML
printed=()     # those themes
if ((held_out == 4)); then
  # professional ships JSX that no render() can load; msresume prints no highlights.
  themes=(ace boilerplate dev-ats jacrys keloran mantra papirus projects relaxed simple-red verbum)
  latex=(cv esieecv handmade)
  odt_too=1
  groff_too=1
  hmr_themes=(basis compact modern positive)
  truths=("$here"/truth/anais.json "$here"/truth/renee.json "$here"/truth-3/graham.json "$here"/truth-3/zoe.json
    "$here"/truth-4/*.json)
elif ((held_out == 3)); then
  # kards and orbit print no highlights at all: nothing of theirs to score.
  themes=(compact direct elite flat-fr fullmoon lucide macchiato-ibic material onepage-updated paper-plus-plus riga
    simplistic spartacus srt tan-responsive)
  latex=(article harnon-cv komacv koma-moderncvclassic)
  printers=(abiword pandoc weasyprint wkhtmltopdf)
  printed=(compact direct onepage-updated simplistic)
  truths+=("$here"/truth-3/*.json)
elif ((held_out == 2)); then
  themes=(simple pumpkin minyma straightforward crisp onepage-plus slick tachyons-clean eloquent caffeine github sceptile)
  latex=(europasscv ecv moderntimeline tucv ReadableCV)
  pandoc_too=1
elif ((held_out)); then
  themes=(class paper onepage spartan short modern classy actual cora autumn)
  latex=(europecv curve currvita simplecv)
else
  themes=(elegant even flat kendall macchiato stackoverflow)
  latex=(moderncv:classic moderncv:casual moderncv:banking moderncv:oldstyle moderncv:fancy)
fi

work="$(mktemp -d /tmp/tw-resume-tools-XXXXXX)"
trap 'rm -rf "$work"' EXIT
notes=()
note() { notes+=("$*"); echo "note: $*" >&2; }

# ---------------------------------------------------------------- tools
need=()
command -v node >/dev/null && command -v npm >/dev/null || need+=(nodejs npm)
[[ -x /usr/bin/chromium ]] || need+=(chromium)
command -v soffice >/dev/null || need+=(libreoffice-writer)
command -v pdflatex >/dev/null && kpsewhich moderncv.cls >/dev/null ||
  need+=(texlive-latex-extra texlive-fonts-recommended texlive-fonts-extra)
if ((held_out == 2)); then
  # europasscv needs soul, ecv babel's German, pandoc's LaTeX template Latin Modern.
  kpsewhich soul.sty >/dev/null || need+=(texlive-plain-generic)
  kpsewhich ngerman.ldf >/dev/null || need+=(texlive-lang-german)
  kpsewhich lmodern.sty >/dev/null || need+=(lmodern)
  command -v pandoc >/dev/null || need+=(pandoc)
fi
if ((held_out == 4)); then
  kpsewhich lmodern.sty >/dev/null || need+=(lmodern)
  command -v pandoc >/dev/null || need+=(pandoc)
  [[ -d /usr/share/groff/current/font/devpdf ]] || need+=(groff)
  command -v calligraconverter >/dev/null || need+=(calligrawords)
  command -v wkhtmltopdf >/dev/null || need+=(wkhtmltopdf)
fi
if ((held_out == 3)); then
  kpsewhich lmodern.sty >/dev/null || need+=(lmodern)
  for p in "${printers[@]}"; do command -v "$p" >/dev/null || need+=("$p"); done
fi
if ((${#need[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "missing tools; install as root: apt-get install ${need[*]}" >&2
    exit 1
  fi
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}" || exit 1
fi

# A network namespace with nothing in it, where one can be made (root, or unprivileged user
# namespaces); else the tools run as they are and Chromium resolves no host.
offline=()
if unshare --net true 2>/dev/null; then
  offline=(unshare --net)
elif unshare --user --map-root-user --net true 2>/dev/null; then
  offline=(unshare --user --map-root-user --net)
fi

npm_dir="$work/npm"
mkdir -p "$npm_dir"
(cd "$npm_dir" && npm init -y >/dev/null)
installed=()
for t in "${themes[@]}"; do
  if (cd "$npm_dir" && npm install --no-audit --no-fund --silent "jsonresume-theme-$t" >/dev/null 2>&1); then
    installed+=("$t")
  else
    note "jsonresume-theme-$t did not install"
  fi
done

mkdir -p "$out/truth"
rm -f "$out"/*.pdf "$out"/*.docx "$out"/*--*.txt "$out"/truth/*.json
cp "${truths[@]}" "$out/truth/"

chromium_flags=(--headless --disable-gpu --no-first-run --disable-background-networking --disable-component-update
  --disable-sync --no-pdf-header-footer "--host-resolver-rules=MAP * ~NOTFOUND" "--user-data-dir=$work/chromium")
[[ $(id -u) -eq 0 ]] && chromium_flags+=(--no-sandbox)

# ---------------------------------------------------------------- themes
html_dir="$work/html"
mkdir -p "$html_dir"
htmls=()
online=()
for truth in "${truths[@]}"; do
  key="$(basename "$truth" .json)"
  for t in "${installed[@]}"; do
    stem="$key--$t"
    if ! "${offline[@]}" node "$here/render_theme.js" "$npm_dir/node_modules/jsonresume-theme-$t" "$truth" "$html_dir/$stem.html" \
      2>"$work/$stem.err"; then
      note "$t does not render $key: $(head -c 300 "$work/$stem.err" | head -n 2 | tr '\n' ' ')"
      continue
    fi
    htmls+=("$html_dir/$stem.html")
    if [[ " ${online[*]:-} " != *" $t "* ]] &&
      grep -Eq '(href|src)="https?://[^"]*\.(css|js)|(href|src)="https?://fonts\.|url\(["'"'"']?https?://' "$html_dir/$stem.html"; then
      online+=("$t")
      note "$t loads stylesheets, scripts or fonts from the network: printed without them"
    fi
    if ! timeout 120 "${offline[@]}" /usr/bin/chromium "${chromium_flags[@]}" \
      "--print-to-pdf=$out/$stem-chromium.pdf" "file://$html_dir/$stem.html" >/dev/null 2>&1 ||
      [[ ! -s "$out/$stem-chromium.pdf" ]]; then
      note "chromium does not print $stem"
      rm -f "$out/$stem-chromium.pdf"
    fi
  done
done

# LibreOffice opens the HTML in Writer (not its web view). One page a call: a call given
# several pages now and then skips some of them. Two at a time, each with a profile of its own.
libreoffice_lane() {
  local lane="$1" i h stem
  local lo=(timeout 300 "${offline[@]}" soffice --headless --norestore "-env:UserInstallation=file://$work/libreoffice-$lane"
    "--infilter=HTML (StarWriter)")
  for ((i = lane; i < ${#htmls[@]}; i += 2)); do
    h="${htmls[i]}"
    stem="$(basename "$h" .html)"
    for _ in 1 2; do
      [[ -s "$work/docx/$stem.docx" ]] || "${lo[@]}" --convert-to "docx:MS Word 2007 XML" --outdir "$work/docx" "$h" >/dev/null 2>&1
      [[ -s "$work/lopdf/$stem.pdf" ]] || "${lo[@]}" --convert-to pdf:writer_pdf_Export --outdir "$work/lopdf" "$h" >/dev/null 2>&1
    done
  done
}
libreoffice_lane 0 &
libreoffice_lane 1 &
wait
for h in "${htmls[@]}"; do
  stem="$(basename "$h" .html)"
  if [[ -s "$work/docx/$stem.docx" ]]; then cp "$work/docx/$stem.docx" "$out/$stem.docx"; else note "libreoffice wrote no DOCX of $stem"; fi
  if [[ -s "$work/lopdf/$stem.pdf" ]]; then cp "$work/lopdf/$stem.pdf" "$out/$stem-libreoffice.pdf"; else note "libreoffice wrote no PDF of $stem"; fi
done

# ---------------------------------------------------------------- other printers
# The HTML of some themes through programs other than Chromium and LibreOffice; wkhtmltopdf
# prints a page whose stylesheets cannot load rather than none. The pages are UTF-8 whatever
# charset a theme declares ("utf-9"). AbiWord opens some pages not at all: those it converts
# from pandoc's ODT of them.
for h in "${htmls[@]}"; do
  ((${#printers[@]})) || break
  stem="$(basename "$h" .html)"
  [[ " ${printed[*]} " == *" ${stem#*--} "* ]] || continue
  for p in "${printers[@]}"; do
    case "$p" in
      weasyprint) timeout 120 "${offline[@]}" weasyprint -q -e utf-8 "$h" "$out/$stem-weasyprint.pdf" >/dev/null 2>&1 ;;
      wkhtmltopdf) timeout 120 "${offline[@]}" env QT_QPA_PLATFORM=offscreen wkhtmltopdf -q --encoding utf-8 --load-error-handling ignore \
        --load-media-error-handling ignore "$h" "$out/$stem-wkhtmltopdf.pdf" >/dev/null 2>&1 ;;
      pandoc) (cd "$html_dir" && timeout 120 "${offline[@]}" pandoc -f html "$h" -o "$out/$stem-pandoc.docx") >/dev/null 2>&1 ;;
      abiword)
        for form in docx pdf; do
          (cd "$html_dir" && timeout 120 "${offline[@]}" abiword --to="$form" -o "$out/$stem-abiword.$form" "$h") >/dev/null 2>&1
          [[ -s "$out/$stem-abiword.$form" ]] && continue
          [[ -s "$html_dir/$stem.odt" ]] || (cd "$html_dir" && timeout 120 "${offline[@]}" pandoc -f html "$h" -o "$stem.odt") >/dev/null 2>&1
          (cd "$html_dir" && timeout 120 "${offline[@]}" abiword --to="$form" -o "$out/$stem-abiword.$form" "$stem.odt") >/dev/null 2>&1 &&
            note "abiword opens no HTML of $stem: its $form from pandoc's ODT"
        done ;;
    esac
    for f in "$out/$stem-$p".pdf "$out/$stem-$p".docx; do
      [[ -e "$f" && ! -s "$f" ]] && rm -f "$f" && note "$p wrote an empty $(basename "$f")"
    done
    ls "$out/$stem-$p".* >/dev/null 2>&1 || note "$p printed nothing of $stem"
  done
done

# ---------------------------------------------------------------- LaTeX classes
tex_dir="$work/tex"
mkdir -p "$tex_dir"
for truth in "${truths[@]}"; do
  key="$(basename "$truth" .json)"
  for kind in "${latex[@]}"; do
    cls="${kind%%:*}"
    # Packages whose file is named otherwise; a hand-made resume is plain article.
    case "$cls" in
      cv) cls=CV ;;
      esieecv) cls=ESIEEcv ;;
      handmade) cls=article ;;
    esac
    if ! kpsewhich "$cls.cls" >/dev/null && ! kpsewhich "$cls.sty" >/dev/null; then
      note "TeX Live has no $cls"
      continue
    fi
    stem="$key--${kind/:/-}"
    node "$here/write_tex.js" "$kind" "$truth" "$tex_dir/$stem.tex" || { note "no .tex for $stem"; continue; }
    # Twice, for the classes that number their pages from the first run's record.
    for _ in 1 2; do
      (cd "$tex_dir" && timeout 120 "${offline[@]}" pdflatex -interaction=nonstopmode -halt-on-error "$stem.tex" \
        >/dev/null 2>&1)
    done
    if [[ -s "$tex_dir/$stem.pdf" ]]; then cp "$tex_dir/$stem.pdf" "$out/$stem.pdf"; else note "pdflatex failed on $stem"; fi
  done
done

# ---------------------------------------------------------------- pandoc
if ((pandoc_too)); then
  md_dir="$work/md"
  mkdir -p "$md_dir"
  for truth in "${truths[@]}"; do
    key="$(basename "$truth" .json)"
    stem="$key--pandoc"
    node "$here/write_markdown.js" "$truth" "$md_dir/$stem.md" || { note "no Markdown for $key"; continue; }
    (cd "$md_dir" && timeout 120 "${offline[@]}" pandoc "$stem.md" -o "$out/$stem.docx") || note "pandoc wrote no DOCX of $key"
    (cd "$md_dir" && timeout 120 "${offline[@]}" pandoc "$stem.md" --pdf-engine=pdflatex -V geometry:margin=1in \
      -o "$out/$stem-latex.pdf" >/dev/null 2>&1) || note "pandoc wrote no PDF of $key"
    (cd "$md_dir" && timeout 120 "${offline[@]}" pandoc "$stem.md" -t plain -o "$out/$stem.txt") || note "pandoc wrote no text of $key"
  done
fi

# ---------------------------------------------------------------- groff
if ((groff_too)); then
  ms_dir="$work/ms"
  mkdir -p "$ms_dir"
  for truth in "${truths[@]}"; do
    key="$(basename "$truth" .json)"
    node "$here/write_ms.js" "$truth" "$ms_dir/$key.ms" || { note "no ms resume for $key"; continue; }
    # -k: the file is UTF-8, for preconv.
    timeout 120 "${offline[@]}" groff -k -ms -Tpdf "$ms_dir/$key.ms" >"$out/$key--groff-ms.pdf" 2>"$work/$key-groff.err"
    [[ -s "$out/$key--groff-ms.pdf" ]] || { rm -f "$out/$key--groff-ms.pdf"; note "groff printed nothing of $key: $(head -c 200 "$work/$key-groff.err")"; }
  done
fi

# ---------------------------------------------------------------- ODT
# The Markdown resume to ODT by pandoc, that ODT opened by LibreOffice Writer and saved as DOCX
# and PDF (a Word file written from a document, not from a web page), and by Calligra Words as DOCX.
if ((odt_too)); then
  odt_dir="$work/odt"
  mkdir -p "$odt_dir"
  lo=(timeout 300 "${offline[@]}" soffice --headless --norestore "-env:UserInstallation=file://$work/libreoffice-odt")
  for truth in "${truths[@]}"; do
    key="$(basename "$truth" .json)"
    stem="$key--markdown-odt"
    node "$here/write_markdown.js" "$truth" "$odt_dir/$key.md" || { note "no Markdown for $key"; continue; }
    (cd "$odt_dir" && timeout 120 "${offline[@]}" pandoc "$key.md" -o "$stem.odt") || { note "pandoc wrote no ODT of $key"; continue; }
    mkdir -p "$odt_dir/docx" "$odt_dir/pdf"
    "${lo[@]}" --convert-to "docx:MS Word 2007 XML" --outdir "$odt_dir/docx" "$odt_dir/$stem.odt" >/dev/null 2>&1
    "${lo[@]}" --convert-to pdf:writer_pdf_Export --outdir "$odt_dir/pdf" "$odt_dir/$stem.odt" >/dev/null 2>&1
    if [[ -s "$odt_dir/docx/$stem.docx" ]]; then cp "$odt_dir/docx/$stem.docx" "$out/$stem-libreoffice.docx"; else note "libreoffice wrote no DOCX of $stem"; fi
    if [[ -s "$odt_dir/pdf/$stem.pdf" ]]; then cp "$odt_dir/pdf/$stem.pdf" "$out/$stem-libreoffice.pdf"; else note "libreoffice wrote no PDF of $stem"; fi
    # Calligra's PDF export crashes without a display (and under Xvfb); its DOCX export does not.
    (cd "$odt_dir" && timeout 120 "${offline[@]}" env QT_QPA_PLATFORM=offscreen calligraconverter --batch "$stem.odt" \
      "$out/$stem-calligra.docx") >/dev/null 2>&1
    [[ -s "$out/$stem-calligra.docx" ]] || { rm -f "$out/$stem-calligra.docx"; note "calligra wrote no DOCX of $stem"; }
  done
fi

# ---------------------------------------------------------------- HackMyResume
# It reads a JSON Resume document of the schema's first version (a job's employer in "company"),
# as its users keep theirs. Its plain text is one for every theme.
hmr_version=""
if ((${#hmr_themes[@]})); then
  if (cd "$npm_dir" && npm install --no-audit --no-fund --silent hackmyresume >/dev/null 2>&1); then
    hmr="$npm_dir/node_modules/.bin/hackmyresume"
    hmr_version="$(node -p "require('$npm_dir/node_modules/hackmyresume/package.json').version")"
    hmr_dir="$work/hmr"
    mkdir -p "$hmr_dir/docx"
    lo=(timeout 300 "${offline[@]}" soffice --headless --norestore "-env:UserInstallation=file://$work/libreoffice-hmr")
    for truth in "${truths[@]}"; do
      key="$(basename "$truth" .json)"
      node -e 'const fs = require("fs"); const r = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
        for (const j of r.work || []) { if (j.company === undefined) j.company = j.name; if (j.website === undefined && j.url) j.website = j.url; }
        fs.writeFileSync(process.argv[2], JSON.stringify(r, null, 2));' "$truth" "$hmr_dir/$key.json"
      for t in "${hmr_themes[@]}"; do
        (cd "$hmr_dir" && timeout 180 "${offline[@]}" "$hmr" build "$key.json" TO "$t/$key.all" -t "$t") >"$work/$key-hmr-$t.log" 2>&1 ||
          { note "hackmyresume $t did not build $key"; continue; }
        [[ -s "$hmr_dir/$t/$key.txt" && ! -e "$out/$key--hackmyresume.txt" ]] && cp "$hmr_dir/$t/$key.txt" "$out/$key--hackmyresume.txt"
        if [[ -s "$hmr_dir/$t/$key.pdf" ]]; then cp "$hmr_dir/$t/$key.pdf" "$out/$key--hackmyresume-$t.pdf"; else note "hackmyresume $t printed no PDF of $key"; fi
        if [[ -s "$hmr_dir/$t/$key.doc" ]]; then
          cp "$hmr_dir/$t/$key.doc" "$hmr_dir/$key--hackmyresume-$t.doc"
          "${lo[@]}" --convert-to "docx:MS Word 2007 XML" --outdir "$hmr_dir/docx" "$hmr_dir/$key--hackmyresume-$t.doc" >/dev/null 2>&1
          if [[ -s "$hmr_dir/docx/$key--hackmyresume-$t.docx" ]]; then cp "$hmr_dir/docx/$key--hackmyresume-$t.docx" "$out/"
          else note "libreoffice wrote no DOCX of hackmyresume $t's Word XML of $key"; fi
        fi
      done
    done
  else
    note "hackmyresume did not install"
  fi
fi

{
  flag=""
  ((held_out == 1)) && flag=" --held-out"
  ((held_out > 1)) && flag=" --held-out-$held_out"
  echo "Rendered $(date -u +%Y-%m-%d) by tests/resume_tools/render.sh$flag."
  echo "Themes: ${installed[*]:-none} (npm: $(cd "$npm_dir" && for t in "${installed[@]}"; do
    node -p "'$t ' + require('./node_modules/jsonresume-theme-$t/package.json').version"; done | tr '\n' ',' | sed 's/,$//'))."
  echo "Chromium: $(/usr/bin/chromium --version 2>/dev/null | head -n 1). LibreOffice: $(soffice --version 2>/dev/null | head -n 1)."
  echo "pdfTeX: $(pdflatex --version | head -n 1)."
  ((pandoc_too || odt_too)) && echo "pandoc: $(pandoc --version | head -n 1)."
  [[ -n "$hmr_version" ]] && echo "HackMyResume: $hmr_version (themes ${hmr_themes[*]}; PDF by $(wkhtmltopdf --version 2>/dev/null | head -n 1))."
  ((groff_too)) && echo "groff: $(groff --version 2>/dev/null | head -n 1)."
  ((odt_too)) && echo "Calligra Words: $(dpkg-query -W -f '${Version}' calligrawords 2>/dev/null)."
  for p in "${printers[@]}"; do
    case "$p" in
      abiword) echo "AbiWord: $(abiword --version 2>/dev/null | head -n 1)." ;;
      *) echo "$p: $("$p" --version 2>/dev/null | head -n 1)." ;;
    esac
  done
  for n in "${notes[@]}"; do echo "Note: $n"; done
} >"$out/RENDERED.txt"
cat "$out/RENDERED.txt"

# ---------------------------------------------------------------- halves
# The third set split by tool, not by person, chosen before any score: alternate themes, classes
# and other printers alphabetically. A rendering of a theme by another printer goes with the printer.
# Each half is a folder of links that scores alone.
if ((held_out == 3)); then
  half_of() {  # the half of a tool in a sorted list: A for the first, third, ...
    local tool="$1" i=0 t
    shift
    for t in $(printf '%s\n' "$@" | sort); do
      [[ "$t" == "$tool" ]] && { ((i % 2)) && echo B || echo A; return; }
      i=$((i + 1))
    done
  }
  for half in A B; do
    rm -rf "${out:?}/$half" && mkdir -p "$out/$half" && ln -s ../truth "$out/$half/truth"
  done
  for f in "$out"/*--*.pdf "$out"/*--*.docx; do
    [[ -e "$f" ]] || continue
    stem="$(basename "$f")"
    stem="${stem#*--}"
    stem="${stem%.*}"
    half=""
    for p in "${printers[@]}"; do [[ "$stem" == *"-$p" ]] && half="$(half_of "$p" "${printers[@]}")"; done
    [[ -z "$half" ]] && for kind in "${latex[@]}"; do [[ "$stem" == "${kind/:/-}" ]] && half="$(half_of "$kind" "${latex[@]}")"; done
    [[ -z "$half" ]] && for t in "${themes[@]}"; do
      [[ "$stem" == "$t" || "$stem" == "$t-chromium" || "$stem" == "$t-libreoffice" ]] && half="$(half_of "$t" "${themes[@]}")"
    done
    [[ -n "$half" ]] && ln -s "../$(basename "$f")" "$out/$half/" || echo "no half for $(basename "$f")" >&2
  done
  echo "halves: A $(ls "$out"/A/*--* | wc -l), B $(ls "$out"/B/*--* | wc -l)"
fi
echo "$(ls "$out"/*.pdf "$out"/*.docx "$out"/*--*.txt 2>/dev/null | wc -l) renderings in $out"
