#!/usr/bin/env bash
# Builds the optimised tree and runs every benchmark (or those named), each
# printing its ratio to its reference.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_BENCH=ON >/dev/null
cmake --build build
for b in build/bin/bench_*; do
  name=$(basename "$b")
  if (($# == 0)) || [[ " $* " == *" ${name#bench_} "* ]]; then
    echo "== $name"
    "$b" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
  fi
done
