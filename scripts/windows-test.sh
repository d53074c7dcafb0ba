#!/usr/bin/env bash
# The Windows build under wine, a stage of scripts/test.sh (after the Linux
# Release build in build-release/, whose test programs and roku_sim it uses;
# LINUX_BUILD names another Linux build folder):
#   1. cross-builds roku_installer.exe and the modules' unit tests
#      (scripts/build-windows.sh);
#   2. makes a wine prefix of its own in build-windows/wine (once);
#   3. `--help` of the exe, byte for byte the Linux build's (output and status);
#   4. the unit tests, in a private network of their own
#      (scripts/windows-unit-tests.sh);
#   5. the terminal scenarios of ri_terminal_tests and the browser-mode tests
#      (the page's interface: a scan, installs, refusals, the page opened)
#      with the installer run as `wine64 roku_installer.exe`, in the test
#      binary's private network against the Linux roku_sim, two at a time
#      in two prefixes (build-windows/wine and wine2; see README, "Windows",
#      for what is left out and why);
#   6. the release download through WinHTTP (scripts/windows-download-test.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

scripts/build-windows.sh roku_installer ri_windows_unit_tests
win=$PWD/build-windows
linux_build=${LINUX_BUILD:-build-release}
[[ $linux_build == /* ]] || linux_build=$PWD/$linux_build
exe=$win/tool/roku_installer/roku_installer/roku_installer.exe
linux=$linux_build/tool/roku_installer/roku_installer/roku_installer
[ -x "$linux" ] || { echo "windows-test: build the Linux tree first (scripts/build.sh release all)" >&2; exit 1; }

# Wine's own prefix, never the user's; no debugging chatter on stderr, and no
# Mono or Gecko install prompts while the prefix is made.
# Debian's wine64 package keeps its loader out of PATH.
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
export WINEPREFIX=$win/wine WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows-test: making the wine prefix"
  "$wine" wineboot --init >/dev/null 2>&1
  "$wineserver" --wait
fi

# ri_end_wineserver: ends this prefix's wineserver and waits until it is
# gone, so that the next wine program starts one of its own in whatever
# network namespace it runs in.
. scripts/lib.sh

failed=0
compare_help() {
  local dir
  dir=$(mktemp -d)
  local linux_status=0 windows_status=0
  "$linux" --help >"$dir/linux.out" 2>"$dir/linux.err" || linux_status=$?
  "$wine" "$exe" --help >"$dir/windows.out" 2>"$dir/windows.err" || windows_status=$?
  if cmp -s "$dir/linux.out" "$dir/windows.out" && cmp -s "$dir/linux.err" "$dir/windows.err" &&
     [ "$linux_status" = "$windows_status" ]; then
    echo "windows-test: --help is the Linux build's, byte for byte"
  else
    echo "windows-test: --help differs from the Linux build's:" >&2
    diff "$dir/linux.out" "$dir/windows.out" >&2 || true
    diff "$dir/linux.err" "$dir/windows.err" >&2 || true
    echo "status $linux_status (Linux) and $windows_status (Windows)" >&2
    failed=1
  fi
  rm -rf "$dir"
}
compare_help

# The modules' unit tests (the script ends any wineserver first, so that the
# tests' own starts inside their private network).
if ! WINE=$wine WINESERVER=$wineserver scripts/windows-unit-tests.sh "$win/ri_windows_unit_tests.exe"; then
  failed=1
fi

# The end-to-end tests start whatever ROKU_INSTALLER_UNDER_TEST names.
# Wine's sockets are made by the wineserver, in the network namespace the
# server was started in: each run ends the server left by an earlier one, so
# that the run's own server starts here, in the test's private network, and
# nothing the program sends can leave it. Two runs go at a time, each in a
# wine prefix (and so with a wineserver) of its own: a run claims a prefix
# whose last program has ended (its process id, in PREFIX.pid, is gone), and
# the claim is its own once the wrapper has become the wine program.
second=$win/wine2
if [ ! -f "$second/system.reg" ]; then
  WINEPREFIX=$second "$wine" wineboot --init >/dev/null 2>&1
  WINEPREFIX=$second "$wineserver" --wait
fi
rm -f "$WINEPREFIX.pid" "$second.pid"
wrapper=$win/roku_installer-wine
cat >"$wrapper" <<WRAP
#!/usr/bin/env bash
. "$PWD/scripts/lib.sh"
exec {guard}>"$win/wine-prefixes.lock"
flock "\$guard"
chosen=
while [ -z "\$chosen" ]; do
  for prefix in "$WINEPREFIX" "$second"; do
    pid=\$(cat "\$prefix.pid" 2>/dev/null || true)
    if [ -z "\$pid" ] || ! kill -0 "\$pid" 2>/dev/null; then
      chosen=\$prefix
      echo \$\$ >"\$prefix.pid"
      break
    fi
  done
  if [ -z "\$chosen" ]; then
    flock -u "\$guard"
    sleep 0.1
    flock "\$guard"
  fi
done
exec {guard}>&-
export WINEPREFIX=\$chosen
# The Credential Manager of a prefix is always there: the scenarios are
# those of a computer without a keyring, and leave nothing in the prefix
# for the next run (the keyring's own test is a unit test).
export ROKU_INSTALLER_KEYRING=off
ri_end_wineserver "$wineserver"
exec "$wine" "$exe" "\$@"
WRAP
chmod +x "$wrapper"

# The scenarios that run under wine, each in a process (and so a private
# network and state folder) of its own, two at a time (each run ends the
# wineserver of its prefix before it). Left out, see README ("Windows"): a
# remembered player's file mode; a connection reset while probing, which wine
# reports as a closed connection; a missing or failing xdg-open with the desktop
# notification that follows, and the file that names a running installer's
# page (a second launch, a stale file, Ctrl+C), tests of the Linux build
# alone: they rest on xdg-open, on XDG_RUNTIME_DIR and on POSIX signals.
if ! ROKU_INSTALLER_UNDER_TEST=$wrapper ctest --test-dir "$linux_build" --output-on-failure -j2 \
    -R '^(Scenarios/TerminalMode\.Dialogue/|TerminalModeRefused\.|SlowUpload\.OnAPipe|BrowserMode\.)' \
    -E 'ConnectionCutIsReportedAsUnreachable|MissingOpener|OpenerThatFails|SecondLaunch|StalePageAddress|EndingSignal'; then
  failed=1
fi

# The release download through WinHTTP, against nginx with a throw-away CA;
# again with a wineserver of its own namespace.
ri_end_wineserver "$wineserver"
if ! WINE=$wine scripts/windows-download-test.sh "$exe" "$linux_build/tool/roku_sim/roku_sim" \
    "$linux_build/velvetcast-sample-roku.zip"; then
  failed=1
fi

ri_end_wineserver "$wineserver"
echo "windows-test: $((SECONDS - start)) s"
exit $failed
