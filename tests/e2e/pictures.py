# SPDX-License-Identifier: GPL-3.0-or-later
# SPDX-FileCopyrightText: 2026 The Quillon developers

"""Screenshots as the end-to-end tests read them: a picture of device pixels
(from x11_window shot, a P6 file), kept as PNG for a person to look at, and
measured as the eye would: where a control's text has ink, how its colours
contrast by WCAG 2.1.

Pure Python, no imaging package: the pictures are small, and the regions
measured smaller still.
"""

import struct
import zlib
from collections import Counter

from run_quillon import read_ppm


class Picture:
    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels  # RGB, row by row

    @classmethod
    def read(cls, ppm_path):
        return cls(*read_ppm(ppm_path))

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])

    def region(self, box):
        """The pixels of (x, y, w, h), cut to the picture: [(x, y, rgb)]."""
        x0, y0, w, h = box
        x1, y1 = min(self.width, x0 + w), min(self.height, y0 + h)
        return [(x, y, self.at(x, y)) for y in range(max(0, y0), y1) for x in range(max(0, x0), x1)]

    def write_png(self, path):
        rows = b"".join(b"\0" + self.pixels[y * self.width * 3:(y + 1) * self.width * 3]
                        for y in range(self.height))

        def chunk(kind, data):
            return (struct.pack(">I", len(data)) + kind + data
                    + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 6))
                    + chunk(b"IEND", b""))


def scaled(box, factor):
    """A box in logical pixels as device pixels at the factor."""
    x, y, w, h = box
    left, top = round(x * factor), round(y * factor)
    return (left, top, round((x + w) * factor) - left, round((y + h) * factor) - top)


def inset(box, by):
    x, y, w, h = box
    return (x + by, y + by, w - 2 * by, h - 2 * by)


def luminance(rgb):
    """Relative luminance, WCAG 2.1."""
    def linear(channel):
        c = channel / 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4

    r, g, b = (linear(c) for c in rgb)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    """Contrast ratio of two colours, WCAG 2.1: 1 to 21."""
    la, lb = sorted((luminance(a), luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def background(pixels):
    """The colour most pixels of the region have."""
    return Counter(rgb for _, _, rgb in pixels).most_common(1)[0][0]


def near(a, b, tolerance):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))


def ink(pixels, behind, tolerance=60):
    """The pixels that differ from the colour behind them by more than the
    tolerance in some channel: a text's glyphs, a picture's marks."""
    return [(x, y, rgb) for x, y, rgb in pixels if not near(rgb, behind, tolerance)]


def bounds(pixels):
    """(left, top, right, bottom) of the pixels, inclusive; None if none."""
    if not pixels:
        return None
    xs = [x for x, _, _ in pixels]
    ys = [y for _, y, _ in pixels]
    return (min(xs), min(ys), max(xs), max(ys))


def text_contrast(picture, box):
    """The text in the box against what is behind it: the colour most of the
    box has is the background, the glyph pixel that differs from it most is
    the text's colour (anti-aliased edges lie between the two). Returns
    (ratio, text colour, background colour)."""
    pixels = picture.region(box)
    behind = background(pixels)
    darkest = max(pixels, key=lambda p: contrast(p[2], behind))[2]
    return contrast(darkest, behind), darkest, behind
