#!/usr/bin/env bash
# Prints what the two set-up commands cost a new user: on a fresh Debian root
# (scripts/debian-root.sh), `bash scripts/run.sh` with the packages it
# installs and the seconds until the panel's window shows, then, in the same
# root, `bash scripts/test.sh` with the further packages and its seconds.
# It checks nothing beyond that the window came up; it prints figures.
#
#   bench/first-run.sh [SUITE]     bookworm by default
#
# The window shows on an Xvfb of its own on this machine, which the root's
# programs reach through its abstract socket. Runs on 6 cores (taskset), as
# the machine may be shared.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
suite=${1:-bookworm}
cores=0-5

stage=$(mktemp -d "${TMPDIR:-/tmp}/kelvane-first-run.XXXXXX")
chmod 0755 "$stage"
xvfb_pid="" inner_pid="" prog_pid=""
cleanup() {
    for pid in $prog_pid $inner_pid $xvfb_pid; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$stage"
}
trap cleanup EXIT

# The clone as it stands, uncommitted changes of tracked files included.
mkdir "$stage/src"
rev=$(git -C "$root" stash create)
git -C "$root" archive "${rev:-HEAD}" | tar -C "$stage/src" -xf -
mark="first-run-$$-$RANDOM"

cat >"$stage/inside.sh" <<'EOF'
#!/usr/bin/env bash
# In the root: run.sh until it ends, then test.sh, noting the packages each
# brought and when each started and ended.
set -uo pipefail
out=/mnt/kelvane
cd "$out/src"
installed() { dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' | awk '$1 == "ii" { print $2 }' | sort; }
installed >"$out/before"
date +%s.%N >"$out/run.start"
bash scripts/run.sh >"$out/run.log" 2>&1
echo $? >"$out/run.status"
installed >"$out/after-run"
date +%s.%N >"$out/test.start"
bash scripts/test.sh >"$out/test.log" 2>&1
echo $? >"$out/test.status"
date +%s.%N >"$out/test.end"
installed >"$out/after-test"
EOF

exec 3>"$stage/display"
Xvfb -displayfd 3 -noreset -nolisten tcp -screen 0 640x480x24 >"$stage/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 100); do
    [ -s "$stage/display" ] && break
    sleep 0.1
done
display=:$(head -n 1 "$stage/display")

taskset -c "$cores" bash "$root/scripts/in-root.sh" "$suite" --bind "$stage:/mnt/kelvane" -- \
    env DISPLAY="$display" KELVANE_BENCH_MARK="$mark" bash /mnt/kelvane/inside.sh &
inner_pid=$!

# The window, then the program that shows it: the kelvane_sdl with this
# run's mark in its environment, ended as a user would close it.
until [ -s "$stage/run.start" ]; do sleep 0.1; done
until xwininfo -display "$display" -name Kelvane_sdl >/dev/null 2>&1; do
    [ -s "$stage/run.status" ] && { cat "$stage/run.log"; echo "run.sh ended without a window" >&2; exit 1; }
    sleep 0.1
done
shown=$(date +%s.%N)
for p in /proc/[0-9]*; do
    [ "$(cat "$p/comm" 2>/dev/null)" = kelvane_sdl ] || continue
    tr '\0' '\n' <"$p/environ" 2>/dev/null | grep -qx "KELVANE_BENCH_MARK=$mark" || continue
    prog_pid=${p#/proc/}
done
[ -n "$prog_pid" ] || { echo "no kelvane_sdl of this run" >&2; exit 1; }
sleep 2 # the search on the simulator's port, as a user would watch it
kill -TERM "$prog_pid"
prog_pid=""
wait "$inner_pid" || true
inner_pid=""

count() { wc -l <"$1"; }
since() { awk -v from="$(cat "$1")" -v to="$2" 'BEGIN { printf "%.1f", to - from }'; }
comm -13 "$stage/before" "$stage/after-run" >"$stage/run.added"
comm -13 "$stage/after-run" "$stage/after-test" >"$stage/test.added"
echo "suite $suite, $(count "$stage/before") packages in the fresh root, cores $cores"
printf 'run.sh:  %s packages installed, window after %s s, run.sh ended %s\n' \
    "$(count "$stage/run.added")" "$(since "$stage/run.start" "$shown")" \
    "$(cat "$stage/run.status")"
printf 'test.sh: %s more packages, %s s in all, ended %s; %s\n' \
    "$(count "$stage/test.added")" \
    "$(since "$stage/test.start" "$(cat "$stage/test.end")")" \
    "$(cat "$stage/test.status")" \
    "$(grep -E 'tests passed|Total Test time' "$stage/test.log" | tr -s ' ' | paste -sd ';')"
for tool in libclang-rt clang-tidy clang-format cppcheck valgrind imagemagick libgtest-dev googletest; do
    if grep -q "^$tool" "$stage/run.added"; then
        echo "run.sh installed $tool"
    fi
done
echo "run.sh installed: $(tr '\n' ' ' <"$stage/run.added")"
