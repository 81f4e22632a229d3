#!/bin/sh
# cmake/build-deb.sh OUT: builds the Debian package in OUT, a build tree of its own. The program
# is built as Debian builds its packages: with dpkg-buildflags' flags (hardening on in full:
# fortified functions, stack protector, read-only relocations bound now, PIE), installed under
# /usr, packed by CPack with dpkg-shlibdeps. Prints the package's path.
set -eu
out=$1
src=$(cd "$(dirname "$0")/.." && pwd)
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S "$src" -B "$out" -DCMAKE_BUILD_TYPE=None -DCMAKE_INSTALL_PREFIX=/usr -DBUILD_TESTING=OFF \
  "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags" >/dev/null
cmake --build "$out" -j "$(nproc)" >/dev/null
rm -f "$out"/pocklewit_*.deb
(cd "$out" && cpack -G DEB >/dev/null)
ls "$out"/pocklewit_*.deb
