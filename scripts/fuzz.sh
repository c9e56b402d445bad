#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each (or those
# named) for FUZZ_SECONDS seconds (default 120), with a corpus in build-fuzz/corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQAV_FUZZ=ON \
  -DQAV_TESTS=OFF -DQAV_BENCH=OFF >/dev/null
cmake --build build-fuzz
seconds=${FUZZ_SECONDS:-120}
for f in build-fuzz/bin/fuzz_*; do
  name=$(basename "$f")
  if (($# == 0)) || [[ " $* " == *" ${name#fuzz_} "* ]]; then
    corpus=build-fuzz/corpus/${name#fuzz_}
    mkdir -p "$corpus"
    seeds=fuzz/seeds/${name#fuzz_}
    echo "== $name for ${seconds}s"
    ASAN_OPTIONS=detect_leaks=1 "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
      "$corpus" $([[ -d $seeds ]] && echo "$seeds")
  fi
done
