#!/usr/bin/env python3
"""Keeps of the teacher's labels (teacher.py label: LINE<TAB>INDEX<TAB>READING) those that g2pM
reads alike: two models trained on different data seldom make the same mistake, so the labels
the student learns from are the surer ones. Writes FILE.agreed.tsv beside each FILE.tsv.

    g2pm_filter.py LABELS.tsv...
Needs g2pM (PyPI 0.1.2.5, Apache-2.0, with the weights it ships) importable, as in the venv of
bench/polyphones/peers-requirements.txt that bench_polyphones makes.
"""

import sys

from g2pM import G2pM


def main():
    model = G2pM()
    for path in sys.argv[1:]:
        target = path[:-4] + ".agreed.tsv" if path.endswith(".tsv") else path + ".agreed"
        read = kept = 0
        line_read, readings = None, []
        with open(path, encoding="utf-8") as f, open(target, "w", encoding="utf-8") as out:
            for row in f:
                line, index, reading = row.rstrip("\n").split("\t")
                if line != line_read:
                    line_read = line
                    readings = [r.replace("u:", "v") for r in model(line, char_split=True, tone=True)]
                read += 1
                if readings[int(index)] == reading:
                    kept += 1
                    out.write(row)
        print("%s: %d of %d labels kept" % (target, kept, read))


if __name__ == "__main__":
    main()
