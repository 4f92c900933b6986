#!/usr/bin/env bash
# --import-stations as a user runs it: a gqrx bookmarks file merged into the
# station list through the cache of the channels the receiver reported, an
# entry on no channel named and left out, and the list written.
# Usage: import_merges.sh KELVANE_SDL
set -euo pipefail
prog=${1:?usage: import_merges.sh KELVANE_SDL}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/state/kelvane"
printf '%s\r\n' 'channel,mhz' '5,104.30' '12,88.70' > "$dir/state/kelvane/channels.csv"
printf '%s\r\n' 'channel,mhz,name' '1,88.10,Uno' > "$dir/stations.csv"
cat > "$dir/bookmarks.csv" <<'GQRX'
# Tag name          ;  color
FM                  ; #c0c0c0

# Frequency ;  Name                     ; Modulation          ;  Bandwidth; Tags
   104300000; Cinco, FM; WFM (stereo); 160000; FM
    88700000; Doce; WFM (stereo); 160000; FM
    99900000; Nada; WFM (stereo); 160000; FM
GQRX
status=0
XDG_STATE_HOME=$dir/state "$prog" --stations "$dir/stations.csv" \
  --import-stations gqrx "$dir/bookmarks.csv" > "$dir/out" 2> "$dir/err" || status=$?
fail() {
  echo "import_merges: $*" >&2
  echo "--- stdout" >&2; cat "$dir/out" >&2
  echo "--- stderr" >&2; cat "$dir/err" >&2
  exit 1
}
[ "$status" -eq 0 ] || fail "exit $status"
[ "$(cat "$dir/out")" = "Imported 2 stations from $dir/bookmarks.csv" ] || fail "stdout"
[ "$(cat "$dir/err")" = "kelvane: $dir/bookmarks.csv:7: 99.90 MHz is on no channel the receiver has reported; left out" ] ||
  fail "stderr"
want=$(printf '%s\r\n' 'channel,mhz,name' '1,88.10,Uno' '5,104.30,"Cinco, FM"' '12,88.70,Doce')
[ "$(cat "$dir/stations.csv")" = "$want" ] || fail "the list: $(cat -A "$dir/stations.csv")"
# A file that is not there imports nothing and says so.
status=0
XDG_STATE_HOME=$dir/state "$prog" --stations "$dir/stations.csv" \
  --import-stations csv "$dir/none.csv" > "$dir/out" 2> "$dir/err" || status=$?
[ "$status" -eq 1 ] || fail "a missing file: exit $status"
[ "$(cat "$dir/err")" = "kelvane: $dir/none.csv: No such file or directory; nothing imported" ] ||
  fail "a missing file: stderr"
echo "import: 2 of 3 bookmarks on their channels, one named and left out"
