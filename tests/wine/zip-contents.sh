#!/usr/bin/env bash
# What a Windows user and a maintainer find in the zips:
#
#   zip-contents.sh ZIP VERSION SOURCE
#
# kelvane.exe, a GUI program, with its icon at four sizes, its manifest
# (DPI awareness of the system's DPI alone, the supported Windows versions)
# and its version information; kelvane.exe and SDL.dll without debug
# sections, each with a link to its debug file in the -debug.zip beside ZIP,
# which has the debug information, with line tables for every source file
# of the program in SOURCE; FreeType with its TrueType driver alone; CR LF
# in every text file; the full text of every licence, the settings file in
# README.txt.
set -euo pipefail
zip=$1 version=$2 source=$3
debugzip=${zip%.zip}-debug.zip
top=$(basename "${zip%.zip}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

unzip -q "$zip" -d "$tmp/zip"
unzip -q "$debugzip" -d "$tmp/debug"
app=$tmp/zip/$top
exe=$app/kelvane.exe

# Resources: type 14 is the icon, 24 the manifest, 16 the version
# information.
resources=$(wrestool -l "$exe")
for type in 14 16 24; do
    grep -q -- "--type=$type " <<<"$resources" || fail "kelvane.exe has no resource of type $type: $resources"
done
wrestool -x --type=14 "$exe" -o "$tmp/kelvane.ico"
sizes=$(icotool -l "$tmp/kelvane.ico" | sed -n 's/.*--width=\([0-9]*\) --height=\1 .*/\1/p' | sort -n | tr '\n' ' ')
[ "$sizes" = "16 32 48 256 " ] || fail "the icon has the sizes '$sizes', not 16 32 48 256"
manifest=$(wrestool -x --raw --type=24 "$exe")
# clang-format off
# what the manifest must say
wanted=(
  '<dpiAware xmlns="http://schemas.microsoft.com/SMI/2005/WindowsSettings">true</dpiAware>'
  '<supportedOS Id="{e2011457-1546-43c5-a5fe-008deee3d3f0}"/>'
  '<supportedOS Id="{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"/>'
  '<supportedOS Id="{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}"/>'
  '<supportedOS Id="{1f676c76-80e1-4239-95bb-83d0f6d0da78}"/>'
  '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>'
  '<requestedExecutionLevel level="asInvoker" uiAccess="false"/>'
)
# clang-format on
for w in "${wanted[@]}"; do
    grep -qF -- "$w" <<<"$manifest" || fail "the manifest lacks $w"
done
# The scale is chosen once, from the system's DPI: the program does not
# follow a monitor's own.
if grep -qiE 'PerMonitor|true/pm|dpiAwareness' <<<"$manifest"; then
    fail "the manifest claims per-monitor DPI awareness"
fi

# A double click opens no console window beside the panel.
subsystem=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^Subsystem[[:space:]]*//p')
[ "$subsystem" = "00000002	(Windows GUI)" ] || fail "kelvane.exe's subsystem is '$subsystem', not the GUI's"
# The version information's strings are UTF-16: each name, then its value.
strings=$(wrestool -x --raw --type=16 "$exe" | strings -el)
for pair in "FileVersion $version" "ProductVersion $version" "ProductName Kelvane" \
    "OriginalFilename kelvane.exe"; do
    value=$(grep -A1 -xF -- "${pair%% *}" <<<"$strings" | sed -n 2p)
    [ "$value" = "${pair#* }" ] ||
        fail "the version information lacks $pair: $(tr '\n' ' ' <<<"$strings")"
done

# Stripped binaries, their debug information beside the zip.
for bin in kelvane.exe SDL.dll; do
    sections=$(x86_64-w64-mingw32-objdump -h "$app/$bin")
    if grep -q ' \.debug_' <<<"$sections"; then
        fail "$bin has debug sections"
    fi
    grep -q ' \.gnu_debuglink ' <<<"$sections" || fail "$bin has no link to its debug file"
    link=$(x86_64-w64-mingw32-objcopy --dump-section .gnu_debuglink=/dev/stdout "$app/$bin" | tr -d '\0' | head -c 64)
    case "$link" in
    "$bin.dbg"*) ;;
    *) fail "$bin links to '$link', not $bin.dbg" ;;
    esac
    dbg=$tmp/debug/$top/$bin.dbg
    if [ ! -f "$dbg" ]; then
        fail "the debug zip has no $bin.dbg"
    elif ! x86_64-w64-mingw32-objdump -h "$dbg" | grep -q ' \.debug_info '; then
        fail "$bin.dbg has no debug information"
    fi
done

# Line tables for every file of the program, under the name the build maps
# the sources to, and a debugger finds the lines of a function.
dbg=$tmp/debug/$top/kelvane.exe.dbg
units=$(x86_64-w64-mingw32-objdump --dwarf=info "$dbg" |
    awk '/DW_TAG_compile_unit/ { cu = 1 } cu && /DW_AT_name/ { print $NF; cu = 0 }')
