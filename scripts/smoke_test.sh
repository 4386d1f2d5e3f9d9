#!/usr/bin/env bash
# Starts the real window once under Xvfb: sees the window "Tellwick", has its page
# answer get_default_vault_root through the real bridge (read back through the
# accessibility bus: the page shows the documents folder), presses "Create vault",
# waits for Home, saves build/screenshots/window-home.png, then drives the page with
# real X pointer and key events (XTest): an approved post (made with tellwick-ipc) is
# copied by clicking Copy and read back from the system clipboard through GTK (saving
# build/screenshots/window-posts-final.png and .html), a Topic's date field and the
# Insights date-time field are changed from the keyboard and the values stored are
# checked against what the fields show (local time east of UTC for the date-time), Tab
# walks a Sources list of 60 rows to its last row's button (saving window-sources-last-row.png),
# and a post whose title names an imported employer, refused at approval, has its title mended
# in the Posts editor and is approved. The page shows no menu of its own outside text fields, the
# text fields' menu and keys undo and redo, and the page cannot reload or leave itself; the page's
# web process is killed: the page comes back in Capture with the text typed there and says so; killed
# again, a native message says what happened and reloads the page on request (smoke_page_keeps.sh). Then the
# window manager's close (WM_DELETE_WINDOW) with unsaved Posts text asks the unsaved-text
# question: "Keep editing" keeps the window, a second close answered "Discard the edit" ends it
# with exit code 0. Next, a recorder of the page's animation frames (build/tw_window_probe) opens
# a large vault that was never opened, a command of seconds: the frames must keep coming while
# it runs (at most one gap over 100 ms). Last, the window starts again at 200% (GDK_SCALE=2) on a
# 1280x800 screen: it fits the screen, the compact bar shows, every view's title and the Exit
# control are on the screen (window-scaled-200.png), and Exit ends it with code 0. The program
# runs as a copy in a temporary folder with a temporary home, whose documents folder (named in
# user-dirs.dirs) is the default vault root. Every wait is bounded.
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
ipc="$build/tellwick-ipc"
window_probe="$build/tw_window_probe"
[ -x "$exe" ] || { echo "smoke test: $exe is missing; build the tellwick target first" >&2; exit 1; }
[ -x "$ipc" ] || { echo "smoke test: $ipc is missing; build the tellwick-ipc target first" >&2; exit 1; }
[ -x "$window_probe" ] || { echo "smoke test: $window_probe is missing; build the tw_window_probe target first" >&2; exit 1; }
for tool in xvfb-run dbus-run-session xwininfo /usr/bin/python3; do
  command -v "$tool" >/dev/null 2>&1 || { echo "smoke test: $tool is not installed (scripts/setup.sh --tests)" >&2; exit 1; }
done

