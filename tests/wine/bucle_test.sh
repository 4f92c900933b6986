#!/usr/bin/env bash
# The loop's Windows wait on its own under Wine (bucle_wine.cpp), in a
# prefix of its own made from the template, as each session's is
# (target_wine.cpp):
#   bucle_test.sh TEMPLATE EXE
set -euo pipefail
tmpl=$1
exe=$2
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
export WINEPREFIX=$dir/prefix WINEDEBUG=-all WINEDLLOVERRIDES=winemenubuilder.exe=d
trap 'wineserver -k 2>/dev/null || true; rm -rf "$dir"' EXIT
mkdir -p "$WINEPREFIX/dosdevices"
cp "$tmpl/system.reg" "$tmpl/user.reg" "$tmpl/userdef.reg" "$tmpl/.update-timestamp" "$WINEPREFIX/"
ln -s "$tmpl/drive_c" "$WINEPREFIX/dosdevices/c:"
ln -s / "$WINEPREFIX/dosdevices/z:"
# The status is the program's: 0, 1 after a case that failed, 77 where it
# cannot run.
unshare -m --propagation private "$here/masked-devices.sh" wine "$exe"
