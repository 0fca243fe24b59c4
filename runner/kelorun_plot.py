"""kelorun's charts: one bar per case, laid out once as rectangles, lines and
text, then written as SVG or drawn into a PNG (zlib alone: no plotting
library). Text in the PNG uses a 3x5 font of capitals, digits and a little
punctuation, drawn twice its size."""

import math
import re
import struct
import zlib
from xml.sax.saxutils import escape

ADVANCE = 8         # pixels per character, in both formats
ROW = 16            # pixels per case
BAR = 10            # a bar's height within its row
PLOT_WIDTH = 480
TOP = 34
BOTTOM = 34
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


class Chart:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.items = []

    def rect(self, x, y, w, h, color, kind=None, title=None):
        self.items.append(("rect", x, y, w, h, color, kind, title))

    def line(self, x1, y1, x2, y2, color, kind=None, thick=1):
        self.items.append(("line", x1, y1, x2, y2, color, kind, thick))

    def text(self, x, y, text, color=INK, anchor="start"):
        # y is the middle of the text
        self.items.append(("text", x, y, text, color, anchor))


def shown_name(name):
    name = re.sub(r"[\x00-\x1f\x7f]", "?", name)
    return name if len(name) <= MAX_LABEL else ".." + name[-(MAX_LABEL - 2):]


def frame(names, title, value_width):
    label_width = ADVANCE * max([len(shown_name(n)) for n in names] + [8]) + 12
    width = label_width + PLOT_WIDTH + value_width + 12
    height = TOP + ROW * max(len(names), 1) + BOTTOM
    chart = Chart(width, height)
    chart.rect(0, 0, width, height, BACKGROUND)
    chart.text(8, 14, title)
    return chart, label_width


def axis(chart, left, ticks):
    bottom = chart.height - BOTTOM
    for x, label in ticks:
        chart.line(x, TOP - 4, x, bottom, GRID, "grid")
        chart.line(x, bottom, x, bottom + 4, AXIS, "tick")
        chart.text(x, bottom + 14, label, AXIS, "middle")
    chart.line(left, bottom, left + PLOT_WIDTH, bottom, AXIS, "axis")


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


def ratio_chart(bars, title):
    """bars: (name, ratio, basis); on a log2 scale, each bar from 1.0 to its ratio."""
    logs = [math.log2(r) for _, r, _ in bars if r > 0]
    low = math.floor(min(logs + [-1.0]))
    high = math.ceil(max(logs + [1.0]))
    span = high - low
    x = lambda value: left + round((math.log2(value) - low) / span * PLOT_WIDTH) if value > 0 else left
    chart, left = frame([b[0] for b in bars], title + " (log scale)", 12 * ADVANCE)
    step = max(1, math.ceil(span / 8))
    axis(chart, left, [(x(2.0 ** k), tick_text(2.0 ** k)) for k in range(low, high + 1, step)])
    rows(chart, bars, left, 12 * ADVANCE, lambda bar: (x(1.0), x(bar[1])),
         lambda bar: f"{bar[1]:.3f}" + (" wall" if bar[2] == "wall" else ""),
         lambda bar: FASTER if bar[1] < 1 else SLOWER if bar[1] > 1 else SAME)
    chart.line(x(1.0), TOP - 4, x(1.0), chart.height - BOTTOM, UNITY, "unity", 2)
    return chart


def time_chart(bars, title):
    """bars: (name, seconds); on a linear scale from 0."""
    top = max([b[1] for b in bars] + [1e-6])
    step = nice_step(top / 5)
    top = step * math.ceil(top / step)
    unit, scale = ("s", 1) if top >= 1 else ("ms", 1e3) if top >= 1e-3 else ("us", 1e6)
    x = lambda value: left + round(max(value, 0) / top * PLOT_WIDTH)
    chart, left = frame([b[0] for b in bars], f"{title} ({unit})", 14 * ADVANCE)
    axis(chart, left, [(x(k * step), tick_text(k * step * scale)) for k in range(round(top / step) + 1)])
    rows(chart, bars, left, 14 * ADVANCE, lambda bar: (x(0), x(bar[1])),
         lambda bar: f"{bar[1] * scale:.{3 if unit != 'us' else 0}f} {unit}", lambda bar: TIME)
    chart.line(left, TOP - 4, left, chart.height - BOTTOM, AXIS, "axis")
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
            out.append(f"<rect {attributes}>" + (f"<title>{escape(title)}</title>" if title else "") + "</rect>")
        elif item[0] == "line":
            _, x1, y1, x2, y2, color, kind, thick = item
            out.append(f'<line x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}" stroke="{color}" stroke-width="{thick}"'
                       + (f' class="{kind}"' if kind else "") + "/>")
        else:
            _, x, y, text, color, anchor = item
            out.append(f'<text x="{x}" y="{y}" fill="{color}" text-anchor="{anchor}" dominant-baseline="middle">'
                       f"{escape(text)}</text>")
    out.append("</svg>")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- PNG

