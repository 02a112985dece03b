# Shared by the desktop tests (sourced): reporting, speech written to WAV files, and the
# program's end once its window is closed.
desktop_tests=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
atspi=$desktop_tests/../support/atspi-press
fail=0
ok() { echo "ok: $*"; }
bad() { echo "FAIL: $*" >&2; fail=1; }

# wait_for_speech WAV WHAT [SECONDS]: the file is complete (its size has stayed put for half a
# second) and holds speech a listener hears, for at least a third of a second, or within a
# fifth of SECONDS (what the engine alone makes of the same text).
wait_for_speech() {
    local wav=$1 what=$2 expected=${3:-} size=-1 same=0 heard
    for _ in $(seq 200); do
        local now
        now=$(stat -c %s "$wav" 2>/dev/null || echo -1)
        if [ "$now" -gt 44 ] && [ "$now" = "$size" ]; then
            same=$((same + 1))
            [ $same -ge 5 ] && break
        else
            same=0
        fi
        size=$now
        sleep 0.1
    done
    [ "$size" -gt 44 ] || { bad "$what: no speech written to $wav"; return; }
    local rate seconds
    rate=$(od -An -tu4 -j24 -N4 "$wav" | tr -d ' ')
    seconds=$(awk -v b="$size" -v r="$rate" 'BEGIN { printf "%.2f", (b - 44) / 2 / r }')
    if heard=$(tail -c +45 "$wav" | "$desktop_tests/../package/heard.py" /dev/stdin "$rate") &&
        awk -v s="$seconds" -v e="$expected" 'BEGIN { exit !(e == "" ? s > 0.33 : s > 0.8 * e && s < 1.2 * e) }'; then
        ok "$what: $seconds s of speech in $(basename "$wav") ($heard)"
    else
        bad "$what: $(basename "$wav") holds $seconds s${expected:+ (the engine alone: $expected s)}, $heard"
    fi
}

# start_for_keys [NAME=VALUE...]: the program ($program) with these settings, speaking to WAV
# files in $work/wav (its log in $work/fayin.log), with the keyboard in its text box; sets pid
# and window, and ends the script with every log in $work when no window comes.
start_for_keys() {
    env "$@" FAYIN_AUDIO="wav:$work/wav" "$program" >"$work/fayin.log" 2>&1 &
    pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1) ||
        { bad "no window"; cat "$work"/*.log >&2; exit 1; }
    # Without a window manager the window takes the keyboard only when told to.
    xdotool windowfocus --sync "$window"
    "$atspi" --window Form1 focus text GroupBox1
}

# wait_for_exit PID: the program ends by itself within 10 s, with status 0.
wait_for_exit() {
    local pid=$1 status=0
    if ! timeout 10 tail --pid="$pid" -f /dev/null; then
        bad "the window was closed but the program went on"
        kill "$pid" 2>/dev/null || true
    fi
    wait "$pid" || status=$?
    if [ $status = 0 ]; then ok "exit status 0 after the window closed"; else bad "exit status $status after the window closed"; fi
}

# start_weston ARGS...: headless weston on $XDG_RUNTIME_DIR/$WAYLAND_DISPLAY, its log in
# $work/weston.log; sets weston_pid, and ends the script once the socket has not come.
start_weston() {
    weston --backend=headless-backend.so --socket="$WAYLAND_DISPLAY" --use-pixman --idle-time=0 \
        --log="$work/weston.log" "$@" 2>/dev/null &
    weston_pid=$!
    for _ in $(seq 100); do
        [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && return
        sleep 0.05
    done
    bad "weston did not start"
    cat "$work/weston.log" >&2
    exit 1
}

# espeak_seconds TEXT: how long the Mandarin voice alone speaks TEXT at the Chinese button's rate.
espeak_seconds() {
    espeak-ng -v cmn-latn-pinyin -s 141 --stdout "$1" | wc -c | awk '{ printf "%.2f", ($1 - 44) / 2 / 22050 }'
}
