#!/usr/bin/env bash
# window-under-x.sh PROGRAM ARTIFACT_DIR — inside a private X server (no window manager):
# starts the program, checks its window's title, place and client size, and saves a
# screenshot of the window as ARTIFACT_DIR/main-window.png; then closes the window as its
# close box would and expects the program to end with status 0.
set -euo pipefail
program=$1 artifacts=$2
mkdir -p "$artifacts"

"$program" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true' EXIT

window=$(timeout 20 xdotool search --sync --name '^Form1$' | head -n 1) || true
[ -n "$window" ] || { echo "FAIL: no window titled Form1 appeared" >&2; exit 1; }
# The window is drawn once two screenshots in a row are the same and not blank: a drawn window
# has many colours (background, text, frames, the Chinese captions).
shot="$artifacts/main-window.png"
drawn= previous= colours=0
for _ in $(seq 100); do
    if import -window "$window" "$shot" 2>/dev/null; then
        colours=$(convert "$shot" -format '%k' info:)
        pixels=$(convert "$shot" rgb:- | md5sum)
        [ "$colours" -gt 8 ] && [ "$pixels" = "$previous" ] && { drawn=1; break; }
        previous=$pixels
    fi
    sleep 0.1
done

fail=0
expect() {  # expect WHAT ACTUAL WANTED
    if [ "$2" = "$3" ]; then echo "ok: $1 = $2"; else echo "FAIL: $1 = $2, expected $3" >&2; fail=1; fi
}
info=$(xwininfo -id "$window")
field() { sed -n "s/^ *$1: *//p" <<<"$info"; }
expect title "$(xdotool getwindowname "$window")" Form1
expect position "$(field 'Absolute upper-left X'),$(field 'Absolute upper-left Y')" 192,114
# No window manager draws a frame here: the X window is the client area, 800 x 600 less the frame.
expect size "$(field Width)x$(field Height)" 792x566
expect mapped "$(field 'Map State')" IsViewable

[ -n "$drawn" ] || { echo "FAIL: the window was not drawn within 10 s (its screenshot: $colours colours)" >&2; fail=1; }
echo "screenshot: $shot"

"$(dirname "$0")/close-window.py" "$window"
for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the program went on after its window was closed" >&2
    fail=1
else
    status=0
    wait "$pid" || status=$?
    expect "exit status" "$status" 0
fi
exit $fail
