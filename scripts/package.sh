#!/usr/bin/env bash
# Builds the Debian package of Kelvane and leaves it, alone, in
# build/package/ as kelvane_VERSION_ARCH.deb.
#
#   package.sh                     built on this machine: it installs on
#                                  this machine's Debian release and later
#                                  ones (Debian 12's on 12 and 13, Debian
#                                  13's on 13 alone: its libc is newer)
#   package.sh --release bookworm  built for that release (the oldest the
#                                  .deb is to install on): on this machine
#                                  when it runs it, otherwise in a fresh
#                                  root of it (scripts/in-root.sh, as root)
#
# The build dependencies come from debian/control. The package is built from
# a copy of the clone in a temporary folder, since dpkg-buildpackage writes
# into the source tree and beside it; the clone keeps no file of it.
# KELVANE_JOBS, when set, caps the build's parallel jobs. Last, lintian's
# findings on the .deb are printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/package"

release=
in_place=0
case "${1:-}" in
"") ;;
--release)
    release=${2:-}
    case "$release" in
    bookworm | trixie) ;;
    *)
        echo "usage: package.sh [--release bookworm|trixie]" >&2
        exit 2
        ;;
    esac
    [ "$release" != "$(. /etc/os-release && echo "${VERSION_CODENAME:-}")" ] || release=
    ;;
# Inside the root: the tree given is already the copy to build in.
--in-place) in_place=1 ;;
*)
    echo "usage: package.sh [--release bookworm|trixie]" >&2
    exit 2
    ;;
esac

bash "$root/scripts/install-deps.sh" package
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
# apt-get reads the Build-Depends of the folder's debian/control; it knows
# whether they are all there only after trying, so the lists are brought up
# to date only when it fails without them.
build_dep() {
    DEBIAN_FRONTEND=noninteractive $sudo apt-get build-dep -y -q --no-install-recommends "$root"
}
# Built in a root, the package needs nothing more here.
if [ -z "$release" ]; then
    build_dep || { $sudo apt-get update -q && build_dep; }
fi

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
deb="kelvane_${version}_${arch}.deb"

# No debug symbol package: the one .deb is the whole product.
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }noautodbgsym"
jobs=()
[ -z "${KELVANE_JOBS:-}" ] || jobs=("-j$KELVANE_JOBS")
if [ "$in_place" -eq 1 ]; then
    (cd "$root" && dpkg-buildpackage -us -uc -b "${jobs[@]}")
    exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-package.XXXXXX")
trap 'rm -rf "$work"' EXIT
src="$work/kelvane-$version"
mkdir "$src"
# What the clone holds, as git sees it (committed or not, but not ignored:
# no build folder); a tree without git is copied whole but for build*/
# and .git.
if git -C "$root" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git -C "$root" ls-files -z --cached --others --exclude-standard |
        while IFS= read -r -d '' f; do
            # A file deleted but not yet committed is still in git's list.
            if [ -e "$root/$f" ] || [ -L "$root/$f" ]; then printf '%s\0' "$f"; fi
        done |
        tar -C "$root" --null -T - -cf - | tar -C "$src" -xf -
else
    tar -C "$root" --exclude='./build*' --exclude='./.git' -cf - . | tar -C "$src" -xf -
fi

if [ -n "$release" ]; then
    chmod 0755 "$work"
    bash "$root/scripts/in-root.sh" "$release" --bind "$work:/mnt/kelvane-package" \
        --chdir "/mnt/kelvane-package/kelvane-$version" -- bash scripts/package.sh --in-place
else
    (cd "$src" && dpkg-buildpackage -us -uc -b "${jobs[@]}")
fi

[ -f "$work/$deb" ] || { echo "package.sh: dpkg-buildpackage made no $deb" >&2; exit 1; }
mkdir -p "$out"
rm -f "$out"/*.deb
mv "$work/$deb" "$out/$deb"
echo "package.sh: $out/$deb"

# Debian's policy check of what was built, its findings printed for the one
# who builds; test-package.sh is the check that fails on them.
echo "package.sh: lintian $out/$deb"
if lintian --info "$out/$deb"; then
    echo "package.sh: lintian found nothing to report"
else
    echo "package.sh: lintian's findings above (status $?)"
fi
