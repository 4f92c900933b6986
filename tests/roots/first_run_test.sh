#!/usr/bin/env bash
# The roots tests on their first run, on a machine that lacks their tools:
# a fresh copy of a Debian root (in-root.sh --fresh: it takes itself for a
# machine of its own), the source tree at a path under /tmp, as a user's
# clone in /tmp/kelvane is.
#
#   1. Started together without bwrap and mmdebstrap, the two roots tests
#      each skip, saying why in one line, and neither installs anything.
#   2. scripts/install-deps.sh, twice at once, installs them: both succeed.
#   3. Started together again, on this first run with their tools, both
#      pass.
#
# The cached roots come in read-only, so that the copy makes none of its
# own. Needs root and Debian's archive; exits 77, skipped, where in-root.sh
# cannot run (in-root.sh --check) or already inside a root.
set -euo pipefail
# shellcheck source=tests/roots/copy.sh
. "$(dirname "$0")/copy.sh"

# The roots test inside takes the release the copy is not: both roots are
# made here before the copy starts, so that the copy's tests find them.
make_roots bookworm trixie

# shellcheck disable=SC2016 # expanded inside
bash "$in_root" "$suite" --fresh --overlay "$source:/tmp/kelvane" \
    --ro-bind "$cache/roots:/var/cache/kelvane/roots" --chdir /tmp/kelvane -- bash -c '
    set -uo pipefail
    failures=0
    fail() {
        echo "FAIL: $*"
        failures=$((failures + 1))
    }
    # Both at once; their output kept apart, their statuses in $a and $b.
    together() {
        bash tests/roots/in_root_test.sh >in_root.log 2>&1 &
        local p1=$!
        bash tests/roots/no_mounts_test.sh >no_mounts.log 2>&1 &
        local p2=$!
        a=0 b=0
        wait "$p1" || a=$?
        wait "$p2" || b=$?
    }
    missing() { ! command -v bwrap >/dev/null && ! command -v mmdebstrap >/dev/null; }

    missing || fail "the fresh root already has bwrap or mmdebstrap"
    echo "== without their tools"
    together
    for t in in_root:$a no_mounts:$b; do
        log=${t%%:*}.log
        [ "${t#*:}" -eq 77 ] || fail "${t%%:*}: status ${t#*:}, not 77: $(cat "$log")"
        [ "$(grep -vc "^==" "$log")" -eq 1 ] || fail "${t%%:*}: not one line: $(cat "$log")"
        grep -q "no bwrap" "$log" || fail "${t%%:*}: does not say what is missing: $(cat "$log")"
        cat "$log"
    done
    missing || fail "a test installed bwrap or mmdebstrap"

    echo "== install-deps.sh twice at once"
    bash scripts/install-deps.sh ci >deps1.log 2>&1 &
    p1=$!
    bash scripts/install-deps.sh ci >deps2.log 2>&1 &
    p2=$!
    s1=0 s2=0
    wait "$p1" || s1=$?
    wait "$p2" || s2=$?
    [ "$s1" -eq 0 ] || fail "the first install-deps.sh: status $s1: $(tail -n 5 deps1.log)"
    [ "$s2" -eq 0 ] || fail "the second install-deps.sh: status $s2: $(tail -n 5 deps2.log)"

    echo "== their first run with their tools"
    together
    [ "$a" -eq 0 ] || fail "in_root: status $a: $(cat in_root.log)"
    [ "$b" -eq 0 ] || fail "no_mounts: status $b: $(cat no_mounts.log)"
    [ "$failures" -eq 0 ] || exit 1
    echo "all passed"
'
