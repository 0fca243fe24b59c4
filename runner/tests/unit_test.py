#!/usr/bin/env python3
"""The pure parts of kelorun, from the source tree: each behaviour a table of
rows and one loop, a failure showing what was expected beside what came."""

import json
import math
import os
import re
import shutil
import sys
import tempfile
import types
import unittest
from dataclasses import replace

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from kelorun import (boards, cost, cycles, failures, judging, leaderboard, page, plot, reference, reports,  # noqa: E402
                     results, sandbox, score, shards, suitefile, targets, text, verdicts)
from kelorun.cases import Case  # noqa: E402
from kelorun.cli import apply_suite_files, size  # noqa: E402
from kelorun.discovery import find_cases  # noqa: E402
from kelorun.errors import SetupError  # noqa: E402


class Table(unittest.TestCase):
    def rows(self, rows, function):
        for given, expected in rows:
            with self.subTest(given=given):
                self.assertEqual(expected, function(given))


class ReportParsing(Table):
    def test_reports(self):
        def read(stderr):
            report = judging.Report(stderr)
            return (report.before, [(t["start"], t["stop"], t["us"]) for t in report.timers], report.total_us,
                    report.problem and report.problem.split(" (")[0])
        long_number = b"9" * 5000
        self.rows([
            (b"TOTAL: 0H-0M-0S-0us\n", (b"", [], 0, None)),
            (b"note\nTimer@0001-0002: 0H-0M-1S-5us\nTOTAL: 0H-0M-1S-5us\n", (b"note\n", [(1, 2, 1000005)], 1000005,
                                                                          None)),
            (b"Timer@-001-12345: 1H-2M-3S-4us\nTOTAL: 1H-2M-3S-4us\n", (b"", [(-1, 12345, 3723000004)], 3723000004,
                                                                       None)),
            (b"Timer@0001-0002: 0H-0M--1S--500000us\nTOTAL: 0H-0M--1S--500000us\n",
             (b"", [(1, 2, -1500000)], -1500000, None)),
            (b"", (b"", [], None, "missing")),
            (b"done\n", (b"done\n", [], None, "missing")),
            (b"TOTAL: 0H-0M-0S-0us", (b"TOTAL: 0H-0M-0S-0us", [], None, "malformed")),  # no line break
            (b"TOTAL: 1H-2M\n", (b"TOTAL: 1H-2M\n", [], None, "malformed")),
            (b"TOTAL: 0H-0M-0S-" + long_number + b"us\n", (b"TOTAL: 0H-0M-0S-" + long_number + b"us\n", [], None,
                                                          "malformed")),
            (b"TOTAL: 2147483648H-0M-0S-0us\n", (b"TOTAL: 2147483648H-0M-0S-0us\n", [], None, "malformed")),
            (b"Timer@" + long_number + b"-0001: 0H-0M-0S-1us\nTOTAL: 0H-0M-0S-1us\n",
             (b"Timer@" + long_number + b"-0001: 0H-0M-0S-1us\nTOTAL: 0H-0M-0S-1us\n", [], None, "malformed")),
            (b"Timer@0001-0002: 0H-0M-0S-1u\nTOTAL: 0H-0M-0S-1us\n",
             (b"Timer@0001-0002: 0H-0M-0S-1u\nTOTAL: 0H-0M-0S-1us\n", [], None, "malformed")),
        ], read)
        # Only the forms the library's "%04d" and "%d" write: the first
        # rows are its own, the rest no line it could write.
        total = b"TOTAL: 0H-0M-0S-1us\n"
        self.rows([(b"Timer@0000-9999: 0H-0M-0S-1us\n" + total, (b"", [(0, 9999, 1)], 1, None)),
                   (b"Timer@-999-10000: 0H-0M-0S-1us\n" + total, (b"", [(-999, 10000, 1)], 1, None)),
                   (b"Timer@-2147483648-2147483647: 0H-0M-0S-1us\n" + total,
                    (b"", [(-2 ** 31, 2 ** 31 - 1, 1)], 1, None))], read)
        for line in (b"Timer@1-2: 0H-0M-0S-1us\n", b"Timer@00001-0002: 0H-0M-0S-1us\n",
                     b"Timer@-0001-0002: 0H-0M-0S-1us\n", b"Timer@-000-0002: 0H-0M-0S-1us\n",
                     b"Timer@+001-0002: 0H-0M-0S-1us\n", b"Timer@0001-0002: 00H-0M-0S-1us\n",
                     b"Timer@0001-0002: 0H--0M-0S-1us\n", b"Timer@0001-0002: 0H-0M-0S-01us\n"):
            self.rows([(line + total, (line + total, [], None, "malformed"))], read)
        for line in (b"TOTAL: 01H-0M-0S-1us\n", b"TOTAL: -0H-0M-0S-1us\n", b"TOTAL: 0H-0M-0S- 1us\n"):
            self.rows([(line, (line, [], None, "malformed"))], read)


class FirstDifference(Table):
    def test_differences(self):
        def where(pair):
            d = judging.first_difference(*pair)
            return d and (d["line"], d["expected"], d["actual"])
        self.rows([
            ((b"1\n2\n", b"1\n2\n"), None),
            ((b"1\n2\n", b"1\n3\n"), (2, '"2\\n"', '"3\\n"')),
            ((b"1\n", b"1\n2\n"), (2, "end of output", '"2\\n"')),
            ((b"1\n2\n", b"1\n"), (2, '"2\\n"', "end of output")),
            ((b"1\n", b"1"), (1, '"1\\n"', '"1"')),  # only the line break differs
            ((b"\xff\n", b"\x1b[0m\n"), (1, '"\\xff\\n"', '"\\x1b[0m\\n"')),
            # A line of 16 MiB: shown from a little before where it differs,
            # saying where, and the context as short.
            ((b"x" * (16 << 20) + b"a\n", b"x" * (16 << 20) + b"b\n"),
             (1, '"' + "x" * 198 + 'a\\n" (bytes 16777019-16777218 of the line\'s 16777218)',
              '"' + "x" * 198 + 'b\\n" (bytes 16777019-16777218 of the line\'s 16777218)')),
            ((b"x" * 1000 + b"a" + b"x" * 1000, b"x" * 1000 + b"b"),
             (1, '"' + "x" * 40 + "a" + "x" * 159 + '" (bytes 961-1160 of the line\'s 2001)',
              '"' + "x" * 199 + 'b" (bytes 802-1001 of the line\'s 1001)')),
            ((b"y" * 300 + b"\n", b"z\n"), (1, '"' + "y" * 200 + '" (bytes 1-200 of the line\'s 301)', '"z\\n"')),
        ], where)
        d = judging.first_difference(b"x" * (16 << 20) + b"\n", b"y\n")
        self.assertLess(len(d["context"]), 1000)

    def test_context(self):
        d = judging.first_difference(b"a\nb\nc\nd\ne\nf\n", b"a\nb\nc\nX\ne\nf\n")
        self.assertEqual('from line 2:\n  "b\\n"\n  "c\\n"\n- "d\\n"\n+ "X\\n"\n  "e\\n"\n  "f\\n"', d["context"])


