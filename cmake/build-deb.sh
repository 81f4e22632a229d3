#!/bin/sh
# cmake/build-deb.sh OUT: builds the Debian package in OUT, a build tree of its own. The program
# is built as Debian builds its packages (the deb preset): with dpkg-buildflags' flags (hardening
# on in full: fortified functions, stack protector, read-only relocations bound now, PIE),
# installed under /usr, packed by CPack with dpkg-shlibdeps. Prints the package's path.
set -eu
out=$1
src=$(cd "$(dirname "$0")/.." && pwd)
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cd "$src"
eval "$(dpkg-buildflags --export=sh)"
cmake -S "$src" -B "$out" --preset deb >/dev/null
cmake --build "$out" -j "$(nproc)" >/dev/null
rm -f "$out"/pocklewit_*.deb
(cd "$out" && cpack -G DEB >/dev/null)
ls "$out"/pocklewit_*.deb
