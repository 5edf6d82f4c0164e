"""Sample pictures of the document pages (sample data): the Basic page's
orientation, output size, collate and divided-output pictures and its output
method items; the Layout page's N-up, duplex, binding edge and combination
items; the cover and interleave kinds, the fold kinds and the copy-guard
items and the stamp dialogs' colour swatches; the poster and perfect-binding
sheets of the paper view; the icons of the function icon grid; the fax
cover-sheet pictures and the icons of the fax dialogs' buttons (fax_icons).
Each entry
is (image id, mask id, image rows, mask rows): the mask is black (0) where
the picture is and white (1) around it, the image the picture on black.

Strips hold their frames one under the other, 32 x 32 each.

Palette indexes: 0 black, 1 white, 2 red, 3 blue, 4 yellow, 5 dark grey,
6 light grey, 7 grey, 8 blue-grey, 9 green, 10 cyan, 11 magenta."""

import preview_bitmaps

DIGITS = preview_bitmaps.DIGITS
# 5 x 7 capitals for the few letters the pictures show.
LETTERS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "P": ["####.", "#...#", "#...#", "####.", "#....", "#....", "#...."],
}


class Canvas:
    """A picture being drawn: image colours and the cells it covers."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.image = [[0] * w for _ in range(h)]
        self.covered = [[False] * w for _ in range(h)]

    def put(self, x, y, colour):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.image[y][x] = colour
            self.covered[y][x] = True

    def fill(self, x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        for x in range(x0, x1):
            self.put(x, y0, colour)
            self.put(x, y1 - 1, colour)
        for y in range(y0, y1):
            self.put(x0, y, colour)
            self.put(x1 - 1, y, colour)

    def sheet(self, x0, y0, x1, y1, paper=1, edge=5, lines=True):
        """A sheet of paper with its edge and, inside, grey text lines."""
        self.fill(x0, y0, x1, y1, paper)
        self.frame(x0, y0, x1, y1, edge)
        if lines:
            for y in range(y0 + 3, y1 - 2, 3):
                for x in range(x0 + 2, x1 - 2):
                    self.put(x, y, 6)

    def line(self, x0, y0, x1, y1, colour):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            self.put(x0 + (x1 - x0) * i // n, y0 + (y1 - y0) * i // n, colour)

    def glyph(self, rows, x0, y0, colour, scale=1):
        for gy, row in enumerate(rows):
            for gx, lit in enumerate(row):
                if lit == "#":
                    self.fill(x0 + gx * scale, y0 + gy * scale, x0 + (gx + 1) * scale, y0 + (gy + 1) * scale, colour)

    def digit(self, d, x0, y0, colour):
        self.glyph(DIGITS[str(d)], x0, y0, colour)

    def disc(self, cx, cy, r, colour):
        for y in range(self.h):
            for x in range(self.w):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.put(x, y, colour)

    def pair(self):
        mask = [[0 if c else 1 for c in row] for row in self.covered]
        return self.image, mask


def stack(frames):
    """Frames (canvases of the same width) one under the other."""
    image, mask = [], []
    for c in frames:
        i, m = c.pair()
        image += i
        mask += m
    return image, mask


def grey_out(c):
    """The unavailable form of a frame: every colour but the edges greyed."""
    for y in range(c.h):
        for x in range(c.w):
            if c.covered[y][x] and c.image[y][x] not in (0, 5):
                c.image[y][x] = 6 if c.image[y][x] == 1 else 7
    return c


# --- Basic page ---

def orientation(portrait):
    """The orientation picture: an upright or a turned sheet with an "A"."""
    c = Canvas(24, 24)
    if portrait:
        c.sheet(5, 1, 19, 23, lines=False)
        c.glyph(LETTERS["A"], 10, 8, 3)
    else:
        c.sheet(1, 5, 23, 19, lines=False)
        c.glyph(LETTERS["A"], 10, 8, 3)
    return c.pair()


def output_size_mark():
    """The output-size mark: a small sheet, an arrow, a larger sheet."""
    c = Canvas(16, 16)
    c.sheet(0, 8, 5, 15, lines=False)
    c.sheet(8, 1, 16, 15, lines=False)
    c.line(4, 5, 7, 5, 2)
    c.line(6, 4, 7, 5, 2)
    c.line(6, 6, 7, 5, 2)
    return c.pair()


def collate(on):
    """Copies: three sets 1-2-3 fanned out when collated, the pages
    1-1-1 / 2-2-2 otherwise; each sheet shows its page number."""
    c = Canvas(24, 20)
    numbers = [3, 2, 1] if on else [1, 1, 1]
    for k, n in enumerate(numbers):
        x, y = 12 - 6 * k, 6 - 3 * k
        c.sheet(x, y, x + 11, y + 14, lines=False)
        c.digit(n, x + 4, y + 5, 3 if on else 5)
    return c.pair()


def divided_output(on):
    """Divided output: two stacks shifted against each other, or one."""
    c = Canvas(24, 20)
    if on:
        c.sheet(1, 1, 12, 13, lines=False)
        c.sheet(1, 3, 12, 15, lines=False)
        c.sheet(11, 5, 22, 17, lines=False)
        c.sheet(11, 7, 22, 19, lines=False)
    else:
        for k in range(4):
            c.sheet(6, 1 + 2 * k, 18, 13 + 2 * k, lines=False)
    return c.pair()


def printer(c, colour=6):
    """A printer body with a sheet coming out."""
    c.fill(4, 12, 28, 24, colour)
    c.frame(4, 12, 28, 24, 5)
    c.fill(8, 24, 24, 27, 5)
    c.sheet(9, 4, 23, 13, lines=False)
    c.fill(22, 15, 25, 17, 9)


def output_method(kind):
    """An output method item: the printer, with a badge for the method."""
    c = Canvas(32, 32)
    printer(c)
    if kind == "secure":  # a padlock
        c.frame(19, 17, 26, 22, 5)
        c.fill(18, 21, 28, 29, 4)
        c.frame(18, 21, 28, 29, 5)
    elif kind == "box":  # a document box
        c.fill(16, 19, 30, 30, 8)
        c.frame(16, 19, 30, 30, 5)
        c.fill(20, 22, 26, 24, 1)
    elif kind == "proof":  # a green tick
        c.line(18, 24, 21, 28, 9)
        c.line(21, 28, 29, 18, 9)
        c.line(18, 25, 21, 29, 9)
        c.line(21, 29, 29, 19, 9)
    elif kind == "hold":  # a clock
        c.disc(24, 24, 6, 1)
        c.frame(18, 18, 31, 31, 5)
        c.line(24, 24, 24, 19, 3)
        c.line(24, 24, 28, 24, 3)
    elif kind == "boxprint":  # a box and a printed sheet
        c.fill(17, 21, 29, 30, 8)
        c.frame(17, 21, 29, 30, 5)
        c.line(23, 16, 23, 20, 2)
    elif kind == "send":  # an envelope
        c.fill(16, 20, 31, 30, 1)
        c.frame(16, 20, 31, 30, 5)
        c.line(16, 20, 23, 26, 5)
        c.line(30, 20, 23, 26, 5)
    return c.pair()


def unavailable_mark():
    """Laid over an item that cannot be chosen: a red no-entry sign."""
    c = Canvas(32, 32)
    for y in range(32):
        for x in range(32):
            d = (x - 24) ** 2 + (y - 24) ** 2
            if 20 <= d <= 50:
                c.put(x, y, 2)
    c.line(19, 19, 29, 29, 2)
    c.line(20, 19, 29, 28, 2)
    return c.pair()


# --- Layout page ---

NUP_GRID = {1: (1, 1), 2: (2, 1), 4: (2, 2), 6: (3, 2), 9: (3, 3), 16: (4, 4)}


def pages_on_sheet(c, x0, y0, x1, y1, cols, rows, colour=3):
    """Page cells on a sheet, each with a coloured block."""
    for i in range(cols):
        for j in range(rows):
            l = x0 + (x1 - x0) * i // cols
            r = x0 + (x1 - x0) * (i + 1) // cols
            t = y0 + (y1 - y0) * j // rows
            b = y0 + (y1 - y0) * (j + 1) // rows
            c.frame(l, t, r, b, 7)
            if r - l > 4 and b - t > 4:
                c.fill(l + 2, t + 2, r - 2, b - 2, colour)


def nup_frame(count, portrait, poster=False):
    c = Canvas(32, 32)
    x0, y0, x1, y1 = (7, 2, 25, 30) if portrait else (2, 7, 30, 25)
    c.sheet(x0, y0, x1, y1, lines=False)
    if poster:
        # One page spread over count x count sheets: the grid cuts a single picture.
        c.fill(x0 + 2, y0 + 2, x1 - 2, y1 - 2, 9)
        for k in range(1, count):
            x = x0 + (x1 - x0) * k // count
            y = y0 + (y1 - y0) * k // count
            c.line(x, y0, x, y1 - 1, 1)
            c.line(x0, y, x1 - 1, y, 1)
    else:
        cols, rows = NUP_GRID[count]
        if portrait:
            cols, rows = min(cols, rows), max(cols, rows)
        else:
            cols, rows = max(cols, rows), min(cols, rows)
        pages_on_sheet(c, x0 + 1, y0 + 1, x1 - 1, y1 - 1, cols, rows)
    return c


def nup_strip():
    """Rows: 1, 2, 4, 6, 9 and 16 up (portrait, then landscape each), four
    empty rows, the 2x2, 3x3 and 4x4 posters, and the posters greyed."""
    frames = []
    for n in (1, 2, 4, 6, 9, 16):
        frames += [nup_frame(n, True), nup_frame(n, False)]
    frames += [Canvas(32, 32) for _ in range(4)]
    posters = []
    for n in (2, 3, 4):
        posters += [nup_frame(n, True, True), nup_frame(n, False, True)]
    frames += posters
    for n in (2, 3, 4):
        frames += [grey_out(nup_frame(n, True, True)), grey_out(nup_frame(n, False, True))]
    return stack(frames)


def duplex_strip(landscape):
    """Rows: one side, both sides, booklet, booklet unavailable."""
    frames = []
    for kind in ("simplex", "duplex", "booklet", "booklet"):
        c = Canvas(32, 32)
        w, h = (22, 16) if landscape else (16, 22)
        if kind == "simplex":
            c.sheet(16 - w // 2, 16 - h // 2, 16 + w // 2, 16 + h // 2)
        elif kind == "duplex":
            c.sheet(3, 2, 3 + w, 2 + h)
            c.sheet(29 - w, 30 - h, 29, 30)
            c.digit(2, 29 - w + 3, 30 - h + 3, 2)
        else:
            # An opened booklet: two pages on a spread with its fold.
            c.sheet(1, 8, 16, 26)
            c.sheet(16, 8, 31, 26)
            c.line(16, 6, 16, 27, 3)
        frames.append(c)
    grey_out(frames[3])
    return stack(frames)


def binding_strip(duplex):
    """Rows 0-3: an upright sheet bound at its left, right, top and bottom
    edge; rows 4-7: a turned sheet bound at its top, bottom, left and right."""
    frames = []
    for portrait, edges in ((True, "lrtb"), (False, "tblr")):
        for edge in edges:
            c = Canvas(32, 32)
            x0, y0, x1, y1 = (8, 3, 24, 29) if portrait else (3, 8, 29, 24)
            if duplex:
                c.sheet(x0 + 3, y0 + 2, x1 + 2, y1 + 2, lines=False)
            c.sheet(x0, y0, x1, y1)
            if edge == "l":
                c.fill(x0, y0, x0 + 3, y1, 3)
            elif edge == "r":
                c.fill(x1 - 3, y0, x1, y1, 3)
            elif edge == "t":
                c.fill(x0, y0, x1, y0 + 3, 3)
            else:
                c.fill(x0, y1 - 3, x1, y1, 3)
            frames.append(c)
    return stack(frames)


def combination(kind, portrait=True):
    """A combination item: what two pages of the document make on a sheet."""
    c = Canvas(32, 32)
    x0, y0, x1, y1 = (7, 1, 25, 31) if portrait else (1, 7, 31, 25)
    c.sheet(x0, y0, x1, y1, lines=False)
    halves = [(x0 + 1, y0 + 1, x1 - 1, (y0 + y1) // 2), (x0 + 1, (y0 + y1) // 2, x1 - 1, y1 - 1)] if portrait else \
        [(x0 + 1, y0 + 1, (x0 + x1) // 2, y1 - 1), ((x0 + x1) // 2, y0 + 1, x1 - 1, y1 - 1)]
    for k, (l, t, r, b) in enumerate(halves):
        c.frame(l, t, r, b, 7)
        same = kind != "two"
        digit = 1 if same else k + 1
        turned = (kind == "turn1" and k == 0) or (kind == "turn2" and k == 1)
        colour = 2 if turned else 3
        cx, cy = (l + r) // 2 - 1, (t + b) // 2 - 2
        if turned:
            c.glyph([row[::-1] for row in reversed(DIGITS[str(digit)])], cx, cy, colour)
        else:
            c.digit(digit, cx, cy, colour)
    return c.pair()


# --- Cover Page page and fold, copy guard ---

def cover_frame(kind, back):
    """A cover kind: the document's pages with the cover on top (front) or
    under them (back); blank, printed by the device, printed on one side,
    printed on both sides; kind 0 shows the pages alone."""
    c = Canvas(32, 32)
    doc = (10, 4, 26, 26) if not back else (6, 2, 22, 24)
    cover = (5, 8, 21, 30) if not back else (12, 7, 28, 29)
    if back:
        if kind:
            c.sheet(*cover, paper=4, lines=kind >= 2)
        c.sheet(*doc)
    else:
        c.sheet(*doc)
        if kind:
            c.sheet(*cover, paper=4, lines=kind >= 2)
    if kind in (3, 4):
        c.digit(kind - 2, cover[0] + 6, cover[1] + 8, 2)
    return c


def cover_strip(back):
    return stack([cover_frame(k, back) for k in range(5)])


def interleave_strip():
    """Transparencies with the sheets put between them: none, blank, printed."""
    frames = []
    for kind in range(3):
        c = Canvas(32, 32)
        for k in range(3):
            x, y = 3 + 6 * k, 3 + 6 * k
            c.fill(x, y, x + 16, y + 16, 10)
            c.frame(x, y, x + 16, y + 16, 3)
            if kind and k < 2:
                c.sheet(x + 3, y + 3, x + 19, y + 19, lines=kind == 2)
        frames.append(c)
    return stack(frames)


# The folded sheet seen from its edge, as lines through these points of a
# 32 x 32 frame, by fold shape.
FOLD_PATHS = {
    "half": [(4, 8), (26, 8), (26, 22), (4, 22)],
    "letter_in": [(4, 10), (26, 10), (26, 20), (6, 20), (6, 15), (22, 15)],
    "letter_out": [(4, 8), (26, 8), (26, 16), (4, 16), (4, 24), (26, 24)],
    "z": [(4, 6), (26, 12), (4, 18), (26, 24)],
    "gate": [(4, 20), (4, 10), (15, 10), (15, 20), (26, 20), (26, 10), (16, 10)],
    "double": [(4, 8), (26, 8), (26, 14), (4, 14), (4, 20), (26, 20), (26, 26), (4, 26)],
    "saddle": [(16, 4), (6, 26), (16, 4), (26, 26)],
    "off": [(4, 16), (28, 16)],
}


def draw_fold(c, shape, colour, sx=1.0, sy=1.0, dx=0, dy=0):
    path = [(dx + int(x * sx), dy + int(y * sy)) for x, y in FOLD_PATHS[shape]]
    for (xa, ya), (xb, yb) in zip(path, path[1:]):
        c.line(xa, ya, xb, yb, colour)
    return path


def fold(kind):
    """A fold kind: the sheet seen from its edge, folded as the kind folds it."""
    c = Canvas(32, 32)
    names = {1: "off", 2: "off", 3: "off", 4: "half", 5: "letter_in", 6: "letter_out", 7: "z", 8: "gate",
             9: "double", 10: "half", 11: "letter_in", 12: "z", 13: "saddle", 14: "double", 15: "gate"}
    draw_fold(c, names[kind], 3)
    draw_fold(c, names[kind], 3, dy=1)
    # The kinds that share a shape are told apart by their number.
    if kind >= 10 or kind <= 2:
        c.digit(kind % 10, 26, 25, 2)
        if kind >= 10:
            c.digit(1, 22, 25, 2)
    return c.pair()


# Fold pictures: value -> (image id, mask id), as the Finishing page names them.
FOLD_IDS = {1: (1002, 1003), 3: (988, 979), 4: (990, 991), 5: (992, 993), 6: (994, 995), 7: (1004, 1005),
            8: (1006, 999), 9: (980, 981), 10: (982, 983), 11: (984, 985), 12: (986, 987), 13: (998, 989),
            14: (1000, 1001), 15: (996, 997)}


def copy_guard_strip(count=8):
    """The copy-guard kinds, one frame each: a sheet under a hatching whose
    pattern tells the kind."""
    frames = []
    for n in range(count):
        c = Canvas(32, 32)
        c.sheet(6, 2, 26, 30, lines=False)
        for y in range(3, 29):
            for x in range(7, 25):
                step = 3 + n % 4
                on = (x + y) % step == 0 if n < 4 else (x - y) % step == 0 or (x + y) % step == 0
                if on:
                    c.put(x, y, 2 if n % 2 else 11)
        c.digit(n + 1, 14, 13, 0)
        frames.append(c)
    return stack(frames)


def copy_protect_angle_strip():
    """The copy-protect text angles, 32 x 32 frames: falling by 45 degrees,
    level, rising by 45 degrees."""
    frames = []
    for slope in (1, 0, -1):
        c = Canvas(32, 32)
        c.sheet(6, 2, 26, 30, lines=False)
        for t in (0, 1):
            c.line(9, 16 - 7 * slope + t, 23, 16 + 7 * slope + t, 0)
        frames.append(c)
    return stack(frames)


def copy_protect_layer_strip(kinds):
    """Two 32 x 32 frames of a sheet whose text lines and grey print lie in
    the given order: "over" prints over the content, "under" behind it,
    "text" keeps the word clear of a hatched ground, "ground" the reverse."""
    frames = []
    for kind in kinds:
        c = Canvas(32, 32)
        c.sheet(6, 2, 26, 30, lines=kind == "over")
        if kind in ("over", "under"):
            c.fill(10, 11, 22, 21, 7)
            if kind == "under":
                for y in range(5, 28, 3):
                    for x in range(8, 24):
                        c.put(x, y, 6)
        else:
            for y in range(4, 29):
                for x in range(8, 24):
                    inside = 11 <= y < 21 and 11 <= x < 21
                    if (x + y) % 3 == 0 and inside == (kind == "text"):
                        c.put(x, y, 0)
        frames.append(c)
    return stack(frames)


# The stamp dialogs' colour swatches, 16 x 16: (image id, mask id, palette
# colour) for black, red, green, blue, yellow, magenta, cyan and the
# disabled grey.
COLOUR_SWATCHES = [(1068, 11150, 0), (1072, 11151, 2), (1070, 11152, 9), (1067, 11153, 3), (1073, 11154, 4),
                   (1071, 11155, 11), (1069, 11156, 10), (1063, 11157, 7)]


def colour_swatch(colour):
    c = Canvas(16, 16)
    c.fill(2, 2, 14, 14, colour)
    c.frame(1, 1, 15, 15, 5)
    return c.pair()


def stamp_position_strip():
    """Where a stamp goes on the sheet, one pair of frames per position (top
    left, top, top right, left, centre, right, bottom left, bottom, bottom
    right): the mark on a sheet, then the same greyed."""
    frames = []
    for n in range(9):
        col, row = n % 3, n // 3
        for greyed in (False, True):
            c = Canvas(32, 32)
            c.sheet(6, 2, 26, 30, lines=False)
            x0, y0 = 8 + col * 6, 4 + row * 8
            c.fill(x0, y0, x0 + 5, y0 + 4, 3)
            frames.append(grey_out(c) if greyed else c)
    return stack(frames)


# --- Paper view sheets ---

def poster_sheet(w, h, count, margin_lines):
    """A poster: one picture over count x count sheets, the cut lines shown;
    with margin lines, each tile's overlap is marked."""
    image, mask = preview_bitmaps.sheet(w, h)
    pw, ph = w - 4, h - 4
    for y in range(2, ph - 2):
        for x in range(2, pw - 2):
            dx, dy = x - pw / 2, y - ph / 2
            image[y][x] = 9 if (dx * dx) / (pw * pw) + (dy * dy) / (ph * ph) < 0.12 else 10
    for k in range(1, count):
        x = pw * k // count
        y = ph * k // count
        for yy in range(ph):
            image[yy][x] = 5
        for xx in range(pw):
            image[y][xx] = 5
        if margin_lines:
            for yy in range(0, ph, 3):
                image[yy][min(pw - 1, x + 3)] = 2
            for xx in range(0, pw, 3):
                image[min(ph - 1, y + 3)][xx] = 2
    return image, mask


