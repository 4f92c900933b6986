#!/usr/bin/env bash
# Runs a command as root in a fresh throwaway copy of a cached Debian root
# (scripts/debian-root.sh), and exits with the command's status.
#
#   in-root.sh SUITE [OPTION]... -- COMMAND [ARG]...
#
#   --bind HOSTDIR:ROOTDIR      HOSTDIR appears at ROOTDIR inside, writable
#   --ro-bind HOSTDIR:ROOTDIR   the same, read-only
#   --overlay HOSTDIR:ROOTDIR   HOSTDIR appears at ROOTDIR inside as a
#                               copy: writes land in the throwaway copy and
#                               HOSTDIR stays as it was
#   --chdir DIR                 run COMMAND in DIR inside (default /)
#   --env NAME=VALUE            set NAME inside (the environment inside is
#                               otherwise a clean one: PATH, HOME, LANG,
#                               TERM, and CI and KELVANE_* but KELVANE_CACHE
#                               from outside; KELVANE_IN_ROOT is the suite)
#
# The copy is an overlay over the cached root: what the command changes,
# packages it installs included, lands in a temporary folder that is removed
# afterwards, and the cached root stays as it was. The command runs in
# namespaces of its own (mount, PID, IPC): its mounts are never seen outside,
# and when it ends every process it left behind ends with it. It gets a /dev
# of its own, a tmpfs with null, zero, full, random, urandom and tty, a
# devpts instance of its own (newinstance, /dev/ptmx its ptmx) and a
# /dev/shm: what it does to its pseudo-terminals or device nodes cannot
# reach the host's /dev, which is never bound in. /proc, a read-only /sys, a
# tmpfs /tmp and the host's resolv.conf are there too, so apt-get works;
# downloaded packages are kept per suite under the cache folder for the next
# copy. The copy's own cache folder starts empty, so that in-root.sh works
# inside it too, on roots made afresh. Everything is unmounted and removed however the command ends:
# success, failure, Ctrl-C or SIGTERM.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${KELVANE_CACHE:-/var/cache/kelvane}

usage() {
    echo "usage: in-root.sh bookworm|trixie [--bind|--ro-bind|--overlay HOSTDIR:ROOTDIR]..." >&2
    echo "                  [--chdir DIR] [--env NAME=VALUE]... -- COMMAND [ARG]..." >&2
    exit 2
}

# The part that runs inside the new namespaces, as their PID 1: it mounts the
# copy, runs the command in it and passes its status on. When it exits, the
# kernel ends every other process of the namespace, and the namespace's
# mounts go with the last of them.
inside() {
    local tmp=$1 lower=$2 chdir=$3 suite=$4
    shift 4
    local binds=() envs=()
    while [ "$1" != -- ]; do
        case "$1" in
        bind | ro-bind | overlay) binds+=("$1" "$2") ;;
        env) envs+=("$2") ;;
        esac
        shift 2
    done
    shift

    # This shell's own PID as the host sees it (the host's /proc is still
    # the one mounted here), for the outer half to signal.
    local stat
    read -r stat _ </proc/self/stat
    echo "$stat" >"$tmp/pid"

    local m=$tmp/merged
    mount -t overlay overlay -o "lowerdir=$lower,upperdir=$tmp/upper,workdir=$tmp/work" "$m"

    mount -t tmpfs -o mode=755,nosuid,noexec,size=64m tmpfs "$m/dev"
    local node major minor
    while read -r node major minor; do
        mknod -m 666 "$m/dev/$node" c "$major" "$minor"
    done <<-EOF
	null 1 3
	zero 1 5
	full 1 7
	random 1 8
	urandom 1 9
	tty 5 0
	EOF
    mkdir -m 755 "$m/dev/pts"
    mkdir -m 1777 "$m/dev/shm"
    mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5,nosuid,noexec devpts "$m/dev/pts"
    ln -s pts/ptmx "$m/dev/ptmx"
    ln -s /proc/self/fd "$m/dev/fd"
    ln -s /proc/self/fd/0 "$m/dev/stdin"
    ln -s /proc/self/fd/1 "$m/dev/stdout"
    ln -s /proc/self/fd/2 "$m/dev/stderr"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$m/dev/shm"

    mount -t proc -o nosuid,nodev,noexec proc "$m/proc"
    mount -t sysfs -o ro,nosuid,nodev,noexec sysfs "$m/sys"
    mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$m/tmp"

    rm -f "$m/etc/resolv.conf"
    cp -L /etc/resolv.conf "$m/etc/resolv.conf"
    mkdir -p "$m/var/cache/apt/archives"
    mount --bind "$tmp/archives" "$m/var/cache/apt/archives"

    # A cache of its own, on the host's file system (an overlay's upper
    # layer cannot be on an overlay): a root made inside is made afresh.
    mkdir -p "$tmp/cache" "$m/var/cache/kelvane"
    mount --bind "$tmp/cache" "$m/var/cache/kelvane"

    local i from to
    for ((i = 0; i < ${#binds[@]}; i += 2)); do
        from=${binds[i + 1]%%:*}
        to=${binds[i + 1]#*:}
        mkdir -p "$m$to"
        case "${binds[i]}" in
        bind) mount --bind "$from" "$m$to" ;;
        ro-bind)
            mount --bind "$from" "$m$to"
            mount -o remount,bind,ro "$m$to"
            ;;
        overlay)
            mkdir -p "$tmp/overlay$i/upper" "$tmp/overlay$i/work"
            mount -t overlay overlay \
                -o "lowerdir=$from,upperdir=$tmp/overlay$i/upper,workdir=$tmp/overlay$i/work" "$m$to"
            ;;
        esac
    done

    local env=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
        HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" DEBIAN_FRONTEND=noninteractive
        KELVANE_IN_ROOT="$suite")
    local name
    for name in $(compgen -e); do
        case "$name" in
        KELVANE_CACHE | KELVANE_IN_ROOT) ;;
        CI | KELVANE_*) env+=("$name=${!name}") ;;
        esac
    done
    env+=("${envs[@]}")

    local child status
    trap 'kill -TERM "$child" 2>/dev/null' TERM INT HUP
    chroot "$m" /usr/bin/env -i "${env[@]}" /bin/sh -c 'cd "$1" && shift && exec "$@"' sh "$chdir" "$@" &
    child=$!
    # wait returns early when a trapped signal arrives; wait again until the
    # command has really ended.
    while :; do
        status=0
        wait "$child" || status=$?
        kill -0 "$child" 2>/dev/null || break
    done
    exit "$status"
}

