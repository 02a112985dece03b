#!/usr/bin/env python3
"""The real program on PipeWire, as most current desktops run it: both buttons pressed in a
private X server and heard through the null sink's monitor, each as long as its engine's own
program speaking the same text.

Run inside tests/support/desktop-session --x and pipewire-session (DISPLAY and PULSE_SERVER
set). The program is FAYIN_PROGRAM; press-button is FAYIN_PRESS_BUTTON.
"""

import contextlib
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "e2e"))
import by_ear  # noqa: E402  (its sound helpers: the recording, the references, the lengths)


@contextlib.contextmanager
def recorded_promptly():
    """pipewire-pulse hands a recorder that asks for no latency its sound in 2 s fragments, so
    the recording would miss its last ones; the recorder started meanwhile asks for 20 ms. The
    tool, started before, keeps its own."""
    os.environ["PULSE_LATENCY_MSEC"] = "20"
    try:
        yield
    finally:
        del os.environ["PULSE_LATENCY_MSEC"]


class OnPipeWire(unittest.TestCase):
    assertSameLength = by_ear.ByEar.assertSameLength
    assertSounds = by_ear.ByEar.assertSounds

    def setUp(self):
        info = subprocess.run(["pactl", "info"], capture_output=True, text=True, check=True).stdout
        self.assertIn("on PipeWire", info, "the sound server is not PipeWire's")

    def test_both_buttons_are_heard_with_the_engines_lengths(self):
        english = by_ear.flite_reference(by_ear.PRESET_ENGLISH, by_ear.FLITE_STRETCH_ENGLISH)
        chinese = by_ear.espeak_reference(by_ear.PRESET_CHINESE, by_ear.ESPEAK_WPM_CHINESE)
        for button, reference, other in (("english", english, chinese), ("chinese", chinese, english)):
            with self.subTest(button):
                with by_ear.running_tool(), recorded_promptly():
                    heard = by_ear.record_presses(button)
                print("%s: heard %.3f s, the engine alone %.3f s" % (button, heard.span(), reference.span()))
                self.assertSameLength(heard, reference)
                self.assertSounds(heard, reference, other)


if __name__ == "__main__":
    unittest.main()
