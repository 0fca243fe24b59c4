"""The results page: one HTML file made from the JSON file's document alone,
that a browser opens offline, kept as a CI artifact or mailed. Its style,
its script and its data are all inside it; the data is JSON that the
script reads and shows through textContent, so no byte a program wrote is
ever taken for markup, and the page's Content-Security-Policy lets no other
script run and nothing be fetched, whatever got in."""

import base64
import hashlib
import html
import os
import json

from . import cost, cycles
from .files import write_atomically
from .reports import KEPT_BYTES
from .verdicts import TABLE

FAILING = {verdict.name for verdict in TABLE if verdict.failure}
# What the page carries of none of the cases: the outputs whole (it has its
# excerpts of them), and the stages and the report lines that it does not
# show; the JSON file has them.
NOT_SHOWN = ("stdout", "expected", "stderr", "messages", "stages", "report", "input")

# How a ratio's basis is marked beside it, as the summary marks it; a basis
# not named there is shown by its own name.
BASIS_MARKS = {basis: mark.strip() for basis, mark in cost.BASES.items()}
ROWS_PER_PAGE = 100
# What a failure's panel shows: lines of each output from a few before the
# first difference, lines of a message, characters of any one line.
SHOWN_BEFORE = 10
SHOWN_LINES = 60
SHOWN_MESSAGE_LINES = 200
SHOWN_WIDTH = 2000

def asset(name):
    """One of the page's own files, beside this module, as the page carries it."""
    with open(os.path.join(os.path.dirname(__file__), name), encoding="ascii") as file:
        return file.read()


STYLE = asset("page.css")
SCRIPT = asset("dom.js") + asset("page.js")


def lines_of(text):
    lines = text.split("\n")
    if lines and not lines[-1]:
        lines.pop()
    return lines


def excerpt(text, size, first, count):
    """count lines of text from the line first (0-based), each cut to a
    width: what the page shows of one output, with what it leaves out."""
    lines = lines_of(text)
    shown = lines[first:first + count]
    return {"first": first + 1, "count": len(lines), "bytes": size if isinstance(size, int) else len(text.encode("utf-8", "surrogatepass")),
            "cut": isinstance(size, int) and size > KEPT_BYTES,
            "lines": [line[:SHOWN_WIDTH] for line in shown],
            "more": {i: len(line) - SHOWN_WIDTH for i, line in enumerate(shown) if len(line) > SHOWN_WIDTH}}


def shown_case(case):
    """A case as the page carries it: what a failure's panel shows of each
    output, not all the JSON file keeps, so that ten thousand cases load."""
    if not isinstance(case, dict):
        return case
    kept = {key: value for key, value in case.items() if key not in NOT_SHOWN}
    kept["shown_count"] = cost.shown_count(case.get("instructions"))
    if case.get("cycles"):
        kept["shown_cycles"] = cycles.shown_cycles(case["cycles"], case.get("instructions"))
    if case.get("verdict") not in FAILING:
        return kept
    difference = case.get("first_difference")
    at = difference.get("line") if isinstance(difference, dict) else None
    at = at - 1 if isinstance(at, int) and at > 0 else 0
    first = max(0, at - SHOWN_BEFORE)
    count = max(SHOWN_LINES, at - first + 1)
    shown = {}
    for key, size in (("expected", "expected_bytes"), ("stdout", "stdout_bytes")):
        if isinstance(case.get(key), str):
            shown["actual" if key == "stdout" else key] = excerpt(case[key], case.get(size), first, count)
    for key, size in (("stderr", "stderr_bytes"), ("messages", None), ("input", "input_bytes")):
        if isinstance(case.get(key), str) and case[key]:
            shown[key] = excerpt(case[key], case.get(size), 0, SHOWN_MESSAGE_LINES)
    kept["shown"] = shown
    return kept


# The policy allows the script and the style by their hashes, taken of the
# text as written: ASCII, which no encoding of the page changes.
assert SCRIPT.isascii() and STYLE.isascii()


def embedded(value):
    """JSON that an HTML parser cannot end early: with no "<" at all, neither
    "</script" nor "<!--" can occur, and ASCII alone, so that no encoding
    question arises."""
    text = json.dumps(value, allow_nan=False, ensure_ascii=True, separators=(",", ":"))
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")


def digest(text):
    return "'sha256-" + base64.b64encode(hashlib.sha256(text.encode()).digest()).decode() + "'"


def render(run):
    """run: a results.Run's to_json(), of a run or a merge. The page as
    bytes."""
    if isinstance(run, dict) and isinstance(run.get("cases"), list):
        run = dict(run, cases=[shown_case(case) for case in run["cases"]])
    data = {"run": run, "bases": BASIS_MARKS, "rows_per_page": ROWS_PER_PAGE, "kept_bytes": KEPT_BYTES,
            "verdicts": [{"name": v.name, "failure": v.failure, "meaning": v.meaning} for v in TABLE]}
    # Only this page's own style and script, by their hashes: nothing else
    # runs or loads, not even from a file beside it.
    policy = (f"default-src 'none'; script-src {digest(SCRIPT)}; style-src {digest(STYLE)}; "
              "img-src data:; base-uri 'none'; form-action 'none'")
    target = run.get("target") if isinstance(run, dict) else None
    title = "kelorun results" + (f": {target}" if isinstance(target, str) else "")
    if isinstance(run, dict) and isinstance(run.get("title"), str) and run["title"]:
        title = run["title"]
    page = (
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        f"<meta http-equiv=\"Content-Security-Policy\" content=\"{policy}\">\n"
        "<meta name=\"color-scheme\" content=\"light dark\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
        f"<title>{html.escape(title)}</title>\n<style>{STYLE}</style>\n</head>\n<body>\n"
        "<noscript>This page shows the results with JavaScript, which is off; "
        "the JSON file holds the same.</noscript>\n<main id=\"page\"></main>\n"
        f"<script type=\"application/json\" id=\"kelorun-data\">{embedded(data)}</script>\n"
        f"<script>{SCRIPT}</script>\n</body>\n</html>\n")
    return page.encode("ascii", "xmlcharrefreplace")


def write_html(path, run):
    data = render(run)
    write_atomically(path, lambda file: file.write(data))
