# The window as a keyboard and screen-reader user meets it, on a 900x620 screen (run by
# smoke_test.sh inside a display of its own, beside its common.sh): along the main road each
# action leaves focus where the user goes next (read as the focused object through AT-SPI);
# every view's controls have a role, a name of their own in their list and no value in their
# name; and with a full vault the story candidates and the story bank are each reached in at
# most 10 Tabs from the Stories title. A home and preferences of its own start on the landing.
here="$(dirname "$0")"
export HOME="$here/keyboard-home" LOCALAPPDATA="$here/keyboard-appdata"
rm -rf "$HOME" "$LOCALAPPDATA" && mkdir -p "$HOME/Documents" "$LOCALAPPDATA"
. "$here/common.sh"
root="$HOME/Documents"
a11y="$(dirname "$probe")/smoke_a11y.py"
A() { timeout 120 /usr/bin/python3 "$a11y" "$@"; }
call() {
  local out
  out="$(ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" "$ipc" "$1" "$2" 2>&1)"
  case "$out" in "ok "*) printf '%s' "${out#ok }" ;; *) echo "tellwick-ipc $1 answered: $out" >&2; return 1 ;; esac
}
# Waits until the window named "Tellwick" (other than $1) shows; prints its id.
window_of() {
  local id=""
  for _ in $(seq 1 120); do
    id="$(xwininfo -root -tree 2>/dev/null | awk -v not="${1:-none}" '/"Tellwick":/ && $1 != not {print $1; exit}')"
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.5
  done
  return 1
}

# The main road, by real pointer clicks and keys (buttons that may lie below the small screen
# through their accessible action); after each action the focused object, saves in Home and
# Capture by keyboard among them.
P wait-text "$pid" "$root" 60 || fail "the landing never showed the default vault root"
P x-focus "$window" || fail "could not focus the window"
P click "$pid" "Create vault" 30 || fail "could not click Create vault"
A expect-focus "$pid" "Vault created at*" 60 || fail "Create vault left focus off its result line"
vault="$root/My Tellwick"

# The two commonest saves by keyboard: Tab from the field to its button, Enter; focus ends on the
# emptied field, ready for the next entry.
P focus "$pid" "Quick capture text" 30 && P type "Ask about the release train." && P key Tab && P key Return ||
  fail "could not save the quick capture by keyboard"
A expect-focus "$pid" "Quick capture text" 60 "" || fail "Save locally left focus off the emptied quick capture"
P click "$pid" "Tellwick navigation > Capture" 30 && A expect-focus "$pid" "heading|Capture" 20 || fail "could not show Capture"
P focus "$pid" "Capture text" 30 && P type "Cut reporting time by 40 percent." && P key Tab && P key Return ||
  fail "could not save the capture by keyboard"
A expect-focus "$pid" "Capture text" 60 "" || fail "Save capture left focus off the emptied capture text"

P click "$pid" "Tellwick navigation > Sources" 30 && A expect-focus "$pid" "heading|Sources" 20 || fail "a view change left focus off the view's title"
printf 'Work Experience\nSenior Analyst | Contoso, 2019 - 2024\n- Led the reporting rebuild that cut reporting time by 40%% across 6 teams\n- Ran the weekly release train for 3 product groups\n' >"$HOME/resume.md"
P click "$pid" "Import" 30 || fail "could not click Import"
chooser="$(for _ in $(seq 1 60); do xwininfo -root -tree 2>/dev/null | awk '/"Import resume":/ {print $1; exit}' | grep . && break; sleep 0.5; done)"
[ -n "$chooser" ] || fail "the import chooser never appeared"
# The chooser takes a typed path once it is up; typed too early, it is retried.
for _ in 1 2 3; do
  sleep 1.5
  P x-focus "$chooser" && P type "$HOME/resume.md" && sleep 1 && P key Return || fail "could not choose the resume"
  for _ in $(seq 1 20); do xwininfo -root -tree 2>/dev/null | grep -q '"Import resume":' || break 2; sleep 0.5; done
  P key Control_L a
done
P x-focus "$window" || fail "could not focus the window"
A expect-focus "$pid" "Source imported*" 60 || fail "Import left focus off its result line once the chooser closed"

P click "$pid" "Seed stories*" 30 || fail "could not click Seed stories"
A expect-focus "$pid" "Created *" 60 || fail "Seed stories left focus off its result line"

P click "$pid" "Tellwick navigation > Stories" 30 || fail "could not click Stories"
P press "$pid" "Interview: *" 30 || fail "could not click Interview"
A expect-focus "$pid" "Your answer" 60 "" || fail "Interview left focus off the opened interview's answer"
P type "We rebuilt the reports in six weeks." || fail "could not type the answer"
P press "$pid" "Save and continue" 30 || fail "could not click Save and continue"
A expect-focus "$pid" "Your answer" 60 "" || fail "Save and continue left focus off the next question's empty answer"

