"""A suite split over CI jobs (--shard K/N) and the jobs' results put back
together (`kelorun merge`).

A case's shard comes from a hash of its name alone, so every machine splits
a suite alike whatever order its folders list in, and the N shards hold each
case once. Each --json file records its suite, the options that change
results and its shard, which is what the merge checks before it combines."""

import argparse
import hashlib

from . import reports
from .discovery import SetupError
from .display import say
from .text import printable, unprintable
from .verdicts import NAMES


def shard(text):
    parts = text.split("/")
    if len(parts) != 2 or not all(p.isdigit() and len(p) < 10 for p in parts) \
            or not 1 <= int(parts[0]) <= int(parts[1]):
        raise argparse.ArgumentTypeError(f"{text!r} is not a shard K/N with 1 <= K <= N, such as 2/4")
    return int(parts[0]), int(parts[1])


def shard_of(name, count):
    """Which of count shards (1 to count) a case belongs to."""
    digest = hashlib.sha256(name.encode("utf-8", "surrogateescape")).digest()
    return int.from_bytes(digest[:8], "big") % count + 1


def select(cases, which):
    index, count = which
    return [case for case in cases if shard_of(case.name, count) == index]


def names_digest(names):
    return hashlib.sha256("\n".join(sorted(names)).encode("utf-8", "surrogateescape")).hexdigest()


def suite(args, plan, names):
    """What a merge checks: the whole suite (before --shard), the options
    that change a case's result, and the shard."""
    return {"cases": len(names), "names_sha256": names_digest(names),
            "shard": {"index": args.shard[0], "count": args.shard[1]} if args.shard else None,
            "options": {"target": plan.target, "link": "static" if plan.static else "dynamic",
                        "compile": args.compile, "source_ext": args.exts,
                        "filter": args.filter.pattern if args.filter else None, "timeout": args.timeout,
                        "output_cap": args.output_cap, "memory": args.memory, "link_flags": args.link_flags,
                        "remote": args.remote is not None, "remote_exec": args.remote_exec}}


class MergedCase:
    """A case as a shard's JSON file holds it, with what the summary and
    JUnit read of a case that ran here."""

    def __init__(self, data):
        self.data = data
        self.name, self.verdict, self.detail = data["name"], data["verdict"], data.get("detail", "")
        self.total_us, self.wall, self.seconds = data.get("total_us"), data.get("wall_seconds"), data.get("seconds") or 0
        self.difference = data.get("first_difference")
        self.messages = data.get("messages") or ""
        self.program_stderr = (data.get("stderr") or "").encode("utf-8", "surrogateescape")
        self.rerun = unprintable(data.get("rerun") or "")
        self.instructions = data.get("instructions")
        self.cycles = data.get("cycles")
        self.reference = data.get("reference")


def load(path):
    document = reports.read_json(path)
    if not isinstance(document, dict) or document.get("tool") != "kelorun" or not isinstance(
            document.get("cases"), list):
        raise SetupError(f"{printable(path)} is not a kelorun --json file")
    if not isinstance(document.get("suite"), dict):
        raise SetupError(f"{printable(path)} has no suite block (written by a kelorun before --shard)")
    for index, case in enumerate(document["cases"]):
        if not isinstance(case, dict) or not isinstance(case.get("name"), str) \
                or case.get("verdict") not in NAMES:
            raise SetupError(f"{printable(path)}: case {index + 1} has no name or no known verdict")
    return document