class Discovery(unittest.TestCase):
    def tree(self, files):
        root = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(root))
        for name in files:
            path = os.path.join(os.fsencode(root), name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            open(path, "w").close()
        return root

    def test_names(self):
        rows = [  # files, extensions, names found
            ([b"b.c", b"a.c", b"a.out", b"sub/c.s", b".hidden.c", b".dot/d.c"], (".c", ".s"), ["a", "b", "sub/c"]),
            ([b"x.mc", b"y.c"], (".mc",), ["x"]),
            ([b"\xff\x1b.c", b"-dash.c", b"back\\slash.c"], (".c",), ["-dash", "\\xff\\x1b", "back\\\\slash"]),
        ]
        for files, exts, names in rows:
            with self.subTest(files=files):
                self.assertEqual(names, [c.name for c in find_cases([self.tree(files)], exts)])

    def test_several_roots_and_errors(self):
        one, two = self.tree([b"a.c"]), self.tree([b"a.c", b"b.S"])
        cases = find_cases([one, two], (".c", ".S"))
        self.assertEqual(sorted([os.path.basename(one) + "/a", os.path.basename(two) + "/a",
                                 os.path.basename(two) + "/b"]), [c.name for c in cases])
        for paths, message in (([self.tree([b"a.c", b"a.s"])], "two sources for case a"),
                               ([os.path.join(one, "none")], "no such file or folder")):
            with self.subTest(paths=paths), self.assertRaises(SetupError) as caught:
                find_cases(paths, (".c", ".s"))
            self.assertIn(message, str(caught.exception))


def passed(name, total=None, wall=None, verdict="pass"):
    case = Case(name, name + ".c")
    case.verdict, case.total_us, case.wall = verdict, total, wall
    return case


class Compare(unittest.TestCase):
    def test_ratios(self):
        earlier = {"t": {"name": "t", "verdict": "pass", "total_us": 200, "wall_seconds": 1.0},
                   "w": {"name": "w", "verdict": "pass", "total_us": 0, "wall_seconds": 2.0},
                   "f": {"name": "f", "verdict": "wrong-output", "total_us": 100, "wall_seconds": 1.0},
                   "z": {"name": "z", "verdict": "pass", "total_us": None, "wall_seconds": 0}}
        cases = [passed("t", 100, 0.5), passed("w", 0, 1.0), passed("f", 100, 1.0), passed("z", None, 1.0),
                 passed("n", 100, 1.0), passed("x", 100, 1.0, "timeout")]
        result = reports.compare(cases, earlier, "old.json")
        self.assertEqual({"t": {"ratio": 0.5, "basis": "total"}, "w": {"ratio": 0.5, "basis": "wall"}},
                         result["ratios"])
        self.assertAlmostEqual(0.5, result["geometric_mean"])
        self.assertEqual({"total": 1, "wall": 1}, result["by"])
        self.assertIsNone(reports.compare([passed("n", 1, 1)], {}, "old.json")["geometric_mean"])

    def test_earlier_files(self):
        rows = [  # the file's text, what the error says (None: read)
            ('{"cases": [{"name": "a", "verdict": "pass", "total_us": 5, "wall_seconds": 0.1}]}', None),
            ('{"cases": [{"name": "a", "verdict": "pass", "total_us": null, "wall_seconds": null}]}', None),
            ("not json", "is not JSON"),
            ('{"cases": 3}', "no list of cases"),
            ("[1, 2]", "no list of cases"),
            ('{"cases": [{"verdict": "pass"}]}', "case 1 has no name"),
            ('{"cases": [{"name": 7, "verdict": "pass"}]}', "case 1 has no name"),
            ('{"cases": [{"name": "a"}]}', "case 1 has no verdict"),
            ('{"cases": [{"name": "a", "verdict": "pass", "total_us": "5"}]}', "total_us is '5', not a number"),
            ('{"cases": [{"name": "a", "verdict": "pass", "wall_seconds": true}]}', "wall_seconds is True"),
            ('{"cases": [{"name": "a", "verdict": "pass", "wall_seconds": NaN}]}', "wall_seconds is nan"),
            # Numbers no run of kelorun's gives: too small, too large, not
            # whole, past what a count holds.
            ('{"cases": [{"name": "a", "verdict": "pass", "wall_seconds": 1e-320}]}', "wall_seconds is 1e-320"),
            ('{"cases": [{"name": "a", "verdict": "pass", "wall_seconds": 1e308}]}', "wall_seconds is 1e+308"),
            ('{"cases": [{"name": "a", "verdict": "pass", "total_us": 1e-320}]}', "total_us is 1e-320"),
            ('{"cases": [{"name": "a", "verdict": "pass", "total_us": 1e308}]}', "total_us is 1e+308"),
            ('{"cases": [{"name": "a", "verdict": "pass", "total_us": 5.5}]}', "total_us is 5.5"),
            ('{"cases": [{"name": "a", "verdict": "pass", "total_us": 9223372036854775808}]}', "total_us is 9223"),
            ('{"cases": [{"name": "a", "verdict": "pass", "instructions": {"total": 1e308, "interval_total": 0, '
             '"stops": 0}}]}', "instructions is"),
            ('{"cases": [{"name": "a", "verdict": "pass", "instructions": {"total": 5, "interval_total": 6, '
             '"stops": 1}}]}', "instructions is"),
        ]
        for content, message in rows:
            with self.subTest(content=content):
                with tempfile.NamedTemporaryFile("w", suffix=".json") as file:
                    file.write(content)
                    file.flush()
                    if message is None:
                        self.assertEqual(["a"], list(reports.load_earlier(file.name)))
                    else:
                        with self.assertRaises(SetupError) as caught:
                            reports.load_earlier(file.name)
                        self.assertIn(message, str(caught.exception))


class Plot(unittest.TestCase):
    def test_tick_labels_apart(self):
        # Each pair of neighbouring labels on the axis, at least a character
        # apart, whatever the span of the ratios.
        from kelorun import plot
        for ratios in ([0.5, 2.0], [1e-300, 1e300], [1.0, 2.0 ** 1000], [1e-5, 3.0]):
            with self.subTest(ratios=ratios):
                chart = plot.ratio_chart([(f"c{i}", r, "wall", False) for i, r in enumerate(ratios)], "t", None)
                labels = sorted((item[1], item[3]) for item in chart.items if item[0] == "text"
                                and item[4] == plot.AXIS and item[5] == "middle")
                for (x1, a), (x2, b) in zip(labels, labels[1:]):
                    self.assertGreaterEqual(x2 - x1, (len(a) + len(b)) / 2 * plot.ADVANCE + plot.ADVANCE, (a, b))
                self.assertGreaterEqual(len(labels), 2)


class Cycles(Table):
    def test_lines_for_llvm_mca(self):
        """Each rewrite, and llvm-mca reads what it makes for a core it models."""
        rows = [
            (("x86_64", "\tcallq\t0x401000"), ["\tjmp\t0x401000"]),
            (("x86_64", "\tcallq\t*%rax"), ["\tjmpq\t*%rax"]),
            (("x86_64", "\tpushq\t%rbp"), ["\tmovq\t%rbp, -8(%rsp)"]),
            (("x86_64", "\tpopq\t%rbx"), ["\tmovq\t(%rsp), %rbx"]),
            (("aarch64", "\tbl\t#0x40"), ["\tb\t#0x40"]),
            (("aarch64", "\tblr\tx8"), ["\tbr\tx8"]),
            (("arm", "\tpush.w\t{r4, r5, lr}"), ["\tstr\tr4, [sp, #0]", "\tstr\tr5, [sp, #4]", "\tstr\tlr, [sp, #8]"]),
            (("arm", "\tpop\t{r4, pc}"), ["\tldr\tr4, [sp, #0]", "\tldr\tr12, [sp, #4]"]),
            (("arm", "\tvpush\t{d8, d9}"), ["\tvstr\td8, [sp, #0]", "\tvstr\td9, [sp, #8]"]),
            (("arm", "\tittt\tne"), []),
            (("riscv64", "\tjal\tra, 0x20"), ["\tj\t0x20"]),
            (("riscv64", "\tjalr\tra, 0(a5)"), ["\tjr\t0(a5)"]),
        ]
        self.rows(rows, lambda given: cycles.as_jumps([given[1]]))
        if not shutil.which("llvm-mca"):
            self.skipTest("no llvm-mca")
        cores = {"x86_64": "znver3", "aarch64": "cortex-a72", "arm": "cortex-a15", "riscv64": "sifive-7-rv64"}
        for (target, _), lines in rows:
            if lines:
                triple, attrs = cycles.TRIPLES[target]
                with self.subTest(target=target, lines=lines):
                    self.assertIsNotNone(cycles.mca(triple, attrs, cores[target], [lines]))

    def test_weighing(self):
        """count x (block cycles + what a block run adds), in hundredths,
        rounded half up once at the end, per interval and in all; the
        cache's costs, with no llvm run."""
        blocks = [{"insns": ["90"], "count": 7, "interval_count": 3},
                  {"insns": ["4801d8", "c3"], "count": 2, "interval_count": 2},
                  {"insns": ["0f0b"], "count": 5, "interval_count": 0}]
        record = {"target": "x86_64", "list": blocks, "intervals": [[[0, 1], [1, 2]], [[0, 2]]]}
        with tempfile.TemporaryDirectory() as folder:
            cache = cycles.Cache(folder, "znver3", "0")
            for block, cost in zip(blocks, ([25, 1], [150, 1], [200, 0])):
                cache.put(cycles.block_key("x86_64", block["insns"]), cost)
            cache.save()
            cache = cycles.Cache(folder, "znver3", "0")
            found = cycles.weigh(record, "znver3", cache, "0", penalty=100, mc="false", tool="false")
            self.assertEqual(3, cache.hits)
        self.assertEqual({"cycles": (7 * 125 + 2 * 250 + 5 * 300 + 50) // 100, "intervals": [(125 + 500 + 50) // 100,
                          (250 + 50) // 100], "interval_total": (3 * 125 + 2 * 250 + 50) // 100,
                          "modelled": round(11 / 16, 6), "block_runs": 14, "interval_block_runs": 5},
                         {key: found[key] for key in ("cycles", "intervals", "interval_total", "modelled",
                                                      "block_runs", "interval_block_runs")})

    def test_after_the_run(self):
        """Estimates asked for during the run are made at its end, from the
        cache alone here; once stopped, the rest get none, said; a tool
        ended by a signal caches nothing of what it did not say."""
        blocks = [{"insns": ["90"], "count": 4, "interval_count": 0}, {"insns": ["c3"], "count": 1}]
        with tempfile.TemporaryDirectory() as folder:
            paths = [os.path.join(folder, f"{n}.json") for n in ("a", "b", "c")]
            for path, record in zip(paths, ({"target": "x86_64", "list": blocks},
                                            {"target": "x86_64", "list": blocks[:1]})):
                with open(path, "w") as file:
                    json.dump({"instructions": 5, "blocks": record}, file)
            estimator = cycles.Estimator.__new__(cycles.Estimator)
            estimator.cpu, estimator.target, estimator.penalty, estimator.version = "znver3", "x86_64", 0, "0"
            estimator.cache, estimator.blocks, estimator.pending, estimator.problem = \
                cycles.Cache(folder, "znver3", "0"), 0, [], None
            for block, cost in zip(blocks, ([200, 1], [300, 1])):
                estimator.cache.put(cycles.block_key("x86_64", block["insns"]), cost)
            found = {}
            for path in paths:
                estimator.later(path, lambda estimate, name=os.path.basename(path): found.update({name: estimate}))
            estimator.weigh_pending()
            self.assertEqual({"a.json": 11, "b.json": 8, "c.json": None},
                             {name: e and e["cycles"] for name, e in found.items()})
            self.assertEqual(None, estimator.problem)
            for path in paths:
                estimator.later(path, lambda estimate, name=os.path.basename(path): found.update({name: estimate}))
            seen = iter([False, False, True, True])
            estimator.weigh_pending(lambda: next(seen))
            self.assertEqual(({"a.json": 11, "b.json": None, "c.json": None},
                              "2 runs left without a cycles estimate: the run was stopped"),
                             ({name: e and e["cycles"] for name, e in found.items()}, estimator.problem))
            killed = os.path.join(folder, "killed")
            with open(killed, "w") as file:
                file.write("#!/bin/sh\nkill -9 $$\n")
            os.chmod(killed, 0o755)
            cache = cycles.Cache(folder, "skylake", "0")
            with self.assertRaisesRegex(cycles.CyclesError, "was stopped by signal 9"):
                cycles.block_costs("x86_64", blocks, "skylake", cache, mc=killed, tool=killed)
            self.assertEqual({}, cache.added)

    def test_ratios(self):
        made = {"cpu": "znver3", "llvm": "14", "model": "m", "penalty": 1.0, "cycles": 300, "interval_total": 200}
        timed, untimed = {"stops": 1}, {"stops": 0}
        found = cycles.ratios({
            "timed": ((dict(made, interval_total=300), timed), (made, timed)),
            "untimed": ((dict(made, cycles=150), untimed), (made, untimed)),
            "another core": ((dict(made, cpu="skylake"), timed), (made, timed)),
            "not estimated": ((None, timed), (made, timed)),
        })
        self.assertEqual({"timed": 1.5, "untimed": 0.5}, found["ratios"])
        self.assertAlmostEqual(0.75 ** 0.5, found["geometric_mean"])


class Verdicts(Table):
    def test_precedence(self):
        self.rows([
            (("wrong-output", "no-report"), "wrong-output"),
            (("no-report", "wrong-status", "wrong-output"), "wrong-status"),
            (("signal", "wrong-status"), "signal"),
            (("output-cap", "signal", "timeout"), "timeout"),
            (("internal-error", "pass"), "internal-error"),
        ], verdicts.first)

    # The order README and kelorun(1) give, first given first.
    ORDER = ["internal-error", "interrupted", "remote-error", "unreadable", "missing-expected", "compile-error",
             "link-error", "timeout", "output-cap", "signal", "wrong-status", "wrong-output", "no-report", "pass",
             "not-run"]

    def test_every_pair(self):
        """Of any two verdicts that apply, the one earlier in the documented
        order is given, whichever the judge found first."""
        pairs = [(a, b) for i, a in enumerate(self.ORDER) for b in self.ORDER[i + 1:]]
        self.rows([((b, a), a) for a, b in pairs] + [((a, b), a) for a, b in pairs], verdicts.first)

    def test_failures(self):
        """A run fails on every verdict but these two."""
        self.rows([(name, name not in ("pass", "not-run")) for name in self.ORDER], verdicts.is_failure)

    def test_counts(self):
        cases = [passed("a"), passed("b", verdict="not-run"), passed("c", verdict="timeout"),
                 passed("d", verdict="internal-error")]
        self.assertEqual((1, 2, 1, {"internal-error": 1, "timeout": 1, "pass": 1, "not-run": 1}),
                         reports.counts(cases))


class Counts(Table):
    def test_counts_files(self):
        """The plugin's counts file as kelorun reads it: a file it could not
        have written whole, or of another shape, is no count at all."""
        good = {"instructions": 1000, "intervals": [10, 20], "interval_total": 30, "stops": 2}
        rows = [  # the file's bytes (None: no file), what is read
            (json.dumps(good).encode(), {"total": 1000, "intervals": [10, 20], "interval_total": 30, "stops": 2}),
            (json.dumps(dict(good, intervals=[], interval_total=0, stops=0)).encode(),
             {"total": 1000, "intervals": [], "interval_total": 0, "stops": 0}),
            (None, None),
            (b"", None),
            (json.dumps(good).encode()[:-9], None),  # cut short, as by a run killed while writing it
            (b"\xff\xfe not text", None),
            (b"[1, 2, 3]", None),
            (b"null", None),
            (json.dumps({k: v for k, v in good.items() if k != "stops"}).encode(), None),
            (json.dumps(dict(good, instructions="many")).encode(), None),
            (json.dumps(dict(good, intervals=5)).encode(), None),
            (json.dumps(dict(good, intervals=[1, None])).encode(), None),
            (json.dumps(dict(good, interval_total=None)).encode(), None),
        ]
        folder = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(folder))

        def read(content):
            path = os.path.join(folder, "counts.json")
            if os.path.exists(path):
                os.unlink(path)
            if content is not None:
                with open(path, "wb") as file:
                    file.write(content)
            return cost.read_counts(path)
        self.rows(rows, read)


