#!/usr/bin/python3
"""extents.py TITLE [ROLE NAME WIDTHxHEIGHT]...

Reads the extents of every showing object in the program's window TITLE through at-spi, as a
screen magnifier or a screen reader's mouse review does, in screen and in window coordinates.
In both, an object is as large as it is drawn: the window coordinates are the screen ones, or
the screen ones less the window's corner. Each ROLE NAME given must also have exactly that
size (the stored layout's, say). Prints one line per object and "FAIL: ..." for each fault;
exit status 1 on a fault. Needs atspi-press's session (see a11y-session).
"""
import importlib.machinery
import os
import sys

import pyatspi

here = os.path.dirname(os.path.abspath(__file__))
atspi_press = importlib.machinery.SourceFileLoader(
    "atspi_press", os.path.join(here, "..", "support", "atspi-press")).load_module()


def rect(component, coords):
    r = component.getExtents(coords)
    return r.x, r.y, r.width, r.height


def main():
    if len(sys.argv) < 2 or (len(sys.argv) - 2) % 3:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    title, wanted = sys.argv[1], sys.argv[2:]
    client = atspi_press.Client("fayin", title, 5)
    try:
        for role, name in zip(wanted[0::3], wanted[1::3]):
            client.control(role, name)  # the window and the controls are up
        window = client.until(f"no window {title!r}", lambda: next(iter(client.roots()), None))
    except atspi_press.NotFound as error:
        print(f"FAIL: {error}", file=sys.stderr)
        return 1
    sizes = {(role, name): tuple(int(v) for v in size.split("x"))
             for role, name, size in zip(wanted[0::3], wanted[1::3], wanted[2::3])}
    corner = rect(window.queryComponent(), pyatspi.DESKTOP_COORDS)[:2]

    faults = count = 0
    seen = set()
    for accessible, depth in atspi_press.walk(window):
        if not atspi_press.has_state(accessible, pyatspi.STATE_SHOWING):
            continue
        role, name = accessible.getRoleName(), accessible.name
        try:
            component = accessible.queryComponent()
        except NotImplementedError:  # nothing with a place on the screen
            continue
        screen, local = rect(component, pyatspi.DESKTOP_COORDS), rect(component, pyatspi.WINDOW_COORDS)
        print(f"{'  ' * depth}{role} | {atspi_press.escaped(name)}: screen {screen}, window {local}")
        count += 1
        if local[2:] != screen[2:]:
            print(f"FAIL: {role} {name!r} is {screen[2]}x{screen[3]} on the screen but "
                  f"{local[2]}x{local[3]} in window coordinates", file=sys.stderr)
            faults += 1
        shifted = (screen[0] - corner[0], screen[1] - corner[1])
        if local[:2] not in (screen[:2], shifted):
            print(f"FAIL: {role} {name!r} stands at {local[:2]} in window coordinates, neither at its "
                  f"screen place {screen[:2]} nor at {shifted} from the window's corner", file=sys.stderr)
            faults += 1
        if (role, name) in sizes:
            seen.add((role, name))
            if screen[2:] != sizes[role, name]:
                print(f"FAIL: {role} {name!r} is {screen[2]}x{screen[3]}, not "
                      f"{sizes[role, name][0]}x{sizes[role, name][1]}", file=sys.stderr)
                faults += 1
    for role, name in sizes.keys() - seen:
        print(f"FAIL: no showing {role} {name!r} in {title!r}", file=sys.stderr)
        faults += 1
    if not faults:
        print(f"the {count} objects showing in {title!r} read their true extents")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
