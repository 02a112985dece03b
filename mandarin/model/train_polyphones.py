#!/usr/bin/env python3
"""Trains the Mandarin polyphone model (polyphones.tsv) from the CPP dataset's development part.

The front end reads the model after it has segmented a text and given every character its base
reading: a character standing alone as a word takes the model's default reading, then the
model's context rules (a decision list per character) may replace any listed character's
reading where their context matches. The trainer asks the helper (`fayin-synth --readings`)
for each character's base reading and for where the model applies at all (not where a hand rule,
一/不 or a number decided), and keeps a rule only where it fixes more of the base's errors than
it makes. After training it asks the helper, given the new model, whether it reads as the trainer
expects.

Only the design part of the data is read for training (FNV-1a 32 of the line mod 4 != 0), with
any running text the teacher (teacher.py) labelled. Python 3 standard library only; the output
is byte-identical across runs.
"""

import argparse
import math
import os
import sys
import tempfile
from collections import Counter, defaultdict

sys.dont_write_bytecode = True  # nothing compiled in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cppdata  # noqa: E402

REACH = 3  # rules look at offsets -REACH..REACH

# Chosen by 5-fold cross-validation on the design part (folds by the line's FNV-1a mod 5).
SETTINGS = dict(
    prior=0.5,  # the table's one-character reading counts as this many observations
    word_weight=0.2,  # a sentence where the character is inside a word, for its default
    alpha=0.1,  # smoothing of the rules' log-likelihood ratio
    min_count=2,  # a rule's reading must be seen this often in its context
    min_gain=1,  # errors a rule must fix beyond those it makes
    protect=10,  # jieba count from which a word keeps its reading against an unconditional rule
    extra_weight=1.0,  # a teacher-labelled character of running text, against a labelled one
)

HEADER = """Polyphone model of the Mandarin front end: defaults and context rules per character.
Made by train_polyphones.py; do not edit by hand.
Trained on the design part (FNV-1a 32 of the line mod 4 != 0) of the development part of the
CPP dataset: Kyubyong Park and Seanie Lee, "A Neural Grapheme-to-Phoneme Conversion Package
for Mandarin Chinese Based on a New Open Benchmark Dataset", Interspeech 2020 (kakaobrain/g2pM),
Apache-2.0; with the other polyphonic characters of those sentences as a teacher read them
(bert-base-chinese, Apache-2.0, fine-tuned on the same part by teacher.py) where g2pM 0.1.2.5
(Apache-2.0) reads them alike. Base readings from the helper with the word table mandarin.lex.
The words of standard.tsv keep their mainland reading whatever the data.
CHAR<TAB>*<TAB>READING: the reading of CHAR standing alone as a word.
CHAR<TAB>FROM<TAB>TO<TAB>CONTEXT<TAB>READING: where the text at offsets FROM..TO from CHAR is
CONTEXT, CHAR reads READING; a character's rules are tried in this order, the first matching
wins; FROM = TO = 0 matches everywhere."""

NETWORK_HEADER = """Made beside the polyphone network (g2pM 0.1.2.5, Apache-2.0, polyphones.net): the base readings
are the helper's with the network, and the front end reads this model only with it."""


# ---------------------------------------------------------------------------- resources


def load_table(path):
    """mandarin.lex: the syllables of each word of two or more characters, each character's one
    reading, and the jieba count put in at build time."""
    words, chars, counts = {}, {}, Counter()
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")  # WORD, SYLLABLES[, COUNT]
            syls = tuple(fields[1].split()) if len(fields) > 1 else ()
            if len(fields) > 2 and fields[2].isdigit():
                counts[fields[0]] += int(fields[2])
            if len(fields[0]) == 1 and syls:
                chars[fields[0]] = syls[0]
            elif len(syls) == len(fields[0]) > 1:
                words[fields[0]] = syls
    return words, chars, counts


def only_neutral_tone(a, b):
    """The model's contract with its reader: a rule never moves a syllable only to or from the
    neutral tone."""
    return a != b and cppdata.lenient_equal(a, b)


