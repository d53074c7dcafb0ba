# Shell functions shared by the scripts that make a private network namespace
# or run wine. Sourced by bash, never run:
#
#   . "$(dirname "$0")/lib.sh"       (or the path from the script's own folder)
#
# Each function returns non-zero on failure and says why on stderr, so that a
# caller may write `ri_private_network_up NAME || exit 1` even though `set -e`
# does not reach inside a function called that way.

# ri_private_network_up WHO
# Run inside a network namespace just made (unshare --net). Checks that
# loopback is the namespace's only interface, then brings it up with
# multicast and routes multicast (224.0.0.0/4) over it, so that SSDP searches
# and answers stay on loopback. The interfaces are asked of ip, not /sys,
# which still shows those of the namespace it was mounted in. Another
# interface means the namespace is not private: WHO says so and nothing is
# set up.
ri_private_network_up() {
  local who=$1 links
  links=$(ip -o link show | awk -F': ' '{print $2}') || {
    echo "$who: cannot list the network interfaces" >&2
    return 1
  }
  if [ "$links" != lo ]; then
    echo "$who: the private network has other interfaces than loopback:" $links >&2
    return 1
  fi
  if ! { ip link set lo up && ip link set lo multicast on &&
         ip route add 224.0.0.0/4 dev lo src 127.0.0.1; }; then
    echo "$who: cannot set up loopback with multicast in the private network" >&2
    return 1
  fi
}

# ri_end_wineserver [WINESERVER]
# Ends the wineserver of the current WINEPREFIX and waits until it is gone.
# Wine's sockets are made by the wineserver, in the network namespace the
# server started in: the next wine program then starts a server of its own in
# whatever namespace it runs in. WINESERVER defaults to $WINESERVER, then to
# Debian's /usr/lib/wine/wineserver. No server running is not a failure.
ri_end_wineserver() {
  local server=${1:-${WINESERVER:-/usr/lib/wine/wineserver}}
  "$server" -k 2>/dev/null || true
  "$server" -w 2>/dev/null || true
}
