#!/usr/bin/env python3
"""Sample pictures of the device-dependent library (sample data): the device
view (200 x 200, 8 bits a pixel, masks on white), the highlights of trays and
output destinations (image and mask pairs), the hard-disk badge (39 x 17,
4 bits a pixel) and the version-tab logo (176 x 120, 24 bits a pixel).

Writes the .bmp files and two resource scripts into OUT: view_w.rc with every
picture and view_s.rc with the logo and the copy-protect patterns (the fax
kit's build)."""
import os
import struct
import sys

W = H = 200
WHITE, BLACK, GRAY, BLUE = 255, 0, 128, 1


def palette8():
    pal = []
    for i in range(256):
        pal.append((i, i, i))
    pal[BLUE] = (255, 120, 0)  # stored as B, G, R: an orange-blue highlight
    return pal


def write_bmp(path, w, h, bpp, rows, pal=None):
    """rows: top-down list of lists of palette indexes (or (b,g,r) for 24)."""
    stride = ((w * bpp + 31) // 32) * 4
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        if bpp == 1:
            for x in range(0, w, 8):
                byte = 0
                for k in range(8):
                    if x + k < w and row[x + k]:
                        byte |= 0x80 >> k
                line.append(byte)
        elif bpp == 8:
            line += bytes(row)
        elif bpp == 4:
            for x in range(0, w, 2):
                hi = row[x]
                lo = row[x + 1] if x + 1 < w else 0
                line.append((hi << 4) | lo)
        else:
            for b, g, r in row:
                line += bytes((b, g, r))
        line += b"\0" * (stride - len(line))
        data += line
    colours = len(pal) if pal else 0
    header = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 0, len(data), 2835, 2835, colours, 0)
    table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in pal) if pal else b""
    off = 14 + len(header) + len(table)
    with open(path, "wb") as f:
        f.write(b"BM" + struct.pack("<IHHI", off + len(data), 0, 0, off))
        f.write(header + table + data)


def canvas(fill=WHITE):
    return [[fill] * W for _ in range(H)]


def rect(c, x0, y0, x1, y1, v, filled=False):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if filled or x in (x0, x1) or y in (y0, y1):
                c[y][x] = v


# Areas of the picture (x0, y0, x1, y1).
BODY = (55, 50, 140, 118)
SCANNER = (50, 35, 145, 49)
DRAWERS = [(58, 120, 137, 133), (58, 135, 137, 148), (58, 150, 137, 163)]
PLATE = (58, 120, 137, 124)
OUT_UNITS = {
    319: [(142, 60, 185, 110)],
    320: [(142, 60, 185, 110), (142, 112, 185, 125)],
    321: [(142, 55, 190, 115)],
    322: [(142, 55, 190, 115), (142, 117, 190, 130)],
    323: [(142, 70, 175, 100)],
    324: [(142, 80, 170, 95)],
}
TRAY_AREAS = {111: DRAWERS[0], 113: DRAWERS[1], 115: DRAWERS[2], 117: (58, 165, 137, 178),
              119: (20, 90, 53, 100), 121: (0, 120, 53, 160)}
OUT_AREAS = {250: (150, 62, 180, 70), 252: (150, 75, 180, 83), 254: (150, 88, 180, 96), 256: (150, 100, 180, 108),
             258: (145, 82, 168, 93), 260: (145, 82, 168, 88), 262: (145, 89, 168, 93), 264: (145, 72, 172, 98)}


