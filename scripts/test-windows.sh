#!/usr/bin/env bash
# Builds the Windows zip and runs its tests under Wine (ctest -L wine) in the
# host build, which it configures with the zip (build/ unless given).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}

bash "$root/scripts/install-deps.sh" test windows
bash "$root/scripts/build-windows.sh" "$root/build-windows"
zip=$(ls "$root"/build-windows/kelvane-*-win64.zip)
cmake -S "$root" -B "$build" -DKELVANE_WINDOWS_ZIP="$zip"
cmake --build "$build" -j "${KELVANE_JOBS:-$(nproc)}"
cd "$build"
ctest --output-on-failure -j "${KELVANE_JOBS:-$(nproc)}" -L wine --timeout 600
