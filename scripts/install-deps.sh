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

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
    [ "$status" = installed ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
$sudo apt-get update -q
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
