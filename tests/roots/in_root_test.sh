#!/usr/bin/env bash
# scripts/in-root.sh: the command's status comes through, the root's /dev is
# its own (what the command does to its nodes and its ptmx never reaches the
# host's), binds work both ways, and nothing is left mounted, running or on
# disk after the command succeeds, fails, or the run is stopped.
#
# Needs root and Debian's archive (the first run makes the cached root).
# Exits 77, skipped, where it cannot run: not root, or already inside a root.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
in_root="$source/scripts/in-root.sh"

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root"
    exit 77
fi
if [ -n "${KELVANE_IN_ROOT:-}" ]; then
    echo "skipped: already inside a root"
    exit 77
fi

# The release the host is not: that root is the one CI makes anyway.
. /etc/os-release
case "${VERSION_CODENAME:-}" in
trixie) suite=bookworm ;;
*) suite=trixie ;;
esac
suite=${KELVANE_TEST_ROOT_SUITE:-$suite}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# What the host's device files look like; compared again at the end.
host_dev() {
    stat -c '%n %F %a %u:%g %t:%T %i %Z' /dev/null /dev/zero /dev/ptmx /dev/pts/ptmx /dev/tty
    ls -a /dev
}
host_dev >"$work/dev.before"

# The copy's own folder, as the command inside sees it: the overlay's upper
# layer lives in it.
copy_of() { sed -n 's/.*upperdir=\([^,]*\)\/upper,.*/\1/p' "$1" | head -n1; }
left_behind() {
    local copy=$1
    [ -n "$copy" ] || {
        echo "no copy folder seen"
        return
    }
    [ ! -e "$copy" ] || echo "folder $copy still there"
    ! grep -qF "$copy" /proc/self/mountinfo || echo "mount of $copy still there"
}

echo "== the command's status comes through"
#  command inside                 status
cases=(
    "exit 0"                       0
    "exit 1"                       1
    "exit 7"                       7
    "kill -KILL \$\$"              137
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    status=0
    bash "$in_root" "$suite" --bind "$work:/work" -- \
        bash -c "cat /proc/self/mountinfo >/work/mountinfo; ${cases[i]}" || status=$?
    [ "$status" -eq "${cases[i + 1]}" ] || fail "'${cases[i]}' gave status $status, not ${cases[i + 1]}"
    gone=$(left_behind "$(copy_of "$work/mountinfo")")
    [ -z "$gone" ] || fail "after '${cases[i]}': $gone"
done

echo "== /dev is the root's own"
status=0
bash "$in_root" "$suite" --bind "$work:/work" -- bash -c '
    set -e
    # A pseudo-terminal opens from its own devpts.
    script -qec "echo pty-works" /dev/null | grep -q pty-works
    [ "$(readlink /dev/ptmx)" = pts/ptmx ]
    chmod 600 /dev/pts/ptmx /dev/null
    rm /dev/zero
    mknod /dev/kelvane-test c 1 3
    touch /dev/kelvane-file
    umount /dev/pts
    echo done >/work/dev-done
' || status=$?
[ "$status" -eq 0 ] || fail "the /dev changes inside failed with status $status"
[ -f "$work/dev-done" ] || fail "the /dev changes inside did not run"
host_dev >"$work/dev.after"
diff -u "$work/dev.before" "$work/dev.after" || fail "the host's /dev changed"

echo "== binds"
mkdir "$work/rw" "$work/ro" "$work/ov"
echo from-host >"$work/ro/file"
echo from-host >"$work/ov/file"
status=0
bash "$in_root" "$suite" --bind "$work/rw:/srv/rw" --ro-bind "$work/ro:/srv/ro" \
    --overlay "$work/ov:/srv/ov" --chdir /srv/rw --env KELVANE_TEST_VALUE=given -- bash -c '
    set -e
    echo "$KELVANE_TEST_VALUE $(cat /srv/ro/file) $(cat /srv/ov/file)" >here
    ! touch /srv/ro/other 2>/dev/null
    echo changed >/srv/ov/file
    touch /srv/ov/other
    [ "$(cat /srv/ov/file)" = changed ]
' || status=$?
[ "$status" -eq 0 ] || fail "binds: status $status"
[ "$(cat "$work/rw/here" 2>/dev/null)" = "given from-host from-host" ] || fail "binds: the written file is wrong"
[ ! -e "$work/ro/other" ] || fail "binds: the read-only bind was written"
[ "$(cat "$work/ov/file")" = from-host ] && [ ! -e "$work/ov/other" ] ||
    fail "binds: the overlay's writes reached the host"

echo "== stopped runs leave nothing behind"
for signal in TERM INT; do
    rm -f "$work/mountinfo" "$work/started"
    # A unique command line to look for afterwards; one sleep is left in the
    # background, as a test run can leave a server behind.
    tag="$$$RANDOM"
    # A script's background job starts with SIGINT ignored; give it back its
    # default, as a run started from a terminal has it.
    env --default-signal=INT bash "$in_root" "$suite" --bind "$work:/work" -- bash -c "
        cat /proc/self/mountinfo >/work/mountinfo
        sleep 600.$tag &
        touch /work/started
        sleep 601.$tag" &
    pid=$!
    for _ in $(seq 300); do
        [ -e "$work/started" ] && break
        sleep 0.1
    done
    [ -e "$work/started" ] || fail "SIG$signal: the command did not start"
    kill -"$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" -ne 0 ] || fail "SIG$signal: in-root.sh exited 0"
    if pgrep -f "sleep 60[01].$tag" >/dev/null; then
        fail "SIG$signal: processes of the command still run"
    fi
    gone=$(left_behind "$(copy_of "$work/mountinfo")")
    [ -z "$gone" ] || fail "after SIG$signal: $gone"
done

[ "$failures" -eq 0 ] || exit 1
echo "all passed"
