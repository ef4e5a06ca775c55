#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# man.sh on a copy of doc/ whose English page has a paragraph changed: the
# translation no longer follows, and man.sh says so.
# Usage: man_fixture.sh SOURCE_DIR
set -eu
src=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cp -R "$src/doc" "$tmp/doc"
sed 's/^Fill memory with 0xFF\.$/Fill the whole memory with 0xFF./' "$src/doc/chipburn.1" > "$tmp/doc/chipburn.1"
cmp -s "$src/doc/chipburn.1" "$tmp/doc/chipburn.1" && { echo "the fixture changed nothing"; exit 1; }
if sh "$src/tests/po/man.sh" "$src" "$tmp/doc" > "$tmp/out" 2>&1; then
    echo "man.sh passed pages whose translation does not follow:"
    cat "$tmp/out"
    exit 1
fi
grep -q 'does not follow the English pages' "$tmp/out" || { cat "$tmp/out"; exit 1; }
grep -q 'Fill the whole memory' "$tmp/out" || { cat "$tmp/out"; exit 1; }
echo "man.sh finds the changed paragraph"
