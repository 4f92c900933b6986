#!/usr/bin/env bash
# Runs a command with every real serial device of this machine hidden behind
# /dev/null. Call it inside a mount namespace of its own (unshare -m
# --propagation private): Wine maps the serial devices it finds to COM
# names by itself, and /dev/ttyS0 can be the machine's console.
set -euo pipefail
for d in /dev/ttyS* /dev/ttyUSB* /dev/ttyACM*; do
    [ -e "$d" ] || continue
    mount --bind /dev/null "$d"
done
exec "$@"
