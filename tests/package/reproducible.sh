#!/bin/sh
# reproducible.sh SRC OUT: the same bytes however and wherever one builds. A clone of SRC's last
# commit is built the way make deb and make windows-msi build it (the source and binary packages
# from make dist's tarball; the exe, the zip and the installer); then make dist's tarball of that
# clone (made with umask 002) is unpacked elsewhere, with no git around it, and built again from
# there with umask 022, a longer path, another locale and time zone, and a clock a year and a half ahead. The
# tarball made again in the unpacked tree, the .deb, the .dsc and its tarball, the exe, the zip
# and the installer must be the same bytes.
set -eu
# --build TREE: make deb's and make windows-msi's outputs in TREE.
if [ "$1" = --build ]; then
  echo "Building in $2 (umask $(umask), LC_ALL=$LC_ALL, TZ=$TZ, $(date '+%F %T %Z'))"
  "$2/cmake/dist.sh" "$2/build" >/dev/null
  "$2/cmake/build-deb.sh" "$2/build-deb" >/dev/null
  cmake -S "$2" --preset windows >/dev/null
  cmake --build "$2/build-windows" -j "$(nproc)" --target Pocklewit zip msi >/dev/null
  exit
fi
src=$1 out=$2
for tool in git dpkg-buildpackage dh i686-w64-mingw32-g++-win32 zip wixl msibuild faketime; do
  command -v $tool >/dev/null || { echo "Skipped: $tool is not installed"; exit 77; }
done
commit=$(git -C "$src" rev-parse HEAD 2>/dev/null) || { echo "Skipped: $src is not a git checkout"; exit 77; }
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
arch=$(dpkg --print-architecture)
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
rm -rf "$out"

one=$out/one
(umask 002; export LC_ALL=C TZ=UTC
  git clone -q --no-checkout "$src" "$one" && git -C "$one" checkout -q "$commit" &&
  "$self" --build "$one")
tarball=$one/build/pocklewit-$version.tar.gz
two=$out/second/from-the-release-tarball/pocklewit-$version
# unpacked as a user unpacks, whose umask tar applies
(umask 022; export LC_ALL=C.UTF-8 TZ=Pacific/Kiritimati
  mkdir -p "${two%/*}" && tar --no-same-permissions -xzf "$tarball" -C "${two%/*}" &&
  faketime -f +550d "$self" --build "$two")
status=0
for file in "build/pocklewit-$version.tar.gz" "build-deb/pocklewit_$version.dsc" \
    "build-deb/pocklewit_$version.tar.xz" "build-deb/pocklewit_${version}_$arch.deb" \
    build-windows/Pocklewit.exe "build-windows/Pocklewit-$version-win32.zip" \
    "build-windows/Pocklewit-$version.msi"; do
  if cmp "$one/$file" "$two/$file"; then
    echo "same: $file $(sha256sum <"$one/$file" | cut -c1-16)"
  else
    status=1
  fi
done
exit $status
