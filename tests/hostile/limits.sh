#!/usr/bin/env bash
# limits.sh PROGRAM PRESS_BUTTON HELPER — inside a private X server and sound server: the real program
# under the system's limits, as prlimit sets them.
# - A file-size limit smaller than the first stream: the program is not killed by SIGXFSZ
#   (status 153), the file stops at the limit with a header that says so, the log says why;
#   speaking to the sound server (whose client wants a 64 MiB memory file) it plays as usual.
# - A limit on processes that leaves no thread (run as nobody: root is not held to it): the
#   program says so and ends, rather than wait for ever without a window; the synthesis helper
#   says so and ends with the status the speech service tells apart from a crash.
# - Limits just above what the window needs, where Qt's own threads may be refused while it
#   starts: each start either ends with that message or gives a window that answers a press
#   (speaks, or says why not); never a window that is mapped and dead.
# - The limit reached when a dead helper is replaced (other processes of the user took its
#   place): the request says so, naming the limit, the window goes on, and once there is room
#   again the next press speaks.
set -euo pipefail
program=$1 press=$2 helper=$3
dir=$(mktemp -d)
chmod 755 "$dir"
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
fail=0
ok() { echo "ok: $*"; }
bad() { echo "FAIL: $*" >&2; fail=1; }

limit=32768
mkdir "$dir/wav"
FAYIN_AUDIO=wav:$dir/wav prlimit --fsize=$limit "$program" 2>"$dir/log" &
pid=$!
"$press" chinese
stream=$dir/wav/stream-0001.wav
told=
for _ in $(seq 100); do
    grep -q "ulimit -f" "$dir/log" && { told=1; break; }
    sleep 0.1
done
[ -n "$told" ] || bad "no log line about the size limit within 10 s"
if grep -q "stream-0001.wav: the file has reached the largest size this program may write" "$dir/log"; then
    ok "the log says the file reached the size limit"
else bad "the log does not say why the stream stopped: $(cat "$dir/log")"; fi
if python3 - "$stream" "$limit" <<'PY'
import os, struct, sys
path, limit = sys.argv[1], int(sys.argv[2])
head = open(path, "rb").read(44)
size = os.path.getsize(path)
data = struct.unpack("<I", head[40:44])[0]
print(f"{path}: {size} bytes, the header says {data} bytes of sound")
sys.exit(0 if size == limit and data == size - 44 else 1)
PY
then ok "the stream stops at the limit and its header says what it holds"
else bad "the stream does not say what it holds"; fi
if kill -0 "$pid" 2>/dev/null; then ok "the program runs on"; else bad "the program ended"; fi
kill "$pid"
status=0
wait "$pid" || status=$?
pid=
[ "$status" = 143 ] && ok "it ended on SIGTERM" || bad "it ended with status $status, not on SIGTERM"

prlimit --fsize=$limit "$program" 2>"$dir/log" &
pid=$!
"$press" english
playing=
for _ in $(seq 100); do
    pactl list sink-inputs 2>/dev/null | grep -q 'application.name = "fayin"' && { playing=1; break; }
    sleep 0.1
done
if [ -n "$playing" ] && kill -0 "$pid" 2>/dev/null && ! grep -q "is not played\|is not spoken" "$dir/log"; then
    ok "to the sound server under the limit the program plays"
else bad "to the sound server under the limit: $(cat "$dir/log")"; fi
kill "$pid" 2>/dev/null || true
wait "$pid" || true
pid=

# prlimit runs as nobody too, so that it sets the limit on the program's own process.
if [ "$(id -u)" != 0 ]; then
    echo "skip: the limit on processes is tried as nobody, which needs root"
    exit $fail
fi
status=0
out=$(timeout 20 setpriv --reuid=nobody --regid=nogroup --clear-groups \
    prlimit --nproc=1 env FAYIN_AUDIO=wav:$dir/wav "$program" 2>&1) || status=$?
