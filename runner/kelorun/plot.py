"""kelorun's charts: one bar per case, laid out once as rectangles, lines and
text, then written as SVG; a PNG is the SVG as librsvg draws it
(rsvg-convert, Debian's librsvg2-bin)."""

import math
import re
import shutil
import subprocess

from .files import write_atomically
from .text import xml_safe


def escape(text):
    """Text as SVG character data: xml.sax.saxutils.escape's three
    replacements, without its import of urllib, http and email, which a run
    would pay for at every start whether it draws a plot or not."""
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")

ADVANCE = 8         # pixels per character, in both formats
ROW = 16            # pixels per case
BAR = 10            # a bar's height within its row
PLOT_WIDTH = 480
TOP = 34
BOTTOM = 34
LEGEND_ROW = 18
# A chart longer than this many rows has its axis at the top as well.
TOP_AXIS_ROWS = 30
# Runs shorter than this say little by their wall time.
SHORT_RUN = 0.1
MAX_LABEL = 40      # characters of a case name shown

BACKGROUND = "#ffffff"
INK = "#202020"
AXIS = "#808080"
GRID = "#e4e4e4"
UNITY = "#000000"
FASTER = "#2e7d32"
SLOWER = "#c62828"
SAME = "#757575"
TIME = "#1565c0"
MEAN = "#6a1b9a"
NOTE = "#b26a00"


class Chart:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.items = []

    def rect(self, x, y, w, h, color, kind=None, title=None):
        self.items.append(("rect", x, y, w, h, color, kind, title))

    def line(self, x1, y1, x2, y2, color, kind=None, thick=1):
        self.items.append(("line", x1, y1, x2, y2, color, kind, thick))

    def text(self, x, y, text, color=INK, anchor="start", kind=None):
        # y is the middle of the text
        self.items.append(("text", x, y, text, color, anchor, kind))


def shown_name(name):
    name = re.sub(r"[\x00-\x1f\x7f]", "?", name)
    return name if len(name) <= MAX_LABEL else ".." + name[-(MAX_LABEL - 2):]