def bound_book(w, h, spine_right, spine_bottom):
    """A perfect-bound book: the pages, and the glued cover wrapped round
    the spine at the right (a spread) or at the bottom."""
    c = Canvas(w, h)
    pw, ph = w - spine_right, h - spine_bottom
    c.sheet(0, 0, pw, ph)
    if spine_right:
        c.fill(pw, 0, w, ph, 8)
        c.frame(pw, 0, w, ph, 5)
        c.line(pw + spine_right // 2, 0, pw + spine_right // 2, ph - 1, 5)
        c.line(pw // 2, 0, pw // 2, ph - 1, 7)
    if spine_bottom:
        c.fill(0, ph, w, h, 8)
        c.frame(0, ph, w, h, 5)
        c.line(0, ph + spine_bottom // 2, w - 1, ph + spine_bottom // 2, 5)
    return c.pair()


def pictures():
    """Every picture as (image id, mask id, image rows, mask rows)."""
    out = []
    out.append((192, 193) + orientation(True))
    out.append((408, 409) + orientation(False))
    out.append((431, 432) + output_size_mark())
    out.append((194, 195) + collate(True))
    out.append((196, 197) + collate(False))
    out.append((6073, 6074) + divided_output(True))
    out.append((6075, 6076) + divided_output(False))
    for ids, kind in (((767, 768), "print"), ((769, 770), "secure"), ((771, 772), "box"), ((773, 774), "proof"),
                      ((775, 776), "boxprint"), ((777, 778), "hold"), ((781, 782), "send")):
        out.append(ids + output_method(kind))
    out.append((779, 780) + unavailable_mark())
    out.append((6050, 6051) + nup_strip())
    out.append((449, 450) + duplex_strip(True))
    out.append((451, 452) + duplex_strip(False))
    out.append((6069, 6070) + binding_strip(False))
    out.append((6071, 6072) + binding_strip(True))
    combos = [((963, 964), "two", False), ((965, 966), "two", True), ((967, 968), "same", False),
              ((973, 974), "same", True), ((969, 970), "turn1", True), ((971, 972), "turn2", True),
              ((978, 977), "turn1", False), ((975, 976), "turn2", False)]
    for ids, kind, portrait in combos:
        out.append(ids + combination(kind, portrait))
    out.append((178, 180) + cover_strip(False))
    out.append((181, 182) + cover_strip(True))
    out.append((183, 184) + interleave_strip())
    for value, ids in FOLD_IDS.items():
        out.append(ids + fold(value))
    out.append((3177, 3178) + copy_guard_strip())
    out.append((11142, 11143) + copy_guard_strip())
    out.append((11100, 11101) + copy_protect_angle_strip())
    out.append((11104, 11105) + copy_protect_layer_strip(("over", "under")))
    out.append((11106, 11107) + copy_protect_layer_strip(("text", "ground")))
    for image_id, mask_id, colour in COLOUR_SWATCHES:
        out.append((image_id, mask_id) + colour_swatch(colour))
    out.append((1064, 1065) + stamp_position_strip())
    posters = {(True, True): (536, 535, 538, 537, 540, 539), (True, False): (9983, 9982, 9985, 9984, 9987, 9986),
               (False, True): (530, 529, 532, 531, 534, 533), (False, False): (9977, 9976, 9979, 9978, 9981, 9980)}
    for (portrait, margin), ids in posters.items():
        w, h = (93, 121) if portrait else (121, 93)
        for k, count in enumerate((2, 3, 4)):
            out.append((ids[2 * k], ids[2 * k + 1]) + poster_sheet(w, h, count, margin))
    out.append((9968, 9969) + bound_book(146, 96, 30, 0))
    out.append((9972, 9973) + bound_book(96, 146, 0, 30))
    out.append((9974, 9975) + bound_book(96, 146, 10, 30))
    out.append((10036, 10037) + fax_cover_picture(True).pair())
    out.append((10038, 10039) + fax_cover_picture(False).pair())
    return out + per_page_pictures() + function_icons()


# --- Per-page settings and tab paper ---
#
# The per-page dialog's row picture lies on a background tile (1012, no
# mask); a tab row shows the document's sheet, blank (1015) or printed
# (1019), through one mask (1016), with the tab sheet drawn beside it. The
# tab paper dialog's picture is a sheet with 2, 3, 4, 5 or more tabs on a
# white box (463, 466, 467, 468, 464; one mask, 465); its labels are written
# over it: the tab numbers in a column from (55, 35), the top space at
# (120, 20), the gap and the bottom space at (120, 116). The tab text
# dialog's small sheets: printed (462) and blank (6077), no mask.

TAB_ROWS = {2: 50, 3: 30, 4: 22, 5: 18}


def background_tile():
    c = Canvas(16, 16)
    c.fill(0, 0, 16, 16, 8)
    for y in range(0, 16, 4):
        for x in range((y // 4) % 2 * 2, 16, 4):
            c.put(x, y, 5)
    return c.pair()


def document_sheet(printed):
    """The document's sheet left of where the tab sheet is drawn."""
    c = Canvas(190, 170)
    c.sheet(10, 8, 96, 160, lines=printed)
    return c.pair()


def tab_sheet(count):
    """A sheet whose tabs stand out on its right edge, with red marks of
    the top space, the gap between the first two tabs and the bottom
    space."""
    c = Canvas(118, 140)
    c.fill(0, 0, 118, 140, 1)
    c.sheet(4, 4, 54, 136, lines=False)
    spacing = TAB_ROWS.get(count, 18)
    rows = [35 + k * spacing for k in range(count)] if count <= 5 else [35, 53, 89, 107]
    tops = []
    for y in rows:
        top, bottom = y - 3, y + spacing - 5
        tops.append((top, bottom))
        c.fill(53, top, 96, bottom, 4)
        c.frame(53, top, 96, bottom, 5)
    if count > 5:
        for y in (74, 78, 82):
            c.put(74, y, 5)
    first, second = tops[0], tops[1]
    for y0, y1 in ((4, first[0]), (first[1], second[0]), (tops[-1][1], 136)):
        c.line(104, y0, 104, max(y0, y1 - 1), 2)
        c.line(101, y0, 107, y0, 2)
        c.line(101, max(y0, y1 - 1), 107, max(y0, y1 - 1), 2)
    return c.pair()


def small_tab_sheet(printed):
    c = Canvas(16, 16)
    c.fill(0, 0, 16, 16, 1)
    c.sheet(1, 1, 11, 15, lines=printed)
    c.fill(11, 4, 15, 11, 4)
    c.frame(10, 4, 15, 11, 5)
    return c.pair()


def per_page_pictures():
    out = [(1012, None) + background_tile()]
    out.append((1015, 1016) + document_sheet(False))
    out.append((1019, 1016) + document_sheet(True))
    for image_id, count in ((463, 2), (466, 3), (467, 4), (468, 5), (464, 7)):
        out.append((image_id, 465) + tab_sheet(count))
    out.append((462, None) + small_tab_sheet(True))
    out.append((6077, None) + small_tab_sheet(False))
    return out


# --- Fax dialogs ---

def fax_cover_picture(on):
    """The cover-sheet switch's picture (32 x 32): a cover sheet with its
    heading band, its address lines and a sheet behind it; grey when the
    cover sheet is off."""
    c = Canvas(32, 32)
    c.sheet(10, 1, 29, 26, lines=False)
    c.sheet(4, 5, 23, 31, lines=False)
    c.fill(6, 8, 21, 12, 3)
    for y in (15, 18, 21):
        c.line(6, y, 20, y, 5)
    c.line(6, 26, 13, 26, 7)
    c.line(6, 28, 13, 28, 7)
    return c if on else grey_out(c)


def small_book(c, x0, y0):
    """A phone book, 9 x 12: a blue cover with the pages' edge."""
    c.fill(x0, y0, x0 + 9, y0 + 12, 3)
    c.frame(x0, y0, x0 + 9, y0 + 12, 5)
    c.line(x0 + 1, y0 + 1, x0 + 1, y0 + 10, 8)
    c.fill(x0 + 3, y0 + 3, x0 + 7, y0 + 5, 1)


def small_list(c, x0, y0):
    """A list of numbers, 10 x 12: a white sheet with its rows."""
    c.fill(x0, y0, x0 + 10, y0 + 12, 1)
    c.frame(x0, y0, x0 + 10, y0 + 12, 5)
    for y in range(y0 + 3, y0 + 11, 2):
        c.line(x0 + 2, y, x0 + 7, y, 5)


def plus_mark(c, cx, cy, colour=9):
    c.fill(cx - 3, cy - 1, cx + 4, cy + 2, colour)
    c.fill(cx - 1, cy - 3, cx + 2, cy + 4, colour)


def arrow_left(c, x0, y, colour=3):
    """An arrow pointing left from x0 + 6 to x0."""
    c.line(x0, y, x0 + 6, y, colour)
    c.line(x0, y, x0 + 2, y - 2, colour)
    c.line(x0, y, x0 + 2, y + 2, colour)


def fax_icon(kind, on=True):
    """A 16 x 16 button icon of the fax dialogs: "add" (a number added to
    the list), "from_book", "to_book", "from_device", "book"; grey when
    the button is unavailable."""
    c = Canvas(16, 16)
    if kind == "add":
        small_list(c, 1, 1)
        plus_mark(c, 11, 11)
    elif kind == "from_book":
        small_book(c, 6, 1)
        small_list(c, 0, 4)
        arrow_left(c, 6, 14)
    elif kind == "to_book":
        small_book(c, 1, 1)
        plus_mark(c, 11, 11)
    elif kind == "from_device":
        c.fill(4, 5, 15, 11, 6)
        c.frame(4, 5, 15, 11, 5)
        c.fill(6, 1, 13, 5, 1)
        c.frame(6, 1, 13, 5, 5)
        c.fill(6, 11, 13, 13, 5)
        c.put(13, 7, 9)
        arrow_left(c, 0, 14)
    else:
        small_book(c, 3, 2)
        c.fill(12, 3, 15, 13, 5)
        c.fill(12, 4, 14, 12, 6)
    if not on:
        grey_out(c)
        # The marks go grey too.
        for y in range(c.h):
            for x in range(c.w):
                if c.covered[y][x] and c.image[y][x] == 5:
                    c.image[y][x] = 7
    return c


def fax_icons():
    """(icon id, rows, opaque rows) of the fax dialogs' button icons: the
    send-to dialog's Add to List (148, unavailable 149), From Phone Book
    (150, 147), Add to Phone Book (152, 151), From Device (154, 155) and
    the Fax page's phone book (1058)."""
    kinds = {148: ("add", True), 149: ("add", False), 150: ("from_book", True), 147: ("from_book", False),
             152: ("to_book", True), 151: ("to_book", False), 154: ("from_device", True),
             155: ("from_device", False), 1058: ("book", True)}
    out = []
    for icon_id, (kind, on) in kinds.items():
        c = fax_icon(kind, on)
        out.append((icon_id, c.image, c.covered))
    return out


# --- Function icon grid ---
#
# Each icon is 24 x 18: a rounded tile, coloured when its function is on and
# light grey when it is off, with a pictogram of the function. Icons that the
# grid lays over another one (the secure and proof marks of the job cell,
# the cover layers, the tandem mark) cover only their own corner.

W_ICON, H_ICON = 24, 18


def tile(colour, cut_corner=False):
    c = Canvas(W_ICON, H_ICON)
    for y in range(H_ICON):
        for x in range(W_ICON):
            corner = (x in (0, W_ICON - 1)) and (y in (0, H_ICON - 1))
            # The job tiles leave their top-right corner to the tandem mark.
            cut = cut_corner and x >= W_ICON - 7 and y < 6
            if not corner and not cut:
                c.put(x, y, colour)
    return c


def mini_sheet(c, x0, y0, w, h, paper=1):
    c.fill(x0, y0, x0 + w, y0 + h, paper)
    c.frame(x0, y0, x0 + w, y0 + h, 5)


def mini_printer(c):
    c.fill(5, 7, 19, 14, 6)
    c.frame(5, 7, 19, 14, 5)
    mini_sheet(c, 8, 3, 8, 5)
    c.fill(8, 14, 16, 16, 5)


def glyph_icon(kind, on):
    """One pictogram on a tile; `on` colours the tile."""
    colours = {"shift": 3, "chapter": 9, "loop": 9, "fold": 3, "interleave": 10, "wm": 2, "auth": 9,
               "account": 4, "stamp": 11, "hf": 5, "ovl": 9, "cp": 2}
    c = tile(colours.get(kind, 3) if on else 6)
    ink = 1 if on else 5
    if kind == "shift":
        mini_sheet(c, 8, 3, 9, 12)
        c.line(3, 9, 7, 9, 2 if on else 5)
        c.line(5, 7, 7, 9, 2 if on else 5)
        c.line(5, 11, 7, 9, 2 if on else 5)
    elif kind == "chapter":
        mini_sheet(c, 5, 3, 14, 12)
        c.line(12, 3, 12, 14, 7)
        c.fill(15, 2, 17, 8, 2)
    elif kind == "loop":
        for k in range(3):
            mini_sheet(c, 4 + 2 * k, 3 + 2 * k, 8, 9)
        c.line(16, 4, 20, 4, ink)
        c.line(20, 4, 20, 13, ink)
        c.line(18, 11, 20, 13, ink)
    elif kind == "interleave":
        for k in range(3):
            c.fill(4 + 3 * k, 3 + 2 * k, 14 + 3 * k, 11 + 2 * k, 10 if k % 2 == 0 else 1)
            c.frame(4 + 3 * k, 3 + 2 * k, 14 + 3 * k, 11 + 2 * k, 5)
    elif kind == "auth":
        c.disc(12, 6, 3, ink)
        c.fill(7, 10, 17, 15, ink)
    elif kind == "account":
        c.disc(12, 9, 5, ink)
        c.digit(1, 11, 7, 5)
    elif kind == "hf":
        mini_sheet(c, 6, 2, 12, 14)
        c.fill(7, 3, 17, 5, 3 if on else 7)
        c.fill(7, 13, 17, 15, 3 if on else 7)
    return c


def job_icon(kind):
    """The job cell: a tile per output method (the tandem corner left free),
    the marks laid over the print icon, the tandem mark."""
    if kind == "tandem":
        c = Canvas(W_ICON, H_ICON)
        mini_sheet(c, W_ICON - 7, 0, 3, 4)
        mini_sheet(c, W_ICON - 4, 1, 3, 4)
        return c
    if kind in ("secure", "proofmark"):
        c = Canvas(W_ICON, H_ICON)
        if kind == "secure":
            c.frame(16, 9, 21, 13, 5)
            c.fill(15, 12, 22, 17, 4)
            c.frame(15, 12, 22, 17, 5)
        else:
            c.line(15, 13, 17, 16, 9)
            c.line(17, 16, 22, 9, 9)
        return c
    c = tile(6 if kind == "form" else 8, cut_corner=True)
    if kind == "form":
        mini_sheet(c, 7, 2, 10, 14)
        c.disc(12, 9, 3, 3)
    else:
        mini_printer(c)
        badge = {"box": 3, "proof": 9, "hold": 4, "store": 11}.get(kind)
        if badge:
            c.fill(2, 11, 7, 16, badge)
            c.frame(2, 11, 7, 16, 5)
    return c


def fold_icon(shape, on=True, extra=None):
    c = tile(3 if on else 6)
    draw_fold(c, shape, 1 if on else 5, 0.6, 0.5, 2, 1)
    if extra == "staple":
        c.fill(11, 7, 13, 12, 2)
    elif extra == "trim":
        c.fill(11, 7, 13, 12, 2)
        c.line(20, 3, 20, 15, 4)
    elif extra:
        c.digit(extra, 19, 11, 4)
    return c


def cover_icon(kind):
    """Covers: the document as base (plain, with covers, per-page), and the
    front and back covers and inserted covers laid over it."""
    c = Canvas(W_ICON, H_ICON) if kind.startswith(("front", "back", "pi")) else tile(
        {"none": 6, "covers": 7, "perpage": 9}[kind.split("_")[0]])
    if kind == "none" or kind == "covers":
        mini_sheet(c, 8, 3, 9, 12)
    elif kind == "perpage":
        mini_sheet(c, 7, 2, 9, 12)
        mini_sheet(c, 9, 4, 9, 12, paper=4)
    elif kind.startswith("front"):
        mini_sheet(c, 4, 6, 8, 10, paper=4 if kind == "front_blank" else 10)
    elif kind.startswith("back"):
        mini_sheet(c, 13, 2, 8, 10, paper=4 if kind == "back_blank" else 10)
    elif kind == "pi_front":
        c.fill(2, 2, 6, 6, 2)
    elif kind == "pi_back":
        c.fill(18, 12, 22, 16, 2)
    return c


def colour_icon(index, mono):
    """Colour matching: a blue tile in colour, a dark grey one in
    monochrome, with bars whose count and order tell the kind."""
    c = tile(5 if mono else 3)
    shades = [7, 6, 1, 0] if mono else [2, 9, 4, 11, 10, 1]
    n = 2 + index % 4
    for k in range(n):
        x0 = 5 + k * 14 // n
        x1 = 5 + (k + 1) * 14 // n
        c.fill(x0, 5, x1, 13, shades[(k + index) % len(shades)])
    return c


def watermark_icon(state):
    c = tile(2 if state else 6)
    mini_sheet(c, 6, 2, 12, 14)
    ink = 2 if state == "front" else 7 if state == "back" else 6
    c.line(8, 13, 16, 4, ink)
    c.line(8, 12, 15, 4, ink)
    return c


def copy_protect_icon(kind):
    c = tile(2 if kind else 6)
    mini_sheet(c, 6, 2, 12, 14)
    if kind:
        for y in range(3, 15):
            for x in range(7, 17):
                if (x + y * (1 + kind % 2)) % (2 + kind) == 0:
                    c.put(x, y, 11 if kind % 2 else 2)
    return c


def stamp_icon(date, number):
    c = tile(11 if (date or number) else 6)
    mini_sheet(c, 6, 2, 12, 14)
    if date:
        c.fill(8, 4, 16, 6, 3)
    if number:
        c.digit(1, 11, 9, 2)
    return c


def overlay_icon(watermark, form):
    c = tile(9 if form else 6)
    mini_sheet(c, 5, 2, 10, 13)
    mini_sheet(c, 9, 4, 10, 13, paper=10 if form == "print" else 1)
    if form == "create":
        c.disc(14, 10, 2, 2)
    if watermark:
        c.line(10, 15, 17, 6, 2)
    return c


def function_icons():
    """(image id, mask id, canvas) of every picture the function icon grid
    draws."""
    out = []

    def add(image_id, mask_id, c):
        out.append((image_id, mask_id, c))

    add(801, 802, job_icon("form"))
    add(803, 804, job_icon("print"))
    add(805, 806, job_icon("hold"))
    add(807, 808, job_icon("box"))
    add(809, 810, job_icon("proof"))
    add(811, 812, job_icon("secure"))
    add(813, 814, job_icon("tandem"))
    add(815, 816, job_icon("proofmark"))
    add(1086, 1087, job_icon("store"))
    add(817, 818, glyph_icon("shift", False))
    add(819, 820, glyph_icon("shift", True))
    add(821, 822, glyph_icon("chapter", False))
    add(823, 824, glyph_icon("chapter", True))
    add(825, 826, glyph_icon("loop", False))
    add(827, 828, glyph_icon("loop", True))
    folds = {829: ("double", None), 831: ("half", 2), 833: ("off", None), 835: ("off", 1), 837: ("saddle", "staple"),
             839: ("saddle", "trim"), 841: ("letter_in", 2), 843: ("z", 2), 845: ("off", None),
             847: ("half", None), 849: ("letter_in", None), 851: ("letter_out", None), 853: ("gate", 2),
             855: ("gate", "trim"), 857: ("saddle", None), 859: ("double", 2), 861: ("half", 1),
             863: ("z", None), 865: ("gate", None)}
    for image_id, (shape, extra) in folds.items():
        on = image_id not in (833, 845)
        add(image_id, image_id + 1, fold_icon(shape, on, extra))
    add(867, 868, cover_icon("back_blank"))
    add(869, 870, cover_icon("back_printed"))
    add(871, 872, cover_icon("none"))
    add(873, 874, cover_icon("covers"))
    add(875, 876, cover_icon("perpage"))
    add(877, 878, cover_icon("front_blank"))
    add(879, 880, cover_icon("front_printed"))
    add(881, 882, cover_icon("pi_back"))
    add(883, 884, cover_icon("pi_front"))
    add(897, 898, glyph_icon("interleave", True))
    add(899, 898, glyph_icon("interleave", False))
    c = glyph_icon("interleave", True)
    c.digit(2, 18, 11, 2)
    add(900, 898, c)
    add(907, 906, watermark_icon(None))
    add(908, 906, watermark_icon("front"))
    add(909, 906, watermark_icon("back"))
    for k, mask in enumerate(range(911, 930, 2)):
        add(mask - 1, mask, colour_icon(k, False))
    for k, mask in enumerate(range(931, 948, 2)):
        add(mask - 1, mask, colour_icon(k, True))
    add(948, 949, glyph_icon("auth", False))
    add(950, 951, glyph_icon("auth", True))
    add(952, 953, glyph_icon("account", False))
    add(954, 955, glyph_icon("account", True))
    add(956, 957, copy_protect_icon(0))
    for k, image_id in enumerate(range(1093, 1100, 2)):
        add(image_id, image_id + 1, copy_protect_icon(k + 1))
    add(1101, 1102, copy_protect_icon(0))
    add(11108, 11109, copy_protect_icon(5))
    add(11110, 11111, copy_protect_icon(6))
    overlays = {11112: (False, None), 11114: (False, "print"), 11116: (False, "create"),
                11118: (True, None), 11120: (True, "print"), 11122: (True, "create")}
    for image_id, (wm, form) in overlays.items():
        add(image_id, image_id + 1, overlay_icon(wm, form))
    add(11124, 11125, stamp_icon(False, True))
    add(11126, 11127, stamp_icon(False, False))
    add(11128, 11129, stamp_icon(True, True))
    add(11130, 11131, stamp_icon(True, False))
    hf = {11132: (False, False), 11134: (False, True), 11136: (True, False), 11138: (True, True)}
    for image_id, (header, footer) in hf.items():
        c = glyph_icon("hf", header or footer)
        if not header:
            c.fill(7, 3, 17, 5, 1)
        if not footer:
            c.fill(7, 13, 17, 15, 1)
        add(image_id, image_id + 1, c)
    return [(i, m) + c.pair() for i, m, c in out]
