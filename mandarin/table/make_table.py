#!/usr/bin/python3
"""Builds the Mandarin word table from Debian's pinyin dictionaries.

Words and readings come from rime-data-terra-pinyin (Traditional keys, tone-digit pinyin, one
line per reading), with the keys converted to Simplified by OpenCC's t2s. Where a word has
several readings, the rules below choose one, using rime-data-pinyin-simp (Simplified words with
toneless pinyin and frequencies) and Unihan (unicode-data); our override rows come last.
One-character lines carry Unihan's mainland reading of every character it knows. Each line ends
with how often the word occurs in python3-jieba's dictionary (the counts of a word listed twice
added), where it is listed; "#total" is the sum of all its counts. The front end segments text by
these counts.

Only Debian's python3 is needed: the t2s conversion runs the opencc program once over all keys.
"""

import argparse
import bz2
import collections
import math
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

SYLLABLE = re.compile(r"[a-z]+[1-5]")
OVERRIDES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "overrides.tsv")
READING = re.compile(r"[a-z]+[1-5]( [a-z]+[1-5])*")

# The tie-breaking rules, in the order they run (bench/lexicon/agreement.py measures each):
#   mainland  as readings are read, a full tone that Unihan's mainland dictionary (kTGHZ2013,
#             else kXHC1983) does not list for the character becomes the one tone it lists for
#             that syllable (terra gives Taiwan tones for some words: 信息 xi2, 星期 qi2); where
#             it lists several, the mainland tone (kMandarin) of the Traditional character the
#             word was written with (头发 fa3 from 頭髮 becomes fa4; agreement.py: all words
#             97.29 % -> 97.34 %)
#   listed    fewest full tones that dictionary does not list for the character at all
#   weight    the highest weight terra gives the reading itself (rarely differs)
#   inner     agrees most with the explicit readings of shorter words inside the word
#   simp      its toneless form is the most frequent one in rime-data-pinyin-simp
#   neutral   where readings differ only by neutral tones, the most neutral one
#   chars     the largest product of the characters' own weights in terra
#   unihan    the most syllables equal to Unihan's mainland reading of the character
# Each keeps the candidates it likes best and passes them on; the first left, in the
# dictionary's order, wins.
RULES = ["mainland", "listed", "weight", "inner", "simp", "neutral", "chars", "unihan"]


def fail(message):
    sys.exit("make_table: " + message)


def read_lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read().splitlines()
    except OSError as e:
        fail(f"{path}: {e.strerror}")


def rime_entries(path):
    """(word, reading, weight) of a Rime dictionary or compiled table, after its header."""
    lines = read_lines(path)
    if path.endswith(".yaml"):
        try:
            lines = lines[lines.index("...") + 1 :]
        except ValueError:
            fail(f"{path}: no end of the header ('...')")
    for line in lines:
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) >= 2:
            yield fields[0], fields[1], fields[2] if len(fields) > 2 else ""


class Simplifier:
    """OpenCC's t2s over many words in one run of the opencc program, started at once so that
    it runs while the other dictionaries are read."""

    def __init__(self, opencc, words):
        self.tmp = tempfile.TemporaryDirectory()
        self.count = len(words)
        source = os.path.join(self.tmp.name, "in.txt")
        self.target = os.path.join(self.tmp.name, "out.txt")
        with open(source, "w", encoding="utf-8") as f:
            f.write("\n".join(words) + "\n")
        self.command = [opencc, "-c", "t2s", "-i", source, "-o", self.target]
        try:
            self.process = subprocess.Popen(self.command)
        except OSError as e:
            fail(f"{opencc}: {e.strerror}")

    def result(self):
        if self.process.wait() != 0:
            fail(f"{' '.join(self.command)}: exit status {self.process.returncode}")
        converted = read_lines(self.target)
        self.tmp.cleanup()
        if len(converted) != self.count:
            fail(f"{self.command[0]}: {self.count} lines in, {len(converted)} out")
        return converted


def tone_digits(marked):
    """'lǜ' -> 'lv4', 'men' -> 'men5'."""
    tone = 5
    letters = []
    for ch in unicodedata.normalize("NFD", marked.lower()):
        mark = {"\u0304": 1, "\u0301": 2, "\u030c": 3, "\u0300": 4}.get(ch)
        if mark:
            tone = mark
        elif ch == "\u0308":
            letters[-1] = "v"
        elif "a" <= ch <= "z":
            letters.append(ch)
    return "".join(letters) + str(tone)