def frame(names, title, value_width, legend):
    """legend: (colour, kind of mark, words) rows under the plot."""
    label_width = ADVANCE * max([len(shown_name(n)) for n in names] + [8]) + 12
    width = max(label_width + PLOT_WIDTH + value_width + 12,
                max([len(words) for _, _, words in legend] + [0]) * ADVANCE + 40)
    plot_bottom = TOP + ROW * max(len(names), 1)
    height = plot_bottom + BOTTOM + LEGEND_ROW * len(legend) + 8
    chart = Chart(width, height)
    chart.plot_bottom = plot_bottom
    chart.rect(0, 0, width, height, BACKGROUND)
    chart.text(8, 14, title)
    for row, (color, mark, words) in enumerate(legend):
        y = plot_bottom + BOTTOM + row * LEGEND_ROW + LEGEND_ROW // 2
        if mark == "bar":
            chart.rect(8, y - BAR // 2, 20, BAR, color, "legend-swatch")
        else:
            chart.line(8, y, 28, y, color, "legend-line", 2)
        chart.text(36, y, words, INK, "start", "legend")
    return chart, label_width


def axis(chart, left, ticks, top_too):
    bottom = chart.plot_bottom
    for x, label in ticks:
        chart.line(x, TOP - 4, x, bottom, GRID, "grid")
        chart.line(x, bottom, x, bottom + 4, AXIS, "tick")
        chart.text(x, bottom + 14, label, AXIS, "middle")
        if top_too:
            chart.line(x, TOP - 8, x, TOP - 4, AXIS, "tick")
            chart.text(x, TOP - 14, label, AXIS, "middle")
    chart.line(left, bottom, left + PLOT_WIDTH, bottom, AXIS, "axis")
    if top_too:
        chart.line(left, TOP - 4, left + PLOT_WIDTH, TOP - 4, AXIS, "axis")


def rows(chart, bars, left, value_width, place, value_text, color):
    if not bars:
        chart.text(left, TOP + ROW // 2, "no cases to draw", AXIS)
    for row, bar in enumerate(bars):
        middle = TOP + row * ROW + ROW // 2
        name = bar[0]
        x1, x2 = place(bar)
        chart.text(left - 8, middle, shown_name(name), INK, "end")
        chart.rect(min(x1, x2), middle - BAR // 2, abs(x2 - x1), BAR, color(bar), "bar",
                   f"{name}: {value_text(bar)}")
        chart.text(left + PLOT_WIDTH + 8, middle, value_text(bar), INK)


def ratio_chart(bars, title, mean, note=None, against=("new/old", "the earlier run")):
    """bars: (name, ratio, basis, short) with short true where the ratio is
    of wall times too short to mean much, basis "penalty" for a failed
    case's; on a log2 scale, each bar from 1.0 to its ratio, and the
    geometric mean as a line. note: a last line of the legend (how the
    score counted the cases); against: what the ratio is of, in words."""
    logs = [math.log2(r) for _, r, _, _ in bars if r > 0]
    low = math.floor(min(logs + [-1.0]))
    high = math.ceil(max(logs + [1.0]))
    span = high - low
    x = lambda value: left + round((math.log2(value) - low) / span * PLOT_WIDTH) if value > 0 else left
    legend = [(FASTER, "bar", f"faster: {against[0]} below 1"), (SLOWER, "bar", f"slower: {against[0]} above 1"),
              (UNITY, "line", f"1.0: as fast as {against[1]}")]
    if mean:
        legend.append((MEAN, "line", f"geometric mean {mean:.3f}"))
    short = sum(bar[3] for bar in bars)
    if short:
        legend.append((NOTE, "line", f"! {short} ratio{'s' * (short != 1)} of wall times of runs under "
                                     f"{SHORT_RUN:g} s: too short to mean much"))
    if note:
        legend.append((NOTE, "line", note))
    chart, left = frame([b[0] for b in bars], title + " (log scale)", 14 * ADVANCE, legend)
    # As many ticks as their labels leave room for, each a power of 2: a
    # wide span's labels (1.26765e+30) are long.
    step = max(1, math.ceil(span / 8))
    while step < span and step / span * PLOT_WIDTH < ADVANCE * (2 + max(
            len(tick_text(2.0 ** k)) for k in range(low, high + 1, step))):
        step += 1
    axis(chart, left, [(x(2.0 ** k), tick_text(2.0 ** k)) for k in range(low, high + 1, step)],
         len(bars) > TOP_AXIS_ROWS)
    rows(chart, bars, left, 14 * ADVANCE, lambda bar: (x(1.0), x(bar[1])),
         lambda bar: f"{bar[1]:.3f}" + (" wall" if bar[2] == "wall" else " failed" if bar[2] == "penalty" else "")
         + (" !" if bar[3] else ""),
         lambda bar: FASTER if bar[1] < 1 else SLOWER if bar[1] > 1 else SAME)
    chart.line(x(1.0), TOP - 4, x(1.0), chart.plot_bottom, UNITY, "unity", 2)
    if mean:
        chart.line(x(mean), TOP - 4, x(mean), chart.plot_bottom, MEAN, "mean", 1)
    return chart


def time_chart(bars, title):
    """bars: (name, seconds); on a linear scale from 0."""
    top = max([b[1] for b in bars] + [1e-6])
    step = nice_step(top / 5)
    top = step * math.ceil(top / step)
    unit, scale = ("s", 1) if top >= 1 else ("ms", 1e3) if top >= 1e-3 else ("us", 1e6)
    x = lambda value: left + round(max(value, 0) / top * PLOT_WIDTH)
    chart, left = frame([b[0] for b in bars], f"{title} ({unit})", 14 * ADVANCE,
                        [(TIME, "bar", "TOTAL of the exit report, the timed part of the run")])
    axis(chart, left, [(x(k * step), tick_text(k * step * scale)) for k in range(round(top / step) + 1)],
         len(bars) > TOP_AXIS_ROWS)
    rows(chart, bars, left, 14 * ADVANCE, lambda bar: (x(0), x(bar[1])),
         lambda bar: f"{bar[1] * scale:.{3 if unit != 'us' else 0}f} {unit}", lambda bar: TIME)
    chart.line(left, TOP - 4, left, chart.plot_bottom, AXIS, "axis")
    return chart


def count_chart(bars, title):
    """bars: (name, instructions); on a linear scale from 0."""
    top = max([b[1] for b in bars] + [1.0])
    step = nice_step(top / 5)
    top = step * math.ceil(top / step)
    x = lambda value: left + round(max(value, 0) / top * PLOT_WIDTH)
    chart, left = frame([b[0] for b in bars], title, 16 * ADVANCE,
                        [(TIME, "bar", "guest instructions: in the timed intervals, else of the whole run")])
    axis(chart, left, [(x(k * step), f"{k * step:.4g}") for k in range(round(top / step) + 1)],
         len(bars) > TOP_AXIS_ROWS)
    rows(chart, bars, left, 16 * ADVANCE, lambda bar: (x(0), x(bar[1])), lambda bar: f"{bar[1]:.0f}", lambda bar: TIME)
    chart.line(left, TOP - 4, left, chart.plot_bottom, AXIS, "axis")
    return chart


def nice_step(raw):
    power = 10.0 ** math.floor(math.log10(raw))
    return next(m * power for m in (1, 2, 5, 10) if m * power >= raw)


def tick_text(value):
    return f"{value:.6g}"


# ---------------------------------------------------------------- SVG

def svg(chart):
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{chart.width}" height="{chart.height}" '
           f'viewBox="0 0 {chart.width} {chart.height}" font-family="monospace" font-size="13">']
    for item in chart.items:
        if item[0] == "rect":
            _, x, y, w, h, color, kind, title = item
            attributes = f'x="{x}" y="{y}" width="{w}" height="{h}" fill="{color}"'
            if kind:
                attributes += f' class="{kind}"'
            out.append(f"<rect {attributes}>" + (f"<title>{escape(xml_safe(title))}</title>" if title else "")
                       + "</rect>")
        elif item[0] == "line":
            _, x1, y1, x2, y2, color, kind, thick = item
            out.append(f'<line x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}" stroke="{color}" stroke-width="{thick}"'
                       + (f' class="{kind}"' if kind else "") + "/>")
        else:
            _, x, y, text, color, anchor, kind = item
            out.append(f'<text x="{x}" y="{y}" fill="{color}" text-anchor="{anchor}" dominant-baseline="middle"'
                       + (f' class="{kind}"' if kind else "") + f">{escape(xml_safe(text))}</text>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- files

def converter():
    """rsvg-convert, or None where librsvg2-bin is not installed."""
    return shutil.which("rsvg-convert")


def write(path, chart):
    text = svg(chart).encode()
    if not path.lower().endswith(".png"):
        write_atomically(path, lambda file: file.write(text))
        return
    result = subprocess.run([converter() or "rsvg-convert", "--format", "png"], input=text, capture_output=True)
    if result.returncode != 0 or not result.stdout.startswith(b"\x89PNG"):
        raise OSError(f"rsvg-convert could not draw the chart: {result.stderr.decode(errors='replace').strip()}")
    write_atomically(path, lambda file: file.write(result.stdout))
