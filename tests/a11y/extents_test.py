#!/usr/bin/python3
"""The extents judge against listings read from real builds: the main window as the program
draws it passes; a build whose forms had Qt's Window role (the fault the judge exists for)
fails on every object, and says why."""
import os
import sys
import unittest

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import extents  # noqa: E402

# The stored layout's places and sizes, as screen-reader.sh asks for them.
LAYOUT = {("frame", "Form1"): (0, 0, 792, 566), ("text", "GroupBox1"): (10, 132, 273, 25),
          ("push button", "英文發音"): (10, 164, 75, 25), ("push button", "中文發音"): (122, 164, 75, 25)}


def listing(name):
    with open(os.path.join(here, "fixtures", name), encoding="utf-8") as file:
        return extents.parse(file)


class Judge(unittest.TestCase):
    def test_the_window_as_drawn_passes(self):
        objects = listing("main-window.txt")
        self.assertEqual(len(objects), 11)
        self.assertEqual(extents.judge(objects, LAYOUT), [])

    def test_window_coordinates_grown_by_the_windows_place_fail_on_every_object(self):
        faults = extents.judge(listing("window-role.txt"), LAYOUT)
        self.assertEqual(len(faults), 11, "\n".join(faults))
        self.assertTrue(all("grown by 192x114" in fault for fault in faults), "\n".join(faults))

    def test_a_control_out_of_its_place_or_missing_fails(self):
        objects = [(role, name, (x + 1, y, w, h) if name == "中文發音" else (x, y, w, h),
                    (x + 1, y, w, h) if name == "中文發音" else (x, y, w, h))
                   for role, name, (x, y, w, h), _ in listing("main-window.txt") if name != "英文發音"]
        self.assertEqual(extents.judge(objects, LAYOUT),
                         ["push button '中文發音' stands at (123, 164) in its window, 75x25 large, not at (122, 164), 75x25",
                          "no showing push button '英文發音'"])


if __name__ == "__main__":
    unittest.main()
