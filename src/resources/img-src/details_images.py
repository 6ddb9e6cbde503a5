#!/usr/bin/env python3
"""Draws the course details page's pictures: the close button and the view-count eye.

Run from this folder; writes PNG files into ../img/details/ (shares the PNG writer and the
shape helpers of the other picture scripts beside it):  python3 details_images.py
"""
import math
import os

from absfiles_images import OUT as IMG_DIR, write_png
from topbar_images import painter, ring, strokes

OUT = os.path.join(IMG_DIR, "details")

GREY = (120, 120, 120)
DARK = (68, 68, 68)


def close():
    """24 x 24: a grey ring with a cross."""
    return painter(24, [(GREY, ring(12, 12, 10, 1.6)),
                        (DARK, strokes([(7.5, 7.5), (16.5, 16.5)], 1.8)),
                        (DARK, strokes([(16.5, 7.5), (7.5, 16.5)], 1.8))])


def eye():
    """15 x 12: an eye outline with its pupil, for the view count."""
    cx, cy = 7.5, 6.0

    def lids(px, py):
        # two arcs meeting at the corners of the eye
        dx = (px - cx) / 7.0
        if abs(dx) > 1:
            return False
        edge = 4.6 * (1 - dx * dx)
        return abs(abs(py - cy) - edge) <= 0.7

    pupil = lambda px, py: math.hypot(px - cx, py - cy) <= 2.2
    w, h = 15, 12
    _, _, pixel = painter(max(w, h), [(GREY, lids), (GREY, pupil)])
    return w, h, pixel


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, (w, h, pixel) in {"close.png": close(), "view.png": eye()}.items():
        write_png(os.path.join(OUT, name), w, h, pixel)


if __name__ == "__main__":
    main()
