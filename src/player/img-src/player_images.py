#!/usr/bin/env python3
"""Draws the control-bar icons of the player widgets (24x24 on transparent): a dark glyph in a
light rim, readable on the white bar of the pages and on a dark bar alike.

Run from anywhere; writes PNG files into ../img/. Pure Python (zlib only; the PNG writer comes from
src/resources/img-src/absfiles_images.py):
    python3 player_images.py
"""
import math
import os
import sys

# The PNG writer is shared with the client's other picture scripts.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "img-src"))
from absfiles_images import write_png  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "img")
SIZE = 24
GLYPH = (51, 51, 51)
RIM = (250, 250, 250)
RIM_WIDTH = 1.5
SAMPLES = 4  # per axis, for smooth edges
# Where the rim test looks around a sample point: two rings of eight directions.
RIM_PROBES = [(r * math.cos(a * math.pi / 4), r * math.sin(a * math.pi / 4))
              for r in (RIM_WIDTH / 2, RIM_WIDTH) for a in range(8)]


def in_polygon(px, py, pts):
    inside = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def poly(*pts):
    return lambda x, y: in_polygon(x, y, pts)


def circle(cx, cy, r, inner=0.0):
    return lambda x, y: inner <= math.hypot(x - cx, y - cy) <= r


def draw(name, shapes, holes=()):
    def glyph(px, py):
        return any(s(px, py) for s in shapes) and not any(h(px, py) for h in holes)

    def pixel(x, y):
        dark = light = 0
        for sy in range(SAMPLES):
            for sx in range(SAMPLES):
                px = x + (sx + 0.5) / SAMPLES
                py = y + (sy + 0.5) / SAMPLES
                if glyph(px, py):
                    dark += 1
                elif any(glyph(px + dx, py + dy) for dx, dy in RIM_PROBES):
                    light += 1
        hits = dark + light
        if hits == 0:
            return (0, 0, 0, 0)
        colour = tuple((dark * g + light * r) // hits for g, r in zip(GLYPH, RIM))
        return colour + (255 * hits // (SAMPLES * SAMPLES),)

    write_png(os.path.join(OUT, name), SIZE, SIZE, pixel)


def main():
    os.makedirs(OUT, exist_ok=True)
    draw("play.png", [poly((7, 4), (7, 20), (19, 12))])
    draw("pause.png", [rect(6, 4, 10, 20), rect(14, 4, 18, 20)])
    draw("forward.png", [poly((3, 6), (3, 18), (12, 12)), poly((12, 6), (12, 18), (21, 12))])
    draw("backward.png", [poly((21, 6), (21, 18), (12, 12)), poly((12, 6), (12, 18), (3, 12))])
    draw("download.png", [rect(10, 3, 14, 12), poly((5, 11), (19, 11), (12, 18)), rect(4, 19, 20, 21)])
    draw("cameraOpened.png", [rect(2, 7, 16, 18), poly((16, 11), (22, 7), (22, 18), (16, 14))],
         holes=[circle(9, 12.5, 2.5)])
    draw("ichatOpened.png", [rect(3, 4, 21, 16), poly((6, 16), (12, 16), (6, 21))],
         holes=[rect(6, 8, 18, 9), rect(6, 11, 15, 12)])


if __name__ == "__main__":
    main()
