#!/usr/bin/env python3
"""Trains the Mandarin polyphone model (polyphones.tsv) from the CPP dataset's development part.

The front end reads the model after it has segmented a text and given every character its base
reading: a character standing alone as a word takes the model's default reading, then the
model's context rules (a decision list per character) may replace any listed character's
reading where their context matches. The trainer reproduces that pipeline to know each marked
character's base reading, and keeps a rule only where it fixes more of the base's errors than
it makes.

Only the design part of the data is read for training (FNV-1a 32 of the line mod 4 != 0).
Python 3 standard library only; the output is byte-identical across runs.
"""

import argparse
import math
import os
import subprocess
import sys
from collections import Counter, defaultdict

MARK = "\u2581"
REACH = 3  # rules look at offsets -REACH..REACH
MAX_WORD = 32  # code points offered to the table at once

# Chosen by 5-fold cross-validation on the design part (folds by the line's FNV-1a mod 5).
SETTINGS = dict(
    prior=0.5,  # the table's one-character reading counts as this many observations
    word_weight=0.2,  # a sentence where the character is inside a word, for its default
    alpha=0.1,  # smoothing of the rules' log-likelihood ratio
    min_count=2,  # a rule's reading must be seen this often in its context
    min_gain=1,  # errors a rule must fix beyond those it makes
    protect=10,  # jieba count from which a word keeps its reading against an unconditional rule
)

HEADER = """Polyphone model of the Mandarin front end: defaults and context rules per character.
Made by train_polyphones.py; do not edit by hand.
Trained on the design part (FNV-1a 32 of the line mod 4 != 0) of the development part of the
CPP dataset: Kyubyong Park and Seanie Lee, "A Neural Grapheme-to-Phoneme Conversion Package
for Mandarin Chinese Based on a New Open Benchmark Dataset", Interspeech 2020 (kakaobrain/g2pM),
Apache-2.0. Base readings from the word table mandarin.lex, segmentation by python3-jieba's
dict.txt counts (MIT). The words of standard.tsv keep their mainland reading whatever the data.
CHAR<TAB>*<TAB>READING: the reading of CHAR standing alone as a word.
CHAR<TAB>FROM<TAB>TO<TAB>CONTEXT<TAB>READING: where the text at offsets FROM..TO from CHAR is
CONTEXT, CHAR reads READING; a character's rules are tried in this order, the first matching
wins; FROM = TO = 0 matches everywhere."""


# ---------------------------------------------------------------------------- text and data


def is_han(c):
    o = ord(c)
    return (c == "\u3007" or 0x3400 <= o <= 0x4DBF or 0x4E00 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF
            or 0x20000 <= o <= 0x3134F)


def clean(text):
    """The text as the helper hands it to the front end: full-width forms and 。 made ASCII,
    control characters blanks, one code point for one so that indices stay."""
    out = []
    for c in text:
        o = ord(c)
        if 0xFF01 <= o <= 0xFF5E:
            c = chr(o - 0xFEE0)
        elif c == "\u3002":
            c = "."
        elif c != "\n" and (o < 0x20 or 0x7F <= o <= 0x9F):
            c = " "
        out.append(c)
    return "".join(out)


def fnv1a32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


class Example:
    """One sentence: its cleaned text, the marked character's index and its label."""
    __slots__ = ("line", "text", "index", "char", "label", "hash")

    def __init__(self, line, text, index, label):
        self.line = line
        self.text = text
        self.index = index
        self.char = text[index]
        self.label = label
        self.hash = fnv1a32(line.encode("utf-8"))


