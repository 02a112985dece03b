#!/usr/bin/env bash
# installed-program.sh BUILD_DIR — inside a private X server and accessibility bus
# (desktop-session --x, a11y-session): installs the build into a fresh prefix, checks that
# everything lands in its usual place, then starts the installed program with no settings but
# where speech goes, presses "英文發音" through the accessibility tree and waits for the speech.
set -euo pipefail
build=$1
prefix=$(mktemp -d /tmp/fayin-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

fail=0
for file in bin/fayin libexec/fayin/fayin-synth share/fayin/voices.conf \
            share/applications/fayin.desktop share/icons/hicolor/32x32/apps/fayin.png; do
    if [ -e "$prefix/$file" ]; then echo "ok: $file"; else echo "FAIL: $file not installed" >&2; fail=1; fi
done
[ "$(identify -format '%wx%h' "$prefix/share/icons/hicolor/32x32/apps/fayin.png")" = 32x32 ] ||
    { echo "FAIL: the icon is not 32 x 32" >&2; fail=1; }
grep -qx 'Exec=fayin' "$prefix/share/applications/fayin.desktop" ||
    { echo "FAIL: the desktop entry does not start fayin" >&2; fail=1; }
[ $fail = 0 ] || exit 1

# Run from elsewhere, so nothing of the build tree can be found by accident.
mkdir "$prefix/wav"
(cd / && env -u FAYIN_VOICES FAYIN_AUDIO="wav:$prefix/wav" "$prefix/bin/fayin") &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$prefix"' EXIT
# The installed program names itself "fayin" on the accessibility bus, as a screen reader lists it.
"$(dirname "$0")/../support/atspi-press" --app fayin --window Form1 press "push button" 英文發音 ||
    { echo "FAIL: the installed program showed no window with the button 英文發音" >&2; exit 1; }

wav="$prefix/wav/stream-0001.wav"
for _ in $(seq 200); do
    [ -s "$wav" ] && [ "$(soxi -s "$wav" 2>/dev/null || echo 0)" -gt 8000 ] && break
    sleep 0.1
done
samples=$(soxi -s "$wav" 2>/dev/null || echo 0)
[ "$samples" -gt 8000 ] || { echo "FAIL: the installed program spoke no English ($samples samples)" >&2; exit 1; }
echo "ok: the installed program spoke $samples samples"
