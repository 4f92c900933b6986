# shellcheck shell=bash
# How many jobs the scripts run at once, and the CTest runs they share;
# sourced by test.sh, the suites and check.sh.
#
#   build_jobs   the cores this process may use (nproc, which follows
#                taskset): compilers, linters, fuzzers are busy every moment
#   wait_jobs    several per core: the GUI, end-to-end and Wine tests spend
#                their time waiting on Xvfb, pseudo-terminals and the
#                program's time-outs, not on a core
#
# KELVANE_JOBS, when set, caps both. A test that is busy on a core of its own
# (valgrind, a build) says so with the CTest property PROCESSORS, and one
# that cannot share a resource with RESOURCE_LOCK or a fixture, so that a
# high job count stays safe.

# Tests of the waiting kind at once per core: on 2 cores the whole CTest
# suite passed at 12 at once; 4 leaves room for a machine busy otherwise.
kelvane_waits_per_core=4

cap_jobs() {
    local n=$1
    if [ -n "${KELVANE_JOBS:-}" ] && [ "$KELVANE_JOBS" -lt "$n" ]; then
        n=$KELVANE_JOBS
    fi
    [ "$n" -ge 1 ] || n=1
    echo "$n"
}
build_jobs() { cap_jobs "$(nproc)"; }
wait_jobs() { cap_jobs $(($(nproc) * kelvane_waits_per_core)); }

# ctest in the build folder given, with a name for its report: when
# KELVANE_REPORT names a folder, the run's JUnit report goes there as
# NAME.xml, from which .ci/run tells the slowest tests of all its passes.
# The arguments after the name are ctest's.
run_ctest() {
    local build=$1 name=$2
    shift 2
    local report=()
    if [ -n "${KELVANE_REPORT:-}" ]; then
        mkdir -p "$KELVANE_REPORT"
        report=(--output-junit "$KELVANE_REPORT/${name// /_}.xml")
    fi
    (cd "$build" && ctest --output-on-failure --timeout 600 "${report[@]}" "$@")
}
