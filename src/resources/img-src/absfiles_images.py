#!/usr/bin/env python3
"""Draws the widget kit's pictures: the page background band and the pager arrows.

Run from this folder; writes PNG files into ../img/. Pure Python (zlib only), so it runs
anywhere the build does:  python3 absfiles_images.py
"""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "img")


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) with components 0..255."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def arrow(pointing_left):
    """40 x 40 chevron in dark grey on a transparent ground (the button draws the ring)."""
    size, half_width = 40, 1.6
    tip = 16.0 if pointing_left else 24.0
    back = 24.0 if pointing_left else 16.0
    a, b, c = (back, 12.0), (tip, 20.0), (back, 28.0)

    def pixel(x, y):
        cover = 0
        for sy in range(4):
            for sx in range(4):
                px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
                d = min(seg_dist(px, py, *a, *b), seg_dist(px, py, *b, *c))
                cover += d <= half_width
        return (90, 90, 90, round(255 * cover / 16))

    return size, size, pixel


def background():
    """1200 x 530 band: a blue sky gradient with soft light discs and a gentle hill line."""
    w, h = 1200, 530
    discs = [(180, 120, 140, 0.18), (520, 60, 90, 0.12), (860, 160, 180, 0.15), (1080, 70, 70, 0.2)]

    def pixel(x, y):
        t = y / (h - 1)
        r = 40 + (150 - 40) * t
        g = 90 + (200 - 90) * t
        b = 200 + (240 - 200) * t
        light = 0.0
        for cx, cy, rad, strength in discs:
            d = math.hypot(x - cx, y - cy) / rad
            if d < 1.0:
                light += strength * (1.0 - d * d)
        hill = h - 90 - 40 * math.sin(x / w * math.pi * 2.0) - 25 * math.sin(x / w * math.pi * 5.0 + 1.0)
        if y > hill:
            k = min(1.0, (y - hill) / 2.0)
            r, g, b = r + (246 - r) * k, g + (246 - g) * k, b + (246 - b) * k
        light = min(light, 0.6)
        r, g, b = r + (255 - r) * light, g + (255 - g) * light, b + (255 - b) * light
        return (round(r), round(g), round(b), 255)

    return w, h, pixel


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, drawing in (("分页左箭头ico.png", arrow(True)),
                          ("分页右箭头ico.png", arrow(False)),
                          ("bg1.png", background())):
        write_png(os.path.join(OUT, name), *drawing)


if __name__ == "__main__":
    main()
