#!/bin/sh
# cmake/dist.sh OUT: writes OUT/pocklewit-<version>.tar.gz, the release tarball, from the
# committed tree (git archive: what .gitattributes marks export-ignore stays out) and prints its
# path. The same commit gives the same bytes: git stamps the files with the commit's time.
set -eu
out=$1
src=$(cd "$(dirname "$0")/.." && pwd)
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -SVersion)
mkdir -p "$out"
tarball=$(cd "$out" && pwd)/pocklewit-$version.tar.gz
git -C "$src" archive --format=tar.gz --prefix="pocklewit-$version/" -o "$tarball" HEAD
echo "$tarball"
