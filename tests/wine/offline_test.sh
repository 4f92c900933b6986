#!/usr/bin/env bash
# The Windows suite on a machine that has neither the SDL_image and SDL_ttf
# sources nor a network to fetch them: it says so in one line and is
# skipped (77), before it installs or builds anything. The clone is a copy
# of the scripts with nothing beside it, the cache of built libraries an
# empty one, and the network a namespace of its own with no way out.
#
# Needs root for that namespace; skipped (77) without it.
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)

if [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then
    echo "skipped: no network namespace of its own here (needs root)"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/top/clone"
cp -r "$source/scripts" "$work/top/clone/"

status=0
out=$(cd "$work/top/clone" && env -u KELVANE_SOURCES KELVANE_CACHE="$work/cache" \
    unshare -n bash scripts/test-windows.sh 2>&1) || status=$?
echo "$out"
[ "$status" -eq 77 ] || { echo "FAIL: status $status, not 77"; exit 1; }
[ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || { echo "FAIL: not one line"; exit 1; }
[[ "$out" == *sources* && "$out" == *fetch* ]] || { echo "FAIL: does not say why"; exit 1; }
[ ! -e "$work/top/clone/build-windows" ] || { echo "FAIL: it built"; exit 1; }
echo "passed"
