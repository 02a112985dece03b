#!/usr/bin/env bash
# closed-descriptors.sh PROGRAM HELPER REQUESTS PRESS_BUTTON — inside a private X server:
# the helper, and the program with it, started with descriptors 0-2 closed, still speak. The
# helper answers the speak requests of the file REQUESTS; the program is pressed as a user
# would and must write its stream, with /dev/null standing in for 0-2.
set -euo pipefail
program=$1 helper=$2 requests=$3 press=$4
dir=$(mktemp -d)
pid=
trap '[ -z "$pid" ] || kill "$pid" 2>/dev/null || true; rm -rf "$dir"' EXIT
fail=0

# The first speak request of REQUESTS, sent to the helper started with 2 closed; its answer
# must hold sound, then the frame that says done (103), not an early end.
if python3 - "$helper" "$requests" <<'PY'
import os, struct, subprocess, sys
first = open(sys.argv[2], "rb").read()
request = first[: 8 + struct.unpack("<I", first[4:8])[0]]
helper = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                          preexec_fn=lambda: os.close(2))
helper.stdin.write(request)
helper.stdin.flush()
audio = 0
while True:
    header = helper.stdout.read(8)
    if len(header) < 8:
        print(f"the helper ended after {audio} bytes of sound", file=sys.stderr)
        sys.exit(1)
    kind, length = struct.unpack("<II", header)
    helper.stdout.read(length)
    audio += length if kind == 102 else 0
    if kind in (103, 104):
        break
helper.stdin.close()
helper.wait(10)
print(f"ok: the helper with 2 closed spoke {audio} bytes")
sys.exit(0 if kind == 103 and audio > 10000 else 1)
PY
then :; else echo "FAIL: the helper with 2 closed did not speak" >&2; fail=1; fi

mkdir "$dir/wav"
FAYIN_AUDIO=wav:$dir/wav "$program" <&- >&- 2>&- &
pid=$!
"$press" english
stream=$dir/wav/stream-0001.wav
complete() {  # the header's sizes match the file: the stream was ended
    python3 - "$1" <<'PY'
import os, struct, sys
data = open(sys.argv[1], "rb").read(44)
size = os.path.getsize(sys.argv[1])
sys.exit(0 if len(data) == 44 and struct.unpack("<I", data[4:8])[0] == size - 8 and size > 44 else 1)
PY
}
for _ in $(seq 200); do
    [ -f "$stream" ] && complete "$stream" && break
    sleep 0.1
done
if [ -f "$stream" ] && complete "$stream"; then echo "ok: the program with 0-2 closed spoke $(stat -c %s "$stream") bytes"
else echo "FAIL: the program with 0-2 closed wrote no complete stream" >&2; fail=1; fi
for fd in 0 1 2; do
    target=$(readlink "/proc/$pid/fd/$fd" || true)
    if [ "$target" = /dev/null ]; then echo "ok: descriptor $fd is /dev/null"
    else echo "FAIL: descriptor $fd is '$target', not /dev/null" >&2; fail=1; fi
done
kill "$pid"
wait "$pid" 2>/dev/null || true
pid=
exit $fail
