#!/usr/bin/env bash
# Runs as root inside a throwaway Debian root (scripts/test-package.sh puts
# it there): installs the package with apt as a user would, checks what it
# brought and put in place, runs the installed program on an X server with no
# receiver, as root and as a normal user from their home with relative
# paths, and purges it again.
#
#   check_installed.sh DEB VERSION PACKAGES_LIST
#
# PACKAGES_LIST is the project's scripts/packages.list: nothing it names for
# building, testing or checking may come in with the package. The metainfo
# check, check_metainfo.sh, is beside this script.
set -euo pipefail
deb=$1 version=$2 tools_list=$3
here=$(cd "$(dirname "$0")" && pwd)
export DEBIAN_FRONTEND=noninteractive
work=$(mktemp -d)
xvfb_pid="" prog_pid="" sim_pid=""
cleanup() {
    for pid in $prog_pid $sim_pid $xvfb_pid; do
        kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "check_installed: $*" >&2
    exit 1
}
# Downloads of its own: the root's archive folder may be shared with other
# roots running at the same time, and apt gives up at once on its lock.
mkdir -p "$work/archives/partial"
chmod 0755 "$work"
chown _apt "$work/archives/partial" 2>/dev/null || true
apt=(apt-get -q -o Dir::Cache::Archives="$work/archives/")
installed() { dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }

# What counts as a tool: every package the project lists for its builds,
# tests and checks but the font and the session bus (dbus-daemon, dbus-bin:
# the notification tests start a bus of their own, and SDL's sound brings
# the desktop's through libdbus-1-3's dbus), and what those bring with them
# under names of their own (compilers, binutils, headers).
{
    awk '!/^#/ && NF >= 2 && $1 !~ /^(fonts-freefont-ttf|dbus-daemon|dbus-bin)$/ { print $1 }' \
        "$tools_list"
    printf '%s\n' 'gcc(-[0-9.]+)?' 'g\+\+(-[0-9.]+)?' 'cpp(-[0-9.]+)?' 'binutils.*' 'make' \
        'cmake.*' 'pkgconf.*' 'dpkg-dev' 'debhelper' 'lintian' '.*-dev' 'clang.*' 'libclang.*' \
        'llvm.*' 'imagemagick.*' 'libmagick.*' 'googletest' 'libgtest.*' 'libbenchmark.*'
} | sed 's/.*/^&(:[a-z0-9]+)?$/' >"$work/tools"

echo "== apt install $deb"
installed >"$work/before"
"${apt[@]}" update
"${apt[@]}" install -y "$deb"
installed >"$work/after"
comm -13 "$work/before" "$work/after" >"$work/added"
echo "the package brought $(wc -l <"$work/added") packages: $(tr '\n' ' ' <"$work/added")"
if grep -E -f "$work/tools" "$work/added" >"$work/bad"; then
    fail "the package pulled in build, test or check tools: $(tr '\n' ' ' <"$work/bad")"
fi

echo "== in place"
# A program that did not know the option would start up and search: with no
# display and an empty port folder it stays off screens and devices, and the
# timeout keeps it from holding up the check.
mkdir "$work/ports"
status=0
out=$(SDL_VIDEODRIVER=dummy KELVANE_PORT_DIR="$work/ports" \
    timeout -s KILL 20 kelvane --version </dev/null) || status=$?
[ "$status" -eq 0 ] || fail "kelvane --version: exit $status"
[ "$out" = "kelvane $version" ] || fail "kelvane --version says \"$out\", not \"kelvane $version\""
for f in /usr/share/applications/kelvane.desktop /usr/share/man/man1/kelvane.1.gz \
    /usr/share/man/man1/kelvane-receiver-sim.1.gz /usr/share/kelvane/kelvane-icon.png; do
    [ -f "$f" ] || fail "$f is missing"
done
# One listing, named after its id, whatever the id is.
metainfo=$(dpkg -L kelvane | grep -E '^/usr/share/metainfo/[^/]+\.metainfo\.xml$' || true)
[ "$(printf '%s' "$metainfo" | grep -c .)" -eq 1 ] && [ -f "$metainfo" ] ||
    fail "not one AppStream metainfo file in /usr/share/metainfo: ${metainfo:-none}"
for size in 16 32 48 64 128 256; do
    f=/usr/share/icons/hicolor/${size}x$size/apps/kelvane.png
    [ -f "$f" ] || fail "$f is missing"
done
grep -qx 'Exec=kelvane' /usr/share/applications/kelvane.desktop || fail "the menu entry runs something else"
# Docks and task bars match the window to its entry by this class.
grep -qx 'StartupWMClass=kelvane' /usr/share/applications/kelvane.desktop ||
    fail "the menu entry names no window class kelvane"
