#!/usr/bin/env bash
# The checks that keep the code healthy, as CI runs them:
#   format     every source file as .clang-format has it, by clang-format 19
#              on every release (Debian 12 and 13 both have clang-format-19;
#              their default formatters, 14 and 19, lay out some C++ apart)
#   cppcheck   no finding in the program and its tools
#   clang-tidy no finding (.clang-tidy) in the program and its tools
#   packages   debian/control's Build-Depends and scripts/packages.list's
#              run group name the same packages
#   sanitize   the tests of our own code again on a build with
#              AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz       the line assembly and parser, the settings file and the rigctld
#              protocol, under
#              libFuzzer for a minute each
# Give the names of the checks to run; none runs them all. The builds and the
# linters run a job per core, the sanitized tests several (scripts/jobs.sh);
# KELVANE_JOBS caps both.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/jobs.sh
jobs=$(build_jobs)
checks=("$@")
[ ${#checks[@]} -gt 0 ] || checks=(format packages cppcheck clang-tidy sanitize fuzz)

bash scripts/install-deps.sh check

sources() { git ls-files '*.cpp' '*.h'; }
ours() { git ls-files 'src/*.cpp' 'tools/*.cpp'; }
# The Windows program's own files build only with the cross compiler.
windows_only() { git ls-files 'src/win32/*.cpp'; }
host_only() { ours | grep -v -x -F -f <(windows_only); }

# Each check's time goes with the suites' (scripts/test.sh) when
# KELVANE_REPORT names a folder.
timed() {
    [ -z "${KELVANE_REPORT:-}" ] || {
        mkdir -p "$KELVANE_REPORT"
        printf '%-12s %-12s %4d s\n' "$1" "$2" $((SECONDS - start)) >>"$KELVANE_REPORT/suites.txt"
    }
}
trap 'timed "$check" FAILED' ERR

for check in "${checks[@]}"; do
    echo "== $check"
    start=$SECONDS
    case "$check" in
    format)
        sources | xargs clang-format-19 --dry-run --Werror || {
            echo "format: lay the files out with clang-format-19 -i FILE..." >&2
            false
        }
        ;;
    packages)
        # build-essential is every Debian build's without a word, and
        # debhelper-compat the package build's own, which apt-get build-dep
        # brings.
        listed=$(awk '!/^#/ && NF >= 2 && $2 == "run" && $1 != "build-essential" { print $1 }' \
            scripts/packages.list | sort -u)
        declared=$(awk '/^Build-Depends:/ { on = 1; sub(/^Build-Depends:/, ""); print; next }
                        on && /^[ \t]/ { print; next }
                        { on = 0 }' debian/control |
            tr ',' '\n' | sed -e 's/[[(<].*//' -e 's/:.*//' -e 's/[[:space:]]//g' |
            grep -v -x -e '' -e debhelper-compat | sort -u)
        if [ "$listed" != "$declared" ]; then
            echo "packages: debian/control's Build-Depends and the run group of scripts/packages.list differ:" >&2
            diff <(echo "$declared") <(echo "$listed") | sed -n 's/^< /  only in Build-Depends: /p; s/^> /  only in packages.list: /p' >&2
            false
        fi
        ;;
    cppcheck)
        # Newer cppchecks say when they limit their analysis of branches;
        # that is a note on the analysis, not a finding. The version string
        # comes from the build as a string, as it would (--max-configs keeps
        # every other configuration checked too).
        ours | xargs cppcheck --quiet --error-exitcode=1 --std=c++17 --language=c++ \
            --enable=warning,style,performance,portability --inline-suppr \
            --suppress=missingIncludeSystem --suppress=normalCheckLevelMaxBranches -I src \
            '-DKELVANE_VERSION="0"' --max-configs=12
        ;;
    clang-tidy)
        cmake -S . -B build-tidy -DKELVANE_TESTS=OFF -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
        # A file at a time on every core: clang-tidy works on one file
        # after another.
        host_only | xargs -P "$jobs" -n 1 clang-tidy -p build-tidy --quiet --warnings-as-errors='*' 2>/dev/null
        # The Windows files against the Windows build (scripts/build-windows.sh)
        # when there is one, with mingw-w64's C++ headers.
        if [ -f build-windows/compile_commands.json ]; then
            cxx=$(echo /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++)
            windows_only | xargs -P "$jobs" -n 1 clang-tidy -p build-windows --quiet --warnings-as-errors='*' \
                --extra-arg=--target=x86_64-w64-mingw32 --extra-arg=-isystem"$cxx" \
                --extra-arg=-isystem"$cxx/x86_64-w64-mingw32" 2>/dev/null
        fi
        ;;
    sanitize)
        cmake -S . -B build-asan -DKELVANE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
        cmake --build build-asan -j "$jobs"
        # SDL and X11 keep allocations for the life of the process; leaks are
        # valgrind's test to find, with its suppressions for those libraries.
        # Our own code runs in every test but these: valgrind's session (a
        # second checker of memory on top of this one), the soak (the same
        # code as the journeys, for longer: once per release is its run), the
        # roots tests (shell scripts and Debian roots, no code of ours) and
        # Wine's (the Windows program, which this build is not).
        (export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 &&
            run_ctest build-asan sanitize -j "$(wait_jobs)" -LE '^(valgrind|soak|roots|wine)$')
        ;;
    fuzz)
        bash fuzz/run-fuzz.sh 60
        ;;
    *)
        echo "unknown check: $check" >&2
        exit 2
        ;;
    esac
    timed "$check" passed
done
