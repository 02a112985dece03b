#!/usr/bin/env python3
"""The real program in a private desktop, its buttons pressed as a user would, and what the
sound server plays checked by ear: against the engines' own programs speaking the same text.

Run inside tests/support/desktop-session (DISPLAY and PULSE_SERVER set). The program is
FAYIN_PROGRAM; press-button is FAYIN_PRESS_BUTTON.
"""

import array
import contextlib
import os
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import wave

PROGRAM = os.environ.get("FAYIN_PROGRAM", "fayin")
PRESS_BUTTON = os.environ.get("FAYIN_PRESS_BUTTON", "press-button")

# What the window's preset text becomes on each path.
PRESET_ENGLISH = "新注音輸入法 Microsoft"   # code page 950 to wide text, unconverted
PRESET_CHINESE = "新注音输入法 Microsoft"   # Big5 to Simplified Chinese
# Rates -1 and -2: espeak-ng words per minute and flite's duration stretch.
ESPEAK_WPM_CHINESE = 141
FLITE_STRETCH_ENGLISH = 3 ** 0.1

SILENCE = 330      # about -40 dBFS: below this a sample counts as silence
FRAME = 0.02       # seconds per frame of the loudness envelope
TOLERANCE = 0.05


# --- sound -----------------------------------------------------------------------------

