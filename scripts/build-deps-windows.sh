#!/usr/bin/env bash
# Cross-builds the libraries of the Windows program for x86_64-w64-mingw32:
# zlib, libpng, FreeType, SDL_image 1.2 and SDL_ttf 2.0 as static libraries,
# SDL 1.2 as SDL.dll, and prints the folder that holds them (bin/, include/,
# lib/, licences/).
#
#   build-deps-windows.sh            build once, reuse after
#   build-deps-windows.sh --check    exits 0 when they are built or can be;
#                                    otherwise says why in one line, exits 77
#
# Four come from Debian's own source packages at the versions pinned below,
# fetched with apt-get source through an apt configuration of this script's
# own (the host's apt lists stay as they are): apt checks each .dsc against
# the signed Sources index and dpkg-source checks every tarball against the
# .dsc, as for any package.
#
# Debian's archive does not serve the sources of SDL_image 1.2 and SDL_ttf
# 2.0, so those two come from their upstream repositories at one pinned
# commit each: from the folder KELVANE_SOURCES (the tarballs of
# ../shared/sources when the clone has that folder beside it), checked
# against the SHA-256 sums below, or else cloned from the repository and
# checked out at the commit, which pins the tree.
#
# Everything is built with debug information and without build paths or
# time stamps in it, so that the same pins give the same bytes in any
# folder. The result is cached in ${KELVANE_CACHE:-/var/cache/kelvane}/windows/<key>,
# the key made of the pins, the recipe and the cross compiler's version; a
# second run only prints the folder. The libraries are built in a folder of
# ${TMPDIR:-/tmp} and moved there when done: the libraries' build systems
# split their flags at spaces, and a cache folder may have them.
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
# library   commit                                    tarball SHA-256                                                   upstream repository
upstream=(
  "SDL_image  2ffb2e3e1eba037897164e3ac6c67570d8bccd79  795b5b6f3a2a7c53581bfa209c5a269984521f792c7c5d858f31061e60ea6b05  https://github.com/libsdl-org/SDL_image"
  "SDL_ttf    3c4233732b94ce08d5f6a868e597af39e13f8b23  509ce0f1c73ce659793b27e91c3e48b97acfb95be3e26142d6433079e18f26f2  https://github.com/libsdl-org/SDL_ttf"
)
# clang-format on

sources=${KELVANE_SOURCES:-}
if [ -z "$sources" ] && [ -d "$root/../shared/sources" ]; then
    sources=$(cd "$root/../shared/sources" && pwd)
fi

check=0
[ "${1:-}" != --check ] || check=1

cache=${KELVANE_CACHE:-/var/cache/kelvane}/windows
if command -v ${host}-gcc >/dev/null; then
    compiler=$(${host}-gcc -dumpversion)
    key=$(printf '%s\n' "${pins[@]}" "${upstream[@]}" "gcc $compiler" "recipe 3" | sha256sum | cut -c1-16)
    prefix=$cache/$key
    if [ -f "$prefix/.complete" ]; then
        [ "$check" -eq 1 ] || echo "$prefix"
        exit 0
    fi
fi

# Without the tarballs, the two upstream trees come from their repositories;
# where those cannot be reached either, nothing can be built. Told before
# anything is installed or built.
if [ "$check" -eq 1 ]; then
    [ -z "$sources" ] || exit 0
    for entry in "${upstream[@]}"; do
        read -r lib _ _ url <<<"$entry"
        if ! command -v git >/dev/null ||
            ! timeout 60 git ls-remote --quiet "$url" HEAD >/dev/null 2>&1; then
            echo "build-deps-windows: neither the $lib sources (KELVANE_SOURCES or ../shared/sources) nor git and the network to fetch them ($url)"
            exit 77
        fi
    done
    exit 0
fi

command -v ${host}-g++ >/dev/null || {
    echo "build-deps-windows: ${host}-g++ missing (scripts/install-deps.sh windows)" >&2
    exit 1
}

mkdir -p "$cache"
work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-deps.XXXXXX")
case $work in
*[[:space:]]*)
    echo "build-deps-windows: TMPDIR ($work) has a space; the libraries cannot be built there" >&2
    rm -rf "$work"
    exit 1
    ;;
esac
log=$work/build.log
finish() {
    local rc=$?
    [ $rc -eq 0 ] || { tail -30 "$log" >&2; echo "build-deps-windows: failed, see above" >&2; }
    rm -rf "$work"
}
trap finish EXIT
echo "build-deps-windows: building into $prefix (log in $log while it runs)" >&2
P=$work/prefix
mkdir -p "$P"/{include,lib,licences}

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

# The upstream trees, unpacked as $work/src/NAME-COMMIT either way.
for entry in "${upstream[@]}"; do
    read -r lib commit sum url <<<"$entry"
    tarball=$lib-$commit.tar.gz
    if [ -n "$sources" ]; then
        [ -f "$sources/$tarball" ] || {
            echo "build-deps-windows: $sources has no $tarball" >&2
            exit 1
        }
        echo "$sum  $sources/$tarball" | sha256sum --check --quiet - >>"$log" 2>&1 || {
            echo "build-deps-windows: $sources/$tarball is not the pinned tarball (SHA-256)" >&2
            exit 1
        }
        tar -xzf "$sources/$tarball"
    else
        command -v git >/dev/null || {
            echo "build-deps-windows: no KELVANE_SOURCES folder, and no git to clone $url" >&2
            exit 1
        }
        git clone --quiet --no-checkout "$url" "$work/git-$lib" >>"$log" 2>&1 || {
            echo "build-deps-windows: cannot clone $url (or set KELVANE_SOURCES)" >&2
            exit 1
        }
        got=$(git -C "$work/git-$lib" rev-parse --verify --quiet "$commit^{commit}") || got=
        [ "$got" = "$commit" ] || {
            echo "build-deps-windows: $url has no commit $commit" >&2
            exit 1
        }
        git -C "$work/git-$lib" archive --format=tar --prefix="$lib-$commit/" "$commit" | tar -xf -
    fi