class Ratio(Table):
    def test_measures_differ(self):
        """Two runs are compared by the best measure both have, whatever
        else either has; a measure of 0 or none is not one."""
        counted = {"stops": 2, "interval_total": 300, "total": 1000}
        whole = {"stops": 0, "interval_total": 0, "total": 4000}

        def run(instructions=None, total_us=None, wall_seconds=None):
            return {"instructions": instructions, "total_us": total_us, "wall_seconds": wall_seconds}
        self.rows([
            ((run(counted, 50, 0.5), run(counted, 100, 1.0)), {"ratio": 1.0, "basis": "intervals"}),
            # one timed its intervals, the other counted its whole run alone
            ((run(counted, 50, 0.5), run(whole, 100, 1.0)), {"ratio": 0.25, "basis": "instructions"}),
            # counted on one side alone: the report's TOTAL
            ((run(counted, 50, 0.5), run(None, 100, 1.0)), {"ratio": 0.5, "basis": "total"}),
            ((run(None, 50, 0.5), run(counted, 100, 1.0)), {"ratio": 0.5, "basis": "total"}),
            # a TOTAL on one side alone, or a zero one: wall time
            ((run(None, 50, 0.5), run(None, None, 2.0)), {"ratio": 0.25, "basis": "wall"}),
            ((run(None, 0, 0.5), run(None, 100, 2.0)), {"ratio": 0.25, "basis": "wall"}),
            # nothing shared
            ((run(counted, None, None), run(None, 100, None)), None),
            ((run(None, None, 0), run(None, None, 0)), None),
        ], lambda pair: cost.ratio(*pair))


