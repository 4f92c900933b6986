#!/usr/bin/env bash
# CHIRP's own reader of its generic CSV (Debian's chirp package) loads what
# --export-stations chirp writes and finds every station, name and frequency.
# Usage: chirp_reads_export.sh KELVANE_SDL
set -euo pipefail
prog=${1:?usage: chirp_reads_export.sh KELVANE_SDL}
py=/usr/bin/python3
if ! "$py" -c 'import chirp.drivers.generic_csv' 2>/dev/null; then
  echo "CHIRP's Python modules are not installed here (Debian's chirp package)"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '%s\r\n' 'channel,mhz,name' '1,88.10,Radio Uno' '5,104.30,"Jazz, Blues & ""More"""' \
  '12,96.80,' > "$dir/stations.csv"
"$prog" --stations "$dir/stations.csv" --export-stations chirp > "$dir/chirp.csv"
"$py" - "$dir/chirp.csv" <<'PY'
import sys
from chirp.drivers import generic_csv

radio = generic_csv.CSVRadio(None)
try:
    radio.load(sys.argv[1])
except ValueError:
    # CHIRP 20221106 opens the file in mode "rU", which Python 3.11 took
    # away; its own parser of the open file is the same.
    radio._blank()
    with open(sys.argv[1], newline="") as f:
        radio._load(f)
if radio.errors:
    sys.exit("CHIRP found errors: %s" % radio.errors)
got = [(m.number, m.name, m.freq, m.mode) for m in radio.memories if not m.empty]
want = [(0, "Radio Uno", 88100000, "WFM"),
        (1, 'Jazz, Blues & "More"', 104300000, "WFM"),
        (2, "Channel 12", 96800000, "WFM")]
if got != want:
    sys.exit("CHIRP read %r, not %r" % (got, want))
print("CHIRP read %d stations" % len(got))
PY
