#!/usr/bin/env bash
# Runs a command as root in a fresh throwaway copy of a cached Debian root
# (scripts/debian-root.sh), and exits with the command's status.
#
#   in-root.sh SUITE [OPTION]... -- COMMAND [ARG]...
#   in-root.sh --check          exits 0 when copies can run here; otherwise
#                               says why in one line and exits 77
#
#   --bind HOSTDIR:ROOTDIR      HOSTDIR appears at ROOTDIR inside, writable
#   --ro-bind HOSTDIR:ROOTDIR   the same, read-only
#   --overlay HOSTDIR:ROOTDIR   HOSTDIR appears at ROOTDIR inside as a
#                               copy: writes land in the throwaway copy and
#                               HOSTDIR stays as it was
#   --chdir DIR                 run COMMAND in DIR inside (default /)
#   --env NAME=VALUE            set NAME inside (the environment inside is
#                               otherwise a clean one: PATH, HOME, LANG,
#                               TERM, and CI, the proxy's and KELVANE_* but
#                               KELVANE_CACHE from outside; KELVANE_IN_ROOT
#                               is the suite)
#   --fresh                     KELVANE_IN_ROOT stays unset: what runs inside
#                               takes the copy for a new machine of its own
#                               and runs what it runs there (roots, packages
#                               and Wine in namespaces of its own included)
#
# bubblewrap (bwrap, 0.11 or later for its overlays) makes the copy: an
# overlay over the cached root whose writes, packages installed included,
# land in a folder under the cache that is removed afterwards; the cached
# root stays as it was. The writes go to disk and not to bwrap's
# --tmp-overlay, because a CI pass installs and builds gigabytes in its copy.
# The command runs in mount, PID and IPC namespaces of its own: its mounts
# are never seen outside, and when it ends every process it left behind ends
# with it. It gets a /dev of its own (bwrap --dev: a devpts instance of its
# own, /dev/ptmx its ptmx, and a /dev/shm), never the host's; /proc, a
# read-only /sys, a tmpfs /tmp and the host's resolv.conf are there too, so
# apt-get works. Downloaded packages are kept per suite under the cache
# folder for the next copy. The copy's own cache folder starts empty, so
# that in-root.sh works inside it too, on roots made afresh; it allows
# device nodes (bwrap's --bind would mount it nodev), for the nodes of the
# copies made inside. Nothing is left
# mounted, running or on disk however the command ends: success, failure,
# Ctrl-C or SIGTERM.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=${KELVANE_CACHE:-/var/cache/kelvane}

usage() {
    echo "usage: in-root.sh bookworm|trixie [--bind|--ro-bind|--overlay HOSTDIR:ROOTDIR]..." >&2
    echo "                  [--chdir DIR] [--env NAME=VALUE]... [--fresh] -- COMMAND [ARG]..." >&2
    echo "       in-root.sh --check" >&2
    exit 2
}

# bwrap, with the overlay options (bubblewrap 0.11; Debian 12's own 0.8 has
# none, its security updates bring 0.12).
# Not installed here: a test that installed it would race the others' apt
# (scripts/test.sh installs the ci group before any suite starts).
need_bwrap() {
    command -v bwrap >/dev/null || {
        echo "in-root.sh: no bwrap here (bubblewrap: bash scripts/install-deps.sh ci)"
        exit "$1"
    }
    local help
    help=$(bwrap --help 2>&1 || true)
    [[ "$help" == *--overlay-src* ]] || {
        echo "in-root.sh: $(bwrap --version) has no --overlay; 0.11 or later is needed (Debian 12: bookworm-security)" >&2
        exit 1
    }
}

if [ "${1:-}" = --check ]; then
    [ "$(id -u)" -eq 0 ] || {
        echo "in-root.sh: needs root"
        exit 77
    }
    need_bwrap 77
    # What a copy needs of the kernel, tried: namespaces of its own and
    # mounts in them. A plain chroot (its / is no mount point) or a
    # container without CAP_SYS_ADMIN refuses them.
    if ! why=$(bwrap --unshare-pid --unshare-ipc --dev-bind / / --tmpfs /tmp -- true 2>&1); then
        echo "in-root.sh: no mount namespaces here (${why//$'\n'/; })"
        exit 77
    fi
    exit 0
fi