class Emulators(Table):
    # Every triple kelorun(1) names under the run stage, with its variants,
    # and the qemu-user it runs under: (qemu, whether the guest is 32-bit).
    ROWS = [
        ("arm-linux-gnueabihf", ("qemu-arm", True)),
        ("arm-linux-gnueabi", ("qemu-arm", True)),
        ("armv7l-linux-gnueabihf", ("qemu-arm", True)),
        ("aarch64-linux-gnu", ("qemu-aarch64", False)),
        ("riscv64-linux-gnu", ("qemu-riscv64", False)),
        ("i386-linux-gnu", ("qemu-i386", True)),
        ("i586-linux-gnu", ("qemu-i386", True)),
        ("i686-linux-gnu", ("qemu-i386", True)),
        ("s390x-linux-gnu", ("qemu-s390x", False)),
        ("powerpc-linux-gnu", ("qemu-ppc", True)),
        ("powerpc64le-linux-gnu", ("qemu-ppc64le", False)),
        ("mips-linux-gnu", ("qemu-mips", True)),
        ("mipsel-linux-gnu", ("qemu-mipsel", True)),
        ("mips64el-linux-gnuabi64", ("qemu-mips64el", False)),
        ("mips64el-linux-gnuabin32", ("qemu-mipsn32el", True)),
        ("x86_64-linux-gnu", ("qemu-x86_64", False)),  # --count's, natively
        ("sparc64-linux-gnu", None),
        ("x86_64-w64-mingw32", None),
        ("arm-none-eabi", None),
        ("aarch64", None),
    ]

    def test_triples(self):
        self.rows(self.ROWS, targets.emulator_for)

    def test_manual_names_no_other(self):
        """The qemu-user programs the manual names under the run stage are
        those of the rows above: a triple it comes to name needs its row."""
        page = open(os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "kelorun.1")).read()
        stage = page[page.index(".B run\n"):].split(".TP", 1)[0].replace("\\-", "-")
        named = set(re.findall(r"^\.BR? (qemu-[a-z0-9_]+)", stage, re.MULTILINE))
        self.assertEqual(sorted(named), sorted({row[1][0] for row in self.ROWS if row[1]} - {"qemu-x86_64",
                                                                                             "qemu-mipsn32el"}))


class ReferenceCache(Table):
    """A kept reference result is of one program, built and run one way:
    whatever it depends on, changed, must give another key, and what it
    does not depend on must not."""

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        self.addCleanup(lambda: __import__("shutil").rmtree(self.folder))
        for name, text in (("gcc", "a compiler"), ("qemu", "an emulator"), ("plugin", "a plugin"),
                           ("libkelolib.a", "a library"), ("case.c", "int main(void) { return 0; }\n"),
                           ("case.in", "1\n")):
            with open(os.path.join(self.folder, name), "w") as file:
                file.write(text)

    def path(self, name):
        return os.path.join(self.folder, name)

    def plan(self, **changed):
        library = self.path("libkelolib.a")
        settings = dict(reference=["gcc -O2 -S -o {asm} {src}"], driver=self.path("gcc"), emulator=[self.path("qemu")],
                        count=self.path("plugin"), target="aarch64-linux-gnu", static=True, link_flags=[],
                        timeout=10.0, memory=1 << 30, cap=16 << 20,
                        library_identity=lambda: [library, str(os.path.getsize(library))])
        settings.update(changed)
        return types.SimpleNamespace(**settings)

    def case(self, expected=b"1\n", folder=""):
        case = Case("case", self.path(os.path.join(folder, "case.c")))
        case.input, case.expected_status = self.path(os.path.join(folder, "case.in")), 0
        case.expected, case.expected_digest = expected, __import__("hashlib").sha256(expected).hexdigest()
        return case

    def test_what_the_key_depends_on(self):
        def append(name, text):
            def change():
                with open(self.path(name), "a") as file:
                    file.write(text)
            return change

        def key_after(change):
            plan = self.plan()
            before = reference.Cache(self.folder, plan).key(self.case(), plan.reference)
            plan_changes = change()
            plan = self.plan(**(plan_changes or {}))
            after = reference.Cache(self.folder, plan).key(self.case(), plan.reference)
            return "another key" if after != before else "the same key"

        self.rows([
            (append("case.c", "/* a change */\n"), "another key"),
            (append("case.in", "2\n"), "another key"),
            (append("gcc", " rebuilt"), "another key"),
            (append("qemu", " upgraded"), "another key"),
            (append("plugin", " rebuilt"), "another key"),
            (append("libkelolib.a", " rebuilt"), "another key"),
            (lambda: {"reference": ["gcc -O3 -S -o {asm} {src}"]}, "another key"),
            (lambda: {"target": "riscv64-linux-gnu"}, "another key"),
            (lambda: {"static": False}, "another key"),
            (lambda: {"link_flags": ["-lm"]}, "another key"),
            (lambda: {"timeout": 20.0}, "another key"),
            (lambda: None, "the same key"),
        ], key_after)

    def test_expected_output_and_status(self):
        cache = reference.Cache(self.folder, self.plan())
        base = self.case()
        other_output, other_status = self.case(b"2\n"), self.case()
        other_status.expected_status = 3
        command = self.plan().reference
        self.assertEqual(3, len({cache.key(c, command) for c in (base, other_output, other_status)}))
        # A case of a group with a reference command of its own: its own key.
        self.assertNotEqual(cache.key(base, command), cache.key(base, ["gcc -O3 -S -o {asm} {src}"]))
        # The same files in another folder, as in another clone: the same program.
        os.makedirs(self.path("clone"))
        for name in ("case.c", "case.in"):
            with open(self.path(name), "rb") as source, open(self.path(os.path.join("clone", name)), "wb") as copy:
                copy.write(source.read())
        self.assertEqual(cache.key(base, command), cache.key(self.case(folder="clone"), command))

    def test_entries_read_back(self):
        """Only a passing record is a result to reuse; anything else there
        is read as no entry, and the reference is run again."""
        cache = reference.Cache(self.folder, self.plan())

        def load(content):
            with open(os.path.join(self.folder, "k.json"), "w") as file:
                file.write(content)
            return cache.load("k")
        entry = {"key": "k", "verdict": "pass", "detail": "", "total_us": 5, "wall_seconds": 0.01, "instructions": None}
        kept = {k: v for k, v in entry.items() if k != "key"}
        self.rows([
            (json.dumps(entry), kept),
            (json.dumps(dict(entry, verdict="wrong-output")), None),
            (json.dumps(dict(entry, key="another")), None),
            (json.dumps(kept), None),
            ('{"verdict": "pass", "total_us"', None),
            ("[]", None),
            ("", None),
        ], load)
        self.assertIsNone(cache.load("never-stored"))


class Text(Table):
    def test_printable(self):
        self.rows([
            ("plain/name", "plain/name"),
            (os.fsdecode(b"\xff\xfe"), "\\xff\\xfe"),
            ("tab\tand\x1b[1m", "tab\\x09and\\x1b[1m"),
            ("back\\slash", "back\\\\slash"),
            ("caf\u00e9 \u0085", "caf\u00e9 \\x85"),
        ], text.printable)

    def test_svg_escape(self):
        self.rows([("a<b>&c", "a&lt;b&gt;&amp;c"), ("&amp;", "&amp;amp;"), ("\"'", "\"'"), ("", "")], plot.escape)

    def test_xml_safe(self):
        self.rows([
            ("ok <&>", "ok <&>"),
            ("\x01\x1b\ufffe\uffff", "\\x01\\x1b\\ufffe\\uffff"),
            ("\t\n\r", "\t\n\r"),
            ("\U0001f600", "\U0001f600"),
        ], text.xml_safe)

    def test_trimmed(self):
        self.rows([
            ((b"a\nb\nc\n", 2), "a\nb\n... (1 more lines)"),
            ((b"\x1b[31merror\x1b[m\n", 5), "\\x1b[31merror\\x1b[m"),
            ((b"x" * 250, 1), "x" * 200 + "..."),
        ], lambda given: text.trimmed(*given))


