#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# fuzz/run.sh BUILD SECONDS [JOBS]: runs every libFuzzer target built in
# BUILD/fuzz for SECONDS seconds, JOBS targets at a time, starting from the
# seed corpus committed in fuzz/corpus/<target>/. New inputs go to
# fuzz/corpus-work/<target>/ (not committed), crashes and hangs to
# BUILD/fuzz-findings/. Prints one line per target with its executions and
# fails when any target found a fault.
set -eu
cd "$(dirname "$0")/.."

if [ "${1:-}" = "--one" ]; then
  # One target: fuzz/run.sh --one TARGET BUILD SECONDS
  target=$2 build=$3 seconds=$4
  name=$(basename "$target")
  work="fuzz/corpus-work/$name"
  mkdir -p "$work" "fuzz/corpus/$name"
  log="$build/fuzz-logs/$name.log"
  # -timeout: an input that runs this long is a hang, and a hang is a fault,
  # since every wait of the simulated Spectrum ends.
  if "$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
       -print_final_stats=1 -artifact_prefix="$build/fuzz-findings/$name-" \
       "$work" "fuzz/corpus/$name" >"$log" 2>&1; then
    result=ok
  else
    result=FAULT
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  printf '%-26s %-5s %10s executions in %ss   %s\n' "$name" "$result" "${runs:-?}" "$seconds" "$log"
  if [ "$result" != ok ]; then
    tail -n 40 "$log"
    exit 1
  fi
  exit
fi

if [ $# -lt 2 ]; then
  echo "usage: fuzz/run.sh BUILD SECONDS [JOBS]" >&2
  exit 2
fi
build=$1
seconds=$2
jobs=${3:-4}
mkdir -p "$build/fuzz-findings" "$build/fuzz-logs"
targets=$(find "$build/fuzz" -maxdepth 1 -type f -name '*_fuzz' -perm -u+x | sort)
if [ -z "$targets" ]; then
  echo "fuzz/run.sh: no fuzz targets in $build/fuzz" >&2
  exit 1
fi
# xargs runs JOBS at a time and fails when any of them failed.
printf '%s\n' $targets | xargs -P "$jobs" -I{} "$(pwd)/fuzz/run.sh" --one {} "$build" "$seconds"
