#!/bin/sh
# Screenshot of the main dialog under Xvfb at the default font.
# usage: dialog-screenshot.sh ZARNEL_EXECUTABLE OUTPUT.png
set -eu
exe=$1
out=$2
work=$(mktemp -d)
display=:${ZARNEL_SCREENSHOT_DISPLAY:-97}
Xvfb "$display" -screen 0 1000x800x24 -fbdir "$work" -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
sleep 1
# A copy of the program in the scratch directory, so its settings file lands there.
cp "$exe" "$work/zarnel"
DISPLAY=$display QT_QPA_PLATFORM=xcb "$work/zarnel" &
app=$!
sleep 3
python3 - "$work/Xvfb_screen0" "$out" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
header = struct.unpack('>25I', data[:100])
header_size, width, height = header[0], header[4], header[5]
bytes_per_line, ncolors = header[12], header[19]
pixels = data[header_size + ncolors * 12:]
rows = bytearray()
for y in range(height):
    line = pixels[y * bytes_per_line:(y + 1) * bytes_per_line]
    rows.append(0)
    for x in range(width):
        b, g, r = line[x * 4], line[x * 4 + 1], line[x * 4 + 2]
        rows += bytes((r, g, b))
def chunk(kind, body):
    return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xffffffff)
png = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0))
png += chunk(b'IDAT', zlib.compress(bytes(rows), 6)) + chunk(b'IEND', b'')
open(sys.argv[2], 'wb').write(png)
PY
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
echo "wrote $out"
