#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every benchmark program built in BUILD_DIR/bench, one after another.
# Each reports ratios measured side by side in its own run. One that fails
# does not stop the others; the script then ends with 1 and names them.
set -u
if [ $# -ne 1 ]; then
  echo "usage: scripts/bench.sh BUILD_DIR" >&2
  exit 64
fi
found=0
failed=""
for program in "$1"/bench/*_bench; do
  [ -x "$program" ] || continue
  found=1
  echo "== $(basename "$program")"
  if ! "$program"; then
    failed="$failed $(basename "$program")"
  fi
done
if [ "$found" -eq 0 ]; then
  echo "no benchmark programs in $1/bench (configure with -DNIBBLEWIRE_BENCH=ON)" >&2
  exit 1
fi
if [ -n "$failed" ]; then
  echo "failed:$failed" >&2
  exit 1
fi