if [ "${1:-}" = --inside ]; then
    shift
    inside "$@"
fi

[ $# -ge 1 ] || usage
suite=$1
shift
opts=()
chdir=/
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    case "$1" in
    --bind | --ro-bind | --overlay)
        [ $# -ge 2 ] && [[ "$2" == /*:/* ]] || usage
        [ -d "${2%%:*}" ] || {
            echo "in-root.sh: no folder ${2%%:*}" >&2
            exit 2
        }
        opts+=("${1#--}" "$(cd "${2%%:*}" && pwd -P):${2#*:}")
        shift 2
        ;;
    --chdir)
        [ $# -ge 2 ] || usage
        chdir=$2
        shift 2
        ;;
    --env)
        [ $# -ge 2 ] && [[ "$2" == *=* ]] || usage
        opts+=(env "$2")
        shift 2
        ;;
    *) usage ;;
    esac
done
[ "${1:-}" = -- ] && [ $# -ge 2 ] || usage
shift

[ "$(id -u)" -eq 0 ] || {
    echo "in-root.sh: run as root" >&2
    exit 1
}
lower=$(bash "$here/debian-root.sh" "$suite")

mkdir -p "$cache/tmp"
# Each copy's folder has a lock that its in-root.sh holds while it runs. A
# folder whose lock is free was left by a run that was killed outright
# (SIGKILL: no trap runs); its namespace ended with it, so it is plain files.
# Only locks older than a minute: a new one may not be taken yet.
find "$cache/tmp" -maxdepth 1 -name '*.lock' -mmin +1 -print0 |
    while IFS= read -r -d '' stale; do
        if (exec 7>>"$stale" && flock -n 7); then
            rm -rf "${stale%.lock}" "$stale"
        fi
    done
tmp=$(mktemp -d "$cache/tmp/$suite.XXXXXX")
exec 7>"$tmp.lock"
flock 7
mkdir "$tmp/upper" "$tmp/work" "$tmp/merged" "$tmp/archives"

# The packages downloaded before: the copy gets links to them in a folder of
# its own (apt will not share its folder: it locks it and gives up at once
# when another copy holds it), and the clean-up links back what it
# downloaded. A link is made whole or not at all, and apt only ever renames
# a finished download into the folder.
archives="$cache/apt/$suite"
mkdir -p "$archives"
find "$archives" -maxdepth 1 -name '*.deb' -exec ln -t "$tmp/archives" {} + 2>/dev/null || true
keep_downloads() {
    find "$tmp/archives" -maxdepth 1 -name '*.deb' -links 1 -exec ln -t "$archives" {} + 2>/dev/null || true
}
upid=
cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    if [ -n "$upid" ] && kill -0 "$upid" 2>/dev/null; then
        # The namespace's PID 1 handles SIGTERM; a SIGKILL to it ends the
        # whole namespace at once.
        local pid
        pid=$(cat "$tmp/pid" 2>/dev/null || true)
        if [ -n "$pid" ]; then
            kill -TERM "$pid" 2>/dev/null || true
            for _ in $(seq 50); do
                kill -0 "$upid" 2>/dev/null || break
                sleep 0.1
            done
            # While unshare lives, its child is not reaped and its PID not
            # reused.
            ! kill -0 "$upid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
        fi
        wait "$upid" 2>/dev/null || true
    fi
    keep_downloads
    # Nothing of the copy was ever mounted in this namespace: what is left
    # is plain files.
    rm -rf "$tmp" "$tmp.lock"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
trap 'exit 129' HUP

# The lock stays with this shell: what runs inside must not keep it held.
unshare --mount --pid --ipc --fork --propagation private --kill-child \
    -- bash "$0" --inside "$tmp" "$lower" "$chdir" "$suite" "${opts[@]}" -- "$@" &
upid=$!
status=0
wait "$upid" || status=$?
upid=
exit "$status"
