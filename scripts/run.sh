#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs roku_installer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
build/tool/roku_installer/roku_installer/roku_installer --help
