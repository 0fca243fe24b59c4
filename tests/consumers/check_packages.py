#!/usr/bin/env python3
"""Checks the Debian packages that cmake/package.cmake made in DIR: their
control fields, their control files and the paths they install, each
against a table of what Debian's layout of a C library asks.

usage: check_packages.py DIR VERSION ARCH MULTIARCH [TRIPLE]
(TRIPLE for a cross target, whose cross package is checked too)
"""
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from routines import routines as routines_of  # noqa: E402

directory, version, arch, multiarch = sys.argv[1:5]
triple = sys.argv[5] if len(sys.argv) > 5 else None
lib = f"usr/lib/{multiarch}"
so = f"libkelolib.so.{version.split('.')[0]}"
# kelolib(3) has a link for every routine that the header declares.
routines = routines_of(Path(__file__).resolve().parents[2])
cmake_files = ["kelolibConfig.cmake", "kelolibConfigVersion.cmake", "kelolib-static-targets.cmake",
               "kelolib-static-targets-release.cmake", "kelolib-shared-targets.cmake",
               "kelolib-shared-targets-release.cmake"]


def check_paths(lib):
    """The checking build, beside the library in each development package."""
    check_so = f"libkelolib-check.so.{version.split('.')[0]}"
    return {f"{lib}/libkelolib-check.a": None, f"{lib}/libkelolib-check.so": check_so,
            f"{lib}/{check_so}": f"{check_so}.0.0", f"{lib}/{check_so}.0.0": None,
            f"{lib}/pkgconfig/kelolib-check.pc": None}


def docs(package):
    return {f"usr/share/doc/{package}/copyright": None, f"usr/share/doc/{package}/changelog.gz": None}


# Each package's deb file name, control fields (exact text, or a regular
# expression the whole value must match), control files (exact text) and
# paths: a path maps to None for a file, or to its link's target. "exact"
# says the package holds these paths and no others; otherwise at least.
packages = {
    "libkelolib1": {
        "file": f"libkelolib1_{version}_{arch}.deb",
        "fields": {"Architecture": arch, "Multi-Arch": "same", "Section": "libs",
                   "Depends": re.compile(r"libc6 \(>= [0-9.]+\)(, libgcc-s1 \(>= [0-9.:]+\))?")},
        "control": {"shlibs": f"libkelolib 1 libkelolib1 (>= {version})\n",
                    "triggers": "activate-noawait ldconfig\n"},
        "exact": True,
        "paths": {f"{lib}/{so}": f"{so}.0.0", f"{lib}/{so}.0.0": None, **docs("libkelolib1")},
    },
    "libkelolib-dev": {
        "file": f"libkelolib-dev_{version}_{arch}.deb",
        "fields": {"Architecture": arch, "Multi-Arch": "same", "Section": "libdevel",
                   "Depends": re.compile(r"libc6 \(>= [0-9.]+\)(, libgcc-s1 \(>= [0-9.:]+\))?, "
                                         + re.escape(f"libkelolib1 (= {version})") + r"(, libgcc-[0-9]+-dev)?")},
        "control": {"shlibs": f"libkelolib-check 1 libkelolib-dev (= {version})\n",
                    "triggers": "activate-noawait ldconfig\n"},
        "exact": True,
        "paths": {"usr/include/kelolib.h": None, f"{lib}/libkelolib.a": None, f"{lib}/libkelolib.so": so,
                  f"{lib}/pkgconfig/kelolib.pc": None, **check_paths(lib),
                  "usr/share/lintian/overrides/libkelolib-dev": None,
                  **{f"{lib}/cmake/kelolib/{name}": None for name in cmake_files},
                  "usr/share/man/man3/kelolib.3.gz": None,
                  **{f"usr/share/man/man3/{name}.3.gz": "kelolib.3.gz" for name in routines},
                  **docs("libkelolib-dev")},
    },
    "kelo": {
        "file": f"kelo_{version}_{arch}.deb",
        "fields": {"Architecture": arch, "Section": "devel",
                   "Depends": re.compile(r"libc6 \(>= [0-9.]+\), (.*, )?libkelolib1 \(>= " + re.escape(version)
                                         + r"\)(, .*)?, python3"),
                   "Recommends": "librsvg2-bin, bubblewrap", "Suggests": "kelocount, qemu-user"},
        "control": {},
        "exact": False,
        "paths": {"usr/bin/kelo": None, "usr/share/man/man1/kelo.1.gz": None, **docs("kelo")},
    },
}
# The counting plugin, for the machine's own architecture where qemu-user's
# header could be had; it depends on the qemu-user it was built for.
if not triple and os.path.exists(f"{directory}/kelocount_{version}_{arch}.deb"):
    packages["kelocount"] = {
        "file": f"kelocount_{version}_{arch}.deb",
        "fields": {"Architecture": arch, "Section": "devel",
                   "Depends": re.compile(r"libc6 \(>= [0-9.]+\), qemu-user \(= [^ ()]+\)")},
        "control": {},
        "exact": True,
        "paths": {f"{lib}/kelolib/libkelocount.so": None, **docs("kelocount")},
    }
