#!/usr/bin/env python3
"""Writes presets.json beside itself: a configure, build, test and workflow
preset for each cross target, the toolchain files here that name a qemu-user
(cross_emulator). CMakePresets.json includes it; a target's settings are
those of the "cross" presets it inherits, so a new target is its toolchain
file and one run of this script. Targets.EveryCopyNamesTheSameTargets fails
while the committed file is not what this writes.

usage: presets.py [--check]
"""
import json
import re
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
OUTPUT = HERE / "presets.json"


def targets(folder=HERE):
    """{triple: qemu} for every toolchain file in folder that names its qemu."""
    found = {}
    for path in sorted(folder.glob("*.cmake")):
        qemu = re.search(r"set\(cross_emulator (\S+)\)", path.read_text())
        if qemu:
            found[path.stem] = qemu.group(1)
    return found


def text(folder=HERE):
    """The file's whole text: one preset a line, as CMakePresets.json is written."""
    kinds = {"configurePresets": [], "buildPresets": [], "testPresets": [], "workflowPresets": []}
    for triple, qemu in targets(folder).items():
        kinds["configurePresets"].append({"name": triple, "displayName": f"{triple}, run under {qemu}",
                                          "inherits": "cross"})
        kinds["buildPresets"].append({"name": triple, "configurePreset": triple})
        kinds["testPresets"].append({"name": triple, "inherits": "base", "configurePreset": triple})
        kinds["workflowPresets"].append({"name": triple, "steps": [{"type": kind, "name": triple}
                                                                   for kind in ("configure", "build", "test")]})
    parts = ['  "version": 6', '  "include": ["base-presets.json"]']
    for kind, presets in kinds.items():
        lines = ",\n".join("    " + json.dumps(preset) for preset in presets)
        parts.append(f'  "{kind}": [\n{lines}\n  ]')
    # CMake takes no comment in a presets file, but keeps "vendor" for whoever wrote it.
    parts.append('  "vendor": {"kelolib": "Written by cmake/toolchains/presets.py from the toolchain files: '
                 'run it, do not edit."}')
    return "{\n" + ",\n".join(parts) + "\n}\n"


if __name__ == "__main__":
    wanted = text()
    if sys.argv[1:] == ["--check"]:
        if not OUTPUT.exists() or OUTPUT.read_text() != wanted:
            print(f"{OUTPUT} is not what cmake/toolchains/presets.py writes: run it")
            sys.exit(1)
    else:
        OUTPUT.write_text(wanted)
