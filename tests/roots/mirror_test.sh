#!/usr/bin/env bash
# scripts/debian-root.sh takes its archive from this machine's apt sources,
# sources.list or deb822 alike, or from KELVANE_MIRROR and
# KELVANE_SECURITY_MIRROR; and a mirror that does not answer, refusing or
# silent, fails the root within a few minutes in one line that names it,
# leaving no root behind. The mirrors are ports on 127.0.0.1; the apt
# sources are a fixture of apt's own (APT_CONFIG); the cache is an empty one.
#
# Needs root and mmdebstrap (scripts/install-deps.sh ci); skipped (77)
# without them.
set -euo pipefail
source=$(cd "$(dirname "$0")/../.." && pwd)

if [ "$(id -u)" -ne 0 ]; then
    echo "skipped: needs root"
    exit 77
fi
if ! command -v mmdebstrap >/dev/null || ! command -v socat >/dev/null; then
    echo "skipped: no mmdebstrap or socat here (bash scripts/install-deps.sh test ci)"
    exit 77
fi
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
case "$codename" in
bookworm | trixie) ;;
*)
    echo "skipped: not Debian 12 or 13"
    exit 77
    ;;
esac

work=$(mktemp -d)
silent_pid=
# The silent mirror is a process group of its own (socat and the sleep it
# forks for each connection), ended whole; its output goes nowhere, so that
# nothing of it holds the test's own.
trap '[ -z "$silent_pid" ] || kill -- -"$silent_pid" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# A port nothing listens on, and one that takes the connection and never
# says a word.
free_port() {
    local p
    for p in $(shuf -i 20000-60000 -n 50); do
        ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null && { echo "$p"; return; }
    done
    return 1
}
refused=$(free_port)
silent=$(free_port)
setsid socat "TCP-LISTEN:$silent,bind=127.0.0.1,reuseaddr,fork" SYSTEM:"sleep 600" \
    </dev/null >/dev/null 2>&1 &
silent_pid=$!
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$silent") 2>/dev/null && break
    sleep 0.1
done

# apt's configuration of the case: only the sources given.
mkdir -p "$work/apt/parts" "$work/apt/lists"
apt_config() { # LIST-TEXT SOURCES-TEXT
    printf '%s' "$1" >"$work/apt/list"
    rm -f "$work/apt/parts/"*
    [ -z "$2" ] || printf '%s' "$2" >"$work/apt/parts/fixture.sources"
    cat >"$work/apt/apt.conf" <<EOF
Dir::Etc::SourceList "$work/apt/list";
Dir::Etc::SourceParts "$work/apt/parts";
Dir::State::Lists "$work/apt/lists";
EOF
}

# Runs debian-root.sh for the other release with the environment given;
# checks that it fails in one line that names WANT, in time, and makes no root.
expect_named() { # NAME WANT [NAME=VALUE]...
    local name=$1 want=$2 status=0 out start
    shift 2
    start=$SECONDS
    out=$(env -u KELVANE_MIRROR -u KELVANE_SECURITY_MIRROR APT_CONFIG="$work/apt/apt.conf" \
        KELVANE_CACHE="$work/cache" "$@" bash "$source/scripts/debian-root.sh" trixie 2>&1 >/dev/null) ||
        status=$?
    echo "$name: $out ($((SECONDS - start)) s)"
    [ "$status" -ne 0 ] || fail "$name: status 0"
    [ "$(printf '%s\n' "$out" | wc -l)" -eq 1 ] || fail "$name: not one line: $out"
    [[ "$out" == *"$want"* ]] || fail "$name: does not name $want: $out"
    [ $((SECONDS - start)) -le 180 ] || fail "$name: took $((SECONDS - start)) s"
    [ -z "$(find "$work/cache/roots" -mindepth 1 -maxdepth 1 -type d 2>/dev/null)" ] ||
        fail "$name: a root was left in the cache"
}

mine="http://127.0.0.1:$refused/debian"
apt_config "deb $mine $codename main
deb http://127.0.0.1:$refused/debian-security $codename-security main
" ""
expect_named "sources.list" "$mine/dists/trixie/InRelease"

apt_config "" "Types: deb
URIs: $mine
Suites: $codename $codename-updates
Components: main

Types: deb
URIs: http://127.0.0.1:$refused/debian-security
Suites: $codename-security
Components: main
"
expect_named "deb822" "$mine/dists/trixie/InRelease"

# The security mirror is asked too, after the main one.
expect_named "KELVANE_SECURITY_MIRROR" "http://127.0.0.1:$refused/other-security/dists/trixie-security" \
    KELVANE_MIRROR=http://deb.debian.org/debian \
    KELVANE_SECURITY_MIRROR="http://127.0.0.1:$refused/other-security"

expect_named "a silent KELVANE_MIRROR" "http://127.0.0.1:$silent/debian/dists/trixie/InRelease" \
    KELVANE_MIRROR="http://127.0.0.1:$silent/debian"

[ "$failures" -eq 0 ] || exit 1
echo "all passed"
