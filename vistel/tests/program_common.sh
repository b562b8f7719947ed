# Shared start of the display program's program tests (sourced): the bin
# folder from $1, a scratch folder removed at exit with the processes in
# pids, a laid-out install tree in $root with its runtime folder, and the
# waiting helpers.
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
bin=$(cd "${1:?usage: $(basename "$0") <bin dir>}" && pwd)
tmp=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  exec 7>&- 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
root="$tmp/root"
"$here/scripts/layout" "$root" "$bin" >/dev/null
export ATM_RUNTIME_DIR="$root/run"
wait_for() {  # seconds, command...
  local until=$((SECONDS + $1)); shift
  until "$@"; do [ $SECONDS -lt $until ] || return 1; sleep 0.05; done
}
gone() { ! kill -0 "$1" 2>/dev/null; }
