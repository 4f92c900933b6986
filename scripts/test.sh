#!/usr/bin/env bash
# Builds Kelvane and runs every test, after installing whatever Debian
# packages are missing. Tests play the receiver on pseudo-terminals and open
# their windows in their own Xvfb servers: no receiver and no display needed.
#
#   test.sh              every suite: the CTest suite, then each extra suite
#   test.sh SUITE...     only these: ctest, or NAME for scripts/test-NAME.sh
#   test.sh --under-load [SUITE]...
#                        the same while one busy loop per core (nproc) keeps
#                        the machine busy, from the first suite to the end;
#                        KELVANE_UNDER_LOAD=1 in the environment does the same
#
# An extra suite is a script scripts/test-NAME.sh, found by its name. It runs
# from the clone's top folder after the build, as `bash scripts/test-NAME.sh`,
# with KELVANE_BUILD (the built folder) in its environment, and the job
# counts of scripts/jobs.sh to source; KELVANE_IN_ROOT is set (to the suite's
# name) when it runs inside a root of scripts/in-root.sh. It exits 0 when it
# passes, 77 when it cannot run here (after saying why), anything else when
# it fails. Every suite runs even when one before it failed; the status is
# then 1.
#
# The build runs a job per core, the tests of the waiting kind several per
# core (scripts/jobs.sh); KELVANE_JOBS, when set, caps both. With
# KELVANE_REPORT naming a folder, every CTest run leaves its JUnit report
# there and test.sh its suites' times (suites.txt), which .ci/run sums up.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
export KELVANE_BUILD="$build"
. "$root/scripts/jobs.sh"

load=${KELVANE_UNDER_LOAD:-}
[ "$load" != 0 ] || load=
if [ "${1:-}" = --under-load ]; then
    load=1
    shift
fi

suites=("$@")
if [ ${#suites[@]} -eq 0 ]; then
    suites=(ctest)
    for s in "$root"/scripts/test-*.sh; do
        [ -e "$s" ] || continue
        s=${s##*/test-}
        suites+=("${s%.sh}")
    done
fi
for s in "${suites[@]}"; do
    [ "$s" = ctest ] || [ -f "$root/scripts/test-$s.sh" ] || {
        echo "test.sh: no suite $s (no scripts/test-$s.sh)" >&2
        exit 2
    }
done

# Every package the suites need, installed once before the first of them
# starts: no suite and no test installs anything, so none of them waits on
# or fails at another's apt. A suite needs the group test and the group of
# its own name in scripts/packages.list, where there is one.
bash "$root/scripts/install-deps.sh" test "${suites[@]}"

# The folder may have been configured without the tests by run.sh.
KELVANE_JOBS=$(build_jobs) bash "$root/scripts/build.sh" "$build" -DKELVANE_TESTS=ON
cd "$root"

# The busy loops, ended by their pids however the script ends.
busy=()
end_load() {
    [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true
    busy=()
}
if [ -n "$load" ]; then
    trap end_load EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    trap 'exit 129' HUP
    for _ in $(seq "$(nproc)"); do
        bash -c 'while :; do :; done' &
        busy+=("$!")
    done
    echo "test.sh: under load: ${#busy[@]} busy loops (pids ${busy[*]})"
fi

summary=()
failed=0
for s in "${suites[@]}"; do
    echo "=== suite $s"
    start=$SECONDS
    status=0
    if [ "$s" = ctest ]; then
        run_ctest "$build" ctest -j "$(wait_jobs)" || status=$?
    else
        bash "$root/scripts/test-$s.sh" || status=$?
    fi
    case "$status" in
    0) verdict=passed ;;
    77) verdict=skipped ;;
    *)
        verdict="FAILED ($status)"
        failed=1
        ;;
    esac
    summary+=("$(printf '%-12s %-12s %4d s' "$s" "$verdict" $((SECONDS - start)))")
done

end_load
echo "=== suites${load:+ (under load)}"
printf '%s\n' "${summary[@]}"
if [ -n "${KELVANE_REPORT:-}" ]; then
    mkdir -p "$KELVANE_REPORT"
    printf '%s\n' "${summary[@]}" >>"$KELVANE_REPORT/suites.txt"
fi
exit "$failed"
