#!/usr/bin/env bash
# scripts/run.sh keeps --real for itself and gives the program every other
# argument, as it was given, on the simulator and on the real ports alike,
# and ends with the program's status. With --demo, which opens no port, it
# starts no simulator.
#
#   run_sh_test.sh RECEIVER_SIM
#
# run.sh runs in a tree of its own shape (its scripts, a CMake project with
# its three targets, a build folder), so that its build touches nothing of
# the real one: the real receiver-sim, and a stand-in program that notes its
# arguments and the simulator's port it was pointed at.
set -euo pipefail
sim=${1:?usage: run_sh_test.sh RECEIVER_SIM}
source=$(cd "$(dirname "$0")/../.." && pwd)

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir "$tree/scripts" "$tree/build"
cp "$source/scripts/run.sh" "$source/scripts/install-deps.sh" "$source/scripts/packages.list" \
    "$tree/scripts/"
cat >"$tree/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.13)
project(run_sh_tree NONE)
foreach(t kelvane_sdl kelvane_assets receiver-sim)
  add_custom_target(${t})
endforeach()
EOF
cp "$sim" "$tree/build/receiver-sim"
cat >"$tree/build/kelvane_sdl" <<'EOF'
#!/bin/sh
{
    for a in "$@"; do echo "arg=[$a]"; done
    if [ -n "${KELVANE_PORT_DIR:-}" ] && [ -e "$KELVANE_PORT_DIR/com3" ]; then
        echo "port=com3"
    else
        echo "port=none"
    fi
} >"$REPORT"
exit "${STAND_IN_STATUS:-0}"
EOF
chmod 0755 "$tree/build/kelvane_sdl"

failures=0
#  run.sh's arguments (| between)   the program's (| between)   port   status
cases=(
    ""                                ""                          com3   0
    "--scale|2"                       "--scale|2"                 com3   0
    "--real"                          ""                          none   0
    "--scale|3|--real"                "--scale|3"                 none   0
    "--real|-p|/tmp/a b"              "-p|/tmp/a b"               none   4
    "--port|/tmp/a b|-s|1"            "--port|/tmp/a b|-s|1"      com3   3
    "--demo"                          "--demo"                    none   0
    "--scale|2|-d"                    "--scale|2|-d"              none   5
)
for ((i = 0; i < ${#cases[@]}; i += 4)); do
    IFS='|' read -r -a given <<<"${cases[i]}"
    IFS='|' read -r -a passed <<<"${cases[i + 1]}"
    want=$( (for a in "${passed[@]}"; do echo "arg=[$a]"; done; echo "port=${cases[i + 2]}"))
    rm -f "$tree/report" "$tree/build/receiver-sim.log"
    status=0
    REPORT="$tree/report" STAND_IN_STATUS=${cases[i + 3]} \
        bash "$tree/scripts/run.sh" "${given[@]}" >"$tree/log" 2>&1 || status=$?
    got=$(cat "$tree/report" 2>/dev/null || echo "(the program did not run)")
    # The simulator logs into build/ from its start on.
    if [ "${cases[i + 2]}" = none ] && [ -e "$tree/build/receiver-sim.log" ]; then
        echo "FAIL: run.sh ${cases[i]}: started the simulator, which nothing uses"
        cat "$tree/log"
        failures=$((failures + 1))
    fi
    if [ "$got" != "$want" ] || [ "$status" -ne "${cases[i + 3]}" ]; then
        echo "FAIL: run.sh ${cases[i]}: status $status (want ${cases[i + 3]}), the program got:"
        echo "$got"
        echo "want:"
        echo "$want"
        cat "$tree/log"
        failures=$((failures + 1))
    fi
done
[ "$failures" -eq 0 ] || exit 1
echo "all passed"
