#!/usr/bin/env bash
# Two builds of the Windows zips from the commit checked out in SOURCE give
# the same bytes:
#
#   zip-twice.sh SOURCE
#
# Each build is a clone of its own in a temporary folder of its own, at
# another depth. The first takes the libraries from the usual cache; the
# second builds them again in a cache of its own, a minute or more later,
# so that neither a folder, nor the time, nor the cache reaches the bytes.
# That cache has a space in its name, as a user's folder may.
set -euo pipefail
src=$1
commit=$(git -C "$src" rev-parse --verify --quiet HEAD) || {
    echo "zip-twice: $src is no git clone, so there is no commit to build twice"
    exit 77
}
sources=${KELVANE_SOURCES:-}
if [ -z "$sources" ] && [ -d "$src/../shared/sources" ]; then
    sources=$(cd "$src/../shared/sources" && pwd)
fi
[ -z "$sources" ] || export KELVANE_SOURCES=$sources
unset SOURCE_DATE_EPOCH

tmp=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-zip-twice.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
echo "building $commit twice"

build() { # build CLONE [CACHE]: the zips of a clone of SOURCE at the commit
    local clone=$1
    mkdir -p "$(dirname "$clone")"
    git clone --quiet --no-checkout "$src" "$clone"
    git -C "$clone" checkout --quiet "$commit"
    local start=$SECONDS
    if ! env ${2:+KELVANE_CACHE="$2"} bash "$clone/scripts/build-windows.sh" "$clone/out" \
        >"$clone.log" 2>&1; then
        tail -30 "$clone.log"
        echo "zip-twice: the build in $clone failed"
        exit 1
    fi
    echo "$clone: $((SECONDS - start)) s"
}
build "$tmp/one/kelvane"
build "$tmp/second/build/kelvane" "$tmp/second/the cache"

same=1
for a in "$tmp"/one/kelvane/out/kelvane-*.zip; do
    name=${a##*/}
    b=$tmp/second/build/kelvane/out/$name
    if cmp -s "$a" "$b"; then
        echo "$name: the same $(stat -c %s "$a") bytes"
        continue
    fi
    same=0
    echo "$name differs:"
    mkdir -p "$tmp/diff/$name/a" "$tmp/diff/$name/b"
    unzip -q "$a" -d "$tmp/diff/$name/a" || true
    unzip -q "$b" -d "$tmp/diff/$name/b" || true
    diff -r --brief "$tmp/diff/$name/a" "$tmp/diff/$name/b" || true
    diff <(zipinfo -v "$a" | tail -n +2) <(zipinfo -v "$b" | tail -n +2) | head -20 || true
done
[ "$same" -eq 1 ]
