#!/usr/bin/env bash
# Draws the application icon (a straightened tool path on a blue tile, its end
# marked by the tool) in every size the window asks for, as 32-bit RGBA PNGs.
# Each size is drawn at four times its size and scaled down, so the lines stay
# smooth; the strokes are thick enough to read at 16 px.
# Needs ImageMagick's `convert`. Run from anywhere; writes beside this script.
set -euo pipefail
cd "$(dirname "$0")"

sizes=(256 128 96 72 64 48 32 24 16)

for size in "${sizes[@]}"; do
  c=$((size * 4))  # canvas side of the supersampled drawing
  # p F: a fraction F of the canvas side, in pixels.
  p() { awk -v c="$c" -v f="$1" 'BEGIN { printf "%.1f", c * f }'; }
  convert -size "${c}x${c}" xc:none \
    -fill '#1f5fa8' -stroke none \
    -draw "roundrectangle $(p 0.03),$(p 0.03) $(p 0.97),$(p 0.97) $(p 0.18),$(p 0.18)" \
    -fill none -stroke white -strokewidth "$(p 0.11)" \
    -draw "stroke-linejoin round stroke-linecap round polyline \
$(p 0.2),$(p 0.8) $(p 0.2),$(p 0.45) $(p 0.45),$(p 0.2) $(p 0.62),$(p 0.48) $(p 0.72),$(p 0.48)" \
    -fill '#ff9f1c' -stroke none \
    -draw "circle $(p 0.76),$(p 0.72) $(p 0.76),$(p 0.86)" \
    -filter Lanczos -resize "${size}x${size}" \
    "PNG32:tessaro_${size}.png"
done
