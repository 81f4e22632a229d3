#!/usr/bin/env python3
"""icons.py ROOT SRC: the icons as the package installs them into ROOT. Each is what
resources/draw.py in SRC draws (run again into a scratch directory, every picture it writes is the
committed file, byte for byte); the PNGs of hicolor are RGBA at the size their directory says; the
scalable SVG, drawn by librsvg at 256 x 256, is the 256 PNG pixel for pixel. Exits 77 (skipped)
where rsvg-convert is not installed."""

import filecmp
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

root, src = sys.argv[1], sys.argv[2]
failures = []


def png_pixels(data):
    """Width, height and rows of RGBA tuples of an 8-bit RGB or RGBA PNG."""
    assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
    at, idat, head = 8, b'', None
    while at < len(data):
        length, kind = struct.unpack_from('>I4s', data, at)
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            head = struct.unpack('>IIBBBBB', body)
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    w, h, depth, colour = head[:4]
    assert depth == 8 and colour in (2, 6), 'depth %d, colour type %d' % (depth, colour)
    bpp = 4 if colour == 6 else 3
    raw, stride, rows, prev = zlib.decompress(idat), w * bpp, [], bytearray(w * bpp)
    for y in range(h):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b, c = prev[i], prev[i - bpp] if i >= bpp else 0
            p = a + b - c
            pred = [0, a, b, (a + b) // 2,
                    a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c][kind]
            line[i] = (line[i] + pred) & 255
        rows.append([tuple(line[x * bpp:x * bpp + bpp]) + ((255,) if bpp == 3 else ()) for x in range(w)])
        prev = line
    return w, h, colour, rows


if not shutil.which('rsvg-convert'):
    print('Skipped: rsvg-convert (librsvg2-bin) is not installed')
    sys.exit(77)

with tempfile.TemporaryDirectory() as out:
    subprocess.run([sys.executable, os.path.join(src, 'resources', 'draw.py'), out], check=True)
    for sub in ('resources', os.path.join('data', 'icons')):
        for name in sorted(os.listdir(os.path.join(out, sub))):
            committed = os.path.join(src, sub, name)
            if not (os.path.exists(committed) and filecmp.cmp(os.path.join(out, sub, name), committed, shallow=False)):
                failures.append('%s is not what draw.py draws' % committed)

hicolor = os.path.join(root, 'usr', 'share', 'icons', 'hicolor')
for n in (16, 32, 48, 64, 128, 256):
    path = os.path.join(hicolor, '%dx%d' % (n, n), 'apps', 'pocklewit.png')
    if not os.path.exists(path):
        failures.append('no ' + path)
        continue
    w, h, colour, _ = png_pixels(open(path, 'rb').read())
    if (w, h, colour) != (n, n, 6):
        failures.append('%s: %d x %d, colour type %d (not %d x %d RGBA)' % (path, w, h, colour, n, n))

svg = os.path.join(hicolor, 'scalable', 'apps', 'pocklewit.svg')
if not os.path.exists(svg):
    failures.append('no ' + svg)
else:
    drawn = subprocess.run(['rsvg-convert', '-w', '256', '-h', '256', svg], check=True,
                           capture_output=True).stdout
    _, _, _, want = png_pixels(open(os.path.join(hicolor, '256x256', 'apps', 'pocklewit.png'), 'rb').read())
    w, h, _, got = png_pixels(drawn)
    wrong = sum(g != e for grow, erow in zip(got, want) for g, e in zip(grow, erow)) if (w, h) == (256, 256) else -1
    if wrong:
        failures.append('%s drawn at 256 x 256 differs from the 256 PNG in %s pixels' % (svg, wrong if wrong > 0 else 'all'))
    else:
        print('%s drawn at 256 x 256 is the 256 PNG' % svg)

for f in failures:
    print('FAIL: ' + f)
sys.exit(1 if failures else 0)
