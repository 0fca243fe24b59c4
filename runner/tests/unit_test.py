#!/usr/bin/env python3
"""The pure parts of kelorun, from the source tree: each behaviour a table of
rows and one loop, a failure showing what was expected beside what came."""

import json
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from kelorun import cycles, judging, page, reports, shards, text, verdicts  # noqa: E402
from kelorun.cases import Case  # noqa: E402
from kelorun.cli import size  # noqa: E402
from kelorun.discovery import SetupError, find_cases  # noqa: E402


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
        ], where)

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

    def test_table(self):
        self.assertEqual(len(verdicts.TABLE), len({v.precedence for v in verdicts.TABLE}),
                         "two verdicts of one precedence")
        self.assertEqual({"pass", "not-run"}, {v.name for v in verdicts.TABLE if not v.failure})

    def test_counts(self):
        cases = [passed("a"), passed("b", verdict="not-run"), passed("c", verdict="timeout"),
                 passed("d", verdict="internal-error")]
        self.assertEqual((1, 2, 1, {"internal-error": 1, "timeout": 1, "pass": 1, "not-run": 1}),
                         reports.counts(cases))


class Text(Table):
    def test_printable(self):
        self.rows([
            ("plain/name", "plain/name"),
            (os.fsdecode(b"\xff\xfe"), "\\xff\\xfe"),
            ("tab\tand\x1b[1m", "tab\\x09and\\x1b[1m"),
            ("back\\slash", "back\\\\slash"),
            ("caf\u00e9 \u0085", "caf\u00e9 \\x85"),
        ], text.printable)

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


class Unprintable(Table):
    def test_round_trip(self):
        """What a --json file shows of a rerun command reads back to the
        bytes that show the same way: a merge's summary is a single run's."""
        self.rows([(text.printable(raw), text.printable(raw)) for raw in (b"plain", b"back\\slash \\x41", b"\xff\x1b[1m",
                                                          "caf\u00e9 \u0085".encode(), b"\\\\x1b")],
                  lambda shown: text.printable(text.unprintable(shown)))

if __name__ == "__main__":
    unittest.main(verbosity=2)
