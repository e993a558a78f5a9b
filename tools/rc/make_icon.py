#!/usr/bin/env python3
"""make_icon.py: draws the viewer's icon, a page of text with a folded corner, as kelx.ico.

One 32 x 32 image, 16 colours at 4 bits per pixel: the icon directory, a BITMAPINFOHEADER,
the 16-entry palette, the colour (XOR) bitmap and the transparency (AND) mask, rows stored
bottom row first. Usage: make_icon.py OUTPUT.ico

make_icon.py --png SIZE OUTPUT.png draws the same picture as a PNG SIZE pixels square, SIZE a
whole multiple of 32 (each pixel a square of them), transparent where the icon is: the web
page's icons, which a build without the desktop's icon tool makes.
"""
import struct
import sys
import zlib

SIZE = 32
# The standard 16-colour VGA palette, in the order the display's colours use.
PALETTE = [
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
]
BLACK, NAVY, SILVER, GRAY, WHITE = 0, 4, 7, 8, 15
TRANSPARENT = None

# The page's edges (inclusive) and the size of the folded corner at its top right.
LEFT, TOP, RIGHT, BOTTOM, FOLD = 5, 1, 26, 30, 8
# Lines of text: (row, first column, last column, colour); the first is a navy title.
TEXT = [(5, 8, 15, NAVY), (11, 8, 23, BLACK), (14, 8, 21, BLACK), (17, 8, 23, BLACK),
        (20, 8, 18, BLACK), (23, 8, 22, BLACK), (26, 8, 14, BLACK)]


def pixel(x, y):
    if not (LEFT <= x <= RIGHT and TOP <= y <= BOTTOM):
        return TRANSPARENT
    fold_left = RIGHT - FOLD + 1
    if x >= fold_left and y < TOP + FOLD:
        dx, dy = x - fold_left, y - TOP
        if dx > dy:
            return TRANSPARENT  # cut away by the fold
        if dx == dy:
            return NAVY  # the page's edge along the fold
        if x == fold_left or y == TOP + FOLD - 1:
            return GRAY  # the crease
        return SILVER  # the back of the folded flap
    if x in (LEFT, RIGHT) or y in (TOP, BOTTOM):
        return NAVY
    for row, first, last, colour in TEXT:
        if y == row and first <= x <= last:
            return colour
    return WHITE


def icon_bytes():
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    colour = bytearray()
    mask = bytearray()
    for row in reversed(rows):  # bottom row first
        for x in range(0, SIZE, 2):
            hi, lo = (0 if p is None else p for p in row[x:x + 2])
            colour.append(hi << 4 | lo)
        bits = 0
        for p in row:
            bits = bits << 1 | (1 if p is None else 0)
        mask += bits.to_bytes(SIZE // 8, "big")
    palette = b"".join(struct.pack("<BBBB", c & 0xFF, c >> 8 & 0xFF, c >> 16, 0) for c in PALETTE)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(colour) + len(mask),
                         0, 0, 0, 0)
    image = header + palette + bytes(colour) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


def png_bytes(size):
    scale = size // SIZE
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # no filter
        for x in range(size):
            p = pixel(x // scale, y // scale)
            c = 0 if p is None else PALETTE[p]
            rows += bytes((c >> 16, c >> 8 & 0xFF, c & 0xFF, 0 if p is None else 255))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data)))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--png" and sys.argv[2].isdigit() and \
            int(sys.argv[2]) >= SIZE and int(sys.argv[2]) % SIZE == 0:
        with open(sys.argv[3], "wb") as out:
            out.write(png_bytes(int(sys.argv[2])))
        return
    if len(sys.argv) != 2:
        sys.exit("usage: make_icon.py OUTPUT.ico, or make_icon.py --png SIZE OUTPUT.png "
                 "(SIZE a multiple of 32)")
    with open(sys.argv[1], "wb") as out:
        out.write(icon_bytes())


if __name__ == "__main__":
    main()