class Page(Table):
    def test_data_cannot_end_its_script(self):
        """Whatever a program wrote, the page has its two scripts alone, and
        the data in the one reads back as it was."""
        def embedded(output):
            run = {"target": "x</title><b>", "cases": [{"name": output, "verdict": "wrong-output", "stdout": output}]}
            rendered = page.render(run).decode("ascii")
            opening = '<script type="application/json" id="kelorun-data">'
            start = rendered.index(opening) + len(opening)
            end = rendered.index("</script>", start)
            case = json.loads(rendered[start:end])["run"]["cases"][0]
            return (rendered.lower().count("<script"), "<" in rendered[start:end],
                    (case["name"], case["shown"]["actual"]["lines"]) == (output, [output]),
                    "<title>kelorun results: x&lt;/title&gt;&lt;b&gt;</title>" in rendered)
        self.rows([(output, (2, False, True, True)) for output in (
            "</script><script>alert(1)</script>", "</SCRIPT >", "<!--<script>", "]]>&amp;<", "\u2028\u2029é\U0001f600",
            "\udc80 a lone surrogate", "\x00\x1b[31m")], embedded)


class Options(Table):
    def test_sizes(self):
        self.rows([("65536", 65536), ("64K", 65536), ("16m", 16 << 20), ("1GiB", 1 << 30), ("2T", 2 << 40)], size)

    def test_status_files(self):
        self.rows([(b"0\n", 0), (b" 134 ", 134), (b"255", 255)], lambda t: judging.parse_status(t, "x.status"))
        for bad in (b"256", b"-1", b"zero", b"", b"1" * 500):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                judging.parse_status(bad, "x.status")



class Shards(Table):
    def test_split(self):
        """Every case in one shard for each N, the split fixed by the name
        alone (pinned here: a change of hash would split CI jobs' suites
        differently between kelorun versions)."""
        names = [f"suite/case{n:03d}" for n in range(300)] + ["verdicts/it's a case", "not-utf8-\udcff"]
        for count in (1, 2, 3, 7):
            with self.subTest(count=count):
                cases = [Case(n, n + ".c") for n in names]
                parts = [[c.name for c in shards.select(cases, (k, count))] for k in range(1, count + 1)]
                self.assertEqual(sorted(c.name for c in cases), sorted(n for part in parts for n in part))
                self.assertTrue(all(parts), [len(p) for p in parts])
        self.rows([(("a", 4), 3), (("suite/case000", 4), 3), (("verdicts/add", 3), 1)],
                  lambda given: shards.shard_of(*given))

    def test_shard_option(self):
        def parse(text):
            try:
                return shards.shard(text)
            except Exception as error:
                return type(error).__name__
        self.rows([("1/1", (1, 1)), ("2/4", (2, 4)), ("0/4", "ArgumentTypeError"), ("5/4", "ArgumentTypeError"),
                   ("1/0", "ArgumentTypeError"), ("a/b", "ArgumentTypeError"), ("1", "ArgumentTypeError")], parse)


class Sandboxes(Table):
    def test_what_a_stage_sees(self):
        """The mounts after the system's, in order: a folder shown before
        the guarded folder in it is hidden, the files needed after both, the
        output folder last; nothing already seen is bound twice."""
        with tempfile.TemporaryDirectory() as root:
            def path(*parts):
                return os.path.join(root, *parts)
            for folder in ("cc/suite/other", "home/bin", "work/0001-a", "lib/pkgconfig", "include"):
                os.makedirs(path(folder))
            box = sandbox.Sandbox("bwrap", [path("cc", "suite"), path("cc", "suite", "other"), path("home"),
                                            path("work")], "/usr/bin/true")
            start = len(box.base)

            def mounts(given):
                argv, status = box.wrap(["cc"], cwd=path("work", "0001-a"), **given)
                status.close()
                os.close(status.write_end)
                return argv[start:argv.index("--remount-ro")]
            source = path("cc", "suite", "a.c")
            self.rows([
                ({"read": [source], "shown": [path("cc")], "write": [path("work", "0001-a")]},
                 ["--ro-bind", path("cc"), path("cc"), "--tmpfs", path("cc", "suite"),
                  "--tmpfs", path("cc", "suite", "other"), "--ro-bind", source, source,
                  "--bind", path("work", "0001-a"), path("work", "0001-a")]),
                # A compiler kept in the suite's folder: the folder is shown
                # and then hidden, the compiler and the source bound again.
                ({"read": [source, path("cc", "suite", "mycc")], "shown": [path("cc", "suite")]},
                 ["--ro-bind", path("cc", "suite"), path("cc", "suite"), "--tmpfs", path("cc", "suite"),
                  "--tmpfs", path("cc", "suite", "other"), "--ro-bind", source, source,
                  "--ro-bind", path("cc", "suite", "mycc"), path("cc", "suite", "mycc")]),
                # The home holds the shown folder, not the other way round:
                # nothing to hide; the system and what is written are not bound again.
                ({"read": ["/usr/include", path("work", "0001-a", "a.s")], "shown": [path("home", "bin"), "/usr/bin"],
                  "write": [path("work", "0001-a")]},
                 ["--ro-bind", path("home", "bin"), path("home", "bin"),
                  "--bind", path("work", "0001-a"), path("work", "0001-a")]),
                # A pkg-config path through "..": the folders it passes exist.
                ({"read": [path("lib", "pkgconfig", "..", "..", "include")]},
                 ["--dir", path("lib", "pkgconfig"), "--ro-bind", path("include"), path("include")]),
            ], mounts)

    def test_how_a_stage_ended(self):
        """The helper's words over bwrap's status: a death by signal is
        told from an exit with 128 + N, and bwrap's own failure is said."""
        class Finished:
            def __init__(self, returncode, err=b""):
                self.returncode, self.err, self.start_error = returncode, err, None

        def settle(given):
            told, returncode, err = given
            status = sandbox.Status()
            os.write(status.write_end, told.encode())
            os.close(status.write_end)
            child = Finished(returncode, err)
            status.settle(child, "mycc")
            status.close()
            return child.returncode, child.start_error
        self.rows([
            (("status 0\n", 0, b""), (0, None)),
            (("status 768\n", 3, b""), (3, None)),
            (("status 11\n", 139, b""), (-11, None)),
            (("status 35584\n", 139, b""), (139, None)),
            (("exec 2\nstatus 32512\n", 127, b""), (127, "cannot run mycc: No such file or directory")),
            # Killed with its group by kelorun: that is the stage's end.
            (("", -9, b""), (-9, None)),
            (("", 1, b"bwrap: Can't find source path /x: No such file or directory\n"),
             (1, "the sandbox could not be made (bwrap: Can't find source path /x: No such file or directory)")),
            (("", 137, b""), (137, None)),
        ], settle)


class Unprintable(Table):
    def test_round_trip(self):
        """What a --json file shows of a rerun command reads back to the
        bytes that show the same way: a merge's summary is a single run's."""
        self.rows([(text.printable(raw), text.printable(raw)) for raw in (b"plain", b"back\\slash \\x41", b"\xff\x1b[1m",
                                                          "caf\u00e9 \u0085".encode(), b"\\\\x1b")],
                  lambda shown: text.printable(text.unprintable(shown)))

def result(name, verdict="pass", mine=None, theirs=None, timed=True, group=None, weight=1.0, reference="pass",
           policy=None):
    """A case's result as a run gives it: mine and theirs, the counts of
    the timed intervals (timed) or of the whole run."""
    def counts(n):
        return {"total": n * 10, "intervals": [n] if timed else [], "interval_total": n if timed else 0,
                "stops": 1 if timed else 0} if n is not None else None
    ref = {"verdict": reference, "instructions": counts(theirs), "total_us": None, "wall_seconds": None}
    return results.CaseResult(name=name, source=name + ".c", verdict=verdict, group=group, weight=weight,
                              instructions=counts(mine) if verdict == "pass" else None,
                              reference=ref if theirs is not None else None,
                              policy=score.Policy(*policy).to_json() if policy else None)


def scored(cases, policy=score.Policy()):
    run = results.build(cases, target="t", suite={}, policy=policy, reference_command="ref")
    block = run.score
    return (None if block["value"] is None else round(block["value"], 6), block["by"], block["measured"],
            block["capped"], block["penalised"], sorted(block["left_out_cases"].items()))


