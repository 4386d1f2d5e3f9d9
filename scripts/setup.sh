#!/usr/bin/env bash
# Installs on Debian 12 what building and running the application needs, then the front end's
# npm packages from the committed lock file. With --tests also what the tests need (clang 19 and
# its fuzzer runtime and llvm-cov for the sanitizer and fuzz build: clang 14 cannot build
# std::expected; lld, the faster linker; GoogleTest, Google Benchmark, Chromium, Xvfb).
#
# Nothing is fetched when everything is already there: installed packages are looked up with
# dpkg, and front-end packages that match the lock file are left alone, so a second start works
# without the network. A failed fetch keeps the packages that were there.
set -euo pipefail
cd "$(dirname "$0")/.."

with_tests=0
case "${1:-}" in
  "") ;;
  --tests) with_tests=1 ;;
  *) echo "usage: scripts/setup.sh [--tests]" >&2; exit 2 ;;
esac

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

# Building and running the window application.
packages=(
  build-essential cmake ninja-build pkg-config
  libsqlite3-dev nlohmann-json3-dev libpcre2-dev libicu-dev
  libpoppler-private-dev libzip-dev libxml2-dev libcurl4-openssl-dev libssl-dev
  wamerican
  libasio-dev libhowardhinnant-date-dev libbrotli-dev brotli
  libsecret-1-dev gnome-keyring
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xdg-utils
)
# The tests, the browser flows, the start under Xvfb and the fuzz targets.
test_packages=(
  git
  libgtest-dev libgmock-dev libbenchmark-dev
  libcairo2-dev poppler-utils zip unzip rsync dosfstools
  # FAT and exFAT drives for the placement tests where the kernel mounts neither: through FUSE.
  fusefat exfat-fuse exfatprogs
  xvfb xauth dbus-x11 at-spi2-core
  x11-utils libxtst6 python3-gi gir1.2-atspi-2.0 gir1.2-gtk-3.0
  chromium
  # The resume corpus tests turn their HTML layouts into Word files and print them in DejaVu Sans.
  pandoc fonts-dejavu-core
  clang-19 libclang-rt-19-dev llvm-19 lld
)
if [ "$with_tests" -eq 1 ]; then packages+=("${test_packages[@]}"); fi
# The machine may already carry its own Node.js; Debian's is used only where none is on PATH.
command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

[ -f frontend/package.json ] || exit 0
cd frontend

# True when node_modules holds exactly what the lock file names, at its versions (npm's own
# record of the installed tree, node_modules/.package-lock.json, against package-lock.json);
# optional packages of other platforms are not installed and do not count.
installed_matches_lock() {
  [ -f package-lock.json ] && [ -f node_modules/.package-lock.json ] || return 1
  node -e '
    const fs = require("fs");
    const want = JSON.parse(fs.readFileSync("package-lock.json", "utf8")).packages || {};
    const have = JSON.parse(fs.readFileSync("node_modules/.package-lock.json", "utf8")).packages || {};
    for (const [path, entry] of Object.entries(want)) {
      if (path === "") continue;
      const got = have[path];
      if (!got) { if (entry.optional) continue; process.exit(1); }
      if (got.version !== entry.version || !fs.existsSync(path)) process.exit(1);
    }
    for (const path of Object.keys(have)) if (!(path in want)) process.exit(1);
  '
}

if installed_matches_lock; then exit 0; fi

# Installed into a fresh folder beside it and swapped in only when complete: a fetch that fails
# (no network, a registry that refuses) leaves the old node_modules as it was.
staging="$(mktemp -d .npm-install.XXXXXX)"
trap 'rm -rf "$staging"' EXIT
cp package.json "$staging/"
[ -f package-lock.json ] && cp package-lock.json "$staging/"
(
  cd "$staging"
  export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
  if [ -f package-lock.json ]; then npm ci --no-audit --no-fund; else npm install --no-audit --no-fund; fi
)
[ -f package-lock.json ] || cp "$staging/package-lock.json" .
if [ -e node_modules ] || [ -L node_modules ]; then mv node_modules "$staging/node_modules.old"; fi
mv "$staging/node_modules" node_modules
