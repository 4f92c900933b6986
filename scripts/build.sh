#!/usr/bin/env bash
# Configures and builds Kelvane with everything in the folder given
# (default: build), after installing whatever Debian packages the build and
# the tests need; further arguments go to the configure step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
shift || true

bash "$root/scripts/install-deps.sh" test
cmake -S "$root" -B "$build" "$@"
cmake --build "$build" -j "${KELVANE_JOBS:-$(nproc)}"