P click "$pid" "Tellwick navigation > Topics" 30 || fail "could not click Topics"
P click "$pid" "New topic title" 30 && P type "Release cadence" && P key Return || fail "could not create the topic"
A expect-focus "$pid" "Title" 60 "Release cadence" || fail "Enter in the new topic's title left focus off the opened Topic"

call create_post "{\"vaultPath\":\"$vault\",\"request\":{\"title\":\"Weekly releases\",\"text\":\"At Contoso we moved to weekly releases.\",\"origin\":\"user\",\"authorshipState\":\"user_authored\",\"providerRunId\":null,\"providerId\":null,\"modelId\":null}}" >/dev/null ||
  fail "could not create the post"
P click "$pid" "Tellwick navigation > Posts" 30 && P wait-text "$pid" "Weekly releases" 60 >/dev/null || fail "the post was not shown"
P focus "$pid" "Post text" 30 && P key Control_L End && P type " Small steps." || fail "could not type into the post"
P press "$pid" "Save this edit as a new revision" 30 || fail "could not click Save"
A expect-focus "$pid" "Revision saved." 60 || fail "Save revision left focus off its result line"
P press "$pid" "Check writing rules and privacy" 30 || fail "could not click Check"
A expect-focus "$pid" "Privacy review is still required*" 60 || fail "Check left focus off its result line"
P press "$pid" "Open Privacy" 30 || fail "could not click Open Privacy"
A expect-focus "$pid" "heading|Privacy" 30 || fail "Open Privacy left focus off the Privacy title"
P press "$pid" "Confirm new entity" 30 || fail "could not click Confirm new entity"
A expect-focus "$pid" "A new durable entity mapping*" 60 || fail "Confirm new entity left focus off its result line"
P click "$pid" "Tellwick navigation > Posts" 30 && P press "$pid" "Check writing rules and privacy" 30 || fail "could not check again"
P press "$pid" "Load safe text" 60 || fail "could not click Load safe text"
A expect-focus "$pid" "Public-safe text loaded.*" 30 || fail "Load safe text left focus off its result line"
echo "smoke test: along the main road focus followed every action"

# The skip link is the first stop of a view, before the sidebar; it leads to the view's title.
P click "$pid" "Tellwick navigation > Home" 30 && A expect-focus "$pid" "heading|Home" 20 || fail "could not show Home"
P focus "$pid" "Tellwick navigation > Home" 30 && P key Shift_L Tab || fail "could not go back from the sidebar"
A expect-focus "$pid" "Skip to content" 10 || fail "the skip link is not the stop before the sidebar"
P key Return && A expect-focus "$pid" "heading|Home" 10 || fail "the skip link did not lead to the view's title"
A walk "$pid" Home Capture Stories Topics Voice Posts Insights Sources Privacy "Import / Export" Settings ||
  fail "a view has controls without a role, with a name that repeats in their list, or with their value in their name"

# A full vault: 276 sources, 182 candidates and stories, 30 posts, opened by the next start.
"$window_probe" make-vault "$root/Full" 182 276 || fail "could not write the full vault"
for i in $(seq 1 30); do
  call create_post "{\"vaultPath\":\"$root/Full\",\"request\":{\"title\":\"Post $i\",\"text\":\"Text of post $i.\",\"origin\":\"user\",\"authorshipState\":\"user_authored\",\"providerRunId\":null,\"providerId\":null,\"modelId\":null}}" >/dev/null ||
    fail "could not create post $i"
done
call remember_last_vault "{\"vaultPath\":\"$root/Full\"}" >/dev/null || fail "could not remember the full vault"
P press "$pid" "Exit Tellwick" 30 && P press "$pid" "Exit without saving" 10 >/dev/null
ends_with_zero "Exit"
"$exe" >"$log" 2>&1 &
pid=$!
window="$(window_of)" || fail "the window did not come back"
P wait-text "$pid" "Reopened Large." 120 || fail "the full vault was not reopened"
P x-focus "$window" || fail "could not focus the window"
P click "$pid" "Tellwick navigation > Stories" 30 || fail "could not click Stories"
A tab-reach "$pid" Stories 10 "Story candidates" "Story bank=Stories" || fail "with the full vault a part of Stories is out of keyboard reach"
A walk "$pid" Stories Sources Posts Voice || fail "a view of the full vault has controls without a role, repeated names or values in names"
P press "$pid" "Exit Tellwick" 30 || fail "could not press Exit"
ends_with_zero "Exit"
echo "smoke test: keyboard reach and control names hold in every view, also with the full vault"
