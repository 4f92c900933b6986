#!/usr/bin/env bash
# CI's first run on a new machine: in a fresh copy of a Debian root holding
# Debian's base and git alone (in-root.sh --fresh: it takes itself for a
# machine of its own), `.ci/run --setup`, the step that comes before every
# pass, installs what starts a root, so that the pass of the other release,
# which starts beside the host pass and before the host pass has installed
# anything, finds it: a root of the other release then starts from inside.
#
# The cached roots come in read-only, so that the copy makes none of its
# own. Needs root and Debian's archive; exits 77, skipped, where in-root.sh
# cannot run (in-root.sh --check) or already inside a root.
set -euo pipefail
# shellcheck source=tests/roots/copy.sh
. "$(dirname "$0")/copy.sh"

# Inside the copy, CI's other release is the host's: both roots are made
# here, before the copy starts.
make_roots bookworm trixie

# shellcheck disable=SC2016 # expanded inside
bash "$in_root" "$suite" --fresh --overlay "$source:/tmp/kelvane" \
    --ro-bind "$cache/roots:/var/cache/kelvane/roots" --chdir /tmp/kelvane -- bash -c '
    set -uo pipefail
    fail() {
        echo "FAIL: $*"
        exit 1
    }
    apt-get -q update >apt.log 2>&1 && apt-get -q install -y --no-install-recommends git >>apt.log 2>&1 ||
        fail "git could not be installed: $(tail -n 3 apt.log)"
    ! command -v bwrap >/dev/null && ! command -v mmdebstrap >/dev/null ||
        fail "the fresh root already has bwrap or mmdebstrap"

    . /etc/os-release
    case "$VERSION_CODENAME" in
    trixie) other=bookworm ;;
    *) other=trixie ;;
    esac

    echo "== .ci/run --setup"
    CI=true bash .ci/run --setup </dev/null || fail ".ci/run --setup: status $?"

    echo "== the $other root from inside"
    out=$(bash scripts/in-root.sh "$other" -- sh -c ". /etc/os-release; echo \"\$VERSION_CODENAME\"" 2>&1) ||
        fail "the $other root did not start: $out"
    printf "%s\n" "$out" | grep -qx "$other" || fail "the root is not $other: $out"
    echo "started: $other"
'
