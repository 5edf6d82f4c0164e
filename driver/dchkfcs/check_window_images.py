#!/usr/bin/env python3
"""The check window's pictures (sample data): the toolbar strip of four 20 x
20 images (zoom in, zoom out, whole page, whole width) and the window icon
(a page with a fax line). Writes them and a copy of the resource script
into OUT.

usage: check_window_images.py OUT SCRIPT"""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "data", "images"))
import ui_bitmaps  # noqa: E402

# Palette indices of ui_bitmaps: 0 black, 1 white, 3 blue, 5 dark grey, 6 light grey.
FACE = 6


def magnifier(plus):
    rows = [[FACE] * 20 for _ in range(20)]
    cx, cy, r = 8, 8, 6
    for y in range(20):
        for x in range(20):
            d = (x - cx) ** 2 + (y - cy) ** 2
            if r * r - 2 * r <= d <= r * r + r:
                rows[y][x] = 0
            elif d < r * r - 2 * r:
                rows[y][x] = 1
    for k in range(5):  # the handle
        for t in range(2):
            rows[13 + k][13 + k + t] = 5
            rows[13 + k + t][13 + k] = 5
    for x in range(5, 12):
        rows[8][x] = 3
    if plus:
        for y in range(5, 12):
            rows[y][8] = 3
    return rows


def page(wide):
    rows = [[FACE] * 20 for _ in range(20)]
    x0, x1, y0, y1 = (2, 17, 4, 15) if wide else (5, 14, 2, 17)
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = y in (y0, y1) or x in (x0, x1)
            rows[y][x] = 0 if edge else 1
    if wide:  # the arrows across
        for x in range(x0 + 2, x1 - 1):
            rows[9][x] = 3
        for k in (1, 2):
            rows[9 - k][x0 + 1 + k] = rows[9 + k][x0 + 1 + k] = 3
            rows[9 - k][x1 - 1 - k] = rows[9 + k][x1 - 1 - k] = 3
    else:  # text lines
        for y in range(5, 15, 3):
            for x in range(x0 + 2, x1 - 1):
                rows[y][x] = 5
    return rows


def icon():
    rows = [[0] * 32 for _ in range(32)]
    opaque = [[False] * 32 for _ in range(32)]
    for y in range(3, 29):
        for x in range(6, 26):
            opaque[y][x] = True
            rows[y][x] = 0 if y in (3, 28) or x in (6, 25) else 1
    for y in (7, 8):
        for x in range(9, 23):
            rows[y][x] = 3
    for y in range(12, 26, 3):
        for x in range(9, 23):
            rows[y][x] = 5
    return rows, opaque


def main():
    out, script = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    images = [magnifier(True), magnifier(False), page(False), page(True)]
    strip = [sum((img[y] for img in images), []) for y in range(20)]
    ui_bitmaps.write_bmp(os.path.join(out, "check_window_toolbar.bmp"), strip)
    ui_bitmaps.write_ico(os.path.join(out, "check_window.ico"), *icon())
    shutil.copyfile(script, os.path.join(out, "check_window.rc"))


if __name__ == "__main__":
    main()
