#!/usr/bin/env python3
"""heard.py FILE [RATE]: when a listener first hears something in raw mono s16le audio.

Prints "heard AT_MS PEAK_DBFS" for the first 1 ms window whose peak is above -40 dBFS (a level
heard as sound, unlike the engines' leading near-silence), or "silent PEAK_DBFS" and exits 1."""
import array
import math
import sys

THRESHOLD = 32768 * 10 ** (-40 / 20)


def dbfs(peak):
    return 20 * math.log10(peak / 32768) if peak else -math.inf


def main():
    rate = int(sys.argv[2]) if len(sys.argv) > 2 else 22050
    with open(sys.argv[1], "rb") as f:
        data = f.read()
    pcm = array.array("h")
    pcm.frombytes(data[:len(data) // 2 * 2])
    window = max(rate // 1000, 1)
    loudest = 0
    for begin in range(0, len(pcm), window):
        peak = max(abs(s) for s in pcm[begin:begin + window])
        loudest = max(loudest, peak)
        if peak > THRESHOLD:
            print(f"heard {begin * 1000 / rate:.1f} {dbfs(peak):.1f}")
            return 0
    print(f"silent {dbfs(loudest):.1f}")
    return 1


if __name__ == "__main__":
    sys.exit(main())
