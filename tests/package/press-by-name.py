#!/usr/bin/python3
"""press-by-name.py NAME: does the press action of fayin's push button NAME, found through the
accessibility tree as a screen reader finds it; waits up to 20 s for it to show."""
import sys
import time

import pyatspi


def find(accessible, name):
    if accessible is None:
        return None
    if accessible.getRoleName() == "push button" and accessible.name == name:
        return accessible
    for i in range(accessible.childCount):
        found = find(accessible.getChildAtIndex(i), name)
        if found is not None:
            return found
    return None


def main():
    name = sys.argv[1]
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "fayin":
                app.clearCache()
                button = find(app, name)
                if button is not None and button.queryAction().doAction(0):
                    return 0
        time.sleep(0.1)
    print(f"press-by-name: no push button {name!r} of fayin on the accessibility bus", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
