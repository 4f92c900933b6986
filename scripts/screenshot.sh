#!/usr/bin/env bash
# Takes docs/panel.png, the picture of the panel in the README, from the
# real program on the receiver simulator: a private Xvfb, the simulator on
# a pseudo-terminal as com1, the program found it, and the window's pixels
# once the receiver's status lines are in the boxes.
#
# Usage: scripts/screenshot.sh [BUILD_DIR] [OUT]
#        (default build/ and docs/panel.png; the build folder is built first
#        unless KELVANE_SHOT_NO_BUILD=1, as the panel-shot target sets)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build"}
out=${2:-"$root/docs/panel.png"}
case "$out" in /*) ;; *) out="$PWD/$out" ;; esac

if [ "${KELVANE_SHOT_NO_BUILD:-0}" != 1 ]; then
    bash "$root/scripts/install-deps.sh" test
    [ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build"
    cmake --build "$build" -j "${KELVANE_JOBS:-$(nproc)}" \
        --target kelvane_sdl kelvane_assets receiver-sim
fi
for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null ||
        { echo "screenshot.sh: needs $tool (scripts/packages.list, group test)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-shot.XXXXXX")
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

# Polls a condition every 0.1 s for up to 20 s.
wait_for() {
    local what=$1
    shift
    for _ in $(seq 200); do
        if "$@"; then return 0; fi
        sleep 0.1
    done
    echo "screenshot.sh: $what did not happen within 20 s" >&2
    for f in "$work"/*.log; do echo "--- $f" >&2; cat "$f" >&2; done
    exit 1
}

exec 3>"$work/display"
Xvfb -noreset -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 2>"$work/xvfb.log" &
pids+=($!)
exec 3>&-
wait_for "Xvfb's start" test -s "$work/display"
export DISPLAY=":$(head -n 1 "$work/display")"

mkdir "$work/ports"
"$build/receiver-sim" --port-dir "$work/ports" --as com1 --ready-file "$work/ready" \
    >"$work/sim.log" &
pids+=($!)
wait_for "the simulator's start" test -s "$work/ready"

# Scale 1, whatever this machine's screen or settings say, and no window
# manager's frame: the picture is the panel's own 388 x 138 pixels.
(cd "$build" && exec env SDL_VIDEODRIVER=x11 GDK_SCALE=1 XDG_CONFIG_HOME="$work" \
    KELVANE_PORT_DIR="$work/ports" ./kelvane_sdl >"$work/kelvane.log" 2>&1) &
pids+=($!)
wait_for "the search" grep -q "^Radio found at " "$work/kelvane.log"

# Status pairs sent after the program opened the port for good, with a
# status read of the program's (every 600 ms) after each.
sent_after=$(grep -c -- '-> Frecuencia=' "$work/sim.log" || true)
two_more() { [ "$(grep -c -- '-> Frecuencia=' "$work/sim.log" || true)" -ge $((sent_after + 2)) ]; }
wait_for "two status pairs" two_more
window=$(xdotool search --name '^Kelvane_sdl$' | head -n 1)
[ -n "$window" ] || { echo "screenshot.sh: no Kelvane_sdl window" >&2; exit 1; }
xdotool mousemove 1000 700

# The window as it stays: two pictures in a row that are the same.
shoot() { import -window "$window" "png24:$1"; }
shoot "$work/a.png"
same() {
    shoot "$work/b.png"
    if cmp -s <(convert "$work/a.png" rgb:-) <(convert "$work/b.png" rgb:-); then return 0; fi
    mv "$work/b.png" "$work/a.png"
    return 1
}
wait_for "a steady picture" same
# No time stamps or other chunks that change from run to run.
convert "$work/a.png" -strip "png24:$out"
echo "screenshot.sh: $out"
