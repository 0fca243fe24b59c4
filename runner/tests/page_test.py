"""The results page in a real browser: Debian's chromium, headless, opens
pages made by real runs and is looked at as a person would, by clicks and
keys: the counts, the order after a sort, the filters, an opened failure
with its first difference, the chart's bars, and nothing of a program's
output taken for markup or run as script. Screenshots go to the test's
scratch folder."""

import json
import os
import sys

from browser import Browser

# A program whose output, error and name are all markup and script: none of
# it may become an element, and none of it may run.
HOSTILE_NAME = "<img src=x onerror=window.pwned=4>"
HOSTILE_OUTPUT = ('</script><script>window.pwned = 1</script><!-- <img src=x onerror="window.pwned = 2">'
                  '<b id="injected">bold</b>\\n')
HOSTILE_SOURCE = f"""#include <stdio.h>
int main(void) {{
  fputs("{HOSTILE_OUTPUT.replace('"', chr(92) + '"')}", stdout);
  fputs("<script>window.pwned = 3</script>\\n", stderr);
  return 0;
}}
"""

ROWS = "[...document.querySelectorAll('#cases tbody tr:not(.details)')]"
NAMES = ROWS + ".map(r => r.querySelector('td.name').textContent)"


def hostile_folder(setup):
    """A case of markup and script, and one whose expected output is a folder."""
    folder = setup.path("page-cases")
    os.makedirs(os.path.join(folder, "unreadable.out"))
    for name, text in ((HOSTILE_NAME + ".c", HOSTILE_SOURCE), (HOSTILE_NAME + ".out", "1\n"),
                       ("unreadable.c", "int main(void) { return 0; }\n")):
        with open(os.path.join(folder, name), "w") as file:
            file.write(text)
    return folder


GRADED = {  # a suite of two groups: path, source, input, expected output
    "sums/add": ("#include <kelolib.h>\nint main(void) { int n = getint(); _kelo_starttime(1); n += 1; "
                 "_kelo_stoptime(1); putint(n); putch(10); return 0; }\n", "41\n", "42\n"),
    "sums/off": ("#include <kelolib.h>\nint main(void) { int n = getint(); _kelo_starttime(1); n += 2; "
                 "_kelo_stoptime(1); putint(n); putch(10); return 0; }\n", "41\n" * 3, "42\n"),
    "echo/one": ("#include <kelolib.h>\nint main(void) { putint(1); putch(10); return 0; }\n", None, "1\n"),
}


def graded_folder(setup):
    folder = setup.path("graded")
    for path, (source, given, expected) in GRADED.items():
        os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
        for suffix, text in ((".c", source), (".in", given), (".out", expected)):
            if text is not None:
                with open(os.path.join(folder, path + suffix), "w") as file:
                    file.write(text)
    return folder


def sort_key(case, column, ratios):
    """The table's value of a column, None for none."""
    if column == "name":
        return case["name"]
    if column == "wall":
        return case.get("wall_seconds")
    if column == "total":
        return case.get("total_us")
    if column == "compare":
        entry = ratios.get(case["name"])
        return entry and entry["ratio"]
    raise KeyError(column)


def expected_order(cases, column, descending, ratios, verdict_order=None):
    """The page's order: missing values last either way, ties in the names'
    order (a stable sort, reversed or not)."""
    if column == "verdict":
        keyed = [(verdict_order.index(c["verdict"]), c) for c in cases]
    else:
        keyed = [(sort_key(c, column, ratios), c) for c in cases]
    present = [k for k in keyed if k[0] is not None]
    present.sort(key=lambda k: k[0], reverse=descending)
    return [c["name"] for _, c in present + [k for k in keyed if k[0] is None]]


def row_of(cases, name):
    """The selector of a case's row: the rows carry their place in the file."""
    return 'tr[data-case="%d"]' % [c["name"] for c in cases].index(name)


