#!/usr/bin/env python3
"""Draws the download row's button icons: start, pause, download again, open folder, delete.

Run from this folder; writes PNG files into ../img/download/ (shares the drawing helpers of
topbar_images.py beside it):  python3 download_images.py
"""
import os

from absfiles_images import OUT as IMG_DIR, write_png
from topbar_images import box, disc, painter, ring, strokes, triangle

OUT = os.path.join(IMG_DIR, "download")

BLUE = (40, 143, 231)
GREY = (90, 90, 90)
RED = (214, 64, 52)
WHITE = (255, 255, 255)


def start():
    return painter(24, [(BLUE, disc(12, 12, 11)), (WHITE, triangle((9, 6.5), (17.5, 12), (9, 17.5)))])


def stop():
    return painter(24, [(BLUE, disc(12, 12, 11)), (WHITE, box(7.5, 7, 10.5, 17)), (WHITE, box(13.5, 7, 16.5, 17))])


def re_download():
    return painter(24, [(BLUE, ring(12, 12, 9.5, 2.5)),
                        (BLUE, strokes([(12, 6), (12, 15)], 2.5)),
                        (BLUE, triangle((7.5, 13), (16.5, 13), (12, 18.5)))])


def folder():
    return painter(24, [(GREY, box(2, 5, 10, 8)), (GREY, box(2, 7, 22, 20)), (WHITE, box(4, 10, 20, 18))])


def delete():
    return painter(24, [(RED, box(5, 4, 19, 6.5)), (RED, box(9.5, 2, 14.5, 4.5)),
                        (RED, strokes([(7, 8), (8, 21), (16, 21), (17, 8)], 2.2)),
                        (RED, strokes([(10.5, 10), (10.5, 18)], 1.6)),
                        (RED, strokes([(13.5, 10), (13.5, 18)], 1.6))])


def main():
    os.makedirs(OUT, exist_ok=True)
    for name, picture in [("Start.png", start()), ("stop.png", stop()), ("reDownload.png", re_download()),
                          ("folder.png", folder()), ("delete.png", delete())]:
        write_png(os.path.join(OUT, name), *picture)


if __name__ == "__main__":
    main()
