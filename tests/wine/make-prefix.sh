#!/usr/bin/env bash
# Makes the Wine prefix that the tests' prefixes are copied from, once:
#   make-prefix.sh DIR
# Each test gets its own registry and COM links and shares the template's
# drive_c (see target_wine.cpp).
set -euo pipefail
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$dir/.complete" ] && exit 0
rm -rf "$dir"
mkdir -p "$dir"
# Wine's menu builder would write the prefix's programs into the user's
# menus, under XDG_CONFIG_HOME: in the tests that is /nonexistent, which
# has to stay absent for every user.
export WINEPREFIX=$dir WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
trap 'wineserver -k 2>/dev/null || true' EXIT
unshare -m --propagation private "$here/masked-devices.sh" wineboot -i
wineserver -w
touch "$dir/.complete"
