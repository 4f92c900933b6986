#!/usr/bin/env bash
# Where mount namespaces cannot be made, the suites that need them say why
# in one line and exit 77 before they build anything: the roots test, the
# package suite and the Windows suite. Tried in the two places that refuse
# them: a root without CAP_SYS_ADMIN (an unprivileged container drops it),
# and a plain chroot (its / is no mount point, so no propagation can be
# set). Where namespaces work, the same check lets the suites run.
#
# Needs root; exits 77, skipped, without it or where this machine itself
# makes no mount namespaces.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root"
    exit 77
fi
if ! why=$(unshare -m --propagation private true 2>&1); then
    echo "skipped: no mount namespaces here to take away ($why)"
    exit 77
fi

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# Runs COMMAND as root without CAP_SYS_ADMIN, in this and every process it
# starts.
without_sys_admin() { setpriv --inh-caps -sys_admin --bounding-set -sys_admin "$@"; }

# Runs COMMAND in a plain chroot: a folder (no mount point) holding the
# host's /usr and /etc read-only, the source tree at its own path, a /proc,
# a /dev with null alone and a /tmp. The mounts live in a namespace of this
# test's own and go with it.
in_chroot() {
    unshare -m --propagation private bash -c '
        set -e
        source=$1
        shift
        base=$(mktemp -d)
        mount -t tmpfs -o mode=755 tmpfs "$base"
        r=$base/root
        # /tmp first: a source tree under /tmp is made inside it.
        mkdir -m 1777 -p "$r/tmp"
        mkdir -p "$r/usr" "$r/etc" "$r/proc" "$r/dev" "$r/var/tmp" "$r$source"
        for d in /usr /etc "$source"; do
            mount --rbind "$d" "$r$d"
            mount -o remount,bind,ro "$r$d"
        done
        for l in bin sbin lib lib64; do
            [ ! -L "/$l" ] || ln -s "$(readlink "/$l")" "$r/$l"
        done
        mount -t proc proc "$r/proc"
        mknod -m 666 "$r/dev/null" c 1 3
        exec chroot "$r" /usr/bin/env -C "$source" "$@"
    ' sh "$source" "$@"
}

#  the suite                 its command
suites=(
    "roots"                  "bash tests/roots/in_root_test.sh"
    "package"                "bash scripts/test-package.sh"
    "windows"                "bash scripts/test-windows.sh"
)
cd "$source"
# First where namespaces work.
echo "== where namespaces work, the check lets the suites run"
status=0
out=$(bash scripts/in-root.sh --check 2>&1) || status=$?
# Namespaces work (above): what is missing then is bwrap, which scripts/test.sh
# installs and no test does.
if [ "$status" -eq 77 ] && [[ "$out" == *"no bwrap"* ]]; then
    echo "skipped: $out"
    exit 77
fi
[ "$status" -eq 0 ] || fail "in-root.sh --check: status $status here: $out"

for how in without_sys_admin in_chroot; do
    for ((i = 0; i < ${#suites[@]}; i += 2)); do
        echo "== ${suites[i]}, $how"
        status=0
        # shellcheck disable=SC2086 # the command is words
        out=$(unset KELVANE_IN_ROOT && "$how" ${suites[i + 1]} 2>&1) || status=$?
        [ "$status" -eq 77 ] || fail "${suites[i]}, $how: status $status, not 77: $out"
        [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "${suites[i]}, $how: not one line: $out"
        [[ "$out" == *"mount namespaces"* ]] || fail "${suites[i]}, $how: does not say why: $out"
        echo "$out"
    done
done

[ "$failures" -eq 0 ] || exit 1
echo "all passed"
