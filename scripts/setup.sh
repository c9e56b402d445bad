#!/usr/bin/env bash
# Installs what the project needs and builds the module folder and the host
# program into build/ (build/module, build/bin/qavhost).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQAV_TESTS=OFF >/dev/null
cmake --build build
