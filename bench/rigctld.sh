#!/usr/bin/env bash
# What the rigctld server costs, as figures to read (it checks nothing):
#
#   1. the round trip of an "f" (median and 99th percentile), to kelvane_sdl
#      --rigctld and to Hamlib's own rigctld -m 1 (its dummy rig), side by
#      side in this run;
#   2. the program at rest, without the server and with it: wake-ups per
#      second (context switches of all its threads) and CPU time per second;
#   3. the same with one client asking "f" every second, as loggers do, and
#      with 8 clients each asking "f" 10 times a second: their round trips,
#      and a channel set's and a key's time to the receiver's line with
#      and without them.
#
# Usage: bench/rigctld.sh BUILD_DIR [SECONDS] [ROUND_TRIPS] [rtt]
#   BUILD_DIR holds kelvane_sdl, its assets, receiver-sim and
#   bench/bench_rigctld (cmake --build BUILD_DIR --target bench-rigctld
#   builds them and runs this). SECONDS of steady running for each figure
#   of 2 and 3, default 20; ROUND_TRIPS, default 5000. With "rtt" only the
#   round trips of 1 are given (as bench/loop.sh wants them).
set -euo pipefail

build=$(cd "${1:?usage: rigctld.sh BUILD_DIR [SECONDS] [ROUND_TRIPS] [rtt]}" && pwd)
seconds=${2:-20}
trips=${3:-5000}
only_rtt=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
prog="$build/kelvane_sdl"
sim="$build/receiver-sim"
client="$build/bench/bench_rigctld"
for f in "$prog" "$sim" "$client" "$build/seta.ttf" "$build/modelo1.png" "$build/modelo2.png"; do
  [ -e "$f" ] || { echo "rigctld.sh: missing $f (build the bench-rigctld target)" >&2; exit 1; }
done
command -v rigctld >/dev/null || { echo "rigctld.sh: Hamlib's rigctld is not installed" >&2; exit 1; }

BENCH_NAME=rigctld
# shellcheck source=bench/lib.sh
. "$here/lib.sh"