if [ "$status" = 1 ] && grep -q "fayin cannot start. The threads its window needs cannot be started" <<<"$out" &&
    grep -q "ulimit -u" <<<"$out"; then
    ok "without threads to be had the program says so and ends: $out"
else bad "with no thread to be had it ended with status $status (124: it hung): $out"; fi
status=0
out=$(timeout 20 setpriv --reuid=nobody --regid=nogroup --clear-groups \
    prlimit --nproc=1 "$helper" </dev/null 2>&1 >/dev/null) || status=$?
if [ "$status" = 75 ] && grep -q "fayin-synth: a thread cannot be started" <<<"$out"; then
    ok "without threads to be had the helper says so and ends with status 75: $out"
else bad "with no thread to be had the helper ended with status $status: $out"; fi

rm -rf "$dir/near" && mkdir "$dir/near" && chmod 777 "$dir/near"
setpriv --reuid=nobody --regid=nogroup --clear-groups prlimit --nproc=40 \
    env FAYIN_AUDIO=wav:$dir/near "$program" >"$dir/near-log" 2>&1 &
pid=$!
"$press" english
spoken() { for _ in $(seq 200); do [ -s "$dir/near/stream-000$1.wav" ] && return 0; sleep 0.1; done; return 1; }
spoken 1 || bad "under a limit of 40 the first press was not spoken: $(cat "$dir/near-log")"
helper_pid=$(pgrep -P "$pid" fayin-synth || true)
# Forked by root and only then made nobody, the sleepers are not held to the limit: they fill it.
sleepers=()
for _ in $(seq 40); do
    setpriv --reuid=nobody --regid=nogroup --clear-groups sleep 300 &
    sleepers+=($!)
done
[ -n "$helper_pid" ] && kill -KILL "$helper_pid"
"$press" english
told=
for _ in $(seq 200); do grep -q "ulimit -u" "$dir/near-log" && { told=1; break; }; sleep 0.1; done
if [ -n "$told" ] && kill -0 "$pid" 2>/dev/null && [ ! -e "$dir/near/stream-0002.wav" ]; then
    ok "a helper that cannot be replaced at the limit is told: $(grep "ulimit -u" "$dir/near-log" | head -n 1)"
else bad "a helper replaced at the limit: $(cat "$dir/near-log")"; fi
kill "${sleepers[@]}" 2>/dev/null || true
wait "${sleepers[@]}" 2>/dev/null || true
"$press" english
spoken 2 && ok "with room again the next press speaks" ||
    bad "with room again the next press was not spoken: $(cat "$dir/near-log")"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
pid=

# The speech service's helper takes threads of the same user while the window starts, so a limit
# here is met at a different point in each start: several starts at each.
for limit in 10 10 10 10 10 11 11 11 12; do
    rm -rf "$dir/near" && mkdir "$dir/near" && chmod 777 "$dir/near"
    setpriv --reuid=nobody --regid=nogroup --clear-groups prlimit --nproc=$limit \
        env FAYIN_AUDIO=wav:$dir/near "$program" >"$dir/near-log" 2>&1 &
    pid=$!
    "$press" english 2>/dev/null || true
    outcome=dead
    for _ in $(seq 150); do
        if ! kill -0 "$pid" 2>/dev/null; then
            status=0
            wait "$pid" || status=$?
            pid=
            [ "$status" = 1 ] && grep -q "fayin cannot start.*(ulimit -u)" "$dir/near-log" && outcome=ended ||
                outcome="ended with status $status"
            break
        fi
        [ -s "$dir/near/stream-0001.wav" ] && { outcome=spoke; break; }
        grep -q "is not spoken" "$dir/near-log" && { outcome="said why not"; break; }
        sleep 0.1
    done
    case $outcome in
        ended | spoke | "said why not") ok "at ulimit -u $limit the program $outcome" ;;
        *) bad "at ulimit -u $limit the program $outcome: $(grep -v QStandardPaths "$dir/near-log")" ;;
    esac
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=
    fi
done
exit $fail
