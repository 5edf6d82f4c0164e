#!/usr/bin/env python3
"""Writes the bitmap and icon fixtures of the GDI image tests (run in this folder)."""
import struct


def stride(w, bpp):
    return (w * bpp + 31) // 32 * 4


def pack_rows(rows, w, bpp):
    """rows: top-down lists of pixel values; answers bottom-up packed bytes."""
    out = b""
    for row in reversed(rows):
        if bpp == 24:
            data = b"".join(struct.pack("<BBB", b, g, r) for (r, g, b) in row)
        elif bpp == 32:
            data = b"".join(struct.pack("<BBBB", b, g, r, a) for (r, g, b, a) in row)
        elif bpp == 1:
            data = bytearray((w + 7) // 8)
            for x, v in enumerate(row):
                if v:
                    data[x // 8] |= 0x80 >> (x % 8)
            data = bytes(data)
        out += data + b"\0" * (stride(w, bpp) - len(data))
    return out


def info_header(w, h, bpp, colors=0):
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, bpp, 0, 0, 2835, 2835, colors, 0)


def bmp(path, w, h, bpp, rows, palette=b""):
    dib = info_header(w, h, bpp, len(palette) // 4) + palette + pack_rows(rows, w, bpp)
    with open(path, "wb") as f:
        f.write(struct.pack("<2sIHHI", b"BM", 14 + len(dib), 0, 0, 14 + 40 + len(palette)) + dib)


def icon_image(w, h, bpp, rows, mask_rows):
    return info_header(w, 2 * h, bpp) + pack_rows(rows, w, bpp) + pack_rows(mask_rows, w, 1)


def ico(path, images):
    """images: (w, h, bpp, data) tuples."""
    head = struct.pack("<HHH", 0, 1, len(images))
    off = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for (w, h, bpp, data) in images:
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, bpp, len(data), off)
        blobs += data
        off += len(data)
    with open(path, "wb") as f:
        f.write(head + entries + blobs)


# 8 x 4 true-colour bitmap: every pixel its own colour.
bmp("colors.bmp", 8, 4, 24, [[(x * 30, y * 60, 250 - x * 20) for x in range(8)] for y in range(4)])
# 12 x 2 monochrome bitmap (black 0, white 1).
mono = [[(x + y) % 3 == 0 for x in range(12)] for y in range(2)]
bmp("mono.bmp", 12, 2, 1, mono, palette=struct.pack("<BBBBBBBB", 0, 0, 0, 0, 255, 255, 255, 0))

# Masked icon: 32 x 32 red square in a transparent 8-pixel border (colour
# black under the mask), and a 16 x 16 all-blue image.
red = [[(255, 0, 0) if 8 <= x < 24 and 8 <= y < 24 else (0, 0, 0) for x in range(32)] for y in range(32)]
red_mask = [[not (8 <= x < 24 and 8 <= y < 24) for x in range(32)] for y in range(32)]
blue = [[(0, 0, 255)] * 16 for _ in range(16)]
ico("masked.ico", [(16, 16, 24, icon_image(16, 16, 24, blue, [[0] * 16] * 16)),
                   (32, 32, 24, icon_image(32, 32, 24, red, red_mask))])

# Alpha icon: 8 x 8 red, left half alpha 128, right half opaque; the mask is
# all opaque and not used.
alpha = [[(255, 0, 0, 128 if x < 4 else 255) for x in range(8)] for y in range(8)]
ico("alpha.ico", [(8, 8, 32, icon_image(8, 8, 32, alpha, [[0] * 8] * 8))])
