#!/usr/bin/env bash
# Every path of the tree that README.md and docs/*.md name in backticks is
# there. A path of the tree is one whose first folder is one of the tree's
# own top-level folders (src/, dist/, tests/ ...): `build/...`, `/dev/...`,
# `~/.config/...` and the installed `share/kelvane` are not, and are left
# alone. Each word of a quoted command counts (`sh dist/make-icon.sh`) but
# for a command that starts with `cd`, whose paths are the other folder's;
# a word in capitals stands for any name (`scripts/test-NAME.sh`), and
# `{a,b}` for each of a and b.
#
# Usage: paths_named.sh SOURCE_DIR
set -euo pipefail
root=${1:?usage: paths_named.sh SOURCE_DIR}
cd "$root"

# The tree's top-level folders: those git keeps, or, outside a clone, those
# there are less the build folders.
tops=()
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    mapfile -t tops < <(git ls-files | awk -F/ 'NF > 1 { print $1 }' | sort -u)
else
    for d in */ .[!.]*/; do
        [ -d "$d" ] || continue
        d=${d%/}
        case "$d" in build*) continue ;; esac
        tops+=("$d")
    done
fi
[ ${#tops[@]} -gt 0 ] || { echo "paths_named.sh: no folders in $root" >&2; exit 1; }

is_top() {
    local t
    for t in "${tops[@]}"; do
        [ "$t" = "$1" ] && return 0
    done
    return 1
}

# Whether a path, with its capitals and braces, names something there.
there() {
    local pattern=$1
    # NAME, VERSION, ... stand for any name.
    pattern=$(printf '%s' "$pattern" | sed -E 's/[A-Z][A-Z_]{2,}/*/g')
    local -a found
    shopt -s nullglob
    # shellcheck disable=SC2206 # the pattern is to be expanded here
    eval "found=($(printf '%s' "$pattern" | sed -E 's/([^*{},/A-Za-z0-9._-])/\\\1/g'))"
    shopt -u nullglob
    [ ${#found[@]} -gt 0 ] || return 1
    local f
    for f in "${found[@]}"; do
        [ -e "$f" ] || return 1
    done
}

missing=0
checked=0
for doc in README.md docs/*.md; do
    [ -f "$doc" ] || continue
    # Each `quoted` text with its line number; code blocks are commands and
    # output, not names.
    while IFS=$'\t' read -r line text; do
        case "$text" in "cd "*) continue ;; esac
        read -ra words <<<"$text"
        for word in "${words[@]}"; do
            case "$word" in */*) ;; *) continue ;; esac
            is_top "${word%%/*}" || continue
            checked=$((checked + 1))
            if ! there "$word"; then
                echo "$doc:$line: \`$word\` is not in the tree"
                missing=$((missing + 1))
            fi
        done
    done < <(awk '
        /^```/ { block = !block; next }
        block { next }
        {
            s = $0
            while (match(s, /`[^`]+`/)) {
                printf "%d\t%s\n", NR, substr(s, RSTART + 1, RLENGTH - 2)
                s = substr(s, RSTART + RLENGTH)
            }
        }' "$doc")
done

[ "$checked" -gt 0 ] || { echo "paths_named.sh: no path of the tree named in the guides" >&2; exit 1; }
if [ "$missing" -gt 0 ]; then
    echo "paths_named.sh: $missing of the $checked paths named in the guides are missing"
    exit 1
fi
echo "paths_named.sh: all $checked paths named in the guides are there"
