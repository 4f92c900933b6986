#!/usr/bin/env bash
# What the running program costs, as figures to read (it checks nothing):
#
#   1. CPU time per minute and peak resident memory of kelvane_sdl in its
#      window (under a private Xvfb; with SDL's dummy driver when there is no
#      Xvfb) while receiver-sim sends a status pair twice a second;
#   2. instructions of one full repaint (RepintarPantalla) and of one tick
#      (MiTimer) of each kind, counted by callgrind in bench_program_calls.
#
# Usage: bench/program.sh BUILD_DIR [SECONDS]
#   BUILD_DIR holds kelvane_sdl, its assets, receiver-sim and
#   bench/bench_program_calls (cmake --build BUILD_DIR --target bench-program
#   builds them and runs this). SECONDS of steady running are measured,
#   default 60, after the program has found the receiver.
set -euo pipefail

build=$(cd "${1:?usage: program.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-60}
prog="$build/kelvane_sdl"
sim="$build/receiver-sim"
calls="$build/bench/bench_program_calls"
for f in "$prog" "$sim" "$calls" "$build/seta.ttf" "$build/modelo1.png" "$build/modelo2.png"; do
  [ -e "$f" ] || { echo "program.sh: missing $f (build the bench-program target)" >&2; exit 1; }
done

work=$(mktemp -d /tmp/kelvane-bench-program-XXXXXX)
pids=()
cleanup() {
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

# utime + stime of a process, in clock ticks.
cpu_ticks() {
  # The name field may hold spaces: count from the closing parenthesis.
  sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}

driver=dummy
display_env=()
if command -v Xvfb >/dev/null; then
  Xvfb -noreset -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" \
    2>"$work/xvfb.log" &
  pids+=($!)
  if wait_for "$work/display" 10 ""; then
    display=":$(head -n1 "$work/display")"
    driver=x11
    display_env=(DISPLAY="$display")
  fi
fi

mkdir "$work/ports"
"$sim" --port-dir "$work/ports" --as com1 --interval 0.5 >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for "$work/sim.log" 10 "link " || { echo "receiver-sim did not start" >&2; exit 1; }

(cd "$build" && exec env "${display_env[@]}" SDL_VIDEODRIVER=$driver SDL_AUDIODRIVER=dummy \
  KELVANE_PORT_DIR="$work/ports" "$prog") >"$work/prog.log" 2>&1 &
prog_pid=$!
pids+=($prog_pid)
wait_for "$work/prog.log" 20 "Radio found at com1" ||
  { echo "the program did not find the receiver:" >&2; cat "$work/prog.log" >&2; exit 1; }
sleep 2 # past the reopening of the port and the first status reads
if ! kill -0 $prog_pid 2>/dev/null; then
  status=0
  wait $prog_pid || status=$?
  echo "the program ended early, status $status:" >&2
  cat "$work/prog.log" >&2
  exit 1
fi

hz=$(getconf CLK_TCK)
sent() { grep -c -- '-> Canal=' "$work/sim.log" || true; }
t0=$(cpu_ticks $prog_pid)
start=$(date +%s.%N)
sent0=$(sent)
sleep "$seconds"
t1=$(cpu_ticks $prog_pid)
end=$(date +%s.%N)
sent1=$(sent)
hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$prog_pid/status")
rss=$(awk '/^VmRSS/ { print $2 }' "/proc/$prog_pid/status")
kill -TERM $prog_pid
wait $prog_pid || true

echo "kelvane_sdl, SDL video driver $driver, receiver-sim --interval 0.5"
awk -v t0="$t0" -v t1="$t1" -v hz="$hz" -v a="$start" -v b="$end" 'BEGIN {
  wall = b - a; cpu = (t1 - t0) / hz
  printf "  measured            %.1f s of steady running\n", wall
  printf "  CPU time            %.3f s per minute (%.2f %% of one core)\n", cpu / wall * 60, cpu / wall * 100
}'
echo "  peak resident       ${hwm} kB VmHWM (VmRSS at the end ${rss} kB)"
echo "  status pairs sent    $((sent1 - sent0)) while measured"

echo
echo "instructions per call (callgrind, bench_program_calls)"
run_calls() {
  local tag=$1
  shift
  rm -f "$work"/cg.out*
  (cd "$build" && exec env "$@" valgrind --tool=callgrind --collect-atstart=no \
    --callgrind-out-file="$work/cg.out" "$calls") >"$work/calls-$tag.log" 2>&1 ||
    { echo "bench_program_calls failed:" >&2; cat "$work/calls-$tag.log" >&2; return 1; }
  for f in "$work"/cg.out.*; do
    awk -v tag="$tag" '
      /^desc: Trigger: Client Request: / { sub(/^desc: Trigger: Client Request: /, ""); what = $0 }
      /^summary:/ || /^totals:/ { ir = $2 }
      END {
        n = what; sub(/.*calls=/, "", n); name = what; sub(/ calls=.*/, "", name)
        if (n > 0) printf "  %-34s %-6s %12.0f Ir  (%d calls)\n", name, tag, ir / n, n
      }' "$f"
  done | sort -s -k1,1
}
if command -v valgrind >/dev/null; then
  run_calls dummy SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
  if [ "$driver" = x11 ]; then
    run_calls x11 "${display_env[@]}" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
  fi
else
  echo "  (valgrind is not installed)"
fi
