# What KWin shows in an area of its outputs, in device pixels, through its screenshot interface
# on the session bus: KWin writes the picture into a pipe of ours and answers with its size and
# layout. A server, so that a screenshot costs no start of Python: on the socket whose descriptor
# is the first argument, each line "x y width height" (logical pixels) is answered with a binary
# PPM, or an empty one ("P6 0 0 255") where KWin gave none.
import os
import socket
import sys
import threading

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)


def capture(x, y, width, height):
    read_end, write_end = os.pipe()
    fds = Gio.UnixFDList.new()
    handle = fds.append(write_end)
    os.close(write_end)
    data = bytearray()

    def read_all():
        while chunk := os.read(read_end, 1 << 16):
            data.extend(chunk)
        os.close(read_end)

    reader = threading.Thread(target=read_all)
    reader.start()
    try:
        reply, _ = bus.call_with_unix_fd_list_sync(
            "org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2",
            "CaptureArea",
            GLib.Variant("(iiuua{sv}h)", (x, y, width, height,
                                          {"native-resolution": GLib.Variant("b", True)}, handle)),
            GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 10000, fds, None)
        (info,) = reply.unpack()
    finally:
        fds = None  # our copy of the write end closed: the pipe ends once KWin's does
        reader.join()
    w, h, stride = info["width"], info["height"], info["stride"]
    out = bytearray(b"P6 %d %d 255\n" % (w, h))
    for row in range(h):
        line = data[row * stride:row * stride + 4 * w]
        # 32 bits a pixel, blue first (QImage's ARGB32 on a little-endian machine).
        pixels = bytearray(3 * w)
        pixels[0::3], pixels[1::3], pixels[2::3] = line[2::4], line[1::4], line[0::4]
        out += pixels
    return bytes(out)


with socket.socket(fileno=int(sys.argv[1])) as peer, peer.makefile("rb") as requests:
    for request in requests:
        try:
            ppm = capture(*(int(a) for a in request.split()))
        except GLib.Error:
            ppm = b"P6 0 0 255\n"
        peer.sendall(b"%d\n" % len(ppm) + ppm)
