#!/usr/bin/env bash
# The manual page's synopsis names the command a user types, the launcher
# on the PATH: each of its forms begins with kelvane, and the program
# behind the launcher (libexec's kelvane_sdl) is not one of them.
set -euo pipefail
page=${1:?usage: synopsis.sh MANPAGE}
synopsis=$(awk '/^\.SH /{on = ($2 == "SYNOPSIS")} on && !/^\.SH /' "$page")
[ -n "$synopsis" ] || { echo "synopsis.sh: $page has no SYNOPSIS" >&2; exit 1; }
# A form starts the section or follows a .PP.
forms=$(printf '%s\n' "$synopsis" | awk 'NR == 1 || prev == ".PP" {print} {prev = $0}')
bad=$(printf '%s\n' "$forms" | grep -vx '\.B kelvane' || true)
if [ -n "$bad" ]; then
    echo "synopsis.sh: forms that do not begin with kelvane:" >&2
    printf '  %s\n' "$bad" >&2
    exit 1
fi
if printf '%s\n' "$synopsis" | grep -q 'kelvane_sdl'; then
    echo "synopsis.sh: the synopsis names kelvane_sdl, which is not on the PATH" >&2
    exit 1
fi
echo "synopsis: $(printf '%s\n' "$forms" | wc -l) forms, each kelvane"
