#!/bin/sh
# Runs the benchmark on a private Xvfb (no window manager) and prints the table; then the
# whole-desktop rows, each desktop started headless.
#
#   bench/run.sh TOOLS_DIR NAME=BINARY [NAME=BINARY...]
#
# TOOLS_DIR holds bench-measure, bench-reference, bench-bare-map and bench-desktops
# (bench/CMakeLists.txt, POCKLEWIT_BENCH); the reference is measured last, as the one the ratios
# are taken against; the first program is also the one the desktop rows judge, and the one whose
# start-up is judged against the bare map's. RUNS (default 5) sets how many times each program
# runs; START_UP_ROUNDS (default 100) how many more starts the first program and the bare map take
# turns at; DESKTOPS (default the rows of the desktop table marked as benched; empty for none) the
# desktop rows, DESKTOP_ROUNDS (default 10) their rounds and DESKTOP_SECONDS (default 2) the
# seconds of bouncing in each turn. WINE_KEEPER names bench-keeper.exe, which holds Wine's desktop
# up while the columns under Wine run.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 TOOLS_DIR NAME=BINARY..." >&2; exit 2; }
tools=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

# The Windows build runs in a Wine prefix of the run's own, which bench-measure makes and ends.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
keeper=""
case "$*" in *wine*)
  export WINEPREFIX="$tmp/wineprefix"
  [ -n "${WINE_KEEPER:-}" ] && keeper="--keeper=wine $WINE_KEEPER"
  ;;
esac

echo "Pocklewit benchmark, $(date '+%Y-%m-%d %H:%M %Z') on $(uname -n) ($(nproc) CPUs, $(uname -r))"
echo "Xvfb 1280x1024x24, no window manager; 10 s of bouncing per run."
status=0
"$tools/bench-measure" "${RUNS:-5}" "$here/../resources/ButtonUp.bmp" \
  "--bare-map=$tools/bench-bare-map" "--start-up-rounds=${START_UP_ROUNDS:-100}" ${keeper:+"$keeper"} \
  "$@" "reference=$tools/bench-reference" || status=$?

desktops=${DESKTOPS-$("$tools/bench-desktops" --benched)}
if [ -n "$desktops" ]; then
  ref=$tools/bench-reference
  "$tools/bench-desktops" "${DESKTOP_ROUNDS:-10}" "${DESKTOP_SECONDS:-2}" "$desktops" "$1" \
    "managed-24=$ref" "unmanaged-24=$ref --unmanaged" "managed-32=$ref --argb" \
    "unmanaged-32=$ref --unmanaged --argb" || status=$?
fi
exit $status
