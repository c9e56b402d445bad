#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ and runs each (or those
# named) for FUZZ_SECONDS seconds (default 120), starting from its seeds in
# fuzz/seeds and a corpus in build-fuzz/corpus. FUZZ_JOBS targets run at once
# (default 1); each one's output goes to build-fuzz/logs/NAME.log and one line
# per target says how it went. The exit status is non-zero when a target
# does not build or finds a fault.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQAV_FUZZ=ON \
  -DQAV_TESTS=OFF -DQAV_BENCH=OFF >/dev/null
cmake --build build-fuzz
seconds=${FUZZ_SECONDS:-120}
jobs=${FUZZ_JOBS:-1}
mkdir -p build-fuzz/logs

# Runs one target; its log ends with libFuzzer's final statistics.
run_target() {
  local f=$1 name=${1##*/fuzz_}
  local corpus=build-fuzz/corpus/$name seeds=fuzz/seeds/$name
  mkdir -p "$corpus"
  ASAN_OPTIONS=detect_leaks=1 "$f" -max_total_time="$seconds" -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/logs/$name-" "$corpus" $([[ -d $seeds ]] && echo "$seeds") \
    >"build-fuzz/logs/$name.log" 2>&1
}

targets=()
for f in build-fuzz/bin/fuzz_*; do
  name=${f##*/fuzz_}
  if (($# == 0)) || [[ " $* " == *" $name "* ]]; then targets+=("$f"); fi
done

failed=()
pids=()
names=()
report() {
  local pid=$1 name=$2
  local runs
  if wait "$pid"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build-fuzz/logs/$name.log" | tail -1)
    echo "fuzz_$name: ${runs:-?} executions in ${seconds}s, no fault"
  else
    echo "fuzz_$name: FAULT (build-fuzz/logs/$name.log):"
    grep -m1 -A12 -E '^==[0-9]+==ERROR|runtime error|deadly signal|out-of-memory|timeout' \
      "build-fuzz/logs/$name.log" || tail -20 "build-fuzz/logs/$name.log"
    failed+=("$name")
  fi
}
for f in "${targets[@]}"; do
  name=${f##*/fuzz_}
  run_target "$f" &
  pids+=($!)
  names+=("$name")
  if ((${#pids[@]} >= jobs)); then
    report "${pids[0]}" "${names[0]}"
    pids=("${pids[@]:1}")
    names=("${names[@]:1}")
  fi
done
for i in "${!pids[@]}"; do report "${pids[$i]}" "${names[$i]}"; done

if ((${#failed[@]} > 0)); then
  echo "Fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
