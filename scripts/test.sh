#!/usr/bin/env bash
# The whole test suite: installs what is missing, builds, runs every test
# through CTest; then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (failing on any report), then a short run of
# every fuzz target; then the Debian packages are built and checked; last the
# Windows build, cross-built and tested under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh default
ctest --preset default -j2
scripts/sanitize.sh
scripts/fuzz.sh 30
scripts/package.sh --check
scripts/windows-test.sh