def load_data(folder):
    """dev.sent and dev.lb: (design, held_out) lists of Example."""
    with open(os.path.join(folder, "dev.sent"), encoding="utf-8") as f:
        sents = f.read().split("\n")
    with open(os.path.join(folder, "dev.lb"), encoding="utf-8") as f:
        labels = f.read().split("\n")
    if sents and sents[-1] == "":
        sents.pop()
    if labels and labels[-1] == "":
        labels.pop()
    if len(sents) != len(labels):
        sys.exit("%s: dev.sent has %d lines, dev.lb %d" % (folder, len(sents), len(labels)))
    design, held = [], []
    for number, (line, label) in enumerate(zip(sents, labels), 1):
        first = line.find(MARK)
        if first < 0 or line.find(MARK, first + 1) != first + 2:
            sys.exit("%s: dev.sent line %d has no character between two %s" % (folder, number, MARK))
        raw = line[:first] + line[first + 1] + line[first + 3:]
        ex = Example(line, clean(raw), first, label.strip().replace("u:", "v"))
        (held if ex.hash % 4 == 0 else design).append(ex)
    return design, held


# ---------------------------------------------------------------------------- resources


def load_table(path):
    """mandarin.lex: the syllables of each word of two or more characters, and each character's
    one reading."""
    words, chars = {}, {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")  # WORD, SYLLABLES[, the jieba count put in at build time]
            syls = tuple(fields[1].split()) if len(fields) > 1 else ()
            if len(fields[0]) == 1 and syls:
                chars[fields[0]] = syls[0]
            elif len(syls) == len(fields[0]) > 1:
                words[fields[0]] = syls
    return words, chars


def load_jieba(path):
    """dict.txt: WORD COUNT TAG; the counts of a word listed twice are added."""
    counts = Counter()
    with open(path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 2 and parts[1].isdigit():
                counts[parts[0]] += int(parts[1])
    return counts


def lenient_equal(a, b):
    """Equal, or only in tone where one of the two is neutral."""
    return a == b or (len(a) > 1 and len(b) > 1 and a[:-1] == b[:-1] and "5" in (a[-1], b[-1]))


def only_neutral_tone(a, b):
    """The front end's guard: a rule never moves a syllable only to or from the neutral tone."""
    return a != b and lenient_equal(a, b)


# ---------------------------------------------------------------------------- segmentation


class Segmenter:
    def __init__(self, words, counts):
        self.words = words
        self.counts = counts
        self.log_total = math.log(sum(counts.values()))
        self.maxlen = min(MAX_WORD, max((len(w) for w in words), default=1))

    def logp(self, w):
        return math.log(self.counts.get(w, 0) or 1) - self.log_total

    def likelihood(self, run):
        """jieba's route, from the right: the largest sum of log(count / total) (a floor count of
        1); ties: fewer words, then the longer first word."""
        n = len(run)
        best = [(0.0, 0, 0)] * (n + 1)  # score, words, first word's length
        for i in range(n - 1, -1, -1):
            key = None
            for j in range(i + 1, min(n, i + self.maxlen) + 1):
                w = run[i:j]
                if j - i >= 2 and w not in self.words:
                    continue
                k = (self.logp(w) + best[j][0], -(best[j][1] + 1), j - i)
                if key is None or k > key:
                    key = k
            best[i] = (key[0], -key[1], key[2])
        out, i = [], 0
        while i < n:
            out.append(run[i:i + best[i][2]])
            i += best[i][2]
        return out

    def longest(self, run):
        """Forward longest match over the table, as the front end did before."""
        out, i, n = [], 0, len(run)
        while i < n:
            k = 1
            for j in range(min(n, i + self.maxlen), i + 1, -1):
                if run[i:j] in self.words:
                    k = j - i
                    break
            out.append(run[i:i + k])
            i += k
        return out

    def words_of(self, text, mode="likelihood"):
        """(start, word) of every word of the text's runs of Han characters."""
        out = []
        i, n = 0, len(text)
        while i < n:
            if not is_han(text[i]):
                i += 1
                continue
            j = i
            while j < n and is_han(text[j]):
                j += 1
            run = text[i:j]
            for w in self.likelihood(run) if mode == "likelihood" else self.longest(run):
                out.append((i, w))
                i += len(w)
        return out


def base_reading(found, index, words):
    """The reading the table gives text[index] inside its word, or None where it stands alone."""
    for at, w in found:
        if at <= index < at + len(w):
            return words[w][index - at] if len(w) >= 2 else None
    return None


def prototype_bases(examples, seg, words, mode="likelihood"):
    """Each marked character's word reading by the prototype's segmentation; mode "chars" reads
    every character on its own."""
    if mode == "chars":
        return [None] * len(examples)
    return [base_reading(seg.words_of(e.text, mode), e.index, words) for e in examples]


def helper_bases(cmd, examples, seg, words):
    """The same with the helper's segmentation (its --readings tokens). The word's reading comes
    from the table all the same, as the helper's own may already hold a model's rules. Says on
    stderr where its words differ from the prototype's."""
    raw = [e.line.replace(MARK, "") for e in examples]
    proc = subprocess.run(cmd, shell=True, input="\n".join(raw) + "\n", capture_output=True,
                          encoding="utf-8")
    if proc.returncode != 0:
        sys.exit("%s failed (%d): %s" % (cmd, proc.returncode, proc.stderr.strip()))
    lines = proc.stdout.split("\n")
    if len(lines) < len(raw):
        sys.exit("%s answered %d lines for %d" % (cmd, len(lines), len(raw)))
    bases, differ = [], []
    for e, text, line in zip(examples, raw, lines):
        tokens = [t.rpartition("|")[0] for t in line.split("\t")]
        if "".join(tokens) != text:
            sys.exit("%s: its tokens do not spell the line %r" % (cmd, text))
        found, at = [], 0
        for t in tokens:
            if t and all(is_han(c) for c in t):
                if len(t) >= 2 and t not in words:
                    sys.exit("%s: its word %s is not in the table" % (cmd, t))
                found.append((at, t))
            at += len(t)
        if found != seg.words_of(e.text):
            differ.append(text)
        bases.append(base_reading(found, e.index, words))
    sys.stderr.write("the helper's words differ from the prototype's in %d of %d sentences\n"
                     % (len(differ), len(examples)))
    for text in differ[:20]:
        sys.stderr.write("  %s\n" % text)
    return bases


# ---------------------------------------------------------------------------- the model


def context_of(text, index, lo, hi):
    return "".join("^" if k < 0 else "$" if k >= len(text) else text[k]
                   for k in range(index + lo, index + hi + 1))


# One-sided windows leave the character out (it is the same in every context), spanning ones
# hold it; (0, 0) matches everywhere.
WINDOWS = [(lo, hi) for lo in range(-REACH, REACH + 1) for hi in range(lo, REACH + 1)
           if hi < 0 or lo > 0 or lo < 0 < hi] + [(0, 0)]


class Model:
    def __init__(self):
        self.defaults = {}  # char -> reading
        self.rules = {}  # char -> [(lo, hi, context, reading)], in the order they are tried

    def read(self, ex, word_reading, table_chars):
        """The reading of the marked character, as the front end gives it."""
        if word_reading is not None:
            base = word_reading
        else:
            base = self.defaults.get(ex.char) or table_chars.get(ex.char, "")
        for lo, hi, ctx, r in self.rules.get(ex.char, ()):
            if context_of(ex.text, ex.index, lo, hi) == ctx:
                return base if only_neutral_tone(base, r) else r
        return base

    def write(self, f, header):
        for h in header:
            f.write("# " + h + "\n")
        for c in sorted(set(self.defaults) | set(self.rules)):
            if c in self.defaults:
                f.write("%s\t*\t%s\n" % (c, self.defaults[c]))
            for lo, hi, ctx, r in self.rules.get(c, ()):
                f.write("%s\t%d\t%d\t%s\t%s\n" % (c, lo, hi, ctx, r))


def train_defaults(examples, bases, table_chars, settings):
    """A character's default: its most frequent reading where it stands alone, sentences inside
    a word counting word_weight, the table's reading `prior`. Listed only where it differs from
    the table's."""
    counts = defaultdict(Counter)
    for ex, b in zip(examples, bases):
        counts[ex.char][ex.label] += 1 if b is None else settings["word_weight"]
    defaults = {}
    for c in sorted(counts):
        table = table_chars.get(c, "")
        scores = dict(counts[c])
        if table:
            scores[table] = scores.get(table, 0) + settings["prior"]
        best = max(sorted(scores), key=lambda r: (scores[r], r == table))
        if best != table:
            defaults[c] = best
    return defaults


def words_by_char(words, counts):
    """For each character, (jieba count, word, its reading there, its place) of the table's words
    that jieba counts, most frequent first."""
    out = defaultdict(list)
    for w, syls in words.items():
        n = counts.get(w, 0)
        if n > 0:
            for k, c in enumerate(w):
                out[c].append((n, w, syls[k], k))
    for c in out:
        out[c].sort(key=lambda t: (-t[0], t[1], t[3]))
    return out


def gain(items, rule, taken, other=None):
    """(net gain, examples matched) of a rule over the examples not yet taken: what it reads right
    less what the base (or the reading `other`) reads right."""
    lo, hi, ctx, r = rule
    net, hit = 0, []
    for k, (ex, base) in enumerate(items):
        if taken[k] or context_of(ex.text, ex.index, lo, hi) != ctx:
            continue
        hit.append(k)
        mine = base if only_neutral_tone(base, r) else r
        theirs = base if other is None or only_neutral_tone(base, other) else other
        net += lenient_equal(mine, ex.label) - lenient_equal(theirs, ex.label)
    return net, hit


def decision_list(items, erhua, settings):
    """Yarowsky's decision list for one character: candidate (context, reading) pairs ranked by
    smoothed log-likelihood ratio, each kept where it gains on the examples no earlier rule took."""
    feats = defaultdict(Counter)
    for ex, _ in items:
        for lo, hi in WINDOWS:
            ctx = context_of(ex.text, ex.index, lo, hi)
            # Han characters only: punctuation, digits and the text's edges are left out, so that
            # no rule hangs on how a text is cleaned or where a short one starts.
            if all(is_han(c) for c in ctx) and not ((lo, hi) == (0, 0) and erhua):
                feats[(lo, hi, ctx)][ex.label] += 1
    alpha = settings["alpha"]
    cands = []
    for f, cnt in feats.items():
        total = sum(cnt.values())
        for r, n in cnt.items():
            if n >= settings["min_count"]:
                llr = math.log((n + alpha) / (total - n + alpha))
                cands.append((-llr, -n, f[1] - f[0], f + (r,)))
    cands.sort()
    taken = [False] * len(items)
    kept = []
    for _, _, _, rule in cands:
        net, hit = gain(items, rule, taken)
        if net >= settings["min_gain"]:
            kept.append(rule)
            for k in hit:
                taken[k] = True
    return kept


def protect_rules(c, r, items, earlier, by_char_words, settings):
    """Rules placed before an unconditional rule (c reads r), that keep the table's reading of c
    in its words jieba counts often, unless the training examples read those words otherwise.
    A context matches inside longer words too, so the longer words that read c otherwise come
    first with their own reading (出差错 chā before 出差 chāi); a word that has such a longer
    word beyond the rules' reach, and more frequent than itself, is left unprotected."""
    mine = by_char_words.get(c, ())
    cands = {}
    for n, w, reading, k in mine:
        if n < settings["protect"]:
            break
        if k > REACH or len(w) - 1 - k > REACH or lenient_equal(reading, r):
            continue
        longer, blocked = [], False
        for n2, w2, r2, k2 in mine:
            if len(w2) > len(w) and k2 >= k and w2[k2 - k:k2 - k + len(w)] == w \
                    and not lenient_equal(r2, reading):
                if k2 > REACH or len(w2) - 1 - k2 > REACH:
                    blocked = blocked or n2 >= n
                else:
                    longer.append((n2, w2, r2, k2))
        if blocked:
            continue
        for n2, w2, r2, k2 in [(n, w, reading, k)] + longer:
            rule = (-k2, len(w2) - 1 - k2, w2, r2)
            cands[rule] = max(cands.get(rule, 0), n2)
    taken = [any(context_of(ex.text, ex.index, lo, hi) == ctx for lo, hi, ctx, _ in earlier)
             for ex, _ in items]
    out = []
    for rule in sorted(cands, key=lambda t: (t[0] - t[1], -cands[t], t)):
        net, hit = gain(items, rule, taken, r)
        if net >= 0:
            out.append(rule)
            for k in hit:
                taken[k] = True
    return out


def load_standard(path):
    """Our words whose mainland reading the dataset's labels break: WORD<TAB>SYLLABLES<TAB>REASON."""
    standard = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            word, syllables = line.rstrip("\n").split("\t")[:2]
            standard.append((word, syllables.split()))
    return standard


def standard_rules(c, standard):
    """Rules, tried first, that read c in each listed word as the list says."""
    return [(-k, len(w) - 1 - k, w, readings[k]) for w, readings in standard
            for k, ch in enumerate(w) if ch == c and k <= REACH and len(w) - 1 - k <= REACH]


def train_rules(examples, bases, model, table_chars, by_char_words, settings, standard=()):
    items_of = defaultdict(list)
    for ex, b in zip(examples, bases):
        base = b if b is not None else (model.defaults.get(ex.char) or table_chars.get(ex.char, ""))
        items_of[ex.char].append((ex, base))
    rules = {}
    for c in sorted(items_of):
        items = items_of[c]
        # Where the table writes erhua (an r for 儿), no unconditional rule may reread it.
        erhua = any(x[2][:-1] == "r" or x[2] == "r" for x in by_char_words.get(c, ()))
        kept = decision_list(items, erhua, settings)
        if kept and kept[-1][:2] == (0, 0):
            kept[-1:-1] = protect_rules(c, kept[-1][3], items, kept[:-1], by_char_words, settings)
        if kept:
            rules[c] = standard_rules(c, standard) + kept
    return rules


def train(examples, bases, table_chars, by_char_words, settings=SETTINGS, standard=()):
    model = Model()
    model.defaults = train_defaults(examples, bases, table_chars, settings)
    model.rules = train_rules(examples, bases, model, table_chars, by_char_words, settings, standard)
    return model


# ---------------------------------------------------------------------------- main


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--data", required=True, help="the CPP development folder (dev.sent, dev.lb)")
    ap.add_argument("--table", required=True, help="the built word table mandarin.lex")
    ap.add_argument("--jieba", required=True, help="python3-jieba's dict.txt")
    ap.add_argument("--readings-cmd", help="the helper's --readings, whose words are then the base")
    ap.add_argument("--standard", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "standard.tsv"),
                    help="our words whose mainland reading the data's labels break (default: beside this script)")
    ap.add_argument("-o", "--output", required=True)
    args = ap.parse_args()
    design, _ = load_data(args.data)
    words, chars = load_table(args.table)
    counts = load_jieba(args.jieba)
    seg = Segmenter(words, counts)
    if args.readings_cmd:
        bases = helper_bases(args.readings_cmd, design, seg, words)
    else:
        bases = prototype_bases(design, seg, words)
    model = train(design, bases, chars, words_by_char(words, counts), standard=load_standard(args.standard))
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        model.write(f, HEADER.split("\n"))
    os.replace(tmp, args.output)


if __name__ == "__main__":
    try:
        main()
    except OSError as e:
        sys.exit("train_polyphones.py: %s" % e)
