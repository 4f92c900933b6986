#!/usr/bin/env bash
# Makes, or reuses, a minimal Debian root of the release given, built with
# mmdebstrap from Debian's archive, and prints its folder on standard output.
# The archive is the mirror this machine's apt uses (KELVANE_MIRROR and
# KELVANE_SECURITY_MIRROR, when set, name others).
#
#   debian-root.sh SUITE        SUITE: bookworm (Debian 12) or trixie (Debian 13)
#
# The roots are cached outside the clone, under
# ${KELVANE_CACHE:-/var/cache/kelvane}/roots/, one folder per suite,
# architecture and recipe: changing the recipe below makes a new root, and a
# second run with the same recipe reuses the first one's. Nothing but the
# Debian base (minbase) is in it, so whatever a script needs inside has to be
# installed by the project's own files, as on a new machine. To have a root
# made anew, remove its folder while nothing runs in a copy of it. Use
# scripts/in-root.sh to run something in a throwaway copy of the root; the
# cached root itself is never run in.
set -euo pipefail

usage() {
    echo "usage: debian-root.sh bookworm|trixie" >&2
    exit 2
}
[ $# -eq 1 ] || usage
suite=$1
case "$suite" in
bookworm | trixie) ;;
*) usage ;;
esac
[ "$(id -u)" -eq 0 ] || {
    echo "debian-root.sh: run as root (mmdebstrap needs it to make device nodes and owners)" >&2
    exit 1
}

cache=${KELVANE_CACHE:-/var/cache/kelvane}
arch=$(dpkg --print-architecture)

# The archive this machine's apt uses (sources.list or deb822 alike, as apt
# itself reads them): the one that serves its release, and the one that
# serves its security updates. A local mirror or a caching proxy then
# serves the roots too. KELVANE_MIRROR and KELVANE_SECURITY_MIRROR win.
host_mirror() { # SUFFIX: "" or -security
    local codename
    codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$codename" ] || return 0
    apt-get indextargets --no-release-info --format '$(REPO_URI) $(RELEASE)' 2>/dev/null |
        awk -v want="$codename$1" '$2 == want { sub("/$", "", $1); print $1; exit }'
}
mirror=${KELVANE_MIRROR:-$(host_mirror "")}
mirror=${mirror:-http://deb.debian.org/debian}
security=${KELVANE_SECURITY_MIRROR:-$(host_mirror -security)}
security=${security:-http://deb.debian.org/debian-security}

# Everything that makes one root differ from another goes into the recipe,
# and the recipe's hash into the folder's name.
recipe=(
    --variant=minbase
    --mode=root
    --format=directory
    --architectures="$arch"
    --components=main
    --aptopt='Acquire::Retries "3"'
    --aptopt='Acquire::http::Timeout "30"'
    "$suite"
    "-"
    "deb $mirror $suite main"
    "deb $mirror $suite-updates main"
    "deb $security $suite-security main"
)
key=$(printf '%s\n' "${recipe[@]}" | sha256sum | cut -c1-12)
dir="$cache/roots/$suite-$arch-$key"

# A root once made is never changed or replaced: running copies have it as
# their lower layer.
if [ -f "$dir/.kelvane-root" ]; then
    echo "$dir"
    exit 0
fi

command -v mmdebstrap >/dev/null || {
    echo "debian-root.sh: no mmdebstrap here (bash scripts/install-deps.sh ci)" >&2
    exit 1
}
mkdir -p "$cache/roots"
# One builder at a time; whoever waited finds the root made.
exec 9>"$dir.lock"
flock 9

if [ ! -f "$dir/.kelvane-root" ]; then
    rm -rf "$dir" "$dir.new"
    # A mirror that does not answer is named at once, rather than after
    # mmdebstrap's retries of every package.
    probe=$(mktemp)
    for m in "$mirror/dists/$suite" "$security/dists/$suite-security"; do
        if ! out=$(timeout 150 /usr/lib/apt/apt-helper -o Acquire::http::Timeout=30 \
            -o Acquire::Retries=0 download-file "$m/InRelease" "$probe" 2>&1); then
            rm -f "$probe"
            # apt's reason is the indented line under its Err: line.
            why=$(printf '%s\n' "$out" | sed -n 's/^  *//p' | head -n1)
            echo "debian-root.sh: the mirror does not answer: $m/InRelease (${why:-${out##*$'\n'}})" >&2
            exit 1
        fi
    done
    rm -f "$probe"
    echo "debian-root.sh: making the $suite root in $dir from $mirror" >&2
    # The target "-" in the recipe stands for the folder being made.
    args=()
    for a in "${recipe[@]}"; do
        [ "$a" = "-" ] && a="$dir.new"
        args+=("$a")
    done
    # A mount namespace of its own: whatever mmdebstrap mounts while it
    # works goes away with it, even when it is killed.
    if ! unshare --mount --propagation private -- mmdebstrap --quiet "${args[@]}" >&2; then
        rm -rf "$dir.new"
        echo "debian-root.sh: mmdebstrap failed for $suite from $mirror and $security" >&2
        exit 1
    fi
    printf '%s\n' "${recipe[@]}" >"$dir.new/.kelvane-root"
    mv "$dir.new" "$dir"
fi
echo "$dir"