# ---------------------------------------------------------------------------- the helper's bases

WORD, ALONE, FIXED = "word", "alone", "fixed"


class Item:
    """A character to read in a sentence, with what the helper gives it before any model: its
    base reading and its kind: inside a word (the model's rules apply), standing alone (its default,
    then the rules apply) or fixed (a hand rule, 一/不 or a number decided it; the model never
    applies)."""
    __slots__ = ("text", "index", "char", "label", "weight", "taught", "base", "kind", "word")

    def __init__(self, text, index, label, weight=1.0, taught=False):
        self.text, self.index, self.char, self.label, self.weight = text, index, text[index], label, weight
        self.taught = taught  # labelled by the teacher, not by the data
        self.base, self.kind, self.word = "", FIXED, ""


def probe_syllable(reading):
    """A syllable that no rule's guard keeps out: another base than the character's."""
    return "e2" if reading.startswith("a") else "a1"


class Helper:
    """The helper and what it reads with: the word table and, when given, the polyphone network,
    beside which it reads the model of that name."""

    def __init__(self, path, table, network=None):
        self.path, self.table, self.network = path, table, network
        self.model_name = "polyphones-g2pm.tsv" if network else "polyphones.tsv"

    def readings(self, texts, model=None):
        files = {"mandarin.lex": self.table}
        if model:
            files[self.model_name] = model
        with cppdata.HelperPrefix(self.path, files) as prefix:
            tokens, _, _ = cppdata.run_readings(prefix.helper, texts, self.network)
        return tokens


def ask_helper(helper, items, table_chars):
    """Each item's base and kind, as the helper decides them: its readings with the table and no
    model, and with a probe model whose one rule rereads each character everywhere, so that
    where the probe's syllable does not show the helper applies no model. With the network, a
    character standing alone whose probe default does not show was read by the network: the
    model's rules apply to it, its default does not."""
    texts = sorted({i.text for i in items})
    chars = sorted({i.char for i in items})
    probe = {c: probe_syllable(table_chars.get(c, "")) for c in chars}
    with tempfile.TemporaryDirectory() as tmp:
        rules, defaults = os.path.join(tmp, "rules.tsv"), os.path.join(tmp, "defaults.tsv")
        with open(rules, "w", encoding="utf-8") as f:
            f.writelines("%s\t0\t0\t%s\t%s\n" % (c, c, probe[c]) for c in chars)
        with open(defaults, "w", encoding="utf-8") as f:
            f.writelines("%s\t*\t%s\n" % (c, probe[c]) for c in chars)
        runs = [dict(zip(texts, helper.readings(texts, model))) for model in (None, rules, defaults)]
    plain, probed, defaulted = runs
    unusable = 0
    for i in items:
        tokens = plain[i.text]
        if tokens is None:
            unusable += 1
            continue
        at, length = 0, 0
        for token, _ in tokens:
            if at <= i.index < at + len(token):
                length, i.word = len(token), token
                break
            at += len(token)
        i.base = cppdata.per_char(tokens, len(i.text))[i.index]
        ruled = cppdata.per_char(probed[i.text], len(i.text))[i.index] == probe[i.char]
        by_default = cppdata.per_char(defaulted[i.text], len(i.text))[i.index] == probe[i.char]
        i.kind = FIXED if not ruled or not i.base else ALONE if length == 1 and by_default else WORD
    if unusable:
        sys.stderr.write("the helper's tokens do not spell %d texts; their characters are fixed\n" % unusable)


def overruled(item, words, counts, longest=4):
    """Whether a word of the table that jieba counts often covers the item's character and reads
    it otherwise than its label."""
    for lo in range(max(0, item.index - longest + 1), item.index + 1):
        for hi in range(item.index + 1, min(len(item.text), lo + longest) + 1):
            w = item.text[lo:hi]
            if len(w) > 1 and w in words and counts.get(w, 0) >= SETTINGS["protect"] \
                    and not cppdata.lenient_equal(words[w][item.index - lo], item.label):
                return True
    return False


