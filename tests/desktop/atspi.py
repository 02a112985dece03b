#!/usr/bin/python3
"""atspi.py press NAME | focus | text: fayin through the accessibility tree, as a screen reader drives it.

press NAME  does the press action of the push button NAME
focus       gives the text box the keyboard focus
text        prints the text box's text, read through the Text interface
Waits up to 20 s for the control to show."""
import sys
import time

import pyatspi


def find(accessible, role, name=None):
    if accessible is None:
        return None
    if accessible.getRoleName() == role and (name is None or accessible.name == name):
        return accessible
    for i in range(accessible.childCount):
        found = find(accessible.getChildAtIndex(i), role, name)
        if found is not None:
            return found
    return None


def control(role, name=None):
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == "fayin":
                app.clearCache()
                found = find(app, role, name)
                if found is not None:
                    return found
        time.sleep(0.1)
    sys.exit(f"atspi.py: no {role} {name or ''} of fayin on the accessibility bus")


def main():
    if sys.argv[1:2] == ["press"] and len(sys.argv) == 3:
        if not control("push button", sys.argv[2]).queryAction().doAction(0):
            sys.exit(f"atspi.py: {sys.argv[2]} refused its press")
    elif sys.argv[1:] == ["focus"]:
        if not control("text").queryComponent().grabFocus():
            sys.exit("atspi.py: the text box refused the focus")
    elif sys.argv[1:] == ["text"]:
        text = control("text").queryText()
        print(text.getText(0, text.characterCount))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
