#!/usr/bin/env python3
"""Icons of the dialog-template library (sample data): the My Tab page's
tab and Edit button, and the arrows and column marks of its edit dialog,
each a 16 x 16 icon of 16 colours (ui_bitmaps.write_ico).

| Icon | Picture |
|---|---|
| 920, 927 | a page with a tab and a pencil (the My Tab page) |
| 921 | an arrow up |
| 922 | an arrow down |
| 923 | two arrows, left and right |
| 925 | a blue square with a bar on its left (the left column) |
| 926 | a green square with a bar on its right (the right column) |

Writes the .ico files and the resource script icons.rc into OUT."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from ui_bitmaps import write_ico  # noqa: E402

BLACK, WHITE, RED, BLUE, YELLOW, DARK, LIGHT, GREY = 0, 1, 2, 3, 4, 5, 6, 7
GREEN = 9


def blank():
    return [[0] * 16 for _ in range(16)], [[False] * 16 for _ in range(16)]


def put(rows, opaque, x, y, colour):
    if 0 <= x < 16 and 0 <= y < 16:
        rows[y][x] = colour
        opaque[y][x] = True


def page_icon():
    rows, opaque = blank()
    for y in range(3, 15):
        for x in range(2, 13):
            edge = y in (3, 14) or x in (2, 12)
            put(rows, opaque, x, y, DARK if edge else WHITE)
    for x in range(2, 8):  # the tab above the page
        put(rows, opaque, x, 1, DARK)
        put(rows, opaque, x, 2, BLUE)
    for k in range(5):  # a pencil across the corner
        put(rows, opaque, 9 + k - 1, 12 - k, YELLOW)
        put(rows, opaque, 9 + k, 12 - k, YELLOW)
    put(rows, opaque, 7, 13, BLACK)
    return rows, opaque


def arrow(up):
    rows, opaque = blank()
    for k in range(6):  # the head
        y = 2 + k if up else 13 - k
        for x in range(7 - k, 9 + k):
            put(rows, opaque, x, y, BLUE)
    for y in (range(8, 14) if up else range(2, 8)):  # the shaft
        for x in range(6, 10):
            put(rows, opaque, x, y, BLUE)
    return rows, opaque


def both_ways():
    rows, opaque = blank()
    for x in range(3, 13):
        for y in (7, 8):
            put(rows, opaque, x, y, BLUE)
    for k in range(4):  # the two heads
        for y in range(7 - k, 9 + k):
            put(rows, opaque, k, y, BLUE)
            put(rows, opaque, 15 - k, y, BLUE)
    return rows, opaque


def column(colour, left):
    rows, opaque = blank()
    for y in range(2, 14):
        for x in range(2, 14):
            edge = y in (2, 13) or x in (2, 13)
            put(rows, opaque, x, y, DARK if edge else WHITE)
    for y in range(4, 12):
        for x in (range(4, 8) if left else range(8, 12)):
            put(rows, opaque, x, y, colour)
    return rows, opaque


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    icons = [(920, page_icon()), (921, arrow(True)), (922, arrow(False)), (923, both_ways()),
             (925, column(BLUE, True)), (926, column(GREEN, False)), (927, page_icon())]
    lines = ["# Icons of the dialog-template library (generated sample data)\n"]
    for n, (rows, opaque) in icons:
        name = "dlg_%d.ico" % n
        write_ico(os.path.join(out, name), rows, opaque)
        lines.append('icon %d "%s"\n' % (n, name))
    with open(os.path.join(out, "icons.rc"), "w") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
