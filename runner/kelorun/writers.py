"""The result files a run or a merge writes, one object each with one
write(run), made from the options and looped over: a run and a merge write
the same files the same way."""

from . import reports, results, score


class Json:
    def __init__(self, path):
        self.paths = path

    def write(self, run):
        results.write_json(self.paths, run)


class Junit:
    def __init__(self, path):
        self.paths = path

    def write(self, run):
        reports.write_junit(self.paths, run)


class Page:
    def __init__(self, path):
        self.paths = path

    def write(self, run):
        from .page import write_html  # only a run that asks for a page pays for its module
        write_html(self.paths, run.to_json())


class Plot:
    """The ratios against the earlier run, else against the reference (as
    they count in the score), else each case's instructions, else its
    TOTAL."""

    def __init__(self, paths):
        self.list = paths
        self.paths = ", ".join(paths)

    def write(self, run):
        from . import plot  # only a run that asks for a plot pays for its module
        cases, target = run.cases, run.target
        if run.compare:
            ratios = run.compare["ratios"]
            bars = [(c.name, ratios[c.name]["ratio"], ratios[c.name]["basis"],
                     ratios[c.name]["basis"] == "wall" and (c.wall or 0) < plot.SHORT_RUN)
                    for c in cases if c.name in ratios]
            chart = plot.ratio_chart(bars, f"{target}: new / old", run.compare["geometric_mean"])
        elif run.reference:
            bars = [(c.name, c.score["ratio"], c.score["basis"] or "penalty",
                     c.score["basis"] == "wall" and (c.wall or 0) < plot.SHORT_RUN)
                    for c in cases if c.score and c.score["ratio"] and c.name not in run.score["left_out_cases"]]
            chart = plot.ratio_chart(bars, f"{target}: yours / reference", run.score["value"],
                                     score.words(run.score, score.Policy.from_json(run.policy)),
                                     ("yours/reference", "the reference"))
        elif run.counted:
            bars = [(c.name, float(reports.counted(c))) for c in cases if c.instructions]
            chart = plot.count_chart(bars, f"{target}: instructions per case")
        else:
            bars = [(c.name, c.total_us / 1e6) for c in cases if c.total_us is not None]
            chart = plot.time_chart(bars, f"{target}: TOTAL per case")
        for path in self.list:
            plot.write(path, chart)


def from_options(options):
    """options: anything with json, junit, html and plot, as a run's and a
    merge's command lines have."""
    found = []
    if options.json:
        found.append(Json(options.json))
    if options.junit:
        found.append(Junit(options.junit))
    if options.html:
        found.append(Page(options.html))
    if options.plot:
        found.append(Plot(options.plot))
    return found


def write_all(writers, run, program):
    """Each is tried whatever became of the others; True when every one
    was written."""
    return reports.write_each([(writer.paths, lambda writer=writer: writer.write(run)) for writer in writers],
                              program)
