#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The menu's layout in a catalogue: each menu line (a text, tabs, a capital
letter) is translated into a line that ends in the same letter, at the same
column (tab stops every 8). Reads a catalogue without line wrapping
(msgcat --no-wrap) on standard input; names each line that breaks it and
exits 1.
"""
import re
import sys

LINE = re.compile(r"(.*[^\t])(\t+)([A-Z])")


def column(text):
    col = 0
    for c in text:
        col = (col // 8 + 1) * 8 if c == "\t" else col + 1
    return col


def unquote(s):
    return re.sub(r'\\(.)', lambda m: {"n": "\n", "t": "\t"}.get(m.group(1), m.group(1)), s)


def main():
    po = sys.stdin.read()
    bad = 0
    for mid, mstr in re.findall(r'^msgid "(.*)"\nmsgstr "(.*)"$', po, re.M):
        mid, mstr = unquote(mid), unquote(mstr)
        m = LINE.fullmatch(mid)
        if not m:
            continue
        want = column(m.group(1) + m.group(2))
        t = LINE.fullmatch(mstr)
        if not t or t.group(3) != m.group(3) or column(t.group(1) + t.group(2)) != want:
            print("menu line %r: %r does not put %s at column %d" % (mid, mstr, m.group(3), want))
            bad = 1
    return bad


if __name__ == "__main__":
    sys.exit(main())
