#!/usr/bin/env python3
"""Sample pictures of the image and string resource library (sample data):
the stop and information bubbles beside the controls, the light bulb of
the hint pane, the check images of the list views, the pictures of the
paper view (preview_bitmaps.py) and of the pages' items (page_bitmaps.py),
the row icon of the colour profile lists,
each an image and a
mask bitmap (16 colours); the sort marks of a list's column headings; the two orientation icons of the tray media list; and the texts that the PostScript driver's
installable-option items are matched against.

A pair is drawn masked: the mask (black where the picture is, white around
it) with SRCAND, then the image (the picture on black) with SRCINVERT.

Writes the .bmp files and the resource script ui.rc into OUT."""
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_bitmaps  # noqa: E402
import preview_bitmaps  # noqa: E402
import wait_clip  # noqa: E402

# 16-colour palette (B, G, R): 0 black, 1 white, 2 red, 3 blue, 4 yellow,
# 5 dark grey, 6 light grey, 7 grey, 8 blue-grey, 9 green, 10 cyan,
# 11 magenta; the rest black.
PALETTE = [(0, 0, 0), (255, 255, 255), (0, 0, 200), (200, 90, 0), (0, 220, 255), (80, 80, 80),
           (215, 215, 215), (160, 160, 160), (170, 140, 120), (0, 160, 0), (220, 200, 0),
           (200, 0, 200)] + [(0, 0, 0)] * 4


def write_bmp(path, rows, palette=PALETTE):
    h = len(rows)
    w = len(rows[0])
    stride = ((w * 4 + 31) // 32) * 4
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for x in range(0, w, 2):
            hi = row[x]
            lo = row[x + 1] if x + 1 < w else 0
            line.append((hi << 4) | lo)
        line += bytes(stride - len(line))
        data += line
    pal = b"".join(bytes((b, g, r, 0)) for b, g, r in palette)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 4, 0, len(data), 2835, 2835, 16, 0)
    off = 14 + len(info) + len(pal)
    head = struct.pack("<2sIHHI", b"BM", off + len(data), 0, 0, off)
    with open(path, "wb") as f:
        f.write(head + info + pal + data)


def write_bmp8(path, w, h, palette, index):
    """An 8-bit picture with its colour table: index(x, y) gives the entry."""
    stride = ((w * 8 + 31) // 32) * 4
    data = bytearray()
    for y in reversed(range(h)):
        line = bytearray(index(x, y) for x in range(w))
        line += bytes(stride - len(line))
        data += line
    pal = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 8, 0, len(data), 2835, 2835, len(palette), 0)
    off = 14 + len(info) + len(pal)
    head = struct.pack("<2sIHHI", b"BM", off + len(data), 0, 0, off)
    with open(path, "wb") as f:
        f.write(head + info + pal + data)


