"""How bytes and names of any kind are shown: on a terminal, in JSON and in
XML alike, whatever the locale."""

import os
import re
import shlex
import zlib

# C0 and C1 controls and DEL: what would move a terminal's cursor or colour
# its text if shown as they are.
CONTROLS = re.compile(r"[\x00-\x1f\x7f-\x9f]")
# What XML 1.0 cannot carry, even as a character reference: compiled at its
# first use (in xml_safe), as its ranges take a plain run's start some 4 ms.
NOT_XML = r"[^\t\n\r\x20-\ud7ff\ue000-\ufffd\U00010000-\U0010ffff]"


def quoted(data):
    """Bytes as one quoted line: printable ASCII as it is, the rest as C
    escapes."""
    out = []
    for byte in data:
        char = chr(byte)
        if char in '\\"':
            out.append("\\" + char)
        elif char == "\n":
            out.append("\\n")
        elif char == "\t":
            out.append("\\t")
        elif char == "\r":
            out.append("\\r")
        elif 32 <= byte < 127:
            out.append(char)
        else:
            out.append(f"\\x{byte:02x}")
    return '"' + "".join(out) + '"'


def escape_char(match):
    code = ord(match.group(0))
    return f"\\x{code:02x}" if code < 0x100 else f"\\u{code:04x}"


def printable(name):
    """A file name or path as it is shown everywhere: bytes that are not
    UTF-8 and controls as \\xNN, a backslash doubled so that the form is
    never ambiguous."""
    raw = os.fsencode(name) if isinstance(name, str) else name
    text = raw.replace(b"\\", b"\\\\").decode("utf-8", "backslashreplace")
    return CONTROLS.sub(escape_char, text)


def clean(text):
    """Text that may hold a name's undecodable bytes (as surrogates), as
    text that any encoder takes."""
    return text.encode("utf-8", "surrogateescape").decode("utf-8", "backslashreplace")


def program_text(data):
    """A program's bytes as text: UTF-8 where they are, \\xNN where not."""
    return data.decode("utf-8", "backslashreplace")


def xml_safe(text):
    """Text that XML 1.0 can carry: what it cannot, shown as an escape."""
    return re.compile(NOT_XML).sub(escape_char, text)


def trimmed(data, count, width=200):
    """The first lines of a message, each cut to a width, with a count of the
    rest; controls shown as escapes, so that a compiler's colours or a
    program's bytes cannot drive the terminal they are shown on."""
    lines = [CONTROLS.sub(escape_char, line.replace("\t", " " * 8))
             for line in program_text(data).split("\n")]
    if lines and not lines[-1]:
        lines.pop()
    shown = [line if len(line) <= width else line[:width] + "..." for line in lines[:count]]
    if len(lines) > count:
        shown.append(f"... ({len(lines) - count} more lines)")
    return "\n".join(shown)


def unprintable(text):
    """The bytes that printable() showed as text: printable(unprintable(t))
    is t for whatever printable() returns."""
    out, i = bytearray(), 0
    while i < len(text):
        if text.startswith("\\\\", i):
            out += b"\\"
            i += 2
        elif text.startswith("\\x", i) and len(text) >= i + 4:
            out.append(int(text[i + 2:i + 4], 16))
            i += 4
        else:
            out += text[i].encode("utf-8", "surrogateescape")
            i += 1
    return bytes(out)


def shell_word(word):
    """A word as a shell command takes it, and as it can be shown anywhere:
    one holding a control (a line break) or a byte that is not UTF-8 is
    quoted as $'...' with those bytes as \\xNN, which bash, zsh and ksh
    read back to the same bytes; any other, as shlex quotes it."""
    raw = os.fsencode(word) if isinstance(word, str) else word
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError:
        text = None
    if text is not None and not CONTROLS.search(text):
        return shlex.quote(text)
    out = []
    for byte in raw:
        if 32 <= byte < 127 and byte not in b"\\'":
            out.append(chr(byte))
        else:
            out.append(f"\\x{byte:02x}")
    return "$'" + "".join(out) + "'"


def shell_join(words):
    return " ".join(shell_word(word) for word in words)


# Text that a finished case keeps (its commands, mostly the same long paths
# case after case) compressed against the first such text this process
# packed: a few dozen bytes each, where 100,000 cases' commands were most
# of a run's memory.
_dictionary = []


def pack(text):
    data = text.encode("utf-8", "surrogateescape")
    if not _dictionary:
        _dictionary.append(data[-32768:])
    packer = zlib.compressobj(9, zlib.DEFLATED, -15, 9, zlib.Z_DEFAULT_STRATEGY, _dictionary[0])
    return packer.compress(data) + packer.flush()


def unpack(data):
    unpacker = zlib.decompressobj(-15, _dictionary[0]) if _dictionary else zlib.decompressobj(-15)
    return (unpacker.decompress(data) + unpacker.flush()).decode("utf-8", "surrogateescape")
