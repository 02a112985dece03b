"""The CPP development data, its fixed split, its scoring, and the helper's readings of it.

Shared by the polyphone trainer (train_polyphones.py) and the benchmark (bench/polyphones), so
that both split, load and score alike and both take the helper's own decisions (cleaning,
segmentation, hand rules, the model, 一/不) from `fayin-synth --readings` instead of copying them.

dev.sent holds one sentence a line with its polyphonic character between two U+2581, dev.lb
that character's reading on the same line (tone 5 neutral, ü written u:). A sentence is held out
when FNV-1a 32 of its line's UTF-8 bytes mod 4 == 0.
Python 3 standard library only.
"""

import os
import shutil
import subprocess
import tempfile
import time

MARK = "\u2581"


class DataError(Exception):
    pass


def fnv1a32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def is_han(c):
    o = ord(c)
    return (c == "\u3007" or 0x3400 <= o <= 0x4DBF or 0x4E00 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF
            or 0x20000 <= o <= 0x3134F)


class Example:
    """One sentence: the line as stored, its text without the marks, the marked character's index
    (in code points) and its label with ü as v."""
    __slots__ = ("line", "text", "index", "char", "label", "hash", "held_out")

    def __init__(self, line, text, index, label):
        self.line = line
        self.text = text
        self.index = index
        self.char = text[index]
        self.label = label
        self.hash = fnv1a32(line.encode("utf-8"))
        self.held_out = self.hash % 4 == 0


def load(folder):
    """Every sentence of dev.sent with its label, in file order."""
    try:
        with open(os.path.join(folder, "dev.sent"), encoding="utf-8") as f:
            sents = f.read().split("\n")
        with open(os.path.join(folder, "dev.lb"), encoding="utf-8") as f:
            labels = f.read().split("\n")
    except (OSError, UnicodeDecodeError) as e:
        raise DataError("%s: %s" % (folder, e)) from e
    for lines in (sents, labels):
        if lines and lines[-1] == "":
            lines.pop()
    if len(sents) != len(labels):
        raise DataError("%s: dev.sent has %d lines, dev.lb %d" % (folder, len(sents), len(labels)))
    out = []
    for number, (line, label) in enumerate(zip(sents, labels), 1):
        first = line.find(MARK)
        if first < 0 or line.find(MARK, first + 1) != first + 2 or MARK in line[first + 3:]:
            raise DataError("%s: dev.sent line %d has not one character between two %s" % (folder, number, MARK))
        label = label.strip().replace("u:", "v")
        if not label:
            raise DataError("%s: dev.lb line %d is empty" % (folder, number))
        out.append(Example(line, line[:first] + line[first + 1] + line[first + 3:], first, label))
    return out


def split(examples):
    """(design, held_out)."""
    return [e for e in examples if not e.held_out], [e for e in examples if e.held_out]


def lenient_equal(a, b):
    """Equal, or only in tone where one of the two is neutral (the data writes full tones where
    speech has the neutral one)."""
    return a == b or (len(a) > 1 and len(b) > 1 and a[:-1] == b[:-1] and "5" in (a[-1], b[-1]))


def tally(examples, readings):
    """Strict and lenient accuracy (%) of each example's reading of its marked character, and the
    examples read wrong even leniently with what was read."""
    strict = lenient = 0
    failures = []
    for e, got in zip(examples, readings, strict=True):
        strict += got == e.label
        if lenient_equal(got, e.label):
            lenient += 1
        else:
            failures.append((e, got))
    n = len(examples) or 1
    return {"n": len(examples), "strict": 100.0 * strict / n, "lenient": 100.0 * lenient / n,
            "failures": failures}


# ---------------------------------------------------------------------------- the helper


UNESCAPE = {"t": "\t", "r": "\r"}


def parse_token(field):
    """TEXT|READING, where TEXT writes TAB, CR, | and \\ after a backslash: (TEXT, [syllable...])."""
    text, k = [], 0
    while k < len(field) and field[k] != "|":
        if field[k] == "\\" and k + 1 < len(field):
            k += 1
            text.append(UNESCAPE.get(field[k], field[k]))
        else:
            text.append(field[k])
        k += 1
    return "".join(text), field[k + 1:].split()


def parse_tokens(line, text):
    """The helper's --readings line for `text`: [(TEXT, [syllable...])], or None where its
    tokens do not spell the text."""
    tokens = [parse_token(field) for field in line.split("\t")]
    return tokens if "".join(t for t, _ in tokens) == text else None


def per_char(tokens, length):
    """One reading per code point ('' where none): a token's syllables go to its Han characters
    when there is one for each (a number's syllables are not, and none of them is scored)."""
    if tokens is None:
        return [""] * length
    out = []
    for token, syllables in tokens:
        usable = len(syllables) == sum(map(is_han, token))
        it = iter(syllables)
        out.extend(next(it) if usable and is_han(c) else "" for c in token)
    return out


def run_readings(helper, texts, network=None):
    """The helper's tokens for each text and the seconds from its start to its last line; with the
    polyphone network `network` when given."""
    start = time.perf_counter()
    proc = subprocess.run([helper] + (["--polyphone-net", network] if network else []) + ["--readings"], input="".join(t + "\n" for t in texts),
                          capture_output=True, encoding="utf-8")
    seconds = time.perf_counter() - start
    if proc.returncode != 0:
        raise DataError("%s --readings failed (%d): %s" % (helper, proc.returncode, proc.stderr.strip()))
    lines = proc.stdout.split("\n")
    if len(lines) < len(texts):
        raise DataError("%s --readings answered %d lines for %d" % (helper, len(lines), len(texts)))
    return [parse_tokens(line, text) for line, text in zip(lines, texts)], seconds, proc.stderr


def start_seconds(helper, runs=5, network=None):
    """The helper's start and data load: the median time of a run with no text."""
    return sorted(run_readings(helper, [], network)[1] for _ in range(runs))[runs // 2]


class HelperPrefix:
    """A private prefix holding a copy of the helper with data files of one's choosing, so that it
    can be asked how it reads under another table or model (or none). The helper finds its data
    from where its binary is, so the binary is copied, not linked."""

    def __init__(self, helper, data_files):
        self._dir = tempfile.TemporaryDirectory(prefix="fayin-helper-")
        libexec = os.path.join(self._dir.name, "libexec", "fayin")
        share = os.path.join(self._dir.name, "share", "fayin")
        os.makedirs(libexec)
        os.makedirs(share)
        self.helper = os.path.join(libexec, "fayin-synth")
        shutil.copy2(helper, self.helper)
        for name, path in data_files.items():
            shutil.copyfile(path, os.path.join(share, name))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self._dir.cleanup()
