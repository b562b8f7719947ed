#!/usr/bin/env bash
# The display program from a laid-out install tree on the browser engine: the
# main frame page takes the devices and asks for the first screen; a host
# screen script from the main application becomes a page file that the
# engine shows, and the load-completed event tells the main application; a
# page file of the program folder sends its key back as the 5144-byte record;
# a screen's delay runs out on the idle timer and the screen switches to its
# rest; the exit request ends the program and its engine. A second argument "ie"
# runs the same road on the page host of the Internet Explorer kind.
set -euo pipefail
source "$(dirname "$0")/program_common.sh"
fail() {
  echo "FAIL: $*"
  echo "--- debug log"; cat "$root/Vistel/debuglog/debug.txt" 2>/dev/null || true
  echo "--- platform log"; cat "$root/run/platform.log" 2>/dev/null | tail -40 || true
  echo "--- stand-in"; cat "$tmp/standin.out" 2>/dev/null || true
  exit 1
}
log="$root/Vistel/debuglog/debug.txt"
logged() { grep -qF -- "$1" "$log" 2>/dev/null; }
# Addresses: the Internet Explorer kind keeps the case of the path.
logged_address() { grep -qiF -- "$1" "$log" 2>/dev/null; }
winpath() { printf '%s' "$1" | tr / '\\'; }

[ "${2:-}" = ie ] && sed -i 's/^BrowserType=1/BrowserType=0/' "$root/Vistel/screen.ini"
# Screen 003 of the first screen is not in this tree: its wait is kept short.
sed -i 's/^WaitLoadInitialScreenTime=.*/WaitLoadInitialScreenTime=500/' "$root/Vistel/screen.ini"
cat >"$root/Vistel/reserved/keytest.html" <<'EOF'
<!DOCTYPE html>
<html><head><meta charset="utf-8"></head>
<body style="background:#003"><p id="t" style="color:#fff">PAGE FILE</p>
<script>parent.post('MainFrame,OnKeyPress,0,65');</script></body></html>
EOF

mkfifo "$tmp/standin.in"
"$bin/vistel_ovarnel_standin" "$tmp/ovarnel.log" <"$tmp/standin.in" >"$tmp/standin.out" & pids+=($!)
exec 7>"$tmp/standin.in"
wait_for 10 test -f "$tmp/ovarnel.log.ready" || fail "no stand-in main application"

cd "$root/Vistel"
./Vistel & front=$!; pids+=($front)
wait_for 60 logged "OnInitExecuteScriptCompleted Success" || fail "the main frame page did not take the devices"
wait_for 20 logged "LoadInitialScreen and Set Nested Screen Number: 003" || fail "the first screen was not asked for"

# A host screen: the player composes the page, the engine loads it, the main
# application hears of it through the load-completed event.
# The first screen is shown and its page load ends the screen: the load event.
echo 'wait 20000 LOAD' >&7
wait_for 30 grep -q "^loaded" "$tmp/standin.out" || fail "no answer on the load event"
grep -q "^loaded 1" "$tmp/standin.out" || fail "the load-completed event was not set"
wait_for 20 logged "View[1], screen end signalled." || fail "the page load did not end the screen"
# A host screen script becomes a page file that the child frame shows.
echo 'script 0 Vistel - Front|\f\x0FBCWELCOME' >&7
welcome() { grep -l "WELCOME" "$root/Vistel/tempHtml"/VISTEPFILES*.HTML 2>/dev/null | head -1; }
has_welcome() { [ -n "$(welcome)" ]; }
wait_for 30 has_welcome || fail "no page file holds the screen"
page=$(basename "$(welcome)")
wait_for 20 logged_address "upate_child_frame_src(\"https://kib.screen/TEMPHTML/$page\");" ||
  fail "the child frame was not pointed at the page file"
wait_for 20 logged_address "View[1], page loaded[https://kib.screen/TEMPHTML/$page]" || fail "the page was not loaded"

# A screen with a delay: the view's idle timer runs out and the screen goes on
# with its rest, which clears it and shows the next page.
echo 'script 0 Vistel - Front|\f\x0FBCIDLESCREEN\e[-10z\f\x0FBCAFTERIDLE' >&7
wait_for 30 logged "View[1], idle timer timed out" || fail "the idle timer did not run out"
before=$(grep -l "IDLESCREEN" "$root/Vistel/tempHtml"/VISTEPFILES*.HTML 2>/dev/null | head -1)
[ -n "$before" ] || fail "no page file holds the screen before its delay"
grep -q "AFTERIDLE" "$before" && fail "the screen's rest was shown before its delay"
after() { grep -l "AFTERIDLE" "$root/Vistel/tempHtml"/VISTEPFILES*.HTML 2>/dev/null | head -1; }
has_after() { [ -n "$(after)" ]; }
wait_for 30 has_after || fail "no page file holds the rest of the screen"
next=$(basename "$(after)")
grep -q "IDLESCREEN" "$root/Vistel/tempHtml/$next" && fail "the rest was added to the timed-out screen"
wait_for 20 logged_address "View[1], page loaded[https://kib.screen/TEMPHTML/$next]" ||
  fail "the screen after the time-out was not loaded"

echo "html 0 Vistel - Front|$(winpath "$root/Vistel/reserved/keytest.html")" >&7
wait_for 30 grep -qs "^COPYDATA 0 5144 02000000" "$tmp/ovarnel.log" || fail "no key record from the page"
record=$(grep "^COPYDATA 0 5144 02000000" "$tmp/ovarnel.log" | head -1 | cut -d' ' -f4)
[ "${#record}" -eq 10288 ] || fail "the record is ${#record} hex digits"
[ "${record:32:2}" = "41" ] || fail "the key byte is ${record:32:2}"
logged_address "View[1], page loaded[https://kib.screen/RESERVED/KEYTEST.HTML]" || fail "the page file was not loaded"

# A page file outside the program folder is refused.
echo "html 0 Vistel - Front|$(winpath "$tmp/elsewhere.html")" >&7
wait_for 10 logged "refused: not a page of the program folder." || fail "a foreign page file was not refused"

# The exit request ends the program and its engine.
engines() { ls -d "$root/run"/browser-"$front"-* 2>/dev/null || true; }
[ -n "$(engines)" ] || fail "no engine profile of the program"
echo "send 999 Vistel - Front" >&7
wait_for 30 gone "$front" || fail "the program did not end"
set +e; wait "$front"; code=$?; set -e
[ "$code" -eq 0 ] || fail "exit code $code"
[ -z "$(engines)" ] || fail "the engine's profile was left behind"
echo "program screen test ok"
