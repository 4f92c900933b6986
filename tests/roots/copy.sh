# What the roots tests that run in a copy of a root (in_root, first_run,
# ci_setup) share, sourced by each: where things are, the skip where no copy
# can run (not root, no mount namespaces: in-root.sh --check; already inside
# a root), and the release of the copy, the one the host is not
# (KELVANE_TEST_ROOT_SUITE names another), as CI's own other pass takes.
here=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)
source=$(cd "$here/../.." && pwd)
in_root="$source/scripts/in-root.sh"
cache=${KELVANE_CACHE:-/var/cache/kelvane}

if [ -n "${KELVANE_IN_ROOT:-}" ]; then
    echo "skipped: already inside a root"
    exit 77
fi
bash "$in_root" --check

suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case "$suite" in
trixie) suite=bookworm ;;
*) suite=trixie ;;
esac
suite=${KELVANE_TEST_ROOT_SUITE:-$suite}

# Makes, or finds, the roots named, before anything is timed.
make_roots() {
    local s
    for s in "$@"; do
        bash "$source/scripts/debian-root.sh" "$s" >/dev/null
    done
}
