#!/usr/bin/env bash
# chinese-input.sh PROGRAM — inside a private X server and accessibility bus (desktop-session --x,
# a11y-session): with fcitx5 and its Chewing engine as the input method, as a Taiwanese user types,
# the Zhuyin keys su3cl3 and Return make 你好 in the text box (read back as a screen reader
# reads it), and 中文發音 then speaks it.
set -uo pipefail
source "$(dirname "$0")/common.sh"
program=$1
work=$(mktemp -d /tmp/fy-ime.XXXXXX)
pids=()
pid=
trap 'kill "${pids[@]}" $pid 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

# A user's fcitx5 set up for Chewing, active in every new text box.
mkdir -p "$work/config/fcitx5" "$work/wav"
cat >"$work/config/fcitx5/profile" <<'CONF'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=chewing

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=chewing
Layout=

[GroupOrder]
0=Default
CONF
printf '[Behavior]\nActiveByDefault=True\n' >"$work/config/fcitx5/config"
export HOME=$work XDG_CONFIG_HOME=$work/config
fcitx5 --disable=wayland,waylandim >"$work/fcitx5.log" 2>&1 &
pids+=($!)
# Asking fcitx5 anything before it holds its name would start a second one by bus activation.
for _ in $(seq 100); do
    dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.fcitx.Fcitx5 2>/dev/null | grep -q true && break
    sleep 0.1
done

start_for_keys QT_IM_MODULE=fcitx
xdotool key --delay 30 ctrl+a BackSpace
im=$(fcitx5-remote -n)
[ "$im" = chewing ] && ok "the text box's input method is $im" || bad "the text box's input method is '$im', not chewing"
xdotool type --delay 40 su3cl3
xdotool key Return
text=
for _ in $(seq 50); do
    text=$("$atspi" --window Form1 text text GroupBox1)
    [ "$text" = 你好 ] && break
    sleep 0.1
done
[ "$text" = 你好 ] && ok "su3cl3 typed: the text box reads $text" || bad "su3cl3 typed: the text box reads '$text', not 你好"

"$atspi" --window Form1 press "push button" 中文發音
wait_for_speech "$work/wav/stream-0001.wav" "中文發音 after typing" "$(espeak_seconds 你好)"

python3 "$desktop_tests/../app/close-window.py" "$window"
wait_for_exit "$pid"
pid=
[ $fail = 0 ] || { echo "--- fayin:" >&2; cat "$work/fayin.log" >&2; echo "--- fcitx5:" >&2; cat "$work/fcitx5.log" >&2; }
exit $fail
