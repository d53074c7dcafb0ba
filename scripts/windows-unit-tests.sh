#!/usr/bin/env bash
# Runs the modules' unit tests built for Windows (ri_windows_unit_tests.exe)
# under wine64, in a private network namespace of their own: only loopback,
# with multicast routed on it, so that nothing a test sends leaves it.
#
#   scripts/windows-unit-tests.sh EXE [GTEST_ARGS...]
#
# WINEPREFIX must name a prefix made already (scripts/windows-test.sh makes
# one); WINE and WINESERVER name wine64 and wineserver. Needs root (unshare).
# The tests left out below are named, with the reason, in README.md
# ("Windows", "Not run under wine").
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 EXE [GTEST_ARGS...]" >&2; exit 2; }
: "${WINEPREFIX:?WINEPREFIX must name a wine prefix}"
wine=${WINE:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
export WINEDEBUG=${WINEDEBUG:--all} WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

left_out=(
  # New files and folders take their folder's permissions, not 0600/0700.
  'ReplaceFileW.MakesTheFoldersAndReplacesWholeWithMode0600'
  'RememberedPlayersFile.WritesOnlyTheUserMayReadAndReadsBack'
  # Without XDG_STATE_HOME the state lives in %LOCALAPPDATA%, not under HOME.
  'StateHome.XdgStateHomeWhenAbsoluteElseHome'
  # Windows has no SO_REUSEPORT: asking for port sharing is refused.
  'UdpSocket.BindingAPortTwiceNeedsReuseOnBoth'
)

. "$(dirname "$0")/lib.sh"

if [ "${RI_WINDOWS_UNIT_TESTS_NETWORK:-}" != private ]; then
  # Wine's sockets are made by its wineserver, in the network namespace the
  # server started in: end any server now, so that the one the tests start
  # starts inside the new namespace.
  ri_end_wineserver "$wineserver"
  exec unshare --net env RI_WINDOWS_UNIT_TESTS_NETWORK=private "$0" "$@"
fi

ri_private_network_up windows-unit-tests || exit 1

exe=$1
shift
filter=
if [ ${#left_out[@]} -gt 0 ]; then
  filter="--gtest_filter=-$(IFS=:; echo "${left_out[*]}")"
fi
status=0
"$wine" "$exe" ${filter:+"$filter"} "$@" || status=$?
# The server ends with the namespace's last program; the caller's next wine
# program must not find it.
ri_end_wineserver "$wineserver"
exit $status
