#!/usr/bin/env bash
# Checks that includes follow the layers and that every source of the tests,
# benchmarks and fuzz targets is named by a CMake list; builds the platform, the framework
# and the module alone with clang and libc++ in build-libcxx/ (a module made
# with another C++ run time than the host's), and checks that the module
# links no libstdc++; builds everything under
# AddressSanitizer and UndefinedBehaviorSanitizer in build-san/ and runs every
# test with CTest beside a private PostgreSQL server (scripts/with-postgres.sh,
# which stops it however the tests end); builds the Debian packages in
# build-deb/ (scripts/package.sh), checks them with lintian and runs the host
# unpacked from them; then builds every fuzz target with clang and runs each for
# a few seconds on its seeds, so that a fuzz target that no longer builds or
# finds a fault fails the tests too. QAV_WERROR=ON (as CI sets it) turns
# warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
python3 scripts/check_layers.py
python3 scripts/check_sources.py
cmake -S . -B build-libcxx -G Ninja --toolchain cmake/clang-libcxx.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQAV_HOST=OFF -DQAV_TESTS=OFF -DQAV_BENCH=OFF -DQAV_WERROR="${QAV_WERROR:-OFF}" >/dev/null
cmake --build build-libcxx
if readelf -d build-libcxx/module/VornTNVED.so | grep -q 'NEEDED.*libstdc++'; then
  echo "build-libcxx/module/VornTNVED.so links libstdc++, not libc++ alone" >&2
  exit 1
fi
cmake -S . -B build-san -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQAV_SANITIZE=ON -DQAV_BENCH=OFF \
  -DQAV_OTHER_RUNTIME_MODULE_DIR="$PWD/build-libcxx/module" -DQAV_WERROR="${QAV_WERROR:-OFF}" >/dev/null
cmake --build build-san
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
scripts/with-postgres.sh ctest --test-dir build-san --output-on-failure -j "$(nproc)"
scripts/package.sh build-deb >/dev/null
tests/install/check_packages.sh build-deb .
FUZZ_SECONDS=${FUZZ_SECONDS:-3} FUZZ_JOBS=${FUZZ_JOBS:-8} scripts/fuzz.sh
