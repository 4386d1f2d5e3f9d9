#!/usr/bin/env bash
# First contentful paint of the start-up screen against a bare one-line page from the same
# scheme in the same window: runs BUILD_DIR/tw_first_paint under Xvfb with a temporary
# home and preferences folder (no remembered vault, so the start-up screen leads to the
# landing as on a first launch). Prints the figures and PASS or FAIL.
#
#   bench/frontend/first_paint.sh BUILD_DIR [LOADS]      (LOADS defaults to 10)
#
# Configure with -DTW_BUILD_BENCH=ON and build the tw_first_paint target first.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 BUILD_DIR [LOADS]" >&2
  exit 2
fi
build="$(cd "$1" && pwd -P)"
loads="${2:-10}"
exe="$build/tw_first_paint"
[ -x "$exe" ] || { echo "first paint: $exe is missing; configure with -DTW_BUILD_BENCH=ON and build tw_first_paint" >&2; exit 1; }
for tool in xvfb-run dbus-run-session; do
  command -v "$tool" >/dev/null 2>&1 || { echo "first paint: $tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/localappdata" "$work/home" "$work/runtime"
chmod 700 "$work/runtime"

# The same surroundings as the window's smoke test.
env -u DBUS_SESSION_BUS_ADDRESS \
  LOCALAPPDATA="$work/localappdata" HOME="$work/home" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
  WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 \
  GTK_USE_PORTAL=0 \
  timeout --kill-after=10 300 \
  xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" \
  dbus-run-session -- "$exe" "$loads"
