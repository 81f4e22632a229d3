# What GNOME Shell shows on its whole output, as a binary PPM on stdout, through its screenshot
# interface on the session bus. The shell takes screenshots only for the callers it trusts, among
# them the owner of org.gnome.Screenshot: this takes that name first.
import os
import sys
import tempfile

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402

bus = Gio.bus_get_sync(Gio.BusType.SESSION)
(reply,) = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "RequestName", GLib.Variant("(su)", ("org.gnome.Screenshot", 4)),
                         GLib.VariantType("(u)"), 0, 5000, None).unpack()
if reply != 1:  # the primary owner
    sys.exit("org.gnome.Screenshot is taken")
folder = tempfile.mkdtemp()
ok, path = bus.call_sync("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                         "org.gnome.Shell.Screenshot", "Screenshot",
                         GLib.Variant("(bbs)", (False, False, os.path.join(folder, "shot.png"))),
                         GLib.VariantType("(bs)"), 0, 10000, None).unpack()
if not ok:
    sys.exit("the shell took no screenshot")
picture = GdkPixbuf.Pixbuf.new_from_file(path)
os.remove(path)
os.rmdir(folder)
width, height = picture.get_width(), picture.get_height()
channels, stride = picture.get_n_channels(), picture.get_rowstride()
pixels = picture.get_pixels()
out = bytearray(b"P6 %d %d 255\n" % (width, height))
for y in range(height):
    row = pixels[y * stride:y * stride + width * channels]
    for x in range(width):
        out += row[x * channels:x * channels + 3]
sys.stdout.buffer.write(out)