/usr/bin/python3 -c 'import gi; gi.require_version("Atspi", "2.0")' 2>/dev/null ||
  { echo "smoke test: the accessibility bindings are missing (python3-gi, gir1.2-atspi-2.0: scripts/setup.sh --tests)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/localappdata" "$work/home" "$work/runtime" "$work/app"
chmod 700 "$work/runtime"
# New vaults go to the home's documents folder, never beside the program.
cp "$exe" "$work/app/tellwick"
mkdir -p "$work/home/Documents" "$work/home/.config"
printf 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n' > "$work/home/.config/user-dirs.dirs"

# What both starts of the window share: the program started, its window found, the probe.
cat > "$work/common.sh" <<'COMMON'
set -u
exe="$1"; root="$2"; probe="$3"; log="$4"; shots="$5"; ipc="$6"; window_probe="$7"
"$exe" >"$log" 2>&1 &
pid=$!

fail() {
  echo "smoke test: $1" >&2
  echo "--- tellwick output ---" >&2
  cat "$log" >&2
  kill "$pid" 2>/dev/null
  exit 1
}

# The window appears.
window=""
for _ in $(seq 1 120); do
  kill -0 "$pid" 2>/dev/null || fail "tellwick ended before its window appeared"
  window="$(xwininfo -root -tree 2>/dev/null | awk '/"Tellwick":/ {print $1; exit}')"
  [ -n "$window" ] && break
  sleep 0.5
done
[ -n "$window" ] || fail "no window named Tellwick within 60 s"
echo "smoke test: window Tellwick is $window"

P() { timeout 90 /usr/bin/python3 "$probe" "$@"; }
# The program ends by itself within 30 s, with exit code 0.
ends_with_zero() {
  for _ in $(seq 1 60); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.5
  done
  kill -0 "$pid" 2>/dev/null && fail "tellwick still runs 30 s after $1"
  wait "$pid"
  local code=$?
  [ "$code" -eq 0 ] || fail "tellwick ended with exit code $code after $1"
}
COMMON

cat > "$work/inside.sh" <<'INSIDE'
. "$(dirname "$0")/common.sh"

# 2. The page answered get_default_vault_root: it shows the documents folder.
timeout 90 /usr/bin/python3 "$probe" wait-text "$pid" "$root" 60 || fail "the page never showed the default vault root"

# 3. "Create vault" opens the new vault's Home.
timeout 90 /usr/bin/python3 "$probe" press "$pid" "Create vault" 60 || fail "could not press Create vault"
timeout 90 /usr/bin/python3 "$probe" wait-text "$pid" "What do you want to move forward?" 60 || fail "Home never showed"
[ -f "$root/My Tellwick/vault.json" ] || fail "no vault was created in $root"
mkdir -p "$shots"
/usr/bin/python3 "$probe" shot "$window" "$shots/window-home.png" || fail "could not save the window"

# One command through tellwick-ipc on the window's vault; prints the answer's JSON.
call() {
  local out
  out="$(ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" "$ipc" "$1" "$2" 2>&1)"
  case "$out" in "ok "*) printf '%s' "${out#ok }" ;; *) echo "tellwick-ipc $1 answered: $out" >&2; return 1 ;; esac
}
field() { /usr/bin/python3 -c 'import json,sys; v=json.load(sys.stdin)
for k in sys.argv[1].split("."): v=v[int(k)] if isinstance(v,list) else v[k]
print(v)' "$1"; }
vault="$root/My Tellwick"
approved="We moved to weekly releases. The lesson: cadence is a product decision."
post="$(call create_post "{\"vaultPath\":\"$vault\",\"request\":{\"title\":\"Release cadence\",\"text\":\"$approved\",\"origin\":\"user\",\"authorshipState\":\"user_authored\",\"providerRunId\":null,\"providerId\":null,\"modelId\":null}}")" ||
  fail "could not create the post"
post_id="$(printf '%s' "$post" | field post.postId)"
revision_id="$(printf '%s' "$post" | field post.currentRevisionId)"
call approve_post_revision "{\"vaultPath\":\"$vault\",\"request\":{\"postId\":\"$post_id\",\"revisionId\":\"$revision_id\"}}" >/dev/null ||
  fail "could not approve the post"
topic_id="$(call create_topic "{\"vaultPath\":\"$vault\",\"request\":{\"title\":\"Cadence\",\"summary\":\"\",\"timingClass\":\"timely\",\"relevantUntil\":\"2027-03-01\",\"timelyNote\":null}}" | field topicId)" ||
  fail "could not create the topic"
# No window manager gives the window the keyboard focus.
P x-focus "$window" || fail "could not focus the window"

# 4. The shell's "Vault created" notice stays until an action clears it: a cancelled import does.
P click "$pid" "Sources" 30 || fail "could not click Sources"
P click "$pid" "Import" 30 || fail "could not click Import"
chooser=""
for _ in $(seq 1 60); do
  chooser="$(xwininfo -root -tree 2>/dev/null | awk '/"Import resume":/ {print $1; exit}')"
  [ -n "$chooser" ] && break
  sleep 0.5
done
[ -n "$chooser" ] || fail "the import dialog never appeared"
P close "$chooser" || fail "could not cancel the import dialog"
for _ in $(seq 1 60); do
  xwininfo -root -tree 2>/dev/null | grep -q '"Import resume":' || break
  sleep 0.5
done
P x-focus "$window" || fail "could not focus the window"

# 5. Copy, pressed by a real pointer click, puts the approved text on the system clipboard.
P click "$pid" "Posts" 30 || fail "could not click Posts"
P wait-text "$pid" "Copy the approved Post" 60 || fail "the approved post was not selected"
P click "$pid" "Copy the approved Post" 30 || fail "could not click Copy"
P wait-text "$pid" "Approved text copied." 30 || fail "Copy gave no notice"
P clipboard "$approved" 30 || fail "the clipboard does not hold the approved text"
# The pointer leaves Copy, so its tooltip does not cover the notice in the picture.
P move 700 760 && sleep 0.5
P shot "$window" "$shots/window-posts-final.png" || fail "could not save the window"
P page-html "$pid" "$shots/window-posts-final.html" || fail "could not save what the page showed"

# 6. The date field: one day later from the keyboard (Shift+Tab from the note reaches the day).
P click "$pid" "Topics" 30 || fail "could not click Topics"
P click "$pid" "Cadence Captured · 0 links" 30 || fail "could not open the topic"
P click "$pid" "Timing note*" 30 || fail "could not click the timing note"
P key Shift_L Tab && P key Shift_L Tab && P key Up || fail "could not change the date"
shown="$(P field-value "$pid" "Relevant until*" 10)" || fail "could not read the date field"
[ "$shown" = "2027-03-02" ] || fail "the date field shows $shown after one day up from 2027-03-01"
P click "$pid" "Save Topic" 30 || fail "could not click Save Topic"
stored=""
for _ in $(seq 1 40); do
  stored="$(call get_topic "{\"vaultPath\":\"$vault\",\"topicId\":\"$topic_id\"}" | field relevantUntil)"
  [ "$stored" = "$shown" ] && break
  sleep 0.25
done
[ "$stored" = "$shown" ] || fail "the topic stored relevantUntil $stored for a field showing $shown"

# 7. The date-time field: an hour later from the keyboard, stored as UTC from the local zone.
P click "$pid" "Insights" 30 || fail "could not click Insights"
P click "$pid" "LinkedIn URL (optional)*" 30 || fail "could not click the URL field"
P key Shift_L Tab && P key Shift_L Tab && P key Up || fail "could not change the hour"
local_time="$(P field-value "$pid" "Published at*" 10)" || fail "could not read the date-time field"
expected="$(/usr/bin/python3 -c 'import sys, datetime as d
print(d.datetime.fromisoformat(sys.argv[1]).astimezone(d.timezone.utc).strftime("%Y-%m-%dT%H:%M:00.000Z"))' "$local_time")"
P click "$pid" "Record manual publication" 30 || fail "could not click Record manual publication"
P wait-text "$pid" "Manual LinkedIn publication recorded" 30 || fail "the publication was not recorded"
published="$(call get_feedback_snapshot "{\"vaultPath\":\"$vault\"}" | field publications.0.publishedAt)" ||
  fail "could not read the publication"
[ "$published" = "$expected" ] || fail "the field showed $local_time ($TZ), the vault stored $published, not $expected"
echo "smoke test: Copy by pointer filled the clipboard; date $shown and date-time $local_time ($TZ) stored as $published"

# 8. A long Sources list by keyboard in WebKit, which makes no scroll box focusable by itself:
# 60 sources (imported with tellwick-ipc; a quick capture then reloads the window's lists), and
# Tab from the list walks its rows and their buttons in order down to the last row's button.
for i in $(seq -w 1 60); do
  printf 'Window source %s\n\nShipped release %s on time for the platform team.\n' "$i" "$i" >"$root/window-source-$i.md"
  call import_source "{\"vaultPath\":\"$vault\",\"sourcePath\":\"$root/window-source-$i.md\",\"sourceType\":\"resume\"}" >/dev/null ||
    fail "could not import source $i"
done
P click "$pid" "Home" 30 || fail "could not click Home"
P click "$pid" "Quick capture text" 30 || fail "could not click the quick capture"
P type "A note that reloads the lists." || fail "could not type the quick capture"
P click "$pid" "Save locally" 30 || fail "could not click Save locally"
P wait-text "$pid" "Saved locally as a neutral Source." 30 || fail "the quick capture was not saved"
count_sources="$(call list_sources "{\"vaultPath\":\"$vault\"}" | /usr/bin/python3 -c 'import json,sys; print(len(json.load(sys.stdin)))')"
last_source="$(call list_sources "{\"vaultPath\":\"$vault\"}" | field "$((count_sources - 1)).displayName")"
P click "$pid" "Sources" 30 || fail "could not click Sources"
P focus "$pid" "Sources: $count_sources in all*" 30 || fail "the Sources list took no focus"
walked="$(P tab-walk "$pid" "Sources: $count_sources in all*" "$last_source" $((count_sources * 3)))" ||
  fail "Tab did not walk the Sources list to its last row's button"
case "$walked" in "rows=$count_sources "*) ;; *) fail "Tab skipped rows of the Sources list: $walked" ;; esac
echo "smoke test: Tab walked all $count_sources rows of the Sources list to the last row's button"
P shot "$window" "$shots/window-sources-last-row.png" || fail "could not save the window"

