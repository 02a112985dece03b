#!/usr/bin/python3
"""bench_polyphones: how well the Chinese button reads polyphonic characters in running text.

Each sentence of the CPP development data (Chinese Wikipedia, Apache-2.0; read from its folder,
never copied into the tree) has one marked character with its labelled reading. The real helper,
`fayin-synth --readings`, reads every sentence; its reading of the marked character is scored
strict (the same syllable and tone) and lenient (the same syllable, the tones equal or one of
them neutral: the data writes full tones where speech has the neutral one). pinyin-pro (npm,
MIT), pinned and checked against its published hash, reads both parts in the same run.

The split is fixed: a sentence is held out when FNV-1a 32 of its line's bytes mod 4 == 0. Held-out
failures are listed only with --show-held-out; --show-design lists the design part's.
"""

import argparse
import base64
import collections
import hashlib
import os
import subprocess
import sys
import tarfile
import tempfile
import time

MARK = "\u2581"
PINYIN_PRO = "pinyin-pro@3.29.5"
PINYIN_PRO_TARBALL = "pinyin-pro-3.29.5.tgz"
PINYIN_PRO_SHA512 = "Fk5YoRmtdHqJWqAuzYVG/NzvzeCbaG+ZEwbY6Nbps3QAIrvQQEtcm49frcyCM8i2b5najnzPDtYqrHRYTTiuwQ=="


def fnv1a32(data):
    h = 0x811C9DC5
    for b in data:
        h = ((h ^ b) * 0x01000193) & 0xFFFFFFFF
    return h


def is_han(c):
    o = ord(c)
    return c == "\u3007" or 0x3400 <= o <= 0x4DBF or 0x4E00 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF or (
        0x20000 <= o <= 0x3134F
    )


Item = collections.namedtuple("Item", "text index label held_out")


def read_data(folder):
    with open(os.path.join(folder, "dev.sent"), "rb") as f:
        sentences = f.read().decode("utf-8").split("\n")
    with open(os.path.join(folder, "dev.lb"), encoding="utf-8") as f:
        labels = f.read().split("\n")
    items = []
    for line, label in zip(sentences, labels):
        if not line:
            continue
        before, marked, _ = line.split(MARK, 2)
        text = line.replace(MARK, "")
        held_out = fnv1a32(line.encode("utf-8")) % 4 == 0
        items.append(Item(text, len(before), label.strip().replace("u:", "v"), held_out))
        assert text[len(before)] == marked
    return items


def fayin_readings(helper, texts):
    """Each text's reading per code point ('' where none), and the seconds it took."""
    start = time.perf_counter()
    out = subprocess.run(
        [helper, "--readings"], input="\n".join(texts) + "\n", capture_output=True, text=True, check=True
    ).stdout
    seconds = time.perf_counter() - start
    lines = out.split("\n")
    results = []
    for text, line in zip(texts, lines):
        per_char = []
        for field in line.split("\t"):
            token, _, syllables = field.rpartition("|")
            parts = syllables.split()
            han = [c for c in token if is_han(c)]
            # A number's syllables are not one per character: none of them is scored.
            usable = len(parts) == len(han)
            it = iter(parts)
            for c in token:
                per_char.append(next(it) if usable and is_han(c) else "")
        if "".join(f.rpartition("|")[0] for f in line.split("\t")) != text:
            per_char = [""] * len(text)
        results.append(per_char)
    return results, seconds


def ensure_pinyin_pro(build):
    """The checked package, unpacked under the build directory; None when it cannot be had."""
    folder = os.path.join(build, "pinyin-pro")
    package = os.path.join(folder, "package")
    tarball = os.path.join(folder, PINYIN_PRO_TARBALL)
    if not os.path.exists(tarball):
        os.makedirs(folder, exist_ok=True)
        print(f"fetching {PINYIN_PRO} (MIT) with npm pack into {folder}", file=sys.stderr)
        subprocess.run(["npm", "pack", PINYIN_PRO, "--pack-destination", folder, "--silent"],
                       stdout=subprocess.DEVNULL, check=False)
    if not os.path.exists(tarball):
        print(f"npm pack {PINYIN_PRO} failed: is the npm registry reachable?", file=sys.stderr)
        return None
    with open(tarball, "rb") as f:
        digest = base64.b64encode(hashlib.sha512(f.read()).digest()).decode()
    if digest != PINYIN_PRO_SHA512:
        print(f"{tarball}: its sha512 is not the published one; not run", file=sys.stderr)
        return None
    if not os.path.exists(os.path.join(package, "package.json")):
        with tarfile.open(tarball) as t:
            t.extractall(folder, filter="data")
    return package