def page(setup, checks, kelorun_package):
    sys.path.insert(0, kelorun_package)
    from kelorun import page as page_module
    from kelorun.verdicts import NAMES as VERDICT_ORDER

    folders = [*setup.cases("verdicts", "timing", "timeout/forever.c"), hostile_folder(setup)]
    first_json, first_html = setup.path("first.json"), setup.path("first.html")
    second_json, second_html = setup.path("second.json"), setup.path("second.html")
    # flood's output passes the cap, which is above what the JSON keeps.
    options = ("--output-cap", "128K", "--timeout", "2")
    result = setup.kelorun(*options, "--json", first_json, "--html", first_html, *folders)
    checks.equal("first run: exit status", 1, result.returncode)
    result = setup.kelorun(*options, "--json", second_json, "--html", second_html, "--compare", first_json, *folders)
    checks.equal("second run: exit status", 1, result.returncode)

    with open(second_json) as file:
        document = json.load(file)
    cases = document["cases"]
    ratios = document["compare"]["ratios"]
    by_name = {c["name"]: c for c in cases}
    checks.true("the compared run has ratios", len(ratios) >= 3, ratios)
    # A page of many cases, for the pager: the second run's cases over and
    # over under other names.
    many = dict(document, cases=[dict(cases[i % len(cases)], name=f"copy {i:04d}") for i in range(250)])
    many.pop("compare")
    many_html = setup.path("many.html")
    page_module.write_html(many_html, many)

    # The counts and the reference score a counted run's document holds, as
    # kelorun --count and --reference write them: the page reads those
    # fields where they are.
    counted = dict(document, cases=[dict(c, instructions={"total": 1000 + 7 * i, "intervals": [10 + i, 20 + i],
                                                          "interval_total": 30 + 2 * i, "stops": 2})
                                    for i, c in enumerate(cases)])
    counted["reference"] = {"command": "gcc -O2", "geometric_mean": 2.0, "by": {"intervals": 1},
                            "ratios": {"verdicts/add": {"ratio": 2.0, "basis": "intervals"}}}
    counted_html = setup.path("counted.html")
    page_module.write_html(counted_html, counted)
    # Outputs that differ in a character outside the Basic Multilingual
    # Plane, two UTF-16 units in the page's script, after one that is alike.
    wrong = by_name["verdicts/wrong_output"]
    astral = dict(document, cases=[dict(wrong, name="astral", stdout="\U0001f600\U0001f600\n",
                                        expected="\U0001f600\U0001f601\n",
                                        first_difference=dict(wrong["first_difference"], line=1))])
    astral.pop("compare")
    astral_html = setup.path("astral.html")
    page_module.write_html(astral_html, astral)

    # A graded run, as a student gets it: a team's title, groups, a failure
    # with its input and a rerun command for the suite's folder.
    graded_json, graded_html = setup.path("graded.json"), setup.path("graded.html")
    title = "Team <b>7</b> \u00e9"
    result = setup.kelorun("--compile", "gcc -O0 -S -o {asm} {src}", "--reference", "gcc -O2 -S -o {asm} {src}",
                           "--reference-cache", setup.path("cache"), "--title", title, "--json", graded_json,
                           "--html", graded_html, graded_folder(setup))
    checks.equal("graded run: exit status", 1, result.returncode)
    with open(graded_json) as file:
        graded = json.load(file)

    with Browser() as browser:
        browser.open(graded_html + "#case=" + "sums%2Foff")
        seen = browser.evaluate("""(() => {
            const panel = document.querySelector('tr[data-name="sums/off"] + tr.details');
            return {title: document.title, h1: document.querySelector('h1').textContent,
                    bold: document.querySelectorAll('h1 b').length,
                    groups: [...document.querySelectorAll('#groups tr[data-group]')].map(r =>
                             [...r.cells].slice(0, 4).map(c => c.textContent)),
                    opened: !!panel,
                    input: panel && panel.querySelector('pre.input').textContent,
                    here: panel && panel.querySelector('pre.rerun-here').textContent,
                    counts: panel && panel.querySelector('.score-entry').textContent,
                    link: panel && panel.querySelector('a.case-link').getAttribute('href')};
        })()""")
        off = next(c for c in graded["cases"] if c["name"] == "sums/off")
        checks.equal("the graded page: the title, the groups, the case the link names opened", {
            "title": title, "h1": title, "bold": 0, "groups": [["echo", "1", "1", "0"], ["sums", "2", "1", "1"]],
            "opened": True, "input": "41\n41\n41\n", "here": off.get("rerun_here"),
            "counts": "in the score: counted as 20 (failed: wrong-output)", "link": "#case=sums%2Foff"}, seen)
        checks.true("the graded page: the suite's score said", "1 failed, each counted as 20" in (
            browser.evaluate("document.getElementById('score').textContent") or ""),
            browser.evaluate("document.getElementById('score').textContent"))
        browser.screenshot(setup.path("graded.png"))

        for label, path, run in (("first", first_html, None), ("compared", second_html, document)):
            with open(path.replace(".html", ".json")) as file:
                shown = json.load(file)
            browser.open(path)
            checks.equal(f"{label}: the page is drawn", "true",
                         browser.evaluate("document.documentElement.getAttribute('data-ready')"))
            counts = browser.evaluate("Object.fromEntries([...document.querySelectorAll('button[data-verdict]')]"
                                      ".map(b => [b.dataset.verdict, +b.querySelector('span').textContent]))")
            checks.equal(f"{label}: the counts by verdict", shown["summary"]["verdicts"], counts)
            summary = shown["summary"]
            checks.equal(f"{label}: the totals", f"{len(shown['cases'])} cases: {summary['passed']} passed, "
                         f"{summary['failed']} failed", browser.evaluate("document.getElementById('totals').textContent"))
            checks.equal(f"{label}: every case a row", [c["name"] for c in shown["cases"]], browser.evaluate(NAMES))
            bars = browser.evaluate("Object.fromEntries([...document.querySelectorAll('svg.chart rect.bar')]"
                                    ".map(r => [r.dataset.name, +r.dataset.ratio]))")
            wanted = {n: r["ratio"] for n, r in (shown.get("compare") or {}).get("ratios", {}).items()}
            checks.equal(f"{label}: a bar per ratio, each its ratio", wanted, bars)
            browser.screenshot(setup.path(f"{label}.png"))
            browser.open(path, dark=True)
            browser.screenshot(setup.path(f"{label}-dark.png"))

        browser.open(second_html)
        # Each column sorts both ways by mouse; the name column by keyboard.
        for column in ("verdict", "wall", "total", "compare", "name"):
            for descending in (False, True):
                browser.click(f'button[data-sort="{column}"]')
                what = f"sorted by {column}, {'descending' if descending else 'ascending'}"
                checks.equal(f"{what}: the order", expected_order(cases, column, descending, ratios, VERDICT_ORDER),
                             browser.evaluate(NAMES))
                checks.equal(f"{what}: aria-sort", "descending" if descending else "ascending",
                             browser.evaluate(f"document.querySelector('button[data-sort=\"{column}\"]')"
                                              ".parentElement.getAttribute('aria-sort')"))
        browser.evaluate("document.querySelector('button[data-sort=\"wall\"]').focus()")
        browser.key("Enter", virtual=13, text="\r")
        checks.equal("Enter on the wall column: sorted ascending", expected_order(cases, "wall", False, ratios),
                     browser.evaluate(NAMES))

        browser.click('button[data-verdict="wrong-output"]')
        wrong = [c["name"] for c in cases if c["verdict"] == "wrong-output"]
        checks.equal("filtered to wrong-output", sorted(wrong), sorted(browser.evaluate(NAMES)))
        browser.evaluate("document.querySelector('button[data-verdict=\"pass\"]').focus()")
        browser.key(" ", code="Space", virtual=32, text=" ")
        checks.equal("Space on pass: wrong-output and pass",
                     sorted(c["name"] for c in cases if c["verdict"] in ("pass", "wrong-output")),
                     sorted(browser.evaluate(NAMES)))
        browser.click("#all-verdicts")
        browser.evaluate("document.getElementById('name-filter').focus()")
        browser.type_text("SPIN")
        checks.equal("filtered by name, whatever the case of the letters",
                     sorted(c["name"] for c in cases if "spin" in c["name"].lower()), sorted(browser.evaluate(NAMES)))
        browser.evaluate("const f = document.getElementById('name-filter'); f.value = '';"
                         "f.dispatchEvent(new Event('input'))")

        # The failure opened: its first difference marked on both sides.
        browser.click('button[data-sort="name"]')
        row = row_of(cases, "verdicts/wrong_output")
        browser.click(f"{row} td.name button")
        opened = browser.evaluate(f"""(() => {{
            const panel = document.querySelector('{row} + tr.details');
            if (!panel) return null;
            return {{difference: panel.querySelector('.first-difference').textContent,
                     lines: [...panel.querySelectorAll('.differs')].map(d => d.querySelector('.no').textContent),
                     marks: [...panel.querySelectorAll('.differs mark')].map(m => m.textContent),
                     rerun: panel.querySelector('pre.rerun').textContent}};
        }})()""")
        wrong_case = by_name["verdicts/wrong_output"]
        checks.equal("wrong_output opened: the first difference, marked on both sides",
                     {"difference": 'first difference at line 3: expected "x y\\n", got "x\\ty\\n"',
                      "lines": ["3", "3"], "marks": [" y", "\\ty"], "rerun": wrong_case["rerun"]}, opened)
        browser.screenshot(setup.path("opened.png"))
        noisy = row_of(cases, "verdicts/noisy")
        browser.click(f"{noisy} td.name button")
        checks.equal("noisy opened: its two timed intervals",
                     [[f"{t['start']}\u2013{t['stop']}", f"{t['us']:,}"] for t in by_name["verdicts/noisy"]["timers"]],
                     browser.evaluate(f"[...document.querySelectorAll('{noisy} + tr.details table.intervals tr')]"
                                      ".slice(1).map(r => [r.cells[1].textContent, r.cells[2].textContent])"))

        flood = row_of(cases, "verdicts/flood")
        browser.click(f"{flood} td.name button")
        checks.equal("flood opened: the sizes of both outputs, and where they are cut", [
            "expected output: 2 bytes, lines 1\u20131 of 1",
            "actual output: 131,072 bytes, lines 1\u201360 of 32768 kept (the results file keeps the first 65,536 bytes of "
            "131,072 bytes)"],
            browser.evaluate(f"[...document.querySelectorAll('{flood} + tr.details .side h3')].map(h => h.textContent)"))

        # The hostile case: its name, output and error shown as text, nothing
        # of them an element, nothing run.
        hostile_row = row_of(cases, "page-cases/" + HOSTILE_NAME)
        browser.click(f"{hostile_row} td.name button")
        seen = browser.evaluate(f"""(() => {{
            const panel = document.querySelector('{hostile_row} + tr.details');
            return {{pwned: typeof window.pwned, scripts: document.scripts.length,
                     injected: document.querySelectorAll('img, b, #injected').length,
                     name: document.querySelector('{hostile_row} td.name').textContent,
                     actual: panel.querySelector('.actual .lines div').textContent,
                     stderr: panel.querySelector('pre.stderr').textContent}};
        }})()""")
        checks.equal("the hostile case, shown as text and run not at all",
                     {"pwned": "undefined", "scripts": 2, "injected": 0, "name": "page-cases/" + HOSTILE_NAME,
                      "actual": "1" + HOSTILE_OUTPUT.replace("\\n", ""),
                      "stderr": "<script>window.pwned = 3</script>\n"}, seen)
        browser.screenshot(setup.path("hostile.png"))
        checks.equal("what the page asked the network for: itself alone", ["file://" + os.path.abspath(second_html)],
                     sorted({e["request"]["url"] for m, e in browser.events if m == "Network.requestWillBeSent"}))
        complaints = [e for m, e in browser.events if m == "Runtime.exceptionThrown"
                      or m == "Log.entryAdded" and e["entry"]["level"] == "error"]
        checks.equal("script errors and refused loads", [], complaints)

        browser.open(counted_html)
        browser.click('button[data-sort="instructions"]')
        browser.click('button[data-sort="instructions"]')
        checks.equal("a counted run: sorted by the instructions of the timed intervals, descending",
                     [c["name"] for c in reversed(cases)], browser.evaluate(NAMES))
        add, at = row_of(cases, "verdicts/add"), cases.index(by_name["verdicts/add"])
        checks.equal("a counted run: add's instructions and its ratio to the reference",
                     [f"{30 + 2 * at:,}", "2.000 insns"],
                     browser.evaluate(f"[...document.querySelectorAll('{add} td.num')].slice(2)"
                                      ".filter((_, i) => i !== 1).map(t => t.textContent)"))
        browser.click(f"{add} td.name button")
        checks.equal("a counted run: add's intervals, each with its instructions",
                     [["1", f"{10 + at:,}"], ["2", f"{20 + at:,}"]],
                     browser.evaluate(f"[...document.querySelectorAll('{add} + tr.details table.intervals tr')]"
                                      ".slice(1).map(r => [r.cells[0].textContent, r.cells[3].textContent])"))
        checks.equal("a counted run: the score against the reference, drawn", {"verdicts/add": 2.0},
                     browser.evaluate("Object.fromEntries([...document.querySelectorAll("
                                      "'svg[data-chart=\"reference\"] rect.bar')].map(r => [r.dataset.name, "
                                      "+r.dataset.ratio]))"))

        browser.open(astral_html)
        browser.click(f"{row_of(astral['cases'], 'astral')} td.name button")
        checks.equal("a character outside the BMP that differs: marked whole, on both sides",
                     ["\U0001f601", "\U0001f600"],
                     browser.evaluate("[...document.querySelectorAll('.differs mark')].map(m => m.textContent)"))
        # Every box that may scroll can be reached by keyboard, and says what it holds.
        checks.equal("scrolling boxes: focusable, each with a label", [],
                     browser.evaluate("[...document.querySelectorAll('tr.details pre, tr.details .lines')]"
                                      ".filter(b => b.tabIndex !== 0 || !b.getAttribute('aria-label'))"
                                      ".map(b => b.outerHTML.slice(0, 80))"))
        checks.true("scrolling boxes: there are some", browser.evaluate(
            "document.querySelectorAll('tr.details pre, tr.details .lines').length") >= 3)

        browser.open(many_html)
        pages = []
        for button in ("next", "next", "next", "previous", "first", "last"):
            browser.click(f'button[data-page="{button}"]')
            names = browser.evaluate(NAMES)
            pages.append((names[0], names[-1], browser.evaluate("document.getElementById('page-status').textContent")))
        checks.equal("paging through 250 cases, 100 a page", [
            ("copy 0100", "copy 0199", "rows 101\u2013200 of 250, page 2 of 3"),
            ("copy 0200", "copy 0249", "rows 201\u2013250 of 250, page 3 of 3"),
            ("copy 0200", "copy 0249", "rows 201\u2013250 of 250, page 3 of 3"),
            ("copy 0100", "copy 0199", "rows 101\u2013200 of 250, page 2 of 3"),
            ("copy 0000", "copy 0099", "rows 1\u2013100 of 250, page 1 of 3"),
            ("copy 0200", "copy 0249", "rows 201\u2013250 of 250, page 3 of 3")], pages)
    print("screenshots in " + setup.scratch)