# 9. A title that names the employer of an imported source is refused at approval; the title
# field of the Posts editor mends it, and the mended revision is checked and approved.
printf 'Data lead at Initech Inc\n\nLed the data platform team at Initech Inc for four years.\n' >"$root/employer.md"
call import_source "{\"vaultPath\":\"$vault\",\"sourcePath\":\"$root/employer.md\",\"sourceType\":\"resume\"}" >/dev/null ||
  fail "could not import the employer's source"
titled="$(call create_post "{\"vaultPath\":\"$vault\",\"request\":{\"title\":\"What Initech Inc taught me\",\"text\":\"Four years on one data team taught me to ship small.\",\"origin\":\"user\",\"authorshipState\":\"user_authored\",\"providerRunId\":null,\"providerId\":null,\"modelId\":null}}")" ||
  fail "could not create the post whose title names the employer"
titled_id="$(printf '%s' "$titled" | field post.postId)"
refused="$(call approve_post_revision "{\"vaultPath\":\"$vault\",\"request\":{\"postId\":\"$titled_id\",\"revisionId\":\"$(printf '%s' "$titled" | field post.currentRevisionId)\"}}" 2>&1)" &&
  fail "a title naming the employer was approved: $refused"
mended="What four years on one data team taught me"
P click "$pid" "Home" 30 || fail "could not click Home"
P click "$pid" "Posts" 30 || fail "could not click Posts"
P wait-text "$pid" "What Initech Inc taught me" 60 || fail "the post whose title names the employer was not selected"
# The page takes typed keys in its own time: the field is read until it holds the whole title.
P click "$pid" "Post title" 30 || fail "could not click the post's title field"
P key Control_L a && P type "$mended" || fail "could not type the title"
P wait-text "$pid" "$mended" 30 >/dev/null ||
  fail "the title field shows \"$(P field-value "$pid" "Post title" 10)\" after \"$mended\" was typed"
