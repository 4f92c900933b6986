#!/usr/bin/env bash
# The tests whose outcome the SDL 1.2 build and the window manager can change
# (the CTest label sdl: the window, its pixels, the keys, full screen) once
# more on what the main run does not cover: under a window manager
# (openbox), and on the other SDL 1.2 when this machine has both
# (scripts/sdl12-libs.sh):
#
#   the SDL 1.2 the program finds by itself    under openbox
#   the other one, put first (LD_LIBRARY_PATH)  bare, and under openbox
#
# On Debian 12 with libsdl1.2-compat that is the original SDL 1.2 under
# openbox and sdl12-compat both ways; on Debian 13, whose only SDL 1.2 is
# sdl12-compat, it is that under openbox. The main run (scripts/test.sh)
# runs every test bare on the SDL 1.2 the program finds by itself, the
# journeys with the receiver and the soak among them, which these passes
# would only repeat: what they check lies behind the panel.
#
# Usage: scripts/test-sdl.sh [BUILD_DIR]   (default build/, built as test.sh does)
# The tests wait more than they work: several run per core (scripts/jobs.sh),
# KELVANE_JOBS caps them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
. "$root/scripts/jobs.sh"

# Nothing to do when scripts/test.sh has just built it; run.sh may have
# configured the folder without the tests.
KELVANE_JOBS=$(build_jobs) bash "$root/scripts/build.sh" "$build" -DKELVANE_TESTS=ON

failed=()
n=0
pass() {
    local name=$1
    shift
    n=$((n + 1))
    echo "== the SDL tests: $name"
    # shellcheck disable=SC2163 # the words are NAME=value, each exported
    (export "$@" && run_ctest "$build" "sdl-$n" -L sdl -j "$(wait_jobs)") || failed+=("$name")
}

while read -r kind dir; do
    lib=()
    if [ "$dir" != - ]; then
        lib=(LD_LIBRARY_PATH="$dir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}")
        pass "SDL 1.2 $kind, no window manager" "${lib[@]}"
    fi
    pass "SDL 1.2 $kind, openbox" "${lib[@]}" KELVANE_TEST_WM=openbox
done < <(bash "$root/scripts/sdl12-libs.sh" "$build/kelvane_sdl")

if [ ${#failed[@]} -gt 0 ]; then
    printf 'test-sdl.sh: failed: %s\n' "${failed[@]}" >&2
    exit 1
fi
