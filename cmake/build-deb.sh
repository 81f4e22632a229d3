#!/bin/sh
# cmake/build-deb.sh OUT: builds the Debian source and binary packages in OUT, from a copy of the
# tree's files (those git tracks or would, as they are now) in OUT/pocklewit-<version>; the
# route is debian/rules's (dh with CMake: Debian's flags, hardening in full, xcb shared), without
# the tests (make test runs them). Prints the path of the .deb.
set -eu
out=$1
src=$(cd "$(dirname "$0")/.." && pwd)
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
rm -rf "$out"
mkdir -p "$out/pocklewit-$version"
(cd "$src" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 sh -c 'for f; do [ -e "$f" ] && printf "%s\0" "$f"; done' sh | tar --null -T - -cf -) |
  tar -xf - -C "$out/pocklewit-$version"
(cd "$out/pocklewit-$version" &&
  DEB_BUILD_OPTIONS="nocheck ${DEB_BUILD_OPTIONS:-}" dpkg-buildpackage -us -uc -Pnocheck >../build.log 2>&1) ||
  { tail -40 "$out/build.log" >&2; exit 1; }
ls "$out/pocklewit_${version}_$(dpkg --print-architecture).deb"
