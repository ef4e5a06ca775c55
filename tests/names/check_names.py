#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""One name, one function: lists the external functions that more than one
folder of the sources defines.

Usage: check_names.py ROOT BUILD
Reads BUILD/compile_commands.json, runs nm on every object file it names
and maps each object to the folder of its source file. A function defined
in two folders is a mix-up waiting to happen (which one an executable gets
depends on what it links), except for the functions that each platform
supplies by design: those declared in the seam headers below, and main.
Prints each offending name with its folders and exits 1; exits 0 when
there is none. Exits 2 when the build cannot be read.
"""
import json
import os
import re
import shlex
import subprocess
import sys

# Headers whose functions each platform (or a test's fake of it) supplies.
SEAMS = [
    "platform/platform.h",    # the core's platform boundary
    "platform/msg.h",         # the message catalogue's lookup
    "pc/pc.h",                # what a PC platform gives its timer drivers
    "platform/linux/ppdev.h", # ppdev's system calls, real or the tests' fake
    "platform/msg.h",         # the message catalogue: gettext on Linux, the source texts on DOS
]
ALSO = {"main"}

DECL = re.compile(r"^\s*(?:\[\[noreturn\]\]\s*)?(?:extern\s+\"C\"\s+)?"
                  r"[A-Za-z_][\w\s\*]*?[\s\*]([A-Za-z_]\w*)\s*\(")


def seam_names(root):
    names = set(ALSO)
    for rel in SEAMS:
        with open(os.path.join(root, rel)) as f:
            for line in f:
                if line.lstrip().startswith("//"):
                    continue
                m = DECL.match(line)
                if m:
                    names.add(m.group(1))
    return names


def objects(build):
    """(object path, source path) for every compilation of the build."""
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    for e in entries:
        args = e["arguments"] if "arguments" in e else shlex.split(e["command"])
        out = args[args.index("-o") + 1]
        yield os.path.join(e["directory"], out), os.path.realpath(e["file"])


def defined_functions(obj):
    """Demangled names (without parameters) of obj's external functions."""
    nm = subprocess.run(["nm", "--defined-only", "-P", obj],
                        capture_output=True, text=True, check=True).stdout
    mangled = [l.split()[0] for l in nm.splitlines() if len(l.split()) >= 2
               and l.split()[1] == "T"]
    if not mangled:
        return []
    plain = subprocess.run(["c++filt"], input="\n".join(mangled),
                           capture_output=True, text=True, check=True).stdout
    return [n.split("(", 1)[0] for n in plain.splitlines()]


def main():
    if len(sys.argv) != 3:
        print("usage: check_names.py ROOT BUILD", file=sys.stderr)
        return 2
    root = os.path.realpath(sys.argv[1])
    build = sys.argv[2]
    exempt = seam_names(root)
    for must in ("lpt_open", "outp", "con_getline", "sys_exit", "getvect", "pp_ioctl"):
        if must not in exempt:
            print(f"check_names: {must} not found in the seam headers", file=sys.stderr)
            return 2
    folders = {}  # name -> {folder: source}
    nobj = 0
    try:
        for obj, src in objects(build):
            if not src.startswith(root + os.sep) or not os.path.exists(obj):
                continue
            nobj += 1
            folder = os.path.dirname(os.path.relpath(src, root))
            for name in defined_functions(obj):
                if name not in exempt:
                    folders.setdefault(name, {})[folder] = os.path.relpath(src, root)
    except (OSError, ValueError, KeyError, subprocess.CalledProcessError) as e:
        print(f"check_names: cannot read the build: {e}", file=sys.stderr)
        return 2
    if nobj == 0:
        print("check_names: no object files: build first", file=sys.stderr)
        return 2
    bad = {n: f for n, f in folders.items() if len(f) > 1}
    for name in sorted(bad):
        print(f"{name}: " + ", ".join(sorted(bad[name].values())))
    print(f"{nobj} object files, {len(folders)} functions, "
          f"{len(exempt)} platform names exempt, {len(bad)} defined in more than one folder")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
