#!/usr/bin/env bash
# Installs the Debian packages of the groups given (scripts/packages.list);
# does nothing when they are all there already.
#
#   install-deps.sh run      building and running the program and the simulator
#   install-deps.sh test     run, and everything the tests need
#   install-deps.sh check    test, and the code-health checks
#   install-deps.sh windows  cross-building the Windows program, Wine for its tests
#
# A group brings the ones it builds on; no group given means check.
#
# Safe to run several at once (two suites, two clones): one at a time
# installs, under a lock of its own, and the next finds the packages there.
# apt's own lock, held by some other apt, is waited for rather than failed
# on (KELVANE_APT_LOCK_WAIT seconds, default 600).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

declare -A wanted=()
[ $# -gt 0 ] || set -- check
for g in "$@"; do
    case "$g" in
    run) wanted[run]=1 ;;
    test) wanted[run]=1 wanted[test]=1 ;;
    check) wanted[run]=1 wanted[test]=1 wanted[check]=1 ;;
    *) wanted[$g]=1 ;;
    esac
done

packages=()
while read -r package group _; do
    case "$package" in '' | '#'*) continue ;; esac
    [ -n "${wanted[$group]:-}" ] && packages+=("$package")
done <"$root/scripts/packages.list"

find_missing() {
    missing=()
    local p status
    for p in "${packages[@]}"; do
        status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
        [ "$status" = installed ] || missing+=("$p")
    done
}
find_missing
[ ${#missing[@]} -eq 0 ] && exit 0

# /run/lock is the machine's folder for such locks, writable by everyone;
# a root of debian-root.sh may lack it.
lockdir=/run/lock
[ -d "$lockdir" ] && [ -w "$lockdir" ] || lockdir=${TMPDIR:-/tmp}
exec 9>>"$lockdir/kelvane-install-deps.lock"
flock 9
# Whoever held the lock may have installed them meanwhile.
find_missing
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
wait_lock=(-o "DPkg::Lock::Timeout=${KELVANE_APT_LOCK_WAIT:-600}")
$sudo apt-get "${wait_lock[@]}" update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
