#!/usr/bin/env bash
# check_packages.sh BUILD SOURCE: the Debian packages that scripts/package.sh
# made in BUILD pass lintian without an error (its warnings are printed);
# qavhost depends on the contract's library and on the Python run time and
# standard library the scripts need; and the packages, unpacked into an
# empty folder (dpkg-deb -x, as a root of their own), name no path of the
# build or the source folder in any file, show the notes from there, and
# serve projects outside the tree as an SDK (check_sdk.sh).
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check_packages: $*" >&2; exit 1; }

shopt -s nullglob
debs=("$build"/*.deb)
((${#debs[@]} == 3)) || fail "expected 3 packages in $build, found ${#debs[@]}"
deb() { local d=("$build/$1"_*.deb); [[ ${#d[@]} == 1 ]] || fail "no package $1 in $build"; echo "${d[0]}"; }

report=$(lintian --tag-display-limit 0 "${debs[@]}" 2>&1 | grep -v 'running with root privileges' || true)
[[ -z $report ]] || echo "$report"
! grep -q '^E:' <<<"$report" || fail "lintian reports errors"

depends=$(dpkg-deb -f "$(deb qavhost)" Depends)
for needed in "libqavoleaut1 (=" libpython3.11 libpython3.11-stdlib libicu libsqlite3; do
  grep -qF "$needed" <<<"$depends" || fail "qavhost does not depend on $needed: $depends"
done

root=$work/root
for package in "${debs[@]}"; do dpkg-deb -x "$package" "$root"; done
named=$(grep -rlaF -e "$build" -e "$source" "$root" || true)
[[ -z $named ]] || fail "packaged files name the build or source folder: $named"

# The loader finds the library where an installed package puts it, in a
# folder it searches anyway: here, inside the unpacked root.
libdir=$(dirname "$(find "$root" -name libqavoleaut.so.1)")
export HOME=$work/home XDG_CACHE_HOME=$work/cache
unset VORN_OUTPUT_DIR
page=$(cd "$work" && LD_LIBRARY_PATH=$libdir "$root/usr/bin/qavhost" show 0101 --out "$work/pages") ||
  fail "the unpacked qavhost show 0101 failed"
[[ $page == "$work/pages/"* && -s $page ]] || fail "the unpacked qavhost made no page: '$page'"
"$(dirname "$0")/check_sdk.sh" "$root/usr" "$libdir" cc c++ ""
echo "check_packages: the packages pass lintian, the unpacked host shows the notes, the unpacked SDK builds"
