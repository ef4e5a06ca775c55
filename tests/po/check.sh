#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The catalogues are complete: po/chipburn.pot is the template that
# po/pot.sh makes from the sources now, and each language's LANG.po gives
# every message of it, none fuzzy, none untranslated, none that the sources
# no longer have, each with the same format conversions as its source text
# (msgfmt --check).
# And the menu keeps its layout: each translated menu line ends in the
# same letter, at column 24 (tab stops every 8), as the Italian ones.
# Usage: check.sh SOURCE_DIR LANG...
set -eu
here=$(cd "$(dirname "$0")" && pwd)
src=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
sh "$src/po/pot.sh" "$src" "$tmp/chipburn.pot"
if ! diff -u "$src/po/chipburn.pot" "$tmp/chipburn.pot" > "$tmp/diff"; then
    echo "po/chipburn.pot is not the template of the sources" \
         "(cmake --build BUILD --target chipburn-pot makes it):" >&2
    head -n 40 "$tmp/diff" >&2
    fail=1
fi
for lang in "$@"; do
    po=$src/po/$lang.po
    if ! stats=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$po" 2>&1); then
        echo "$stats" >&2
        fail=1
        continue
    fi
    echo "$lang: $stats"
    case $stats in
    *fuzzy* | *untranslated* | *warning*)
        echo "$po: not every message translated: $stats" >&2
        fail=1
        ;;
    esac
    # The menu's lines: a text, tabs, the letter.
    if ! LC_ALL=C msgcat --no-wrap "$po" | python3 "$here/menu_layout.py" >&2; then
        fail=1
    fi
    # Every message of the sources translated, and no message they lack.
    if ! LC_ALL=C msgcmp "$po" "$tmp/chipburn.pot" > "$tmp/cmp" 2>&1 || grep -q 'not used' "$tmp/cmp"; then
        cat "$tmp/cmp" >&2
        fail=1
    fi
done
[ "$fail" -eq 0 ] && echo "every message of the sources is in the template and translated"
exit "$fail"
