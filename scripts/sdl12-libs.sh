#!/usr/bin/env bash
# Lists the SDL 1.2s a program linked against libSDL-1.2.so.0 can run on
# here, one a line:
#
#   KIND DIR
#
# KIND is "original" (SDL 1.2 itself) or "compat" (sdl12-compat, SDL 1.2's
# layer over SDL 2); DIR is the folder to put first in LD_LIBRARY_PATH, or
# "-" for the library the program finds by itself. Debian 12 has the original
# as its SDL 1.2 and may have the layer beside it (libsdl1.2-compat, in
# /usr/lib/<triplet>/sdl12-compat); Debian 13 has only the layer.
#
# Usage: sdl12-libs.sh PROGRAM
set -euo pipefail
prog=${1:?usage: sdl12-libs.sh PROGRAM}

kind_of() {
    # The layer's library names its own settings; the original has none.
    if grep -qa SDL12COMPAT_ "$1"; then echo compat; else echo original; fi
}

own=$(ldd "$prog" | awk '$1 == "libSDL-1.2.so.0" { print $3 }')
[ -n "$own" ] && [ -e "$own" ] || { echo "sdl12-libs.sh: $prog finds no libSDL-1.2.so.0" >&2; exit 1; }
own_kind=$(kind_of "$own")
echo "$own_kind -"

shopt -s nullglob
for lib in /usr/lib/*/sdl12-compat/libSDL-1.2.so.0 /usr/lib/sdl12-compat/libSDL-1.2.so.0; do
    # The second name has no pattern in it, so nullglob keeps it even when
    # it is not there.
    [ -e "$lib" ] || continue
    [ "$(realpath "$lib")" != "$(realpath "$own")" ] || continue
    kind=$(kind_of "$lib")
    [ "$kind" != "$own_kind" ] || continue
    echo "$kind $(dirname "$lib")"
    break
done
