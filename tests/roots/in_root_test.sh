#!/usr/bin/env bash
# scripts/in-root.sh: the command's status comes through, the root's /dev is
# its own (what the command does to its nodes and its ptmx never reaches the
# host's), binds work both ways, and nothing is left mounted, running or on
# disk after the command succeeds, fails, or the run is stopped.
#
# Needs root and Debian's archive (the first run makes the cached root).
# Exits 77, skipped, where it cannot run: not root, no mount namespaces
# (in-root.sh --check), or already inside a root.
set -euo pipefail
# shellcheck source=tests/roots/copy.sh
. "$(dirname "$0")/copy.sh"

# The release the host is not: that root is the one CI makes anyway.
make_roots "$suite"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# What the host's device files look like; compared again at the end.
host_dev() {
    stat -c '%n %F %a %u:%g %t:%T %i %Z' /dev/null /dev/zero /dev/full /dev/ptmx /dev/pts/ptmx /dev/tty
    ls -a /dev
}
host_dev >"$work/dev.before"

# Starts in-root.sh in the background (pid) with a command that first marks
# its copy with a file named by the tag, then waits for the test to have
# found the copy's folder (copy) before it runs SCRIPT.
#   start TAG SCRIPT [IN-ROOT OPTION]...
start() {
    local tag=$1 script=$2 m
    shift 2
    rm -f "$work/go"
    mkfifo "$work/go"
    # A script's background job starts with SIGINT ignored; give it back its
    # default, as a run started from a terminal has it.
    env --default-signal=INT bash "$in_root" "$suite" --bind "$work:/work" "$@" -- \
        bash -c "touch /copy.$tag; read -r _ </work/go; $script" &
    pid=$!
    copy=
    for _ in $(seq 300); do
        # The copies' folder is made by the first in-root.sh that runs: until
        # then there is nothing to find, which is no failure of the test.
        m=$(find "$cache/tmp" -mindepth 3 -maxdepth 3 -path "*/upper/copy.$tag" 2>/dev/null | head -n1 || true)
        [ -z "$m" ] || break
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -z "$m" ] || copy=$(dirname "$(dirname "$m")")
    # The command reads the line once it is there; it may have failed first.
    ! kill -0 "$pid" 2>/dev/null || timeout 30 sh -c 'echo go >"$1"' sh "$work/go" || true
}
# Whether a process's command line matches the pattern (grep's). /proc is
# read directly: a fresh root has no pgrep (procps), and the package check
# forbids listing it.
running() {
    local f
    for f in /proc/[0-9]*/cmdline; do
        # A process may end between the glob and the read.
        { tr '\0' ' ' <"$f"; } 2>/dev/null | grep -q -- "$1" && return 0
    done
    return 1
}

# What is left of the copy and of the command's processes.
left_behind() {
    local tag=$1
    if [ -z "$copy" ]; then
        echo "no copy folder seen"
    else
        [ ! -e "$copy" ] || echo "folder $copy still there"
        [ ! -e "$copy.lock" ] || echo "lock $copy.lock still there"
        ! grep -qF "$copy" /proc/self/mountinfo || echo "mount of $copy still there"
    fi
    ! running "sleep 60[0-9].$tag" || echo "processes of the command still run"
}

echo "== the command's status comes through"
#  command inside                      status
cases=(
    "exit 0"                            0
    "exit 1"                            1
    "exit 7"                            7
    "kill -KILL \$\$"                   137
    "sleep 600.\$tag & exit 3"          3
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    tag="$$$RANDOM"
    start "$tag" "tag=$tag; ${cases[i]}"
    status=0
    wait "$pid" || status=$?
    [ "$status" -eq "${cases[i + 1]}" ] || fail "'${cases[i]}' gave status $status, not ${cases[i + 1]}"
    gone=$(left_behind "$tag")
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
    chown nobody /dev/full
    # The nodes may be mount points that cannot be removed; either way the
    # host keeps its own.
    rm -f /dev/zero 2>/dev/null || true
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
    # One sleep is left in the background, as a test run can leave a server
    # behind.
    tag="$$$RANDOM"
    start "$tag" "sleep 600.$tag & touch /work/started; sleep 601.$tag"
    for _ in $(seq 300); do
        [ -e "$work/started" ] && break
        sleep 0.1
    done
    [ -e "$work/started" ] || fail "SIG$signal: the command did not start"
    rm -f "$work/started"
    kill -"$signal" "$pid"
    status=0
    wait "$pid" || status=$?
    [ "$status" -ne 0 ] || fail "SIG$signal: in-root.sh exited 0"
    gone=$(left_behind "$tag")
    [ -z "$gone" ] || fail "after SIG$signal: $gone"
done

[ "$failures" -eq 0 ] || exit 1
echo "all passed"
