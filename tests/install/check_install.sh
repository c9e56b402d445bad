#!/usr/bin/env bash
# check_install.sh BUILD SOURCE CC CXX FLAGS: installs BUILD into a temporary
# prefix, moves the prefix elsewhere, and checks that
#   - no installed file names the build or the source folder;
#   - the installed qavhost finds the installed notes module by itself and
#     shows, lists and searches the notes with nothing of the build in reach,
#     and its manual page says what its --help says (check_manual.sh);
#   - the SDK serves projects outside the tree (check_sdk.sh).
# FLAGS are the sanitizer flags the build was made with, for what links its
# archives or loads its module; empty for a build without sanitizers.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
cc=$3
cxx=$4
flags=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_install: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/moved"
prefix=$work/moved
libdir=$(cd "$prefix" && dirname "$(find . -name 'libqavoleaut.so.1' | head -n1)")
[[ $libdir != . ]] || fail "no libqavoleaut.so.1 installed"
libdir=$prefix/${libdir#./}

# The build and source folders, in whatever file holds them (binaries too,
# unless the build is sanitized: the sanitizers' reports name each source
# file as the compiler was given it).
search=-rlaF
[[ -z $flags ]] || search=-rlIF
named=$(grep "$search" -e "$build" -e "$source" "$prefix" || true)
[[ -z $named ]] || fail "installed files name the build or source folder: $named"

# The installed host, with the build out of reach: its own folder only.
export HOME=$work/home XDG_CACHE_HOME=$work/cache
unset LD_LIBRARY_PATH VORN_OUTPUT_DIR
qavhost=$prefix/bin/qavhost
pages=$(cd "$work" && "$qavhost" show 0101 --out "$work/pages") || fail "qavhost show 0101 failed"
[[ $pages == "$work/pages/"* && -s $pages ]] || fail "qavhost show 0101 made no page: '$pages'"
"$qavhost" tables | grep -q 'vorn_text' || fail "qavhost tables lists no vorn_text"
"$qavhost" search лошадей | grep -q '^0101' || fail "qavhost search лошадей finds no 0101"
man=$(find "$prefix" -name qavhost.1.gz)
[[ -n $man ]] || fail "no manual page qavhost.1.gz installed"
"$(dirname "$0")/check_manual.sh" "$qavhost" "$man"

"$(dirname "$0")/check_sdk.sh" "$prefix" "$libdir" "$cc" "$cxx" "$flags"
echo "check_install: the installed tree works from $prefix"
