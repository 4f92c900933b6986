#!/bin/sh
# The version has one source, CMake's project(VERSION); the other places
# that name it must follow: the package's changelog, the program's
# --version, the newest release of the AppStream metainfo, whose date is
# the changelog entry's, and the title line of each manual page.
#
#   versions_agree.sh VERSION CHANGELOG PROGRAM METAINFO MANPAGE...
set -u
version=$1 changelog=$2 program=$3 metainfo=$4
shift 4
failed=0
differs() {
    echo "$1 says \"$2\", CMake says \"$version\"" >&2
    failed=1
}

# The first line of the newest entry: "kelvane (VERSION) DIST; urgency=...".
got=$(sed -n '1s/^kelvane (\([^)]*\)).*/\1/p' "$changelog")
[ "$got" = "$version" ] || differs "$changelog" "$got"

for manpage in "$@"; do
    got=$(sed -n 's/^\.TH [^ ]* [^ ]* [^ ]* "Kelvane \([^"]*\)".*/\1/p' "$manpage")
    [ "$got" = "$version" ] || differs "$manpage" "$got"
done

# The releases are listed newest first, one <release version=".." date=".."/> a line.
release=$(grep -m 1 '<release ' "$metainfo")
got=$(printf '%s\n' "$release" | sed -n 's/.* version="\([^"]*\)".*/\1/p')
[ "$got" = "$version" ] || differs "$metainfo" "$got"
# The entry's trailer: " -- NAME <ADDRESS>  DAY, DD MON YYYY HH:MM:SS ZONE".
stamp=$(sed -n '/^ -- /{s/.*>  //p;q}' "$changelog")
day=$(date -u -d "$stamp" +%Y-%m-%d 2>/dev/null) || day="(no date in \"$stamp\")"
got=$(printf '%s\n' "$release" | sed -n 's/.* date="\([^"]*\)".*/\1/p')
if [ "$got" != "$day" ]; then
    echo "$metainfo releases $version on \"$got\", $changelog on $day" >&2
    failed=1
fi

# Run with no display and an empty port folder: a program that
# did not know the option would start up and search, and must not reach a
# real device or hang the test.
ports=$(mktemp -d) || exit 1
trap 'rm -rf "$ports"' EXIT
out=$(SDL_VIDEODRIVER=dummy KELVANE_PORT_DIR=$ports \
    timeout -s KILL 10 "$program" --version </dev/null 2>"$ports/stderr")
status=$?
if [ "$status" -ne 0 ]; then
    echo "$program --version: exit $status" >&2
    cat "$ports/stderr" >&2
    failed=1
fi
[ "$out" = "kelvane $version" ] || differs "$program --version" "$out"
exit "$failed"
