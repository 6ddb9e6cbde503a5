#!/usr/bin/env python3
"""Draws the top bar's pictures: the section icons and the search button states (the logo
beside the title comes with the login window's pictures).

Run from this folder; writes PNG files into ../img/topbar/ (shares the PNG writer of
absfiles_images.py beside it):  python3 topbar_images.py
"""
import math
import os

from absfiles_images import OUT as IMG_DIR, seg_dist, write_png

OUT = os.path.join(IMG_DIR, "topbar")

GREY = (68, 68, 68)
BLUE = (40, 143, 231)
LIGHT_BLUE = (85, 170, 255)


def painter(size, layers):
    """layers: list of (colour, inside(px, py) -> bool); later layers paint over earlier ones."""

    def pixel(x, y):
        out = (0, 0, 0, 0)
        for colour, inside in layers:
            cover = 0
            for sy in range(4):
                for sx in range(4):
                    cover += inside(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4)
            if cover:
                alpha = cover / 16
                r, g, b, a = out
                a0 = a / 255
                a1 = alpha + a0 * (1 - alpha)
                mix = [(c * alpha + o * a0 * (1 - alpha)) / a1 for c, o in zip(colour, (r, g, b))]
                out = (round(mix[0]), round(mix[1]), round(mix[2]), round(255 * a1))
        return out

    return size, size, pixel


def disc(cx, cy, r):
    return lambda px, py: math.hypot(px - cx, py - cy) <= r


def ring(cx, cy, r, w):
    return lambda px, py: abs(math.hypot(px - cx, py - cy) - r) <= w / 2


def strokes(points, w):
    pairs = list(zip(points, points[1:]))
    return lambda px, py: min(seg_dist(px, py, *a, *b) for a, b in pairs) <= w / 2


def box(x0, y0, x1, y1):
    return lambda px, py: x0 <= px <= x1 and y0 <= py <= y1


def triangle(a, b, c):
    def side(p, q, px, py):
        return (q[0] - p[0]) * (py - p[1]) - (q[1] - p[1]) * (px - p[0])

    def inside(px, py):
        s = [side(a, b, px, py), side(b, c, px, py), side(c, a, px, py)]
        return all(v >= 0 for v in s) or all(v <= 0 for v in s)

    return inside


def home():
    return painter(32, [(GREY, triangle((3, 15), (16, 3), (29, 15))),
                        (GREY, box(7, 15, 25, 29)),
                        ((255, 255, 255), box(13, 20, 19, 29))])


def live():
    return painter(32, [(GREY, strokes([(3, 5), (29, 5), (29, 23), (3, 23), (3, 5)], 2.5)),
                        (GREY, triangle((13, 9), (21, 14), (13, 19))),
                        (GREY, strokes([(16, 23), (16, 28)], 2.5)),
                        (GREY, strokes([(9, 28.5), (23, 28.5)], 2.5))])


def on_demand():
    return painter(32, [(GREY, ring(16, 16, 13, 2.5)),
                        (GREY, triangle((12, 9), (23, 16), (12, 23)))])


def family():
    return painter(32, [(GREY, disc(10, 9, 4.5)), (GREY, disc(22, 11, 3.5)),
                        (GREY, lambda px, py: py >= 15 and math.hypot(px - 10, py - 28) <= 9),
                        (GREY, lambda px, py: py >= 17 and math.hypot(px - 22, py - 28) <= 7)])


def search(colour):
    return painter(32, [(colour, ring(13, 13, 9, 3.5)),
                        (colour, strokes([(20, 20), (28, 28)], 4.5))])


PICTURES = {
    "首页ico.png": home,
    "我的直播ico.png": live,
    "点播课程svg.png": on_demand,
    "家庭教育ico.png": family,
    "btn_search (1).png": lambda: search((150, 150, 150)),
    "btn_search (2).png": lambda: search(BLUE),
    "btn_search (3).png": lambda: search(LIGHT_BLUE),
}

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, make in PICTURES.items():
        width, height, pixel = make()
        write_png(os.path.join(OUT, name), width, height, pixel)
