#!/usr/bin/env bash
# metadata.sh PACKAGING_DIR — the files a desktop reads about the tool, checked by the desktop's
# own validators: the AppStream metainfo, the desktop entry, and icons the hicolor theme can use.
set -uo pipefail
dir=$1
fail=0
ok() { echo "ok: $*"; }
bad() { echo "FAIL: $*" >&2; fail=1; }

metainfo=$dir/io.github.fayin.metainfo.xml
if appstreamcli validate --no-net --pedantic "$metainfo"; then ok "appstreamcli validate"; else bad "appstreamcli validate"; fi
if desktop-file-validate "$dir/fayin.desktop"; then ok "desktop-file-validate"; else bad "desktop-file-validate"; fi

# One licence for the project, as the software centre shows it and as the source gives it.
license=$(sed -n 's:.*<project_license>\(.*\)</project_license>.*:\1:p' "$metainfo")
[ "$license" = GPL-3.0-or-later ] && ok "project_license $license" || bad "project_license is '$license'"
grep -q 'GNU GENERAL PUBLIC LICENSE' "$dir/../LICENSE" && grep -q 'Version 3, 29 June 2007' "$dir/../LICENSE" &&
    ok "LICENSE is the GPL, version 3" || bad "LICENSE is not the GPL, version 3"

# Software centres join the metainfo to the entry by its launchable; the entry names the icon.
launchable=$(sed -n 's:.*<launchable type="desktop-id">\(.*\)</launchable>.*:\1:p' "$metainfo")
[ -f "$dir/$launchable" ] && ok "launchable $launchable" || bad "the metainfo launches '$launchable', which is not here"
icon=$(sed -n 's/^Icon=//p' "$dir/fayin.desktop")
[ "$icon" = fayin ] && ok "Icon=$icon" || bad "the desktop entry's icon is '$icon', not the theme name fayin"

# The theme's fixed-size folder takes only a picture of exactly that size.
size=$(identify -format '%wx%h' "$dir/fayin.png")
[ "$size" = 32x32 ] && ok "fayin.png is 32x32" || bad "fayin.png is $size, installed as 32x32"
# The scalable one must draw at any size the theme asks for; a square picture keeps its shape.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for px in 16 48 256; do
    if rsvg-convert -w "$px" -h "$px" "$dir/fayin.svg" -o "$work/$px.png" &&
        [ "$(identify -format '%wx%h' "$work/$px.png")" = "${px}x$px" ]; then
        ok "fayin.svg draws at ${px}x$px"
    else
        bad "fayin.svg does not draw at ${px}x$px"
    fi
done
view=$(sed -n 's/.*viewBox="\([^"]*\)".*/\1/p' "$dir/fayin.svg")
read -r _ _ w h <<<"$view"
[ -n "$w" ] && [ "$w" = "$h" ] && ok "fayin.svg is square ($view)" || bad "fayin.svg's view box '$view' is not square"
exit $fail
