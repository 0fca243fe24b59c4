#!/usr/bin/env python3
"""The results page with ten thousand cases, in headless chromium: how long
it takes to open (to the first frame drawn after the page's script ran) and
to sort by each column and to filter by a name, each a real click or typing
as a person's, timed to the next frame drawn. Medians of a few rounds, held
to 2 s for opening and 1 s for each sort or filter. Exits 1 when one is over.

usage: bench/page_speed.py [FOLDER]   (where the page and its screenshot go;
                                      default a temporary folder)"""

import math
import os
import random
import statistics
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "runner"))
sys.path.insert(0, os.path.join(ROOT, "runner", "tests"))

from browser import Browser  # noqa: E402
from kelorun import page  # noqa: E402

CASES = 10000
ROUNDS = 5
OPEN_TARGET = 2.0
STEP_TARGET = 1.0
FRAME = "new Promise(done => requestAnimationFrame(() => setTimeout(done, 0)))"


def document():
    """A run of CASES cases as kelorun writes it, compared with an earlier
    one: most pass, the rest fail in every way, failures with outputs of a
    few hundred lines."""
    chance = random.Random(26)
    failures = ["wrong-output", "wrong-status", "signal", "timeout", "compile-error", "no-report"]
    cases, ratios = [], {}
    for n in range(CASES):
        verdict = "pass" if chance.random() < 0.8 else chance.choice(failures)
        total = chance.randrange(1, 10 ** 7)
        case = {"name": f"suite{n % 37:02d}/case{n:05d}", "source": f"suite/case{n:05d}.c", "verdict": verdict,
                "detail": "", "expected_status": 0, "status": 0, "signal": None,
                "wall_seconds": chance.random(), "seconds": chance.random(), "total_us": total,
                "timers": [{"start": 1, "stop": 2, "us": total // 2, "line": ""},
                           {"start": 3, "stop": 4, "us": total - total // 2, "line": ""}],
                "report": [], "stderr": "", "rerun": f"cd /tmp/case{n} && ./case{n}", "stages": []}
        if verdict == "pass":
            ratios[case["name"]] = {"ratio": math.exp(chance.gauss(0, 0.3)),
                                    "basis": chance.choice(["total", "total", "wall"])}
        else:
            lines = [str(chance.randrange(10 ** 6)) for _ in range(400)]
            wrong = chance.randrange(400)
            expected = "\n".join(lines) + "\n"
            lines[wrong] += "0"
            case.update(stdout="\n".join(lines) + "\n", expected=expected, messages="", stdout_bytes=len(expected) + 1,
                        expected_bytes=len(expected), stderr_bytes=0,
                        first_difference={"line": wrong + 1, "expected": "", "actual": "", "context": ""})
        cases.append(case)
    values = [r["ratio"] for r in ratios.values()]
    return {"tool": "kelorun", "version": "bench", "target": "x86_64-linux-gnu", "emulator": [], "link": "static",
            "date": "2026-12-21T00:00:00+00:00", "interrupted": False, "stopped": None,
            "summary": {"passed": len(ratios), "failed": CASES - len(ratios), "not_run": 0, "verdicts": {}},
            "cases": cases,
            "compare": {"against": "earlier.json", "ratios": ratios, "geometric_mean": statistics.geometric_mean(values),
                        "by_wall": sum(r["basis"] == "wall" for r in ratios.values())}}


def main(folder):
    path = os.path.join(folder, "page-10000.html")
    page.write_html(path, document())
    size = os.path.getsize(path)
    opens, steps = [], {}
    with Browser() as browser:
        for _ in range(ROUNDS):
            start = time.perf_counter()
            browser.open(path)
            browser.evaluate(FRAME)
            opens.append(time.perf_counter() - start)
            checks = browser.evaluate("document.querySelectorAll('#cases tbody tr').length")
            if checks != page.ROWS_PER_PAGE:
                sys.exit(f"the page shows {checks} rows, not {page.ROWS_PER_PAGE}")
            for column in ("name", "verdict", "wall", "total", "compare"):
                for way in ("ascending", "descending"):
                    start = time.perf_counter()
                    browser.click(f'button[data-sort="{column}"]')
                    browser.evaluate(FRAME)
                    steps.setdefault(f"sort by {column}, {way}", []).append(time.perf_counter() - start)
            browser.evaluate("document.getElementById('name-filter').focus()")
            start = time.perf_counter()
            browser.type_text("case012")
            browser.evaluate(FRAME)
            steps.setdefault("filter by a name", []).append(time.perf_counter() - start)
        browser.screenshot(os.path.join(folder, "page-10000.png"))
    rows = [("open the page", statistics.median(opens), OPEN_TARGET)]
    rows += [(what, statistics.median(times), STEP_TARGET) for what, times in steps.items()]
    print(f"| the results page, {CASES} cases ({size / 2 ** 20:.1f} MiB), headless chromium, median of {ROUNDS}"
          " | seconds | target |\n|---|---:|---:|")
    for what, seconds, target in rows:
        print(f"| {what} | {seconds:.3f} | {target:.1f} |")
    over = [what for what, seconds, target in rows if seconds > target]
    if over:
        print("over the target: " + ", ".join(over))
        return 1
    return 0


if __name__ == "__main__":
    if len(sys.argv) > 1:
        sys.exit(main(sys.argv[1]))
    with tempfile.TemporaryDirectory(prefix="kelorun-page-") as scratch:
        sys.exit(main(scratch))
