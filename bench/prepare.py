"""What the benches that run kelorun need first: a configured and built tree
with the library, installed into a scratch prefix. The bench preset's tree
(build/bench) is configured and built here when it is not yet; another
tree must be built first, and the bench says so rather than failing in
`cmake --install`."""

import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BENCH_TREE = os.path.join(ROOT, "build", "bench")


def install(build, prefix):
    """Installs build into prefix; returns the prefix's pkg-config folder."""
    build = os.path.abspath(build)
    if not os.path.isfile(os.path.join(build, "CMakeCache.txt")):
        if build != BENCH_TREE:
            sys.exit(f"{build} is not a configured tree: configure and build it first "
                     "(cmake --preset bench && cmake --build --preset bench gives build/bench)")
        print("build/bench is not configured: cmake --preset bench && cmake --build --preset bench", flush=True)
        subprocess.run(["cmake", "--preset", "bench", "--log-level=WARNING"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    # Built each time: cheap when it is up to date, and what is installed is
    # then the tree's sources, not an earlier build of them.
    subprocess.run(["cmake", "--build", build], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--install", build, "--prefix", prefix], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(prefix, "lib", "pkgconfig")


# The stand-in gcc of the benches that measure kelorun itself: anything but
# a link goes to the real gcc (kelorun asks it where the library is); a
# link is a symbolic link to the one program built ahead, which takes no
# room on the disk.
STAND_IN = r'''#!/bin/sh
for word; do case $word in -print-*|-dump*) exec "$REAL_GCC" "$@" ;; esac; done
out= previous=
for word; do [ "$previous" = -o ] && out=$word; previous=$word; done
[ -n "$out" ] && exec ln -sf "$PREBUILT" "$out"
exec "$REAL_GCC" "$@"
'''


def stand_in_compiler(build, scratch):
    """The library installed into scratch, a trivial program built ahead with
    it, and the stand-in gcc (as gcc and as the machine's TRIPLE-gcc) that
    links it to each case: (the pkg-config folder, the library's flags, the
    environment a run of them needs)."""
    pkgconfig = install(build, os.path.join(scratch, "prefix"))
    env = dict(os.environ, PKG_CONFIG_LIBDIR=pkgconfig)
    env.pop("PKG_CONFIG_PATH", None)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "--static", "kelolib"], env=env, check=True,
                           capture_output=True, text=True).stdout.split()
    source = os.path.join(scratch, "one.c")
    with open(source, "w") as file:
        file.write("#include <kelolib.h>\nint main(void) { putint(1); putch('\\n'); return 0; }\n")
    prebuilt = os.path.join(scratch, "one")
    subprocess.run(["gcc", "-static", "-o", prebuilt, source, *flags], check=True)
    tools = os.path.join(scratch, "bin")
    os.makedirs(tools)
    triple = subprocess.run(["gcc", "-dumpmachine"], capture_output=True, text=True, check=True).stdout.strip()
    for name in ("gcc", f"{triple}-gcc"):
        path = os.path.join(tools, name)
        with open(path, "w") as file:
            file.write(STAND_IN)
        os.chmod(path, 0o755)
    return pkgconfig, flags, dict(TMPDIR=scratch, PATH=tools + os.pathsep + os.environ["PATH"],
                                  REAL_GCC=shutil.which("gcc"), PREBUILT=prebuilt)
