#!/usr/bin/env python3
"""Draws the login window's pictures: the background, the logo and window icon, the two
app-store button icons and the two download QR pictures.

Run from anywhere; writes into ../../img/login/. Pure Python (zlib
only, with the PNG writer of ../absfiles_images.py):  python3 login_images.py

The QR pictures are placeholders in the look of a QR code (finder squares and a fixed
pseudo-random module pattern); they carry no link.
"""
import math
import os
import random
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from absfiles_images import write_png as write_png_file  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
IMG = os.path.join(HERE, "..", "..", "img", "login")
RES = IMG

BLUE = (63, 77, 237)


def write_png(name, width, height, pixel):
    write_png_file(os.path.join(IMG, name), width, height, pixel)


def write_ico(name, sizes, pixel_for):
    """Classic ICO with 32-bit BGRA DIB entries; pixel_for(size) -> pixel(x, y)."""
    images = []
    for size in sizes:
        pixel = pixel_for(size)
        xor = bytearray()
        for y in reversed(range(size)):  # DIB rows run bottom-up
            for x in range(size):
                r, g, b, a = pixel(x, y)
                xor.extend((b, g, r, a))
        mask_row = ((size + 31) // 32) * 4
        mask = bytes(mask_row * size)  # alpha decides; the AND mask stays clear
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                             len(xor) + len(mask), 0, 0, 0, 0)
        images.append(header + bytes(xor) + mask)
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    with open(os.path.join(RES, name), "wb") as f:
        f.write(out)


def supersample(inside, n=4):
    """inside(fx, fy) -> colour or None; returns pixel(x, y) averaging n*n samples."""
    def pixel(x, y):
        acc = [0, 0, 0, 0]
        for sy in range(n):
            for sx in range(n):
                c = inside(x + (sx + 0.5) / n, y + (sy + 0.5) / n)
                if c is not None:
                    a = c[3] if len(c) > 3 else 255
                    acc[0] += c[0] * a
                    acc[1] += c[1] * a
                    acc[2] += c[2] * a
                    acc[3] += a
        if acc[3] == 0:
            return (0, 0, 0, 0)
        return (acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], acc[3] // (n * n))
    return pixel


def in_triangle(px, py, a, b, c):
    def side(p, q, r):
        return (p[0] - r[0]) * (q[1] - r[1]) - (q[0] - r[0]) * (p[1] - r[1])
    d1, d2, d3 = side((px, py), a, b), side((px, py), b, c), side((px, py), c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def background():
    """1000 x 640: a blue gradient with a few soft light discs."""
    w, h = 1000, 640
    discs = [(130, 520, 260, 0.10), (880, 90, 220, 0.12), (760, 600, 140, 0.08), (300, 60, 90, 0.07)]

    def pixel(x, y):
        t = (x / w) * 0.35 + (y / h) * 0.65
        r = 38 + (86 - 38) * t
        g = 52 + (128 - 52) * t
        b = 196 + (238 - 196) * t
        for cx, cy, rad, alpha in discs:
            d = math.hypot(x - cx, y - cy)
            if d < rad:
                k = alpha * (1.0 - (d / rad) ** 2)
                r, g, b = r + (255 - r) * k, g + (255 - g) * k, b + (255 - b) * k
        return (int(r), int(g), int(b), 255)
    return w, h, pixel


def logo(size):
    """A blue disc with a white ring and a white play triangle."""
    s = size / 80.0
    cx = cy = size / 2.0

    def inside(fx, fy):
        d = math.hypot(fx - cx, fy - cy)
        if d > 39 * s:
            return None
        if 31 * s < d < 35 * s:
            return (255, 255, 255)
        if in_triangle(fx, fy, (31 * s, 24 * s), (31 * s, 56 * s), (58 * s, 40 * s)):
            return (255, 255, 255)
        return BLUE
    return supersample(inside)


def apple_icon():
    """24 x 24 white fruit with a leaf (the App Store button)."""
    def inside(fx, fy):
        left = math.hypot(fx - 9.5, fy - 14.5) < 7.0
        right = math.hypot(fx - 14.5, fy - 14.5) < 7.0
        bite = math.hypot(fx - 21.5, fy - 12.0) < 3.2
        leaf = math.hypot((fx - 14.0) / 3.2, (fy - 5.0) / 1.6) < 1.0
        if ((left or right) and not bite) or leaf:
            return (255, 255, 255)
        return None
    return supersample(inside)


def android_icon():
    """24 x 24 white robot head and body (the Android button)."""
    def inside(fx, fy):
        head = fy < 10.5 and math.hypot(fx - 12, fy - 10.5) < 7.5
        eye = math.hypot(fx - 9.2, fy - 7.5) < 1.0 or math.hypot(fx - 14.8, fy - 7.5) < 1.0
        body = 4.5 <= fx <= 19.5 and 11.5 <= fy <= 20.5
        antenna = (abs((fx - 8.0) + (fy - 3.0) * 0.6) < 0.6 and 0.5 < fy < 4.0) or \
                  (abs((fx - 16.0) - (fy - 3.0) * 0.6) < 0.6 and 0.5 < fy < 4.0)
        if (head and not eye) or body or antenna:
            return (255, 255, 255)
        return None
    return supersample(inside)


def qr_placeholder(seed):
    """130 x 130: a 25 x 25 module pattern with three finder squares, 5 px per module."""
    n, module, margin = 25, 5, 2
    rnd = random.Random(seed)
    grid = [[rnd.random() < 0.5 for _ in range(n)] for _ in range(n)]

    def finder(ox, oy):
        for y in range(-1, 8):
            for x in range(-1, 8):
                gx, gy = ox + x, oy + y
                if 0 <= gx < n and 0 <= gy < n:
                    ring = max(abs(x - 3), abs(y - 3))
                    grid[gy][gx] = ring in (0, 1, 3)
    finder(0, 0)
    finder(n - 7, 0)
    finder(0, n - 7)

    def pixel(x, y):
        gx, gy = x // module - margin, y // module - margin
        dark = 0 <= gx < n and 0 <= gy < n and grid[gy][gx]
        return (0, 0, 0, 255) if dark else (255, 255, 255, 255)
    return pixel


def main():
    os.makedirs(IMG, exist_ok=True)
    w, h, bg = background()
    write_png("登录背景.png", w, h, bg)
    write_png("logo_velmora.png", 80, 80, logo(80))
    write_png("apple-ico.png", 24, 24, apple_icon())
    write_png("android-ico.png", 24, 24, android_icon())
    write_png("ios_apple.png", 130, 130, qr_placeholder(1))
    write_png("android.png", 130, 130, qr_placeholder(2))
    write_ico("icon_velmora.ico", [16, 32, 48], logo)


if __name__ == "__main__":
    main()