lines=$(x86_64-w64-mingw32-objdump --dwarf=decodedline "$dbg")
ours=0
for f in "$source"/src/*.cpp "$source"/src/win32/*.cpp; do
    rel=${f#"$source"/}
    ours=$((ours + 1))
    grep -qxF "/usr/src/kelvane/$rel" <<<"$units" || fail "kelvane.exe.dbg has no unit for $rel"
    grep -qxE "(.*/)?${rel##*/}:" <<<"$lines" || fail "kelvane.exe.dbg has no line table for $rel"
done
[ "$ours" -ge 15 ] || fail "only $ours source files in $source/src"
where=$(gdb -nx -batch -ex "info line SDL_main" "$dbg" 2>&1)
grep -q 'of "/usr/src/kelvane/src/main.cpp" starts at address' <<<"$where" ||
    fail "gdb finds no line for SDL_main: $where"

# FreeType's font drivers: the TrueType one alone (with sfnt, the tables it
# reads), so that no driver under a licence of its own is inside.
drivers=$(grep -oE '/freetype-[^/]*/src/[a-z0-9]+/' <<<"$units" | sed -E 's|.*/src/||; s|/$||' | sort -u | tr '\n' ' ')
for d in truetype sfnt; do
    grep -qw "$d" <<<"$drivers" || fail "FreeType has no $d: $drivers"
done
for d in bdf pcf pfr type1 cff cid type42 winfonts; do
    if grep -qw "$d" <<<"$drivers"; then
        fail "FreeType has its $d driver: $drivers"
    fi
done

# Every text file in CR LF, README.txt and the licences among them.
texts=0
while IFS= read -r -d '' f; do
    grep -Iq . "$f" || continue
    texts=$((texts + 1))
    name=${f#"$app/"}
    bad=$(grep -c -v $'\r$' "$f" || true)
    [ "$bad" -eq 0 ] || fail "$name: $bad lines without CR LF"
    [ "$(tail -c 2 "$f" | od -An -c | tr -d ' ')" = '\r\n' ] || fail "$name does not end in CR LF"
done < <(find "$app" -type f -print0)
[ "$texts" -ge 12 ] || fail "only $texts text files in the zip"

# clang-format off
# licence file (licences\)             a line of its full text
licences=(
  "Kelvane-MIT.txt                     Permission is hereby granted, free of charge, to any person obtaining a copy"
  "SDL-1.2-LGPL-2.1.txt                                    END OF TERMS AND CONDITIONS"
  "SDL-1.2-LGPL-2.1.txt                            GNU LESSER GENERAL PUBLIC LICENSE"
  "SDL_image-zlib.txt                  3. This notice may not be removed or altered from any source distribution."
  "SDL_ttf-zlib.txt                    3. This notice may not be removed or altered from any source distribution."
  "FreeType-FTL.txt                    The FreeType Project LICENSE"
  "libpng-LICENSE.txt                  PNG Reference Library License version 2"
  "zlib-LICENSE.txt                    Jean-loup Gailly        Mark Adler"
  "MinGW-w64-copyright.txt             Files: mingw-w64-crt/"
  "MinGW-w64-copyright.txt             Files: mingw-w64-libraries/winpthreads/*"
  "MinGW-w64-copyright.txt             License: ZPL-2.1"
  "MinGW-w64-copyright.txt             Permission is hereby granted, free of charge, to any person obtaining"
  "seta.ttf-FreeSans-copyright.txt     As a special exception, if you create a document which uses this font, and"
  "seta.ttf-FreeSans-GPL-3.txt         GNU GENERAL PUBLIC LICENSE"
  "seta.ttf-FreeSans-GPL-3.txt         END OF TERMS AND CONDITIONS"
  "seta.ttf-FreeSans-GPL-3.txt         How to Apply These Terms to Your New Programs"
)
# clang-format on
for entry in "${licences[@]}"; do
    read -r file line <<<"$entry"
    f=$app/licences/$file
    if [ ! -s "$f" ]; then
        fail "licences/$file is missing"
    elif ! grep -qF -- "$line" <<<"$(tr -d '\r' <"$f" | sed 's/^[[:space:]]*//')"; then
        fail "licences/$file lacks: $line"
    fi
done
readme=$(tr -d '\r' <"$app/README.txt")
for line in '  %APPDATA%\kelvane\kelvane.conf' '  port = COM7' '  scale = 2' \
    'licences\MinGW-w64-copyright.txt gives (Debian'"'"'s record of'; do
    grep -qF -- "$line" <<<"$readme" || fail "README.txt lacks: $line"
done
credit='Portions of this software are copyright © 2022 The FreeType Project'
grep -qF -- "$credit" <<<"$(tr -d '\r' <"$app/README.txt")" || fail "README.txt lacks FreeType's credit line"

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "the zips hold what they should"
