#!/usr/bin/env bash
# CI's check of the Debian package: builds the one .deb for Debian 12 and 13
# (scripts/package.sh --release bookworm: built for the older, it installs
# on both), has lintian find no error and no warning, then installs it with
# apt into a clean root of each release, checks it there, runs it and purges
# it (tests/package/check_installed.sh).
#
# Inside a root of scripts/in-root.sh the package is built there, for that
# release, and linted; installing is checked by the pass outside.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -eq 0 ] || { echo "usage: test-package.sh" >&2; exit 2; }
cd "$root"
# A root of in-root.sh, and installing packages, take root.
if [ "$(id -u)" -ne 0 ]; then
    echo "test-package.sh: needs root, skipped" >&2
    exit 77
fi
# Installing into a clean root takes mount namespaces, which a plain chroot
# or an unprivileged container lacks: tried before anything is built. Inside
# a root of in-root.sh nothing is installed (below).
[ -n "${KELVANE_IN_ROOT:-}" ] || bash scripts/in-root.sh --check

if [ -n "${KELVANE_IN_ROOT:-}" ]; then
    bash scripts/package.sh
else
    bash scripts/package.sh --release bookworm
fi
debs=(build/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] ||
    { echo "test-package.sh: build/package holds ${debs[*]}, not one .deb" >&2; exit 1; }
deb=${debs[0]}
version=$(dpkg-parsechangelog -l debian/changelog -S Version)
[ "$(basename "$deb")" = "kelvane_${version}_$(dpkg-architecture -q DEB_HOST_ARCH).deb" ] ||
    { echo "test-package.sh: $deb is not named kelvane_VERSION_ARCH.deb" >&2; exit 1; }

echo "== lintian"
# Where lintian runs AppStream 1.0's validator (Debian 13), it warns that
# the listing names no homepage: the project has no public one yet. That
# tag is let through there, and only there; tests/package/check_metainfo.sh
# runs the same validation on the installed tree in the tests and fails on
# anything but that one warning. Both exceptions go once there is a homepage.
suppress=()
if lintian-explain-tags appstream-metadata-validation-failed >/dev/null 2>&1; then
    suppress=(--suppress-tags appstream-metadata-validation-failed)
fi
lintian --fail-on error,warning --info "${suppress[@]}" "$deb"

# Inside a root of in-root.sh, which has every build tool by now, the build
# and lintian above are what can be checked: installing into a clean root
# takes a root of its own, which the pass on the host makes.
if [ -n "${KELVANE_IN_ROOT:-}" ]; then
    echo "test-package.sh: built and linted in the $KELVANE_IN_ROOT root; installing is checked on the host"
    exit 0
fi

stage=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-package-test.XXXXXX")
trap 'rm -rf "$stage"' EXIT
cp "$deb" tests/package/check_installed.sh tests/package/check_metainfo.sh scripts/packages.list \
    "$stage/"
chmod 0755 "$stage"
for suite in bookworm trixie; do
    echo "== in a clean $suite root"
    bash scripts/in-root.sh "$suite" --bind "$stage:/mnt/kelvane" -- \
        bash /mnt/kelvane/check_installed.sh "/mnt/kelvane/$(basename "$deb")" "$version" \
        /mnt/kelvane/packages.list
done
echo "test-package.sh: the package passed on Debian 12 and 13"
