#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The template of chipburn's messages, made from the sources by xgettext.
# Usage: pot.sh SOURCE_DIR OUTPUT
# The folders whose sources show texts (gui/ too where it is there); the
# keywords of platform/msg.h: _ and N_, and msgn for the forms of a count;
# and the window's tr_, _()'s text as a QString (gui/).
# Formats go to the console's printf-like functions and the bench's
# sim_fail: xgettext marks them c-format, and msgfmt --check then holds a
# translation to the same conversions in the same order. The window's
# texts take QString::arg's %1, %2: --qt marks them qt-format, which
# msgfmt --check holds to the same numbers.
set -eu
src=$1
out=$2
cd "$src"
dirs=""
for d in app front menu oneshot image device adapter timing platform/linux sim gui; do
    [ -d "$d" ] && dirs="$dirs $d"
done
# shellcheck disable=SC2086 # the folders are words
files=$(find $dirs -type f \( -name '*.cpp' -o -name '*.h' \) | LC_ALL=C sort)
# shellcheck disable=SC2086 # the file names have no blanks
xgettext --language=C++ --from-code=UTF-8 --sort-by-file --add-location=file \
    --add-comments=TRANSLATORS: -k -k_ -kN_ -kmsgn:1,2 -ktr_ --qt \
    --flag=con_printf:1:c-format --flag=con_error:1:c-format --flag=say:1:c-format \
    --flag=sim_fail:1:c-format \
    --package-name=chipburn \
    --msgid-bugs-address=maintainers@users.noreply.c-seed-5c64f770.example \
    -o "$out.tmp" $files
# The header's comment says what the file is; without the creation date,
# the same sources make the same template.
{
    echo "# SPDX-License-Identifier: GPL-2.0-or-later"
    echo "# chipburn's messages: the template, made by po/pot.sh from the sources."
    echo "# Do not edit: run  cmake --build BUILD --target chipburn-pot"
    sed -e '1,/^#$/d' -e '/^"POT-Creation-Date: /d' "$out.tmp"
} > "$out"
rm -f "$out.tmp"
