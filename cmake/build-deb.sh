#!/bin/sh
# cmake/build-deb.sh OUT: builds the Debian source and binary packages in OUT from make dist's
# tarball (cmake/dist.sh), unpacked in OUT/pocklewit-<version>, so that a checkout, the tarball
# and the tree unpacked from it give one source package. The route is debian/rules's (dh with
# CMake: Debian's flags, hardening in full, xcb shared), without the tests (make test runs them).
# Prints the path of the .deb.
set -eu
out=$1
src=$(cd "$(dirname "$0")/.." && pwd)
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
rm -rf "$out"
tarball=$("$src/cmake/dist.sh" "$out")
tar -xzf "$tarball" -C "$out"
# tar gives the umask's modes to what it unpacks unless run as root; dpkg-source packs the modes
# it finds, so they are set here as the tarball has them.
chmod -R a+rX,u+w,go-w "$out/pocklewit-$version"
(cd "$out/pocklewit-$version" &&
  DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -Pnocheck >../build.log 2>&1) ||
  { tail -40 "$out/build.log" >&2; exit 1; }
ls "$out/pocklewit_${version}_$(dpkg --print-architecture).deb"
