#!/usr/bin/env bash
# Installs every package the build, the application and the tests need on Debian 12 (clang 19
# and its fuzzer runtime and llvm-cov for the sanitizer and fuzz build: clang 14 cannot build
# std::expected; lld, the faster linker),
# then the front end's npm packages from the committed lock file.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

packages=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev nlohmann-json3-dev libpcre2-dev libicu-dev
  libpoppler-private-dev libzip-dev libxml2-dev libcurl4-openssl-dev libssl-dev
  libcairo2-dev poppler-utils zip unzip rsync
  dosfstools
  wamerican
  libasio-dev libhowardhinnant-date-dev libbrotli-dev brotli
  libsecret-1-dev gnome-keyring
  libgtk-3-dev libwebkit2gtk-4.1-dev
  xvfb xauth xdg-utils dbus-x11 at-spi2-core
  x11-utils libxtst6 python3-gi gir1.2-atspi-2.0 gir1.2-gtk-3.0
  chromium
  # The resume corpus tests turn their HTML layouts into Word files and print them in DejaVu Sans.
  pandoc fonts-dejavu-core
  clang-19 libclang-rt-19-dev llvm-19 lld
)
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

if [ -f frontend/package.json ]; then
  (cd frontend && if [ -f package-lock.json ]; then PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund; else PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-audit --no-fund; fi)
fi
