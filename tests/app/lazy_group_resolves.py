#!/usr/bin/python3
"""Loads one group of the libraries that the program loads on first use, as the program does
(in order, each global), and looks up every name of the group's list in them. Fails, naming them,
when a library cannot be loaded or a name is in none of them.

    lazy_group_resolves.py LIST_FILE SONAME...
"""
import ctypes
import re
import sys

list_file, sonames = sys.argv[1], sys.argv[2:]
with open(list_file, encoding="ascii") as f:
    names = [line.strip() for line in f if re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", line.strip())]
if not names or not sonames:
    sys.exit("%s: an empty group" % list_file)
libraries = []
for soname in sonames:
    try:
        libraries.append(ctypes.CDLL(soname, mode=ctypes.RTLD_GLOBAL))
    except OSError as error:
        sys.exit("cannot load %s: %s" % (soname, error))
missing = [name for name in names if not any(hasattr(library, name) for library in libraries)]
if missing:
    sys.exit("%s: not in %s: %s" % (list_file, " ".join(sonames), " ".join(missing)))
print("%d functions found in %s" % (len(names), " ".join(sonames)))
