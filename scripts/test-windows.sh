#!/usr/bin/env bash
# Builds the Windows zip and runs its tests under Wine (ctest -L wine) in the
# host build, which it configures with the zip (build/ unless given).
# The builds run a job per core, the Wine tests, which mostly wait, several
# per core (scripts/jobs.sh); KELVANE_JOBS caps both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
. "$root/scripts/jobs.sh"
jobs=$(build_jobs)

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
KELVANE_JOBS=$jobs bash "$root/scripts/build-windows.sh" "$root/build-windows"
zip=$(ls "$root"/build-windows/kelvane-*-win64.zip)
cmake -S "$root" -B "$build" -DKELVANE_WINDOWS_ZIP="$zip"
cmake --build "$build" -j "$jobs"
run_ctest "$build" windows -j "$(wait_jobs)" -L wine
