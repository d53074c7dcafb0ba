#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer and UndefinedBehaviorSanitizer
# (CMake preset "asan", build-asan/) and runs every test through CTest.
# Every process the tests start (the installer, the simulator, the browser
# test's programs) writes its sanitizer reports to one folder, so a report
# fails the run even where a test does not look at that process's status.
# Exits 1 when a test failed or any report was written; the reports are then
# kept and their path printed.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/build.sh asan

reports=$(mktemp -d "${TMPDIR:-/tmp}/roku_installer_sanitizers.XXXXXX")
export ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=1"
export UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1"
export LSAN_OPTIONS="log_path=$reports/lsan"

status=0
ctest --preset asan -j2 || status=1

if compgen -G "$reports/*" >/dev/null; then
  echo "sanitize: sanitizer reports were written:" >&2
  for file in "$reports"/*; do
    echo "--- $file" >&2
    head -n 30 "$file" >&2
  done
  echo "sanitize: reports kept in $reports" >&2
  status=1
else
  rm -rf "$reports"
fi
if ((status == 0)); then echo "sanitize: every test passed, no sanitizer report"; fi
exit "$status"
