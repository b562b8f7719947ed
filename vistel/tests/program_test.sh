#!/usr/bin/env bash
# The display program from a laid-out install tree: a front and a rear
# instance side by side, a second instance of a kind ends, commands from a
# window other than the main application are refused, and the exit request
# from the main application reaches the monitor and ends only its instance.
set -euo pipefail
source "$(dirname "$0")/program_common.sh"
fail() { echo "FAIL: $*"; echo "--- debug log"; cat "$root/Vistel/debuglog/debug.txt" 2>/dev/null || true; exit 1; }
# The instances of this test run without a browser engine: their page hosts
# do not start, and no first screen is asked for.
export ATM_CHROMIUM="$tmp/no-engine"
window() { "$bin/wmsend" "$1" >/dev/null; }
no_window() { ! window "$1"; }

"$root/outside/Vigilor" & pids+=($!)
wait_for 10 test -f "$root/run/Vigilor/ready" || fail "no monitor"
mkfifo "$tmp/standin.in"
"$bin/vistel_ovarnel_standin" "$tmp/ovarnel.log" <"$tmp/standin.in" >"$tmp/standin.out" & pids+=($!)
exec 7>"$tmp/standin.in"
wait_for 10 test -f "$tmp/ovarnel.log.ready" || fail "no stand-in main application"

cd "$root/Vistel"
./Vistel & front=$!; pids+=($front)
wait_for 10 window "Vistel - Front" || fail "no front window"
./Vistel REAR & rear=$!; pids+=($rear)
wait_for 10 window "Vistel - Rear" || fail "no rear window beside the front"

# A second instance of a kind ends at once with exit code 0.
set +e
timeout 10 ./Vistel; second=$?
timeout 10 ./Vistel REAR; secondRear=$?
timeout 10 ./Vistel rear; lowerRear=$?
set -e
[ "$second" -eq 0 ] || fail "second front instance: exit $second"
[ "$secondRear" -eq 0 ] || fail "second rear instance: exit $secondRear"
[ "$lowerRear" -eq 0 ] || fail "\"rear\" is a front instance and ends: exit $lowerRear"
grep -q "Vistel-Front RUNS ALREADY" "$root/Vistel/debuglog/debug.txt" && fail "the second instance wrote into the running one's log"

# Only the main application may send commands or the exit request.
"$bin/wmsend" "Vistel - Front" 999 >/dev/null || true
gone "$front" && fail "the exit request of another window was taken"
grep -q "WM_COPYDATA 999 FROM AN UNKNOWN SENDER REFUSED." "$root/Vistel/debuglog/debug.txt" || fail "refusal not logged"

# A presenter command of the main application is taken; before the first
# screen the gate holds it back.
echo "send 1025 Vistel - Front" >&7
wait_for 10 grep -q "COMMAND -1 DROPPED: THE FIRST SCREEN IS NOT LOADED YET." "$root/Vistel/debuglog/debug.txt" ||
  fail "the main application's command did not reach the gate"

# A SHOW SCRIPT command whose text is "c" passes the gate: the coordinator
# queues and runs it and the player plays its one text block.
echo "command 1 Vistel - Front" >&7
wait_for 10 grep -q "Script block\[TXT.|1 characters\]" "$root/Vistel/debuglog/debug.txt" ||
  fail "the script of the main application was not played"
grep -q "\[Normal\] Presenter command data\[show script -> |<1 characters>\]" "$root/Vistel/debuglog/debug.txt" ||
  fail "the command was not queued"
grep -q "bPlayScriptText( 0," "$root/Vistel/debuglog/debug.txt" || fail "the play did not end"

# The exit request from the main application: the monitor hears it, the front ends, the rear runs on.
echo "send 999 Vistel - Front" >&7
wait_for 10 gone "$front" || fail "front still running after 999"
set +e; wait "$front"; code=$?; set -e
[ "$code" -eq 0 ] || fail "front exit code $code"
grep -q "^COPYDATA 999 0" "$root/run/Vigilor/messages.log" || fail "the monitor did not hear the exit"
no_window "Vistel - Front" || fail "front window left behind"
window "Vistel - Rear" || fail "the rear instance ended with the front"
kill -0 "$rear" || fail "rear process gone"

echo "send 999 Vistel - Rear" >&7
wait_for 10 gone "$rear" || fail "rear still running after 999"
set +e; wait "$rear"; code=$?; set -e
[ "$code" -eq 0 ] || fail "rear exit code $code"
[ "$(grep -c '^COPYDATA 999 0' "$root/run/Vigilor/messages.log")" -eq 2 ] || fail "monitor heard $(cat "$root/run/Vigilor/messages.log")"

# With the double-screen layout any command line makes a command-mode
# instance, where "REAR" is not the rear word: it runs beside a front instance.
sed -i 's/^isDoubleScreen=0/isDoubleScreen=1/' "$root/Vistel/screen.ini"
./Vistel REAR & cmd=$!; pids+=($cmd)
wait_for 10 window "Vistel - CMDFront" || fail "no command-mode front window"
./Vistel & front=$!; pids+=($front)
wait_for 10 window "Vistel - Front" || fail "no front window beside the command-mode one"
for title in "Vistel - CMDFront" "Vistel - Front"; do echo "send 999 $title" >&7; done
wait_for 10 gone "$cmd" || fail "command-mode instance still running"
wait_for 10 gone "$front" || fail "front still running"

# An instance that was killed leaves nothing that stops the next start.
sed -i 's/^isDoubleScreen=1/isDoubleScreen=0/' "$root/Vistel/screen.ini"
./Vistel REAR & killed=$!; pids+=($killed)
wait_for 10 window "Vistel - Rear" || fail "no rear window"
kill -9 "$killed"; wait "$killed" 2>/dev/null || true
./Vistel REAR & rear=$!; pids+=($rear)
wait_for 10 window "Vistel - Rear" || fail "no rear window after the killed one"
kill -0 "$rear" || fail "the restarted rear instance ended"
echo "send 999 Vistel - Rear" >&7
wait_for 10 gone "$rear" || fail "restarted rear still running"
echo "program test ok"
