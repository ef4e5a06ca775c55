#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
# Draws doc/bridge-wiring.png, the bridge's wiring, from the wiring table of
# doc/bridge.md (its one description): the Arduino's pins on the left, the
# DB-25 on the right, a wire per row, a resistor where the row has one.
# Usage: scripts/bridge-wiring.py   (needs python3 and ImageMagick's convert)
import os
import re
import subprocess
import sys
import tempfile

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
doc = os.path.join(root, "doc", "bridge.md")
out = os.path.join(root, "doc", "bridge-wiring.png")


def rows_of(text):
    """The wiring table: the rows under the header that starts "| signal |"."""
    lines = text.splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith("| signal | PC register bit |"))
    head = [c.strip() for c in lines[start].strip("|").split("|")]
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip("|").split("|")]
        rows.append(dict(zip(head, cells)))
    return rows


def esc(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def svg(rows):
    step, top = 38, 90
    height = top + step * len(rows) + 60
    width = 980
    left_x, left_w = 40, 230    # the Arduino
    right_x, right_w = 700, 240 # the DB-25
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}">',
        f'<rect width="{width}" height="{height}" fill="white"/>',
        '<style>text { font-family: DejaVu Sans, sans-serif; font-size: 15px; }'
        ' .title { font-size: 18px; font-weight: bold; } .small { font-size: 13px; fill: #444; }</style>',
        f'<rect x="{left_x}" y="{top - 50}" width="{left_w}" height="{step * len(rows) + 70}"'
        ' rx="10" fill="#dde8f4" stroke="#234" stroke-width="2"/>',
        f'<text class="title" x="{left_x + 14}" y="{top - 24}">Arduino Nano / Uno</text>',
        f'<text class="small" x="{left_x + 14}" y="{top - 6}">ATmega328P, 5 V, 16 MHz; USB to the PC</text>',
        f'<rect x="{right_x}" y="{top - 50}" width="{right_w}" height="{step * len(rows) + 70}"'
        ' rx="10" fill="#eee6d8" stroke="#432" stroke-width="2"/>',
        f'<text class="title" x="{right_x + 14}" y="{top - 24}">DB-25 female</text>',
        f'<text class="small" x="{right_x + 14}" y="{top - 6}">the adapter plugs in here</text>',
    ]
    for i, r in enumerate(rows):
        y = top + step * i + 20
        pin = r["Arduino pin"]
        port = r["ATmega328P pin"]
        db = r["DB-25 pin"]
        signal = r["signal"]
        bit = r["PC register bit"]
        colour = "#1a5fb4" if signal.startswith("Data") else "#222" if signal == "Ground" else "#c01c28"
        x0, x1 = left_x + left_w, right_x
        out.append(f'<circle cx="{x0}" cy="{y}" r="4" fill="{colour}"/>')
        out.append(f'<circle cx="{x1}" cy="{y}" r="4" fill="{colour}"/>')
        out.append(f'<text x="{left_x + 14}" y="{y + 5}">{esc(pin)}</text>')
        out.append(f'<text class="small" x="{left_x + 70}" y="{y + 5}">{esc(port)}</text>')
        out.append(f'<text x="{right_x + 14}" y="{y + 5}">pin {esc(db)}</text>')
        out.append(f'<text class="small" x="{right_x + 100}" y="{y + 5}">{esc(signal)}</text>')
        resistor = r["in series"] not in ("—", "-", "")
        if resistor:
            rx, rw = 430, 70
            out.append(f'<line x1="{x0}" y1="{y}" x2="{rx}" y2="{y}" stroke="{colour}" stroke-width="2"/>')
            out.append(f'<rect x="{rx}" y="{y - 8}" width="{rw}" height="16" fill="white"'
                       f' stroke="{colour}" stroke-width="2"/>')
            out.append(f'<text class="small" x="{rx + 14}" y="{y + 5}">{esc(r["in series"])}</text>')
            out.append(f'<line x1="{rx + rw}" y1="{y}" x2="{x1}" y2="{y}" stroke="{colour}"'
                       ' stroke-width="2"/>')
        else:
            out.append(f'<line x1="{x0}" y1="{y}" x2="{x1}" y2="{y}" stroke="{colour}" stroke-width="2"/>')
        if bit not in ("—", "-"):
            out.append(f'<text class="small" x="{x0 + 12}" y="{y - 6}">{esc(bit)}</text>')
    note = ("D0/D1: the serial line; D13 (the bootloader's LED) and the other pins: not connected. "
            "Inverted: a PC's connector inverts the bit.")
    out.append(f'<text class="small" x="{left_x}" y="{height - 18}">{esc(note)}</text>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def main():
    with open(doc, encoding="utf-8") as f:
        rows = rows_of(f.read())
    if len(rows) != 13:
        sys.exit(f"bridge-wiring.py: {doc}: {len(rows)} rows in the wiring table, 13 expected")
    with tempfile.TemporaryDirectory() as tmp:
        name = os.path.join(tmp, "wiring.svg")
        with open(name, "w", encoding="utf-8") as f:
            f.write(svg(rows))
        # No dates in the PNG: the same table gives the same file.
        subprocess.run(["convert", name, "-define", "png:exclude-chunks=date,time",
                        "+set", "date:create", "+set", "date:modify", "-alpha", "off", "-colors", "64", "PNG8:" + out], check=True)


if __name__ == "__main__":
    main()
