#!/usr/bin/env bash
# Builds the fuzzer with clang in its own folder and runs it for a bounded
# time over the seed corpus. Fails when the fuzzer finds a crash.
#
#   fuzz/run-fuzz.sh [seconds]     (default 60)
set -euo pipefail

seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_lineas -j"${KELVANE_JOBS:-$(nproc)}"

# New inputs go to a corpus of the build folder; the committed seeds are
# only read.
work="$build/fuzz-corpus"
artifacts="$build/fuzz-artifacts"
mkdir -p "$work" "$artifacts"
"$build/fuzz/fuzz_lineas" -max_total_time="$seconds" -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$work" "$here/corpus"
