#!/usr/bin/env bash
# Builds Kelvane and runs every test, after installing whatever Debian
# packages are missing. Tests play the receiver on pseudo-terminals and open
# their windows in their own Xvfb servers: no receiver and no display needed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"

# The folder may have been configured without the tests by run.sh.
bash "$root/scripts/build.sh" "$build" -DKELVANE_TESTS=ON
cd "$build"
ctest --output-on-failure -j "$(nproc)" --timeout 600
