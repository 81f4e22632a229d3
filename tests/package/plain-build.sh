#!/bin/sh
# plain-build.sh SRC OUT: a plain cmake -S SRC -B OUT, with no build type and no preset, builds
# the program optimised, as Release does: its compile commands carry -O3.
set -eu
src=$1 out=$2
rm -rf "$out"
cmake -S "$src" -B "$out" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
command=$(grep '"command":.*src/main\.cpp' "$out/compile_commands.json" | head -1)
[ -n "$command" ] || { echo "no compile command for src/main.cpp"; exit 1; }
echo "$command"
case "$command" in *" -O3 "*) ;; *)
  echo "a plain build does not optimise"; exit 1 ;;
esac
rm -rf "$out"