def main(out):
    os.makedirs(out, exist_ok=True)
    pal = palette8()
    files = {}

    def save(num, c):
        name = f"view{num}.bmp"
        write_bmp(os.path.join(out, name), W, H, 8, c, pal)
        files[num] = name

    c = canvas()
    rect(c, *BODY, BLACK)
    rect(c, *SCANNER, BLACK)
    rect(c, 70, 60, 125, 75, GRAY, True)
    save(101, c)
    for num, n in ((103, 1), (104, 2), (105, 3)):
        c = canvas()
        for d in DRAWERS[:n]:
            rect(c, *d, BLACK)
        save(num, c)
    c = canvas()
    rect(c, *PLATE, BLACK, True)
    save(106, c)
    for num, parts in OUT_UNITS.items():
        c = canvas()
        for p in parts:
            rect(c, *p, BLACK)
        save(num, c)
    for num, area in list(TRAY_AREAS.items()) + list(OUT_AREAS.items()):
        image = canvas(BLACK)
        rect(image, *area, BLUE, True)
        mask = canvas()
        rect(mask, *area, BLACK, True)
        save(num, image)
        save(num + 1, mask)

    pal16 = [(0, 0, 0), (255, 255, 255), (128, 128, 128), (0, 160, 0)] + [(0, 0, 0)] * 12
    for num, fill in ((601, 1), (602, 3)):
        rows = [[1] * 39 for _ in range(17)]
        for y in range(17):
            for x in range(39):
                if x in (0, 38) or y in (0, 16):
                    rows[y][x] = 2 if num == 601 else 0
                elif num == 602:
                    rows[y][x] = fill
        name = f"badge{num}.bmp"
        write_bmp(os.path.join(out, name), 39, 17, 4, rows, pal16)
        files[num] = name

    rows = [[(255, 255, 255)] * 176 for _ in range(120)]
    for y in range(20, 100):
        for x in range(30, 146):
            rows[y][x] = (160, 60, 20) if (x + y) % 40 < 20 else (40, 40, 200)
    write_bmp(os.path.join(out, "logo502.bmp"), 176, 120, 24, rows)
    files[502] = "logo502.bmp"

    # The copy-protect patterns of the fax kit, 1 bit a pixel (0 ink, 1
    # paper): fill A (diagonal hatch) and fill B (dots), each in black,
    # magenta and cyan (the same bits: the colour is the stamp's ink), and
    # eight backgrounds of 64 x 64.
    mono = [(0, 0, 0), (255, 255, 255)]
    patterns = {}
    for i, num in enumerate((1001, 1002, 1003)):
        patterns[num] = (8, 8, lambda x, y: 0 if (x + y) % 4 == 0 else 1)
    for i, num in enumerate((1004, 1005, 1006)):
        patterns[num] = (8, 8, lambda x, y: 0 if x % 4 == 0 and y % 4 == 0 else 1)
    backgrounds = [
        lambda x, y: 0 if (x // 4 + y // 4) % 8 == 0 and (x + y) % 2 == 0 else 1,
        lambda x, y: 0 if x % 8 == 0 and y % 8 == 0 else 1,
        lambda x, y: 0 if (x - y) % 16 == 0 else 1,
        lambda x, y: 0 if y % 16 == 0 else 1,
        lambda x, y: 0 if x % 16 == 0 else 1,
        lambda x, y: 0 if (x % 16 == 0 or y % 16 == 0) and (x + y) % 2 == 0 else 1,
        lambda x, y: 0 if (x * x + y * y) % 61 == 0 else 1,
        lambda x, y: 0 if (x // 8 + y // 8) % 2 == 0 and x % 2 == 0 and y % 2 == 0 else 1,
    ]
    for i, f in enumerate(backgrounds):
        patterns[1011 + i] = (64, 64, f)
    for num, (pw, ph, f) in patterns.items():
        rows = [[f(x, y) for x in range(pw)] for y in range(ph)]
        name = f"copyprotect{num}.bmp"
        write_bmp(os.path.join(out, name), pw, ph, 1, rows, mono)

    with open(os.path.join(out, "view_w.rc"), "w") as f:
        f.write("# The device view pictures and the version-tab logo (generated).\n")
        for num in sorted(files):
            f.write(f'bitmap {num} "{files[num]}"\n')
    with open(os.path.join(out, "view_s.rc"), "w") as f:
        f.write("# The version-tab logo (generated).\n")
        f.write(f'bitmap 502 "{files[502]}"\n')
        f.write("# The copy-protect fill and background patterns.\n")
        for num in sorted(patterns):
            f.write(f'bitmap {num} "copyprotect{num}.bmp"\n')


if __name__ == "__main__":
    main(sys.argv[1])