P click "$pid" "Save this edit as a new revision" 30 || fail "could not click Save"
P wait-text "$pid" "Revision saved." 30 || fail "the mended title was not saved"
P click "$pid" "Check writing rules and privacy" 30 || fail "could not click Check"
P wait-text "$pid" "Privacy ready" 60 || fail "the mended post's check did not say Privacy ready"
P click "$pid" "Approve this as the final revision" 30 || fail "could not click Approve"
P wait-text "$pid" "Final revision approved." 60 || fail "the mended post was not approved"
lineage="$(call get_post_lineage "{\"vaultPath\":\"$vault\",\"postId\":\"$titled_id\"}")" || fail "could not read the mended post"
[ "$(printf '%s' "$lineage" | field post.status)" = "final_approved" ] || fail "the mended post is not approved: $lineage"
[ "$(printf '%s' "$lineage" | field post.title)" = "$mended" ] || fail "the approved post's title is not the mended one: $lineage"
echo "smoke test: a title naming the employer was refused, mended in the window and approved"

# 10. The page cannot leave itself; typed text outlives a killed web process.
. "$(dirname "$probe")/smoke_page_keeps.sh"

# 11. The window manager's close with unsaved Posts text asks as Exit does.
call create_post "{\"vaultPath\":\"$vault\",\"request\":{\"title\":\"Weekly notes\",\"text\":\"Notes from the week.\",\"origin\":\"user\",\"authorshipState\":\"user_authored\",\"providerRunId\":null,\"providerId\":null,\"modelId\":null}}" >/dev/null ||
  fail "could not create the working post"
