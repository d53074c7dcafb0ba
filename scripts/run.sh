#!/usr/bin/env bash
# The main job on a machine without a Roku: installs what is missing, builds,
# then runs roku_installer in the terminal against a simulated Roku player
# (roku_sim), from the network search to the start of the channel.
#
# The simulated player answers on the player's standard ports (80, 8060, 8085
# and SSDP on 1900), so the demo runs in a private network namespace of its
# own: nothing it sends leaves this machine, and nothing on the real network
# sees it. That needs root, or an unprivileged user namespace.
set -euo pipefail
cd "$(dirname "$0")/.."

installer=build-release/tool/roku_installer/roku_installer/roku_installer
sim=build-release/tool/roku_sim/roku_sim
zip=build-release/velvetcast-sample-roku.zip
player=127.0.0.2
password=demo-1234

if [ "${ROKU_DEMO_INSIDE:-}" != 1 ]; then
  # Only the packages the build and the demo need; scripts/test.sh installs
  # the rest.
  scripts/setup.sh build
  # Only what the demo needs: the installer, the simulated player and the
  # sample channel zip, from the Release build (preset "release"), which
  # the tests and the packages use too. Without debug information it builds
  # in about three quarters of the time of the default preset's.
  cmake --preset release >/dev/null
  cmake --build --preset release --target roku_installer roku_sim sample_channel
  for f in "$installer" "$sim" "$zip"; do
    [ -e "$f" ] || { echo "run.sh: the build did not make $f" >&2; exit 1; }
  done

  export ROKU_DEMO_INSIDE=1
  if [ "$(id -u)" -eq 0 ] && unshare --net --mount true 2>/dev/null; then
    exec unshare --net --mount -- "$0"
  fi
  if unshare --user --map-root-user --net --mount true 2>/dev/null; then
    exec unshare --user --map-root-user --net --mount -- "$0"
  fi
  cat >&2 <<'EOF'
run.sh: cannot make a private network for the simulated Roku.
The demo needs root (sudo scripts/run.sh), or a system that allows
unprivileged user namespaces (sysctl kernel.unprivileged_userns_clone=1).
With a real Roku on your network no namespace is needed: run
  build-release/tool/roku_installer/roku_installer/roku_installer
EOF
  exit 1
fi

# --- Inside the private network: loopback only, with multicast for SSDP.
. scripts/lib.sh
ri_private_network_up run.sh || exit 1

log=$(mktemp)
# The installer remembers the player after a successful install: the
# simulated one is remembered in a folder of the demo's own, not the user's.
state=$(mktemp -d)
export XDG_STATE_HOME="$state"
"$sim" --address "$player" --password "$password" >"$log" 2>&1 &
sim_pid=$!
trap 'kill "$sim_pid" 2>/dev/null; wait "$sim_pid" 2>/dev/null; rm -f "$log"; rm -rf "$state"' EXIT
for _ in $(seq 100); do
  grep -q "roku_sim ready:" "$log" && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q "roku_sim ready:" "$log"; then
  echo "run.sh: the simulated Roku did not start:" >&2
  cat "$log" >&2
  exit 1
fi

cat <<EOF
== A simulated Roku (roku_sim) is answering at $player in a private network.
== Running: roku_installer --cli --zip $zip
== The developer password "$password" is typed in for you (it is not shown).

EOF
status=0
printf '%s\n' "$password" | "$installer" --cli --zip "$zip" || status=$?
echo
echo "== roku_installer ended with status $status."
exit "$status"
