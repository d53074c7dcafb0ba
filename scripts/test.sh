#!/usr/bin/env bash
# The whole test suite: installs what is missing; builds the whole tree in
# Release (preset "release", build-release/, warnings stop it) and runs every
# test through CTest on that build, while checking that every co_await
# follows the awaited-by-name rule of platform/task.h; then the same suite
# built with AddressSanitizer and UndefinedBehaviorSanitizer (failing on any
# report), then a short run of every fuzz target (built in the background
# meanwhile); then the Debian packages are made from the same Release build
# and checked; last the Windows build, cross-built (in the background) and
# tested under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh release all
# The Windows build's configure step (seconds) comes first: the await check
# reads its compile database for the files only Windows compiles.
scripts/build-windows.sh --configure
# The await check parses the sources with clang while the tests run: the
# tests mostly wait on their networks and leave a core idle. It runs a
# little below the tests' priority, and its report is shown after theirs.
await_log=$(mktemp)
setsid nice -n 10 scripts/check-await.py --windows build-windows build-release >"$await_log" 2>&1 &
await_check=$!
# The Windows cross-build needs nothing from the Linux builds: it runs in the
# background at the lowest priority, so that it takes the CPU time the test
# runs leave idle (a fuzz target uses one core of two) instead of adding its
# own minutes; the Windows stage then finds it done. Its output is not
# kept: should it fail, that stage builds again in the foreground and shows
# why.
setsid nice -n 19 scripts/build-windows.sh roku_installer ri_windows_unit_tests >/dev/null 2>&1 &
windows_build=$!
fuzz_build=
trap 'kill -- -"$windows_build" 2>/dev/null || true; kill -- -"$await_check" 2>/dev/null || true; [ -z "$fuzz_build" ] || kill -- -"$fuzz_build" 2>/dev/null || true; rm -f "$await_log"' EXIT
ctest --preset release -j2
await_status=0
wait "$await_check" || await_status=$?
cat "$await_log"
((await_status == 0)) || { echo "test: the await check failed" >&2; exit 1; }
# The fuzz targets' build (clang, build-fuzz/) needs nothing from the other
# builds either: it runs in the background at the lowest priority while the
# sanitizer build and tests run, taking the processor time their tests leave
# idle, as the Windows build does during the Release tests. scripts/fuzz.sh
# then finds it done; should it have failed, fuzz.sh builds again and shows
# why.
setsid nice -n 19 bash -c 'cmake --preset fuzz && cmake --build --preset fuzz' >/dev/null 2>&1 &
fuzz_build=$!
scripts/sanitize.sh
wait "$fuzz_build" || echo "test: the fuzz build in the background failed; once more:"
scripts/fuzz.sh 30
# The packages come from build-release, built above: nothing is compiled again.
scripts/package.sh --check
wait "$windows_build" || echo "test: the Windows build in the background failed; once more:"
scripts/windows-test.sh
