#!/usr/bin/env python3
"""Runs README.md's recipes word for word, from the clone's root as README
says: each code block marked <!-- recipe: NAME --> is a step, and a route is
a list of steps, as a user takes them one after the other in one shell.

  setup NAME          the block's commands, which must succeed
  links NAME RUN      each line of the block in turn (a way of linking
                      prog), each followed by the block RUN, whose every
                      line must run the program and print exactly what it
                      prints for "40 2" (its sum and the timer cursor) and
                      its report
  expect COMMAND RE   a command that README's text names, whose standard
                      output must match RE

README's cross recipe is written for AArch64 and says every other target goes
the same way with its names: for another target, its triple, Debian
architecture and multiarch folder, qemu and processor stand in for AArch64's
in every block.

Run it in a throwaway root (overlay_root.sh): the routes install packages
with apt and write into build/ and $HOME as a user's commands do.

usage: readme_recipe.py --source DIR --target native|cross --cc CC --asm FILE
                        [--triple T --arch A --multiarch M --qemu Q --processor P] ROUTE...
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import textwrap

CROSS_ROUTES = {
    # built and installed from the preset, static, then shared
    "preset": [("setup", "preset"), ("links", "link-static", "run-static"),
               ("links", "link-dynamic", "run-dynamic")],
    "preset-shared": [("setup", "preset-shared"), ("links", "link-dynamic", "run-dynamic")],
    # the target's packages unpacked into a folder
    "folder": [("setup", "folder"), ("links", "link-static", "run-static"),
               ("links", "link-dynamic", "run-dynamic")],
    # the cross package, installed with apt: no flags, then pkg-config
    "cross-package": [("setup", "cross-package"), ("links", "link-bare", "run-bare"),
                      ("setup", "pkg-config-cross-package"), ("links", "link-static", "run-static"),
                      ("links", "link-dynamic", "run-dynamic")],
}
NATIVE_ROUTES = {
    "prefix": [("setup", "install-prefix"), ("setup", "pkg-config-prefix"), ("links", "link-prefix", "run-native"),
               ("links", "by-hand", "run-native")],
    "debian": [("setup", "debian-packages"), ("links", "link-debian", "run-native"),
               ("expect", "man -P cat getint", r"KELOLIB\(3\).*NAME\s+kelolib,\s+getint,.*"),
               ("expect", "kelo", r"82")],
}
PROGRAM_OUTPUT = "42\n2\n"
REPORT = re.compile(r"Timer@0001-0002: \d+H-\d+M-\d+S-\d+us\nTOTAL: \d+H-\d+M-\d+S-\d+us\n")


def blocks_of(readme, names):
    """The marked blocks, dedented, with AArch64's names replaced by the target's."""
    found = {}
    pattern = re.compile(r"<!-- recipe: ([\w-]+) -->[ \t]*\n[ \t]*```\w*\n(.*?)\n[ \t]*```", re.S)
    for name, body in pattern.findall(readme):
        if name in found:
            sys.exit(f"README.md marks two blocks as {name}")
        found[name] = textwrap.dedent(body)
    if names:
        words = re.compile("|".join(re.escape(word) for word in names))
        found = {name: words.sub(lambda match: names[match.group(0)], body) for name, body in found.items()}
    return found


def lines_of(block):
    """The block's commands, one a line, with continued lines joined."""
    return [line for line in block.replace("\\\n", " ").splitlines() if line.strip()]


