#!/usr/bin/env bash
# Draws the application icon, 32 x 32 in 16 colours: a loudspeaker sending out sound waves.
# The result, fayin.png, is committed; run this only to change the picture, and redraw
# fayin.svg (the same picture as vectors, for the theme's other sizes) to match.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 32x32 xc:none \
    -fill '#1f5fa8' -stroke '#0d2f57' -strokewidth 1 -draw 'roundrectangle 1,1 30,30 6,6' \
    -fill white -stroke none -draw 'polygon 6,12 11,12 17,7 17,25 11,20 6,20' \
    -fill none -stroke '#ffd23f' -strokewidth 2 \
    -draw 'arc 13,10 23,22 -50,50' -draw 'arc 13,6 29,26 -50,50' \
    -colors 16 -define png:bit-depth=4 -define png:color-type=3 fayin.png
