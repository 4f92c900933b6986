#!/bin/sh
# Packs the folder that cmake/windows.cmake staged into the Windows zip and
# its debug zip, the same bytes for the same commit wherever and whenever it
# runs:
#
#   pack-zip.sh SOURCE OBJCOPY STAGE TOP ZIP DEBUGZIP
#
# STAGE/TOP is the zip's folder. Its .exe and .dll files go in stripped, each
# with a link to its debug information, which goes into DEBUGZIP under the
# same TOP (unzipped over the program, it lands beside each binary, where a
# debugger looks). Its .txt files get CR LF line ends, and a UTF-8 mark when
# they are not plain ASCII, for Notepad. Every entry has the time of the
# commit checked out in SOURCE (or SOURCE_DATE_EPOCH), the same permissions
# and no owner, in name order.
set -eu
src=$1 objcopy=$2 stage=$3 top=$4 zip=$5 debugzip=$6

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct 2>/dev/null) || SOURCE_DATE_EPOCH=
fi
if [ -z "$SOURCE_DATE_EPOCH" ]; then
    # No git clone: the time the sources' top file says.
    SOURCE_DATE_EPOCH=$(stat -c %Y "$src/CMakeLists.txt")
    echo "pack-zip: no commit in $src; entries dated as its CMakeLists.txt" >&2
fi
# objcopy writes it into the PE headers of what it rewrites.
export SOURCE_DATE_EPOCH

debug=$stage/debug
mkdir -p "$debug/$top"
for f in "$stage/$top"/*.exe "$stage/$top"/*.dll; do
    [ -e "$f" ] || continue
    name=${f##*/}
    "$objcopy" --only-keep-debug "$f" "$debug/$top/$name.dbg"
    case "$name" in
    *.exe) "$objcopy" --strip-all "$f" ;;
    *) "$objcopy" --strip-unneeded "$f" ;;
    esac
    # The link names the file alone; objcopy reads it from where it is.
    (cd "$debug/$top" && "$objcopy" --add-gnu-debuglink="$name.dbg" "$f")
done

find "$stage/$top" -name '*.txt' -type f | while read -r f; do
    sed -e 's/\r$//' -e 's/$/\r/' "$f" >"$f.crlf"
    if LC_ALL=C grep -q '[^ -~[:cntrl:]]' "$f.crlf"; then
        iconv -f UTF-8 -t UTF-8 "$f.crlf" >/dev/null || {
            echo "pack-zip: $f is neither ASCII nor UTF-8" >&2
            exit 1
        }
        { printf '\357\273\277'; cat "$f.crlf"; } >"$f"
        rm "$f.crlf"
    else
        mv "$f.crlf" "$f"
    fi
done

pack() { # pack FOLDER ZIP: FOLDER/TOP, as it stands, into ZIP
    find "$1/$top" -type d -exec chmod 755 {} +
    find "$1/$top" -type f -exec chmod 644 {} +
    find "$1/$top" -type f \( -name '*.exe' -o -name '*.dll' \) -exec chmod 755 {} +
    find "$1/$top" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    rm -f "$2.new"
    # -X: no owners and no extra time fields; the DOS times in UTC.
    (cd "$1" && find "$top" | LC_ALL=C sort | TZ=UTC0 zip -q -X -@ "$2.new")
    mv "$2.new" "$2"
}
pack "$stage" "$zip"
pack "$debug" "$debugzip"
