# What the benchmark scripts share, sourced with BENCH_NAME set: a work
# folder, the processes they start (pids, and prog_pid for the program),
# both ended and removed on every way out, and a bounded wait for a text.

work=$(mktemp -d "/tmp/kelvane-bench-$BENCH_NAME-XXXXXX")
pids=()
prog_pid=""
cleanup() {
  [ -z "$prog_pid" ] || kill "$prog_pid" 2>/dev/null || true
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
  done
  for p in "${pids[@]}"; do
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to $2 seconds for the file $1 to contain the text $3.
wait_for() {
  local deadline=$((SECONDS + $2))
  until grep -qF -- "$3" "$1" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