class Unihan:
    def __init__(self, path):
        self.mainland = {}  # char -> its usual reading, tone-digit
        self.dictionaries = {}  # char -> readings in kTGHZ2013, else kXHC1983
        self.tones = {}
        pinlu, mandarin, dictionaries = {}, {}, {}
        try:
            opener = bz2.open if path.endswith(".bz2") else open
            with opener(path, "rt", encoding="utf-8") as f:
                for line in f:
                    if not line.startswith("U+"):
                        continue
                    code, field, value = line.rstrip("\n").split("\t", 2)
                    ch = chr(int(code[2:], 16))
                    if field == "kHanyuPinlu":
                        counts = re.findall(r"([^\s(]+)\((\d+)\)", value)
                        pinlu[ch] = [(tone_digits(r), int(n)) for r, n in counts]
                    elif field == "kMandarin":
                        mandarin[ch] = tone_digits(value.split(" ")[0])
                    elif field in ("kXHC1983", "kTGHZ2013"):
                        readings = dictionaries.setdefault(field, {}).setdefault(ch, set())
                        for item in value.split(" "):
                            for reading in item.split(":", 1)[1].split(","):
                                readings.add(tone_digits(reading))
        except OSError as e:
            fail(f"{path}: {e.strerror}")
        self.kmandarin = dict(mandarin)  # char -> kMandarin's first, mainland reading
        for ch, reading in mandarin.items():
            self.mainland[ch] = reading
        # The 2013 dictionary where it has the character: it follows the standard readings of
        # 1985 (框 kuàng only, 萎 wěi only), which the 1983 one still lists beside the old.
        self.dictionaries.update(dictionaries.get("kXHC1983", {}))
        self.dictionaries.update(dictionaries.get("kTGHZ2013", {}))
        self.full = dict(self.mainland)  # char -> its most frequent full tone, for words
        for ch, counts in pinlu.items():
            # Its counts come from speech, where a neutral tone inside words can outnumber the
            # character's own (息: xi 392, xī 105); kMandarin's full tone wins then, where the
            # counts list it. Particles stay neutral (呢: ne 2307, ní 21; kMandarin ne).
            # Counts that list only the neutral tone come from words alone (李 of 行李, 楚 of 清楚):
            # standing alone the character takes its citation tone.
            best = max(counts, key=lambda c: c[1])[0]
            only_neutral = all(r.endswith("5") for r, _ in counts)
            cited = mandarin.get(ch, "")
            if best.endswith("5") and (cited in {r for r, _ in counts} or (only_neutral and cited[:-1] == best[:-1])):
                best = cited
            self.mainland[ch] = best
            # Inside a word the full tone tells more (毛呢 máoní, 着急 zháojí): measured better.
            full = [c for c in counts if not c[0].endswith("5")] or counts
            self.full[ch] = max(full, key=lambda c: c[1])[0]

    def mainland_tone(self, ch, syllable, source=None):
        """The mainland dictionaries' tone for a syllable they list with one other tone only;
        where they list several, the mainland reading of the Traditional character it was
        written with, when that is the same syllable (发 from 髮 fà, not 發 fā)."""
        key = (ch, syllable, source)
        tone = self.tones.get(key)
        if tone is None:
            tone = self.tones[key] = self._mainland_tone(ch, syllable, source)
        return tone

    def _mainland_tone(self, ch, syllable, source):
        listed = self.dictionaries.get(ch)
        if not listed or syllable.endswith("5") or syllable in listed:
            return syllable
        others = [r for r in listed if r[:-1] == syllable[:-1]]
        if len(others) == 1:
            return others[0]
        written = self.kmandarin.get(source) if source and source != ch else None
        return written if written in others else syllable


class Candidate:
    __slots__ = ("syllables", "weight", "sources", "order")

    def __init__(self, syllables, order):
        self.syllables = syllables
        self.weight = 0.0
        self.sources = set()  # (Traditional word, its syllables) it was read from
        self.order = order


def parse_weight(text):
    try:
        return float(text)
    except ValueError:
        return 0.0


def normalise(word, syllables, unihan, mainland, source=None):
    """`word`'s syllables as the table keeps them; `source` is the Traditional form it came from."""
    out = []
    for ch, syllable, written in zip(word, syllables, source or word):
        # 一 and 不 keep their own tones; the front end changes them by what follows.
        if ch == "一" and syllable.startswith("yi"):
            syllable = "yi1"
        elif ch == "不" and syllable.startswith("bu"):
            syllable = "bu4"
        elif mainland:
            syllable = unihan.mainland_tone(ch, syllable, written)
        out.append(syllable)
    return tuple(out)