class Sound:
    def __init__(self, samples, rate):
        self.samples, self.rate = samples, rate

    @staticmethod
    def from_wav_bytes(data):
        # espeak-ng --stdout leaves the sizes of its header open, so read the PCM after it.
        rate = int.from_bytes(data[24:28], "little")
        pcm = array.array("h")
        pcm.frombytes(data[44:44 + (len(data) - 44) // 2 * 2])
        return Sound(pcm, rate)

    @staticmethod
    def from_file(path):
        with open(path, "rb") as f:
            return Sound.from_wav_bytes(f.read())

    def loud(self):
        return [i for i, s in enumerate(self.samples) if abs(s) > SILENCE]

    def span(self):
        """Seconds from the first to the last sample that is not silence."""
        loud = self.loud()
        return (loud[-1] - loud[0]) / self.rate if loud else 0.0

    def envelope(self):
        """RMS per frame from the first loud sample on, so that sounds line up at their start."""
        loud = self.loud()
        if not loud:
            return []
        step = int(self.rate * FRAME)
        out = []
        for begin in range(loud[0], loud[-1] + 1, step):
            chunk = self.samples[begin:begin + step]
            out.append((sum(s * s for s in chunk) / max(len(chunk), 1)) ** 0.5)
        return out


def correlation(a, b):
    n = min(len(a), len(b))
    if n < 5:
        return 0.0
    a, b = a[:n], b[:n]
    ma, mb = sum(a) / n, sum(b) / n
    cov = sum((x - ma) * (y - mb) for x, y in zip(a, b))
    va = sum((x - ma) ** 2 for x in a) ** 0.5
    vb = sum((y - mb) ** 2 for y in b) ** 0.5
    return cov / (va * vb) if va and vb else 0.0


def best_offset(envelope, part):
    """The frame offset at which `part` matches `envelope` best, and how well."""
    best = (0, -1.0)
    for offset in range(0, max(len(envelope) - len(part) // 2, 1)):
        c = correlation(envelope[offset:], part)
        if c > best[1]:
            best = (offset, c)
    return best


def espeak_reference(text, wpm):
    return Sound.from_wav_bytes(subprocess.run(
        ["espeak-ng", "-v", "cmn-latn-pinyin", "-s", str(wpm), "--stdout", text],
        check=True, capture_output=True).stdout)


def flite_reference(text, stretch):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "flite.wav")
        subprocess.run(["flite", "--setf", "duration_stretch=%.9g" % stretch, "-voice", "slt",
                        "-t", text, "-o", path], check=True, capture_output=True)
        return Sound.from_file(path)


# --- the program and the sound server ----------------------------------------------------

def playing_streams():
    out = subprocess.run(["pactl", "list", "short", "sink-inputs"], capture_output=True, text=True)
    return out.stdout.strip()


def recording_streams():
    out = subprocess.run(["pactl", "list", "short", "source-outputs"], capture_output=True, text=True)
    return out.stdout.strip()


def wait_for(condition, timeout, what):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + (what() if callable(what) else what))
        time.sleep(0.05)


@contextlib.contextmanager
def running_tool(**env):
    with tempfile.TemporaryFile() as log:
        tool = subprocess.Popen([PROGRAM], env={**os.environ, **env}, stdout=log, stderr=log)
        with _stopped_at_end(tool):
            subprocess.run(["timeout", "20", "xdotool", "search", "--sync", "--onlyvisible", "--name", "^Form1$"],
                           check=True, capture_output=True)
            yield tool
            if tool.poll() is not None:
                log.seek(0)
                raise AssertionError("the tool ended early: " + log.read().decode(errors="replace"))


@contextlib.contextmanager
def _stopped_at_end(tool):
    try:
        yield
    finally:
        tool.terminate()
        tool.wait(10)


def press(*buttons):
    subprocess.run([PRESS_BUTTON, *buttons], check=True)


def record_presses(*buttons):
    """Records the sink's monitor while `buttons` are pressed, until the speech has ended."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "heard.wav")
        recorder = subprocess.Popen(["parecord", "-d", "fayin_null.monitor", "--file-format=wav",
                                     "--format=s16le", "--rate=22050", "--channels=1", path])
        try:
            # The recorder's own stream must be up before speech starts.
            wait_for(recording_streams, 10, "the recorder to start")
            press(*buttons)
            wait_for(lambda: playing_streams(), 10, "speech to start")
            quiet_since = [None]

            def quiet_for_a_while():
                if playing_streams():
                    quiet_since[0] = None
                    return False
                quiet_since[0] = quiet_since[0] or time.monotonic()
                return time.monotonic() - quiet_since[0] > 1.0
            wait_for(quiet_for_a_while, 60, "speech to end")
        finally:
            recorder.send_signal(signal.SIGINT)
            recorder.wait(10)
        return Sound.from_file(path)


class ByEar(unittest.TestCase):
    def assertSameLength(self, heard, reference):
        self.assertGreater(reference.span(), 0.5)
        self.assertAlmostEqual(heard.span(), reference.span(), delta=TOLERANCE * reference.span(),
                               msg="heard %.3f s, the engine alone %.3f s" % (heard.span(), reference.span()))

    def assertSounds(self, heard, reference, other):
        """The loudness envelope follows the reference voice, and does so better than the other."""
        mine = correlation(heard.envelope(), reference.envelope())
        theirs = correlation(heard.envelope(), other.envelope())
        self.assertGreater(mine, 0.8, "envelope correlation %.2f" % mine)
        self.assertGreater(mine, theirs)

    def assertOnePressHeard(self, button, reference, other):
        with running_tool():
            heard = record_presses(button)
        self.assertSameLength(heard, reference)
        self.assertSounds(heard, reference, other)

    def test_chinese_button_speaks_the_preset_in_mandarin(self):
        self.assertOnePressHeard("chinese", espeak_reference(PRESET_CHINESE, ESPEAK_WPM_CHINESE),
                                 flite_reference(PRESET_ENGLISH, FLITE_STRETCH_ENGLISH))

    def test_english_button_speaks_with_the_english_voice(self):
        self.assertOnePressHeard("english", flite_reference(PRESET_ENGLISH, FLITE_STRETCH_ENGLISH),
                                 espeak_reference(PRESET_CHINESE, ESPEAK_WPM_CHINESE))

    def test_english_then_chinese_at_once_both_heard_in_order(self):
        english = flite_reference(PRESET_ENGLISH, FLITE_STRETCH_ENGLISH)
        chinese = espeak_reference(PRESET_CHINESE, ESPEAK_WPM_CHINESE)
        with running_tool():
            heard = record_presses("english", "chinese")
        envelope = heard.envelope()
        at_english, fit_english = best_offset(envelope, english.envelope())
        at_chinese, fit_chinese = best_offset(envelope, chinese.envelope())
        self.assertGreater(fit_english, 0.8)
        self.assertGreater(fit_chinese, 0.8)
        self.assertEqual(at_english, 0, "the English request is heard first")
        # Neither cut: the Chinese speech starts after the whole English one, and runs its length.
        english_heard = at_chinese * FRAME
        self.assertGreaterEqual(english_heard, english.span() * (1 - TOLERANCE))
        chinese_heard = heard.span() - english_heard
        self.assertAlmostEqual(chinese_heard, chinese.span(), delta=TOLERANCE * chinese.span() + FRAME)

    def test_wav_streams_are_exactly_what_the_service_was_asked(self):
        with tempfile.TemporaryDirectory() as out, running_tool(FAYIN_AUDIO="wav:" + out):
            press("english", "chinese")
            # A new text, typed as a user would: the pressed button "中文發音" has the focus;
            # back past "英文發音" into the text box, which then selects what it holds.
            subprocess.run(["xdotool", "key", "--delay", "50", "shift+Tab", "shift+Tab"], check=True)
            subprocess.run(["xdotool", "type", "--delay", "30", "Good morning"], check=True)
            press("chinese", "english")
            # (reference, whether it must match sample for sample). flite's noise is reseeded per
            # request, so each of its requests equals a fresh run of its program. espeak-ng 1.51
            # keeps wave-generator state between requests that its interface cannot reset, so only
            # its first request can; a later one must match in length and shape, and better than
            # any other text of the sequence.
            expected = [(flite_reference(PRESET_ENGLISH, FLITE_STRETCH_ENGLISH), True),
                        (espeak_reference(PRESET_CHINESE, ESPEAK_WPM_CHINESE), True),
                        (espeak_reference("Good morning", ESPEAK_WPM_CHINESE), False),
                        (flite_reference("Good morning", FLITE_STRETCH_ENGLISH), True)]
            names = ["stream-%04d.wav" % (i + 1) for i in range(len(expected))]

            # Requests are written one after another, so each file is whole once the next one
            # is there, and the last once it holds as many samples as its reference.
            def written():
                found = sorted(n for n in os.listdir(out) if n.endswith(".wav"))
                if found != names:
                    return False
                last = os.path.getsize(os.path.join(out, names[-1]))
                return last >= 44 + 2 * len(expected[-1][0].samples)
            wait_for(written, 30, lambda: "the stream files %s, found %s" % (names, sorted(os.listdir(out))))
            for name, (reference, exact) in zip(names, expected):
                with self.subTest(name):
                    stream = Sound.from_file(os.path.join(out, name))
                    self.assertEqual(stream.rate, reference.rate)
                    if exact:
                        self.assertEqual(stream.samples, reference.samples)
                    else:
                        self.assertAlmostEqual(len(stream.samples), len(reference.samples),
                                               delta=0.03 * len(reference.samples))
                        fit = correlation(stream.envelope(), reference.envelope())
                        self.assertGreater(fit, 0.9)
                        for other, _ in expected:
                            if other is not reference:
                                self.assertGreater(fit, correlation(stream.envelope(), other.envelope()))


if __name__ == "__main__":
    unittest.main()
