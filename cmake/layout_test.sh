#!/usr/bin/env bash
# Test of scripts/layout: lays out a tree from <bin dir> and checks that it
# has its folders and that every program and library in it loads its shared
# libraries from the tree itself, never from the build folder.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:?usage: layout_test.sh <bin dir>}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
root="$tmp/root"
"$here/scripts/layout" "$root" "$bin" >/dev/null
fail=0
for d in VARNEL HLX HLX/log/debuglog Vistel run; do
  [ -d "$root/$d" ] || { echo "missing folder $d"; fail=1; }
done
[ -f "$root/VARNEL/CommonConfig.ini" ] || { echo "missing VARNEL/CommonConfig.ini"; fail=1; }
[ "$(stat -c %a "$root/run")" = 700 ] || { echo "run folder mode $(stat -c %a "$root/run")"; fail=1; }
# The dynamic loader lists what a program loads; run directly it is far
# quicker than ldd (a script that runs it twice), which counts on a loaded machine.
list=(ldd)
for loader in /lib64/ld-linux-x86-64.so.2 /lib/ld-linux-aarch64.so.1; do
  if [ -x "$loader" ]; then list=("$loader" --list); break; fi
done
checked=0
while IFS= read -r -d '' f; do
  magic=""
  IFS= read -r -n 4 magic <"$f" || true
  [ "$magic" = $'\x7fELF' ] || continue
  checked=$((checked + 1))
  out=$("${list[@]}" "$f" 2>&1) || true
  if grep -q 'not found' <<<"$out"; then echo "$f: $(grep 'not found' <<<"$out")"; fail=1; fi
  if grep -qF "$bin/" <<<"$out"; then echo "$f loads from the build folder: $(grep -F "$bin/" <<<"$out")"; fail=1; fi
done < <(find "$root" -type f -perm -u+x -print0)
[ "$checked" -gt 0 ] || { echo "no programs laid out from $bin"; fail=1; }
[ "$fail" -eq 0 ] && echo "layout ok: $checked programs and libraries"
exit "$fail"
