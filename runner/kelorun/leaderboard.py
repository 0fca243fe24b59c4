"""`kelorun leaderboard`: many teams' runs of one suite side by side. Each
team's --json file (or a merge of its shards) gives its passes, its score
against the reference per group and in all, and its verdict on each case;
the teams are ranked by score, the lowest first (yours over the reference's
cost: less is better), then by passes. Files of different suites are
refused: another set of cases, suite file, target, reference command or
scoring policy would make the scores mean different things.

Printed as a table, and written as CSV, JSON and a page in the results
page's style and with its safety: its own script and style alone, allowed
by their hashes, the data as JSON that the script reads and shows as
text."""

import argparse
import csv
import html
import io
import json
import os

from . import VERSION, page, results
from .display import say
from .errors import SetupError
from .files import write_atomically
from .reports import write_each
from .text import printable
from .verdicts import NAMES, TABLE


SCRIPT = page.asset("dom.js") + page.asset("leaderboard.js")
STYLE = page.asset("leaderboard.css")
assert SCRIPT.isascii() and STYLE.isascii()
FAILING = {verdict.name for verdict in TABLE if verdict.failure}


def team_and_file(word):
    """TEAM=FILE, or a FILE named after the team (its name without .json).
    A word that is an existing file is a file, whatever it holds; else the
    label ends at the first "=" after which a file exists (a label may hold
    "=" too), or at the first "="."""
    if "=" in word and not os.path.isfile(word):
        splits = [i for i, c in enumerate(word) if c == "=" and 0 < i < len(word) - 1]
        at = next((i for i in splits if os.path.isfile(word[i + 1:])), splits[0] if splits else None)
        if at is not None:
            return word[:at], word[at + 1:]
    base = os.path.basename(word)
    return (base[:-5] if base.endswith(".json") and len(base) > 5 else base), word


def document_of(path):
    """A run's document as its --json file holds it, as it is (what the
    board checks is the file's own, not what a model would fill in), each
    case checked by the run model."""
    document = results.read_json(path)
    if isinstance(document, dict) and document.get("tool") == "kelorun":
        results.Run.from_json(document, printable(path))
    return document


def number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and value == value


def score_value(block):
    return block.get("value") if isinstance(block, dict) and number(block.get("value")) else None


def top_group(name):
    return name.split("/", 1)[0] if "/" in name else None


class Team:
    """What the board shows of one team's run."""

    def __init__(self, label, path, document):
        self.label, self.path = printable(label), path
        where = printable(path)
        if not isinstance(document, dict) or document.get("tool") != "kelorun" \
                or not isinstance(document.get("cases"), list):
            raise SetupError(f"{label}: {where} is not a kelorun --json file")
        suite = document.get("suite")
        if not isinstance(suite, dict):
            raise SetupError(f"{label}: {where} has no suite block (written by a kelorun before --shard)")
        if suite.get("shard"):
            shard = suite["shard"]
            raise SetupError(f"{label}: {where} is shard {shard.get('index')}/{shard.get('count')} of a run: "
                             "kelorun merge its shards first")
        self.verdicts, self.ratios, self.groups_of = {}, {}, {}
        for index, case in enumerate(document["cases"]):
            if not isinstance(case, dict) or not isinstance(case.get("name"), str) \
                    or case.get("verdict") not in NAMES:
                raise SetupError(f"{label}: {where}: case {index + 1} has no name or no known verdict")
            name = case["name"]
            self.verdicts[name] = case["verdict"]
            self.groups_of[name] = case["group"] if "group" in case else top_group(name)
            ratio = case.get("score").get("ratio") if isinstance(case.get("score"), dict) else None
            if ratio is None and "score" not in case:  # a run before per-case scores: the reference's ratio
                entry = ((document.get("reference") or {}).get("ratios") or {}).get(name)
                ratio = entry.get("ratio") if isinstance(entry, dict) else None
            self.ratios[name] = ratio if number(ratio) else None
        self.identity = identity(document)
        self.target = document.get("target")
        whole = document.get("score")
        if isinstance(whole, dict):
            self.score = score_value(whole)
            self.scoring = {key: whole.get(key) for key in ("scored", "measured", "capped", "penalised", "left_out")
                            if number(whole.get(key))}
        else:
            mean = (document.get("reference") or {}).get("geometric_mean")
            self.score, self.scoring = (mean if number(mean) else None), {}
        self.passed = sum(v == "pass" for v in self.verdicts.values())
        self.failed = sum(v in FAILING for v in self.verdicts.values())
        self.not_run = len(self.verdicts) - self.passed - self.failed
        self.groups = {}
        if isinstance(document.get("groups"), list):
            for group in document["groups"]:
                if isinstance(group, dict) and isinstance(group.get("name"), str):
                    self.groups[group["name"]] = {"cases": group.get("cases"), "passed": group.get("passed"),
                                                  "score": score_value(group.get("score"))}
        else:  # a run before groups: the passes of each top folder, and no score
            for name, group in self.groups_of.items():
                if group is not None:
                    entry = self.groups.setdefault(group, {"cases": 0, "passed": 0, "score": None})
                    entry["cases"] += 1
                    entry["passed"] += self.verdicts[name] == "pass"
        self.rank = None

    def row(self):
        return {"rank": self.rank, "team": self.label, "file": printable(self.path), "passed": self.passed,
                "failed": self.failed, "not_run": self.not_run, "score": self.score, **self.scoring,
                "groups": self.groups}