if triple:
    cross = f"libkelolib-dev-{arch}-cross"
    root = f"usr/{triple}"
    packages[cross] = {
        "file": f"{cross}_{version}_all.deb",
        "fields": {"Architecture": "all", "Multi-Arch": "foreign", "Section": "libdevel",
                   "Depends": re.compile(re.escape(f"libc6-dev-{arch}-cross") + rf"(, libgcc-[0-9]+-dev-{arch}-cross)?")},
        "control": {},
        "exact": True,
        "paths": {f"{root}/include/kelolib.h": None, f"{root}/lib/libkelolib.a": None,
                  f"{root}/lib/libkelolib.so": so, f"{root}/lib/{so}": f"{so}.0.0", f"{root}/lib/{so}.0.0": None,
                  f"{root}/lib/pkgconfig/kelolib.pc": None, **check_paths(f"{root}/lib"),
                  **{f"{root}/lib/cmake/kelolib/{name}": None for name in cmake_files},
                  f"usr/share/lintian/overrides/{cross}": None, **docs(cross)},
    }


def deb(*arguments):
    return subprocess.run(["dpkg-deb", *arguments], check=True, capture_output=True, text=True).stdout


failures = []
for package, expected in packages.items():
    path = f"{directory}/{expected['file']}"
    fields = {"Package": package, "Version": version, "Maintainer": re.compile(r".+ <.+@.+>"),
              **expected["fields"]}
    for field, want in fields.items():
        have = deb("-f", path, field).strip()
        good = want.fullmatch(have) if isinstance(want, re.Pattern) else have == want
        if not good:
            shown = want.pattern if isinstance(want, re.Pattern) else want
            failures.append(f"{package} {field}:\n    expected: {shown}\n    actual:   {have}")
    for name, want in expected["control"].items():
        have = subprocess.run(f"dpkg-deb --ctrl-tarfile {path} | tar -xOf - ./{name}", shell=True,
                              capture_output=True, text=True).stdout
        if have != want:
            failures.append(f"{package} control file {name}:\n    expected: {want!r}\n    actual:   {have!r}")
    have = {}
    for line in deb("--contents", path).splitlines():
        mode, entry = line.split()[0], line.split(None, 5)[5]
        if mode.startswith("d"):
            continue
        name, _, target = entry.partition(" -> ")
        have[name.removeprefix("./")] = target or None
    for name, target in expected["paths"].items():
        if name not in have:
            failures.append(f"{package} lacks {name}")
        elif have[name] != target:
            failures.append(f"{package} {name}:\n    expected: {'link to ' + target if target else 'a file'}\n"
                            f"    actual:   {'link to ' + have[name] if have[name] else 'a file'}")
    if expected["exact"]:
        for name in sorted(set(have) - set(expected["paths"])):
            failures.append(f"{package} holds {name}, which belongs to no package's list")

# A library that calls libgcc needs it where programs link with it: its
# package names libgcc in Depends. NM and LIBGCC, from the environment, are
# the target's nm and libgcc.a.
nm, libgcc = os.environ.get("KELOLIB_NM"), os.environ.get("KELOLIB_LIBGCC")
if nm and libgcc:
    def symbols(*arguments):
        output = subprocess.run([nm, "--format=posix", *arguments], check=True, capture_output=True,
                                text=True).stdout
        return {line.split()[0] for line in output.splitlines() if line and not line.endswith(":")}
    libgcc_symbols = symbols("--defined-only", "--extern-only", libgcc)
    for package, expected in packages.items():
        with tempfile.TemporaryDirectory() as tree:
            deb("-x", f"{directory}/{expected['file']}", tree)
            libraries = [path for path in Path(tree).rglob("libkelolib.*") if not path.is_symlink()
                         and path.suffix in (".a", ".0")]
            calls = sorted(set().union(*(symbols("--undefined-only", str(path)) for path in libraries))
                           & libgcc_symbols) if libraries else []
            depends = deb("-f", f"{directory}/{expected['file']}", "Depends")
            if calls and "libgcc" not in depends:
                failures.append(f"{package} calls libgcc ({', '.join(calls)}) but its Depends do not name it:\n"
                                f"    {depends.strip()}")

# Debian's pages are compressed, all alike.
for package, expected in packages.items():
    for name in expected["paths"]:
        if name.startswith("usr/share/man/") and not name.endswith(".gz"):
            failures.append(f"{package} {name}: a manual page that is not compressed")

for failure in failures:
    print(failure)
print(f"{len(packages)} packages checked, {len(failures)} differences")
sys.exit(1 if failures else 0)
