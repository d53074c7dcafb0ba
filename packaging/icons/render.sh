#!/usr/bin/env bash
# Renders roku-installer.svg into the PNG sizes of the menu icon, next to it.
# The PNGs are kept in the repository, so the package build needs no SVG
# renderer; run this after changing the SVG (needs librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
  rsvg-convert -w "$size" -h "$size" roku-installer.svg -o "roku-installer-$size.png"
done
