#!/usr/bin/env bash
# Configures and builds a preset: default, asan or release. The configure step
# runs each time (seconds when nothing changed), so that the preset's cache
# settings hold even in a folder configured by an older tree.
#
#   scripts/build.sh [PRESET] [TARGET...]
#
# The targets, when given, replace the preset's own (the release preset
# builds what the packages hold; `scripts/build.sh release all` builds the
# whole tree, its tests included).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-default}
shift || true
cmake --preset "$preset" >/dev/null
if (($#)); then
  cmake --build --preset "$preset" --target "$@"
else
  cmake --build --preset "$preset"
fi
