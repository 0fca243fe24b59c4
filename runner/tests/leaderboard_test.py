"""`kelorun leaderboard` on real runs of several compilers of one suite in
two groups, against gcc -O2 as the reference: the standings, the CSV, the
JSON and the page (in Debian's chromium, natively, where the page test runs
too), a team label of markup and script among them; and the files it
refuses, from real runs too: another suite (--filter), a shard, another
reference."""

import csv
import json
import os
import shutil

PROGRAM = """#include <kelolib.h>
int main(void) {{
  int n = getint(), s = 0;
  _kelo_starttime(1);
  for (int i = 0; i < n * {scale}; i++) s += i % 7;
  _kelo_stoptime(2);
  putint(s);
  putch(10);
  return 0;
}}
"""
REFERENCE = "{target}-gcc -O2 -S -o {asm} {src}"
# A compiler that fails one case, "loops/b", the way a student's might.
BROKEN = "sh -c 'case $1 in */loops/b.c) exit 1;; esac; exec \"$0\" -O2 -S -o \"$2\" \"$1\"' {target}-gcc {src} {asm}"
HOSTILE = "<img src=x onerror=window.pwned=1>"
TEAMS = [  # label, compile command
    ("o2", "{target}-gcc -O2 -S -o {asm} {src}"),
    ("o0", "{target}-gcc -O0 -S -o {asm} {src}"),
    ("broken", BROKEN),
    (HOSTILE, "{target}-gcc -O1 -S -o {asm} {src}"),
]


def suite(setup):
    folder = setup.path("suite")
    for group in ("arrays", "loops"):
        os.makedirs(os.path.join(folder, group))
        for scale, name in enumerate("abc", 1):
            stem = os.path.join(folder, group, name)
            with open(stem + ".c", "w") as file:
                file.write(PROGRAM.format(scale=scale))
            with open(stem + ".in", "w") as file:
                file.write("1000\n")
            with open(stem + ".out", "w") as file:
                file.write(f"{sum(i % 7 for i in range(1000 * scale))}\n")
    return folder


