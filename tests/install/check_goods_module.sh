#!/usr/bin/env bash
# check_goods_module.sh BUILD SOURCE CXX FLAGS [WARNINGS]: installs BUILD
# into an empty staging folder, configures and builds the goods module of
# examples/goods-module against the staged SDK alone, and runs its own
# test, which loads it with the staged qavhost and checks that its table
# writes through to its file. FLAGS are the sanitizer flags the build was made
# with, for what links its archives; empty for a build without sanitizers.
# WARNINGS are further compiler flags for the module's own sources (-Werror).
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cxx=$3
flags=${4:-}
warnings=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_goods_module: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/staged" >/dev/null
unset LD_LIBRARY_PATH
cmake -S "$source/examples/goods-module" -B "$work/goods" -G Ninja -DCMAKE_PREFIX_PATH="$work/staged" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags $warnings" -DCMAKE_MODULE_LINKER_FLAGS="$flags" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "the goods module does not configure against the staged SDK"; }
# What the project found is the staged tree's, and nothing of the build's.
grep -qF "QAV_DIR:PATH=$work/staged/" "$work/goods/CMakeCache.txt" || fail "the goods module found QAV outside the staging folder"
grep -qxF "QAVHOST:FILEPATH=$work/staged/bin/qavhost" "$work/goods/CMakeCache.txt" \
  || fail "the goods module found no qavhost in the staging folder"
if grep -qF "$build" "$work/goods/CMakeCache.txt"; then fail "the goods module's configuration names the build folder"; fi
cmake --build "$work/goods" >"$work/build.log" 2>&1 \
  || { cat "$work/build.log" >&2; fail "the goods module does not build against the staged SDK"; }
ctest --test-dir "$work/goods" --output-on-failure >"$work/test.log" 2>&1 \
  || { cat "$work/test.log" >&2; fail "the goods module's write-through test fails"; }
grep -q "100% tests passed, 0 tests failed out of 1" "$work/test.log" || { cat "$work/test.log" >&2; fail "the goods module ran no test"; }
echo "check_goods_module: the goods module builds against the staged SDK and writes through"
