#!/usr/bin/env python3
"""Writes the button and the about card as the program shows them at each desktop scale.

Runs the real program (build/pocklewit, or the path given) on a private Xvfb whose
RESOURCE_MANAGER says Xft.dpi, at 96, 120, 144, 168 and 192 dpi (100 to 200 %), reads each
window back with xwd and writes it beside this file as button-<percent>.png and
card-<percent>.png. Needs Xvfb, xrdb (x11-xserver-utils), xwininfo (x11-utils) and xwd
(x11-apps); Python 3's standard library only.

    python3 docs/scale/capture.py [path/to/pocklewit]
"""
import os
import re
import struct
import subprocess
import sys
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SCALES = {96: 100, 120: 125, 144: 150, 168: 175, 192: 200}


def free_display():
    for n in range(90, 200):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            return f":{n}"
    raise SystemExit("no free X display")


def program_window(env, width):
    """The program's own window, `width` device pixels wide, once it is mapped."""
    for _ in range(200):
        tree = subprocess.run(["xwininfo", "-root", "-children"], env=env, capture_output=True,
                              text=True).stdout
        for line in tree.splitlines():
            m = re.match(r'\s*(0x[0-9a-f]+) "Pocklewit".*\)\s+(\d+)x(\d+)\+', line)
            if m and int(m.group(2)) == width:
                return m.group(1)
        time.sleep(0.05)
    raise SystemExit("the program's window did not appear")


def xwd_pixels(data):
    """Width, height and rows of (r, g, b) of an XWD image of a true-colour window."""
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits, stride = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    ncolors = fields[19]
    at = header_size + 12 * ncolors
    order = "<" if byte_order == 0 else ">"
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rows = []
    for y in range(height):
        row = data[at + y * stride: at + y * stride + width * bits // 8]
        pixels = struct.unpack(f"{order}{width}I", row)
        rows.append([tuple((p & m) >> s for m, s in zip(masks, shifts)) for p in pixels])
    return width, height, rows


def write_png(path, width, height, rows):
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in rows)

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                              os.path.join(HERE, "..", "..", "build", "pocklewit"))
    display = free_display()
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                             "-noreset"], stderr=subprocess.DEVNULL)
    env = dict(os.environ, DISPLAY=display)
    try:
        for _ in range(100):
            if subprocess.run(["xwininfo", "-root"], env=env, capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        for dpi, percent in SCALES.items():
            subprocess.run(["xrdb", "-merge"], input=f"Xft.dpi: {dpi}\n", text=True, env=env,
                           check=True)
            for name, args, width in (("card", ["-c"], 250), ("button", [], 50)):
                run = subprocess.Popen([program] + args, env=env)
                try:
                    window = program_window(env, (width * dpi * 2 + 96) // 192)
                    image = subprocess.run(["xwd", "-silent", "-id", window], env=env,
                                           capture_output=True, check=True).stdout
                finally:
                    run.kill()
                    run.wait()
                out = os.path.join(HERE, f"{name}-{percent}.png")
                write_png(out, *xwd_pixels(image))
                print(out)
    finally:
        xvfb.kill()
        xvfb.wait()


if __name__ == "__main__":
    main()
