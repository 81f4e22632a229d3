#!/bin/sh
# uninstall.sh BUILD SRC OUT: make install's files, installed from the build tree BUILD into the
# scratch root OUT, and make uninstall's script (SRC/cmake/uninstall.sh) given the manifest that
# install wrote: every file goes, and no directory of ours stays. (The install names its
# component, so that CMake writes its manifest beside a real make install's, not over it.)
set -eu
build=$1 src=$2 out=$3
rm -rf "$out"
DESTDIR=$out cmake --install "$build" --prefix /usr/local --component Unspecified >/dev/null
manifest=$build/install_manifest_Unspecified.txt
installed=$(find "$out" -type f | wc -l)
[ "$installed" -gt 0 ] || { echo "make install installed nothing"; exit 1; }
listed=$(grep -c . "$manifest")
[ "$listed" -eq "$installed" ] || { echo "the manifest lists $listed files of the $installed installed"; exit 1; }
DESTDIR=$out "$src/cmake/uninstall.sh" "$manifest" >/dev/null
left=$(find "$out" ! -type d -o -name pocklewit)
[ -z "$left" ] || { echo "Left behind:"; echo "$left"; exit 1; }
echo "make uninstall removed all $installed files"
