#!/usr/bin/env bash
# What the desktop's media controls cost, as figures to read (it checks
# nothing), on a session bus of the script's own:
#
#   1. a key on the panel (Up and Down, turn about) to a playerctl --follow
#      seeing the new station's title (median and longest, ms): the key,
#      the line to the receiver, its report, and the PropertiesChanged;
#   2. the program at rest with the media controls and with --no-mpris:
#      wake-ups per second (context switches of all its threads) and CPU
#      time per second.
#
# Usage: bench/mpris.sh BUILD_DIR [SECONDS] [KEYS]
#   BUILD_DIR holds kelvane_sdl, its assets and receiver-sim. SECONDS of
#   rest for each figure of 2, default 20; KEYS, default 40.
set -euo pipefail

build=$(cd "${1:?usage: mpris.sh BUILD_DIR [SECONDS] [KEYS]}" && pwd)
seconds=${2:-20}
nkeys=${3:-40}
here=$(cd "$(dirname "$0")" && pwd)
prog="$build/kelvane_sdl"
sim="$build/receiver-sim"
for f in "$prog" "$sim" "$build/seta.ttf" "$build/modelo1.png" "$build/modelo2.png"; do
  [ -e "$f" ] || { echo "mpris.sh: missing $f (build kelvane_sdl and receiver-sim)" >&2; exit 1; }
done
for c in playerctl dbus-daemon xdotool; do
  command -v "$c" >/dev/null || { echo "mpris.sh: $c is not installed" >&2; exit 1; }
done

BENCH_NAME=mpris
# shellcheck source=bench/lib.sh
. "$here/lib.sh"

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

dbus-daemon --session --nofork --print-address=1 >"$work/bus" 2>"$work/bus.log" &
pids+=($!)
wait_for "$work/bus" 10 "unix:" || { echo "dbus-daemon did not start" >&2; exit 1; }
DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
export DBUS_SESSION_BUS_ADDRESS

Xvfb -noreset -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$work/display" \
  2>"$work/xvfb.log" &
pids+=($!)
wait_for "$work/display" 10 "" || { echo "Xvfb did not start" >&2; exit 1; }
display=":$(head -n1 "$work/display")"

mkdir "$work/ports"
"$sim" --port-dir "$work/ports" --as com1 --interval 2 >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for "$work/sim.log" 10 "link " || { echo "receiver-sim did not start" >&2; exit 1; }
printf 'channel,mhz,name\r\n1,88.10,Uno\r\n3,92.50,Tres\r\n' >"$work/stations.csv"

# Starts the program with its arguments; sets prog_pid.
start() {
  local log=$1
  shift
  (cd "$build" && exec env DISPLAY="$display" SDL_VIDEODRIVER=x11 KELVANE_PORT_DIR="$work/ports" \
    "$prog" --stations "$work/stations.csv" "$@") >"$log" 2>&1 &
  prog_pid=$!
  pids+=($prog_pid)
  wait_for "$log" 30 "Radio found at com1" ||
    { echo "the program did not find the receiver:" >&2; cat "$log" >&2; exit 1; }
  sleep 3 # past the open of the port, the first status reads and the bus's name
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

start "$work/prog-keys.log"
playerctl -p kelvane --follow metadata title >"$work/follow.log" 2>&1 &
pids+=($!)
wait_for "$work/follow.log" 10 "" || { echo "playerctl --follow printed nothing" >&2; exit 1; }
DISPLAY="$display" xdotool search --name Kelvane_sdl windowfocus >/dev/null 2>&1 || true
all=()
for ((i = 0; i < nkeys; i++)); do
  if ((i % 2 == 0)); then key=Up; else key=Down; fi
  before=$(wc -l <"$work/follow.log")
  t0=$(date +%s%N)
  DISPLAY="$display" xdotool key "$key"
  while [ "$(wc -l <"$work/follow.log")" -le "$before" ]; do
    (($(date +%s%N) - t0 < 5000000000)) || break
    sleep 0.001
  done
  t1=$(date +%s%N)
  all+=("$(((t1 - t0) / 100000))")
  sleep 0.15
done
echo "a key to playerctl --follow seeing the new title, $nkeys keys (ms; xdotool's own start in it)"
printf '%s\n' "${all[@]}" | sort -n | awk '{ v[NR] = $1 } END {
  printf "  median %.1f   longest %.1f\n", v[int((NR + 1) / 2)] / 10, v[NR] / 10 }'
stop

echo
echo "kelvane_sdl at rest, receiver-sim reporting every 2 s, $seconds s each"
echo "  run                              wake-ups/s   CPU ms per s"
start "$work/prog-on.log"
measure "with the media controls"
stop
start "$work/prog-off.log" --no-mpris
measure "--no-mpris"
stop
