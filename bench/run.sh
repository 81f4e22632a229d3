#!/bin/sh
# Runs the benchmark on a private Xvfb (no window manager) and prints the table.
#
#   bench/run.sh TOOLS_DIR NAME=BINARY [NAME=BINARY...]
#
# TOOLS_DIR holds bench-measure and bench-reference (bench/CMakeLists.txt, POCKLEWIT_BENCH); the
# reference is measured last, as the one the ratios are taken against. RUNS (default 5) sets how
# many times each program runs.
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
  ;;
esac

echo "Pocklewit benchmark, $(date '+%Y-%m-%d %H:%M %Z') on $(uname -n) ($(nproc) CPUs, $(uname -r))"
echo "Xvfb 1280x1024x24, no window manager; 10 s of bouncing per run."
"$tools/bench-measure" "${RUNS:-5}" "$here/../resources/ButtonUp.bmp" "$@" \
  "reference=$tools/bench-reference"