def adjustment_previews():
    """The colour matching page's previews (8-bit, 36 x 32): brightness 485, a
    sky over hills with a sun; saturation 487, colour bands; contrast 489, a
    grey ramp under a dark and a light square. Their masks (486, 488, 490)
    leave the whole picture showing."""
    w, h = 36, 32
    sky = [(90 + 4 * i, 140 + 3 * i, 230 - i) for i in range(16)]
    hill = [(40 + 5 * i, 120 + 6 * i, 40 + 2 * i) for i in range(16)]
    sun = [(250, 210, 60), (255, 240, 120)]
    bright_pal = sky + hill + sun

    def bright(x, y):
        if (x - 26) ** 2 + (y - 8) ** 2 <= 20:
            return 32 if (x - 26) ** 2 + (y - 8) ** 2 > 8 else 33
        ground = 20 + int(4 * ((x % 18) / 18.0))
        if y >= ground:
            return 16 + min(15, (y - ground) // 1)
        return min(15, y // 2)
    bands = [(220, 40, 40), (240, 140, 30), (230, 220, 40), (50, 180, 60), (40, 110, 220), (150, 60, 200)]
    sat_pal = [tuple(int(c * (0.55 + 0.45 * k / 5)) for c in col) for col in bands for k in range(6)]

    def sat(x, y):
        return (x * 6 // w) * 6 + min(5, y * 6 // h)
    grey_pal = [(8 * i, 8 * i, 8 * i) for i in range(32)]

    def contrast(x, y):
        if 6 <= x < 15 and 6 <= y < 15:
            return 4
        if 21 <= x < 30 and 6 <= y < 15:
            return 27
        return min(31, x * 32 // w)
    return [(485, bright_pal, bright), (487, sat_pal, sat), (489, grey_pal, contrast)], w, h


def bubble(w, h, tail, fill, mark):
    """A rounded bubble with a tail ('down', 'up', 'right') and a mark."""
    inside = [[False] * w for _ in range(h)]
    bw, bh = (w - 6, h) if tail == "right" else (w, h - 6)
    top = 6 if tail == "up" else 0
    for y in range(bh):
        for x in range(bw):
            dx = min(x, bw - 1 - x)
            dy = min(y, bh - 1 - y)
            if dx + dy >= 2:
                inside[y + top][x] = True
    for i in range(6):
        for j in range(6 - i):
            if tail == "down":
                inside[bh + i][4 + j] = True
            elif tail == "up":
                inside[5 - i][4 + j] = True
            else:
                inside[h // 2 - 3 + j][bw + i] = True
    image = [[fill if inside[y][x] else 0 for x in range(w)] for y in range(h)]
    mask = [[0 if inside[y][x] else 1 for x in range(w)] for y in range(h)]
    cx = bw // 2
    cy = top + bh // 2
    # The mark: "!" for a stop, "i" for information.
    for y in range(cy - 4, cy + 5):
        if mark == "!" and y == cy + 2:
            continue
        if mark == "i" and y == cy - 2:
            continue
        image[y][cx] = 1
        image[y][cx - 1] = 1
    return image, mask


def bulb(w, h):
    image = [[0] * w for _ in range(h)]
    mask = [[1] * w for _ in range(h)]
    cx, cy, r = w // 2, 12, 9
    for y in range(h):
        for x in range(w):
            glass = (x - cx) ** 2 + (y - cy) ** 2 <= r * r
            base = 21 <= y <= 28 and abs(x - cx) <= 4
            if glass or base:
                mask[y][x] = 0
                image[y][x] = 4 if glass else 5
    return image, mask


def profile_icon():
    """The row icon of the profile lists, 16 x 16: a sheet with a folded
    corner and three colour dots (red, green, blue)."""
    w = h = 16
    image = [[0] * w for _ in range(h)]
    mask = [[1] * w for _ in range(h)]
    for y in range(1, 15):
        for x in range(2, 14):
            if x - 9 > y - 1:  # the folded corner
                continue
            mask[y][x] = 0
            edge = y in (1, 14) or x in (2, 13) or x - 9 == y - 1
            image[y][x] = 5 if edge else 1
    for cx, cy, colour in ((6, 7, 2), (9, 10, 9), (5, 11, 3)):
        for y in range(cy - 1, cy + 1):
            for x in range(cx - 1, cx + 1):
                image[y][x] = colour
    return image, mask


def check_strip():
    """The check images of the list views: three 15 x 15 frames stacked
    (unchecked, checked, greyed checked)."""
    image, mask = [], []
    for frame in range(3):
        for y in range(15):
            img_row, mask_row = [], []
            for x in range(15):
                border = x in (1, 13) or y in (1, 13)
                box = 1 <= x <= 13 and 1 <= y <= 13
                tick = frame > 0 and (
                    (4 <= x <= 6 and y == x + 3) or (6 <= x <= 10 and y == 15 - x))
                colour = 0
                if border or tick:
                    colour = 5 if frame == 2 else 0
                elif box:
                    colour = 1
                img_row.append(colour if box else 0)
                mask_row.append(0 if box else 1)
            image.append(img_row)
            mask.append(mask_row)
    return image, mask


def preset_icon_strip(count=57):
    """The preset icons: COUNT frames of 16 x 16 stacked downwards, each a
    framed square whose colour and inner bars tell the icon number."""
    image, mask = [], []
    for n in range(count):
        fill = 2 + n % 8
        bars = n // 8
        for y in range(16):
            img_row, mask_row = [], []
            for x in range(16):
                inside = 1 <= x <= 14 and 1 <= y <= 14
                border = inside and (x in (1, 14) or y in (1, 14))
                bar = inside and not border and y >= 4 and (y - 4) // 2 < bars and (y - 4) % 2 == 0 and 3 <= x <= 12
                colour = 0
                if border:
                    colour = 5
                elif bar:
                    colour = 1
                elif inside:
                    colour = fill
                img_row.append(colour)
                mask_row.append(0 if inside else 1)
            image.append(img_row)
            mask.append(mask_row)
    return image, mask


def list_marks():
    """Two 16 x 16 marks stacked: row 0 for an entry shared by all users (a
    filled blue disc), row 1 for a user's own entry (a green figure)."""
    image, mask = [], []
    for frame in range(2):
        for y in range(16):
            img_row, mask_row = [], []
            for x in range(16):
                if frame == 0:
                    on = (x - 7.5) ** 2 + (y - 7.5) ** 2 <= 30
                    colour = 3
                else:
                    head = (x - 7.5) ** 2 + (y - 4.5) ** 2 <= 9
                    body = 9 <= y <= 14 and abs(x - 7.5) <= (y - 6)
                    on = head or body
                    colour = 9
                img_row.append(colour if on else 0)
                mask_row.append(0 if on else 1)
            image.append(img_row)
            mask.append(mask_row)
    return image, mask


# The sort marks of a list's column heading: colour 0 is the mask colour
# (magenta) that the list's owner leaves out, colour 1 the mark.
SORT_MARK_PALETTE = [(255, 0, 255), (80, 80, 80)] + [(0, 0, 0)] * 14


def sort_mark(up):
    """A 16 x 16 triangle, 9 pixels wide and 5 high, pointing up or down."""
    rows = []
    for y in range(16):
        k = y - 5 if up else 9 - y  # 0 at the tip
        rows.append([1 if 0 <= k <= 4 and abs(x - 7) <= k else 0 for x in range(16)])
    return rows


# Texts that the printer sheet's installable-option items of the PostScript
# driver start with (matched by the start of the item's name).
INSTALLABLE_TEXTS = [
    (9002, "InstalledMemory"), (9004, "OptionalDuplexer"), (9005, "ManualFeeder"), (9006, "HardDisk"),
    (9062, "MemoryCard1"), (9950, "PaperCassette1"), (9951, "PaperCassette2"), (9952, "PaperCassette3"),
    (9953, "PaperCassette4"), (9955, "PaperCassette5"),
]

# The name of the PostScript driver's duplex unit item, which the XP kit's
# printer sheet hands back to its plug-in.
DUPLEX_UNIT_TEXT = [(9008, "\u4e21\u9762\u30d7\u30ea\u30f3\u30c8\u30e6\u30cb\u30c3\u30c8")]

# Option names of the PostScript driver's duplex item.
DUPLEX_TEXTS = [(9015, "None"), (9016, "DuplexNoTumble"), (9017, "DuplexTumble")]


def write_ico(path, rows, opaque):
    """A 16-colour icon of one image: the picture, and its AND mask (set
    where the background shows through)."""
    h = len(rows)
    w = len(rows[0])
    xor = bytearray()
    for row in reversed(rows):
        for x in range(0, w, 2):
            xor.append((row[x] << 4) | (row[x + 1] if x + 1 < w else 0))
        xor += bytes((-(w // 2)) % 4)
    mask = bytearray()
    for row in reversed(opaque):
        bits = 0
        for x in range(w):
            bits = (bits << 1) | (0 if row[x] else 1)
        line = bits.to_bytes((w + 7) // 8, "big")
        mask += line + bytes((-len(line)) % 4)
    pal = b"".join(bytes((b, g, r, 0)) for b, g, r in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, w, 2 * h, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    image = info + pal + bytes(xor) + bytes(mask)
    head = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w, h, 16, 0, 1, 4, len(image), 22)
    with open(path, "wb") as f:
        f.write(head + image)


def sheet_icon(portrait):
    """The orientation icons of the tray media list (16 x 16): a white sheet
    with a grey edge and three text lines, upright or on its side."""
    sw, sh = (10, 14) if portrait else (14, 10)
    x0, y0 = (16 - sw) // 2, (16 - sh) // 2
    rows = [[0] * 16 for _ in range(16)]
    opaque = [[False] * 16 for _ in range(16)]
    for y in range(y0, y0 + sh):
        for x in range(x0, x0 + sw):
            edge = y in (y0, y0 + sh - 1) or x in (x0, x0 + sw - 1)
            rows[y][x] = 5 if edge else 1
            opaque[y][x] = True
    for k in range(3):
        y = y0 + 3 + 2 * k
        for x in range(x0 + 2, x0 + sw - 2):
            rows[y][x] = 3
    return rows, opaque


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    pictures = [
        (198, 199, bubble(21, 22, "down", 2, "!")),
        (202, 203, bubble(26, 17, "right", 3, "i")),
        (403, 404, bubble(21, 22, "up", 3, "i")),
        (405, 406, bubble(21, 22, "down", 3, "i")),
        (410, 411, bulb(32, 32)),
        (10034, 10035, check_strip()),
        (480, 481, preset_icon_strip()),
        (482, 483, list_marks()),
        (188, 189, profile_icon()),
    ]
    lines = ["# Pictures of the user-interface library (generated sample data)\n"]
    for image_id, mask_id, (image, mask) in pictures:
        for n, rows in ((image_id, image), (mask_id, mask)):
            name = "ui_%d.bmp" % n
            write_bmp(os.path.join(out, name), rows)
            lines.append('bitmap %d "%s"\n' % (n, name))
    written = set()
    for image_id, mask_id, image, mask in preview_bitmaps.pictures() + page_bitmaps.pictures():
        for n, rows in ((image_id, image), (mask_id, mask)):
            # A mask that several pictures share is written once.
            if n is None or n in written:
                continue
            written.add(n)
            name = "ui_%d.bmp" % n
            write_bmp(os.path.join(out, name), rows)
            lines.append('bitmap %d "%s"\n' % (n, name))
    # The sort marks: 1092 ascending, 1091 descending.
    for n, up in ((1092, True), (1091, False)):
        name = "ui_%d.bmp" % n
        write_bmp(os.path.join(out, name), sort_mark(up), SORT_MARK_PALETTE)
        lines.append('bitmap %d "%s"\n' % (n, name))
    # The colour adjustment's previews with their masks, and the CMYK balance
    # swatches (457 cyan, 459 magenta, 461 yellow, 455 black).
    previews, pw, ph = adjustment_previews()
    for image_id, palette, index in previews:
        name = "ui_%d.bmp" % image_id
        write_bmp8(os.path.join(out, name), pw, ph, palette, index)
        lines.append('bitmap %d "%s"\n' % (image_id, name))
        name = "ui_%d.bmp" % (image_id + 1)
        write_bmp(os.path.join(out, name), [[0] * pw for _ in range(ph)])
        lines.append('bitmap %d "%s"\n' % (image_id + 1, name))
    for n, colour in ((457, 10), (459, 11), (461, 4), (455, 0)):
        name = "ui_%d.bmp" % n
        write_bmp(os.path.join(out, name), [[colour] * 24 for _ in range(16)])
        lines.append('bitmap %d "%s"\n' % (n, name))
    # The orientation icons of the tray media list: 473 portrait, 474 landscape.
    for n, portrait in ((473, True), (474, False)):
        name = "ui_%d.ico" % n
        write_ico(os.path.join(out, name), *sheet_icon(portrait))
        lines.append('icon %d "%s"\n' % (n, name))
    # The icons of the fax dialogs' buttons.
    for n, rows, opaque in page_bitmaps.fax_icons():
        name = "ui_%d.ico" % n
        write_ico(os.path.join(out, name), rows, opaque)
        lines.append('icon %d "%s"\n' % (n, name))
    # The waiting window's clip.
    wait_clip.write_avi(os.path.join(out, "wait_11141.avi"))
    lines.append('resource "AVI" 11141 "wait_11141.avi"\n')
    lines.append("stringtable\n")
    for number, text in INSTALLABLE_TEXTS + DUPLEX_UNIT_TEXT + DUPLEX_TEXTS:
        lines.append('  %d "%s"\n' % (number, text))
    lines.append("end\n")
    with open(os.path.join(out, "ui.rc"), "w", encoding="utf-8") as f:
        f.writelines(lines)


if __name__ == "__main__":
    main()