class Scoring(Table):
    def test_policy(self):
        """Every way a case counts, and the mean of what counts: penalised,
        capped, left out, by timed intervals or by whole runs."""
        untimed = "untimed, in a suite whose cases time themselves"
        self.rows([
            ([result("a", mine=200, theirs=100), result("b", mine=800, theirs=100)], (4.0, "timed intervals", 2, 0, 0, [])),
            # A failure counts as the penalty: never dropped, never a help.
            ([result("a", mine=200, theirs=100), result("f", "wrong-output", theirs=100)],
             (round(math.sqrt(2 * 20), 6), "timed intervals", 1, 0, 1, [])),
            # Untimed cases leave a suite whose cases time themselves; alone, they are scored by whole runs.
            ([result("a", mine=200, theirs=100), result("u", mine=50, theirs=100, timed=False)],
             (2.0, "timed intervals", 1, 0, 0, [("u", untimed)])),
            ([result("u", mine=50, theirs=100, timed=False), result("v", mine=200, theirs=100, timed=False)],
             (1.0, "whole runs", 2, 0, 0, [])),
            # One outlier: capped at 20 and at 1/20.
            ([result("a", mine=1, theirs=1000), result("b", mine=100, theirs=100)],
             (round(math.sqrt(1 / 20), 6), "timed intervals", 1, 1, 0, [])),
            ([result("a", mine=10 ** 6, theirs=1)], (20.0, "timed intervals", 0, 1, 0, [])),
            # Not the compiler's fault: left out, and said.
            ([result("a", mine=200, theirs=100), result("r", mine=100, theirs=100, reference="wrong-output"),
              result("m", "missing-expected"), result("n", "not-run")],
             (2.0, "timed intervals", 1, 0, 0, [("m", score.VERDICTS["missing-expected"][1]),
                                               ("n", score.VERDICTS["not-run"][1]),
                                               ("r", score.REFERENCE_FAILED + " (wrong-output)")])),
            # Weights: a weighted geometric mean, and 0 leaves a case out.
            ([result("a", mine=200, theirs=100, weight=3), result("b", mine=1600, theirs=100)],
             (round(2 ** ((3 * 1 + 4) / 4), 6), "timed intervals", 2, 0, 0, [])),
            ([result("a", mine=200, theirs=100), result("z", mine=800, theirs=100, weight=0)],
             (2.0, "timed intervals", 1, 0, 0, [("z", score.WEIGHT_ZERO)])),
            ([result("f", "timeout", theirs=100)], (20.0, "whole runs", 0, 0, 1, [])),
            ([], (None, "whole runs", 0, 0, 0, [])),
        ], scored)
        self.assertEqual((round(math.sqrt(2 * 50), 6), "timed intervals", 1, 0, 1, []),
                         scored([result("a", mine=200, theirs=100), result("f", "signal", theirs=100)],
                                score.Policy(penalty=50, cap=None)))

    def test_failing_never_scores_better(self):
        """For any ratio the passing compiler gets on a case, failing that
        case instead scores no better, with the default policy."""
        others = [result("a", mine=150, theirs=100), result("b", mine=90, theirs=100)]
        for mine in (1, 50, 100, 1900, 2000, 10 ** 7):
            with self.subTest(mine=mine):
                passing = scored(others + [result("c", mine=mine, theirs=100)])[0]
                failing = scored(others + [result("c", "wrong-output", theirs=100)])[0]
                self.assertLessEqual(passing, failing)

    def test_groups(self):
        run = results.build([result("g1/a", mine=200, theirs=100, group="g1"),
                             result("g1/f", "compile-error", theirs=100, group="g1"),
                             result("g2/u", mine=300, theirs=100, timed=False, group="g2"),
                             result("top", mine=100, theirs=100, timed=False)],
                            target="t", suite={}, policy=score.Policy(), reference_command="ref")
        self.assertEqual([("g1", 2, 1, "timed intervals", 1, 0), ("g2", 1, 1, "whole runs", 0, 0)],
                         [(g["name"], g["cases"], g["passed"], g["score"]["by"], g["score"]["penalised"],
                           g["score"]["left_out"]) for g in run.groups])
        self.assertAlmostEqual(3.0, run.groups[1]["score"]["value"])
        self.assertEqual({"g2/u": "untimed, in a suite whose cases time themselves",
                          "top": "untimed, in a suite whose cases time themselves"}, run.score["left_out_cases"])

    def test_own_policies(self):
        """A group's or a case's own policy: each case counts as its own
        policy takes it, alike in its group's score and in the suite's."""
        def scores(cases):
            run = results.build(cases, target="t", suite={}, policy=score.Policy(), reference_command="ref")
            return (round(run.score["value"], 6), {g["name"]: round(g["score"]["value"], 6) for g in run.groups},
                    score.words(run.score, score.Policy()).split("(", 1)[1].split(")")[0])
        self.rows([
            # Capped at each group's cap: 10 in g1, the default 20 in g2.
            ([result("g1/a", mine=5000, theirs=100, group="g1", policy=(20, 10)),
              result("g2/b", mine=5000, theirs=100, group="g2")],
             (round(math.sqrt(10 * 20), 6), {"g1": 10.0, "g2": 20.0}, "0 measured, 2 capped at 10 or 20")),
            # Each failure at its group's penalty.
            ([result("g1/f", "signal", theirs=100, group="g1", policy=(40, 20)),
              result("g2/f", "timeout", theirs=100, group="g2")],
             (round(math.sqrt(40 * 20), 6), {"g1": 40.0, "g2": 20.0}, "0 measured, 2 failed, each counted as 20 or 40")),
            # One case's own: no cap for it, the group's for the other.
            ([result("g1/a", mine=5000, theirs=100, group="g1", policy=(20, None)),
              result("g1/b", mine=5000, theirs=100, group="g1")],
             (round(math.sqrt(50 * 20), 6), {"g1": round(math.sqrt(50 * 20), 6)}, "1 measured, 1 capped at 20")),
        ], scores)

    def test_policy_checks(self):
        for (penalty, cap), problem in (((20, 20), None), ((5, None), None), ((30, 20), None),
                                        ((10, 20), "is below the cap 20"), ((0.5, None), "is below 1"),
                                        ((20, 0.5), "is below 1")):
            with self.subTest(penalty=penalty, cap=cap):
                found = score.Policy(penalty, cap).check()
                if problem is None:
                    self.assertIsNone(found)
                else:
                    self.assertIn(problem, found or "")

    def test_round_trip(self):
        """A run's document read back is the same document: what merge and
        --compare read is what was written."""
        run = results.build([result("g/a", mine=200, theirs=100, group="g"), result("f", "wrong-output", theirs=1)],
                            target="t", suite={"cases": 2}, policy=score.Policy(), reference_command="ref",
                            title="team 7")
        document = json.loads(json.dumps(run.to_json()))
        self.assertEqual(document, results.Run.from_json(document).to_json())


def with_estimates(case, factor=3, cpu="znver3"):
    """The case and its reference run with cycles estimated, factor times
    their counts: the cycles score is then the instructions' score."""
    def estimate(counts, core):
        return None if counts is None else {
            "cpu": core, "llvm": "14", "model": "m", "penalty": 1.0, "cycles": counts["total"] * factor,
            "intervals": [n * factor for n in counts["intervals"]], "interval_total": counts["interval_total"] * factor}
    reference = case.reference and dict(case.reference, cycles=estimate(case.reference["instructions"], "znver3"))
    return replace(case, cycles=estimate(case.instructions, cpu), reference=reference)


