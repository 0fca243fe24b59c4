"""A suite split over CI jobs (--shard K/N) and the jobs' results put back
together (`kelorun merge`).

A case's shard comes from a hash of its name alone, so every machine splits
a suite alike whatever order its folders list in, and the N shards hold each
case once. Each --json file records its suite, the options that change
results and its shard, which is what the merge checks before it combines."""

import argparse

from dataclasses import replace

from . import reports, results, score, suitefile, writers
from .display import say
from .errors import SetupError
from .text import printable
from .verdicts import NAMES


def shard(text):
    parts = text.split("/")
    if len(parts) != 2 or not all(p.isdigit() and len(p) < 10 for p in parts) \
            or not 1 <= int(parts[0]) <= int(parts[1]):
        raise argparse.ArgumentTypeError(f"{text!r} is not a shard K/N with 1 <= K <= N, such as 2/4")
    return int(parts[0]), int(parts[1])


def shard_of(name, count):
    """Which of count shards (1 to count) a case belongs to."""
    import hashlib  # here, as in names_digest: a run without --shard does without it

    digest = hashlib.sha256(name.encode("utf-8", "surrogateescape")).digest()
    return int.from_bytes(digest[:8], "big") % count + 1


def select(cases, which):
    index, count = which
    return [case for case in cases if shard_of(case.name, count) == index]


def names_digest(names):
    import hashlib

    return hashlib.sha256("\n".join(sorted(names)).encode("utf-8", "surrogateescape")).hexdigest()


def suite(args, plan, names):
    """What a merge checks: the whole suite (before --shard), the options
    that change a case's result, and the shard."""
    return {"cases": len(names), "names_sha256": names_digest(names), "files": args.suite_files,
            "shard": {"index": args.shard[0], "count": args.shard[1]} if args.shard else None,
            "options": {"target": plan.target, "link": "static" if plan.static else "dynamic",
                        "compile": args.compile, "source_ext": args.exts,
                        "filter": args.filter.pattern if args.filter else None, "timeout": args.timeout,
                        "output_cap": args.output_cap, "memory": args.memory, "link_flags": args.link_flags,
                        "remote": args.remote is not None, "remote_exec": args.remote_exec,
                        "reference": args.reference, "count": bool(args.count), "cycles": args.cycles,
                        "policy": args.policy.key(), "groups": getattr(args, "group_settings", {}),
                        "sandbox": bool(getattr(args, "sandbox", False))}}


def load(path):
    """A shard's file: its document as a results.Run, checked for what the
    merge reads."""
    run = results.read_document(path)
    if not run.suite or not isinstance(run.suite, dict):
        raise SetupError(f"{printable(path)} has no suite block (written by a kelorun before --shard)")
    for index, case in enumerate(run.cases):
        if case.verdict not in NAMES:
            raise SetupError(f"{printable(path)}: case {index + 1} has no name or no known verdict")
    return run


def check_names(path, run):
    """A shard's cases are those its suite block says: each of its shard by
    its name, none renamed to one the suite does not hold."""
    block = run.suite.get("shard")
    if not block:
        return
    for case in run.cases:
        if shard_of(case.name, block["count"]) != block["index"]:
            raise SetupError(f"{printable(path)}: case {case.name} is not of shard {block['index']}/"
                             f"{block['count']} by its name: not a case of the suite that was split")


def combine(paths, title=None):
    """The documents of the shards as one, a single run's document; a
    SetupError where they are not the N shards of one suite run alike."""
    documents = [load(path) for path in paths]
    first = documents[0].suite
    for path, document in zip(paths[1:], documents[1:]):
        this = document.suite
        digests = lambda block: [f.get("sha256") for f in block.get("files") or []]
        if digests(this) != digests(first):
            raise SetupError(f"{printable(path)} is not from the same suite file ({suitefile.NAME}) as "
                             f"{printable(paths[0])}")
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
    shards = [d.suite.get("shard") for d in documents]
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
        check_names(path, document)
        for case in document.cases:
            if case.name in where:
                raise SetupError(f"case {case.name} is in both {printable(where[case.name])} and "
                                 f"{printable(path)}")
            where[case.name] = path
            cases.append(case)
    if len(cases) != first.get("cases"):
        raise SetupError(f"the shards hold {len(cases)} cases, the suite {first.get('cases')}")
    if names_digest(where) != first.get("names_sha256"):
        raise SetupError("the shards' case names are not the suite's (its names_sha256): a case was renamed")
    options = first.get("options") or {}
    one = min(documents, key=lambda d: d.suite.get("shard", {}).get("index", 0) if d.suite.get("shard") else 0)
    stops = [d.stopped for d in sorted(documents, key=lambda d: (d.suite.get("shard") or {}).get("index", 0))
             if d.stopped]
    command = options.get("reference") if "reference" in options else (one.reference or {}).get("command")
    # Recomputed from the cases, as the run of the whole suite computes them.
    return results.build(
        [replace(case, score=None) for case in cases], target=one.target, suite=dict(first, shard=None),
        policy=score.Policy.from_json(one.policy), reference_command=command, emulator=one.emulator,
        link=one.link, date=max(d.date or "" for d in documents), stop_reason="; ".join(dict.fromkeys(stops)) or None,
        interrupted=any(d.interrupted for d in documents), title=title or one.title,
        counted=any(d.counted for d in documents),
        cycles=options.get("cycles") or next((d.cycles for d in documents if d.cycles), None))


def parser():
    p = argparse.ArgumentParser(prog="kelorun merge", description="Combine the --json files of a suite's "
                                "shards into one, as a single run of the suite would have written.")
    p.add_argument("files", nargs="+", metavar="SHARD.json", help="the --json file of each shard")
    p.add_argument("--json", metavar="FILE", help="write the combined JSON")
    p.add_argument("--junit", metavar="FILE", help="write JUnit XML of every case")
    p.add_argument("--plot", action="append", metavar="FILE",
                   help="draw the instructions where counted, else the TOTAL times (.svg or .png)")
    p.add_argument("--html", metavar="FILE", help="write a results page of every case")
    p.add_argument("--title", metavar="TEXT", help="the results page's heading (default: the shards')")
    return p


def main(argv, check_output, check_plot):
    args = parser().parse_args(argv)
    try:
        named = [(option, path) for option, paths in (("--json", [args.json]), ("--junit", [args.junit]),
                                                      ("--plot", args.plot or []), ("--html", [args.html]))
                 for path in paths if path]
        for option, path in named:
            check_output(path, option)
        reports.check_distinct(named)
        check_plot(args.plot or [])
        merged = combine(args.files, args.title)
    except SetupError as error:
        say(f"kelorun merge: {error}\n")
        return 2
    print(reports.summary(merged), end="", flush=True)
    if not writers.write_all(writers.from_options(args), merged, "kelorun merge"):
        return 2
    return 1 if any(case.verdict != "pass" for case in merged.cases) else 0
