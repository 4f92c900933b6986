#!/usr/bin/env bash
# Builds the fuzzers with clang in their own folder and runs each for a
# bounded time over its seed corpus: fuzz_lineas (the line assembly and the
# status parser) and fuzz_rigctl (the rigctld protocol). Fails when a fuzzer
# finds a crash.
#
#   fuzz/run-fuzz.sh [seconds]     (default 60)
set -euo pipefail

seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_lineas fuzz_rigctl -j"${KELVANE_JOBS:-$(nproc)}"

# New inputs go to a corpus of the build folder; the committed seeds are
# only read.
run() {
  local fuzzer=$1 seeds=$2
  local work="$build/$fuzzer-corpus" artifacts="$build/$fuzzer-artifacts"
  mkdir -p "$work" "$artifacts"
  "$build/fuzz/$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "$here/$seeds"
}
run fuzz_lineas corpus
run fuzz_rigctl corpus-rigctl
