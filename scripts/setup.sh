#!/usr/bin/env bash
# Installs what is missing on Debian 12, skipping what is already there. Safe
# to run again.
#
#   scripts/setup.sh build   what the build and the simulator demo need
#                            (scripts/run.sh): the compiler, CMake, the
#                            libraries (libsystemd's sd-bus and libsecret
#                            included),
#                            GoogleTest (the configure step needs it) and
#                            ip/unshare for the private network
#   scripts/setup.sh         all of that and what the tests need
#                            (scripts/test.sh): clang for the fuzz targets,
#                            clang-query and Python for the await check,
#                            nginx, Chromium and Node.js for the page,
#                            dbus-daemon for a private session bus with
#                            gnome-keyring's Secret Service on it (and
#                            secret-tool, gdbus to look inside), the
#                            packaging checks, mingw-w64 and wine
set -euo pipefail
cd "$(dirname "$0")/.."

mode=${1:-all}
build_packages=(
  g++ cmake ninja-build pkg-config
  libboost1.81-dev libboost-json1.81-dev libboost-url1.81-dev libboost-regex1.81-dev
  libssl-dev libzip-dev libgtest-dev libgmock-dev libsystemd-dev libsecret-1-dev
  iproute2 util-linux
)
test_packages=(
  curl openssl nginx-light zip unzip dbus-daemon gnome-keyring libsecret-tools libglib2.0-bin
  clang-14 libclang-rt-14-dev clang-tools-14 python3
  chromium nodejs npm
  dpkg-dev file lintian desktop-file-utils man-db
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 googletest
)
case $mode in
  build) packages=("${build_packages[@]}") ;;
  all) packages=("${build_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [build]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# The machine's own Node.js (from another source) comes with npm built in.
if command -v npm >/dev/null 2>&1; then
  missing=("${missing[@]/npm}")
fi
if command -v node >/dev/null 2>&1; then
  missing=("${missing[@]/nodejs}")
fi
read -r -a missing <<<"${missing[*]:-}"

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Browser tests drive Debian's Chromium through playwright-core; no browser is
# downloaded.
if [ "$mode" = all ] && [ -f tests/browser/package.json ] &&
   [ ! -d tests/browser/node_modules/playwright-core ]; then
  echo "setup: installing the browser tests' npm packages"
  (cd tests/browser && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --silent)
fi
