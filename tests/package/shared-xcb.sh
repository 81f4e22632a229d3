#!/bin/sh
# shared-xcb.sh RECORD PROGRAM OUT: the build that links xcb's shared libraries (as the
# distribution's does) is that build, and plays a whole game on its own Xvfb: pocklewit-record
# starts it, chases and catches the button, sees it end with 0 a second after the release, then
# the about card and the click that ends it.
set -eu
record=$1 program=$2 out=$3
ldd "$program" | grep -q 'libxcb\.so\.1 ' || { echo "$program does not link libxcb.so.1"; exit 1; }
if ldd "$program" | grep -q 'libxcb-randr'; then :; else echo "$program does not link libxcb-randr.so"; exit 1; fi
command -v Xvfb >/dev/null || { echo "Skipped: Xvfb is not installed"; exit 77; }
rm -f "$out"
"$record" "$program" "$out"
test -s "$out"
