#!/usr/bin/env bash
# The Windows build's release download (WinHTTP) under wine, against nginx
# with a throw-away CA. Run by scripts/windows-test.sh, as root; it puts
# itself in a network and mount namespace of its own, where:
#   - lo is the only interface (checked before anything is sent);
#   - /etc/hosts gives the release feed's host 127.0.0.1;
#   - /etc/ssl/certs/ca-certificates.crt, the bundle wine's crypt32 reads as
#     the trusted roots, is replaced by the test CA alone (a bind mount that
#     ends with the namespace; the machine's trust store is never touched).
# Checks: a download (of 6 MB) and install through the feed; a certificate
# from a CA that is not trusted, refused; a package whose address
# redirects to http is refused with the Linux build's sentence; a host that
# never starts TLS ends the download at the handshake's limit.
#
#   scripts/windows-download-test.sh EXE ROKU_SIM SAMPLE_ZIP
set -euo pipefail
if [ -z "${RI_IN_NAMESPACE:-}" ]; then
  RI_IN_NAMESPACE=1 exec unshare --net --mount --propagation private -- "$0" "$@"
fi
exe=$1 sim=$2 zip=$3
wine=${WINE:-/usr/lib/wine/wine64}
# The caller has ended any wineserver: the one the first run here starts is
# this namespace's, and makes the program's sockets here.
host=releases.velvetcast.example

. "$(dirname "$0")/lib.sh"
ri_private_network_up windows-download-test || exit 1

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The throw-away CA and the feed host's certificate.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=roku_installer test CA" \
  -keyout "$work/ca.key" -out "$work/ca.crt" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=$host" -keyout "$work/server.key" \
  -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=DNS:%s\nextendedKeyUsage=serverAuth\n' "$host" >"$work/ext"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.crt" -CAkey "$work/ca.key" \
  -CAcreateserial -days 2 -extfile "$work/ext" -out "$work/server.crt" 2>/dev/null
# The same host's certificate from a CA nobody trusts.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=untrusted test CA" \
  -keyout "$work/other-ca.key" -out "$work/other-ca.crt" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
  2>/dev/null
openssl x509 -req -in "$work/server.csr" -CA "$work/other-ca.crt" -CAkey "$work/other-ca.key" \
  -CAcreateserial -days 2 -extfile "$work/ext" -out "$work/server-other.crt" 2>/dev/null
mount --bind "$work/ca.crt" /etc/ssl/certs/ca-certificates.crt
printf '127.0.0.1 localhost\n127.0.0.1 %s\n' "$host" >"$work/hosts"
mount --bind "$work/hosts" /etc/hosts

mkdir -p "$work/www/good" "$work/www/redirect" "$work/logs"
# The sample channel with 6 MB of pictures added: the body comes in several
# pieces, each read by a thread of its own.
cp "$zip" "$work/www/velvetcast-roku.zip"
mkdir -p "$work/pad/images"
head -c 6000000 /dev/urandom >"$work/pad/images/backdrop.bin"
(cd "$work/pad" && zip -q -0 "$work/www/velvetcast-roku.zip" images/backdrop.bin)
size=$(stat -c %s "$work/www/velvetcast-roku.zip")
sum=$(sha256sum "$work/www/velvetcast-roku.zip" | cut -d" " -f1)
cat >"$work/www/good/releases.json" <<JSON
[{"tag_name":"v1.0.0","draft":false,"assets":[{"name":"velvetcast-roku.zip","size":$size,
  "digest":"sha256:$sum","browser_download_url":"https://$host/velvetcast-roku.zip"}]}]
JSON
cat >"$work/www/redirect/releases.json" <<JSON
[{"tag_name":"v1.0.0","draft":false,"assets":[{"name":"velvetcast-roku.zip",
  "browser_download_url":"https://$host/moved/velvetcast-roku.zip"}]}]
JSON
# nginx's workers run as an unprivileged user.
chmod 755 "$work"
chmod -R a+rX "$work/www"
serve() {  # serve FEED_FOLDER [CERT]: nginx on 127.0.0.1:443 with that feed
  cat >"$work/nginx.conf" <<CONF
daemon off;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events {}
http {
  access_log $work/logs/access.log;
  server {
    listen 127.0.0.1:443 ssl;
    server_name $host;
    ssl_certificate $work/${2:-server.crt};
    ssl_certificate_key $work/server.key;
    root $work/www;
    location = /releases.json { alias $work/www/$1/releases.json; }
    location /moved/ { return 302 http://$host/velvetcast-roku.zip; }
  }
}
CONF
  nginx -p "$work" -c "$work/nginx.conf" &
  pids+=($!)
  for _ in $(seq 50); do
    (exec 3<>/dev/tcp/127.0.0.1/443) 2>/dev/null && return 0
    sleep 0.1
  done
  echo "windows-download-test: nginx did not start" >&2
  return 1
}
stop_serving() {
  kill "${pids[-1]}" && wait "${pids[-1]}" 2>/dev/null || true
  unset 'pids[-1]'
}

"$sim" --address 127.0.0.2 --password 1234 --no-ssdp >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "ready" "$work/sim.log" && break; sleep 0.1; done

export XDG_STATE_HOME=$work/state
failed=0
run() {  # run NAME EXPECTED_STATUS EXPECTED_TEXT
  local status=0
  "$wine" "$exe" --cli --ip 127.0.0.2 --password 1234 --no-launch \
    >"$work/out" 2>"$work/err" </dev/null || status=$?
  if [ "$status" = "$2" ] && grep -qF "$3" "$work/out" "$work/err"; then
    echo "windows-download-test: $1: ok"
  else
    echo "windows-download-test: $1: FAILED (status $status)" >&2
    cat "$work/out" "$work/err" >&2
    failed=1
  fi
}

serve good
run "download through WinHTTP with the test CA" 0 "Installed."
stop_serving
serve good server-other.crt
run "a certificate from a CA the system does not trust" 1 \
  "Could not reach the download server ("
stop_serving
serve redirect
run "a package address that redirects to http" 1 \
  "Could not reach the download server (it redirected to an unencrypted address). Check that this computer is online."
stop_serving
# A host that takes the connection and never starts TLS: the handshake's
# limit (20 s) ends the download.
python3 -c '
import socket
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", 443))
s.listen(8)
held = []
while True:
    held.append(s.accept()[0])
' &
pids+=($!)
for _ in $(seq 50); do
  (exec 3<>/dev/tcp/127.0.0.1/443) 2>/dev/null && break
  sleep 0.1
done
run "a host that never starts TLS" 1 \
  "Could not reach the download server (no answer in time). Check that this computer is online."
stop_serving
exit $failed
