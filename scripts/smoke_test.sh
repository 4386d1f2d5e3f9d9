#!/usr/bin/env bash
# Starts the real window once under Xvfb: sees the window "Tellwick", has its page
# answer get_default_vault_root through the real bridge (read back through the
# accessibility bus: the page shows the program's folder), presses "Create vault",
# waits for Home, saves build/screenshots/window-home.png, presses Exit and expects
# exit code 0. The program runs as a copy in a temporary folder, so its default vault
# root (the program's folder) is temporary too. Every wait is bounded.
#
#   scripts/smoke_test.sh BUILD_DIR
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "$1" && pwd -P)"
exe="$build/tellwick"
[ -x "$exe" ] || { echo "smoke test: $exe is missing; build the tellwick target first" >&2; exit 1; }
for tool in xvfb-run dbus-run-session xwininfo /usr/bin/python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "smoke test: $tool is not installed (scripts/setup.sh)" >&2; exit 1; }
done

/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "smoke test: the accessibility bindings are missing (python3-gi, gir1.2-atspi-2.0: scripts/setup.sh)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/localappdata" "$work/home" "$work/runtime" "$work/app"
chmod 700 "$work/runtime"
# The copy's folder is the default vault root: the vault goes there, not into the build.
cp "$exe" "$work/app/tellwick"

cat > "$work/inside.sh" <<'INSIDE'
set -u
exe="$1"; root="$2"; probe="$3"; log="$4"; shots="$5"
"$exe" >"$log" 2>&1 &
pid=$!

fail() {
  echo "smoke test: $1" >&2
  echo "--- tellwick output ---" >&2
  cat "$log" >&2
  kill "$pid" 2>/dev/null
  exit 1
}

# 1. The window appears.
window=""
for _ in $(seq 1 120); do
  kill -0 "$pid" 2>/dev/null || fail "tellwick ended before its window appeared"
  window="$(xwininfo -root -tree 2>/dev/null | awk '/"Tellwick":/ {print $1; exit}')"
  [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || fail "no window named Tellwick within 60 s"
echo "smoke test: window Tellwick is $window"

# 2. The page answered get_default_vault_root: it shows the program's folder.
timeout 90 /usr/bin/python3 "$probe" wait-text "$pid" "$root" 60 || fail "the page never showed the default vault root"

# 3. "Create vault" opens the new vault's Home.
timeout 90 /usr/bin/python3 "$probe" press "$pid" "Create vault" 60 || fail "could not press Create vault"
timeout 90 /usr/bin/python3 "$probe" wait-text "$pid" "What do you want to move forward?" 60 || fail "Home never showed"
[ -f "$root/My Tellwick/vault.json" ] || fail "no vault was created in $root"
mkdir -p "$shots"
/usr/bin/python3 "$probe" shot "$window" "$shots/window-home.png" || fail "could not save the window"

# 4. Exit ends the process with code 0.
timeout 90 /usr/bin/python3 "$probe" press "$pid" "Exit Tellwick" 60 || fail "could not press Exit"
for _ in $(seq 1 60); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
if kill -0 "$pid" 2>/dev/null; then
  fail "tellwick still runs 30 s after Exit"
fi
wait "$pid"
code=$?
[ "$code" -eq 0 ] || fail "tellwick ended with exit code $code after Exit"
echo "smoke test: vault created, Home shown, Exit gave exit code 0"
INSIDE

# Without any display the window cannot be built: exit code 101 and the fatal message.
code=0
env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  LOCALAPPDATA="$work/localappdata" HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
  timeout --kill-after=5 60 "$exe" >/dev/null 2>"$work/no-display.log" || code=$?
if [ "$code" -ne 101 ] || ! grep -q '^error while running Tellwick: ' "$work/no-display.log"; then
  echo "smoke test: without a display tellwick ended with code $code and said:" >&2
  cat "$work/no-display.log" >&2
  exit 1
fi
echo "smoke test: without a display: exit code 101, $(head -n 1 "$work/no-display.log")"

# Everything the program and WebKit write goes below the temporary folder.
env -u DBUS_SESSION_BUS_ADDRESS \
  LOCALAPPDATA="$work/localappdata" HOME="$work/home" \
  XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" \
  ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
  WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 \
  GTK_USE_PORTAL=0 NO_AT_BRIDGE=0 \
  timeout --kill-after=10 180 \
  xvfb-run -a -s "-screen 0 1400x900x24 -nolisten tcp" \
  dbus-run-session -- bash "$work/inside.sh" "$work/app/tellwick" "$work/app" "$here/smoke_probe.py" "$work/tellwick.log" \
  "$build/screenshots"
