#!/usr/bin/env bash
# control.sh DEB_DIR — the package as a reviewer reads it: lintian's verdict (no error, no
# warning), what it depends on and recommends, the files it holds (the icon at each of the
# theme's sizes, each exactly that size), its machine-readable copyright file, and its menu
# entry as a desktop's menu search finds it in English and in Traditional Chinese.
set -uo pipefail
here=$(dirname "$0")
deb=$(ls "$1"/fayin_*.deb) || exit 1
fail=0
ok() { echo "ok: $*"; }
bad() { echo "FAIL: $*" >&2; fail=1; }

if lintian --fail-on error,warning --display-info "$deb"; then ok "lintian: no error, no warning"; else bad "lintian"; fi

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The libraries come from dpkg-shlibdeps; the data is read at run time, so nothing else finds it.
for pkg in libqt6widgets6 libicu72 libopencc1.1 libflite1 libespeak-ng1 libpulse0 \
           espeak-ng-data libopencc-data fonts-liberation fonts-noto-cjk python3; do
    [[ ", $depends," == *", $pkg "* || ", $depends," == *", $pkg,"* ]] || bad "Depends lacks $pkg"
done
recommends=$(dpkg-deb -f "$deb" Recommends)
[ "$recommends" = qt6-wayland ] && ok "Recommends: $recommends" || bad "Recommends: '$recommends', not qt6-wayland"

# One version in three places: the build's, the Debian changelog's and the newest AppStream release.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
dpkg-deb -x "$deb" "$work"
version=$(dpkg-deb -f "$deb" Version)
changelog=$(zcat "$work/usr/share/doc/fayin/changelog.gz" | sed -n '1s/^fayin (\([^)]*\)).*/\1/p')
release=$(grep -o '<release version="[^"]*"' "$work/usr/share/metainfo/io.github.fayin.metainfo.xml" | head -n 1 | cut -d'"' -f2)
[ "$version" = "$changelog" ] && [ "$version" = "$release" ] && ok "version $version everywhere" ||
    bad "versions differ: package $version, changelog $changelog, metainfo $release"

contents=$(dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }')
for file in /usr/bin/fayin /usr/libexec/fayin/fayin-synth /usr/share/fayin/voices.conf \
            /usr/share/applications/fayin.desktop /usr/share/metainfo/io.github.fayin.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/fayin.svg \
            /usr/share/man/man1/fayin.1.gz /usr/share/doc/fayin/copyright \
            /usr/bin/fayin-get-voice /usr/share/man/man1/fayin-get-voice.1.gz; do
    grep -qx "$file" <<<"$contents" && ok "holds $file" || bad "does not hold $file"
done
for px in 16 24 32 48 64 128 256; do
    icon=usr/share/icons/hicolor/${px}x$px/apps/fayin.png
    size=$(identify -format '%wx%h' "$work/$icon" 2>/dev/null)
    [ "$size" = "${px}x$px" ] && ok "holds /$icon" || bad "/$icon is '$size', not ${px}x$px"
done
# The neural voices' runtime, where the build has it: in the tool's private folder, found by the
# helper through its own search path inside the package (never the build machine's), with the
# notices of what it bundles.
helper="$work/usr/libexec/fayin/fayin-synth"
if grep -q '^/usr/lib/fayin/onnxruntime/libonnxruntime\.so\.' <<<"$contents"; then
    runpath=$(readelf -d "$helper" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
    # shellcheck disable=SC2016
    [ "$runpath" = '$ORIGIN/../../lib/fayin/onnxruntime' ] && ok "the helper's search path: $runpath" ||
        bad "the helper's search path is '$runpath'"
    found=$(realpath -m "$(ldd "$helper" | awk '$1 == "libonnxruntime.so.1" { print $3 }')")
    [ "$found" = "$(realpath "$work/usr/lib/fayin/onnxruntime/libonnxruntime.so.1")" ] &&
        ok "the helper loads ONNX Runtime from the package" || bad "the helper loads ONNX Runtime from '$found'"
    grep -qx /usr/share/doc/fayin/onnxruntime-ThirdPartyNotices.txt.gz <<<"$contents" &&
        ok "holds ONNX Runtime's third-party notices" || bad "does not hold ONNX Runtime's third-party notices"
else
    echo "ok: built without the neural voices, so no ONNX Runtime to check"
fi
"$here/copyright.py" "$work" || bad "the copyright file"
"$here/menu-search.py" "$work" || bad "the menu's search"
exit $fail
