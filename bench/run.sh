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
# turns at; DESKTOPS (default all six; empty for none) the desktop rows, DESKTOP_ROUNDS
# (default 10) their rounds and DESKTOP_SECONDS (default 2) the seconds of bouncing in each turn.
# WINE_KEEPER names bench-keeper.exe, which holds Wine's desktop up while the columns under Wine
# run.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 TOOLS_DIR NAME=BINARY..." >&2; exit 2; }
tools=$1
shift
here=$(cd "$(dirname "$0")" && pwd)

tmp=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && wineserver -k 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$tmp/display" 2>"$tmp/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "bench: Xvfb did not start:" >&2; cat "$tmp/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(cat "$tmp/display")"

# The Windows build runs under Wine with its wineserver kept running, as on a desktop where Wine
# is in use: a cold wineserver adds about a second to every start.
case "$*" in *wine*)
  export WINEPREFIX="$tmp/wineprefix" WINEDEBUG=-all
  WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
  wineserver -w
  wineserver -p
  # Wine's desktop process ends about 3 s after the last program that uses it, and only the
  # first column under Wine to start after that would pay for starting it again.
  if [ -n "${WINE_KEEPER:-}" ]; then
    wine "$WINE_KEEPER" &
    sleep 3
  fi
  ;;
esac

echo "Pocklewit benchmark, $(date '+%Y-%m-%d %H:%M %Z') on $(uname -n) ($(nproc) CPUs, $(uname -r))"
echo "Xvfb 1280x1024x24, no window manager; 10 s of bouncing per run."
status=0
"$tools/bench-measure" "${RUNS:-5}" "$here/../resources/ButtonUp.bmp" \
  "--bare-map=$tools/bench-bare-map" "--start-up-rounds=${START_UP_ROUNDS:-100}" "$@" \
  "reference=$tools/bench-reference" || status=$?

desktops=${DESKTOPS-xvfb openbox picom xcompmgr mutter-x11 mutter-wayland}
if [ -n "$desktops" ]; then
  ref=$tools/bench-reference
  "$tools/bench-desktops" "${DESKTOP_ROUNDS:-10}" "${DESKTOP_SECONDS:-2}" "$desktops" "$1" \
    "managed-24=$ref" "unmanaged-24=$ref --unmanaged" "managed-32=$ref --argb" \
    "unmanaged-32=$ref --unmanaged --argb" || status=$?
fi
exit $status