class Builder:
    def __init__(self, args):
        self.rules = args.rules
        entries = list(rime_entries(args.terra_table))
        simplifier = Simplifier(args.opencc, [w for w, _, _ in entries])
        self.unihan = Unihan(args.unihan)
        explicit = {(w, r) for w, r, _ in rime_entries(args.terra_dict)}

        self.simp = collections.defaultdict(dict)  # Simplified word -> toneless form -> weight
        for word, reading, weight in rime_entries(args.simp_dict):
            if len(word) >= 2:
                forms = self.simp[word]
                forms[reading] = max(forms.get(reading, 0.0), parse_weight(weight))

        # Each character's own readings and their weights, under its Traditional form.
        self.char_weight = collections.defaultdict(dict)
        for word, reading, weight in entries:
            if len(word) == 1:
                self.char_weight[word][reading] = parse_weight(weight)

        self.words = {}  # Simplified word -> [Candidate] in the dictionary's order
        self.explicit = collections.defaultdict(set)  # Simplified word -> its explicit readings
        found = {}
        mainland = "mainland" in self.rules
        # Each Simplified character's toned readings and terra's weights for them.
        self.simple_char_weight = collections.defaultdict(dict)
        for (word, reading, weight), simple in zip(entries, simplifier.result()):
            if len(simple) == 1 and SYLLABLE.fullmatch(reading):
                forms = self.simple_char_weight[simple]
                forms[reading] = max(forms.get(reading, 0.0), parse_weight(weight))
            if len(simple) < 2 or not READING.fullmatch(reading):
                continue
            syllables = reading.split(" ")
            if len(simple) != len(syllables):
                continue
            normal = normalise(simple, syllables, self.unihan, mainland, word if len(word) == len(simple) else None)
            c = found.get((simple, normal))
            if c is None:
                c = found[(simple, normal)] = Candidate(normal, len(found))
                self.words.setdefault(simple, []).append(c)
            c.weight = max(c.weight, parse_weight(weight))
            c.sources.add((word, tuple(syllables)))
            if (word, reading) in explicit:
                self.explicit[simple].add(normal)

    # Each rule returns a score per candidate; the best-scoring ones survive.
    def score_listed(self, word, c):
        """Fewest full tones that Unihan's mainland dictionaries do not list for the character."""
        missing = 0
        for ch, s in zip(word, c.syllables):
            listed = self.unihan.dictionaries.get(ch)
            if listed and not s.endswith("5") and s not in listed:
                missing += 1
        return -missing

    def score_weight(self, word, c):
        return c.weight

    def score_inner(self, word, c):
        """Agreement with the explicit readings of shorter words inside this one."""
        score = 0
        for length in range(2, len(word)):
            for start in range(len(word) - length + 1):
                readings = self.explicit.get(word[start : start + length])
                if not readings or len(readings) != 1:
                    continue
                (reading,) = readings
                part = c.syllables[start : start + length]
                score += 1 if part == reading else -1
        return score

    def score_simp(self, word, c):
        forms = self.simp.get(word)
        if not forms:
            return 0
        return forms.get(" ".join(s[:-1] for s in c.syllables), -1)

    def score_neutral(self, word, c):
        return sum(1 for s in c.syllables if s.endswith("5"))

    def score_chars(self, word, c):
        best = -math.inf
        for source, syllables in c.sources:
            total = 0.0
            for ch, s in zip(source, syllables):
                w = self.char_weight.get(ch, {}).get(s)
                # A reading the character does not have on its own (or weighs 0) loses to
                # any it has, however rare.
                total += math.log(w) if w else -30.0
            best = max(best, total)
        return best

    def score_unihan(self, word, c):
        return sum(1 for ch, s in zip(word, c.syllables) if self.unihan.full.get(ch) == s)

    def neutral_applies(self, candidates):
        """Readings that differ only by neutral tones: the neutral preference decides those."""
        first = candidates[0].syllables
        for c in candidates[1:]:
            for a, b in zip(first, c.syllables):
                if a != b and (a[:-1] != b[:-1] or not (a.endswith("5") or b.endswith("5"))):
                    return False
        return True

    def choose(self, word, candidates):
        for rule in self.rules:
            if rule == "mainland":
                continue
            if len(candidates) == 1:
                break
            if rule == "neutral" and not self.neutral_applies(candidates):
                continue
            scores = [getattr(self, "score_" + rule)(word, c) for c in candidates]
            best = max(scores)
            candidates = [c for c, s in zip(candidates, scores) if s == best]
        return min(candidates, key=lambda c: c.order)

    def build(self, rules=None, overrides=None):
        """Each word's reading. `overrides` replace theirs, count as explicit readings inside
        longer words, and set the syllables of words terra only composed from characters
        (什么样 after 什么) where they begin or end them."""
        if rules is not None:
            self.rules = rules
        overrides = overrides or {}
        explicit = self.explicit
        self.explicit = collections.defaultdict(set, explicit)
        for word, syllables in overrides.items():
            self.explicit[word] = {syllables}
        chosen = {word: self.choose(word, candidates).syllables for word, candidates in self.words.items()}
        self.explicit = explicit

        lengths = sorted({len(w) for w in overrides})
        for word, syllables in chosen.items():
            if word in explicit or len(word) <= min(lengths, default=len(word)):
                continue
            changed = list(syllables)
            for n in lengths:
                if n < len(word) and word[:n] in overrides:
                    changed[:n] = overrides[word[:n]]
                if n < len(word) and word[-n:] in overrides:
                    changed[-n:] = overrides[word[-n:]]
            chosen[word] = tuple(changed)
        chosen.update(overrides)
        return chosen


