#!/usr/bin/env bash
# no-qt-wayland.sh PROGRAM PLATFORMS_DIR — inside a private X server (desktop-session --x): the
# program on a Wayland desktop (weston, headless, XDG_SESSION_TYPE=wayland) as it runs where
# qt6-wayland is not installed: PLATFORMS_DIR, Qt's platform plugins, is seen without the
# Wayland ones, in a mount namespace of the program's own. With the X server beside the
# compositor, Qt falls back on it and the window opens; with no X server, the program ends
# with status 1 and a line that names the package to install, instead of aborting.
# Needs root for the mount namespace.
set -uo pipefail
source "$(dirname "$0")/../desktop/common.sh"
program=$1 platforms=$2
[ "$(id -u)" = 0 ] && unshare -m true 2>/dev/null ||
    { echo "SKIP: hiding qt6-wayland's plugins needs root and mount namespaces"; exit 77; }
work=$(mktemp -d /tmp/fy-nowl.XXXXXX)  # 0700, as a runtime directory must be
weston_pid= pid=
trap 'kill $pid $weston_pid 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

mkdir "$work/platforms"
find "$platforms" -maxdepth 1 -name '*.so' ! -name 'libqwayland-*' -exec cp {} "$work/platforms/" \;
export XDG_RUNTIME_DIR=$work WAYLAND_DISPLAY=fayin-wayland XDG_SESSION_TYPE=wayland FAYIN_AUDIO=none
start_weston

# Runs the command that follows it where the platform plugins are those copied.
without_qt_wayland=(unshare -m sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$work/platforms" "$platforms")

# Beside an X server (XWayland, say): Qt takes X instead.
"${without_qt_wayland[@]}" "$program" >"$work/with-x.log" 2>&1 &
pid=$!
if window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1) && [ -n "$window" ]; then
    ok "with an X server beside the compositor, the window opens on X"
    python3 "$(dirname "$0")/close-window.py" "$window"
    wait_for_exit "$pid"
else
    bad "with an X server beside the compositor, no window opened"
    cat "$work/with-x.log" >&2
fi
pid=

# The compositor alone.
status=0
env -u DISPLAY timeout 20 "${without_qt_wayland[@]}" "$program" >"$work/alone.log" 2>&1 || status=$?
if [ $status = 1 ] && grep -q 'Install the package qt6-wayland' "$work/alone.log"; then
    ok "with the compositor alone: status 1 and \"$(cat "$work/alone.log")\""
else
    bad "with the compositor alone: status $status (134 is an abort), saying:"
    cat "$work/alone.log" >&2
fi
exit $fail