def combine(paths):
    """The documents of the shards as one, a single run's document; a
    SetupError where they are not the N shards of one suite run alike."""
    documents = [load(path) for path in paths]
    first = documents[0]["suite"]
    for path, document in zip(paths[1:], documents[1:]):
        this = document["suite"]
        for key, what in (("options", "options"), ("names_sha256", "suite (its cases)"),
                          ("cases", "suite (its cases)")):
            if this.get(key) != first.get(key):
                differ = [k for k in set(this.get(key) or {}) | set(first.get(key) or {})
                          if (this.get(key) or {}).get(k) != (first.get(key) or {}).get(k)] \
                    if key == "options" else []
                raise SetupError(f"{printable(path)} is not from the same {what} as {printable(paths[0])}"
                                 + (": " + ", ".join(f"{k} {(first.get(key) or {}).get(k)!r} against "
                                                     f"{(this.get(key) or {}).get(k)!r}" for k in sorted(differ))
                                    if differ else ""))
    shards = [d["suite"].get("shard") for d in documents]
    if len(documents) > 1 or shards[0]:
        counts = {s["count"] if s else None for s in shards}
        if None in counts or len(counts) != 1:
            raise SetupError("the files are not shards of one split: each needs --shard K/N with the same N")
        count = counts.pop()
        seen = {}
        for path, s in zip(paths, shards):
            if s["index"] in seen:
                raise SetupError(f"{printable(path)} and {printable(seen[s['index']])} are both shard "
                                 f"{s['index']}/{count}")
            seen[s["index"]] = path
        missing = sorted(set(range(1, count + 1)) - set(seen))
        if missing:
            raise SetupError("missing shard" + "s" * (len(missing) > 1) + " "
                             + ", ".join(f"{k}/{count}" for k in missing))
    cases, where = [], {}
    for path, document in zip(paths, documents):
        for case in document["cases"]:
            if case["name"] in where:
                raise SetupError(f"case {case['name']} is in both {printable(where[case['name']])} and "
                                 f"{printable(path)}")
            where[case["name"]] = path
            cases.append(case)
    if len(cases) != first.get("cases"):
        raise SetupError(f"the shards hold {len(cases)} cases, the suite {first.get('cases')}")
    cases.sort(key=lambda c: c["name"])
    merged = dict(documents[0])
    merged.pop("compare", None)
    stops = [d["stopped"] for d in documents if d.get("stopped")]
    merged.update({"date": max(d.get("date") or "" for d in documents),
                   "interrupted": any(d.get("interrupted") for d in documents),
                   "stopped": "; ".join(dict.fromkeys(stops)) or None,
                   "suite": dict(first, shard=None), "cases": cases})
    passed, failed, not_run, by = reports.counts([MergedCase(c) for c in cases])
    merged["summary"] = {"passed": passed, "failed": failed, "not_run": not_run, "verdicts": by}
    return merged


def parser():
    p = argparse.ArgumentParser(prog="kelorun merge", description="Combine the --json files of a suite's "
                                "shards into one, as a single run of the suite would have written.")
    p.add_argument("files", nargs="+", metavar="SHARD.json", help="the --json file of each shard")
    p.add_argument("--json", metavar="FILE", help="write the combined JSON")
    p.add_argument("--junit", metavar="FILE", help="write JUnit XML of every case")
    p.add_argument("--plot", action="append", metavar="FILE",
                   help="draw the instructions where counted, else the TOTAL times (.svg or .png)")
    p.add_argument("--html", metavar="FILE", help="write a results page of every case")
    return p


class Target:
    """What the reports read of a run's plan."""

    def __init__(self, target, counted):
        self.target = target
        self.count = counted


def main(argv, check_output, check_plot, draw, write_html):
    args = parser().parse_args(argv)
    try:
        for option, paths in (("--json", [args.json]), ("--junit", [args.junit]), ("--plot", args.plot or []),
                              ("--html", [args.html])):
            for path in filter(None, paths):
                check_output(path, option)
        check_plot(args.plot or [])
        merged = combine(args.files)
    except SetupError as error:
        say(f"kelorun merge: {error}\n")
        return 2
    cases = [MergedCase(c) for c in merged["cases"]]
    plan = Target(merged.get("target"), any(case.instructions for case in cases))
    print(reports.summary(cases, None, None, plan.count), end="", flush=True)
    writers = [(args.json, lambda: reports.write_json(args.json, merged)),
               (args.junit, lambda: reports.write_junit(args.junit, cases, plan)),
               (args.html, lambda: write_html(args.html, merged))]
    if args.plot:
        writers.append((", ".join(args.plot), lambda: draw(args.plot, cases, plan, None, None)))
    if not reports.write_each(writers, "kelorun merge"):
        return 2
    return 1 if any(case.verdict != "pass" for case in cases) else 0
