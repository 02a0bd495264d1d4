#!/usr/bin/env bash
# Renders one sheet with the app icon at every installed PNG size and the tray (symbolic) icons, on
# a light and on a dark background, to judge them by eye:   scripts/icon-sheet.sh [OUTPUT.png]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVO_BUILD_DIR:-$root/build}
out=${1:-$build/icon-sheet.png}
"$root/scripts/build.sh" --target kelvo_icons >/dev/null
icons="$build/data/icons"
cp "$root"/data/icons/*-symbolic.svg "$icons/"

sizes=(16 22 24 32 48 64 128)
row() { # background, y
  local x=16
  printf '<rect x="0" y="%d" width="100%%" height="176" fill="%s"/>\n' "$2" "$1"
  for s in "${sizes[@]}"; do
    printf '<image x="%d" y="%d" width="%d" height="%d" href="%s/com.brisklander.kelvo.png"/>\n' \
      "$x" $(($2 + 16 + 128 - s)) "$s" "$s" "$s"
    printf '<text x="%d" y="%d" font-family="sans-serif" font-size="11" fill="#888">%d</text>\n' \
      "$x" $(($2 + 164)) "$s"
    x=$((x + s + 24))
  done
  for name in com.brisklander.kelvo-symbolic com.brisklander.kelvo-recording-symbolic; do
    for s in 16 22 24; do
      printf '<image x="%d" y="%d" width="%d" height="%d" href="%s.svg"/>\n' "$x" $(($2 + 144 - s)) "$s" "$s" "$name"
      x=$((x + s + 16))
    done
  done
}
{
  echo '<svg xmlns="http://www.w3.org/2000/svg" width="760" height="352">'
  row '#f5f5f7' 0
  row '#1e1e20' 176
  echo '</svg>'
} >"$icons/sheet.svg"
rsvg-convert "$icons/sheet.svg" -o "$out"
echo "$out"
