#!/usr/bin/env bash
# Builds the optimised tree and runs every benchmark (or those named), each
# printing its ratio to its reference; the missed goals are listed last and
# make the exit status non-zero (scripts/run-benchmarks.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_BENCH=ON >/dev/null
cmake --build build
# The PostgreSQL benchmarks run on a private server of their own.
exec scripts/with-postgres.sh scripts/run-benchmarks.sh build/bin "$@"
