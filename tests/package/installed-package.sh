#!/usr/bin/env bash
# installed-package.sh DEB_DIR SUPPORT_DIR — installs the package as a user would
# (apt-get install ./fayin_*.deb, apt resolving its dependencies), fetches a piper voice with the
# installed fayin-get-voice, starts /usr/bin/fayin with no settings in a private X server, sound
# server and accessibility bus, presses 英文發音 through the accessibility tree, hears it on the
# sink's monitor (from the piper voice where the package carries ONNX Runtime, else from flite),
# closes the window (status 0), and purges the package again, leaving none of its files behind.
# Needs root: it changes the system.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --inside ]; then
    # In the private session: DISPLAY, PULSE_SERVER and the accessibility bus are set.
    work=$2
    source "$here/../desktop/common.sh"
    # No settings: a fresh home, none of the platform layer's variables, run from elsewhere.
    (cd / && exec env -u FAYIN_AUDIO -u FAYIN_VOICES -u FAYIN_ANSI_CODEPAGE HOME="$work/home" \
        /usr/bin/fayin >"$work/fayin.log" 2>&1) &
    pid=$!
    parec -d fayin_null.monitor --format=s16le --rate=22050 --channels=1 >"$work/heard.raw" &
    recorder=$!
    trap 'kill "$pid" "$recorder" 2>/dev/null || true; wait 2>/dev/null || true' EXIT
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1) ||
        { bad "the installed program showed no window"; cat "$work/fayin.log" >&2; exit 1; }
    "$atspi" --window Form1 press "push button" 英文發音 || bad "英文發音 could not be pressed"
    # Which voice spoke, as the sound server sees it: each engine's stream has its own rate.
    rate=
    for _ in $(seq 100); do
        rate=$(pactl list sink-inputs | sed -n 's/^[[:space:]]*Sample Specification: .* \([0-9]*\)Hz$/\1/p' | head -n 1)
        [ -n "$rate" ] && break
        sleep 0.1
    done
    if [ -e /usr/lib/fayin/onnxruntime/libonnxruntime.so.1 ]; then
        want=22050 voice="the piper voice en_US-ljspeech-medium"
    else
        want=16000 voice="flite (the package has no ONNX Runtime)"
    fi
    [ "$rate" = $want ] && ok "英文發音 spoke with $voice: its stream is at $rate Hz" ||
        bad "英文發音's stream is at '$rate' Hz, not the $want Hz of $voice"
    heard=
    for _ in $(seq 100); do
        heard=$("$here/heard.py" "$work/heard.raw") && break
        sleep 0.1
    done
    case $heard in
        heard*) ok "英文發音 heard on the sink's monitor ($heard: ms into the recording, peak dBFS)" ;;
        *) bad "英文發音: nothing heard above -40 dBFS in 10 s ($heard)" ;;
    esac
    python3 "$here/../app/close-window.py" "$window"
    wait_for_exit "$pid"
    [ ! -e "$work/home/.cache/Microsoft" ] && ok "the speech left no telemetry store in the user's home" ||
        bad "ONNX Runtime's telemetry store is in the user's home: $(find "$work/home/.cache/Microsoft")"
    [ $fail = 0 ] || cat "$work/fayin.log" >&2
    exit $fail
fi

deb_dir=$1 support=$2
[ "$(id -u)" = 0 ] || { echo "SKIP: installing a package system-wide needs root"; exit 77; }
deb=$(ls "$deb_dir"/fayin_*.deb)
if dpkg-query -W -f='${Status}' fayin 2>/dev/null | grep -q installed; then
    echo "FAIL: a fayin package is installed already, which this test would replace and purge;" \
        "apt-get purge fayin first" >&2
    exit 1
fi

work=$(mktemp -d /tmp/fayin-package.XXXXXX)
apt_opts=(-y -q -o DPkg::Lock::Timeout=300)
installed=0
purge() { DEBIAN_FRONTEND=noninteractive apt-get purge "${apt_opts[@]}" fayin >"$work/purge.log" 2>&1 && installed=0; }
# The package comes off the shared machine again whatever happens.
trap '[ $installed = 0 ] || purge || true; rm -rf "$work"' EXIT

# What of the package's paths exists before; after the purge exactly that must exist again.
dpkg-deb -c "$deb" | awk '{print $6}' | sed -e 's:^\./:/:' -e 's:/$::' | grep -v '^$' | sort >"$work/paths"
present() { while read -r path; do [ -e "$path" ] && echo "$path"; done <"$work/paths"; true; }
present >"$work/before"

installed=1
DEBIAN_FRONTEND=noninteractive apt-get install "${apt_opts[@]}" "$deb" >"$work/install.log" 2>&1 ||
    { echo "FAIL: apt-get install $deb" >&2; cat "$work/install.log" >&2; exit 1; }
echo "ok: apt-get install $(basename "$deb")"
# What it holds is control.sh's to check; here only that apt put it in place.
fail=0
dpkg-query -L fayin | grep -qx /usr/bin/fayin || { echo "FAIL: apt installed no /usr/bin/fayin" >&2; exit 1; }

mkdir -p "$work/home"
# The voice command as a user runs it, with Debian's python3: a voice from the hub into the
# user's data folder.
if env -u XDG_DATA_HOME HOME="$work/home" /usr/bin/fayin-get-voice --quiet en_US-ljspeech-medium; then
    voice="$work/home/.local/share/fayin/voices/en_US-ljspeech-medium"
    [ -s "$voice/en_US-ljspeech-medium.onnx" ] && [ -s "$voice/en_US-ljspeech-medium.onnx.json" ] &&
        echo "ok: fayin-get-voice put en_US-ljspeech-medium in ~/.local/share/fayin/voices" ||
        { echo "FAIL: fayin-get-voice reported success but $voice lacks the voice" >&2; fail=1; }
else
    echo "FAIL: /usr/bin/fayin-get-voice en_US-ljspeech-medium" >&2
    fail=1
fi
LANG=C.UTF-8 "$support/desktop-session" -- "$support/a11y-session" "$0" --inside "$work" || fail=1

purge || { echo "FAIL: apt-get purge fayin" >&2; cat "$work/purge.log" >&2; exit 1; }
present >"$work/after"
if diff -u "$work/before" "$work/after" >"$work/left"; then
    echo "ok: apt-get purge fayin left none of its $(wc -l <"$work/paths") paths behind"
else
    echo "FAIL: the purge left files behind:" >&2
    grep '^+/' "$work/left" >&2
    fail=1
fi
exit $fail
