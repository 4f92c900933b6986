#!/bin/sh
# Validates the AppStream metainfo as software centres read it and fails on
# any error or warning, with one exception: the project has no public
# homepage yet, which AppStream 1.0 (Debian 13) warns about and 0.16
# (Debian 12) does not. Add the <url type="homepage"> once there is one, and
# drop the exception here and the lintian one in scripts/test-package.sh.
#
#   check_metainfo.sh FILE     the metainfo file alone
#   check_metainfo.sh DIR      an installed tree (usr/share/metainfo and the
#                              menu entries it launches), as lintian checks
#                              a package
set -u
what=validate
[ -d "$1" ] && what=validate-tree
# Issue lines are "S: ID:LINE: tag ...", S the severity; validate-tree
# indents them under the file's name.
homepage='^ *W: [^ ]+ url-homepage-missing$'
out=$(appstreamcli "$what" --no-net --pedantic "$1" 2>&1)
status=$?
printf '%s\n' "$out"
if printf '%s\n' "$out" | grep -E '^ *[EW]: ' | grep -Eqv "$homepage"; then
    echo "check_metainfo: $1 has errors or warnings" >&2
    exit 1
fi
# A failure with no issue but the homepage's is the validator's own.
if [ "$status" -ne 0 ] && ! printf '%s\n' "$out" | grep -Eq "$homepage"; then
    echo "check_metainfo: appstreamcli $what ended with $status" >&2
    exit 1
fi
exit 0
