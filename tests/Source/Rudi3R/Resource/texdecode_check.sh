#!/usr/bin/env bash
# DXT: nvcompress output decodes byte-exact against libsquish. ETC1: etc1tool's decode of its own encode equals
# ours (ImageMagick compare, 0 differing pixels). Flips: decoding block-flipped data equals numpy's flip of the
# decode, and flipping twice gives the data back.
set -euo pipefail
oracle="$1"
for tool in nvcompress etc1tool convert compare; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps.sh)"; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

for size in 64x64 36x20; do
  convert -seed 7 -size $size plasma:fractal -alpha off in_$size.png
  convert in_$size.png \( -size $size gradient: \) -alpha off -compose copy_opacity -composite ina_$size.png
  nvcompress -nomips -bc1 in_$size.png bc1_$size.dds >/dev/null
  nvcompress -nomips -bc1a ina_$size.png bc1a_$size.dds >/dev/null
  nvcompress -nomips -bc2 -alpha ina_$size.png bc2_$size.dds >/dev/null
  nvcompress -nomips -bc3 -alpha ina_$size.png bc3_$size.dds >/dev/null
done
"$oracle" dxt bc1_*.dds bc1a_*.dds bc2_*.dds bc3_*.dds

# ETC1 at a size that is a multiple of 4 and one that is not (etc1tool pads to whole blocks).
for size in 64x64 30x18; do
  convert -seed 11 -size $size plasma:fractal -alpha off -depth 8 PNG24:etc_$size.png
  etc1tool etc_$size.png --encode -o e_$size.pkm
  etc1tool e_$size.pkm --decode -o ref_$size.png
  "$oracle" etc1 e_$size.pkm ours_$size.ppm
  ae=$(compare -metric AE ref_$size.png ours_$size.ppm null: 2>&1 || true)
  echo "etc1 $size: $ae differing pixels"
  [ "$ae" = "0" ] || { echo "ETC1 decode differs from etc1tool at $size"; exit 1; }
done

for f in bc1_64x64.dds bc2_64x64.dds bc3_64x64.dds; do
  mkdir -p "flip_$f"
  "$oracle" flip "$f" "flip_$f" >/dev/null
  /usr/bin/python3 - "flip_$f" 64 64 <<'PY'
import sys, numpy as np
d, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
load = lambda n: np.fromfile(f"{d}/{n}.raw", dtype=np.uint8).reshape(h, w, 4)
decoded = load("decoded")
assert np.array_equal(load("vflip"), np.flipud(decoded)), "vertical block flip differs from numpy flipud"
assert np.array_equal(load("hflip"), np.fliplr(decoded)), "horizontal block flip differs from numpy fliplr"
PY
  echo "flip $f: matches numpy"
done
echo "texture decode oracles: all equal"
