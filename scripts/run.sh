#!/usr/bin/env bash
# Builds Kelvane and runs it in your X session.
#
#   scripts/run.sh [OPTION]...          on the bundled receiver simulator
#                                       (no receiver needed)
#   scripts/run.sh --real [OPTION]...   on the real serial ports (a receiver
#                                       must be plugged in)
#   scripts/run.sh --demo [OPTION]...   on the program's own demo receiver
#                                       (no simulator, no port)
#
# --real is this script's own; every other argument goes to the program
# (kelvane_sdl --help lists them: --scale 2, say). Ends with the program's
# own exit status. KELVANE_JOBS (default: all cores) caps the build's
# parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
real=0
args=()
for a in "$@"; do
    case "$a" in
    --real) real=1 ;;
    # The demo opens no port, so a simulator would only wait for nobody.
    --demo | -d)
        real=1
        args+=("$a")
        ;;
    *) args+=("$a") ;;
    esac
done

# Only what the program and the simulator need: the packages of the run
# group, and those two targets. A folder configured before (by test.sh, say)
# keeps its settings; a new one leaves the tests out, since they need
# packages this does not install.
bash "$root/scripts/install-deps.sh" run
if [ -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build"
else
    cmake -S "$root" -B "$build" -DKELVANE_TESTS=OFF
fi
cmake --build "$build" -j "${KELVANE_JOBS:-$(nproc)}" --target kelvane_sdl kelvane_assets receiver-sim
cd "$build"

if [ "$real" -eq 1 ]; then
    exec ./kelvane_sdl "${args[@]}"
fi

ports=$(mktemp -d)
sim_pid=""
cleanup() {
    if [ -n "$sim_pid" ]; then
        kill -TERM "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    rm -rf "$ports"
}
trap cleanup EXIT

./receiver-sim --port-dir "$ports" --as com3 --ready-file "$ports/ready" \
    >"$build/receiver-sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    [ -e "$ports/ready" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$build/receiver-sim.log"; exit 1; }
    sleep 0.05
done
[ -e "$ports/ready" ] || { echo "receiver-sim did not start" >&2; exit 1; }
echo "receiver-sim plays the receiver on com3; its log: $build/receiver-sim.log"

status=0
KELVANE_PORT_DIR="$ports" ./kelvane_sdl "${args[@]}" || status=$?
exit "$status"
