#!/usr/bin/env python3
"""Draws the course cards' and advert strips' pictures: the teacher, view and date icons and
the two status badges of a live card (live now, starting soon).

Run from this folder; writes PNG files into ../img/media/ (shares the PNG writer and the
shape helpers of the other picture scripts beside it):  python3 media_images.py
"""
import math
import os

from absfiles_images import OUT as IMG_DIR, write_png
from topbar_images import box, disc, painter, ring, strokes, triangle

OUT = os.path.join(IMG_DIR, "media")

GREY = (120, 120, 120)
WHITE = (255, 255, 255)
RED = (226, 60, 52)
ORANGE = (245, 150, 30)


def scaled(size, unit, layers):
    """Shapes drawn on a 15-unit grid, scaled to size pixels."""
    k = size / unit
    return painter(size, [(c, (lambda f: lambda px, py: f(px / k, py / k))(f)) for c, f in layers])


def teacher(size, colour):
    """A person: head and shoulders."""
    def shoulders(px, py):
        return py >= 9.0 and math.hypot((px - 7.5) / 6.0, (py - 15.0) / 6.0) <= 1.0
    return scaled(size, 15, [(colour, disc(7.5, 4.6, 3.2)), (colour, shoulders)])


def eye(width, height, colour):
    """An eye outline with its pupil, 5:4."""
    cx, cy = 7.5, 6.0

    def lids(px, py):
        dx = (px - cx) / 7.0
        if abs(dx) > 1:
            return False
        return abs(abs(py - cy) - 4.6 * (1 - dx * dx)) <= 0.8

    _, _, pixel = scaled(width, 15, [(colour, lids), (colour, disc(cx, cy, 2.3))])
    return width, height, pixel


def calendar(size, colour):
    """A calendar sheet with two rings and a grid of days."""
    layers = [(colour, box(1.5, 3.0, 13.5, 5.5)),
              (colour, strokes([(1.5, 3.0), (1.5, 13.5), (13.5, 13.5), (13.5, 3.0)], 1.2)),
              (colour, box(4.0, 1.0, 5.2, 4.5)), (colour, box(9.8, 1.0, 11.0, 4.5))]
    for row in range(2):
        for col in range(3):
            x, y = 3.6 + col * 3.0, 7.3 + row * 3.0
            layers.append((colour, box(x, y, x + 1.8, y + 1.8)))
    return scaled(size, 15, layers)


def badge(colour, symbol):
    """69 x 69: a coloured corner triangle over the picture's top-left corner with a white symbol."""
    return painter(69, [(colour, triangle((0, 0), (69, 0), (0, 69)))] + symbol)


def live_symbol():
    """A broadcast mark: a dot with two arcs on either side."""
    cx, cy = 19.0, 19.0

    def arcs(px, py):
        d = math.hypot(px - cx, py - cy)
        side = abs(px - cx) > abs(py - cy) * 0.9
        return side and (abs(d - 7.0) <= 1.3 or abs(d - 11.5) <= 1.3)

    return [(WHITE, disc(cx, cy, 3.6)), (WHITE, arcs)]


def soon_symbol():
    """A clock face with its hands at a quarter to."""
    cx, cy = 19.0, 19.0
    return [(WHITE, ring(cx, cy, 10.0, 2.4)),
            (WHITE, strokes([(cx, cy - 6.5), (cx, cy), (cx + 5.0, cy)], 2.2))]


def main():
    os.makedirs(OUT, exist_ok=True)
    pictures = {
        "teacher@3x.png": teacher(45, GREY),
        "teacher_white@2x.png": teacher(30, WHITE),
        "view@3x.png": eye(45, 36, GREY),
        "date@3x.png": calendar(45, GREY),
        "badge_live.png": badge(RED, live_symbol()),
        "badge_soon.png": badge(ORANGE, soon_symbol()),
    }
    for name, (w, h, pixel) in pictures.items():
        write_png(os.path.join(OUT, name), w, h, pixel)


if __name__ == "__main__":
    main()
