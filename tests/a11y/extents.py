#!/usr/bin/python3
"""extents.py TITLE [ROLE NAME X,Y,WxH]...
   extents.py --listing FILE [ROLE NAME X,Y,WxH]...

Reads the extents of every showing object in the program's window TITLE through at-spi, as a
screen magnifier or a screen reader's mouse review does, in screen and in window coordinates,
prints them one line per object, and judges them; with --listing it judges such a listing
printed before instead. Each ROLE NAME given must stand at X,Y from the window's corner on the
screen and be WxH large (the stored layout's place and size). Prints "FAIL: ..." for each fault;
exit status 1 on a fault. Reading needs atspi-press's session (see a11y-session).

What is right, under Qt 6.4's at-spi bridge: every object is as large as it is drawn, lies
inside its window, and reads the same in window coordinates as on the screen. The bridge moves
an object into window coordinates only below an object with the Window role, and then moves its
top left corner alone, so that its size grows by where the window stands (a 75x25 button read
267x139 in a window at 192,114). Forms are given another role for that reason (Forms.cpp);
message boxes are dialogs and never had it. Window coordinates that are the screen ones less
the window's corner, with true sizes, are not to be had from this bridge, so they are a fault
here too: they would mean the role came back, or the bridge changed, and this file with it.
"""
import importlib.machinery
import os
import re
import sys

here = os.path.dirname(os.path.abspath(__file__))
LINE = re.compile(r"^( *)(.*?) \| (.*): screen \((-?\d+), (-?\d+), (\d+), (\d+)\), "
                  r"window \((-?\d+), (-?\d+), (\d+), (\d+)\)$")


def describe(depth, role, name, screen, local):
    name = name.replace("\\", "\\\\").replace("\n", "\\n")
    return f"{'  ' * depth}{role} | {name}: screen {screen}, window {local}"


def parse(lines):
    """(role, name, screen, window) of each object line of a listing, the window first."""
    objects = []
    for line in lines:
        match = LINE.match(line.rstrip("\n"))
        if match:
            numbers = tuple(int(v) for v in match.groups()[3:])
            objects.append((match[2], match[3], numbers[:4], numbers[4:]))
    return objects


def judge(objects, wanted):
    """The faults of the objects read (the window first), against the places and sizes wanted."""
    faults = []
    if not objects:
        return ["no object was read"]
    wx, wy, ww, wh = objects[0][2]
    seen = set()
    for role, name, screen, local in objects:
        x, y, w, h = screen
        if local != screen:
            grown = (local[2] - w, local[3] - h)
            why = (f", its size grown by {grown[0]}x{grown[1]}: the bridge's window coordinates under a Window role"
                   if grown != (0, 0) else "")
            faults.append(f"{role} {name!r} reads {local} in window coordinates but {screen} on the screen{why}")
        if x < wx or y < wy or x + w > wx + ww or y + h > wy + wh:
            faults.append(f"{role} {name!r} at {screen} is not inside its window {objects[0][2]}")
        if (role, name) in wanted:
            seen.add((role, name))
            place = (x - wx, y - wy, w, h)
            if place != wanted[role, name]:
                faults.append(f"{role} {name!r} stands at {place[:2]} in its window, {w}x{h} large, not at "
                              f"{wanted[role, name][:2]}, {wanted[role, name][2]}x{wanted[role, name][3]}")
    faults += [f"no showing {role} {name!r}" for role, name in wanted.keys() - seen]
    return faults


def load_atspi_press():
    """atspi-press as a module; it needs pyatspi, which judging a listing does not."""
    return importlib.machinery.SourceFileLoader(
        "atspi_press", os.path.join(here, "..", "support", "atspi-press")).load_module()


def read(atspi_press, title, wanted):
    """The showing objects of the live window TITLE, the window first, as parse() gives them."""
    pyatspi = atspi_press.pyatspi
    client = atspi_press.Client("fayin", title, 5)
    for role, name in wanted:
        client.control(role, name)  # the window and the controls are up
    window = client.until(f"no window {title!r}", lambda: next(iter(client.roots()), None))

    def extents(component, coords):
        r = component.getExtents(coords)
        return r.x, r.y, r.width, r.height

    objects = []
    for accessible, depth in atspi_press.walk(window):
        if not atspi_press.has_state(accessible, pyatspi.STATE_SHOWING):
            continue
        try:
            component = accessible.queryComponent()
        except NotImplementedError:  # nothing with a place on the screen
            continue
        role, name = accessible.getRoleName(), accessible.name or ""
        screen = extents(component, pyatspi.DESKTOP_COORDS)
        local = extents(component, pyatspi.WINDOW_COORDS)
        print(describe(depth, role, name, screen, local))
        objects.append((role, name, screen, local))
    return objects


def place(text):
    x, y, size = re.fullmatch(r"(-?\d+),(-?\d+),(\d+x\d+)", text).groups()
    return (int(x), int(y)) + tuple(int(v) for v in size.split("x"))


def main(argv):
    listing = len(argv) > 2 and argv[1] == "--listing"
    rest = argv[3:] if listing else argv[2:]
    if len(argv) < 2 or len(rest) % 3:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    wanted = {(role, name): place(where) for role, name, where in zip(rest[0::3], rest[1::3], rest[2::3])}
    if listing:
        with open(argv[2], encoding="utf-8") as file:
            objects, title = parse(file), argv[2]
    else:
        title, atspi_press = argv[1], load_atspi_press()
        try:
            objects = read(atspi_press, title, wanted)
        except atspi_press.NotFound as error:
            print(f"FAIL: {error}", file=sys.stderr)
            return 1
    faults = judge(objects, wanted)
    for fault in faults:
        print(f"FAIL: {fault}", file=sys.stderr)
    if not faults:
        print(f"the {len(objects)} objects showing in {title!r} read their true extents")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
