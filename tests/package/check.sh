#!/bin/sh
# check.sh TOOL ARGS...: runs a validator; skipped (77) where it is not installed.
command -v "$1" >/dev/null || { echo "Skipped: $1 is not installed"; exit 77; }
exec "$@"