class CyclesScore(Table):
    KEYS = ("value", "by", "scored", "measured", "capped", "penalised", "left_out_cases")

    def test_same_policy(self):
        """The cycles score, of the suite and of each group, follows every
        rule the score does: penalised, capped, left out, weighted, untimed
        cases out of a timed scope."""
        cases = [result("g/a", mine=200, theirs=100, group="g"), result("g/f", "wrong-output", theirs=100, group="g"),
                 result("g/u", mine=50, theirs=100, timed=False, group="g"),
                 result("h/c", mine=10 ** 5, theirs=1, group="h", weight=2),
                 result("h/m", "missing-expected", group="h"),
                 result("r", mine=100, theirs=100, reference="wrong-output"),
                 result("z", mine=800, theirs=100, weight=0)]
        run = results.build([with_estimates(c) for c in cases], target="t", suite={}, policy=score.Policy(),
                            reference_command="ref", cycles="znver3")
        pick = lambda block: {key: block[key] for key in self.KEYS}
        for name, block in [("suite", run.score)] + [(g["name"], g["score"]) for g in run.groups]:
            with self.subTest(scope=name):
                self.assertEqual(pick(block), pick(block["cycles"]))
                self.assertEqual("znver3", block["cycles"]["cpu"])
        self.assertEqual((run.score["value"], {"g/a": 2.0, "g/u": 0.5, "h/c": 10 ** 5, "z": 8.0}),
                         (run.reference["cycles"]["geometric_mean"], run.reference["cycles"]["ratios"]))
        self.assertIn("znver3 cycles score: ", reports.summary(run))

    def test_estimated_alike(self):
        """A case estimated for another core, or not at all, is left out of
        the cycles score alone; a run without --cycles has no cycles score."""
        cases = [with_estimates(result("a", mine=200, theirs=100)), with_estimates(result("b", mine=300, theirs=100),
                                                                                   cpu="skylake"),
                 result("c", mine=400, theirs=100)]
        run = results.build(cases, target="t", suite={}, policy=score.Policy(), reference_command="ref",
                            cycles="znver3")
        self.assertEqual((2.0, {"b": score.NO_MEASURE, "c": score.NO_MEASURE}),
                         (run.score["cycles"]["value"], run.score["cycles"]["left_out_cases"]))
        self.assertEqual(3, run.score["measured"])
        plain = results.build(cases, target="t", suite={}, policy=score.Policy(), reference_command="ref")
        self.assertNotIn("cycles", plain.score)
        self.assertNotIn("cycles", plain.reference)

    def test_round_trip(self):
        """A case's estimate is written only when made, read back the same,
        and one that is not an estimate is refused, saying so."""
        run = results.build([with_estimates(result("a", mine=200, theirs=100)), result("b", mine=1, theirs=1)],
                            target="t", suite={}, policy=score.Policy(), reference_command="ref", cycles="znver3")
        document = json.loads(json.dumps(run.to_json()))
        self.assertEqual(document, results.Run.from_json(document).to_json())
        self.assertEqual(([True, False], "znver3"), (["cycles" in c for c in document["cases"]], document["cycles"]))
        for bad in ({"cpu": "znver3", "cycles": "7", "interval_total": 0}, {"cycles": 7, "interval_total": 0}, [7]):
            with self.subTest(bad=bad):
                with self.assertRaisesRegex(SetupError, "case 1: cycles is .*, not an estimate kelorun writes"):
                    results.Run.from_json(dict(document, cases=[dict(document["cases"][0], cycles=bad)]))
        with self.assertRaisesRegex(SetupError, "the file: cycles is 3, not the name of a core"):
            results.Run.from_json(dict(document, cycles=3))

    def test_compare(self):
        """--compare gives the cycles ratio of each case estimated alike in
        both runs, read back from the earlier run's file."""
        new = [results.CaseResult.from_json(c) for c in results.build(
            [with_estimates(result("a", mine=200, theirs=1), factor=6), with_estimates(result("b", mine=100, theirs=1),
                                                                                       cpu="skylake")],
            target="t", suite={}, policy=score.Policy()).to_json()["cases"]]
        old = {c.name: c.to_json() for c in (with_estimates(result(name, mine=100)) for name in "ab")}
        found = reports.compare(new, old, "old.json")
        self.assertEqual(({"a": 2.0}, {"a": 4.0}), ({k: e["ratio"] for k, e in found["ratios"].items() if k == "a"},
                                                    found["cycles"]["ratios"]))


def read_suite_file(content):
    """What a suite file of this content sets, or the error it gives."""
    with tempfile.TemporaryDirectory() as folder:
        with open(os.path.join(folder, suitefile.NAME), "w") as file:
            file.write(content)
        try:
            found = suitefile.SuiteFile(folder)
        except SetupError as error:
            return str(error).replace(folder + "/", "")
        return (found.top, found.groups, found.cases)


class SuiteFile(unittest.TestCase):
    def test_without_tomllib(self):
        """A python without tomllib (before 3.11) says so, naming the file."""
        real = sys.modules.get("tomllib")
        sys.modules["tomllib"] = None  # what makes an import fail
        try:
            found = read_suite_file("timeout = 5\n")
        finally:
            if real is None:
                del sys.modules["tomllib"]
            else:
                sys.modules["tomllib"] = real
        self.assertIn("kelorun.toml: reading a suite file needs Python 3.11 or later", found)

    def test_read_and_errors(self):
        """What a file sets, or an error that names the file and the line of the key."""
        read = read_suite_file
        rows = [
            ('timeout = 5\nweight = 2\n[groups.arrays]\nmemory = "512M"\n[cases."arrays/big"]\nweight = 0\n',
             ({"timeout": 5.0, "weight": 2.0}, {"arrays": {"memory": 512 << 20}}, {"arrays/big": {"weight": 0.0}})),
            ('cap = "none"\npenalty = 30\n', ({"cap": None, "penalty": 30.0}, {}, {})),
            ("timeout = 5\n\ntimeuot = 3\n", "kelorun.toml:3: unknown key timeuot"),
            ('# a comment\n[groups.arrays]\nweight = 1\ntimeout = "long"\n',
             "kelorun.toml:4: groups.arrays.timeout = 'long' is not a number"),
            # A group's or a case's own reference and policy.
            ('cap = 10\n[groups.arrays]\nreference = "gcc -O3"\npenalty = 40\ncap = "none"\n[cases."a/b"]\ncap = 30\n',
             ({"cap": 10.0}, {"arrays": {"reference": "gcc -O3", "penalty": 40.0, "cap": None}},
              {"a/b": {"cap": 30.0}})),
            ("sandbox = true\n", ({"sandbox": True}, {}, {})),
            ('[cases."a/b"]\nsandbox = true\n',
             "kelorun.toml:2: sandbox is for the whole suite, at the top of the file"),
            ('sandbox = "yes"\n', "kelorun.toml:1: sandbox = 'yes' is not true or false"),
            ('[groups.g]\nreference = ""\n', "kelorun.toml:2: groups.g.reference = '' is not a command"),
            ("cap = 0.5\n", "kelorun.toml:1: cap = 0.5 is below 1"),
            ("groups = 3\n", "kelorun.toml:1: groups is not a table"),
            ("memory = -1\n", "kelorun.toml:1: memory = -1 is not a size"),
            ("weight = true\n", "kelorun.toml:1: weight = True is not a number"),
            ("timeout = \n", "kelorun.toml: Invalid value (at line 1"),
            ("groups.arrays.weight = -2\n", "kelorun.toml:1: groups.arrays.weight = -2 is below 0"),
        ]
        for content, expected in rows:
            with self.subTest(content=content):
                found = read(content)
                if isinstance(expected, tuple):
                    self.assertEqual(expected, found)
                else:
                    self.assertIsInstance(found, str)
                    self.assertIn(expected, found)



class SuiteFileSandbox(Table):
    def test_sandbox(self):
        """sandbox = true asks for --sandbox; the command line's --sandbox
        wins over the file's false."""
        def applied(given):
            content, flag = given
            with tempfile.TemporaryDirectory() as folder:
                if content is not None:
                    with open(os.path.join(folder, suitefile.NAME), "w") as file:
                        file.write(content)
                args = types.SimpleNamespace(paths=[folder], given=set(), reference=None, remote=None, from_file={},
                                             sandbox=flag)
                apply_suite_files(args)
                return args.sandbox
        self.rows([
            (("sandbox = true\n", False), True),
            (("sandbox = false\n", False), False),
            (("sandbox = false\n", True), True),
            ((None, False), False),
        ], applied)


class FailureListing(Table):
    def test_first_few_in_full(self):
        class Failed:
            def __init__(self, n):
                self.name, self.verdict, self.detail = f"case{n:02d}", "wrong-output", f"line 1: case {n}\nmore"
        passed = type("Passed", (), {"name": "ok", "verdict": "pass", "detail": ""})

        def listed(given):
            count, in_full = given
            lines = failures.listing([passed] + [Failed(n) for n in range(count)],
                                     lambda case: f"{case.verdict}: {case.detail}\n  rerun: {case.name}", in_full)
            return (sum("rerun:" in line for line in lines),
                    [line for line in lines if line.startswith("FAIL ") and "rerun:" not in line],
                    sum(line.startswith("\n") and "more failing" in line for line in lines))
        one_line = [f"FAIL case{n:02d}: wrong-output: line 1: case {n}" for n in range(5, 30)]
        self.rows([
            ((0, 5), (0, [], 0)),
            ((5, 5), (5, [], 0)),
            ((6, 5), (5, ["FAIL case05: wrong-output: line 1: case 5"], 1)),
            ((30, 5), (5, one_line, 1)),
            ((30, None), (30, [], 0)),
        ], listed)

    def test_long_detail_cut(self):
        case = type("Case", (), {"name": "x", "verdict": "compile-error", "detail": "y" * 1000})
        line = failures.one_line(case)
        self.assertEqual((failures.LINE + len("FAIL x: compile-error: "), True),
                         (len(line), line.endswith("...")))


