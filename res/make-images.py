#!/usr/bin/env python3
"""Draws Zarnel's images from one set of shapes: the program icon as SVG and
as PNG at every size a desktop asks for, in colour and greyed (the tray's
icon while the relay is stopped), and bitmap 201 (the About box picture) as
a 32 x 32 24-bit BMP on a magenta background that the box makes transparent.

    python3 res/make-images.py    # rewrites the images beside this script
"""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

BLUE = (0x2F, 0x6F, 0xD0)
EDGE = (0x1C, 0x4A, 0x94)
WHITE = (0xFF, 0xFF, 0xFF)
MAGENTA = (0xFF, 0x00, 0xFF)

# On a 32-unit square: a rounded tile and two arrows, one each way.
TILE = (1.0, 1.0, 30.0, 30.0, 6.0)  # x, y, width, height, corner radius
RIGHT_ARROW = [(6, 9.5), (19, 9.5), (19, 5.5), (26.5, 11.5), (19, 17.5), (19, 13.5), (6, 13.5)]
LEFT_ARROW = [(26, 18.5), (13, 18.5), (13, 14.5), (5.5, 20.5), (13, 26.5), (13, 22.5), (26, 22.5)]
HOLE = (16.0, 16.0, 1.6)  # bitmap 201 only: a punched hole of background colour


def in_tile(x, y, inset=0.0):
    tx, ty, tw, th, r = TILE
    tx, ty, tw, th, r = tx + inset, ty + inset, tw - 2 * inset, th - 2 * inset, r - inset
    if not (tx <= x <= tx + tw and ty <= y <= ty + th):
        return False
    cx = min(max(x, tx + r), tx + tw - r)
    cy = min(max(y, ty + r), ty + th - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_polygon(x, y, points):
    inside = False
    for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def in_hole(x, y):
    hx, hy, r = HOLE
    return (x - hx) ** 2 + (y - hy) ** 2 <= r * r


def colour_at(x, y, hole):
    """The colour at (x, y) in 32-unit space, or None outside the tile."""
    if not in_tile(x, y):
        return None
    if hole and in_hole(x, y):
        return None
    if in_polygon(x, y, RIGHT_ARROW) or in_polygon(x, y, LEFT_ARROW):
        return WHITE
    return BLUE if in_tile(x, y, 1.0) else EDGE


ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def greyed(c):
    """A lighter grey of the colour's own brightness, for the stopped icon."""
    y = 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]
    return (round(96 + y * 0.5),) * 3


def render_rgba(size, samples=4, grey=False):
    """Anti-aliased pixels, row by row, each (r, g, b, a)."""
    scale = 32.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0, 0, 0]
            covered = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) * scale, (py + (sy + 0.5) / samples) * scale, False)
                    if c is not None:
                        covered += 1
                        if grey:
                            c = greyed(c)
                        total = [t + v for t, v in zip(total, c)]
            n = samples * samples
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(t / covered) for t in total) + (round(255 * covered / n),))
        rows.append(row)
    return rows


def write_png(path, rows):
    height, width = len(rows), len(rows[0])
    raw = bytearray()
    for row in rows:
        raw.append(0)
        for pixel in row:
            raw += bytes(pixel)

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body) & 0xFFFFFFFF)

    data = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    data += chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b'')
    with open(path, 'wb') as out:
        out.write(data)


def write_bmp(path):
    """Hard edges, so every background pixel is exactly magenta."""
    size = 32
    stride = size * 3
    pixels = bytearray()
    for py in reversed(range(size)):  # bottom-up rows
        for px in range(size):
            c = colour_at(px + 0.5, py + 0.5, True) or MAGENTA
            pixels += bytes((c[2], c[1], c[0]))
        pixels += b'\0' * ((4 - stride % 4) % 4)
    header = struct.pack('<IiiHHIIiiII', 40, size, size, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, 'wb') as out:
        out.write(b'BM' + struct.pack('<IHHI', 14 + len(header) + len(pixels), 0, 0, 14 + len(header)))
        out.write(header + pixels)


def hex_colour(c):
    return '#%02x%02x%02x' % c


def write_svg(path):
    tx, ty, tw, th, r = TILE

    def points(poly):
        return ' '.join('%g,%g' % p for p in poly)

    svg = f'''<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">
  <rect x="{tx:g}" y="{ty:g}" width="{tw:g}" height="{th:g}" rx="{r:g}" fill="{hex_colour(EDGE)}"/>
  <rect x="{tx + 1:g}" y="{ty + 1:g}" width="{tw - 2:g}" height="{th - 2:g}" rx="{r - 1:g}" fill="{hex_colour(BLUE)}"/>
  <polygon points="{points(RIGHT_ARROW)}" fill="{hex_colour(WHITE)}"/>
  <polygon points="{points(LEFT_ARROW)}" fill="{hex_colour(WHITE)}"/>
</svg>
'''
    with open(path, 'w') as out:
        out.write(svg)


if __name__ == '__main__':
    for size in ICON_SIZES:
        write_png(os.path.join(HERE, 'icon128-%d.png' % size), render_rgba(size))
        write_png(os.path.join(HERE, 'icon128-stopped-%d.png' % size), render_rgba(size, grey=True))
    write_svg(os.path.join(HERE, 'zarnel.svg'))
    write_bmp(os.path.join(HERE, 'bitmap201.bmp'))
