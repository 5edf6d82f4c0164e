"""The waiting clip of device talk (sample data): a sheet travelling from a
computer to a printer, eight uncompressed 8-bit frames at eight frames a
second. The clip's first pixel, magenta, is its background: the animation
control shows the window's own colour there."""

import struct

WIDTH, HEIGHT, FRAMES, FPS = 160, 48, 8, 8

# Index 0 is the transparent background.
PALETTE = [(255, 0, 255), (0, 0, 0), (255, 255, 255), (215, 215, 215), (80, 80, 80), (160, 160, 160),
           (40, 90, 190), (0, 170, 0), (120, 160, 230)]
KEY, BLACK, WHITE, LIGHT, DARK, GREY, BLUE, GREEN, SKY = range(9)


class Frame:
    def __init__(self):
        self.rows = [[KEY] * WIDTH for _ in range(HEIGHT)]

    def fill(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(HEIGHT, y1)):
            for x in range(max(0, x0), min(WIDTH, x1)):
                self.rows[y][x] = c

    def frame(self, x0, y0, x1, y1, c):
        self.fill(x0, y0, x1, y0 + 1, c)
        self.fill(x0, y1 - 1, x1, y1, c)
        self.fill(x0, y0, x0 + 1, y1, c)
        self.fill(x1 - 1, y0, x1, y1, c)


def computer(f):
    f.fill(6, 8, 42, 34, DARK)
    f.fill(9, 11, 39, 31, SKY)
    for y in (14, 18, 22, 26):
        f.fill(12, y, 34, y + 1, BLUE)
    f.fill(20, 34, 28, 38, DARK)
    f.fill(12, 38, 36, 41, GREY)
    f.frame(12, 38, 36, 41, DARK)


def printer(f, lit):
    f.fill(124, 12, 146, 20, WHITE)  # paper waiting in the feeder
    f.frame(124, 12, 146, 20, GREY)
    f.fill(114, 20, 156, 38, LIGHT)
    f.frame(114, 20, 156, 38, DARK)
    f.fill(118, 24, 138, 27, DARK)  # the slot the sheet goes in
    f.fill(146, 30, 152, 33, GREEN if lit else GREY)
    f.fill(118, 38, 152, 42, GREY)  # output tray
    f.frame(118, 38, 152, 42, DARK)


def sheet(f, x, y):
    f.fill(x, y, x + 12, y + 15, WHITE)
    f.frame(x, y, x + 12, y + 15, DARK)
    for ly in range(y + 3, y + 13, 3):
        f.fill(x + 2, ly, x + 10, ly + 1, GREY)


def frames():
    out = []
    for i in range(FRAMES):
        f = Frame()
        computer(f)
        printer(f, i % 2 == 0)
        t = i / (FRAMES - 1)
        x = int(round(44 + t * (104 - 44)))
        # Up and over: the highest point half-way.
        y = int(round(16 - 14 * 4 * t * (1 - t)))
        sheet(f, x, y)
        out.append(f.rows)
    return out


def chunk(fourcc, data):
    pad = b"\0" if len(data) % 2 else b""
    return fourcc + struct.pack("<I", len(data)) + data + pad


def lst(kind, data):
    return chunk(b"LIST", kind + data)


def write_avi(path):
    stride = (WIDTH + 3) & ~3
    size = stride * HEIGHT
    bodies = []
    for rows in frames():
        data = bytearray()
        for row in reversed(rows):  # bottom-up
            data += bytes(row) + bytes(stride - WIDTH)
        bodies.append(bytes(data))
    avih = struct.pack("<14I", 1000000 // FPS, size * FPS, 0, 0x10, FRAMES, 0, 1, size, WIDTH, HEIGHT, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"DIB ", 0, 0, 0, 0, 1, FPS, 0, FRAMES, size,
                       0xFFFFFFFF, 0, 0, 0, WIDTH, HEIGHT)
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in PALETTE)
    strf = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, size, 0, 0, len(PALETTE), 0) + palette
    hdrl = lst(b"hdrl", chunk(b"avih", avih) + lst(b"strl", chunk(b"strh", strh) + chunk(b"strf", strf)))
    movi_body = b""
    index = b""
    for body in bodies:
        # Index offsets count from the "movi" list type.
        index += struct.pack("<4sIII", b"00db", 0x10, 4 + len(movi_body), len(body))
        movi_body += chunk(b"00db", body)
    movi = lst(b"movi", movi_body)
    riff = b"AVI " + hdrl + movi + chunk(b"idx1", index)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", len(riff)) + riff)
