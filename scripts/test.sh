#!/usr/bin/env bash
# Builds Kelvane and runs every test, after installing whatever Debian
# packages are missing. Tests play the receiver on pseudo-terminals and open
# their windows in their own Xvfb servers: no receiver and no display needed.
#
#   test.sh              every suite: the CTest suite, then each extra suite
#   test.sh SUITE...     only these: ctest, or NAME for scripts/test-NAME.sh
#
# An extra suite is a script scripts/test-NAME.sh, found by its name. It runs
# from the clone's top folder after the build, as `bash scripts/test-NAME.sh`,
# with KELVANE_BUILD (the built folder) and KELVANE_JOBS (how many jobs it may
# run at once) in its environment; KELVANE_IN_ROOT is set (to the suite's
# name) when it runs inside a root of scripts/in-root.sh. It exits 0 when it
# passes, 77 when it cannot run here (after saying why), anything else when
# it fails. Every suite runs even when one before it failed; the status is
# then 1.
#
# KELVANE_JOBS (default: all cores) caps the parallel jobs of the build and
# of the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
export KELVANE_BUILD="$build"
export KELVANE_JOBS=${KELVANE_JOBS:-$(nproc)}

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
# or fails at another's apt. The groups are scripts/packages.list's.
#  suite     its groups
needs=(
    "ctest     test ci"
    "sdl       test"
    "windows   test windows"
    "package   test package ci"
)
groups=(test)
for s in "${suites[@]}"; do
    for n in "${needs[@]}"; do
        read -r name wanted <<<"$n"
        # shellcheck disable=SC2206 # the groups are words
        [ "$name" != "$s" ] || groups+=($wanted)
    done
done
bash "$root/scripts/install-deps.sh" "${groups[@]}"

# The folder may have been configured without the tests by run.sh.
bash "$root/scripts/build.sh" "$build" -DKELVANE_TESTS=ON
cd "$root"

summary=()
failed=0
for s in "${suites[@]}"; do
    echo "=== suite $s"
    start=$SECONDS
    status=0
    if [ "$s" = ctest ]; then
        (cd "$build" && ctest --output-on-failure -j "$KELVANE_JOBS" --timeout 600) || status=$?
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

echo "=== suites"
printf '%s\n' "${summary[@]}"
exit "$failed"