# Each glyph is five rows of three pixels, a row being one octal digit (4 is
# the left pixel). Small letters are drawn as capitals.
FONT = {
    "0": "75557", "1": "26227", "2": "71747", "3": "71717", "4": "55711", "5": "74717", "6": "74757",
    "7": "71111", "8": "75757", "9": "75717", "A": "25755", "B": "65656", "C": "34443", "D": "65556",
    "E": "74647", "F": "74644", "G": "34553", "H": "55755", "I": "72227", "J": "11152", "K": "55655",
    "L": "44447", "M": "57755", "N": "65555", "O": "25552", "P": "65644", "Q": "25573", "R": "65655",
    "S": "34216", "T": "72222", "U": "55557", "V": "55552", "W": "55775", "X": "55255", "Y": "55222",
    "Z": "71247", " ": "00000", ".": "00002", ",": "00024", "-": "00700", "_": "00007", "/": "11244",
    ":": "02020", "(": "12221", ")": "42224", "%": "51245", "'": "22000", '"': "55000", "=": "07070",
    "+": "02720", "?": "71202", "!": "22202", "<": "12421", ">": "42124", "#": "57575", "*": "05250",
    "@": "75743", "[": "64446", "]": "31113",
}
SCALE = 2


def rgb(color):
    return bytes.fromhex(color[1:])


class Raster:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = bytearray(width * height * 3)

    def fill(self, x, y, w, h, color):
        x0, y0 = max(int(x), 0), max(int(y), 0)
        x1, y1 = min(int(x + w), self.width), min(int(y + h), self.height)
        if x0 >= x1:
            return
        run = rgb(color) * (x1 - x0)
        for row in range(y0, y1):
            start = (row * self.width + x0) * 3
            self.pixels[start:start + len(run)] = run

    def text(self, x, y, text, color, anchor):
        width = len(text) * ADVANCE
        x -= {"start": 0, "middle": width // 2, "end": width}[anchor]
        top = y - 5 * SCALE // 2
        for char in text:
            glyph = FONT.get(char.upper(), FONT["?"])
            for row, digit in enumerate(glyph):
                bits = int(digit, 8)
                for column in range(3):
                    if bits & (4 >> column):
                        self.fill(x + column * SCALE, top + row * SCALE, SCALE, SCALE, color)
            x += ADVANCE


def png(chart):
    raster = Raster(chart.width, chart.height)
    for item in chart.items:
        if item[0] == "rect":
            _, x, y, w, h, color, _, _ = item
            raster.fill(x, y, w, h, color)
        elif item[0] == "line":
            # Only level and upright lines are drawn: centred on their coordinates.
            _, x1, y1, x2, y2, color, _, thick = item
            half = thick // 2
            raster.fill(min(x1, x2) - half, min(y1, y2) - half, abs(x2 - x1) + thick, abs(y2 - y1) + thick, color)
        else:
            _, x, y, text, color, anchor = item
            raster.text(x, y, text, color, anchor)
    stride = chart.width * 3
    rows = b"".join(b"\0" + bytes(raster.pixels[r * stride:(r + 1) * stride]) for r in range(chart.height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", chart.width, chart.height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9))
            + chunk(b"IEND", b""))


def write(path, chart):
    if path.lower().endswith(".png"):
        with open(path, "wb") as file:
            file.write(png(chart))
    else:
        with open(path, "w", encoding="utf-8") as file:
            file.write(svg(chart))
