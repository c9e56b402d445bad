#!/usr/bin/env bash
# scripts/package.sh [BUILD_DIR]: builds the Debian packages qavhost,
# libqavoleaut1 and qav-dev with CPack in BUILD_DIR (default build-deb/): an
# optimised build for /usr with the module, the host and nothing else, with
# Debian's build flags (hardening; the build folder mapped away), and then
# cpack -G DEB. Prints the path of each package made.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
for tool in dpkg-buildflags dpkg-shlibdeps fakeroot; do
  command -v "$tool" >/dev/null || { echo "package.sh: $tool is missing: run scripts/install-deps.sh" >&2; exit 1; }
done
# Every hardening Debian knows (PIE, immediate binding as well).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
# The C preprocessor's flags (_FORTIFY_SOURCE) go with the compilers': CMake
# reads no CPPFLAGS. Given on every run, so that a build folder made before
# takes them too.
cppflags=$(dpkg-buildflags --get CPPFLAGS)
ldflags=$(dpkg-buildflags --get LDFLAGS)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags" \
  -DCMAKE_CXX_FLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" \
  -DQAV_TESTS=OFF -DQAV_BENCH=OFF -DQAV_WERROR="${QAV_WERROR:-OFF}" >/dev/null
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$PWD/$build"/*.deb
