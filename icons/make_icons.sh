#!/usr/bin/env bash
# Draws the application emblem (an aircraft tail fin on a rounded dark-blue
# square) once at 1024 px, scales it to the six icon sizes and packs them into
# korvane.ico. Every image in the .ico is stored PNG-compressed, 32-bit RGBA.
# Needs ImageMagick's `convert` and python3.
set -euo pipefail
cd "$(dirname "$0")"

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 1024x1024 xc:none \
  -fill '#0e1620' -draw 'roundrectangle 32,32 991,991 200,200' \
  -fill '#f4efe4' -draw 'polygon 170,790 640,200 800,200 760,520 820,790' \
  -fill '#f2a33a' -draw 'polygon 330,790 700,325 780,325 430,790' \
  -fill '#f4efe4' -draw 'polygon 120,760 860,700 900,760 860,830 120,840' \
  "PNG32:$tmp/master.png"

sizes=(16 32 48 64 128 256)
for s in "${sizes[@]}"; do
  # Strip timestamps and other chunks so re-running gives the same bytes.
  convert "$tmp/master.png" -filter Lanczos -resize "${s}x${s}" -strip \
    -define png:exclude-chunks=date,time "PNG32:${s}x${s}.png"
done

python3 - "${sizes[@]}" <<'PY'
import struct, sys
sizes = [int(s) for s in sys.argv[1:]]
images = [open(f"{s}x{s}.png", "rb").read() for s in sizes]
for s, data in zip(sizes, images):
    assert data[:8] == b"\x89PNG\r\n\x1a\n", s
    # IHDR: width, height, bit depth 8, colour type 6 (RGBA) => 32-bit colour.
    w, h, depth, colour = struct.unpack(">IIBB", data[16:26])
    assert (w, h, depth, colour) == (s, s, 8, 6), (s, w, h, depth, colour)
out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
offset = 6 + 16 * len(images)
for s, data in zip(sizes, images):
    dim = 0 if s == 256 else s  # 0 means 256 in an icon directory
    out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
for data in images:
    out += data
open("korvane.ico", "wb").write(out)
PY