def leaderboard(setup, checks, counting, open_page):
    folder = suite(setup)
    count = ["--count", "--count-plugin", counting] if counting else []
    files = {}
    for number, (label, command) in enumerate(TEAMS):
        files[label] = setup.path(f"team{number}.json")
        setup.kelorun("--compile", command, "--reference", REFERENCE, *count, "--reference-cache",
                      setup.path("cache"), "--json", files[label], folder)
    out = {kind: setup.path(f"board.{kind}") for kind in ("csv", "json", "html")}
    result = setup.kelorun("leaderboard", *(f"{label}={path}" for label, path in files.items()),
                           "--csv", out["csv"], "--json", out["json"], "--html", out["html"], "--title",
                           "Course <b>2027</b>", common=False)
    checks.equal("leaderboard: exit status", 0, result.returncode)
    with open(out["json"]) as file:
        board = json.load(file)
    teams = {t["team"]: t for t in board.get("teams", [])}
    checks.equal("the teams", sorted(files), sorted(teams))
    checks.equal("passes per team", {"o2": 6, "o0": 6, "broken": 5, HOSTILE: 6},
                 {k: t["passed"] for k, t in teams.items()})
    checks.equal("the groups", ["arrays", "loops"], board.get("groups"))
    checks.equal("broken: passes per group", {"arrays": 3, "loops": 2},
                 {g: e["passed"] for g, e in teams.get("broken", {}).get("groups", {}).items()})
    matrix = {c["name"]: c["verdicts"] for c in board.get("cases", [])}
    order = [t["team"] for t in board.get("teams", [])]
    checks.equal("the matrix: broken's verdict on loops/b", "compile-error",
                 matrix.get("loops/b", [None] * len(order))[order.index("broken")] if "broken" in order else None)
    checks.equal("the matrix: a row a case", sorted(f"{g}/{n}" for g in ("arrays", "loops") for n in "abc"),
                 sorted(matrix))
    checks.true("the ranks follow the scores", [t["rank"] for t in board["teams"]] == sorted(
        t["rank"] for t in board["teams"]), board["teams"])
    if counting:
        # Counted, the same compiler as the reference scores exactly 1 and
        # gcc -O0 worse: the ranks are the scores'.
        checks.equal("o2's score, the reference's own compiler", 1.0, teams.get("o2", {}).get("score"))
        checks.true("o0 scores above 1", (teams.get("o0", {}).get("score") or 0) > 1, teams.get("o0"))
        checks.true("o2 ranks above o0", order.index("o2") < order.index("o0"), order)
        scored = []
        for path in files.values():
            with open(path) as file:
                scored.append(isinstance(json.load(file).get("score"), dict))
        if all(scored):  # runs scored by the policy, where a failing case counts
            # The policy's promise: failing a case never beats passing it. A
            # slower compiler that passes everything may rank either side of
            # it, as far as its ratios go.
            checks.true("the compiler that fails a case ranks below the same compiler passing it",
                        order.index("broken") > order.index("o2"), order)
            checks.true("and scores worse", (teams.get("broken", {}).get("score") or 0) > teams["o2"]["score"],
                        teams.get("broken"))
    for label in files:
        checks.holds(f"the table names {label}", label, result.stdout)
    with open(out["csv"], newline="") as file:
        rows = list(csv.DictReader(file))
    checks.equal("CSV: a row a team, in rank order", order, [r["team"] for r in rows])
    checks.equal("CSV: passes", [str(teams[t]["passed"]) for t in order], [r["passed"] for r in rows])
    checks.equal("CSV: the group columns", ["arrays passed", "arrays cases", "arrays score", "loops passed",
                                            "loops cases", "loops score"],
                 [k for k in (rows[0] if rows else {}) if k.startswith(("arrays", "loops"))])

    with open(out["html"], "rb") as file:
        page = file.read()
    checks.true("the page: its policy lets nothing load", b"default-src 'none'" in page, page[:300])
    checks.true("the page: no label as markup in it", HOSTILE.encode() not in page and b"<b>2027" not in page)
    if open_page:
        seen = open_page(out["html"], "leaderboard.png", (
            "({title: document.querySelector('h1').textContent,"
            " teams: [...document.querySelectorAll('#standings tbody tr')].map(r => r.children[1].textContent),"
            " cells: document.querySelectorAll('#matrix td.cell').length,"
            " failed: document.querySelectorAll('#matrix td.v-fail').length,"
            " injected: document.querySelectorAll('#page img, #page b').length, pwned: window.pwned || null})"))
        checks.equal("the page in a browser", {"title": "Course <b>2027</b>", "teams": order, "cells": 6 * 4,
                                               "failed": 1, "injected": 0, "pwned": None}, seen)
        after = open_page(out["html"], "leaderboard-failed.png", (
            "document.querySelector('#failed-somewhere').click(),"
            " [...document.querySelectorAll('#matrix tbody tr')].map(r => r.dataset.case)"))
        checks.equal("the page: only the cases some team failed", ["loops/b"], after)

    # What it refuses, each from a real run.
    first = files["o2"]
    other = {"filtered": setup.path("filtered.json"), "shard": setup.path("shard.json"),
             "reference": setup.path("reference.json")}
    setup.kelorun("--reference", REFERENCE, "--filter", "arrays", "--json", other["filtered"], folder)
    setup.kelorun("--reference", REFERENCE, "--shard", "1/2", "--json", other["shard"], folder)
    setup.kelorun("--reference", "{target}-gcc -O1 -S -o {asm} {src}", "--json", other["reference"], folder)
    rows = [  # files, what stderr says
        ([first, other["filtered"]], "is not a run of the same suite as team0 ("),
        ([first, other["filtered"]], "its cases differ"),
        ([first, other["shard"]], "kelorun merge its shards first"),
        ([first, other["reference"]], "its reference differs"),
        ([first, "again=" + first, "team0=" + other["reference"]], "two files for team team0"),
        ([first, setup.path("none.json")], "cannot read"),
    ]
    for given, message in rows:
        result = setup.kelorun("leaderboard", *given, common=False)
        what = " ".join(os.path.basename(g) for g in given)
        checks.equal(f"leaderboard {what}: exit status", 2, result.returncode)
        checks.holds(f"leaderboard {what}: message", message, result.stderr)
    shutil.rmtree(setup.path("cache"), ignore_errors=True)
