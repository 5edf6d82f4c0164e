"""Sample pictures of the paper view (sample data): the background tile,
the portrait and landscape sheets, the page content for every N-up count
and scale, the N-up frames and dividers, the staple strips and the page
number badges. Each entry is (id, rows); masked pictures come as an image
and a mask (black where the picture is, white around it), pictures copied
as they are (background, content) as one bitmap.

Palette indexes: 0 black, 1 white, 2 red, 3 blue, 4 yellow, 5 dark grey,
6 light grey, 7 grey, 8 blue-grey, 9 green, 10 cyan, 11 magenta."""

# One 3 x 5 glyph per digit, rows top to bottom, "#" lit.
DIGITS = {
    "0": ["###", "#.#", "#.#", "#.#", "###"], "1": [".#.", "##.", ".#.", ".#.", "###"],
    "2": ["###", "..#", "###", "#..", "###"], "3": ["###", "..#", "###", "..#", "###"],
    "4": ["#.#", "#.#", "###", "..#", "..#"], "5": ["###", "#..", "###", "..#", "###"],
    "6": ["###", "#..", "###", "#.#", "###"], "7": ["###", "..#", "..#", "..#", "..#"],
    "8": ["###", "#.#", "###", "#.#", "###"], "9": ["###", "#.#", "###", "..#", "###"],
}


def blank(w, h, colour):
    return [[colour] * w for _ in range(h)]


def sheet(w, h):
    """A white sheet with a 4-pixel shadow at its right and bottom."""
    image = blank(w, h, 0)
    mask = blank(w, h, 1)
    for y in range(h):
        for x in range(w):
            page = x < w - 4 and y < h - 4
            shadow = x >= 4 and y >= 4 and not page
            if page or shadow:
                mask[y][x] = 0
                image[y][x] = 1 if page else 5
    return image, mask


# Cells per N-up count: (columns, rows) of a landscape and a portrait sheet.
GRID = {0: ((1, 1), (1, 1)), 1: ((2, 1), (1, 2)), 2: ((2, 2), (2, 2)), 3: ((3, 2), (2, 3)),
        4: ((3, 3), (3, 3)), 5: ((4, 4), (4, 4))}


def fill_cells(rows, x0, y0, w, h, cols, nrows, colour_set, scale):
    """Pages in a grid: text lines and a picture block in each cell; the
    block grows for an enlarged page and shrinks for a reduced one."""
    for c in range(cols):
        for r in range(nrows):
            left = x0 + w * c // cols
            right = x0 + w * (c + 1) // cols
            top = y0 + h * r // nrows
            bottom = y0 + h * (r + 1) // nrows
            cw, ch = right - left, bottom - top
            inset = 1 if cw > 8 else 0
            # Picture block: the middle half, a larger share enlarged, smaller reduced.
            share = {0: 2, 1: 3, 2: 1}[scale]
            bw, bh = cw * share // 4, ch * share // 4
            bx, by = left + (cw - bw) // 2, top + (ch - bh) // 2
            for y in range(top + inset, bottom - inset):
                for x in range(left + inset, right - inset):
                    line = (y - top) % 3 == 1 and x < right - inset - 1
                    rows[y][x] = 6 if line else 1
            for y in range(by, by + bh):
                for x in range(bx, bx + bw):
                    rows[y][x] = (3 if (x + y) % 2 else 9) if colour_set else 7


