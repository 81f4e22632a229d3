#!/usr/bin/env python3
"""Draws Pocklewit's artwork: the two button faces, the about card and the icon.

Standard library only, and no system fonts: every glyph is defined below, so
the output is the same bytes on every machine.  Run from anywhere:

    python3 resources/draw.py

It rewrites ButtonUp.bmp, ButtonDown.bmp, AboutCard.bmp, MainIcon.ico and
ExeIcon.ico (the Windows executable's icon group) next to this file, and the
desktop icons drawn from the icon's pixels, data/icons/pocklewit-{16,32,48,64,
128,256}.png (with an alpha channel) and the scalable pocklewit.svg, beside it.
Given a directory, it writes them there instead, as resources/ and data/icons/:

    python3 resources/draw.py OUT
"""

import colorsys
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, '..', 'data', 'icons')


def hexrgb(s):
    return (int(s[0:2], 16), int(s[2:4], 16), int(s[4:6], 16))


# ---------------------------------------------------------------------------
# Canvas and file writers
# ---------------------------------------------------------------------------

class Canvas:
    """RGB image held as floats (0..255), top row first."""

    def __init__(self, w, h, fill=(0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[list(map(float, fill)) for _ in range(w)] for _ in range(h)]
        self.clip = (0, 0, w, h)  # x0, y0, x1, y1 (exclusive)

    def set(self, x, y, rgb):
        x0, y0, x1, y1 = self.clip
        if x0 <= x < x1 and y0 <= y < y1:
            self.px[y][x] = list(map(float, rgb))

    def blend(self, x, y, rgb, a):
        x0, y0, x1, y1 = self.clip
        if a <= 0.0 or not (x0 <= x < x1 and y0 <= y < y1):
            return
        if a > 1.0:
            a = 1.0
        p = self.px[y][x]
        for i in range(3):
            p[i] = p[i] + (rgb[i] - p[i]) * a

    def get8(self, x, y):
        return tuple(max(0, min(255, int(v + 0.5))) for v in self.px[y][x])


def write_bmp24(path, cv):
    row = (cv.w * 3 + 3) & ~3
    size_image = row * cv.h
    out = bytearray()
    out += struct.pack('<2sIHHI', b'BM', 14 + 40 + size_image, 0, 0, 14 + 40)
    out += struct.pack('<IiiHHIIiiII', 40, cv.w, cv.h, 1, 24, 0, size_image,
                       2835, 2835, 0, 0)
    for y in range(cv.h - 1, -1, -1):  # bottom-up
        line = bytearray()
        for x in range(cv.w):
            r, g, b = cv.get8(x, y)
            line += bytes((b, g, r))
        line += b'\0' * (row - len(line))
        out += line
    with open(path, 'wb') as f:
        f.write(out)


VGA16 = [hexrgb(c) for c in (
    '000000', '800000', '008000', '808000', '000080', '800080', '008080',
    'C0C0C0', '808080', 'FF0000', '00FF00', 'FFFF00', '0000FF', 'FF00FF',
    '00FFFF', 'FFFFFF')]


def ico4_image(idx):
    """The 32x32 16-colour image as an icon holds it, opaque (AND mask all zero)."""
    w = h = 32
    xor_row = w // 2                      # 4 bits per pixel, already 4-aligned
    and_row = ((w + 31) // 32) * 4
    xor_size, and_size = xor_row * h, and_row * h
    bih = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 4, 0,
                      xor_size + and_size, 0, 0, 16, 0)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in VGA16)
    xor = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(0, w, 2):
            xor.append((idx[y][x] << 4) | idx[y][x + 1])
    return bih + pal + bytes(xor) + b'\0' * and_size


