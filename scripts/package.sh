#!/usr/bin/env bash
# Builds the Debian packages roku-installer and roku-sim from a Release build
# of the two programs (CMake preset "release", build-release/), with CPack's
# DEB generator, into build-release/packages/. With --check it then checks
# them (packaging/check.sh): lintian, the desktop entry, the file list, the
# programs run from an unpacked copy, the manual pages.
#
#   scripts/package.sh                                # the host configured before
#   scripts/package.sh --feed-host releases.example.org
#   scripts/package.sh --check
#
# The release feed's host is a build setting (ROKU_INSTALLER_FEED_HOST); a
# host given here is passed to CMake and kept in build-release/ for the next
# run. The script says which host the package will use.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { echo "usage: scripts/package.sh [--feed-host HOST] [--check]" >&2; exit 2; }
host=
check=0
while (($#)); do
  case $1 in
    --feed-host) (($# >= 2)) || usage; host=$2; shift 2 ;;
    --check) check=1; shift ;;
    *) usage ;;
  esac
done

dir=build-release
configure=(cmake --preset release)
[ -z "$host" ] || configure+=("-DROKU_INSTALLER_FEED_HOST=$host")
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "${configure[@]}" >"$log" 2>&1; then
  cat "$log" >&2
  echo "package: configuring the release build failed" >&2
  exit 1
fi
host=$(sed -n 's/^ROKU_INSTALLER_FEED_HOST:STRING=//p' "$dir/CMakeCache.txt")
cmake --build --preset release

rm -rf "$dir/packages"
if ! cpack --config "$dir/CPackConfig.cmake" -B "$dir/packages" >"$log" 2>&1; then
  cat "$log" >&2
  echo "package: CPack failed" >&2
  exit 1
fi
rm -rf "$dir/packages/_CPack_Packages"

echo "package: made in $dir/packages:"
for deb in "$dir"/packages/*.deb; do
  printf '  %-40s %6d KiB\n' "$(basename "$deb")" $(( ($(stat -c %s "$deb") + 1023) / 1024 ))
done
echo "package: roku_installer fetches the newest release from https://$host/releases.json"
if [ "$host" = releases.velvetcast.example ]; then
  echo "package: that is the reserved default, so this package cannot download the channel" \
       "(only --zip works); give the real host with --feed-host HOST"
fi

if ((check)); then packaging/check.sh "$dir"; fi
