#!/usr/bin/env bash
# Builds the fuzzers with clang in their own folder and runs each for a
# bounded time over its seed corpus: fuzz_lineas (the line assembly and the
# parser, seeds in corpus/) and fuzz_ajustes (the settings file, seeds in
# corpus-ajustes/). Fails when a fuzzer finds a crash.
#
#   fuzz/run-fuzz.sh [seconds]     (default 60, for each fuzzer)
set -euo pipefail

seconds=${1:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DKELVANE_FUZZ=ON -DKELVANE_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target fuzz_lineas fuzz_ajustes -j"${KELVANE_JOBS:-$(nproc)}"

# New inputs go to a corpus of the build folder; the committed seeds are
# only read.
for target in lineas:corpus ajustes:corpus-ajustes; do
  name=${target%%:*}
  seeds=$here/${target#*:}
  work="$build/fuzz-corpus-$name"
  artifacts="$build/fuzz-artifacts-$name"
  mkdir -p "$work" "$artifacts"
  echo "== fuzz_$name"
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" "$seeds"
done
