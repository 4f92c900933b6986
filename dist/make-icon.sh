#!/bin/sh
# Makes dist/kelvane.png, the menu icon, from the committed assets: the panel
# (assets/modelo2.png) with its buttons from the sprite sheet
# (assets/modelo1.png) and their captions, as the program draws them, scaled
# to 128 pixels wide on a transparent square. Run once with ImageMagick and
# commit the result:
#
#   sh dist/make-icon.sh [font]
#
# The font defaults to FreeSans, the one installed as seta.ttf.
set -eu
cd "$(dirname "$0")/.."
font=${1:-/usr/share/fonts/truetype/freefont/FreeSans.ttf}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The released button, with the sheet's cyan made transparent as the
# program's colour key does.
convert assets/modelo1.png -crop 89x25+0+0 +repage -transparent '#00ffff' "$tmp/button.png"

# Button positions and captions as in src/compo.cpp; each caption is centred
# on a 90 pixel span, 2 pixels below the button's top.
set -- 284 104 EXIT 100 104 '>' 8 104 '<' 8 72 '<<' 100 72 '>>' 284 72 'vol>' 192 72 '<vol'
cp assets/modelo2.png "$tmp/panel.png"
while [ $# -ge 3 ]; do
    x=$1 y=$2 caption=$3
    shift 3
    convert -background none -fill '#191919' -font "$font" -pointsize 20 "label:$caption" \
        "$tmp/caption.png"
    width=$(identify -format %w "$tmp/caption.png")
    dx=$((45 - width / 2))
    [ "$dx" -ge 0 ] || dx=0
    convert "$tmp/panel.png" "$tmp/button.png" -geometry "+$x+$y" -composite \
        "$tmp/caption.png" -geometry "+$((x + dx))+$((y + 2))" -composite "$tmp/panel.png"
done

convert "$tmp/panel.png" -resize 128x128 -background none -gravity center \
    -extent 128x128 -strip PNG32:dist/kelvane.png
