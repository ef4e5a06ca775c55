#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# check.sh on a copy of the sources that it must refuse: a new text marked
# in the sources (missing from the template, then, with the template made
# again, untranslated), a translation whose conversions differ from its
# source text's (printf's conversions, and the window's %1 of
# QString::arg), and a menu line whose letter moved.
# Usage: fixture.sh SOURCE_DIR LANG...
set -eu
src=$1
shift
lang=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
copy() {
    rm -rf "$tmp/src"
    mkdir "$tmp/src"
    (cd "$src" && tar cf - po app front menu oneshot image device adapter timing platform sim gui) |
        (cd "$tmp/src" && tar xf -)
}
# refused SAYING: check.sh fails on the copy and says SAYING.
refused() {
    if sh "$src/tests/po/check.sh" "$tmp/src" "$@" > "$tmp/out" 2>&1; then
        echo "check.sh passed a copy it must refuse:"
        cat "$tmp/out"
        exit 1
    fi
}
says() {
    grep -q -- "$1" "$tmp/out" || { echo "check.sh did not say \"$1\":"; cat "$tmp/out"; exit 1; }
}

copy
sh "$src/tests/po/check.sh" "$tmp/src" "$@" > "$tmp/out" 2>&1 || { cat "$tmp/out"; exit 1; }

printf '#include "../platform/msg.h"\nconst char *fresh(void) { return _("Un testo nuovo"); }\n' \
    > "$tmp/src/front/fresh.cpp"
refused "$@"
says 'po/chipburn.pot is not the template'
says 'Un testo nuovo'
sh "$tmp/src/po/pot.sh" "$tmp/src" "$tmp/src/po/chipburn.pot"
refused "$@"
says 'used but not defined'

copy
sed 's/^msgstr "Line %u: bad checksum.\\n"$/msgstr "Line %s: bad checksum.\\n"/' \
    "$src/po/$lang.po" > "$tmp/src/po/$lang.po"
cmp -s "$src/po/$lang.po" "$tmp/src/po/$lang.po" && { echo "the fixture changed nothing"; exit 1; }
refused "$@"
says 'format specifications'

# The window's texts: a translation that drops QString::arg's %1.
copy
sed 's/^msgstr "Buffer saved to %1\."$/msgstr "Buffer saved to %2."/' "$src/po/$lang.po" > "$tmp/src/po/$lang.po"
cmp -s "$src/po/$lang.po" "$tmp/src/po/$lang.po" && { echo "the fixture changed nothing"; exit 1; }
refused "$@"
says "for argument 1 doesn't exist in 'msgstr'"

copy
sed 's/^msgstr "Exit\\t\\t\\tX"$/msgstr "Exit\\t\\tX"/' "$src/po/$lang.po" > "$tmp/src/po/$lang.po"
cmp -s "$src/po/$lang.po" "$tmp/src/po/$lang.po" && { echo "the fixture changed nothing"; exit 1; }
refused "$@"
says 'does not put X at column 24'
echo "check.sh refuses a new text, an untranslated one, a changed format (printf's and Qt's)" \
    "and a menu line out of place"
