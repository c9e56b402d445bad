#!/usr/bin/env bash
# Installs what the main job needs and builds the module folder and the host
# program into build/ (build/module, build/bin/qavhost), and nothing else, so
# that the first page comes soon on a small machine. QAV_TESTS=ON and
# QAV_BENCH=ON build the tests and the benchmarks too (and install what they
# need); scripts/test.sh and scripts/bench.sh ask for them themselves.
set -euo pipefail
cd "$(dirname "$0")/.."
tests=${QAV_TESTS:-OFF}
bench=${QAV_BENCH:-OFF}
if [[ $tests == OFF && $bench == OFF ]]; then
  scripts/install-deps.sh --main
else
  scripts/install-deps.sh
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_TESTS="$tests" -DQAV_BENCH="$bench" >/dev/null
cmake --build build