[ "$(command -v kelvane)" = /usr/bin/kelvane ] || fail "kelvane is not /usr/bin/kelvane"
[ "$(command -v kelvane-receiver-sim)" = /usr/bin/kelvane-receiver-sim ] ||
    fail "kelvane-receiver-sim is not /usr/bin/kelvane-receiver-sim"
out=$(kelvane-receiver-sim --help) || fail "kelvane-receiver-sim --help: exit $?"
[ "${out%%$'\n'*}" = "Usage: kelvane-receiver-sim [OPTION]..." ] ||
    fail "kelvane-receiver-sim --help begins \"${out%%$'\n'*}\""
# grep reads to the end: with -q it would stop at the match, and zcat's
# write to the closed pipe would fail the pipeline.
zcat /usr/share/man/man1/kelvane.1.gz | grep '^\.TH KELVANE 1 ' >/dev/null ||
    fail "the manual page has no title line"
font=$(readlink -f /usr/share/kelvane/seta.ttf)
[ -f "$font" ] || fail "/usr/share/kelvane/seta.ttf leads nowhere"
dpkg -S "$font" | grep '^fonts-freefont-ttf:' >/dev/null || fail "$font is not fonts-freefont-ttf's"
dpkg -L kelvane >"$work/files"

echo "== the software centres' listing"
# After the check above: the validator is the test's, not the package's.
"${apt[@]}" install -y --no-install-recommends appstream >/dev/null
sh "$here/check_metainfo.sh" "$metainfo" || fail "$metainfo does not validate"

echo "== run on Xvfb with no receiver, end with SIGTERM"
# After the check above: the X server is the test's, not the package's.
"${apt[@]}" install -y --no-install-recommends xvfb >/dev/null
mkdir -p -m 1777 /tmp/.X11-unix
exec 3>"$work/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 640x480x24 >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
display=:$(head -n 1 "$work/display")

# Ends the program with SIGTERM, which must end it with 0 and having said
# nothing on standard error but $2, when given; $1 names it.
end_quietly() {
    kill -TERM "$prog_pid"
    local status=0
    wait "$prog_pid" || status=$?
    prog_pid=""
    [ "$status" -eq 0 ] || fail "$1 ended with $status on SIGTERM; stderr: $(cat "$work/stderr")"
    [ "$(cat "$work/stderr")" = "${2:-}" ] || fail "$1 wrote on standard error: $(cat "$work/stderr")"
}

# The empty port folder: the search finds nothing and touches no device.
DISPLAY=$display SDL_VIDEODRIVER=x11 KELVANE_PORT_DIR="$work/ports" \
    kelvane >"$work/stdout" 2>"$work/stderr" &
prog_pid=$!
for _ in $(seq 300); do
    grep -qx 'No RADIO -1' "$work/stdout" && break
    kill -0 "$prog_pid" 2>/dev/null || break
    sleep 0.1
done
grep -qx 'No RADIO -1' "$work/stdout" ||
    fail "no search in 30 s; stdout: $(cat "$work/stdout"); stderr: $(cat "$work/stderr")"
# With no receiver found, the one line it says points to the demo.
end_quietly "kelvane" "kelvane: no receiver answered; 'kelvane --demo' tries the panel without one"
echo "kelvane searched and ended 0 on SIGTERM"

echo "== kelvane --demo on Xvfb, a receiver in the port folder, end with SIGTERM"
# The demo receiver answers; the one in the port folder, where the search
# would find it without --demo, must hear nothing.
kelvane-receiver-sim --port-dir "$work/ports" --as com1 --ready-file "$work/ready" \
    >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    [ -e "$work/ready" ] && break
    sleep 0.1
done
[ -e "$work/ready" ] || fail "kelvane-receiver-sim did not start: $(cat "$work/sim.log")"
DISPLAY=$display SDL_VIDEODRIVER=x11 KELVANE_PORT_DIR="$work/ports" \
    KELVANE_DEMO_LOG="$work/demo.log" kelvane --demo >"$work/stdout" 2>"$work/stderr" &
prog_pid=$!
# Until the demo receiver has sent its first status.
for _ in $(seq 300); do
    grep -q -- '-> Frecuencia=1043' "$work/demo.log" 2>/dev/null && break
    kill -0 "$prog_pid" 2>/dev/null || break
    sleep 0.1
done
grep -qx 'Radio found at demo' "$work/stdout" ||
    fail "--demo found no demo receiver; stdout: $(cat "$work/stdout"); stderr: $(cat "$work/stderr")"
end_quietly "kelvane --demo"
grep -q '] <- volume=0$' "$work/demo.log" ||
    fail "the demo receiver heard no volume=0: $(cat "$work/demo.log")"
