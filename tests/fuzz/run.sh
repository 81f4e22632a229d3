#!/bin/sh
# Runs one fuzzer for a while on its committed seeds:
#   run.sh FUZZER SECONDS SEEDS WORK
# What it finds goes to WORK/corpus, never into the seeds; a crash leaves its input in WORK as
# crash-* (commit it to the seeds beside the fix) and fails. Skipped (77) when the fuzzer was not
# built: the toolchain lacks clang's fuzzer run-time for that word size.
fuzzer=$1 seconds=$2 seeds=$3 work=$4
if [ ! -x "$fuzzer" ]; then
  echo "Skipped: $fuzzer was not built (needs clang, libclang-rt-14-dev; -m32 also g++-multilib)"
  exit 77
fi
mkdir -p "$work/corpus"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/" "$work/corpus" "$seeds"
