#!/bin/sh
# unpack.sh BUILD_DEB OUT ROOT: builds the package in OUT, links it as OUT/../pocklewit.deb and
# unpacks it into ROOT, a scratch root made anew.
set -eu
deb=$("$1" "$2")
ln -sf "$deb" "$(dirname "$2")/pocklewit.deb"
rm -rf "$3"
dpkg-deb -x "$deb" "$3"
echo "unpacked $deb into $3"
