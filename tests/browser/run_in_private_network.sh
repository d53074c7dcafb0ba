#!/usr/bin/env bash
# Runs the browser tests (node --test FILES...) inside a fresh network and
# mount namespace whose only interface is loopback, so that SSDP and the
# players' standard ports stay inside. Exits 77 (skipped) when no such
# namespace can be made.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"

if [ ! -d "$here/node_modules/playwright-core" ] || [ ! -d "$here/node_modules/axe-core" ]; then
  echo "browser tests: $here/node_modules is missing; run scripts/setup.sh (or npm ci in tests/browser)" >&2
  exit 1
fi
if [ ! -x /usr/bin/chromium ]; then
  echo "browser tests: /usr/bin/chromium is missing; run scripts/setup.sh" >&2
  exit 1
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: browser tests need root to make a private network namespace" >&2
  exit 77
fi
if ! unshare --net --mount -- true 2>/dev/null; then
  echo "SKIPPED: unshare --net --mount failed; no private network namespace here" >&2
  exit 77
fi

exec unshare --net --mount -- bash -c '
  set -e
  . "$0/../../scripts/lib.sh"
  ri_private_network_up "browser tests" || exit 1
  # Installs remember the player: in a state folder of their own.
  XDG_STATE_HOME="$(mktemp -d)"
  export XDG_STATE_HOME
  trap "rm -rf \"\$XDG_STATE_HOME\"" EXIT
  # Where a running installer names its page: a folder of these tests, as
  # the session folder; and no session bus (never the one of the user).
  XDG_RUNTIME_DIR="$XDG_STATE_HOME/runtime"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  unset DBUS_SESSION_BUS_ADDRESS
  cd "$0"
  node --test --test-reporter=spec "$@"
' "$here" "$@"
