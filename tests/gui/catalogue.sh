#!/bin/sh
# SPDX-License-Identifier: GPL-2.0-or-later
# The window's messages (xgettext over its sources, the _() and N_() and
# tr_() marks) each have a translation in the PO file (msgcmp), which
# msgfmt --check takes. Usage: catalogue.sh POT PO SOURCE...
set -eu
pot=$1
po=$2
shift 2
xgettext --from-code=UTF-8 --keyword=_ --keyword=N_ --keyword=tr_ -o "$pot" "$@"
msgcmp "$po" "$pot"
msgfmt --check -o /dev/null "$po"
