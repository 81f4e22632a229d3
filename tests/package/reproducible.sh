#!/bin/sh
# reproducible.sh SRC OUT: two clones of SRC's last commit, at paths of different lengths, built
# one after the other (make deb's route: the source and binary packages; make windows and its
# zip), give the same bytes.
set -eu
src=$1 out=$2
for tool in git dpkg-buildpackage dh i686-w64-mingw32-g++-win32 zip; do
  command -v $tool >/dev/null || { echo "Skipped: $tool is not installed"; exit 77; }
done
commit=$(git -C "$src" rev-parse HEAD 2>/dev/null) || { echo "Skipped: $src is not a git checkout"; exit 77; }
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
arch=$(dpkg --print-architecture)
rm -rf "$out"
for clone in "$out/one" "$out/second/clone-of-it"; do
  git clone -q --no-checkout "$src" "$clone"
  git -C "$clone" checkout -q "$commit"
  echo "Building in $clone"
  "$clone/cmake/build-deb.sh" "$clone/build-deb" >/dev/null
  cmake -S "$clone" --preset windows >/dev/null
  cmake --build "$clone/build-windows" -j "$(nproc)" --target Pocklewit zip >/dev/null
  sleep 1  # a second apart at least: the builds' own times must not show
done
status=0
for file in "build-deb/pocklewit_${version}_$arch.deb" "build-deb/pocklewit_$version.dsc" \
    "build-deb/pocklewit_$version.tar.xz" build-windows/Pocklewit.exe \
    "build-windows/Pocklewit-$version-win32.zip"; do
  if cmp "$out/one/$file" "$out/second/clone-of-it/$file"; then echo "same: $file"; else status=1; fi
done
exit $status
