#!/usr/bin/env python3
"""`kelorun leaderboard` on 40 teams' runs of a suite of 500 cases in ten
groups, as a course's grader runs it: each team's --json file as a run with
groups and scores writes it (a fifth of the cases failing, with their
outputs), read and ranked, with the CSV, JSON and page written. The median
of a few rounds of the whole command, held to 2 s; beside it, side by side,
the median of reading the same files with Python's json alone, the part no
leaderboard can do without. Exits 1 when the command is over its target.

usage: bench/leaderboard_speed.py [FOLDER]   (where the runs and the board
                                             go; default a temporary folder)"""

import hashlib
import json
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
KELORUN = os.path.join(ROOT, "runner", "bin", "kelorun")
TEAMS = 40
CASES = 500
GROUPS = 10
ROUNDS = 5
TARGET = 2.0


def run_document(team, chance):
    names = [f"group{n % GROUPS}/case{n:03d}" for n in range(CASES)]
    cases, ratios = [], []
    for name in names:
        verdict = "pass" if chance.random() < 0.8 else chance.choice(["wrong-output", "timeout", "compile-error"])
        ratio = chance.lognormvariate(0.3, 0.4) if verdict == "pass" else 20.0
        ratios.append(ratio)
        case = {"name": name, "group": name.split("/")[0], "source": f"tests/{name}.c", "verdict": verdict,
                "detail": "", "expected_status": 0, "status": 0, "signal": None, "wall_seconds": 0.01,
                "seconds": 0.02, "total_us": 1000, "instructions": {"total": 100000, "interval_total": 90000,
                                                                    "stops": 1, "intervals": [90000]},
                "timers": [{"start": 1, "stop": 2, "us": 1000, "line": ""}], "report": [], "stderr": "",
                "rerun": f"cd tests && ./{name}", "stages": [], "weight": 1.0, "input": "1000\n",
                "score": {"ratio": ratio, "measured": ratio if verdict == "pass" else None,
                          "basis": "intervals", "timed": True,
                          "as": "measured" if verdict == "pass" else "penalised", "why": ""}}
        if verdict != "pass":
            lines = "".join(f"{chance.randrange(10 ** 6)}\n" for _ in range(200))
            case.update(stdout=lines, expected=lines + "1\n", messages="", stdout_bytes=len(lines),
                        expected_bytes=len(lines) + 2, stderr_bytes=0)
        cases.append(case)
    score = statistics.geometric_mean(ratios)
    groups = [{"name": f"group{g}", "cases": CASES // GROUPS,
               "passed": sum(c["verdict"] == "pass" for c in cases if c["group"] == f"group{g}"),
               "score": {"value": statistics.geometric_mean(
                   [c["score"]["ratio"] for c in cases if c["group"] == f"group{g}"])}} for g in range(GROUPS)]
    return {"tool": "kelorun", "version": "bench", "target": "aarch64-linux-gnu", "title": f"team {team}",
            "suite": {"cases": CASES, "names_sha256": hashlib.sha256("\n".join(sorted(names)).encode()).hexdigest(),
                      "shard": None, "file": None,
                      "options": {"target": "aarch64-linux-gnu", "reference": "gcc -O2 -S -o {asm} {src}",
                                  "policy": {"penalty": 20.0, "cap": None}}},
            "policy": {"penalty": 20.0, "cap": None, "from": {"penalty": "default", "cap": "default"}},
            "score": {"value": score, "scored": CASES}, "groups": groups, "cases": cases}


def median_of(command):
    times = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main(folder):
    chance = random.Random(29)
    files = []
    for team in range(TEAMS):
        path = os.path.join(folder, f"team{team:02d}.json")
        with open(path, "w") as file:
            json.dump(run_document(team, chance), file, indent=1)
        files.append(path)
    size = sum(os.path.getsize(f) for f in files)
    board = median_of([sys.executable, KELORUN, "leaderboard", *(f"team{n:02d}={f}" for n, f in enumerate(files)),
                       "--csv", os.path.join(folder, "board.csv"), "--json", os.path.join(folder, "board.json"),
                       "--html", os.path.join(folder, "board.html")])
    reading = median_of([sys.executable, "-c", "import json, sys\nfor f in sys.argv[1:]:\n json.load(open(f))",
                         *files])
    print(f"kelorun leaderboard, {TEAMS} teams x {CASES} cases ({size / 1e6:.1f} MB of JSON): {board:.2f} s "
          f"(target {TARGET:g} s); reading the files alone {reading:.2f} s, {board / reading:.2f} times as long")
    return 0 if board <= TARGET else 1


if __name__ == "__main__":
    if len(sys.argv) > 1:
        sys.exit(main(sys.argv[1]))
    with tempfile.TemporaryDirectory() as folder:
        sys.exit(main(folder))