def pinyin_pro_readings(package, texts):
    with tempfile.TemporaryDirectory() as tmp:
        source, target = os.path.join(tmp, "in.txt"), os.path.join(tmp, "out.txt")
        with open(source, "w", encoding="utf-8") as f:
            f.write("\n".join(texts) + "\n")
        script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pinyin-pro.mjs")
        subprocess.run(["node", script, package, source, target], check=True)
        with open(target, encoding="utf-8") as f:
            lines = f.read().split("\n")
    results = []
    for text, line in zip(texts, lines):
        got = [r.replace("ü", "v") for r in line.split("\t")]
        got = [r[:-1] + "5" if r.endswith("0") else r for r in got]
        results.append(got if len(got) == len(text) else [""] * len(text))
    return results, float(lines[len(texts)])


def score(reading, label):
    strict = reading == label
    lenient = strict or (
        reading[:-1] == label[:-1] and len(reading) > 1 and (reading.endswith("5") or label.endswith("5"))
    )
    return strict, lenient


def tally(items, readings):
    strict = lenient = 0
    failures = []
    for item, per_char in zip(items, readings):
        got = per_char[item.index] if item.index < len(per_char) else ""
        s, l = score(got, item.label)
        strict += s
        lenient += l
        if not l:
            failures.append((item, got))
    n = len(items)
    return {"n": n, "strict": 100.0 * strict / n, "lenient": 100.0 * lenient / n, "failures": failures}


def show(title, failures):
    print(f"\n{title}: {len(failures)} wrong (lenient)")
    for item, got in failures:
        marked = item.text[: item.index] + "[" + item.text[item.index] + "]" + item.text[item.index + 1 :]
        print(f"  {item.label:8} got {got or '-':8} {marked}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default=os.environ.get("FAYIN_BENCH_BUILD", "."))
    p.add_argument("--helper", help="the fayin-synth to measure (default: the build's)")
    default_data = os.path.normpath(os.path.join(here, "../../../shared/data/cpp-dev"))
    p.add_argument("--data", default=os.environ.get("FAYIN_CPP_DEV", default_data))
    p.add_argument("--show-held-out", action="store_true")
    p.add_argument("--show-design", action="store_true")
    p.add_argument("--no-peer", action="store_true", help="skip pinyin-pro")
    p.add_argument("--design-only", action="store_true", help="measure the design part alone, while designing")
    args = p.parse_args()
    helper = args.helper or os.path.join(args.build, "libexec/fayin/fayin-synth")
    if not os.path.isdir(args.data):
        sys.exit(f"bench_polyphones: {args.data}: no CPP data (set FAYIN_CPP_DEV)")

    items = read_data(args.data)
    parts = {"design": [i for i in items if not i.held_out], "held-out": [i for i in items if i.held_out]}
    if args.design_only:
        del parts["held-out"]
        args.no_peer = True
    rows = []
    for name, part in parts.items():
        readings, seconds = fayin_readings(helper, [i.text for i in part])
        chars = sum(len(i.text) for i in part)
        rows.append(("fayin", name, tally(part, readings), chars / seconds))
    if not args.no_peer:
        package = ensure_pinyin_pro(args.build)
        for name, part in parts.items() if package else ():
            readings, seconds = pinyin_pro_readings(package, [i.text for i in part])
            chars = sum(len(i.text) for i in part)
            rows.append(("pinyin-pro 3.29.5", name, tally(part, readings), chars / seconds))

    print("marked character read right, CPP development data (FNV-1a split)")
    print(f"{'system':20} {'part':9} {'sentences':>9} {'strict':>8} {'lenient':>8} {'chars/s':>11}")
    for system, part, t, speed in rows:
        print(f"{system:20} {part:9} {t['n']:9} {t['strict']:7.2f}% {t['lenient']:7.2f}% {speed:11.0f}")
    print("fayin's chars/s include the helper's start and loading; pinyin-pro's the conversion only")
    for system, part, t, _ in rows:
        if system == "fayin" and part == "design" and args.show_design:
            show("design part", t["failures"])
        if system == "fayin" and part == "held-out" and args.show_held_out:
            show("held-out part", t["failures"])


if __name__ == "__main__":
    main()