def identity(document):
    """What must be the same in every team's file for the scores to be
    comparable, each with the words that name it."""
    suite = document["suite"]
    options = suite.get("options") if isinstance(suite.get("options"), dict) else {}
    reference = options.get("reference") if "reference" in options else \
        (document.get("reference") or {}).get("command")
    policy = options.get("policy") if "policy" in options else (
        {k: v for k, v in document["policy"].items() if k != "from"}
        if isinstance(document.get("policy"), dict) else None)
    files = suite.get("files") if isinstance(suite.get("files"), list) else []
    return {"cases": (suite.get("cases"), suite.get("names_sha256")),
            "suite file": [f.get("sha256") if isinstance(f, dict) else None for f in files],
            "target": options.get("target", document.get("target")),
            "reference": reference, "scoring policy": policy,
            "groups' reference and scoring policy": options.get("groups") or {}}


def read_teams(words):
    teams, seen = [], {}
    for word in words:
        label, path = team_and_file(word)
        if label in seen:
            raise SetupError(f"two files for team {printable(label)}: {printable(seen[label])} and "
                             f"{printable(path)} (label them TEAM=FILE)")
        seen[label] = path
        teams.append(Team(label, path, document_of(path)))
    check_same_suite(teams)
    return teams


def check_same_suite(teams):
    """A SetupError naming the first team whose run is not of the first
    team's suite, and what differs."""
    first = teams[0]
    for team in teams[1:]:
        for what, value in team.identity.items():
            if value != first.identity[what]:
                shown = "" if what in ("cases", "suite file") else f": {first.identity[what]!r} against {value!r}"
                raise SetupError(f"{team.label} ({printable(team.path)}) is not a run of the same suite as "
                                 f"{first.label} ({printable(first.path)}): its {what} "
                                 f"{'differ' if what == 'cases' else 'differs'}{shown}")
        if set(team.verdicts) != set(first.verdicts):
            raise SetupError(f"{team.label} ({printable(team.path)}) is not a run of the same suite as "
                             f"{first.label} ({printable(first.path)}): its cases differ")


def ranked(teams):
    """Lowest score first, then most passes; a team without a score after
    every team with one. Equal teams share a rank."""
    def key(team):
        return (team.score is None, team.score if team.score is not None else 0, -team.passed)
    order = sorted(teams, key=lambda t: (key(t), t.label))
    for place, team in enumerate(order, 1):
        before = order[place - 2] if place > 1 else None
        team.rank = before.rank if before is not None and key(before) == key(team) else place
    return order


def board(teams):
    """The leaderboard as its JSON file holds it, which the page and the
    CSV are made from."""
    order = ranked(teams)
    first = order[0]
    cases = sorted(first.verdicts)
    groups = sorted({g for t in order for g in t.groups})
    reference = first.identity["reference"]
    return {"tool": "kelorun", "kind": "leaderboard", "version": VERSION, "target": first.target,
            "reference": reference, "policy": first.identity["scoring policy"], "groups": groups,
            "teams": [t.row() for t in order],
            "cases": [{"name": name, "group": first.groups_of.get(name),
                       "verdicts": [t.verdicts[name] for t in order], "ratios": [t.ratios[name] for t in order]}
                      for name in cases]}


def shown_score(value):
    return f"{value:.3f}" if value is not None else "-"


def shown_group(entry):
    if not entry:
        return "-"
    passes = f"{entry.get('passed')}/{entry.get('cases')}"
    return passes + (f" {shown_score(entry['score'])}" if entry.get("score") is not None else "")