kill -TERM "$sim_pid"
wait "$sim_pid" || true
sim_pid=""
if grep -q '] <- ' "$work/sim.log"; then
    fail "the port folder's receiver heard the program: $(cat "$work/sim.log")"
fi
echo "kelvane --demo found the demo receiver, muted it and ended 0; the port folder heard nothing"

echo "== as a normal user in a folder of theirs: relative paths stay the user's"
# The launcher starts the program where the user is: a port named by a link
# in the user's folder, and the demo's log named relative to it, are there.
useradd --create-home --shell /bin/sh kelvane-user
user_home=$(getent passwd kelvane-user | cut -d: -f6)
# The command as kelvane-user, in their home, with the X server; started
# with & it is the program itself that $! names.
as_user=(setpriv --reuid="$(id -u kelvane-user)" --regid="$(id -g kelvane-user)" --init-groups
    env -C "$user_home" HOME="$user_home" DISPLAY="$display" SDL_VIDEODRIVER=x11)
"${as_user[@]}" mkdir ports
"${as_user[@]}" kelvane-receiver-sim --port-dir "$user_home/ports" --as com1 \
    --ready-file "$user_home/ports/ready" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
    [ -e "$user_home/ports/ready" ] && break
    sleep 0.1
done
[ -e "$user_home/ports/ready" ] || fail "kelvane-receiver-sim did not start: $(cat "$work/sim.log")"
"${as_user[@]}" ln -s ports/com1 radio
"${as_user[@]}" kelvane --port radio \
    >"$work/stdout" 2>"$work/stderr" &
prog_pid=$!
for _ in $(seq 300); do
    grep -qx 'Radio found at radio' "$work/stdout" && break
    kill -0 "$prog_pid" 2>/dev/null || break
    sleep 0.1
done
grep -qx 'Radio found at radio' "$work/stdout" ||
    fail "--port radio found no receiver; stdout: $(cat "$work/stdout"); stderr: $(cat "$work/stderr")"
end_quietly "kelvane --port radio"
grep -q '] <- volume=0$' "$work/sim.log" ||
    fail "the receiver behind ~/radio heard no volume=0: $(cat "$work/sim.log")"
kill -TERM "$sim_pid"
wait "$sim_pid" || true
sim_pid=""

"${as_user[@]}" KELVANE_DEMO_LOG=demo.log kelvane --demo >"$work/stdout" 2>"$work/stderr" &
prog_pid=$!
for _ in $(seq 300); do
    grep -q -- '-> Frecuencia=1043' "$user_home/demo.log" 2>/dev/null && break
    kill -0 "$prog_pid" 2>/dev/null || break
    sleep 0.1
done
[ -f "$user_home/demo.log" ] ||
    fail "KELVANE_DEMO_LOG=demo.log wrote no ~/demo.log; stderr: $(cat "$work/stderr")"
end_quietly "KELVANE_DEMO_LOG=demo.log kelvane --demo"
grep -q '] <- volume=0$' "$user_home/demo.log" ||
    fail "~/demo.log has no volume=0: $(cat "$user_home/demo.log")"
[ ! -e /usr/share/kelvane/demo.log ] || fail "the demo's log went into /usr/share/kelvane"
[ "$(stat -c %U "$user_home/demo.log")" = kelvane-user ] || fail "~/demo.log is not the user's"
echo "as kelvane-user: --port radio opened ~/radio, KELVANE_DEMO_LOG=demo.log wrote ~/demo.log"
userdel --remove kelvane-user 2>/dev/null || true

kill -TERM "$xvfb_pid"
wait "$xvfb_pid" || true
xvfb_pid=""

echo "== the manual pages read clean"
"${apt[@]}" install -y --no-install-recommends man-db >/dev/null
for page in kelvane kelvane-receiver-sim; do
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 "$page" 2>&1 >/dev/null) ||
        fail "man $page: exit $?"
    [ -z "$warnings" ] || fail "man --warnings $page: $warnings"
done
echo "man --warnings is quiet on both pages"

echo "== apt purge"
"${apt[@]}" purge -y kelvane
st=$(dpkg-query -W -f '${db:Status-Status}' kelvane 2>/dev/null || true)
case $st in
'' | not-installed) ;;
*) fail "dpkg still has kelvane as $st" ;;
esac
# Every file of the package and every folder it alone had.
left=()
while read -r path; do
    [ -e "$path" ] || [ -L "$path" ] || continue
    if [ -d "$path" ] && [ ! -L "$path" ]; then
        case $path in *kelvane*) left+=("$path") ;; esac
    else
        left+=("$path")
    fi
done <"$work/files"
[ ${#left[@]} -eq 0 ] || fail "purge left: ${left[*]}"
echo "purge removed all $(wc -l <"$work/files") paths"