# A port free on 127.0.0.1 now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Context switches and CPU nanoseconds of all the threads of a process.
counts() {
  local t sw=0 ns=0 a b
  for t in /proc/"$1"/task/*; do
    a=$(awk '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 } END { print n + 0 }' \
      "$t/status" 2>/dev/null) || continue
    b=$(awk '{ print $1 }' "$t/schedstat" 2>/dev/null) || b=0
    sw=$((sw + a))
    ns=$((ns + b))
  done
  echo "$sw $ns"
}

Xvfb -noreset -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" \
  2>"$work/xvfb.log" &
pids+=($!)
wait_for "$work/display" 10 "" || { echo "Xvfb did not start" >&2; exit 1; }
display=":$(head -n1 "$work/display")"

mkdir "$work/ports"
"$sim" --port-dir "$work/ports" --as com1 --interval 2 >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for "$work/sim.log" 10 "link " || { echo "receiver-sim did not start" >&2; exit 1; }

# Starts the program with its arguments; sets prog_pid.
start() {
  local log=$1
  shift
  (cd "$build" && exec env DISPLAY="$display" SDL_VIDEODRIVER=x11 KELVANE_PORT_DIR="$work/ports" \
    "$prog" "$@") >"$log" 2>&1 &
  prog_pid=$!
  pids+=($prog_pid)
  wait_for "$log" 30 "Radio found at com1" ||
    { echo "the program did not find the receiver:" >&2; cat "$log" >&2; exit 1; }
  sleep 3 # past the open of the port and the first status reads
}

# Prints the median and the longest time in ms from a key (= and -, turn
# about) to its line in the receiver's log, over N keys; xdotool's own start
# is in the figure.
keys() {
  local n=$1 i key heard before t0 t1 all=()
  DISPLAY="$display" xdotool search --name Kelvane_sdl windowfocus >/dev/null 2>&1 || true
  for ((i = 0; i < n; i++)); do
    if ((i % 2 == 0)); then key=equal heard="<- volume+"; else key=minus heard="<- volume-"; fi
    before=$(grep -c -- "$heard" "$work/sim.log" || true)
    t0=$(date +%s%N)
    DISPLAY="$display" xdotool key "$key"
    while [ "$(grep -c -- "$heard" "$work/sim.log" || true)" -le "$before" ]; do
      (($(date +%s%N) - t0 < 5000000000)) || break
      sleep 0.001
    done
    t1=$(date +%s%N)
    all+=("$(((t1 - t0) / 100000))")
    sleep 0.15
  done
  printf '%s\n' "${all[@]}" | sort -n | awk '{ v[NR] = $1 } END {
    printf "%.1f %.1f\n", v[int((NR + 1) / 2)] / 10, v[NR] / 10 }'
}

stop() {
  kill -TERM "$prog_pid" 2>/dev/null || true
  wait "$prog_pid" 2>/dev/null || true
}

# Prints the wake-ups and CPU per second of prog_pid over the run.
measure() {
  local label=$1 a b t0 t1
  a=$(counts "$prog_pid")
  t0=$(date +%s.%N)
  sleep "$seconds"
  b=$(counts "$prog_pid")
  t1=$(date +%s.%N)
  awk -v label="$label" -v a="$a" -v b="$b" -v t0="$t0" -v t1="$t1" 'BEGIN {
    split(a, x, " "); split(b, y, " "); wall = t1 - t0
    printf "  %-32s %10.1f %14.2f\n", label, (y[1] - x[1]) / wall, (y[2] - x[2]) / wall / 1e6 }'
}

echo "round trip of an \"f\", $trips of them (microseconds)"
echo "  server                           median   99th percentile"
port=$(free_port)
start "$work/prog-rtt.log" --rigctld "$port"
wait_for "$work/prog-rtt.log" 10 "rigctld listening" || { cat "$work/prog-rtt.log" >&2; exit 1; }
read -r med p99 < <("$client" rtt "$port" "$trips")
printf "  %-32s %6s   %s\n" "kelvane_sdl --rigctld" "$med" "$p99"
stop
hport=$(free_port)
rigctld -m 1 -T 127.0.0.1 -t "$hport" >"$work/rigctld.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$hport") 2>/dev/null && break
  sleep 0.1
done
read -r med p99 < <("$client" rtt "$hport" "$trips")
printf "  %-32s %6s   %s\n" "rigctld -m 1 ($(rigctld --version | awk '{ print $3 }'))" "$med" "$p99"
[ "$only_rtt" != rtt ] || exit 0

echo
echo "kelvane_sdl, receiver-sim reporting every 2 s, $seconds s each"
echo "  run                              wake-ups/s   CPU ms per s"
start "$work/prog-off.log"
measure "without the server"
stop
port=$(free_port)
start "$work/prog-on.log" --rigctld "$port"
measure "server on, no client"
"$client" logger "$port" $((seconds + 4)) &
logger=$!
pids+=($logger)
sleep 2
measure "one client asking f every second"
wait "$logger" || true
stop
port=$(free_port)
start "$work/prog-poll.log" --rigctld "$port"
read -r lmed lmax < <("$client" line "$port" 20 "$work/sim.log")
read -r kmed kmax < <(keys 20)
"$client" pollers "$port" $((seconds + 4)) >"$work/pollers.txt" &
pollers=$!
pids+=($pollers)
sleep 2
measure "8 clients polling f 10 times/s"
read -r pmed pmax < <("$client" line "$port" 20 "$work/sim.log")
read -r qmed qmax < <(keys 20)
wait "$pollers" || true
stop
read -r rmed rmax <"$work/pollers.txt"
echo
echo "with the 8 polling clients"
echo "  round trip of their f (us)        median $rmed, longest $rmax"
echo "  a set's time to the line (ms)     alone: median $lmed, longest $lmax;" \
  "with them: median $pmed, longest $pmax"
echo "  a key's time to the line (ms)     alone: median $kmed, longest $kmax;" \
  "with them: median $qmed, longest $qmax"
