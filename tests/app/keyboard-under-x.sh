#!/usr/bin/env bash
# keyboard-under-x.sh PROGRAM — inside a private X server and accessibility bus (desktop-session
# --x, a11y-session): the buttons pressed from the keyboard alone, with real key presses through
# the X server (XTest). Return in the text box presses nothing; Tab to 英文發音 and Return speaks
# English, Tab to 中文發音 and the keypad's Enter speaks Mandarin, Shift+Tab back and Space speaks
# English again; nothing more is spoken before a click that follows the keys. Which button spoke is told by the sample rate of what
# it wrote (flite's voice and espeak-ng's differ).
set -uo pipefail
source "$(dirname "$0")/../desktop/common.sh"
program=$1
work=$(mktemp -d /tmp/fy-keys.XXXXXX)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/wav"

start_for_keys

# press KEYS... WHAT: the keys, then speech in the next WAV file.
presses=0
press() {
    xdotool key --delay 50 "${@:1:$#-1}"
    wait_for_speech "$work/wav/stream-000$((++presses)).wav" "${*: -1}"
}
rate() { od -An -tu4 -j24 -N4 "$work/wav/stream-000$1.wav" 2>/dev/null | tr -d ' '; }

xdotool key Return  # in the text box: no button is the default one
press Tab Return "Return on 英文發音"
press Tab KP_Enter "Enter on 中文發音"
press shift+Tab space "Space on 英文發音"
# The English voice and the Mandarin one write at different rates.
rates="$(rate 1) $(rate 2) $(rate 3)"
read -r first second third <<<"$rates"
[ -n "$third" ] && [ "$first" = "$third" ] && [ "$first" != "$second" ] &&
    ok "English, Mandarin, English spoken ($rates Hz)" || bad "not English, Mandarin, English: $rates Hz"
# Nothing more was spoken: a click comes to the window after the keys (XTest keeps one order),
# so a request that any key made more would come before the click's, and be English (Return,
# Space) or sit between the two English ones (Enter).
"$(dirname "$0")/../support/press-button" chinese
wait_for_speech "$work/wav/stream-0004.wav" "a click on 中文發音 after the keys"
extra=$(find "$work/wav" -name 'stream-*.wav' ! -name 'stream-000[1234].wav' -printf '%f ')
[ -z "$extra" ] && [ "$(rate 4)" = "$second" ] && ok "three presses, three requests" ||
    bad "more was spoken: the next request is at $(rate 4) Hz, then ${extra:-nothing}"

python3 "$(dirname "$0")/close-window.py" "$window"
wait_for_exit "$pid"
pid=
[ $fail = 0 ] || cat "$work/fayin.log" >&2
exit $fail
