"""What the benches that run kelorun need first: a configured and built tree
with the library, installed into a scratch prefix. The bench preset's tree
(build/bench) is configured and built here when it is not yet; another
tree must be built first, and the bench says so rather than failing in
`cmake --install`."""

import os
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