[ $# -ge 1 ] || usage
suite=$1
shift
binds=()
chdir=/
envs=()
fresh=0
while [ $# -gt 0 ] && [ "$1" != -- ]; do
    case "$1" in
    --bind | --ro-bind | --overlay)
        [ $# -ge 2 ] && [[ "$2" == /*:/* ]] || usage
        [ -d "${2%%:*}" ] || {
            echo "in-root.sh: no folder ${2%%:*}" >&2
            exit 2
        }
        binds+=("${1#--}" "$(cd "${2%%:*}" && pwd -P)" "${2#*:}")
        shift 2
        ;;
    --fresh)
        fresh=1
        shift
        ;;
    --chdir)
        [ $# -ge 2 ] || usage
        chdir=$2
        shift 2
        ;;
    --env)
        [ $# -ge 2 ] && [[ "$2" == *=* ]] || usage
        envs+=("$2")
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
need_bwrap 1 >&2
lower=$(bash "$here/debian-root.sh" "$suite")

mkdir -p "$cache/tmp"
# Each copy's folder has a lock that its in-root.sh holds while it runs. A
# folder whose lock is free was left by a run that was killed outright
# (SIGKILL: no trap runs); bwrap's processes ended with it, so it is plain
# files. Only locks older than a minute: a new one may not be taken yet.
find "$cache/tmp" -maxdepth 1 -name '*.lock' -mmin +1 -print0 |
    while IFS= read -r -d '' stale; do
        if (exec 7>>"$stale" && flock -n 7); then
            rm -rf "${stale%.lock}" "$stale"
        fi
    done
tmp=$(mktemp -d "$cache/tmp/$suite.XXXXXX")
exec 7>"$tmp.lock"
flock 7
mkdir "$tmp/upper" "$tmp/work" "$tmp/archives" "$tmp/cache" "$tmp/dev"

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

# bwrap --dev binds the host's own null, zero and the rest into its /dev: a
# chmod or chown of /dev/null inside would change the host's. Nodes of the
# copy's own, in its folder, go over them.
args=(--overlay-src "$lower" --overlay "$tmp/upper" "$tmp/work" /
    --dev /dev)
while read -r node major minor; do
    mknod -m 666 "$tmp/dev/$node" c "$major" "$minor"
    args+=(--dev-bind "$tmp/dev/$node" "/dev/$node")
done <<-EOF
	null 1 3
	zero 1 5
	full 1 7
	random 1 8
	urandom 1 9
	tty 5 0
	EOF
args+=(--perms 1777 --tmpfs /dev/shm
    --proc /proc
    --ro-bind /sys /sys
    --perms 1777 --tmpfs /tmp
    --file 9 /etc/resolv.conf
    --bind "$tmp/archives" /var/cache/apt/archives
    --dev-bind "$tmp/cache" /var/cache/kelvane)
for ((i = 0; i < ${#binds[@]}; i += 3)); do
    case "${binds[i]}" in
    bind | ro-bind) args+=("--${binds[i]}" "${binds[i + 1]}" "${binds[i + 2]}") ;;
    overlay)
        mkdir -p "$tmp/overlay$i/upper" "$tmp/overlay$i/work"
        args+=(--overlay-src "${binds[i + 1]}"
            --overlay "$tmp/overlay$i/upper" "$tmp/overlay$i/work" "${binds[i + 2]}")
        ;;
    esac
done

env=(PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    HOME=/root LANG=C.UTF-8 TERM="${TERM:-dumb}" DEBIAN_FRONTEND=noninteractive)
[ "$fresh" -eq 1 ] || env+=(KELVANE_IN_ROOT="$suite")
for name in $(compgen -e); do
    case "$name" in
    KELVANE_CACHE | KELVANE_IN_ROOT) ;;
    CI | KELVANE_* | http_proxy | https_proxy | no_proxy) env+=("$name=${!name}") ;;
    esac
done
args+=(--clearenv)
for e in "${env[@]}" "${envs[@]}"; do
    args+=(--setenv "${e%%=*}" "${e#*=}")
done
args+=(--chdir "$chdir" --unshare-pid --unshare-ipc --die-with-parent --info-fd 8)

bwrap_pid=
reaper=
pidns=
# bwrap's own PID 1 in the namespace, which the command runs under, as the
# host sees it; bwrap writes it once the copy is set up.
read_info() {
    [ -z "$reaper" ] || return 0
    reaper=$(sed -n 's/.*"child-pid": *\([0-9]*\).*/\1/p' "$tmp/info" 2>/dev/null || true)
    pidns=$(sed -n 's/.*"pid-namespace": *\([0-9]*\).*/\1/p' "$tmp/info" 2>/dev/null || true)
    [ -n "$reaper" ] && [ -n "$pidns" ] || reaper=
}
# When the namespace's PID 1 ends, the kernel ends its other processes and
# waits for them; it is a zombie, or gone, once they all are.
sandbox_gone() {
    local stat
    [ -n "$reaper" ] || return 0
    [ "$(readlink "/proc/$reaper/ns/pid" 2>/dev/null)" = "pid:[$pidns]" ] || return 0
    # The process may be gone by now: the error of the redirection is
    # silenced too, which a 2>/dev/null after it would come too late for.
    { read -r stat <"/proc/$reaper/stat"; } 2>/dev/null || return 0
    stat=${stat##*) }
    [ "${stat%% *}" = Z ]
}
cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    if [ -n "$bwrap_pid" ] && kill -0 "$bwrap_pid" 2>/dev/null; then
        read_info
        # The command first, to end as it would outside; then the whole
        # namespace at once, which a SIGKILL to its PID 1 does.
        local command=
        [ -z "$reaper" ] || { read -r command _ <"/proc/$reaper/task/$reaper/children"; } 2>/dev/null || true
        if [ -n "$command" ]; then
            kill -TERM "$command" 2>/dev/null || true
            for _ in $(seq 50); do
                kill -0 "$bwrap_pid" 2>/dev/null || break
                sleep 0.1
            done
        fi
        if kill -0 "$bwrap_pid" 2>/dev/null; then
            kill -KILL "${reaper:-$bwrap_pid}" 2>/dev/null || true
        fi
        wait "$bwrap_pid" 2>/dev/null || true
    fi
    # bwrap returns as soon as the command ends; what it left behind may
    # still be dying.
    read_info
    for _ in $(seq 100); do
        sandbox_gone && break
        sleep 0.1
    done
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

# In the background, for the traps to run while it does; with the input and
# the signals a command started from a terminal has. The lock stays with
# this shell: what runs inside must not keep it held.
env --default-signal=INT,QUIT bwrap "${args[@]}" -- "$@" \
    0<&0 7>&- 8>"$tmp/info" 9</etc/resolv.conf &
bwrap_pid=$!
status=0
wait "$bwrap_pid" || status=$?
bwrap_pid=
exit "$status"
