#!/usr/bin/env bash
# Installs the Debian packages the project needs; with --main only those
# that building and running the module and the host need (scripts/setup.sh),
# without those of the tests, benchmarks and fuzzing. Idempotent: when every
# package is present it changes nothing and asks no registry. Run as root to
# install; run otherwise, it names what is missing in one line and exits 1.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  libsqlite3-dev sqlite3 libicu-dev libstemmer-dev
  python3.11 libpython3.11 libpython3.11-dev
  libcpp-httplib-dev libpq-dev
)
if [[ ${1:-} != --main ]]; then
  packages+=(
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    clang libclang-rt-14-dev libc++-dev libc++abi-dev
    chromium
    postgresql
    dpkg-dev fakeroot file lintian
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
((${#missing[@]} == 0)) && exit 0

# Installing needs root; without it, say what to install and how, and stop.
if [[ $(id -u) -ne 0 ]]; then
  echo "Missing Debian packages: ${missing[*]}; install them as root with: apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
