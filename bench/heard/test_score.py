"""The scoring of bench_heard, checked on a table of cases before it scores anything.
Run by bench_heard in its venv (the English rows need whisper's normaliser); exits 1 on a miss."""

import sys

import score

# (language, what was said, what the listener wrote, errors, length)
CASES = [
    ("en", "It costs $12.50, but I only have a twenty-dollar bill.",
     "It costs twelve dollars and fifty cents but I only have a $20 bill", 0, 10),
    ("en", "Is it 3.5 kilometers?", "is it three point five kilometers", 0, 4),
    ("en", "My flight to Chicago leaves at 7:45 tomorrow morning.", "my flight to chicago leaves at 7.45 tomorrow morning", 0, 10),
    ("en", "Please call Dr. Patel's office before noon.", "Please call Doctor Patel's office before noon!", 0, 8),
    ("en", "I'm almost there.", "I am almost there", 0, 4),
    ("en", "Thanks.", "Thank you.", 2, 1),
    ("en", "We need 3 more chairs for the guests.", "We need three more chairs for the guest.", 1, 8),
    ("en", "Hello.", "", 1, 1),
    ("zh", "我是1994年3月15日出生的。", "我是一九九四年三月十五日出生的", 0, 15),
    ("zh", "这件衣服卖390元，可是我只带了两百块。", "这件衣服卖三百九十元可是我只带了二百块", 0, 19),
    ("zh", "这次考试全班有85%的同学及格。", "这次考试全班有百分之八十五的同学及格", 0, 18),
    ("zh", "我的电话是0912345678，有事再打给我。", "我的电话是0912-345-678,有事再打给我", 0, 21),
    ("zh", "今天晚上气温会降到12度。", "今天晚上气温会降到十二度", 0, 12),
    ("zh", "我明天早上7点半的飞机去东京。", "我明天早上七點半的飛機去東京", 4, 14),  # left in Traditional: 點 飛 機 東
    ("zh", "票价是不是一千四百多块？", "票价是不是1,400多块", 0, 11),
    ("zh", "谢谢", "谢谢你", 1, 2),
    ("zh", "一百零五和一千零五十和十万", "105和1050和100000", 0, 13),
]


def main():
    from transformers import WhisperTokenizer

    normalise = WhisperTokenizer.from_pretrained(sys.argv[1], revision=sys.argv[2]).normalize
    misses = 0
    for language, said, heard, errors, length in CASES:
        got = score.score(said, heard, language, normalise)
        if got[:2] != (errors, length):
            misses += 1
            print(f"test_score: {said!r} against {heard!r}: {got[0]} errors in {got[1]}, "
                  f"wanted {errors} in {length} ({got[2]} / {got[3]})", file=sys.stderr)
    print(f"scoring: {len(CASES) - misses} passed, {misses} failed")
    return 1 if misses else 0


if __name__ == "__main__":
    sys.exit(main())