def table(result):
    """The board as the terminal shows it."""
    rows = [("RANK", "TEAM", "PASSED", "FAILED", "SCORE", *result["groups"])]
    cases = len(result["cases"])
    for team in result["teams"]:
        rows.append((str(team["rank"]), printable(team["team"]), f"{team['passed']}/{cases}", str(team["failed"]),
                     shown_score(team["score"]), *(shown_group(team["groups"].get(g)) for g in result["groups"])))
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    lines = ["  ".join(cell.ljust(w) if i == 1 else cell.rjust(w) if i else cell.ljust(w)
                       for i, (cell, w) in enumerate(zip(row, widths))).rstrip() for row in rows]
    teams = len(result["teams"])
    lines.append("")
    lines.append(f"{teams} team{'s' * (teams != 1)}, {cases} case{'s' * (cases != 1)}"
                 + (f" in {len(result['groups'])} group{'s' * (len(result['groups']) != 1)}" if result["groups"]
                    else "")
                 + (f", {result['target']}" if result["target"] else ""))
    if result["reference"]:
        lines.append(f"score: yours over the reference's cost ({result['reference']}), lower is better; "
                     "a group's score beside its passes")
    else:
        lines.append("no score: the runs had no --reference; ranked by passes")
    return "\n".join(lines) + "\n"


CSV_HEAD = ("rank", "team", "file", "passed", "failed", "not_run", "score", "scored", "measured", "capped",
            "penalised", "left_out")


def write_csv(path, result):
    out = io.StringIO(newline="")
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(CSV_HEAD + tuple(f"{g} {what}" for g in result["groups"] for what in ("passed", "cases", "score")))
    for team in result["teams"]:
        row = [team.get(key) for key in CSV_HEAD]
        for group in result["groups"]:
            entry = team["groups"].get(group) or {}
            row += [entry.get("passed"), entry.get("cases"), entry.get("score")]
        # A cell that a spreadsheet would take for a formula starts with a
        # quote mark instead: a team's label is the team's own text.
        writer.writerow(["" if v is None else ("'" + v if isinstance(v, str) and v[:1] in "=+-@\t\r" else v)
                         for v in row])
    data = out.getvalue().encode("utf-8", "surrogateescape")
    write_atomically(path, lambda file: file.write(data))


def write_json(path, result):
    text = json.dumps(result, indent=1, allow_nan=False) + "\n"
    write_atomically(path, lambda file: file.write(text.encode("utf-8", "surrogateescape")))


def render(result, title):
    """The page, as bytes: the results page's style and the board's own,
    its script, and the data as JSON in a script element of its own."""
    data = {"board": result, "title": title,
            "verdicts": [{"name": v.name, "failure": v.failure, "meaning": v.meaning} for v in TABLE]}
    policy = (f"default-src 'none'; script-src {page.digest(SCRIPT)}; "
              f"style-src {page.digest(page.STYLE)} {page.digest(STYLE)}; "
              "img-src data:; base-uri 'none'; form-action 'none'")
    text = (
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        f"<meta http-equiv=\"Content-Security-Policy\" content=\"{policy}\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        f"<title>{html.escape(title)}</title>\n<style>{page.STYLE}</style>\n<style>{STYLE}</style>\n</head>\n<body>\n"
        "<noscript>This page shows the leaderboard with JavaScript, which is off; "
        "the JSON and CSV files hold the same.</noscript>\n<main id=\"page\"></main>\n"
        f"<script type=\"application/json\" id=\"kelorun-data\">{page.embedded(data)}</script>\n"
        f"<script>{SCRIPT}</script>\n</body>\n</html>\n")
    return text.encode("ascii", "xmlcharrefreplace")


def write_html(path, result, title):
    data = render(result, title)
    write_atomically(path, lambda file: file.write(data))


def parser():
    p = argparse.ArgumentParser(
        prog="kelorun leaderboard",
        description="Rank many teams' runs of one suite: passes, and the score against the reference per group "
                    "and in all, from each team's --json file (or the merge of its shards).")
    p.add_argument("files", nargs="+", metavar="[TEAM=]RUN.json",
                   help="a team's --json file, labelled TEAM= or else by its file name without .json")
    p.add_argument("--csv", metavar="FILE", help="write the standings as CSV, a row a team")
    p.add_argument("--json", metavar="FILE", help="write the standings and every case's verdicts as JSON")
    p.add_argument("--html", metavar="FILE",
                   help="write a page: the standings and a matrix of verdicts per case and team")
    p.add_argument("--title", metavar="TEXT", help="the page's heading (default: kelorun leaderboard)")
    return p


def main(argv, check_output):
    args = parser().parse_args(argv)
    try:
        for option, path in (("--csv", args.csv), ("--json", args.json), ("--html", args.html)):
            if path:
                check_output(path, option)
        result = board(read_teams(args.files))
    except SetupError as error:
        say(f"kelorun leaderboard: {error}\n")
        return 2
    title = args.title or "kelorun leaderboard"
    result["title"] = title
    print(table(result), end="", flush=True)
    writers = [(args.csv, lambda: write_csv(args.csv, result)), (args.json, lambda: write_json(args.json, result)),
               (args.html, lambda: write_html(args.html, result, title))]
    return 0 if write_each(writers, "kelorun leaderboard") else 2
