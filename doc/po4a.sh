#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# Brings the template of the manual pages' paragraphs (po/man.pot) and each
# language's catalogue (po/LANG.po) up to date with the English pages, in
# the folder DOC (doc/ or a copy of it): a paragraph changed in English
# becomes a fuzzy or untranslated message of every language.
# (--force: po4a would otherwise skip a template whose file is newer than
# the pages, as a checkout or a merge can leave it.)
# Usage: po4a.sh DOC
set -eu
cd "$1"
po4a --force --no-translations --package-name chipburn \
    --msgid-bugs-address maintainers@users.noreply.c-seed-5c64f770.example \
    --copyright-holder "chipburn's authors" po4a.cfg
# The template's first comment says what it is (po4a writes its own).
if ! head -n 1 po/man.pot | grep -q SPDX; then
    {
        echo "# SPDX-License-Identifier: GPL-2.0-or-later"
        echo "# chipburn's manual pages: the template of their paragraphs, made by po4a."
        echo "# Do not edit: run  cmake --build BUILD --target chipburn-man-pot"
        sed '1,/^#$/d' po/man.pot
    } > po/man.pot.new
    mv po/man.pot.new po/man.pot
fi
