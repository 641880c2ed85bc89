#!/usr/bin/python3
"""Checks how the dynamic loader finds the program's libraries at start-up: by no search path of
the program's own (an empty entry in one is the working folder, from which any library the
program needs would then be loaded first), and with Qt's libraries searched first for the symbols
it binds.

    start_up_libraries.py PROGRAM
"""
import subprocess
import sys

program = sys.argv[1]
dynamic = subprocess.run(["readelf", "-d", "-W", program], check=True, capture_output=True,
                         text=True).stdout
problems = []
for line in dynamic.splitlines():
    if "(RPATH)" in line or "(RUNPATH)" in line:
        problems.append("it has a library search path of its own: " + line.split(":", 1)[1].strip())
needed = [line.split("[", 1)[1].rstrip("]") for line in dynamic.splitlines() if "(NEEDED)" in line]
first = ["libQt6Widgets.so.6", "libQt6Gui.so.6", "libQt6Core.so.6"]
if needed[:len(first)] != first:
    problems.append("its first needs are %s, not %s" % (", ".join(needed[:len(first)]),
                                                         ", ".join(first)))
if problems:
    sys.exit("%s: %s" % (program, "; ".join(problems)))
print("%s: no search path of its own; needs %s first" % (program, ", ".join(first)))
