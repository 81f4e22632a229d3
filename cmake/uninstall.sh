#!/bin/sh
# cmake/uninstall.sh MANIFEST: removes what make install installed, as its install manifest
# (build/install_manifest.txt, which CMake writes) lists it, under $DESTDIR where that is set as
# it was for the install, and the directories of ours that are left empty (those named
# pocklewit, such as the documentation's). Files another package put beside ours stay.
set -eu
manifest=$1
[ -f "$manifest" ] || { echo "Nothing to uninstall: $manifest (written by make install) is missing" >&2; exit 1; }
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  file=${DESTDIR:-}$file
  if [ -e "$file" ] || [ -L "$file" ]; then rm -f "$file" && echo "Removed $file"; fi
  dir=$(dirname "$file")
  [ "$(basename "$dir")" = pocklewit ] && rmdir "$dir" 2>/dev/null || true
done <"$manifest"