P x-focus "$window" || fail "could not focus the window"
P click "$pid" "Posts" 30 || fail "could not click Posts"
P wait-text "$pid" "Weekly notes" 60 || fail "the working post was not selected"
P click "$pid" "Post text" 30 && P key Control_L End && P type " One more line." || fail "could not type into the post"
P wait-text "$pid" "Notes from the week. One more line." 30 >/dev/null || fail "the typed text did not reach the post"
P close "$window" || fail "could not send the window manager's close"
P wait-text "$pid" "This Post has unsaved text." 30 || fail "the window manager's close with unsaved text asked nothing"
kill -0 "$pid" 2>/dev/null || fail "the window manager's close ended tellwick with unsaved text"
P press "$pid" "Keep editing" 30 || fail "could not press Keep editing"
sleep 1
kill -0 "$pid" 2>/dev/null || fail "Keep editing did not keep the window"
P wait-text "$pid" "Notes from the week. One more line." 10 || fail "the typed text is gone after Keep editing"
P close "$window" || fail "could not send the window manager's close again"
P press "$pid" "Discard the edit" 30 || fail "the second close asked nothing"
ends_with_zero "the window manager's close answered Discard the edit"
echo "smoke test: the window manager's close asked about the unsaved text; discarding it gave exit code 0"

# 12. The window keeps painting while a command runs for seconds. A vault is doubled until its
# first open takes 1.5 s here, so the measurement always covers a long command. The probe runs
# in compositing mode: there the page's frames wait for the window to show them, so a busy main
# loop stops them (without it the page would paint on unseen and no freeze would show). Its
# preferences are its own, so its page starts on the welcome screen and opens nothing itself.
count=500
for round in 1 2 3 4; do
  large="$root/Large vault $round"
  "$window_probe" make-vault "$large" "$count" || fail "could not write a vault of $count stories"
  frames="$root/frames-$round.json"
  mkdir -p "$root/probe-appdata"
  timeout --kill-after=5 400 env -u WEBKIT_DISABLE_COMPOSITING_MODE LOCALAPPDATA="$root/probe-appdata" \
    "$window_probe" open_vault "{\"path\":\"$large\"}" "$frames" >"$log.probe" 2>&1 ||
    { cat "$log.probe" >&2; fail "the frame probe window did not report"; }
  took="$(/usr/bin/python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["commandMs"])' "$frames")"
  [ "$took" -ge 1500 ] && break
  count=$((count * 2))
done
/usr/bin/python3 - "$frames" <<'CHECK' || { cat "$log.probe" >&2; fail "the page stopped painting while open_vault ran"; }
import json, sys
r = json.load(open(sys.argv[1]))
print("smoke test: open_vault took %d ms; %d frames, longest gap %d ms, gaps over 100 ms: %s"
      % (r["commandMs"], r["frames"], r["longestGapMs"], r["longGaps"]))
