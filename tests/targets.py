#!/usr/bin/env python3
"""The cross targets are the toolchain files cmake/toolchains/TRIPLE.cmake,
each naming its processor and its qemu-user. Every other copy of the list
must name the same targets (and, where it says, the same qemu): each copy is
a row of COPIES, its name and a reader that returns {triple: qemu or None}.
kelorun's emulator table and its manual page are rows too. The presets of
the targets are not a copy but written from the list (cmake/toolchains/
presets.py): the committed file must be what it writes.

usage: targets.py SOURCE_DIR
"""
import json
import re
import subprocess
import sys
from pathlib import Path

source = Path(sys.argv[1])


def toolchains():
    found = {}
    for path in sorted((source / "cmake/toolchains").glob("*.cmake")):
        text = path.read_text()
        qemu = re.search(r"set\(cross_emulator (\S+)\)", text)
        if qemu:
            found[path.stem] = {"qemu": qemu.group(1),
                                "processor": re.search(r"set\(CMAKE_SYSTEM_PROCESSOR (\S+)\)", text).group(1)}
    return found


TARGETS = toolchains()


def preset_files(path, seen):
    """The presets of path and of every file it includes, each file once."""
    path = path.resolve()
    if path in seen:
        return []
    seen.add(path)
    data = json.loads(path.read_text())
    files = [data]
    for included in data.get("include", []):
        files += preset_files(path.parent / included, seen)
    return files


def presets():
    files = preset_files(source / "CMakePresets.json", set())
    everything = {kind: [p for data in files for p in data.get(kind, [])]
                  for kind in ("configurePresets", "buildPresets", "testPresets", "workflowPresets")}
    # a target's preset inherits "cross", whose toolchain file is named after the preset
    configured = {p["name"] for p in everything["configurePresets"]
                  if "cross" in ([p["inherits"]] if isinstance(p.get("inherits"), str) else p.get("inherits", []))}
    # every kind of preset holds an entry for each target
    for kind in ("buildPresets", "testPresets", "workflowPresets"):
        configured &= {p["name"] for p in everything[kind]}
    return {name: None for name in configured}


def written_presets():
    """The target presets are written from the toolchain files: the committed
    file must be what the script writes now, or a clone's `cmake --preset`
    would miss a target."""
    sys.path.insert(0, str(source / "cmake/toolchains"))
    import presets as writer
    committed = (source / "cmake/toolchains/presets.json").read_text()
    if committed != writer.text(source / "cmake/toolchains"):
        failures.append("cmake/toolchains/presets.json is not what cmake/toolchains/presets.py writes "
                        "from the toolchain files: run python3 cmake/toolchains/presets.py")


def packages_sh():
    names = subprocess.run(["bash", "-c", 'source scripts/packages.sh && printf "%s\\n" "${cross_targets[@]}"'],
                           cwd=source, check=True, capture_output=True, text=True).stdout.split()
    return {name: None for name in names}


def readme_table():
    text = (source / "README.md").read_text()
    table = text[text.index("| preset | Debian architecture | qemu-user |"):].split("\n\n")[0]
    found = {}
    for row in table.splitlines()[2:]:
        cells = [cell.strip() for cell in row.strip("|").split("|")]
        triples = re.findall(r"`([a-z0-9_]+-linux-[a-z0-9]+)`", cells[0])
        qemus = re.findall(r"`(qemu-[a-z0-9]+)`", cells[2])
        for index, triple in enumerate(triples):
            found[triple] = qemus[index] if index < len(qemus) else None
    return found


def asm_callers():
    processors = {path.stem for path in (source / "tests/asm_callers").glob("*.S")}
    return {triple: None for triple, target in TARGETS.items() if target["processor"] in processors}


def kelorun_targets():
    """The triples kelorun's own error names, each with the qemu its emulator
    table gives."""
    sys.path.insert(0, str(source / "runner"))
    from kelorun import targets
    return {triple: (targets.emulator_for(triple) or ("none",))[0]
            for triple in re.findall(r"[a-z0-9_]+-linux-[a-z0-9]+", targets.KNOWN_TRIPLES)}


def kelorun_page():
    """Each target's qemu, where kelorun(1) names it."""
    page = (source / "runner/kelorun.1").read_text().replace("\\-", "-")
    named = set(re.findall(r"^\.BR? (qemu-[a-z0-9_]+)", page, re.MULTILINE))
    return {triple: target["qemu"] if target["qemu"] in named else "not named in kelorun(1)"
            for triple, target in TARGETS.items()}


COPIES = [
    ("CMakePresets.json and the files it includes (configure, build, test and workflow presets)", presets),
    ("scripts/packages.sh (cross_targets)", packages_sh),
    ("README.md (the table under Targets)", readme_table),
    ("tests/asm_callers/PROCESSOR.S (the processor each toolchain file names)", asm_callers),
    ("runner/kelorun/targets.py (the triples its error names, the emulator table's qemu)", kelorun_targets),
    ("runner/kelorun.1 (the qemu under the run stage)", kelorun_page),
]

failures = []
written_presets()
for copy, reader in COPIES:
    found = reader()
    missing, extra = sorted(set(TARGETS) - set(found)), sorted(set(found) - set(TARGETS))
    if missing or extra:
        failures.append(f"{copy}:\n    expected: {sorted(TARGETS)}\n    actual:   {sorted(found)}"
                        f"\n    missing {missing or 'none'}, not a toolchain file {extra or 'none'}")
    for triple, qemu in found.items():
        if qemu and triple in TARGETS and qemu != TARGETS[triple]["qemu"]:
            failures.append(f"{copy}: {triple}\n    expected: {TARGETS[triple]['qemu']}\n    actual:   {qemu}")
for failure in failures:
    print(failure)
print(f"{len(TARGETS)} targets in cmake/toolchains, {len(COPIES)} copies checked, {len(failures)} differences")
sys.exit(1 if failures else 0)