def ico32_image(idx):
    """An n x n image at 32 bits, blue-green-red-alpha, every pixel opaque."""
    n = len(idx)
    bih = struct.pack('<IiiHHIIiiII', 40, n, n * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b''.join(bytes((b, g, r, 255)) for y in range(n - 1, -1, -1)
                   for (r, g, b) in (VGA16[i] for i in idx[y]))
    return bih + xor + b'\0' * (((n + 31) // 32) * 4 * n)


def write_ico(path, images):
    """An icon file of (size, colour count, bits per pixel, image bytes), in order."""
    head = struct.pack('<HHH', 0, 1, len(images))
    at = 6 + 16 * len(images)
    entries = b''
    for size, colours, bits, image in images:
        entries += struct.pack('<BBBBHHII', size % 256, size % 256, colours, 0, 1, bits,
                               len(image), at)
        at += len(image)
    with open(path, 'wb') as f:
        f.write(head + entries + b''.join(image for *_, image in images))


def write_ico4(path, idx):
    """One 32x32 image, 16 colours, opaque."""
    write_ico(path, [(32, 16, 4, ico4_image(idx))])


def png_bytes(idx, alpha=False):
    """Palette indices as an 8-bit RGB (or RGBA, opaque) PNG: no time, no text, the same
    bytes every run."""
    h, w = len(idx), len(idx[0])
    px = [VGA16[i] + ((255,) if alpha else ()) for i in range(16)]
    raw = b''.join(b'\0' + bytes(c for i in row for c in px[i]) for row in idx)

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    return (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6 if alpha else 2, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))


def write_png(path, idx):
    with open(path, 'wb') as f:
        f.write(png_bytes(idx, alpha=True))


def write_svg(path, idx):
    """The icon's pixels as squares of one unit, each row's runs of one colour as one
    rectangle, on a canvas of the icon's size: sharp at every size it is drawn at."""
    n = len(idx)
    rects = []
    for y, row in enumerate(idx):
        x = 0
        while x < n:
            end = x
            while end < n and row[end] == row[x]:
                end += 1
            rects.append('<rect x="%d" y="%d" width="%d" height="1" fill="#%02x%02x%02x"/>'
                         % ((x, y, end - x) + VGA16[row[x]]))
            x = end
    with open(path, 'w', newline='\n') as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n'
                '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d"'
                ' shape-rendering="crispEdges">\n' % (n, n, n, n))
        f.write('\n'.join(rects) + '\n</svg>\n')


# ---------------------------------------------------------------------------
# Stroke lettering (round pen, coverage anti-aliasing)
# ---------------------------------------------------------------------------
# Glyph units: baseline y = 0, y up, x-height 5, capitals 7.5, ascenders 8,
# descenders -2.5.  Each glyph is (advance, [polyline, ...]).

def q(v):
    # Snap to 1/4096 so libm differences in sin/cos never reach the pixels.
    return round(v * 4096.0) / 4096.0


def arc(cx, cy, rx, ry, a0, a1, n=None):
    if n is None:
        n = max(4, int(abs(a1 - a0) / 12))
    pts = []
    for i in range(n + 1):
        a = math.radians(a0 + (a1 - a0) * i / n)
        pts.append((q(cx + rx * math.cos(a)), q(cy + ry * math.sin(a))))
    return pts


def _bowl(cx=2.0):
    return arc(cx, 2.5, 2.0, 2.5, 0, 360, 32)


GLYPHS = {
    ' ': (3.0, []),
    '.': (2.0, [[(0.5, 0.2)]]),
    'a': (5.6, [_bowl(), [(4.0, 5.0), (4.0, 0.0)]]),
    'b': (5.6, [[(0.0, 8.0), (0.0, 0.0)], _bowl()]),
    'c': (5.2, [arc(2.0, 2.5, 2.0, 2.5, 40, 320)]),
    'd': (5.6, [_bowl(), [(4.0, 8.0), (4.0, 0.0)]]),
    'e': (5.4, [[(0.05, 2.5), (4.0, 2.5)] + arc(2.0, 2.5, 2.0, 2.5, 0, 315)]),
    'h': (5.4, [[(0.0, 8.0), (0.0, 0.0)],
                [(0.0, 3.2)] + arc(1.9, 3.2, 1.9, 1.8, 180, 0) + [(3.8, 0.0)]]),
    'i': (2.2, [[(0.0, 5.0), (0.0, 0.0)], [(0.0, 7.1)]]),
    'k': (4.6, [[(0.0, 8.0), (0.0, 0.0)],
                [(3.4, 5.0), (0.0, 1.9)], [(1.2, 3.0), (3.6, 0.0)]]),
    'l': (2.2, [[(0.0, 8.0), (0.0, 0.0)]]),
    'm': (7.8, [[(0.0, 5.0), (0.0, 0.0)],
                [(0.0, 3.4)] + arc(1.6, 3.4, 1.6, 1.6, 180, 0) + [(3.2, 0.0)],
                [(3.2, 3.4)] + arc(4.8, 3.4, 1.6, 1.6, 180, 0) + [(6.4, 0.0)]]),
    'o': (5.4, [_bowl()]),
    'p': (5.6, [[(0.0, 5.0), (0.0, -2.5)], _bowl()]),
    'r': (3.8, [[(0.0, 5.0), (0.0, 0.0)],
                [(0.0, 3.0)] + arc(2.2, 3.0, 2.2, 2.0, 180, 60, 10)]),
    's': (4.4, [arc(1.7, 3.75, 1.6, 1.25, 30, 270, 16)
                + arc(1.7, 1.25, 1.6, 1.25, 90, -150, 16)]),
    't': (3.6, [[(1.0, 7.0), (1.0, 1.2)] + arc(2.2, 1.2, 1.2, 1.2, 180, 290, 6),
                [(0.0, 5.0), (2.8, 5.0)]]),
    'v': (5.0, [[(0.0, 5.0), (2.0, 0.0), (4.0, 5.0)]]),
    'w': (6.6, [[(0.0, 5.0), (1.3, 0.0), (2.8, 4.0), (4.3, 0.0), (5.6, 5.0)]]),
    'y': (5.0, [[(0.0, 5.0), (2.0, 0.2)],
                [(4.0, 5.0), (1.6, -1.9), (0.4, -2.5)]]),
    'C': (7.4, [arc(3.1, 3.75, 3.1, 3.75, 50, 310, 36)]),
    'M': (7.4, [[(0.0, 0.0), (0.0, 7.5), (2.9, 1.6), (5.8, 7.5), (5.8, 0.0)]]),
    'P': (5.6, [[(0.0, 0.0), (0.0, 7.5), (2.4, 7.5)]
                + arc(2.4, 5.6, 2.0, 1.9, 90, -90, 14) + [(0.0, 3.7)]]),
    'V': (6.6, [[(0.0, 7.5), (2.8, 0.0), (5.6, 7.5)]]),
    '0': (5.4, [arc(2.0, 3.75, 2.0, 3.75, 0, 360, 36)]),
    '2': (5.4, [arc(2.0, 5.6, 2.0, 1.9, 160, -20, 14)
                + [(0.0, 0.0), (4.1, 0.0)]]),
}


def layout(text, ox, base, scale, shear=0.0, jitter=None):
    """Returns pixel-space segments and the pen advance in pixels.

    jitter: optional list of (dx, dy, angle_deg) per letter, for a hand-made
    look; angles turn each letter about its own baseline centre."""
    segs = []
    x = 0.0
    for n, ch in enumerate(text):
        adv, strokes = GLYPHS[ch]
        dx, dy, ang = (jitter[n % len(jitter)] if jitter else (0.0, 0.0, 0.0))
        ca, sa = math.cos(math.radians(ang)), math.sin(math.radians(ang))
        cxg = adv / 2.0
        for poly in strokes:
            pts = []
            for (gx, gy) in poly:
                rx, ry = gx - cxg, gy
                gx2 = cxg + rx * ca - ry * sa + dx
                gy2 = rx * sa + ry * ca + dy
                px = ox + (x + gx2 + shear * gy2) * scale
                py = base - gy2 * scale
                pts.append((q(px), q(py)))
            if len(pts) == 1:
                segs.append((pts[0], pts[0]))
            for a, b in zip(pts, pts[1:]):
                segs.append((a, b))
        x += adv
    return segs, x * scale


def text_width(text, scale):
    return sum(GLYPHS[c][0] for c in text) * scale


def coverage(w, h, segs, r):
    """Per-pixel pen coverage (max over segments), keyed by (x, y)."""
    cov = {}
    reach = r + 1.0
    for (ax, ay), (bx, by) in segs:
        x0 = max(0, int(math.floor(min(ax, bx) - reach)))
        x1 = min(w - 1, int(math.ceil(max(ax, bx) + reach)))
        y0 = max(0, int(math.floor(min(ay, by) - reach)))
        y1 = min(h - 1, int(math.ceil(max(ay, by) + reach)))
        vx, vy = bx - ax, by - ay
        ll = vx * vx + vy * vy
        for y in range(y0, y1 + 1):
            cy = y + 0.5
            for x in range(x0, x1 + 1):
                cx = x + 0.5
                if ll > 0.0:
                    t = ((cx - ax) * vx + (cy - ay) * vy) / ll
                    t = 0.0 if t < 0.0 else (1.0 if t > 1.0 else t)
                else:
                    t = 0.0
                dx, dy = cx - (ax + t * vx), cy - (ay + t * vy)
                c = r + 0.5 - math.sqrt(dx * dx + dy * dy)
                if c > 0.0:
                    c = 1.0 if c > 1.0 else c
                    if c > cov.get((x, y), 0.0):
                        cov[(x, y)] = c
    return cov


def paint(cv, cov, rgb, alpha=1.0, dx=0, dy=0):
    for (x, y), c in sorted(cov.items()):
        cv.blend(x + dx, y + dy, rgb, c * alpha)


def hline_segs(x0, x1, y):
    return [((q(x0), q(y)), (q(x1), q(y)))]


# ---------------------------------------------------------------------------
# Pixel font (icon)
# ---------------------------------------------------------------------------
def glyph_width(rows):
    return max(len(r) for r in rows)


def pixel_text(text, font, gap=1):
    """Returns set of (x, y) pixels (y = glyph row) and the total width."""
    pts = set()
    x = 0
    for ch in text:
        rows = font[ch]
        gw = glyph_width(rows)
        for ry, row in enumerate(rows):
            for rx, c in enumerate(row):
                if c == '#':
                    pts.add((x + rx, ry))
        x += gw + gap
    return pts, x - gap


# Bold block letters for the icon: 8 rows, x-height rows 2-7.
BLOCK = {
    'P': ['#####.', '##..##', '##..##', '##..##', '#####.', '##....', '##....',
          '##....'],
    'o': ['', '', '.####.', '##..##', '##..##', '##..##', '##..##', '.####.'],
    'c': ['', '', '.####', '##...', '##...', '##...', '##...', '.####'],
    'k': ['##....', '##....', '##..##', '##.##.', '####..', '####..', '##.##.',
          '##..##'],
    'l': ['##', '##', '##', '##', '##', '##', '##', '##'],
    'e': ['', '', '.####.', '##..##', '######', '##....', '##....', '.#####'],
    'w': ['', '', '##...##', '##...##', '##.#.##', '##.#.##', '#######',
          '.##.##.'],
    'i': ['##', '', '##', '##', '##', '##', '##', '##'],
    't': ['.##..', '.##..', '#####', '.##..', '.##..', '.##..', '.##..',
          '..###'],
}


# ---------------------------------------------------------------------------
# Frames
# ---------------------------------------------------------------------------

def frame_side(x, y, w, h):
    """('light'|'dark', depth) for a frame pixel: top/left against
    bottom/right, split on the corner diagonals, the mixed corner pixels
    going to the bottom/right side."""
    near_tl = min(x, y)
    near_br = min(w - 1 - x, h - 1 - y)
    if near_tl < near_br:
        return 'light', near_tl
    return 'dark', near_br


# ---------------------------------------------------------------------------
# Buttons
# ---------------------------------------------------------------------------

BTN = 50
FACE0, FACE1 = 4, 45          # inclusive face pixel range on both axes
BLUE = hexrgb('0000FF')
BLACK = (0, 0, 0)
CYAN_LIGHT = hexrgb('3FE6FF')
VIOLET_BLUE = hexrgb('4800FF')
FACE = hexrgb('3F79FF')
YELLOW = hexrgb('FFDF3F')


def draw_face(cv):
    cv.clip = (FACE0, FACE0, FACE1 + 1, FACE1 + 1)
    for y in range(FACE0, FACE1 + 1):
        for x in range(FACE0, FACE1 + 1):
            cv.set(x, y, FACE)

    scale = 1.66
    pen = 1.05
    shadow = hexrgb('1F3C9F')
    # A little wobble per letter so it reads as lettered by hand.
    jit1 = [(0.0, 0.25, -3.0), (0.0, -0.15, 2.0), (0.0, 0.2, -2.0),
            (0.0, -0.2, 3.0), (0.0, 0.1, -2.0)]
    jit2 = [(0.0, -0.2, 2.5), (0.0, 0.25, -3.0)]
    shear = 0.08

    w1 = text_width('Click', scale) - 1.0 * scale
    x1 = FACE0 + (42 - w1) / 2.0 - 0.8
    segs1, _ = layout('Click', x1, 21.5, scale, shear, jit1)

    ball_r = 4.4
    w2 = text_width('Me', scale) - 1.0 * scale + 3.5 + 2 * ball_r
    x2 = FACE0 + (42 - w2) / 2.0 - 0.5
    base2 = 40.0
    segs2, adv2 = layout('Me', x2, base2, scale, shear, jit2)

    cov = coverage(cv.w, cv.h, segs1 + segs2, pen)
    paint(cv, cov, shadow, 0.55, 1, 1)
    paint(cv, cov, YELLOW)

    # Rainbow ball with a dot below it, like a bouncing "!".
    bcx = x2 + adv2 - 1.0 * scale + 3.5 + ball_r
    bcy = base2 - 7.5 * scale + ball_r - 0.6
    draw_ball(cv, bcx, bcy, ball_r, shadow)
    dot = coverage(cv.w, cv.h, [((q(bcx - 0.4), q(base2 - 1.3)),) * 2], 1.3)
    paint(cv, dot, shadow, 0.55, 1, 1)
    paint(cv, dot, YELLOW)
    cv.clip = (0, 0, cv.w, cv.h)


def draw_ball(cv, cx, cy, r, shadow):
    n = 4  # 4x4 samples per pixel
    x0, x1 = int(cx - r - 2), int(cx + r + 2)
    y0, y1 = int(cy - r - 2), int(cy + r + 2)
    # soft drop shadow
    for y in range(y0, y1 + 2):
        for x in range(x0, x1 + 2):
            d = math.sqrt((x + 0.5 - cx - 1) ** 2 + (y + 0.5 - cy - 1) ** 2)
            c = r + 0.5 - d
            if c > 0:
                cv.blend(x, y, shadow, min(1.0, c) * 0.55)
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            acc = [0.0, 0.0, 0.0]
            hits = 0
            for sy in range(n):
                for sx in range(n):
                    px = x + (sx + 0.5) / n - cx
                    py = y + (sy + 0.5) / n - cy
                    if px * px + py * py <= r * r:
                        hits += 1
                        # bands of the rainbow, red on top, tilted a little
                        t = (py + 0.35 * px) / (2.0 * r * 1.05) + 0.5
                        t = min(max(t, 0.0), 1.0)
                        rr, gg, bb = colorsys.hsv_to_rgb(t * 0.78, 1.0, 1.0)
                        # highlight towards the top left
                        hl = max(0.0, 1.0 - math.sqrt((px + 0.4 * r) ** 2 +
                                                      (py + 0.45 * r) ** 2)
                                 / (0.45 * r))
                        acc[0] += (rr + (1 - rr) * hl * 0.8) * 255
                        acc[1] += (gg + (1 - gg) * hl * 0.8) * 255
                        acc[2] += (bb + (1 - bb) * hl * 0.8) * 255
            if hits:
                a = hits / float(n * n)
                col = tuple(v / hits for v in acc)
                cv.blend(x, y, col, a)


def draw_button(pressed):
    cv = Canvas(BTN, BTN)
    draw_face(cv)
    if pressed:
        line = {'light': BLACK, 'dark': BLUE}
        bevel = {'light': VIOLET_BLUE, 'dark': CYAN_LIGHT}
    else:
        line = {'light': BLUE, 'dark': BLACK}
        bevel = {'light': CYAN_LIGHT, 'dark': VIOLET_BLUE}
    for y in range(BTN):
        for x in range(BTN):
            side, depth = frame_side(x, y, BTN, BTN)
            if depth == 0:
                cv.set(x, y, line[side])
            elif depth < 4:
                cv.set(x, y, bevel[side])
    return cv


# ---------------------------------------------------------------------------
# About card
# ---------------------------------------------------------------------------

CARD_W, CARD_H = 250, 200
PINK = hexrgb('FF48E3')
OLIVE = hexrgb('808000')
PALE_YELLOW = hexrgb('FFFF80')
CREDIT_BLUE = hexrgb('4000FF')
WHITE = (255, 255, 255)
VIOLET = hexrgb('D800FF')


def row_colour(y):
    t = (y - 4) / float(CARD_H - 9)
    return tuple(round(a + (b - a) * t) for a, b in zip(WHITE, VIOLET))


def draw_card():
    cv = Canvas(CARD_W, CARD_H)
    for y in range(CARD_H):
        c = row_colour(y)
        for x in range(CARD_W):
            cv.set(x, y, c)
    cv.clip = (4, 4, CARD_W - 4, CARD_H - 4)

    # Title
    scale, shear = 2.75, 0.22
    title = 'Pocklewit'
    tw = text_width(title, scale) - 1.2 * scale
    tx = (CARD_W - tw) / 2.0 - 6
    tbase = 62.0
    segs, _ = layout(title, tx, tbase, scale, shear)
    ul_y = tbase + 5.5
    segs += hline_segs(tx - 2, tx + tw + 6, ul_y)
    cov = coverage(cv.w, cv.h, segs, 1.45)
    paint(cv, cov, hexrgb('5A3A70'), 0.35, 2, 2)
    paint(cv, cov, OLIVE)

    # Version label, below the title and to the right
    vscale = 1.7
    ver = 'Ver0.02'
    vw = text_width(ver, vscale) - 1.2 * vscale
    vright = tx + tw + 6
    vx = vright - vw - 2
    vbase = 104.0
    vsegs, _ = layout(ver, vx, vbase, vscale, shear)
    vsegs += hline_segs(vx - 1, vright + 1, vbase + 4.0)
    vcov = coverage(cv.w, cv.h, vsegs, 1.0)
    paint(cv, vcov, hexrgb('6A1A8A'), 0.7, 1, 1)
    paint(cv, vcov, PALE_YELLOW)

    # Credit line
    credit = 'made by the Pocklewit developers'
    cscale = 1.25
    cw = text_width(credit, cscale) - 1.2 * cscale
    cx0 = (CARD_W - cw) / 2.0
    csegs, _ = layout(credit, cx0, CARD_H - 4 - 7.0, cscale, shear)
    ccov = coverage(cv.w, cv.h, csegs, 0.68)
    paint(cv, ccov, (255, 200, 255), 0.3, 1, 1)
    paint(cv, ccov, CREDIT_BLUE)

    cv.clip = (0, 0, CARD_W, CARD_H)
    dark_line = hexrgb('4800FF')
    for y in range(CARD_H):
        for x in range(CARD_W):
            side, depth = frame_side(x, y, CARD_W, CARD_H)
            if depth >= 4:
                continue
            if side == 'light':
                cv.set(x, y, PINK)
            else:
                cv.set(x, y, dark_line if depth == 0 else BLACK)
    return cv


# ---------------------------------------------------------------------------
# Icon
# ---------------------------------------------------------------------------

I_WHITE, I_CYAN, I_LIME, I_RED, I_BLUE = 15, 14, 10, 9, 12


def draw_icon():
    n = 32
    idx = [[I_WHITE] * n for _ in range(n)]
    # Hourglass: top triangle points down, bottom one up, apexes meeting at
    # the centre; their slanted edges form a red X from corner to corner.
    for y in range(1, n - 1):
        for x in range(1, n - 1):
            dy = abs(y - 15.5)
            dx = abs(x - 15.5)
            if dx < dy:
                idx[y][x] = I_LIME
    for i in range(1, n - 1):
        idx[i][i] = I_RED
        idx[i][n - 1 - i] = I_RED
    for i in range(n):
        idx[0][i] = idx[n - 1][i] = idx[i][0] = idx[i][n - 1] = I_CYAN

    lines = ['Poc', 'kle', 'wit']
    tops = [2, 12, 22]
    for text, top in zip(lines, tops):
        pts, w = pixel_text(text, BLOCK, 1)
        x0 = (n - w) // 2
        for (x, y) in sorted(pts):
            idx[top + y][x0 + x] = I_BLUE
    return idx


def scale_icon(idx, n):
    """Nearest-neighbour scaling of the 32 x 32 icon to n x n."""
    m = len(idx)
    return [[idx[y * m // n][x * m // n] for x in range(n)] for y in range(n)]


def draw_small_icon(n=16):
    """The icon redrawn at n x n (16 or 24): scaled down, its lettering would be
    noise, so this one keeps the border, the hourglass and its red X."""
    idx = [[I_WHITE] * n for _ in range(n)]
    mid = (n - 1) / 2
    for y in range(1, n - 1):
        for x in range(1, n - 1):
            if abs(x - mid) < abs(y - mid):
                idx[y][x] = I_LIME
    for i in range(1, n - 1):
        idx[i][i] = idx[i][n - 1 - i] = I_RED
    for i in range(n):
        idx[0][i] = idx[n - 1][i] = idx[i][0] = idx[i][n - 1] = I_CYAN
    return idx


def main(here=HERE, icons=ICONS):
    os.makedirs(here, exist_ok=True)
    write_bmp24(os.path.join(here, 'ButtonUp.bmp'), draw_button(False))
    write_bmp24(os.path.join(here, 'ButtonDown.bmp'), draw_button(True))
    write_bmp24(os.path.join(here, 'AboutCard.bmp'), draw_card())
    icon = draw_icon()
    write_ico4(os.path.join(here, 'MainIcon.ico'), icon)
    # The Windows executable's icon group: the 16-colour image first, then the same
    # pictures at 32 bits for the sizes Explorer, the task bar and Alt+Tab ask for;
    # the 256 one as PNG, as Windows keeps its large icons.
    write_ico(os.path.join(here, 'ExeIcon.ico'), [
        (32, 16, 4, ico4_image(icon)),
        (16, 0, 32, ico32_image(draw_small_icon(16))),
        (24, 0, 32, ico32_image(draw_small_icon(24))),
        (32, 0, 32, ico32_image(icon)),
        (48, 0, 32, ico32_image(scale_icon(icon, 48))),
        (256, 0, 32, png_bytes(scale_icon(icon, 256), alpha=True))])
    os.makedirs(icons, exist_ok=True)
    write_png(os.path.join(icons, 'pocklewit-16.png'), draw_small_icon())
    # 128 and 256 for software centres: whole multiples of 32, so every pixel stays sharp.
    for n in (32, 48, 64, 128, 256):
        write_png(os.path.join(icons, 'pocklewit-%d.png' % n), scale_icon(icon, n))
    write_svg(os.path.join(icons, 'pocklewit.svg'), icon)


if __name__ == '__main__':
    if len(sys.argv) > 1:
        main(os.path.join(sys.argv[1], 'resources'), os.path.join(sys.argv[1], 'data', 'icons'))
    else:
        main()