class Shell:
    """One user's shell: what a block exports stays for the next blocks."""

    def __init__(self, root, home):
        self.root = root
        self.environment = {name: value for name, value in os.environ.items()
                            if not name.startswith(("PKG_CONFIG", "KELO_", "LD_LIBRARY_PATH"))}
        self.environment["HOME"] = home
        self.state = tempfile.mktemp()

    def run(self, commands):
        script = f"{commands}\nenv -0 > {shlex.quote(self.state)}\n"
        result = subprocess.run(["bash", "-e", "-c", script], cwd=self.root, env=self.environment,
                                capture_output=True, text=True, stdin=subprocess.DEVNULL)
        if result.returncode == 0:
            with open(self.state) as state:
                self.environment = dict(entry.split("=", 1) for entry in state.read().split("\0") if entry)
        return result


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--target", choices=["native", "cross"], required=True)
    parser.add_argument("--cc", required=True)
    parser.add_argument("--asm", required=True)
    parser.add_argument("--triple")
    parser.add_argument("--arch")
    parser.add_argument("--multiarch")
    parser.add_argument("--qemu")
    parser.add_argument("--processor")
    parser.add_argument("routes", nargs="+")
    args = parser.parse_args()

    with open(os.path.join(args.source, "README.md")) as readme:
        text = readme.read()
    if args.target == "cross":
        if None in (args.triple, args.arch, args.multiarch, args.qemu, args.processor):
            parser.error("a cross target needs --triple, --arch, --multiarch, --qemu and --processor")
        names = {"qemu-aarch64": args.qemu, "usr/lib/aarch64-linux-gnu": f"usr/lib/{args.multiarch}",
                 "aarch64-linux-gnu": args.triple, "arm64": args.arch, "aarch64": args.processor}
        routes = CROSS_ROUTES
    else:
        names = {"amd64": args.arch} if args.arch else {}
        routes = NATIVE_ROUTES
    blocks = blocks_of(text, names)

    failures = []

    # The tools of step 1 are installed (scripts/check installs them all);
    # apt-get is not run here, as it would upgrade what it finds old.
    if args.target == "cross":
        tools = blocks.get("tools", "")
        packages = tools.split("install", 1)[1].split() if "install" in tools else []
        if not packages:
            failures.append("README.md has no tools block naming the packages to install")
        for package in packages:
            status = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package], capture_output=True, text=True)
            if "install ok installed" not in status.stdout:
                failures.append(f"step 1 names {package}, which is not a Debian package installed here")

    # README's programs: prog.c; the target's assembly caller preprocessed,
    # a compiler's output, as prog.s; and the same with kelolib.h included
    # as prog.S, which builds only where the header is found.
    here = os.path.dirname(os.path.abspath(__file__))
    shutil.copy(os.path.join(here, "prog.c"), os.path.join(args.source, "prog.c"))
    assembly = subprocess.run([args.cc, "-E", "-P", "-I", os.path.join(args.source, "runtime"), args.asm],
                              check=True, capture_output=True, text=True).stdout
    with open(os.path.join(args.source, "prog.s"), "w") as prog:
        prog.write(assembly)
    with open(os.path.join(args.source, "prog.S"), "w") as prog:
        prog.write('#include "kelolib.h"\n' + assembly)

    for route in args.routes:
        home = tempfile.mkdtemp(prefix=f"readme-{route}-")
        shell = Shell(args.source, home)
        print(f"== route {route} (HOME={home})")
        for step in routes[route]:
            kind, name = step[0], step[1]
            if kind == "expect":
                result = shell.run(name)
                good = result.returncode == 0 and re.fullmatch(step[2], result.stdout, re.S)
                print(f"-- {name}: {'ok' if good else 'wrong'}")
                if not good:
                    failures.append(f"{route}: {name}\n    expected: exit 0, stdout {step[2]!r}\n"
                                    f"    actual:   exit {result.returncode}, stdout {result.stdout[:300]!r}")
                continue
            if name not in blocks:
                failures.append(f"{route}: README.md has no block marked {name}")
                break
            if kind == "setup":
                result = shell.run(blocks[name])
                print(f"-- {name}: exit {result.returncode}")
                if result.returncode != 0:
                    failures.append(f"{route}: block {name} failed:\n{blocks[name]}\n"
                                    f"{result.stdout[-3000:]}{result.stderr[-3000:]}")
                    break
                continue
            run = step[2]
            if run not in blocks:
                failures.append(f"{route}: README.md has no block marked {run}")
                break
            for link in lines_of(blocks[name]):
                result = shell.run(link)
                if result.returncode != 0:
                    failures.append(f"{route}: {link}\n  failed: {result.stderr.strip()}")
                    continue
                for command in lines_of(blocks[run]):
                    result = shell.run(command)
                    good = (result.returncode == 0 and result.stdout == PROGRAM_OUTPUT
                            and REPORT.fullmatch(result.stderr))
                    print(f"-- {link}\n   {command}: {'ok' if good else 'wrong'}")
                    if not good:
                        failures.append(
                            f"{route}: after {link}\n  {command}\n"
                            f"    expected: exit 0, stdout {PROGRAM_OUTPUT!r}, stderr {REPORT.pattern!r}\n"
                            f"    actual:   exit {result.returncode}, stdout {result.stdout!r}, "
                            f"stderr {result.stderr!r}")

    for failure in failures:
        print(f"FAILED {failure}")
    print(f"{len(args.routes)} routes, {len(failures)} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
