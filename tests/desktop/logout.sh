#!/usr/bin/env bash
# logout.sh PROGRAM — inside a private X server and accessibility bus (desktop-session --x,
# a11y-session): the real program ended by SIGTERM mid-speech, as at logout. Minutes of English
# are typed into the text box and spoken to WAV files; while the file grows the program gets
# SIGTERM. It ends by that signal, its helper goes with it, and the file's header says what the
# file holds (the header follows each write, so at most the write the signal came between is
# left out of it), so that a player plays all of it.
set -uo pipefail
source "$(dirname "$0")/common.sh"
program=$1
work=$(mktemp -d /tmp/fy-logout.XXXXXX)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/wav"

start_for_keys

# Forty lines are some twenty minutes of speech, which the helper takes seconds to make.
line="One two three four five six seven eight nine ten, eleven twelve thirteen fourteen fifteen,"
line+=" sixteen seventeen eighteen nineteen twenty, and then all the way back down to one again."
text=$(for _ in $(seq 40); do printf '%s ' "$line"; done)
xdotool key ctrl+a
xdotool type --delay 0 "$text"
typed=$("$atspi" --window Form1 text text GroupBox1)
[ "$typed" = "$text" ] || { bad "the text box holds ${#typed} characters, not the ${#text} typed"; exit 1; }
"$atspi" --window Form1 press "push button" 英文發音

# SIGTERM once the file holds a quarter of a megabyte and is still growing.
stream=$work/wav/stream-0001.wav
size() { stat -c %s "$stream" 2>/dev/null || echo 0; }
deadline=$((SECONDS + 60)) before=0
while [ $SECONDS -lt $deadline ]; do
    now=$(size)
    [ "$before" -gt $((256 << 10)) ] && [ "$now" -gt "$before" ] && break
    before=$now
    sleep 0.02
done
[ "$now" -gt "$before" ] && [ "$before" -gt $((256 << 10)) ] ||
    { bad "no growing file within 60 s: $stream holds $now bytes"; cat "$work/fayin.log" >&2; exit 1; }
helpers=$(pgrep -P "$pid")
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 143 ] && ok "the program ended on SIGTERM" || bad "the program ended with status $status, not on SIGTERM"
for helper in $helpers; do
    timeout 5 tail --pid="$helper" -f /dev/null || bad "the helper $helper outlived the program by 5 s"
done
[ -z "$helpers" ] || ok "its helper went with it"

# What a player reads of the file (sox) against what the file holds after its 44-byte header:
# one write of the service is at most 4096 samples.
held=$(( ($(size) - 44) / 2 ))
told=$(soxi -s "$stream" 2>/dev/null || echo 0)
report="$held samples ($(soxi -d "$stream" 2>/dev/null) as sox reads it), $told of them in the header"
if [ "$told" -gt $((64 << 10)) ] && [ "$told" -le "$held" ] && [ $((held - told)) -le 4096 ]; then
    ok "the cut file says what it holds: $report"
else bad "the cut file's header is wrong: $report"; fi
[ $fail = 0 ] || cat "$work/fayin.log" >&2
exit $fail