def luna_shares(path, opencc):
    """Simplified character -> toneless reading -> its share in rime-data-luna-pinyin (percent).
    A character luna lists under its own form keeps that; one it lists only under Traditional
    forms takes theirs where a single form maps to it (发 is 發 and 髮: neither)."""
    chars = collections.defaultdict(dict)
    for word, reading, weight in rime_entries(path):
        if len(word) == 1 and weight.endswith("%") and re.fullmatch(r"[a-z]+", reading):
            chars[word][reading] = parse_weight(weight[:-1])
    keys = sorted(chars)
    simplified = collections.defaultdict(list)
    for traditional, simple in zip(keys, Simplifier(opencc, keys).result()):
        if len(simple) == 1:
            simplified[simple].append(traditional)
    shares = {}
    for simple, sources in simplified.items():
        if simple in chars:
            shares[simple] = chars[simple]
        elif len(sources) == 1:
            shares[simple] = chars[sources[0]]
    return shares


def character_defaults(builder, shares):
    """Each character's reading on its own: Unihan's, unless luna's most frequent toneless
    reading is another; then that syllable with the tone terra weighs most for the character
    (else the one tone Unihan's mainland dictionaries list for it)."""
    table = {}
    for ch, reading in builder.unihan.mainland.items():
        table[ch] = (reading,)
        forms = shares.get(ch)
        if not forms:
            continue
        best = max(sorted(forms), key=lambda r: forms[r])
        if best == reading[:-1] or forms.get(reading[:-1], 0.0) >= forms[best]:
            continue
        toned = {r: w for r, w in builder.simple_char_weight.get(ch, {}).items() if r[:-1] == best}
        if not toned:
            listed = [r for r in builder.unihan.dictionaries.get(ch, ()) if r[:-1] == best]
            toned = {listed[0]: 1.0} if len(listed) == 1 else {}
        if toned:
            table[ch] = (max(sorted(toned), key=lambda r: toned[r]),)
    return table


# 得 or 不 between a verb and its complement is neutral (听得见, 办得到, 差得远; 看不见, 对不起,
# 来不及), where terra writes the full tone of 得到 and bu4 in every word. The 了 of "can" is liǎo
# (受得了, as 受不了), where terra has le, the 着 of reaching zháo (睡不着, 见不着), where terra has
# zhāo or zhe for a few, and the 得 of "may" light (巴不得, 舍不得). Not after an adverb, where
# 得 or 不 belongs to what follows (不得了 bù dé liǎo, 所得, 只得到; 只不过 bú guò, 前不久, 决不能,
# 有过之而无不及), and not before a character that is no complement (彼得堡, 佛得角, 要不是).
COMPLEMENTS = set("见到起了住出过来去动上下清懂完着开好多远快慢通走成拢进狠")
NOT_VERBS = set("不一只才已可所获既")
# The middle character: the complements after it, the first characters that are no verbs, and
# its light syllable.
VERB_COMPLEMENT = {
    "得": (COMPLEMENTS, NOT_VERBS, "de5"),
    "不": (COMPLEMENTS | set("及定得惯消著够透准掉回稳转断倒碎大死尽"),
           NOT_VERBS | set("决绝毫并也都就还又再从永君无高"), "bu5"),
}
COMPLEMENT_READINGS = {"了": "liao3", "着": "zhao2", "著": "zhao2", "得": "de5"}


def verb_complement(word, syllables):
    rule = VERB_COMPLEMENT.get(word[1]) if len(word) == 3 else None
    if not rule or word[2] not in rule[0] or word[0] in rule[1]:
        return syllables
    return (syllables[0], rule[2], COMPLEMENT_READINGS.get(word[2], syllables[2]))


