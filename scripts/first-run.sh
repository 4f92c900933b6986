#!/usr/bin/env bash
# The README's first steps on a new machine, tried: a fresh root of the
# release given, holding Debian's base and git alone, gets a fresh clone of
# this clone's commit at the path given and runs `bash scripts/test.sh` in it
# (or the command given), and exits with its status.
#
#   first-run.sh SUITE PATH [COMMAND [ARG]...]
#       SUITE    bookworm (Debian 12) or trixie (Debian 13)
#       PATH     where the clone goes inside, under /tmp or /work (say
#                /tmp/kelvane or /work/kelvane)
#       COMMAND  run in the clone instead of bash scripts/test.sh
#
# The root is a throwaway copy of scripts/in-root.sh taken with --fresh: its
# suites do not know they are in a root (KELVANE_IN_ROOT is unset) and mount
# namespaces work there, so the roots, package and Windows suites run inside
# as on a machine of their own; what they make (roots, Windows libraries)
# starts from nothing. The sources of the Windows build's SDL_image and
# SDL_ttf come in read-only from KELVANE_SOURCES, or ../shared/sources
# beside the clone, at their own path. KELVANE_JOBS passes in. Needs root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
    echo "usage: first-run.sh bookworm|trixie /tmp/PATH|/work/PATH [COMMAND [ARG]...]" >&2
    exit 2
}
[ $# -ge 2 ] || usage
suite=$1
path=$2
shift 2
case "$suite" in bookworm | trixie) ;; *) usage ;; esac
case "$path" in /tmp/?* | /work/?*) ;; *) usage ;; esac
[ $# -gt 0 ] || set -- bash scripts/test.sh
[ "$(id -u)" -eq 0 ] || {
    echo "first-run.sh: run as root" >&2
    exit 1
}

cache=${KELVANE_CACHE:-/var/cache/kelvane}
mkdir -p "$cache"
stage=$(mktemp -d "$cache/first-run.XXXXXX")
trap 'rm -rf "$stage"' EXIT
# The commit as a bundle: the clone inside is a real clone, of a repository
# that need not be reachable from inside (a worktree's, say).
commit=$(git -C "$root" rev-parse HEAD)
git -C "$root" bundle create --quiet "$stage/kelvane.bundle" HEAD
echo "first-run.sh: $suite, clone of $commit at $path: $*"

opts=(--fresh --ro-bind "$stage:/mnt/kelvane-origin")
sources=${KELVANE_SOURCES:-}
if [ -z "$sources" ] && [ -d "$root/../shared/sources" ]; then
    sources=$(cd "$root/../shared/sources" && pwd)
fi
if [ -n "$sources" ]; then
    opts+=(--ro-bind "$sources:$sources" --env "KELVANE_SOURCES=$sources")
fi

# shellcheck disable=SC2016 # expanded inside
bash "$root/scripts/in-root.sh" "$suite" "${opts[@]}" -- bash -c '
    set -euo pipefail
    path=$1 commit=$2
    shift 2
    apt-get -q update
    apt-get -q install -y --no-install-recommends git
    mkdir -p "$(dirname "$path")"
    git clone --quiet /mnt/kelvane-origin/kelvane.bundle "$path"
    cd "$path"
    git checkout --quiet "$commit"
    start=$SECONDS
    status=0
    "$@" || status=$?
    echo "first-run.sh: status $status after $((SECONDS - start)) s"
    exit "$status"
' sh "$path" "$commit" "$@"
