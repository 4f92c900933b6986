#!/usr/bin/env bash
# Builds the Windows zip and runs its tests under Wine (ctest -L wine) in the
# host build, which it configures with the zip (build/ unless given).
# KELVANE_JOBS (default: all cores) caps the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}

jobs=${KELVANE_JOBS:-$(nproc)}

# Wine runs each test in a mount namespace of its own, with the machine's
# serial devices masked (tests/wine/masked-devices.sh); a plain chroot or an
# unprivileged container has none. Tried, before anything is built.
if ! why=$(unshare -m --propagation private true 2>&1); then
    echo "test-windows.sh: no mount namespaces here for Wine's masked devices (${why//$'\n'/; })"
    exit 77
fi

# SDL_image's and SDL_ttf's sources, or the network to fetch them: without
# either there is no Windows program to test.
status=0
bash "$root/scripts/build-deps-windows.sh" --check || status=$?
[ "$status" -eq 0 ] || exit "$status"

bash "$root/scripts/install-deps.sh" test windows
bash "$root/scripts/build-windows.sh" "$root/build-windows"
zip=$(ls "$root"/build-windows/kelvane-*-win64.zip)
cmake -S "$root" -B "$build" -DKELVANE_WINDOWS_ZIP="$zip"
cmake --build "$build" -j "$jobs"
cd "$build"
ctest --output-on-failure -j "$jobs" -L wine --timeout 600