def content(w, h, n, landscape, colour_set, scale, halves=None):
    rows = blank(w, h, 1)
    cols, nrows = GRID[n][0 if landscape else 1]
    if halves is None:
        fill_cells(rows, 0, 0, w, h, cols, nrows, colour_set, scale)
    elif halves == "lr":
        # Each half of a landscape spread is a portrait page.
        pc, pr = GRID[n][1]
        fill_cells(rows, 0, 0, w // 2 - 1, h, pc, pr, colour_set, scale)
        fill_cells(rows, w // 2 + 1, 0, w - w // 2 - 1, h, pc, pr, colour_set, scale)
    else:
        lc, lr = GRID[n][0]
        fill_cells(rows, 0, 0, w, h // 2 - 1, lc, lr, colour_set, scale)
        fill_cells(rows, 0, h // 2 + 1, w, h - h // 2 - 1, lc, lr, colour_set, scale)
    return rows


def frame(w, h):
    """A one-pixel border, drawn with SRCAND (black line, white elsewhere)."""
    rows = blank(w, h, 1)
    for x in range(w):
        rows[0][x] = rows[h - 1][x] = 0
    for y in range(h):
        rows[y][0] = rows[y][w - 1] = 0
    return rows


def dividers(w, h, cols, nrows):
    rows = blank(w, h, 1)
    for c in range(1, cols):
        x = w * c // cols
        for y in range(h):
            rows[y][x] = 0
    for r in range(1, nrows):
        y = h * r // nrows
        for x in range(w):
            rows[y][x] = 0
    return rows


def strip(w, h, marks):
    """A staple strip: short black bars at the given fractions of its long
    side, across its short side."""
    image = blank(w, h, 0)
    mask = blank(w, h, 1)
    vertical = h > w
    length = h if vertical else w
    for f in marks:
        at = min(length - 8, max(2, int(length * f)))
        for i in range(at, at + 6):
            for j in range(2, (w if vertical else h) - 2):
                x, y = (j, i) if vertical else (i, j)
                mask[y][x] = 0
                image[y][x] = 0
    return image, mask


def bar(w, h, width, colour):
    """A binding strip: a line of WIDTH pixels of the colour along the middle
    of its long side."""
    vertical = h > w
    image = blank(w, h, 0)
    mask = blank(w, h, 1)
    across = w if vertical else h
    first = across // 2 - width // 2
    for y in range(h):
        for x in range(w):
            k = x if vertical else y
            if first <= k < first + width:
                image[y][x] = colour
                mask[y][x] = 0
    return image, mask


def spine(w, h, thick):
    """A booklet spine for SRCAND: a dark line along the long side, the
    whole width when thick, the middle pixel otherwise; white around it."""
    vertical = h > w
    rows = blank(w, h, 1)
    for y in range(h):
        for x in range(w):
            across = x if vertical else y
            middle = (w if vertical else h) // 2
            if thick or across == middle:
                rows[y][x] = 5
    return rows


def form_mark(w, h):
    """The overlay mark for SRCAND: a blue frame with three ruled lines, white
    elsewhere (the page shows through)."""
    rows = blank(w, h, 1)
    for y in range(h):
        for x in range(w):
            edge = x in (0, 1, w - 2, w - 1) or y in (0, 1, h - 2, h - 1)
            ruled = y in (h // 4, h // 2, 3 * h // 4) and 6 <= x < w - 6
            if edge or ruled:
                rows[y][x] = 3
    return rows


def holes(w, h, count):
    """A punch strip: COUNT round holes spread along its long side."""
    image = blank(w, h, 0)
    mask = blank(w, h, 1)
    vertical = h > w
    length = h if vertical else w
    across = w if vertical else h
    r = across // 2 - 1
    for k in range(count):
        centre = length * (k + 1) // (count + 1)
        for i in range(length):
            for j in range(across):
                if (i - centre) ** 2 + (j - across // 2) ** 2 <= r * r:
                    x, y = (j, i) if vertical else (i, j)
                    mask[y][x] = 0
                    image[y][x] = 5
    return image, mask


def badge(text, upside_down):
    """A page-number badge: black digits, each glyph doubled in size, on a
    white box with a grey border."""
    w = 11 if len(text) == 1 else 19
    h = 13
    image = [[5 if x in (0, w - 1) or y in (0, h - 1) else 1 for x in range(w)] for y in range(h)]
    mask = blank(w, h, 0)
    for i, ch in enumerate(text):
        gx = 2 + 8 * i
        for gy, line in enumerate(DIGITS[ch]):
            for dx, lit in enumerate(line):
                if lit == "#":
                    for sy in range(2):
                        for sx in range(2):
                            image[1 + gy * 2 + sy][gx + dx * 2 + sx] = 0
    if upside_down:
        image = [list(reversed(r)) for r in reversed(image)]
    return image, mask


def masked(rows):
    """Image and mask of a picture whose None cells are transparent."""
    image = [[0 if c is None else c for c in row] for row in rows]
    mask = [[1 if c is None else 0 for c in row] for row in rows]
    return image, mask


def colour_match(index, mono):
    """A colour-matching picture (144 x 135): a rounded card in blue and green
    (greys in monochrome) with a row of ten squares at the top, the one of
    its index filled."""
    w, h = 144, 135
    rows = [[None] * w for _ in range(h)]
    body, accent, mark = (7, 5, 0) if mono else (3, 9, 4)
    for y in range(h):
        for x in range(w):
            dx, dy = min(x, w - 1 - x), min(y, h - 1 - y)
            if dx + dy < 4:
                continue
            rows[y][x] = body if y < h // 2 else accent
    for k in range(10):
        x0, y0 = 6 + k * 13, 8
        for y in range(y0, y0 + 10):
            for x in range(x0, x0 + 10):
                edge = x in (x0, x0 + 9) or y in (y0, y0 + 9)
                rows[y][x] = mark if (k == index or edge) else 1
    return masked(rows)


def two_colour_badge(second):
    """The badge of a colour pair (21 x 27): black on the left, the second
    colour on the right, in a white frame."""
    w, h = 21, 27
    rows = [[1 if x in (0, w - 1) or y in (0, h - 1) else (0 if x < w // 2 else second)
             for x in range(w)] for y in range(h)]
    return masked(rows)


def duplex_mark(w, h, mono):
    """The back of the sheet peeking out at the bound edge's opposite side: a
    light grey strip with a dark rim and an arrow (blue in colour)."""
    rows = [[6] * w for _ in range(h)]
    vertical = h > w
    for y in range(h):
        for x in range(w):
            if x in (0, w - 1) or y in (0, h - 1):
                rows[y][x] = 5
    arrow = 5 if mono else 3
    length, across = (h, w) if vertical else (w, h)
    mid = across // 2
    for i in range(length // 4, 3 * length // 4):
        for j in range(mid - 1, mid + 2):
            x, y = (j, i) if vertical else (i, j)
            rows[y][x] = arrow
    return masked(rows)


def cover_mark(w, h):
    """The cover of a booklet: a yellow rim round the first page, the page
    itself showing through."""
    rows = [[4 if min(x, w - 1 - x) < 2 or min(y, h - 1 - y) < 2 else None for x in range(w)] for y in range(h)]
    return masked(rows)


def booklet_badge(row, column):
    """A booklet finishing badge (36 x 36): a blue-grey tile with a red square
    at (column, row) of a 4 x 4 grid of markers."""
    w = h = 36
    rows = [[8 if 1 <= x < w - 1 and 1 <= y < h - 1 else 5 for x in range(w)] for y in range(h)]
    for r in range(4):
        for c in range(4):
            x0, y0 = 4 + c * 8, 4 + r * 8
            for y in range(y0, y0 + 5):
                for x in range(x0, x0 + 5):
                    rows[y][x] = 2 if (r, c) == (row, column) else 1
    return masked(rows)


def pictures():
    """Every picture as (image id, mask id or None, image rows, mask rows)."""
    out = []
    tile = blank(204, 200, 8)
    out.append((204, None, tile, None))
    p, pm = sheet(93, 121)
    out.append((213, 214, p, pm))
    l, lm = sheet(121, 93)
    out.append((215, 216, l, lm))
    # Page content, rows 0 (landscape 93 x 65) and 1 (portrait 65 x 93).
    colour_ids = {0: ((219, 247, 231), (217, 246, 230)), 1: ((221, 249, 237), (220, 248, 236)),
                  2: ((223, 251, 239), (222, 250, 238)), 3: ((225, 253, 241), (224, 252, 240)),
                  4: ((227, 255, 243), (226, 254, 242)), 5: ((229, 258, 245), (228, 256, 244))}
    mono_ids = {0: ((259, 283, 271), (260, 284, 272)), 1: ((261, 285, 273), (262, 286, 274)),
                2: ((263, 287, 275), (264, 288, 276)), 3: ((265, 289, 277), (266, 290, 278)),
                4: ((267, 291, 279), (268, 292, 280)), 5: ((269, 293, 281), (270, 294, 282))}
    for colour_set, table in ((True, colour_ids), (False, mono_ids)):
        for n, (row0, row1) in table.items():
            for scale in range(3):
                out.append((row0[scale], None, content(93, 65, n, True, colour_set, scale), None))
                out.append((row1[scale], None, content(65, 93, n, False, colour_set, scale), None))
    # Rows 2 to 7: the two-page spreads of the combination and booklet modes.
    for base, colour_set in ((551, True), (659, False)):
        for n in range(6):
            for row in range(2, 8):
                landscape = row in (2, 4, 5)
                w, h = (95, 65) if landscape else (65, 95)
                for k in range(3):
                    out.append((base + 18 * n + 3 * (row - 2) + k, None,
                                content(w, h, n, landscape, colour_set, k, "lr" if landscape else "tb"), None))
    # Frames and dividers (SRCAND only).
    out.append((295, None, frame(95, 67), None))
    out.append((296, None, frame(67, 95), None))
    out.append((348, None, frame(97, 67), None))
    out.append((350, None, frame(67, 97), None))
    plain = {1: (297, 298), 2: (299, 300), 3: (301, 302), 4: (303, 304), 5: (305, 306)}
    spread = {1: (334, 337), 2: (339, 340), 3: (341, 342), 4: (343, 344), 5: (345, 346)}
    for n, (lid, pid) in plain.items():
        (lc, lr), (pc, pr) = GRID[n]
        out.append((lid, None, dividers(95, 67, lc, lr), None))
        out.append((pid, None, dividers(67, 95, pc, pr), None))
    for n, (lid, pid) in spread.items():
        (lc, lr), (pc, pr) = GRID[n]
        out.append((lid, None, dividers(97, 67, 2 * pc, pr), None))
        out.append((pid, None, dividers(67, 97, lc, 2 * lr), None))
    # Staple strips: one staple at the start or the end, two staples.
    staples = [(9988, 115, 10, [0.0]), (9990, 10, 115, [0.0]), (9992, 115, 10, [1.0]),
               (9994, 10, 115, [0.0]), (9996, 115, 10, [0.3, 0.65]), (9998, 10, 115, [0.3, 0.65]),
               (10000, 10, 115, [0.3, 0.65]), (10002, 87, 10, [0.3, 0.65]), (11064, 87, 10, [0.3, 0.65]),
               (10004, 10, 87, [0.3, 0.65]), (10006, 10, 87, [0.3, 0.65])]
    for image_id, w, h, marks in staples:
        image, mask = strip(w, h, marks)
        out.append((image_id, image_id + 1, image, mask))
    # Binding strips (thin and thick) along the long and short edges, and the
    # booklet spines (drawn with SRCAND only).
    strips = [(433, 115, 5), (435, 115, 7), (437, 5, 115), (439, 7, 115),
              (441, 87, 5), (443, 87, 7), (445, 5, 87), (447, 7, 87)]
    for image_id, w, h in strips:
        image, mask = bar(w, h, 1 if min(w, h) == 5 else 3, 7)
        out.append((image_id, image_id + 1, image, mask))
    for image_id, w, h, thick in ((11023, 7, 85, True), (11063, 7, 85, False),
                                  (11022, 85, 7, True), (11062, 85, 7, False)):
        out.append((image_id, None, spine(w, h, thick), None))
    # The overlay mark: plain sheets (SRCAND only) and the booklet's first page.
    out.append((331, None, form_mark(99, 71), None))
    out.append((332, None, form_mark(71, 99), None))
    for image_id, w, h in ((11018, 71, 51), (11020, 51, 71)):
        rows = form_mark(w, h)
        image = [[0 if c == 1 else c for c in row] for row in rows]
        mask = [[1 if c == 1 else 0 for c in row] for row in rows]
        out.append((image_id, image_id + 1, image, mask))
    # Punch strips: 2, 3 and 4 holes along the long and short edges.
    punches = {10008: (115, 9, 2), 10012: (115, 9, 3), 10016: (115, 9, 4),
               10020: (87, 9, 2), 10024: (87, 9, 3), 10028: (87, 9, 4),
               10022: (9, 87, 2), 10026: (9, 87, 3), 10030: (9, 87, 4),
               10010: (9, 115, 2), 10014: (9, 115, 3), 10018: (9, 115, 4)}
    for image_id, (w, h, count) in punches.items():
        image, mask = holes(w, h, count)
        out.append((image_id, image_id + 1, image, mask))
    # The quality view: the colour-matching pictures and the colour pairs.
    colour_pictures = {369: 0, 373: 1, 377: 2, 381: 3, 385: 4, 387: 5, 391: 6, 395: 7, 399: 8, 1082: 9}
    mono_pictures = {371: 0, 375: 1, 379: 2, 383: 3, 389: 5, 393: 6, 397: 7, 401: 8, 1084: 9}
    for table, mono in ((colour_pictures, False), (mono_pictures, True)):
        for image_id, index in table.items():
            image, mask = colour_match(index, mono)
            out.append((image_id, image_id + 1, image, mask))
    for image_id, second in ((9956, 2), (9958, 4), (9960, 3), (9962, 10), (9964, 9), (9966, 11)):
        image, mask = two_colour_badge(second)
        out.append((image_id, image_id + 1, image, mask))
    # Duplex flip marks by position code 0-7: tall strips beside the left and
    # right edges (long on a portrait sheet, short on a landscape one), wide
    # strips along the top and bottom edges.
    flips = {0: (425, 11008, 26, 123), 1: (423, 11006, 26, 123), 2: (421, 11004, 123, 26),
             3: (419, 11048, 123, 26), 4: (417, 11002, 26, 95), 5: (415, 11000, 26, 95),
             6: (429, 11010, 95, 26), 7: (427, 11050, 95, 26)}
    for code, (colour_id, mono_id, w, h) in flips.items():
        for image_id, mono in ((colour_id, False), (mono_id, True)):
            image, mask = duplex_mark(w, h, mono)
            out.append((image_id, image_id + 1, image, mask))
    # Booklet cover marks (the cover page of a landscape and a portrait spread).
    for image_id, w, h in ((11012, 60, 91), (11014, 60, 91), (11016, 91, 60), (11052, 91, 60)):
        image, mask = cover_mark(w, h)
        out.append((image_id, image_id + 1, image, mask))
    # Booklet finishing badges by row (spread and order) and column (finishing).
    badge_rows = {0: 11032, 1: 11040, 2: 11024, 3: 11054}
    for row, first in badge_rows.items():
        for column in range(4):
            image, mask = booklet_badge(row, column)
            out.append((first + 2 * column, first + 2 * column + 1, image, mask))
    # Page number badges.
    upright = {1: 307, 2: 309, 3: 311, 4: 313, 5: 315, 6: 317, 7: 319, 8: 491, 9: 321, 10: 493, 11: 495,
               12: 497, 13: 323, 16: 325, 17: 499, 18: 501, 20: 503, 29: 505, 32: 507}
    turned = {1: 509, 2: 511, 3: 513, 4: 515, 5: 517, 6: 519, 7: 521, 9: 523, 13: 525, 16: 527}
    for table, upside in ((upright, False), (turned, True)):
        for number, image_id in table.items():
            image, mask = badge(str(number), upside)
            out.append((image_id, image_id + 1, image, mask))
    return out
