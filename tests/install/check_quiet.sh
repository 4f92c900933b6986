#!/bin/sh
# Runs a command and fails when it exits non-zero or prints anything.
# With --ignore-stdout only standard error has to stay empty (man writes the
# page to standard output and its warnings to standard error).
ignore_stdout=0
if [ "${1:-}" = --ignore-stdout ]; then
    ignore_stdout=1
    shift
fi
out=$(mktemp) || exit 1
err=$(mktemp) || exit 1
trap 'rm -f "$out" "$err"' EXIT
"$@" >"$out" 2>"$err"
status=$?
[ "$ignore_stdout" = 1 ] && : >"$out"
if [ "$status" -ne 0 ] || [ -s "$out" ] || [ -s "$err" ]; then
    echo "$*: exit $status" >&2
    cat "$out" "$err" >&2
    exit 1
fi
exit 0