assert r["ok"], "open_vault was refused: " + r["answer"]
assert r["commandMs"] >= 1500, "open_vault was too quick to show anything"
assert len(r["longGaps"]) <= 1, "more than one frame gap over 100 ms"
CHECK
INSIDE

# The window at 200% on a 1280x800 screen (640x400 logical pixels): the same vault, reopened.
cat > "$work/scaled.sh" <<'SCALED'
. "$(dirname "$0")/common.sh"
P wait-text "$pid" "Reopened My Tellwick." 60 || fail "the vault was not reopened at 200%"
geometry="$(xwininfo -id "$window")"
read -r x y w h < <(printf '%s\n' "$geometry" | awk -F: '/Absolute upper-left X/ {x=$2} /Absolute upper-left Y/ {y=$2}
  /^ *Width/ {w=$2} /^ *Height/ {h=$2} END {print x+0, y+0, w+0, h+0}')
[ "$x" -ge 0 ] && [ "$y" -ge 0 ] && [ $((x + w)) -le 1280 ] && [ $((y + h)) -le 800 ] ||
  fail "at 200% the window is ${w}x${h} at $x,$y, larger than the 1280x800 screen"
echo "smoke test: at 200% the window is ${w}x${h} at $x,$y on the 1280x800 screen"
# Under 840 CSS px the sidebar is the compact bar: its menu leads to every view.
for view in Home Capture Stories Topics Voice Posts Insights Sources Privacy "Import / Export" "Settings"; do
  P press "$pid" "Menu" 30 || fail "no compact bar's Menu to press at 200%"
  P press "$pid" "$view*" 30 || fail "the compact menu has no $view"
  P on-screen "$pid" 2 "heading:$view" "Exit Tellwick" "Open quick-start help" "Menu" || fail "at 200% $view is not all on the screen"
done
P shot "$window" "$shots/window-scaled-200.png" || fail "could not save the window"
P press "$pid" "Exit Tellwick" 60 || fail "could not press Exit"
ends_with_zero "Exit"
echo "smoke test: at 200% every view's title and Exit were on the screen; Exit gave exit code 0"
SCALED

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

# Everything the program and WebKit write goes below the temporary folder. A display that
# xvfb-run announced but the program could not open (another server raced for the number)
# is retried, at most three times in all.
#   in_display SCREEN SCALE SCRIPT: the script with a server of its own
in_display() {
  local screen="$1" scale="$2" script="$3" attempt code
  for attempt in 1 2 3; do
    code=0
    env -u DBUS_SESSION_BUS_ADDRESS \
      LOCALAPPDATA="$work/localappdata" HOME="$work/home" \
      XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
      XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" \
      ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
      WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS=1 WEBKIT_DISABLE_COMPOSITING_MODE=1 LIBGL_ALWAYS_SOFTWARE=1 \
      GTK_USE_PORTAL=0 NO_AT_BRIDGE=0 TZ=Europe/Berlin GDK_SCALE="$scale" \
      timeout --kill-after=10 600 \
      xvfb-run -a -s "-screen 0 ${screen}x24 -nolisten tcp" \
      dbus-run-session -- bash "$work/$script" "$work/app/tellwick" "$work/home/Documents" "$here/smoke_probe.py" \
      "$work/tellwick.log" "$build/screenshots" "$ipc" "$window_probe" || code=$?
    [ "$code" -ne 0 ] && grep -q 'cannot open display' "$work/tellwick.log" 2>/dev/null && [ "$attempt" -lt 3 ] ||
      return "$code"
    echo "smoke test: the display could not be opened; trying again"
    # Only the first start makes anything: it starts again from nothing.
    if [ "$script" = inside.sh ]; then
      rm -rf "$work/localappdata"/* "$work/home"/* && mkdir -p "$work/home/Documents"
    fi
  done
}
in_display 1400x900 1 inside.sh
in_display 1280x800 2 scaled.sh
# Focus along the main road, control names in every view, keyboard reach with a full vault.
cp "$here/smoke_keyboard.sh" "$work/keyboard.sh" && in_display 900x620 1 keyboard.sh
