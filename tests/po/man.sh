#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The manual pages' translations are in step with the English pages: on a
# copy of DOC (doc/), po4a brings the template and the catalogues up to
# date; the template must be the one kept, and each language of po4a.cfg
# must translate every paragraph, none fuzzy (a paragraph changed in
# English), none untranslated (a new one).
# Usage: man.sh SOURCE_DIR DOC
set -eu
src=$1
doc=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -R "$doc" "$tmp/doc"
sh "$src/doc/po4a.sh" "$tmp/doc" > "$tmp/po4a.out"
fail=0
if ! diff -u -I '^"POT-Creation-Date: ' "$doc/po/man.pot" "$tmp/doc/po/man.pot" > "$tmp/diff"; then
    echo "doc/po/man.pot is not the template of the pages" \
         "(cmake --build BUILD --target chipburn-man-pot makes it):" >&2
    head -n 40 "$tmp/diff" >&2
    fail=1
fi
langs=$(sed -n 's/^\[po4a_langs\] *//p' "$doc/po4a.cfg")
[ -n "$langs" ] || { echo "$doc/po4a.cfg: no language" >&2; exit 1; }
for lang in $langs; do
    stats=$(LC_ALL=C msgfmt --check --statistics -o /dev/null "$tmp/doc/po/$lang.po" 2>&1) || {
        echo "$stats" >&2
        fail=1
        continue
    }
    echo "$lang: $stats"
    case $stats in
    *fuzzy* | *untranslated*)
        echo "doc/po/$lang.po does not follow the English pages: $stats" >&2
        LC_ALL=C msgattrib --only-fuzzy --no-obsolete "$tmp/doc/po/$lang.po" | head -n 30 >&2
        LC_ALL=C msgattrib --untranslated --no-obsolete "$tmp/doc/po/$lang.po" | head -n 30 >&2
        fail=1
        ;;
    esac
done
[ "$fail" -eq 0 ] && echo "every paragraph of the pages is translated into: $langs"
exit "$fail"
