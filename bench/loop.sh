#!/usr/bin/env bash
# How soon the running program answers and what it costs meanwhile, as one
# table to read (it checks nothing), on each SDL 1.2 found here
# (scripts/sdl12-libs.sh), real X input through XTEST on a private Xvfb:
#
#   1. bench/bench_loop: a key's press to its command's first byte on the
#      line, at rest and with 8 rigctld clients polling "f" ten times a
#      second and one flooding "E"; a receiver's new "Canal="/"Frecuencia="
#      pair to a client's "f" giving it; wake-ups a second during a scan
#      whose seeks take 1.5 s;
#   2. bench/program.sh: wake-ups, CPU and peak memory at rest;
#   3. bench/rigctld.sh: the round trip of an "f" beside Hamlib's
#      rigctld -m 1, and the ratio of their medians.
#
# Every figure is timed from outside the program, so the same run measures
# any build of it, however its loop waits.
#
# Usage: bench/loop.sh [BUILD_DIR] [PRESSES] [SECONDS]
#   BUILD_DIR (default $KELVANE_BUILD, else build/) holds kelvane_sdl, its
#   assets, receiver-sim and bench/bench_loop, bench_rigctld and
#   bench_program_calls (cmake --build BUILD_DIR --target bench-loop builds
#   them and runs this, about five minutes). PRESSES keys and reports of
#   each kind, default 30; SECONDS of the scan and of the rest, default 10
#   and twice that.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-${KELVANE_BUILD:-$here/../build}}" && pwd)
presses=${2:-30}
seconds=${3:-10}
for f in kelvane_sdl receiver-sim seta.ttf modelo1.png modelo2.png bench/bench_loop \
  bench/bench_rigctld bench/bench_program_calls; do
  [ -e "$build/$f" ] || { echo "loop.sh: missing $build/$f (build the bench-loop target)" >&2; exit 1; }
done

BENCH_NAME=loop
# shellcheck source=bench/lib.sh
. "$here/lib.sh"

kinds=()
while read -r kind dir; do
  libenv=()
  [ "$dir" = - ] || libenv=(LD_LIBRARY_PATH="$dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}")
  echo "bench_loop on SDL 1.2 $kind ($presses presses and reports, a $seconds s scan) ..." >&2
  env "${libenv[@]}" "$build/bench/bench_loop" "$build" "$presses" "$seconds" >"$work/$kind.txt" ||
    { echo "loop.sh: bench_loop failed on SDL 1.2 $kind" >&2; exit 1; }
  kinds+=("$kind")
done < <(bash "$here/../scripts/sdl12-libs.sh" "$build/kelvane_sdl")

echo "kelvane_sdl in $build, $(date -u +%Y-%m-%d), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
# One row a figure, one column an SDL 1.2, and the aim beside it.
files=()
for k in "${kinds[@]}"; do files+=("$work/$k.txt"); done
awk -F '\t' -v kinds="${kinds[*]}" '
  FNR == 1 { f++ }
  !($1 in row) { row[$1] = ++rows; name[rows] = $1 }
  { v[row[$1], f] = $2 }
  END {
    bound["a key to the line, at rest, median (ms)"] = "5"
    bound["a key to the line, at rest, p95 (ms)"] = "15"
    bound["a key to the line, 8 pollers and a flood, p95 (ms)"] = "25"
    bound["a report to a client'"'"'s f, median (ms)"] = "20"
    bound["wake-ups a second during a scan (1.5 s seeks)"] = "20"
    n = split(kinds, k, " ")
    printf "%-56s", "figure"
    for (i = 1; i <= n; i++) printf " %14s", k[i]
    printf " %10s\n", "aim, at most"
    for (r = 1; r <= rows; r++) {
      printf "%-56s", name[r]
      for (i = 1; i <= n; i++) printf " %14s", ((r, i) in v) ? v[r, i] : "-"
      printf " %10s\n", (name[r] in bound) ? bound[name[r]] : ""
    }
  }' "${files[@]}"

echo
echo "at rest (bench/program.sh; the aim: wake-ups at most 10 a second, CPU within"
echo "1.2 times the floor, peak RSS unchanged)"
bash "$here/program.sh" "$build" $((seconds * 2)) rest

echo
bash "$here/rigctld.sh" "$build" 0 5000 rtt | tee "$work/rtt.txt"
awk '/kelvane_sdl --rigctld/ { k = $3 } /rigctld -m 1/ { h = $(NF - 1) }
  END { if (h > 0) printf "  median against Hamlib'"'"'s: %.2f times (the aim: at most 0.5)\n", k / h }' \
  "$work/rtt.txt"
