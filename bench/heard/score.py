"""How bench_heard scores what the listener wrote down against what was said.

English: word error rate after whisper's own English normaliser (lower case, punctuation gone,
spellings and numbers in one form: "twenty-one" and "21" are both 21), applied to both sides.
Mandarin: character error rate over Simplified text with punctuation, symbols and blanks gone
and every Arabic number written as Mandarin reads it (2024年 二零二四年, 390 三百九十, 3.5 三点五,
85% 百分之八十五, 0912345678 digit by digit), on both sides; 两 counts as 二, since a listener
takes either for the number. The transcript is made Simplified before (OpenCC t2s, by the caller).
"""

import re
import unicodedata

DIGITS = "零一二三四五六七八九"
UNITS = ((10 ** 8, "亿"), (10 ** 4, "万"))


def edit_distance(ref, hyp):
    """Levenshtein distance between two sequences."""
    row = list(range(len(hyp) + 1))
    for i, r in enumerate(ref, 1):
        diagonal, row[0] = row[0], i
        for j, h in enumerate(hyp, 1):
            diagonal, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, diagonal + (r != h))
    return row[-1]


def _below_10000(n):
    """n in 1..9999 as read, with the zeros Mandarin says (一千零五, 一百零五)."""
    out, zero = "", False
    for value, unit in ((1000, "千"), (100, "百"), (10, "十"), (1, "")):
        digit = n // value % 10
        if digit:
            if zero and out:
                out += "零"
            out += DIGITS[digit] + unit
            zero = False
        elif out:
            zero = True
    return out


def cardinal(n):
    """A whole number as Mandarin reads it: 10-19 without the leading 一 (十五), 105 一百零五."""
    if n == 0:
        return "零"
    out, rest, gap = "", n, False
    for value, unit in UNITS + ((1, ""),):
        part = rest // value
        rest %= value
        if part:
            if out and (gap or part < 1000):
                out += "零"
            out += (cardinal(part) if part >= 10000 else _below_10000(part)) + unit
            gap = False
        elif out:
            gap = True
    return out[1:] if out.startswith("一十") else out


def spelled(digits):
    return "".join(DIGITS[int(d)] for d in digits)


def _number(match):
    whole, fraction, percent = match.group("whole"), match.group("fraction"), match.group("percent")
    year = match.group("year") is not None and len(whole) == 4
    if fraction is None and percent is None and (year or whole.startswith("0") and len(whole) > 1 or len(whole) >= 7):
        return spelled(whole)
    read = cardinal(int(whole)) + ("点" + spelled(fraction) if fraction is not None else "")
    return "百分之" + read if percent else read


NUMBER = re.compile(r"(?P<whole>\d+)(?:\.(?P<fraction>\d+))?(?P<percent>%)?(?P<year>(?<=\d{4})(?=年))?")


def mandarin_chars(text):
    """The characters of Simplified `text` that are scored."""
    text = unicodedata.normalize("NFKC", text).lower().replace("两", "二")
    # Digits grouped by thousands (1,400) are one number, and so is a telephone number in groups.
    text = re.sub(r"(?<=\d),(?=\d{3}(?!\d))", "", text)
    text = re.sub(r"(?<!\d)0\d+(?:[- ]\d+)+", lambda m: re.sub(r"[- ]", "", m.group()), text)
    text = NUMBER.sub(_number, text)
    return [c for c in text if unicodedata.category(c)[0] not in "PSZC"]


# A time of day written with a full stop (7.45), as whisper sometimes does, is read as one
# written with a colon; an amount ($12.50) keeps its point.
CLOCK = re.compile(r"(?<![$£€\d.])(\d{1,2})[.:](\d{2})(?![\d.])")


def english_words(text, normalise):
    return normalise(CLOCK.sub(r"\1 \2", text)).split()


def score(reference, transcript, language, normalise=None):
    """(errors, length, reference units, transcript units) of one line."""
    if language == "en":
        ref, hyp = english_words(reference, normalise), english_words(transcript, normalise)
    else:
        ref, hyp = mandarin_chars(reference), mandarin_chars(transcript)
    return edit_distance(ref, hyp), len(ref), ref, hyp
