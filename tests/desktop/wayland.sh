#!/usr/bin/env bash
# wayland.sh PROGRAM WESTON_MODULE ARTIFACT_DIR — on a private session and accessibility bus
# (a11y-session), with no X server: weston with its headless backend in a private runtime
# directory and Qt on its native Wayland platform. The window shows in the compositor's own
# screenshot (kept as ARTIFACT_DIR/wayland-window.png), both buttons pressed through the
# accessibility tree speak to WAV files, and the program ends with status 0 when the compositor
# closes the window. at-spi reaches the window over the session bus, whatever the display.
set -uo pipefail
source "$(dirname "$0")/common.sh"
program=$1 module=$2 artifacts=$3
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/fy-wl.XXXXXX)  # mktemp makes it 0700, as a runtime directory must be
weston_pid= pid=
trap 'kill $pid $weston_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=fayin-wayland
unset DISPLAY
mkdir "$work/wav" "$work/shots"

# No fading in of the desktop or the window, so that a screenshot shows them as they stay.
printf '[shell]\nstartup-animation=none\nanimation=none\nclose-animation=none\n' >"$work/weston.ini"
# --debug lets weston-screenshooter read the output back; the module closes windows on SIGUSR1.
start_weston --width=1280 --height=800 --config="$work/weston.ini" --debug --modules="$module"

screenshot() {  # screenshot FILE: what the compositor shows now
    rm -f "$work/shots"/*.png
    (cd "$work/shots" && weston-screenshooter) && mv "$work/shots"/*.png "$1"
}
# The shell's background and panel are clients of their own: the output is black until they draw.
for _ in $(seq 50); do
    screenshot "$work/desktop.png" && [ "$(identify -format %k "$work/desktop.png")" -gt 1 ] && break
    sleep 0.1
done
[ -f "$work/desktop.png" ] || bad "weston-screenshooter took no picture"

QT_QPA_PLATFORM=wayland FAYIN_AUDIO="wav:$work/wav" "$program" >"$work/fayin.log" 2>&1 &
pid=$!
"$atspi" --window Form1 press "push button" 英文發音 "push button" 中文發音 || bad "the buttons could not be pressed"
wait_for_speech "$work/wav/stream-0001.wav" "英文發音"
wait_for_speech "$work/wav/stream-0002.wav" "中文發音"

# Shown: most of the 800 x 600 window's pixels differ from the bare desktop.
changed=0
for _ in $(seq 20); do
    screenshot "$work/window.png" &&
        changed=$(compare -metric AE "$work/desktop.png" "$work/window.png" null: 2>&1 | awk '{ printf "%d", $1 }')
    [ "$changed" -gt 300000 ] && break
    sleep 0.25
done
cp "$work/window.png" "$artifacts/wayland-window.png" 2>/dev/null
if [ "$changed" -gt 300000 ]; then
    ok "the window is on weston's output: $changed pixels changed ($artifacts/wayland-window.png)"
else
    bad "the window is not on weston's output ($changed pixels changed)"
fi

kill -USR1 "$weston_pid"
wait_for_exit "$pid"
pid=
[ $fail = 0 ] || { echo "--- fayin:" >&2; cat "$work/fayin.log" >&2; echo "--- weston:" >&2; cat "$work/weston.log" >&2; }
exit $fail