def check_with_helper(helper, model, items):
    """How many items the helper, given this model, reads otherwise than the trainer thinks."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "model.tsv")
        with open(path, "w", encoding="utf-8") as f:
            model.write(f, [])
        texts = sorted({i.text for i in items})
        tokens = helper.readings(texts, path)
    got = {t: cppdata.per_char(tk, len(t)) for t, tk in zip(texts, tokens)}
    return [(i, got[i.text][i.index]) for i in items if got[i.text][i.index] != model.read(i)]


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

    def read(self, ex):
        """The reading of the item's character, as the front end gives it with this model."""
        if ex.kind == FIXED:
            return ex.base
        base = self.base(ex)
        for lo, hi, ctx, r in self.rules.get(ex.char, ()):
            if context_of(ex.text, ex.index, lo, hi) == ctx:
                return base if only_neutral_tone(base, r) else r
        return base

    def base(self, ex):
        """What the rules start from: the word's reading, or the default of a lone character."""
        return ex.base if ex.kind == WORD else self.defaults.get(ex.char) or ex.base

    def write(self, f, header):
        for h in header:
            f.write("# " + h + "\n")
        for c in sorted(set(self.defaults) | set(self.rules)):
            if c in self.defaults:
                f.write("%s\t*\t%s\n" % (c, self.defaults[c]))
            for lo, hi, ctx, r in self.rules.get(c, ()):
                f.write("%s\t%d\t%d\t%s\t%s\n" % (c, lo, hi, ctx, r))


def train_defaults(items, table_chars, settings):
    """A character's default: its most frequent reading where it stands alone, sentences inside
    a word counting word_weight, the table's reading `prior`. Listed only where it differs from
    the table's."""
    counts = defaultdict(Counter)
    # Where the data shows a character standing alone, its default is the data's: the teacher's
    # text is no sample of what users type (it reads a lone 长 cháng). For the long tail the data
    # never shows alone, the teacher's labels decide.
    # Nor does it move the default of a character a hand rule reads alone somewhere (长 after a
    # length is the rule's cháng; elsewhere the default zhǎng).
    seen_alone = {ex.char for ex in items if ex.word == ex.char and (ex.kind == FIXED or not ex.taught)}
    for ex in items:
        if ex.kind != FIXED and not (ex.taught and ex.char in seen_alone):
            counts[ex.char][ex.label] += ex.weight * (1 if ex.kind == ALONE else settings["word_weight"])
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
        net += ex.weight * (cppdata.lenient_equal(mine, ex.label) - cppdata.lenient_equal(theirs, ex.label))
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
            if all(map(cppdata.is_han, ctx)) and not ((lo, hi) == (0, 0) and erhua):
                feats[(lo, hi, ctx)][ex.label] += ex.weight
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
        if k > REACH or len(w) - 1 - k > REACH or cppdata.lenient_equal(reading, r):
            continue
        longer, blocked = [], False
        for n2, w2, r2, k2 in mine:
            if len(w2) > len(w) and k2 >= k and w2[k2 - k:k2 - k + len(w)] == w \
                    and not cppdata.lenient_equal(r2, reading):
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


def train_rules(items, model, by_char_words, settings, standard=()):
    items_of = defaultdict(list)
    for ex in items:
        if ex.kind != FIXED:
            items_of[ex.char].append((ex, model.base(ex)))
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


def train(items, table_chars, by_char_words, settings=SETTINGS, standard=()):
    model = Model()
    model.defaults = train_defaults(items, table_chars, settings)
    model.rules = train_rules(items, model, by_char_words, settings, standard)
    return model


# ---------------------------------------------------------------------------- main


def load_extra(path, weight):
    """Running text the teacher labelled: LINE<TAB>INDEX<TAB>READING."""
    items = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.rstrip("\n").split("\t")
            if len(fields) != 3 or not fields[1].isdigit() or int(fields[1]) >= len(fields[0]):
                raise cppdata.DataError("%s: line %d is no LINE<TAB>INDEX<TAB>READING" % (path, number))
            items.append(Item(fields[0], int(fields[1]), fields[2], weight, taught=True))
    return items


