#!/usr/bin/env bash
# installed-package.sh DEB_DIR SUPPORT_DIR — installs the package as a user would
# (apt-get install ./fayin_*.deb, apt resolving its dependencies), starts /usr/bin/fayin with no
# settings in a private X server, sound server and accessibility bus, presses 英文發音 through
# the accessibility tree, hears it on the sink's monitor, closes the window (status 0), and
# purges the package again, leaving none of its files behind. Needs root: it changes the system.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${1:-}" = --a11y ]; then
    # On the private session bus: the accessibility bus with a screen reader said to listen,
    # which is what makes Qt publish its tree.
    /usr/libexec/at-spi-bus-launcher --launch-immediately --a11y=1 --screen-reader=1 >/dev/null 2>&1 &
    launcher=$!
    trap 'kill "$launcher" 2>/dev/null || true' EXIT
    for _ in $(seq 100); do
        dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.a11y.Bus 2>/dev/null | grep -q true && break
        sleep 0.05
    done
    "$0" --inside "$2"
    exit
fi

if [ "${1:-}" = --inside ]; then
    # In the private session: DISPLAY, PULSE_SERVER and the session bus are set.
    work=$2
    fail=0
    # No settings: a fresh home, none of the platform layer's variables, run from elsewhere.
    (cd / && exec env -u FAYIN_AUDIO -u FAYIN_VOICES -u FAYIN_ANSI_CODEPAGE HOME="$work/home" \
        /usr/bin/fayin >"$work/fayin.log" 2>&1) &
    pid=$!
    parec -d fayin_null.monitor --format=s16le --rate=22050 --channels=1 >"$work/heard.raw" &
    recorder=$!
    trap 'kill "$pid" "$recorder" 2>/dev/null || true; wait 2>/dev/null || true' EXIT
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1) ||
        { echo "FAIL: the installed program showed no window" >&2; cat "$work/fayin.log" >&2; exit 1; }
    "$here/press-by-name.py" "${FAYIN_ENGLISH_BUTTON:-En_Speech_Button}"
    heard=
    for _ in $(seq 100); do
        heard=$("$here/heard.py" "$work/heard.raw") && break
        sleep 0.1
    done
    case $heard in
        heard*) echo "ok: speech heard on the monitor ($heard: ms into the recording, peak dBFS)" ;;
        *) echo "FAIL: nothing heard above -40 dBFS in 10 s ($heard)" >&2; fail=1 ;;
    esac
    python3 "$here/../app/close-window.py" "$window"
    status=0
    timeout 10 tail --pid="$pid" -f /dev/null || { echo "FAIL: the window closed but the program went on" >&2; exit 1; }
    wait "$pid" || status=$?
    [ $status = 0 ] && echo "ok: exit status 0 after the window closed" ||
        { echo "FAIL: exit status $status after the window closed" >&2; cat "$work/fayin.log" >&2; fail=1; }
    exit $fail
fi

deb_dir=$1 support=$2
[ "$(id -u)" = 0 ] || { echo "SKIP: installing a package system-wide needs root"; exit 77; }
deb=$(ls "$deb_dir"/fayin_*.deb)
if dpkg-query -W -f='${Status}' fayin 2>/dev/null | grep -q installed; then
    echo "FAIL: a fayin package is installed already; this test would replace and purge it" >&2
    exit 1
fi

work=$(mktemp -d /tmp/fayin-package.XXXXXX)
apt_opts=(-y -q -o DPkg::Lock::Timeout=300)
purge() { DEBIAN_FRONTEND=noninteractive apt-get purge "${apt_opts[@]}" fayin >"$work/purge.log" 2>&1; }
# The package comes off the shared machine again whatever happens.
trap 'purge || true; rm -rf "$work"' EXIT

# What of the package's paths exists before; after the purge exactly that must exist again.
dpkg-deb -c "$deb" | awk '{print $6}' | sed -e 's:^\./:/:' -e 's:/$::' | grep -v '^$' | sort >"$work/paths"
present() { while read -r path; do [ -e "$path" ] && echo "$path"; done <"$work/paths"; true; }
present >"$work/before"

DEBIAN_FRONTEND=noninteractive apt-get install "${apt_opts[@]}" "$deb" >"$work/install.log" 2>&1 ||
    { echo "FAIL: apt-get install $deb" >&2; cat "$work/install.log" >&2; exit 1; }
echo "ok: apt-get install $(basename "$deb")"
fail=0
for file in /usr/bin/fayin /usr/libexec/fayin/fayin-synth /usr/share/fayin/voices.conf \
            /usr/share/applications/fayin.desktop /usr/share/metainfo/io.github.fayin.metainfo.xml \
            /usr/share/icons/hicolor/32x32/apps/fayin.png /usr/share/icons/hicolor/scalable/apps/fayin.svg; do
    [ -e "$file" ] || { echo "FAIL: $file not installed" >&2; fail=1; }
done

mkdir -p "$work/home"
LANG=C.UTF-8 "$support/desktop-session" -- dbus-run-session -- "$0" --a11y "$work" || fail=1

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
