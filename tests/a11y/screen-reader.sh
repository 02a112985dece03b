#!/usr/bin/env bash
# screen-reader.sh PROGRAM CATALOGUE ARTIFACT_DIR — inside a private X server and an accessibility bus
# with the screen-reader switch on (desktop-session --x, a11y-session): uses the program only
# through the accessibility tree, as Orca does. The window is a frame named by its title, the
# controls are named by what they show, never by their component names; the two buttons speak when their press action is done; the text
# box's text reads back; every object's extents are its true size and place, in screen and in
# window coordinates; and when speaking fails the boxes read out their caption, text and
# buttons, answer through them and close once answered. The tree as read is kept as ARTIFACT_DIR/a11y-tree.txt,
# with its extents as ARTIFACT_DIR/a11y-extents.txt.
set -euo pipefail
program=$1 good_catalogue=$2 artifacts=$3
here=$(dirname "$0")
atspi=$here/../support/atspi-press
a11y() { "$atspi" --timeout 5 "$@"; }  # once the window is up, what it shows is there at once
close_window=$here/../app/close-window.py
mkdir -p "$artifacts"
work=$(mktemp -d /tmp/fayin-a11y.XXXXXX)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$work"' EXIT

fail=0 pressed=0
ok() { echo "ok: $*"; }
bad() { echo "FAIL: $*" >&2; fail=1; }
expect() {  # expect WHAT ACTUAL WANTED
    if [ "$2" = "$3" ]; then ok "$1 = $2"; else bad "$1 = $2, expected $3"; fi
}

start() {  # start ENV... — the program with these settings, and its window on the bus
    env "$@" "$program" >>"$work/program.log" 2>&1 &
    pid=$!
    "$atspi" --window Form1 tree >/dev/null ||
        { cat "$work/program.log" >&2; bad "the window never showed on the accessibility bus"; exit 1; }
}

# Closes the window as its close box would; the program must end with status 0.
stop() {
    local window status=0
    window=$(xdotool search --name '^Form1$' | head -n 1)
    "$close_window" "$window"
    for _ in $(seq 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    wait "$pid" || status=$?
    pid=
    expect "exit status" "$status" 0
}

wait_for_speech() {  # wait_for_speech WAV WHAT
    local samples=0
    for _ in $(seq 200); do
        samples=$(soxi -s "$1" 2>/dev/null || echo 0)
        [ "$samples" -gt 8000 ] && break
        sleep 0.05
    done
    if [ "$samples" -gt 8000 ]; then ok "$2: $samples samples in $(basename "$1")"; else bad "$2: no speech in $1"; fi
}

# --- The window as a screen reader reads it, and both buttons pressed through it.
mkdir "$work/wav"
start FAYIN_AUDIO="wav:$work/wav"
a11y --window Form1 tree >"$artifacts/a11y-tree.txt"
sed 's/^/  /' "$artifacts/a11y-tree.txt"
expect "the window" "$(head -n 1 "$artifacts/a11y-tree.txt")" "frame | Form1"
for name in Edit1 En_Speech_Button GB_Speech_Button PageControl1 TabSheet1 TabSheet2; do
    ! grep -q " | $name\$" "$artifacts/a11y-tree.txt" || bad "a control is read by its component name $name"
done
expect "text box" "$(a11y --window Form1 text text GroupBox1)" "新注音輸入法 Microsoft"
# Magnifiers and mouse review place what they read by its extents: each control where the
# stored layout puts it and as large, in window coordinates as on the screen (extents.py says
# why), the window where X put it.
if "$here/extents.py" Form1 frame Form1 0,0,792x566 text GroupBox1 10,132,273x25 \
        "push button" 英文發音 10,164,75x25 "push button" 中文發音 122,164,75x25 >"$artifacts/a11y-extents.txt"; then
    ok "$(tail -n 1 "$artifacts/a11y-extents.txt")"
else
    bad "extents (all of them in $artifacts/a11y-extents.txt)"
fi
window=$(xdotool search --name '^Form1$' | head -n 1)
expect "the frame's screen extents" "$(sed -n 's/^frame | Form1: screen (\([^)]*\)).*/\1/p' "$artifacts/a11y-extents.txt")" \
    "$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF }
                                     /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x ", " y ", " w ", " h }')"
for button in 英文發音 中文發音; do
    if a11y --window Form1 press "push button" "$button"; then
        wait_for_speech "$work/wav/stream-000$((++pressed)).wav" "$button"
    else
        bad "no push button $button to press"
    fi
done
stop

# --- Speaking made to fail: first no voice catalogue, then, with it back, no sound server.
# Each box must read out in full and take its answer through the tree.
catalogue=$work/voices.conf
start FAYIN_VOICES="$catalogue" FAYIN_AUDIO=default PULSE_SERVER="unix:$work/no-sound-server"

a11y --window Form1 press "push button" 英文發音
box=$(a11y dialog) || true
printf '%s\n' "$box" | sed 's/^/  /'
expect "error box caption" "$(sed -n 's/^caption: //p' <<<"$box")" "$(basename "$program")"
grep -qF "text: The voice catalogue cannot be read. $catalogue: No such file or directory" <<<"$box" ||
    bad "the error box does not say why"
expect "error box buttons" "$(sed -n 's/^button: //p' <<<"$box" | paste -sd,)" OK
"$here/extents.py" "$(basename "$program")" >"$work/box-extents.txt" && ok "$(tail -n 1 "$work/box-extents.txt")" ||
    bad "the error box's extents: $(cat "$work/box-extents.txt")"
a11y --window "$(basename "$program")" press "push button" OK || bad "the error box took no answer"
# The answer closes the box a moment after the press; until then the next press would find it.
a11y --window "$(basename "$program")" gone || bad "the error box stayed after its answer"

cp "$good_catalogue" "$catalogue"
a11y --window Form1 press "push button" 英文發音
box=$(a11y dialog) || true
printf '%s\n' "$box" | sed 's/^/  /'
expect "question box caption" "$(sed -n 's/^caption: //p' <<<"$box")" "HRCHECK: "
grep -qF "No sound output is available. The sound server unix:$work/no-sound-server cannot be reached" <<<"$box" ||
    bad "the question box does not say why"
grep -qF 'Press [Y]es to terminate, [N]o to continue and [C]ancel to Debug' <<<"$box" ||
    bad "the question box does not say what its answers do"
expect "question box buttons" "$(sed -n 's/^button: //p' <<<"$box" | paste -sd,)" Yes,No,Cancel
"$here/extents.py" "HRCHECK: " >"$work/box-extents.txt" && ok "$(tail -n 1 "$work/box-extents.txt")" ||
    bad "the question box's extents: $(cat "$work/box-extents.txt")"
a11y --window "HRCHECK: " press "push button" No || bad "the question box took no answer"
a11y --window "HRCHECK: " gone || bad "the question box stayed after its answer"
# No means go on: the window stays and still answers.
a11y --window Form1 text text GroupBox1 >/dev/null || bad "the window went with the box"
stop

exit $fail
