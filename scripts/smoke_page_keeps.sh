# Sourced by the real-window test's first start (scripts/smoke_test.sh) with its helpers (P, fail,
# call, pid, window, window_probe): the page cannot leave itself and typed text outlives it.
#  a. A right-click outside any text field shows no menu (the view's own has Back and Reload); in
#     a text field the menu has only the text actions, Undo and Redo among them, and they work, as
#     do Ctrl+Z and Ctrl+Shift+Z.
#  b. The page's own attempts to reload, step back or go elsewhere are refused: it stays.
#  c. Text typed in Capture is mirrored to the window. The web process is killed: the page comes
#     back in Capture, says "Tellwick's page restarted; your unsaved text was kept." and holds the
#     text, which undoes and redoes as before. Killed again within the minute, a native message
#     says what happened and that the text is kept; "Reload the page" brings the page and the text back.
Q() { timeout 90 /usr/bin/python3 "$(dirname "$probe")/smoke_page_probe.py" "$@"; }
field_text() { Q text "$pid" "Capture text" 10 || fail "could not read the capture text"; }
typed_now() { # TEXT WHAT: the capture text becomes TEXT within 10 s
  local seen=""
  for _ in $(seq 1 20); do
    seen="$(field_text)"
    [ "$seen" = "$1" ] && return 0
    sleep 0.5
  done
  fail "$2: the capture text is \"$seen\", not \"$1\""
}
menu_items() { Q menu "$pid" | tr '\n' '|'; }

# a. The menus.
P x-focus "$window" || fail "could not focus the window"
P click "$pid" "Capture" 30 || fail "could not click Capture"
Q right-click "$pid" "Capture guidance" 30 || fail "could not right-click the page"
shown="$(menu_items)"
[ "$shown" = "-|" ] || fail "a right-click outside the text fields showed a menu: $shown"
P key Escape
typed="Moved billing to weekly releases"
P click "$pid" "Capture text" 30 && P type "$typed" || fail "could not type the capture text"
typed_now "$typed" "typing"
P key Control_L z || fail "could not press Ctrl+Z"
typed_now "" "Ctrl+Z after typing"
P key Control_L Shift_L z || fail "could not press Ctrl+Shift+Z"
typed_now "$typed" "Ctrl+Shift+Z after Ctrl+Z"
Q right-click "$pid" "Capture text" 30 || fail "could not right-click the capture text"
shown="$(menu_items)"
for item in Undo Redo Cut Copy Paste "Select All"; do
  case "|$shown" in *"|$item|"*) ;; *) fail "the text field's menu has no $item: $shown" ;; esac
done
printf '%s' "$shown" | tr '|' '\n' | grep -vxE 'Undo|Redo|Cut|Copy|Paste|Select All|' &&
  fail "the text field's menu has more than the text actions: $shown"
Q choose "$pid" "Undo" 10 || fail "could not choose Undo"
typed_now "" "Undo from the menu"
Q right-click "$pid" "Capture text" 30 && Q choose "$pid" "Redo" 10 || fail "could not choose Redo"
typed_now "$typed" "Redo from the menu"
echo "smoke test: no menu outside the text fields; the field's menu holds only text actions; undo and redo work"

# b. The page stays: its own reload, history step and links elsewhere are refused in the window.
stayed="$root/stayed.json"
timeout --kill-after=5 120 env LOCALAPPDATA="$root/probe-appdata-stay" "$window_probe" stay "$stayed" >"$log.stay" 2>&1 ||
  { cat "$log.stay" >&2; fail "the page left itself: a reload, a history step or a link was let through"; }
echo "smoke test: the page tried to reload, step back and leave; it stayed ($(cat "$stayed"))"

# c. The text outlives the page's web process.
web_process() {
  local child
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do
    [ "$(cat /proc/"$child"/comm 2>/dev/null)" = "WebKitWebProces" ] && { echo "$child"; return 0; }
  done
  return 1
}
restarted="Tellwick's page restarted; your unsaved text was kept."
sleep 1  # the page mirrors its text a moment after the last key
web="$(web_process)" || fail "the window has no web process among its children"
kill -KILL "$web"
P wait-text "$pid" "$restarted" 60 || fail "the page did not come back saying it kept the text"
again="$(web_process)" || fail "no web process after the reload"
[ "$again" != "$web" ] || fail "the killed web process $web still serves the page"
P x-focus "$window" || fail "could not focus the window"
# Back in the view the user was in: the capture field is there without a click.
typed_now "$typed" "after the web process was killed, in the view it was in"
P click "$pid" "Capture text" 30 && P key Control_L End && P type " again" || fail "could not type after the restart"
typed_now "$typed again" "typing after the restart"
P key Control_L z || fail "could not press Ctrl+Z"
typed_now "$typed" "Ctrl+Z after the restart"
P click "$pid" "Sources" 30 && P wait-text "$pid" "window-source-60" 30 >/dev/null ||
  fail "the reloaded page did not answer through the bridge"
echo "smoke test: web process $web killed; the page came back in $again with the typed text"
sleep 1
kill -KILL "$again"
P wait-text "$pid" "The page of the Tellwick window stopped: its web process crashed." 60 ||
  fail "a second end of the web process within a minute was not told"
P wait-text "$pid" "the text you had not saved yet is kept while this window is open" 10 ||
  fail "the message did not say the text is kept"
P shot "$(xwininfo -root -tree 2>/dev/null | awk '/"Tellwick":/ && $1 != "'"$window"'" {print $1; exit}')" \
  "$shots/window-page-stopped.png" || true
P press "$pid" "Reload the page" 30 || fail "could not press Reload the page"
P wait-text "$pid" "$restarted" 60 || fail "Reload the page did not bring the page back with its text"
P x-focus "$window" || fail "could not focus the window"
# The page was left in Sources: it comes back there.
P wait-text "$pid" "window-source-60" 30 >/dev/null || fail "Reload the page did not come back in Sources"
P click "$pid" "Capture" 30 || fail "could not click Capture after Reload the page"
typed_now "$typed" "after Reload the page"
# Emptied, the field holds no unsaved text any more: the close below asks only about Posts.
P click "$pid" "Capture text" 30 && P key Control_L a && P key BackSpace || fail "could not empty the capture text"
typed_now "" "emptying"
echo "smoke test: killed again, the window said so and the page came back on request with the text"
