#!/usr/bin/env bash
# Cross-builds the libraries of the Windows program (zlib, libpng, FreeType,
# SDL 1.2) for x86_64-w64-mingw32 from Debian's own source packages, the
# first three as static libraries and SDL as SDL.dll, and prints the folder that holds them (include/, lib/,
# licences/).
#
#   build-deps-windows.sh            build once, reuse after
#
# The sources are the pinned versions below, fetched with apt-get source
# through an apt configuration of this script's own (the host's apt lists
# stay as they are): apt checks each .dsc against the signed Sources index
# and dpkg-source checks every tarball against the .dsc, as for any package.
# The result is cached in ${KELVANE_CACHE:-/var/cache/kelvane}/windows/<key>,
# the key made of these versions and the cross compiler's; a second run
# only prints the folder.
#
# SDL_image 1.2 and SDL_ttf 2.0 are not among them: the archive this machine
# reaches does not serve their sources. The program's loaders for the two
# pictures and its text renderer come from src/win32/ instead, on top of
# libpng and FreeType.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
host=x86_64-w64-mingw32

# clang-format off
# source package  version                   upstream licence file (in the source tree)
pins=(
  "zlib           1:1.2.13.dfsg-1           LICENSE"
  "libpng1.6      1.6.39-2+deb12u5          LICENSE"
  "freetype       2.12.1+dfsg-5+deb12u4     docs/FTL.TXT"
  "libsdl1.2      1.2.15+dfsg2-8            COPYING"
)
# clang-format on

command -v ${host}-g++ >/dev/null || {
    echo "build-deps-windows: ${host}-g++ missing (scripts/install-deps.sh windows)" >&2
    exit 1
}
compiler=$(${host}-gcc -dumpversion)
key=$(printf '%s\n' "${pins[@]}" "gcc $compiler" "recipe 1" | sha256sum | cut -c1-16)
cache=${KELVANE_CACHE:-/var/cache/kelvane}/windows
prefix=$cache/$key
if [ -f "$prefix/.complete" ]; then
    echo "$prefix"
    exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/build.XXXXXX")
log=$work/build.log
finish() {
    local rc=$?
    [ $rc -eq 0 ] || { tail -30 "$log" >&2; echo "build-deps-windows: failed, see above" >&2; }
    rm -rf "$work"
}
trap finish EXIT
echo "build-deps-windows: building into $prefix (log in $log while it runs)" >&2
# Built in place, since the libraries' own files (pkg-config's, libtool's)
# name the folder; only .complete makes it count.
rm -rf "$prefix"
mkdir -p "$prefix"/{include,lib,licences}
P=$prefix

# apt of our own: only deb-src lines, lists and downloads in $work.
apt=$work/apt
mkdir -p "$apt"/{sources,lists/partial,cache/archives/partial,prefs}
for suite in bookworm bookworm-updates; do
    cat >>"$apt/sources/debian.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: $suite
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

EOF
done
cat >"$apt/sources/security.sources" <<EOF
Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
aptopts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/sources"
    -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache"
    -o Dir::Etc::Preferences=/dev/null -o "Dir::Etc::PreferencesParts=$apt/prefs"
    -o APT::Sandbox::User=root -q)
apt-get "${aptopts[@]}" update >>"$log" 2>&1

mkdir -p "$work/src"
cd "$work/src"
wanted=()
for pin in "${pins[@]}"; do
    read -r pkg ver _ <<<"$pin"
    wanted+=("$pkg=$ver")
done
if ! apt-get "${aptopts[@]}" source "${wanted[@]}" >>"$log" 2>&1; then
    tail -20 "$log" >&2
    echo "build-deps-windows: apt-get source failed; a pinned version may have left the archive" >&2
    exit 1
fi

srcdir() { # the unpacked tree of a source package
    local d
    for d in "$work/src/$1"-*/; do
        [ -d "$d" ] && { echo "${d%/}"; return; }
    done
    echo "build-deps-windows: no source tree for $1" >&2
    exit 1
}

export PKG_CONFIG_LIBDIR=$P/lib/pkgconfig PKG_CONFIG_PATH=
cross=(--host=$host --prefix="$P" --disable-shared --enable-static)
# SDL 1.2 is under the LGPL: it stays a DLL of its own beside the program,
# which a user can replace.
shared=(--host=$host --prefix="$P" --enable-shared --disable-static)
flags="-O2 -I$P/include"
jobs=-j${KELVANE_JOBS:-$(nproc)}

(
    cd "$(srcdir zlib)"
    CC=$host-gcc AR=$host-ar RANLIB=$host-ranlib CFLAGS=-O2 ./configure --static --prefix="$P"
    make $jobs libz.a
    cp libz.a "$P/lib/"
    cp zlib.h zconf.h "$P/include/"
    mkdir -p "$P/lib/pkgconfig"
    cat >"$P/lib/pkgconfig/zlib.pc" <<EOF
prefix=$P
Name: zlib
Description: zlib compression library
Version: 1.2.13
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
EOF
) >>"$log" 2>&1

(
    cd "$(srcdir libpng1.6)"
    ./configure "${cross[@]}" CPPFLAGS="-I$P/include" LDFLAGS="-L$P/lib" CFLAGS=-O2
    make $jobs install
) >>"$log" 2>&1

(
    cd "$(srcdir freetype)"
    ./configure "${cross[@]}" CFLAGS=-O2 --with-zlib=yes --with-png=no --with-bzip2=no \
        --with-harfbuzz=no --with-brotli=no
    make $jobs
    make install
) >>"$log" 2>&1

(
    cd "$(srcdir libsdl1.2)"
    # No DirectX: the GDI driver draws the window and waveOut plays no sound
    # anyway; no redirection of stdout to stdout.txt: the program decides
    # where its lines go.
    ./configure "${shared[@]}" CFLAGS="$flags" --disable-directx --disable-stdio-redirect \
        --disable-assembly
    make $jobs
    make install
) >>"$log" 2>&1

for pin in "${pins[@]}"; do
    read -r pkg ver lic <<<"$pin"
    d=$(srcdir "$pkg")
    cp "$d/$lic" "$P/licences/$pkg.txt"
    cp "$d/debian/copyright" "$P/licences/$pkg.debian-copyright.txt"
    echo "$pkg $ver" >>"$P/VERSIONS"
done

touch "$prefix/.complete"
echo "$prefix"
