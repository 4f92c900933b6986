#!/usr/bin/env bash
# What the running program costs, as figures to read (it checks nothing):
#
#   1. for each SDL 1.2 found here (scripts/sdl12-libs.sh): the wake-ups per
#      second (context switches of all its threads), the CPU time per second,
#      the number of threads and the peak resident memory of kelvane_sdl in
#      its window (under a private Xvfb; with SDL's dummy driver when there is
#      no Xvfb) while receiver-sim reports every two seconds; once as it
#      starts, and once more with --speak when speech-dispatcher is here
#      (a daemon of the benchmark's own, saying each text into a file);
#   2. instructions of one full repaint (RepintarPantalla) and of one tick
#      (MiTimer) of each kind, counted by callgrind in bench_program_calls.
#
# Usage: bench/program.sh BUILD_DIR [SECONDS] [rest]
#   BUILD_DIR holds kelvane_sdl, its assets, receiver-sim and
#   bench/bench_program_calls (cmake --build BUILD_DIR --target bench-program
#   builds them and runs this). SECONDS of steady running are measured for
#   each SDL 1.2, default 20, after the program has found the receiver.
#   With "rest" only the figures of 1 are given, without --speak (as
#   bench/loop.sh wants them).
set -euo pipefail

build=$(cd "${1:?usage: program.sh BUILD_DIR [SECONDS] [rest]}" && pwd)
seconds=${2:-20}
only_rest=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
prog="$build/kelvane_sdl"
sim="$build/receiver-sim"
calls="$build/bench/bench_program_calls"
for f in "$prog" "$sim" "$calls" "$build/seta.ttf" "$build/modelo1.png" "$build/modelo2.png"; do
  [ -e "$f" ] || { echo "program.sh: missing $f (build the bench-program target)" >&2; exit 1; }
done

BENCH_NAME=program
# shellcheck source=bench/lib.sh
. "$here/lib.sh"

# One line per thread: tid, context switches (voluntary + involuntary) and
# nanoseconds on a CPU.
threads() {
  local t
  for t in /proc/"$1"/task/*; do
    [ -r "$t/status" ] || continue
    awk -v tid="${t##*/}" '/^(voluntary|nonvoluntary)_ctxt_switches/ { n += $2 }
      END { printf "%s %d ", tid, n }' "$t/status" 2>/dev/null || continue
    awk '{ print $1 }' "$t/schedstat" 2>/dev/null || echo 0
  done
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
"$sim" --port-dir "$work/ports" --as com1 --interval 2 >"$work/sim.log" 2>&1 &
pids+=($!)
wait_for "$work/sim.log" 10 "link " || { echo "receiver-sim did not start" >&2; exit 1; }

# A speech-dispatcher for the runs with --speak, as the speech tests set
# one up: its generic module writes each text to a file.
speech_env=()
if [ "$only_rest" != rest ] && command -v speech-dispatcher >/dev/null && [ -x /usr/lib/speech-dispatcher-modules/sd_generic ]; then
  mkdir -p "$work/speech/conf/modules" "$work/speech/run" "$work/speech/log"
  cat >"$work/speech/conf/speechd.conf" <<CONF
CommunicationMethod "unix_socket"
SocketPath "$work/speech/run/speechd.sock"
AudioOutputMethod "alsa"
AudioALSADevice "null"
AddModule "file" "sd_generic" "file.conf"
DefaultModule "file"
CONF
  cat >"$work/speech/conf/modules/file.conf" <<CONF
GenericExecuteSynth "printf '%s\\\\n' \\'\$DATA\\' >> $work/speech/said.txt"
AddVoice "en" "MALE1" "file"
CONF
  XDG_RUNTIME_DIR="$work/speech/run" speech-dispatcher -s -t 0 -C "$work/speech/conf" \
    -L "$work/speech/log" -c unix_socket -S "$work/speech/run/speechd.sock" \
    >"$work/speech/daemon.log" 2>&1 &
  pids+=($!)
  deadline=$((SECONDS + 10))
  until [ -S "$work/speech/run/speechd.sock" ] || [ $SECONDS -ge $deadline ]; do sleep 0.1; done
  [ -S "$work/speech/run/speechd.sock" ] &&
    speech_env=(SPEECHD_ADDRESS="unix_socket:$work/speech/run/speechd.sock")
fi

# Runs the program on one SDL 1.2, with the options given after the two
# words, and prints its line of figures.
measure() {
  local kind=$1 dir=$2 libenv=()
  shift 2
  [ "$dir" = - ] || libenv=(LD_LIBRARY_PATH="$dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}")
  [ $# -eq 0 ] || kind="$kind $*"
  (cd "$build" && exec env "${display_env[@]}" "${libenv[@]}" "${speech_env[@]}" \
    SDL_VIDEODRIVER=$driver KELVANE_PORT_DIR="$work/ports" "$prog" "$@") \
    >"$work/prog-${kind// /_}.log" 2>&1 &
  prog_pid=$!
  local log="$work/prog-${kind// /_}.log"
  wait_for "$log" 30 "Radio found at com1" ||
    { echo "the program did not find the receiver:" >&2; cat "$log" >&2; exit 1; }
  sleep 3 # past the reopening of the port and the first status reads
  if ! kill -0 $prog_pid 2>/dev/null; then
    local status=0
    wait $prog_pid || status=$?
    prog_pid=""
    echo "the program ended early, status $status:" >&2
    cat "$log" >&2
    exit 1
  fi
  local start end
  threads $prog_pid >"$work/t0"
  start=$(date +%s.%N)
  sleep "$seconds"
  threads $prog_pid >"$work/t1"
  end=$(date +%s.%N)
  local hwm
  hwm=$(awk '/^VmHWM/ { print $2 }' "/proc/$prog_pid/status")
  kill -TERM $prog_pid
  wait $prog_pid || true
  prog_pid=""
  # A thread that ended while measured takes its counts along; one that
  # started counts whole.
  awk -v kind="$kind" -v a="$start" -v b="$end" -v hwm="$hwm" '
    NR == FNR { sw[$1] = $2; ns[$1] = $3; next }
    { n++; dsw += $2 - sw[$1]; dns += $3 - ns[$1] }
    END {
      wall = b - a
      printf "  %-17s %7d %12.1f %13.2f %11.1f\n", kind, n, dsw / wall, dns / wall / 1e6, hwm / 1024
    }' "$work/t0" "$work/t1"
}

echo "kelvane_sdl, SDL video driver $driver, receiver-sim reporting every 2 s, $seconds s each"
echo "  SDL 1.2           threads  wake-ups/s   CPU ms per s   peak RSS MB"
while read -r kind dir; do
  measure "$kind" "$dir"
  if [ ${#speech_env[@]} -gt 0 ]; then
    measure "$kind" "$dir" --speak
  fi
done < <(bash "$here/../scripts/sdl12-libs.sh" "$prog")
[ "$only_rest" != rest ] || exit 0
[ ${#speech_env[@]} -gt 0 ] || echo "  (no speech-dispatcher here: no run with --speak)"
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
  run_calls dummy SDL_VIDEODRIVER=dummy
  if [ "$driver" = x11 ]; then
    run_calls x11 "${display_env[@]}" SDL_VIDEODRIVER=x11
  fi
else
  echo "  (valgrind is not installed)"
fi
