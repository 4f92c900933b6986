#!/usr/bin/env bash
# Configures and builds Kelvane in the folder given (default: build), after
# installing whatever Debian packages are missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
shift || true

bash "$root/scripts/install-deps.sh" check
cmake -S "$root" -B "$build" "$@"
cmake --build "$build" -j "${KELVANE_JOBS:-$(nproc)}"
