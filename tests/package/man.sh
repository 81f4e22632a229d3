#!/bin/sh
# man.sh PAGE: the manual page as man shows it (man-db with groff, not mandoc): the button's
# lettering comes out whole, and its header and footer name the program, not "BSD". Skipped (77)
# where man or groff is not installed.
set -eu
for tool in man groff; do
  command -v $tool >/dev/null || { echo "Skipped: $tool is not installed"; exit 77; }
done
text=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -l "$1" 2>&1)
echo "$text"
echo "$text" | tr -s ' \n' '  ' | grep -q 'lettered “Click Me” at a random place' ||
  { echo "The page does not show the lettering as \"Click Me\""; exit 1; }
echo "$text" | grep -n BSD && { echo "The page names BSD"; exit 1; }
echo "$text" | tail -1 | grep -q '^Pocklewit [0-9]' || { echo "The footer does not name Pocklewit and its version"; exit 1; }
