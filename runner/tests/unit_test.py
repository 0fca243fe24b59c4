#!/usr/bin/env python3
"""The pure parts of kelorun, from the source tree: each behaviour a table of
rows and one loop, a failure showing what was expected beside what came."""

import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from kelorun import boards, failures, judging, leaderboard, page, reports, shards, text, verdicts  # noqa: E402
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
                          "file": suite.pop("file", None),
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
        self.rows([
            (team_document(self.CASES, 2.0), None),
            (team_document(dict(self.CASES, **{"b/w": "pass"}), 1.0), "its cases differ"),
            (team_document(self.CASES, 1.0, file={"path": "kelorun.toml", "sha256": "ab"}), "its suite file differs"),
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
