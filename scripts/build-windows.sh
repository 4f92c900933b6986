#!/usr/bin/env bash
# Builds the Windows program and leaves build-windows/kelvane-VERSION-win64.zip
# (kelvane.exe, SDL.dll, the assets, README.txt, the licences), after
# installing whatever Debian packages are missing and cross-building the
# libraries (cached: see build-deps-windows.sh). KELVANE_JOBS (default: all
# cores) caps the parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build-windows"}

bash "$root/scripts/install-deps.sh" run windows
deps=$(bash "$root/scripts/build-deps-windows.sh")
export PKG_CONFIG_LIBDIR=$deps/lib/pkgconfig PKG_CONFIG_PATH=
# -O2 and -g: the debug zip has the line tables of every file of ours.
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DKELVANE_WINDOWS_DEPS="$deps"
cmake --build "$build" -j "${KELVANE_JOBS:-$(nproc)}"
ls "$build"/kelvane-*-win64.zip
