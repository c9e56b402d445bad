#!/usr/bin/env bash
# check_sdk.sh PREFIX LIBDIR CC CXX FLAGS: against the SDK installed under
# PREFIX (its libraries in LIBDIR, the notes module under LIBDIR/qav/modules),
#   - a project outside the tree finds the SDK with find_package(QAV CONFIG),
#     compiles every installed header, links the framework whole and makes a
#     module that exports only what a module exports;
#   - the C host builds with pkg-config qav-contract alone and drives the
#     installed module.
# FLAGS are the sanitizer flags the SDK was built with; empty for none.
set -euo pipefail
prefix=$1
libdir=$2
cc=$3
cxx=$4
flags=${5:-}
source=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_sdk: $*" >&2; exit 1; }

# A project of its own against the installed SDK.
cmake -S "$source/tests/install/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="$flags" -DCMAKE_MODULE_LINKER_FLAGS="$flags" >/dev/null \
  || fail "the consumer project does not configure against the installed SDK"
cmake --build "$work/consumer" >"$work/consumer.log" 2>&1 \
  || { cat "$work/consumer.log" >&2; fail "the consumer project does not build against the installed SDK"; }
LD_LIBRARY_PATH=$libdir "$work/consumer/consumer_check" || fail "the framework was not linked whole"
exports=$(nm -D --defined-only "$work/consumer/consumer_module.so" | awk '{print $3}' | sort | tr '\n' ' ')
[[ $exports == "GetModuleCLSIDs " ]] || fail "the consumer module exports '$exports', not GetModuleCLSIDs alone"

# The C host, from pkg-config alone.
export PKG_CONFIG_PATH=$libdir/pkgconfig
read -ra pc <<<"$(pkg-config --cflags --libs qav-contract)"
read -ra sanitize <<<"$flags"
"$cc" -std=c11 -D_POSIX_C_SOURCE=200809L "${sanitize[@]}" -o "$work/c_host" \
  "$source/examples/c-host/c_host.c" "$source/examples/c-host/host.c" "${pc[@]}" -ldl \
  || fail "the C host does not build with pkg-config qav-contract"
LD_LIBRARY_PATH=$libdir "$work/c_host" "$libdir/qav/modules/VornTNVED/VornTNVED.so" >/dev/null \
  || fail "the C host fails on the installed module"