def taiwan_zhe(table, counts):
    """Text written in Taiwan spells the 着 of 看着, 睡着 and 着急 as 著, and OpenCC's t2s keeps it
    (著 is also the zhù of 著名): each word with 着 is also listed with 著, with its reading and its
    count, unless that spelling is a word of its own."""
    for word, syllables in list(table.items()):
        variant = word.replace("着", "著")
        if variant != word and variant not in table:
            table[variant] = syllables
            if word in counts and variant not in counts:
                counts[variant] = counts[word]


def read_overrides(path):
    overrides = {}
    for number, line in enumerate(read_lines(path), 1):
        if not line.strip() or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) != 3 or not fields[2].strip():
            fail(f"{path}:{number}: want WORD<TAB>SYLLABLES<TAB>REASON")
        word, syllables = fields[0], tuple(fields[1].split(" "))
        if len(word) != len(syllables) or not all(SYLLABLE.fullmatch(s) for s in syllables):
            fail(f"{path}:{number}: want one tone-digit syllable per character")
        overrides[word] = syllables
    return overrides


def jieba_counts(path):
    """Word -> its count in jieba's dict.txt ("WORD COUNT TAG"), and the sum of all counts."""
    counts = collections.Counter()
    for number, line in enumerate(read_lines(path), 1):
        fields = line.split(" ")
        if len(fields) < 2 or not fields[1].isdigit():
            fail(f"{path}:{number}: want WORD COUNT [TAG]")
        counts[fields[0]] += int(fields[1])
    return counts, sum(counts.values())


def write_atomically(path, text):
    """Writes `text` to `path` so that a reader sees the old file or the new one, never a part."""
    tmp = path + ".tmp"
    try:
        with open(tmp, "w", encoding="utf-8") as f:
            f.write(text)
        os.replace(tmp, path)
    except OSError as e:
        fail(f"{e.filename or path}: {e.strerror}")


def default_paths():
    return {
        "terra_table": "/usr/share/rime-data/build/terra_pinyin.table.txt",
        "terra_dict": "/usr/share/rime-data/terra_pinyin.dict.yaml",
        "simp_dict": "/usr/share/rime-data/pinyin_simp.dict.yaml",
        "unihan": "/usr/share/unicode/Unihan_Readings.txt.bz2",
        "opencc": "opencc",
        "jieba_dict": "/usr/lib/python3/dist-packages/jieba/dict.txt",
        "luna_dict": "/usr/share/rime-data/luna_pinyin.dict.yaml",
    }


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    for name, default in default_paths().items():
        p.add_argument("--" + name.replace("_", "-"), default=default)
    p.add_argument("--overrides", help="our own corrections: WORD<TAB>SYLLABLES<TAB>REASON")
    p.add_argument("--agreement", help="readings two dictionaries agree on (agree.py), under the overrides")
    p.add_argument(
        "--rules",
        type=lambda s: [r for r in s.split(",") if r],
        default=RULES,
        help="tie-breaking rules to run, comma-separated (default: %(default)s)",
    )
    # Measured on the design part of the CPP data (bench_polyphones): without the model +0.66
    # points lenient, with the model (whose defaults were trained against Unihan's) -0.73: off.
    p.add_argument("--luna", action="store_true", help="characters on their own read by luna's shares")
    p.add_argument("-o", "--output", required=True)
    args = p.parse_args()
    for rule in args.rules:
        if rule not in RULES:
            fail(f"unknown rule {rule}; the rules are {','.join(RULES)}")

    builder = Builder(args)
    overrides = read_overrides(args.agreement) if args.agreement else {}
    overrides.update(read_overrides(args.overrides) if args.overrides else {})
    if not args.luna:
        table = {ch: (reading,) for ch, reading in builder.unihan.mainland.items()}
    else:
        table = character_defaults(builder, luna_shares(args.luna_dict, args.opencc))
    table.update(
        {
            word: syllables if word in overrides else verb_complement(word, syllables)
            for word, syllables in builder.build(overrides=overrides).items()
        }
    )

    counts, total = jieba_counts(args.jieba_dict)
    taiwan_zhe(table, counts)
    lines = []
    for word, syllables in table.items():
        count = counts.get(word)
        lines.append(f"{word}\t{' '.join(syllables)}" + (f"\t{count}" if count else ""))
    lines.sort(key=lambda line: line.encode("utf-8"))
    write_atomically(args.output, f"#total\t{total}\n" + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
