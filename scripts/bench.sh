#!/bin/sh
# Runs every benchmark program built in BUILD_DIR/bench, one after another.
# Each reports ratios measured side by side in its own run.
set -eu
if [ $# -ne 1 ]; then
  echo "usage: scripts/bench.sh BUILD_DIR" >&2
  exit 64
fi
found=0
for program in "$1"/bench/*_bench; do
  [ -x "$program" ] || continue
  found=1
  echo "== $(basename "$program")"
  "$program"
done
if [ "$found" -eq 0 ]; then
  echo "no benchmark programs in $1/bench (configure with -DNIBBLEWIRE_BENCH=ON)" >&2
  exit 1
fi