done

srcdir() { # the unpacked tree of a source package or upstream commit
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
# Debug information for the separate debug files of the zip, with the
# build's own folders written as /usr/src/kelvane-deps and the prefix as
# /usr/local; no time stamp in SDL.dll's header.
reproducible="-ffile-prefix-map=$work/src=/usr/src/kelvane-deps -ffile-prefix-map=$P=/usr/local"
cflags="-O2 -g $reproducible"
ldflags=-Wl,--no-insert-timestamp
jobs=-j${KELVANE_JOBS:-$(nproc)}

(
    cd "$(srcdir zlib)"
    CC=$host-gcc AR=$host-ar RANLIB=$host-ranlib CFLAGS="$cflags" ./configure --static --prefix="$P"
    make $jobs libz.a
    cp libz.a "$P/lib/"
    cp zlib.h zconf.h "$P/include/"
    mkdir -p "$P/lib/pkgconfig"
    cat >"$P/lib/pkgconfig/zlib.pc" <<PC
prefix=$P
Name: zlib
Description: zlib compression library
Version: 1.2.13
Libs: -L\${prefix}/lib -lz
Cflags: -I\${prefix}/include
PC
) >>"$log" 2>&1

(
    cd "$(srcdir libpng1.6)"
    ./configure "${cross[@]}" CPPFLAGS="-I$P/include" LDFLAGS="-L$P/lib" CFLAGS="$cflags"
    make $jobs install
) >>"$log" 2>&1

(
    cd "$(srcdir freetype)"
    # The TrueType driver alone (with sfnt, the tables it reads): the
    # program opens one TrueType font, and each other font driver would be
    # code shipped under a licence of its own (BDF's, PCF's).
    sed -i -E '/^FONT_MODULES \+= /{/ (truetype|sfnt)$/!s/^/# /}' modules.cfg
    [ "$(grep -c '^FONT_MODULES' modules.cfg)" -eq 2 ] || {
        echo "freetype: modules.cfg does not list the font drivers as expected"
        exit 1
    }
    ./configure "${cross[@]}" CFLAGS="$cflags" --with-zlib=yes --with-png=no --with-bzip2=no \
        --with-harfbuzz=no --with-brotli=no
    make $jobs
    make install
) >>"$log" 2>&1

(
    cd "$(srcdir libsdl1.2)"
    # No DirectX: the GDI driver draws the window and waveOut plays no sound
    # anyway; no redirection of stdout to stdout.txt: the program decides
    # where its lines go.
    ./configure "${shared[@]}" CFLAGS="$cflags -I$P/include" LDFLAGS="$ldflags" \
        --disable-directx --disable-stdio-redirect --disable-assembly
    make $jobs
    make install
) >>"$log" 2>&1

# The two SDL add-ons, static: the program draws its pictures from PNG only,
# and libpng reaches SDL_image without libtool's .la files. Their demo
# programs are left out (they would want SDLmain).
(
    cd "$(srcdir SDL_image)"
    ./configure "${cross[@]}" CFLAGS="$cflags" --disable-sdltest \
        --enable-png --disable-png-shared --disable-bmp --disable-gif --disable-jpg \
        --disable-lbm --disable-pcx --disable-pnm --disable-tga --disable-tif --disable-webp \
        --disable-xcf --disable-xpm --disable-xv \
        LIBPNG_CFLAGS="$(pkg-config --cflags libpng)" LIBPNG_LIBS="$(pkg-config --static --libs libpng)"
    make $jobs noinst_PROGRAMS=
    make install noinst_PROGRAMS=
) >>"$log" 2>&1

(
    cd "$(srcdir SDL_ttf)"
    ./configure "${cross[@]}" CFLAGS="$cflags" --disable-sdltest --disable-freetypetest
    make $jobs noinst_PROGRAMS=
    make install noinst_PROGRAMS=
) >>"$log" 2>&1

for pin in "${pins[@]}"; do
    read -r pkg ver lic <<<"$pin"
    d=$(srcdir "$pkg")
    cp "$d/$lic" "$P/licences/$pkg.txt"
    cp "$d/debian/copyright" "$P/licences/$pkg.debian-copyright.txt"
    echo "$pkg $ver" >>"$P/VERSIONS"
done
for entry in "${upstream[@]}"; do
    read -r lib commit _ url <<<"$entry"
    cp "$(srcdir "$lib")/COPYING" "$P/licences/$lib.txt"
    echo "$lib $commit ($url)" >>"$P/VERSIONS"
done

# Into the cache. The pkg-config files name the cache folder instead of the
# build folder, a space in it escaped as pkg-config reads it; libtool's
# files, which name the build folder, are left behind: nothing after this
# build reads them.
find "$P/lib" -name '*.la' -delete
esc=${prefix// /\\ }
for pc in "$P"/lib/pkgconfig/*.pc; do
    text=$(<"$pc")
    printf '%s\n' "${text//"$P"/$esc}" >"$pc"
done
rm -rf "$prefix"
mkdir -p "$prefix"
cp -a "$P"/. "$prefix"/
touch "$prefix/.complete"
echo "$prefix"
