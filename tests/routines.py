#!/usr/bin/env python3
"""The library's routines are the declarations in runtime/kelolib.h; every
other list of them is read from there (cmake/PublicNames.cmake for the
manual page's NAME section and links and the shared library's version
script, tests/consumers/check_packages.py for the packages' contents). Run as a test, this checks the places that cannot be
read from the header and must be written by hand for each routine: its
prototype in kelolib(3)'s SYNOPSIS, its entry in the DESCRIPTION, its use in
tests/header_check.c (compiled for C and C++ callers) and its word in
README.md.

usage: routines.py SOURCE_DIR
"""
import re
import sys
from pathlib import Path

# A routine's declaration starts a line with its return type: the comments
# and the table's `extern` lines do not match.
DECLARATION = re.compile(r"^[a-z][a-z ]*[ *]([A-Za-z_][A-Za-z0-9_]*)\(", re.MULTILINE)


def routines(source):
    return DECLARATION.findall((Path(source) / "runtime/kelolib.h").read_text())


def section(page, title):
    match = re.search(rf"^\.SH {title}\n(.*?)(?=^\.SH |\Z)", page, re.MULTILINE | re.DOTALL)
    return match.group(1) if match else ""


def main(source):
    source = Path(source)
    page = (source / "man/kelolib.3.in").read_text()
    synopsis, description = section(page, "SYNOPSIS"), section(page, "DESCRIPTION")
    header_check = (source / "tests/header_check.c").read_text()
    readme = (source / "README.md").read_text()
    # Each place: where it is, and whether it holds the routine.
    places = [
        ("its prototype in man/kelolib.3.in's SYNOPSIS",
         lambda name: re.search(rf"^\.BI? \"?[a-z ]*[ *]{re.escape(name)}\(", synopsis, re.MULTILINE)),
        ("its entry in man/kelolib.3.in's DESCRIPTION (.TP, then .BR NAME () or .BI NAME( ...)",
         lambda name: re.search(rf"^\.TP\n\.B[IR]? \"?{re.escape(name)}(\(| \(\))", description, re.MULTILINE)),
        ("a call in tests/header_check.c", lambda name: re.search(rf"\b{re.escape(name)}\(", header_check)),
        ("its name in README.md", lambda name: re.search(rf"`{re.escape(name)}[`(]", readme)),
    ]
    names = routines(source)
    missing = [f"{name} lacks {where}" for name in names for where, holds in places if not holds(name)]
    for line in missing:
        print(line)
    print(f"{len(names)} routines in runtime/kelolib.h, {len(missing)} places missing")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
