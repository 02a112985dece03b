#!/usr/bin/python3
"""menu-search.py ROOT — the desktop entry of the package unpacked in ROOT as a desktop's menu
search finds it: GLib's own search of the installed entries (GDesktopAppInfo, which GNOME Shell
and other menus use), run under each locale with ROOT/usr/share as the only data directory and
ROOT/usr/bin on the path (GLib lists only entries whose program it finds). Each term of the table
must find fayin; the name the menu shows must be the locale's. Prints "ok: ..." or "FAIL: ..."
lines; exit status 1 on a failure.
"""
import os
import subprocess
import sys
import tempfile

# Locale, the name shown, the terms a user may type.
CASES = [
    ("C.UTF-8", "fayin", ["fayin", "speech", "pronunciation", "read aloud", "發音", "朗讀"]),
    ("zh_TW.UTF-8", "發音", ["發音", "朗讀", "文字發音", "speech", "pronunciation"]),
]


def search(terms):
    """In the child: prints, per term, whether fayin is found, then the shown name."""
    import gi

    gi.require_version("Gio", "2.0")
    from gi.repository import Gio

    for term in terms:
        found = any("fayin.desktop" in group for group in Gio.DesktopAppInfo.search(term))
        print(f"{'found' if found else 'missed'}\t{term}")
    try:
        name = Gio.DesktopAppInfo.new("fayin.desktop").get_name()
    except TypeError:  # no such entry, or its program is not on the path
        name = ""
    print(f"name\t{name}")


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--search":
        search(sys.argv[2].split("\n"))
        return 0
    root = os.path.abspath(sys.argv[1])
    failures = 0
    with tempfile.TemporaryDirectory() as home:
        for locale, name, terms in CASES:
            env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANGUAGE"))}
            # Only the package's entries: no user's, no system's.
            env.update(LANG=locale, LC_ALL=locale, HOME=home, XDG_DATA_HOME=home,
                       XDG_DATA_DIRS=os.path.join(root, "usr/share"),
                       PATH=os.path.join(root, "usr/bin") + os.pathsep + os.environ.get("PATH", ""))
            lines = subprocess.run([sys.executable, __file__, "--search", "\n".join(terms)], env=env,
                                   capture_output=True, text=True, check=True).stdout.splitlines()
            for line in lines:
                what, value = line.split("\t", 1)
                if what == "found":
                    print(f"ok: {locale}: '{value}' finds fayin")
                elif what == "missed":
                    print(f"FAIL: {locale}: '{value}' does not find fayin", file=sys.stderr)
                    failures += 1
                elif value == name:
                    print(f"ok: {locale}: the menu shows it as {value}")
                else:
                    print(f"FAIL: {locale}: the menu shows it as '{value}', not {name}", file=sys.stderr)
                    failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