class BoardMachines(Table):
    def test_what_a_board_runs(self):
        self.rows([
            (("x86_64", "x86_64-linux-gnu"), True),
            (("x86_64", "i686-linux-gnu"), True),
            (("x86_64", "aarch64-linux-gnu"), False),
            (("aarch64", "aarch64-linux-gnu"), True),
            (("aarch64", "arm-linux-gnueabihf"), True),
            (("armv7l", "arm-linux-gnueabihf"), True),
            (("armv7l", "aarch64-linux-gnu"), False),
            (("riscv64", "aarch64-linux-gnu"), False),
            (("mips", "mipsel-linux-gnu"), True),
            (("mips64", "mips64el-linux-gnuabi64"), True),
            (("ppc64le", "powerpc-linux-gnu"), False),
            (("a-machine-unknown", "aarch64-linux-gnu"), None),
        ], lambda given: boards.runs(*given))


def team_document(verdicts, value=None, groups=None, **suite):
    """A --json document as a run with groups and scores writes it: cases
    by name and verdict, the score's value, each group's passes and score."""
    names = sorted(verdicts)
    document = {"tool": "kelorun", "target": "aarch64-linux-gnu",
                "suite": {"cases": len(names), "names_sha256": shards.names_digest(names), "shard": None,
                          "files": suite.pop("files", []),
                          "options": {"target": "aarch64-linux-gnu", "reference": "gcc -O2 -S -o {asm} {src}",
                                      "policy": {"penalty": 20.0, "cap": None}, **suite}},
                "policy": {"penalty": 20.0, "cap": None, "from": {"penalty": "default", "cap": "default"}},
                "score": {"value": value, "scored": len(names), "penalised": 0, "left_out": 0},
                "cases": [{"name": n, "group": n.split("/")[0] if "/" in n else None, "verdict": v,
                           "score": {"ratio": value, "as": "measured"}} for n, v in sorted(verdicts.items())]}
    if groups is not None:
        document["groups"] = [{"name": g, "cases": c, "passed": p, "score": {"value": sc}}
                              for g, (c, p, sc) in sorted(groups.items())]
    return document


class Leaderboard(Table):
    CASES = {"a/x": "pass", "a/y": "pass", "b/z": "pass"}

    def board(self, documents):
        teams = [leaderboard.Team(label, label + ".json", doc) for label, doc in documents.items()]
        return leaderboard.board(teams)

    def test_ranks(self):
        def ranks(scores):
            docs = {label: team_document(dict(self.CASES, **({"b/z": "wrong-output"} if passed < 3 else {})), value)
                    for label, (value, passed) in scores.items()}
            return [(t["rank"], t["team"]) for t in self.board(docs)["teams"]]
        self.rows([
            ({"c": (1.5, 3), "a": (0.9, 3), "b": (1.2, 3)}, [(1, "a"), (2, "b"), (3, "c")]),
            # a tie shares its rank; more passes first among equal scores
            ({"c": (1.0, 3), "a": (1.0, 3), "b": (1.0, 2)}, [(1, "a"), (1, "c"), (3, "b")]),
            # no score (a run without --reference) after every score
            ({"n": (None, 3), "s": (3.0, 2)}, [(1, "s"), (2, "n")]),
        ], ranks)

    def test_groups_and_matrix(self):
        docs = {"t1": team_document(self.CASES, 1.1, {"a": (2, 2, 1.0), "b": (1, 1, 1.3)}),
                "t2": team_document(dict(self.CASES, **{"a/y": "signal"}), 2.0, {"a": (2, 1, 3.0), "b": (1, 1, 1.0)})}
        result = self.board(docs)
        self.assertEqual((["a", "b"], {"a": {"cases": 2, "passed": 1, "score": 3.0},
                                       "b": {"cases": 1, "passed": 1, "score": 1.0}}),
                         (result["groups"], result["teams"][1]["groups"]))
        self.assertEqual([("a/x", ["pass", "pass"]), ("a/y", ["pass", "signal"]), ("b/z", ["pass", "pass"])],
                         [(c["name"], c["verdicts"]) for c in result["cases"]])
        self.assertEqual(["1", "t1", "3/3", "0", "1.100", "2/2", "1.000", "1/1", "1.300"],
                         leaderboard.table(result).splitlines()[1].split())

    def test_runs_before_groups_and_scores(self):
        old = team_document(dict(self.CASES, **{"b/z": "timeout"}))
        for key in ("score", "policy"):
            old.pop(key)
        old["suite"]["options"].pop("reference")
        old["suite"]["options"].pop("policy")
        old["reference"] = {"command": "gcc -O2 -S -o {asm} {src}", "geometric_mean": 1.25,
                            "ratios": {"a/x": {"ratio": 1.5, "basis": "instructions"}}}
        for case in old["cases"]:
            case.pop("score")
            case.pop("group")
        team = leaderboard.Team("old", "old.json", old)
        self.assertEqual((1.25, {"a": {"cases": 2, "passed": 2, "score": None},
                                 "b": {"cases": 1, "passed": 0, "score": None}}, 1.5, None),
                         (team.score, team.groups, team.ratios["a/x"], team.ratios["a/y"]))

    def test_refused(self):
        def refused(other):
            teams = [leaderboard.Team("first", "first.json", team_document(self.CASES, 1.0)),
                     leaderboard.Team("other", "other.json", other)]
            try:
                leaderboard.check_same_suite(teams)
            except SetupError as error:
                return str(error).split("(first.json): ", 1)[1]
            return None
        shard = team_document(self.CASES, 1.0)
        shard["suite"]["shard"] = {"index": 1, "count": 2}
        per_group = team_document(self.CASES, 1.0)
        per_group["suite"]["options"]["groups"] = {"a": {"policy": {"penalty": 40.0, "cap": None}, "reference": "r"}}
        self.rows([
            (team_document(self.CASES, 2.0), None),
            (team_document(dict(self.CASES, **{"b/w": "pass"}), 1.0), "its cases differ"),
            (team_document(self.CASES, 1.0, files=[{"path": "kelorun.toml", "sha256": "ab"}]), "its suite file differs"),
            (per_group, "its groups' reference and scoring policy differs: {} against {'a': {'policy': {'penalty': 40.0, "
             "'cap': None}, 'reference': 'r'}}"),
            (team_document(self.CASES, 1.0, target="riscv64-linux-gnu"),
             "its target differs: 'aarch64-linux-gnu' against 'riscv64-linux-gnu'"),
            (team_document(self.CASES, 1.0, reference="gcc -O1 -S -o {asm} {src}"),
             "its reference differs: 'gcc -O2 -S -o {asm} {src}' against 'gcc -O1 -S -o {asm} {src}'"),
            (team_document(self.CASES, 1.0, policy={"penalty": 10.0, "cap": None}),
             "its scoring policy differs: {'penalty': 20.0, 'cap': None} against {'penalty': 10.0, 'cap': None}"),
        ], refused)
        with self.assertRaisesRegex(SetupError, "shard 1/2 of a run: kelorun merge its shards first"):
            leaderboard.Team("s", "s.json", shard)
        with self.assertRaisesRegex(SetupError, "not a kelorun --json file"):
            leaderboard.Team("x", "x.json", {"tool": "other"})

    def test_labels(self):
        with tempfile.TemporaryDirectory() as folder:
            odd = os.path.join(folder, "a=b.json")
            open(odd, "w").close()
            self.rows([
                ("alice=runs/1.json", ("alice", "runs/1.json")),
                ("runs/bob.json", ("bob", "runs/bob.json")),
                (odd, ("a=b", odd)),
                ("x=y=" + odd, ("x=y", odd)),
                ("plain", ("plain", "plain")),
            ], leaderboard.team_and_file)

    def test_csv_cells_are_never_formulas(self):
        result = self.board({"=HYPERLINK(1)": team_document(self.CASES, 1.0)})
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "board.csv")
            leaderboard.write_csv(path, result)
            with open(path) as file:
                self.assertEqual("1,'=HYPERLINK(1),'=HYPERLINK(1).json,3,", file.read().splitlines()[1][:39])

if __name__ == "__main__":
    unittest.main(verbosity=2)