def score(model, items):
    t = cppdata.tally(items, [model.read(i) for i in items])
    return t["strict"], t["lenient"]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--data", required=True, help="the CPP development folder (dev.sent, dev.lb)")
    ap.add_argument("--table", required=True, help="the built word table mandarin.lex")
    ap.add_argument("--helper", required=True, help="the built fayin-synth, asked for its readings")
    ap.add_argument("--standard", default=os.path.join(here, "standard.tsv"),
                    help="our words whose mainland reading the data's labels break (default: beside this script)")
    ap.add_argument("--extra", action="append", default=[], metavar="FILE[:WEIGHT]",
                    help="labelled running text (teacher.py label), each character counting WEIGHT "
                         "(default %s) against one of the data" % SETTINGS["extra_weight"])
    ap.add_argument("--network", help="the polyphone network (polyphones.net): train the model that "
                    "corrects its readings, polyphones-g2pm.tsv")
    ap.add_argument("--cross-validate", action="store_true", help="print the design part's 5-fold figures")
    ap.add_argument("--score-held-out", action="store_true", help="print the held-out part's figures")
    ap.add_argument("-o", "--output", required=True)
    args = ap.parse_args()
    design, held = cppdata.split(cppdata.load(args.data))
    words, chars, counts = load_table(args.table)
    gold = [Item(e.text, e.index, e.label) for e in design]
    marked = {(e.text, e.index) for e in design + held}
    # A character the data labels is its label's, never the teacher's.
    extra = []
    for spec in args.extra:
        path, _, weight = spec.rpartition(":") if ":" in spec else (spec, "", "")
        extra += [i for i in load_extra(path, float(weight or SETTINGS["extra_weight"]))
                  if (i.text, i.index) not in marked]
    held_items = [Item(e.text, e.index, e.label) for e in held] if args.score_held_out else []
    helper = Helper(args.helper, args.table, args.network)
    ask_helper(helper, gold + extra + held_items, chars)
    # A common word of the table knows better than the teacher, which reads a character by what
    # the data marks (the 行 of 银行 before 发行 as xíng): where one covers the character and reads
    # it otherwise, in the helper's words or inside a rarer one (兴业银行), the label is dropped.
    # In the long tail of rarer words the teacher may reread the table.
    extra = [i for i in extra if not overruled(i, words, counts)]
    by_char = words_by_char(words, counts)
    standard = load_standard(args.standard)
    if args.cross_validate:
        got = {}
        fold_of = {e.text: e.hash % 5 for e in design}
        for k in range(5):
            fold = [e.hash % 5 == k for e in design]
            # Labelled running text from a sentence of the fold left out is left out with it.
            rest = [i for i in extra if fold_of.get(i.text) != k]
            model = train([i for i, f in zip(gold, fold) if not f] + rest, chars, by_char, standard=standard)
            got.update((n, model.read(i)) for n, (i, f) in enumerate(zip(gold, fold)) if f)
        t = cppdata.tally(gold, [got[n] for n in range(len(gold))])
        print("design part, 5-fold: strict %.2f %%, lenient %.2f %%" % (t["strict"], t["lenient"]))
    model = train(gold + extra, chars, by_char, standard=standard)
    if held_items:
        print("held-out part: strict %.2f %%, lenient %.2f %%" % score(model, held_items))
    tmp = args.output + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        model.write(f, HEADER.split("\n") + (NETWORK_HEADER.split("\n") if args.network else []))
    os.replace(tmp, args.output)
    differ = check_with_helper(helper, model, gold + held_items)
    sys.stderr.write("the helper with this model reads %d of %d sentences' characters otherwise than the trainer\n"
                     % (len(differ), len(gold) + len(held_items)))
    for i, got in differ[:10]:
        sys.stderr.write("  %s: %s[%s]%s helper %s, trainer %s\n"
                         % (i.label, i.text[:i.index], i.char, i.text[i.index + 1:], got, model.read(i)))


if __name__ == "__main__":
    try:
        main()
    except (OSError, cppdata.DataError) as e:
        sys.exit("train_polyphones.py: %s" % e)
