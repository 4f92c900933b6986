#!/usr/bin/env bash
# Builds the fuzzers with clang in their own folder and runs each for a
# bounded time over its seed corpus: fuzz_lineas (the line assembly and the
# parser, seeds in corpus/), fuzz_ajustes (the settings file, seeds in
# corpus-ajustes/) and fuzz_rigctl (the rigctld protocol, seeds in
# corpus-rigctl/). Fails when a fuzzer finds a crash.
#
#   fuzz/run-fuzz.sh [seconds]     (default 60, for each fuzzer)
set -euo pipefail

seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_lineas fuzz_ajustes fuzz_rigctl -j"${KELVANE_JOBS:-$(nproc)}"

# New inputs go to a corpus of the build folder; the committed seeds are
# only read. Each fuzzer keeps a core busy: as many run at once as there are
# cores (KELVANE_JOBS caps them), each for its whole time, and each one's
# output is shown when it ends.
at_once=$(nproc)
if [ -n "${KELVANE_JOBS:-}" ] && [ "$KELVANE_JOBS" -lt "$at_once" ]; then
  at_once=$KELVANE_JOBS
fi
fuzz() {
  local name=$1 seeds=$2
  local work="$build/fuzz-corpus-$name" artifacts="$build/fuzz-artifacts-$name"
  mkdir -p "$work" "$artifacts"
  local status=0
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "$seeds" >"$build/fuzz-$name.log" 2>&1 || status=$?
  echo "== fuzz_$name"
  # A run that found nothing is told by its final figures; one that failed
  # whole.
  if [ "$status" -eq 0 ]; then
    grep -E '^(Done |stat::)' "$build/fuzz-$name.log" || true
  else
    cat "$build/fuzz-$name.log"
  fi
  return "$status"
}
running=0
failed=0
for target in lineas:corpus ajustes:corpus-ajustes rigctl:corpus-rigctl; do
  if [ "$running" -ge "$at_once" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
  fuzz "${target%%:*}" "$here/${target#*:}" &
  running=$((running + 1))
done
for _ in $(seq "$running"); do
  wait -n || failed=1
done
exit "$failed"
