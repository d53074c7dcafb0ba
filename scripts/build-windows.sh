#!/usr/bin/env bash
# Cross-builds roku_installer.exe for 64-bit Windows 10 and 11 with Debian's
# mingw-w64 into build-windows/ (or the folder in $WINDOWS_BUILD_DIR): one
# statically linked executable, needing only DLLs that come with Windows.
#
#   scripts/build-windows.sh              the executable
#   scripts/build-windows.sh TARGET...    other targets
#   scripts/build-windows.sh --configure  only the configure step (for its
#                                         compile_commands.json)
#
# The settings are the `windows` preset's (CMakePresets.json: the toolchain
# file cmake/mingw-w64.cmake, a Release build); this script makes the folder
# of Boost's headers that the preset names.
#
# ROKU_INSTALLER_FEED_HOST, when set, is the release feed's host, as in the
# Linux build.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

# Boost's headers alone, for the cross compiler: a folder holding one link.
mkdir -p "$dir/boost-include"
ln -sfn /usr/include/boost "$dir/boost-include/boost"

# The folder is given again for a $WINDOWS_BUILD_DIR other than the preset's.
args=(--preset windows -B "$dir" -DROKU_INSTALLER_BOOST_INCLUDE="$dir/boost-include")
[ -n "${ROKU_INSTALLER_FEED_HOST:-}" ] && args+=(-DROKU_INSTALLER_FEED_HOST="$ROKU_INSTALLER_FEED_HOST")
cmake "${args[@]}" >/dev/null
[ "${1:-}" != --configure ] || exit 0
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(roku_installer)
cmake --build "$dir" -j "${JOBS:-2}" --target "${targets[@]}"
