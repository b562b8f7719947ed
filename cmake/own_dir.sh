#!/bin/sh
# Runs a test program in a working folder of its own, so that the logs it
# opens at start-up (under the working folder) are not shared with the
# test programs that run beside it.
d=$(mktemp -d "${TMPDIR:-/tmp}/atm-cwd-XXXXXX") || exit 1
cd "$d" || exit 1
"$@"
rc=$?
cd / && rm -rf "$d"
exit $rc
