#!/usr/bin/env bash
# Builds the Debian package of Kelvane and leaves it, alone, in
# build/package/ as kelvane_VERSION_ARCH.deb.
#
# The build dependencies come from debian/control. The package is built from
# a copy of the clone in a temporary folder, since dpkg-buildpackage writes
# into the source tree and beside it; the clone keeps no file of it.
# KELVANE_JOBS, when set, caps the build's parallel jobs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/build/package"

bash "$root/scripts/install-deps.sh" package
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
# apt-get reads the Build-Depends of the folder's debian/control; it knows
# whether they are all there only after trying, so the lists are brought up
# to date only when it fails without them.
build_dep() {
    DEBIAN_FRONTEND=noninteractive $sudo apt-get build-dep -y -q --no-install-recommends "$root"
}
build_dep || { $sudo apt-get update -q && build_dep; }

version=$(dpkg-parsechangelog -l "$root/debian/changelog" -S Version)
arch=$(dpkg-architecture -q DEB_HOST_ARCH)
deb="kelvane_${version}_${arch}.deb"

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

# No debug symbol package: the one .deb is the whole product.
export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }noautodbgsym"
jobs=()
[ -z "${KELVANE_JOBS:-}" ] || jobs=("-j$KELVANE_JOBS")
(cd "$src" && dpkg-buildpackage -us -uc -b "${jobs[@]}")

[ -f "$work/$deb" ] || { echo "package.sh: dpkg-buildpackage made no $deb" >&2; exit 1; }
mkdir -p "$out"
rm -f "$out"/*.deb
mv "$work/$deb" "$out/$deb"
echo "package.sh: $out/$deb"
