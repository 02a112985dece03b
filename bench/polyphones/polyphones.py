#!/usr/bin/python3
"""bench_polyphones: how well the Chinese button reads polyphonic characters in running text.

Each sentence of the CPP development data (Chinese Wikipedia, Apache-2.0; read from its folder,
never copied into the tree) has one marked character with its labelled reading. The real helper,
`fayin-synth --readings`, reads every sentence; its reading of the marked character is scored
strict (the same syllable and tone) and lenient (the same syllable, the tones equal or one of
them neutral: the data writes full tones where speech has the neutral one). The peers read the
same sentences in the same run: pinyin-pro (npm, MIT), g2pM (PyPI, Apache-2.0, with the weights
it ships, trained on CPP's training part) and pypinyin (PyPI, MIT), each pinned and checked
against its published hash. Split, loading and scoring are mandarin/model/cppdata.py's, which the
trainer uses too.

Speed is characters per second of the conversion alone; each system's start and data load is
shown beside it (the helper's: the median of runs with no text, taken off its total).
The split is fixed: a sentence is held out when FNV-1a 32 of its line's bytes mod 4 == 0. Held-out
failures are listed only with --show-held-out; --show-design lists the design part's.
"""

import argparse
import base64
import hashlib
import os
import subprocess
import sys
import tarfile
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "../../mandarin/model"))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.dont_write_bytecode = True  # nothing compiled in the source tree
import cppdata  # noqa: E402
from pinned_venv import pinned_venv  # noqa: E402

PINYIN_PRO = "pinyin-pro@3.29.5"
PINYIN_PRO_TARBALL = "pinyin-pro-3.29.5.tgz"
PINYIN_PRO_SHA512 = "Fk5YoRmtdHqJWqAuzYVG/NzvzeCbaG+ZEwbY6Nbps3QAIrvQQEtcm49frcyCM8i2b5najnzPDtYqrHRYTTiuwQ=="
PYTHON_PEERS = {"g2pM": "g2pM 0.1.2.5", "pypinyin": "pypinyin 0.55.0"}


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


def ensure_python_peers(build):
    """The venv of the Python peers under the build directory; its python, or None when it
    cannot be had."""
    return pinned_venv(build, "polyphone-peers", os.path.join(HERE, "peers-requirements.txt"),
                       ", ".join(PYTHON_PEERS.values()))


def peer_readings(command, texts):
    """Run a peer's script on the texts: (per code point readings, load seconds, conversion
    seconds). The scripts write one line a text and their times last."""
    with tempfile.TemporaryDirectory() as tmp:
        source, target = os.path.join(tmp, "in.txt"), os.path.join(tmp, "out.txt")
        with open(source, "w", encoding="utf-8") as f:
            f.write("".join(t + "\n" for t in texts))
        subprocess.run(command + [source, target], check=True)
        with open(target, encoding="utf-8") as f:
            lines = f.read().split("\n")
    results = []
    for text, line in zip(texts, lines):
        got = [r.replace("ü", "v") for r in line.split("\t")]
        got = [r[:-1] + "5" if r.endswith("0") else r for r in got]
        results.append(got if len(got) == len(text) else [""] * len(text))
    return results, lines[len(texts):len(texts) + 2]


def marked(part, readings):
    return [r[e.index] if e.index < len(r) else "" for e, r in zip(part, readings)]


def show(title, failures):
    print(f"\n{title}: {len(failures)} wrong (lenient)")
    for e, got in failures:
        text = e.text[: e.index] + "[" + e.char + "]" + e.text[e.index + 1:]
        print(f"  {e.label:8} got {got or '-':8} {text}")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--build", default=os.environ.get("FAYIN_BENCH_BUILD", "."))
    p.add_argument("--helper", help="the fayin-synth to measure (default: the build's)")
    default_data = os.path.normpath(os.path.join(HERE, "../../../shared/data/cpp-dev"))
    p.add_argument("--data", default=os.environ.get("FAYIN_CPP_DEV", default_data))
    p.add_argument("--show-held-out", action="store_true")
    p.add_argument("--show-design", action="store_true")
    p.add_argument("--no-peer", action="store_true", help="skip the peers")
    p.add_argument("--design-only", action="store_true", help="measure the design part alone, while designing")
    p.add_argument("--polyphone-net", default=os.environ.get("FAYIN_TEST_POLYPHONE_NET"),
                   help="also measure the helper with this polyphone network (fayin-get-polyphones)")
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    helper = args.helper or os.path.join(args.build, "libexec/fayin/fayin-synth")
    if not os.path.isdir(args.data):
        sys.exit(f"bench_polyphones: {args.data}: no CPP data (set FAYIN_CPP_DEV)")
    try:
        design, held_out = cppdata.split(cppdata.load(args.data))
        parts = {"design": design, "held-out": held_out}
        if args.design_only:
            del parts["held-out"]
            args.no_peer = True
        rows = []
        networks = [("fayin", None)]
        if args.polyphone_net and os.path.exists(args.polyphone_net):
            networks.append(("fayin + g2pM network", args.polyphone_net))
        for system, network in networks:
            start = cppdata.start_seconds(helper, network=network)
            for name, part in parts.items():
                tokens, seconds, _ = cppdata.run_readings(helper, [e.text for e in part], network)
                readings = [cppdata.per_char(t, len(e.text)) for t, e in zip(tokens, part)]
                rows.append((system, name, part, marked(part, readings), start, seconds - start))
    except cppdata.DataError as e:
        sys.exit(f"bench_polyphones: {e}")

    peers = []
    if not args.no_peer:
        package = ensure_pinyin_pro(args.build)
        if package:
            peers.append(("pinyin-pro 3.29.5", ["node", os.path.join(HERE, "pinyin-pro.mjs"), package]))
        python = ensure_python_peers(args.build)
        for system, title in PYTHON_PEERS.items() if python else ():
            peers.append((title, [python, os.path.join(HERE, "python-peers.py"), system]))
    for title, command in peers:
        for name, part in parts.items():
            readings, times = peer_readings(command, [e.text for e in part])
            load, seconds = map(float, times)
            rows.append((title, name, part, marked(part, readings), load, seconds))

    print("marked character read right, CPP development data (FNV-1a split)")
    print(f"{'system':20} {'part':9} {'sentences':>9} {'strict':>8} {'lenient':>8} {'chars/s':>11} {'load s':>7}")
    for system, name, part, got, load, seconds in rows:
        t = cppdata.tally(part, got)
        speed = sum(len(e.text) for e in part) / seconds
        print(f"{system:20} {name:9} {t['n']:9} {t['strict']:7.2f}% {t['lenient']:7.2f}% {speed:11.0f} {load:7.3f}")
        if system.startswith("fayin") and (name == "design" and args.show_design or name == "held-out" and args.show_held_out):
            show(f"{name} part", t["failures"])
    print("chars/s: the conversion alone; load s: the start and data load (fayin's: a run with no text;"
          " the others': the package's load and one warm-up sentence, in their running interpreter)")


if __name__ == "__main__":
    main()
