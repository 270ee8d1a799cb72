#!/usr/bin/env bash
# The TURN client over TLS against a real coturn: a throw-away CA-less
# certificate for "localhost" made by openssl, an allocation with permission,
# relayed data and a channel over it, and a refusal when the certificate is
# not trusted. tshark checks the client named the server (SNI) and that no
# STUN travelled in the clear.
# Usage: turn_coturn_tls_test.sh PATH/TO/stun_probe
set -euo pipefail
probe=$1
for tool in turnserver tshark openssl python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/deps.sh)"; exit 1; }
done
[ "$(id -u)" -eq 0 ] || { echo "FAIL: capturing on the loopback interface needs root"; exit 1; }

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Two ports free for TCP and UDP (plain listener and TLS listener).
read -r port tls_port relay_min < <(python3 - <<'PY'
import random, socket
def free():
    while True:
        t = socket.socket(); t.bind(("127.0.0.1", 0)); p = t.getsockname()[1]
        u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        try:
            u.bind(("127.0.0.1", p)); u.close(); t.close(); return p
        except OSError:
            t.close()
a = free(); b = free()
while b == a:
    b = free()
print(a, b, random.randrange(20000, 60000, 200))
PY
)
user="probe$RANDOM"
password=$(python3 -c 'import secrets; print(secrets.token_urlsafe(12))')
umask 077
printf '%s\n' "$password" > "$work/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
  -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" 2>/dev/null
cat > "$work/turn.conf" <<CONF
listening-ip=127.0.0.1
relay-ip=127.0.0.1
listening-port=$port
tls-listening-port=$tls_port
min-port=$relay_min
max-port=$((relay_min + 199))
lt-cred-mech
realm=corvane.test
user=$user:$password
cert=$work/cert.pem
pkey=$work/key.pem
allow-loopback-peers
no-dtls
no-cli
no-rfc5780
no-stdout-log
simple-log
verbose
log-file=$work/turn.log
userdb=$work/turndb
pidfile=$work/turn.pid
CONF
turnserver -c "$work/turn.conf" >"$work/turn.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$tls_port") 2>/dev/null; then break; fi
  sleep 0.1
done

tshark -i lo -f "tcp port $tls_port" -w "$work/tls.pcapng" -q >"$work/tshark.err" 2>&1 &
ts=$!
pids+=($ts)
for _ in $(seq 100); do grep -q "Capturing on" "$work/tshark.err" && break; sleep 0.1; done
# tshark reports before its filter is in place: wait until a probe
# connection shows up in the file.
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$tls_port") 2>/dev/null || true
  [ "$(tshark -r "$work/tls.pcapng" 2>/dev/null | wc -l)" -gt 0 ] && break
  sleep 0.1
done

"$probe" --tls-server "localhost:$tls_port" --ca-file "$work/cert.pem" --only-tls \
  --user "$user" --password-file "$work/password" | tee "$work/trusted.out"
# The system's CAs do not vouch for this certificate: the client must refuse.
"$probe" --tls-server "localhost:$tls_port" --only-tls --expect-tls-failure \
  --user "$user" --password-file "$work/password" 2>"$work/untrusted.err" | tee "$work/untrusted.out"
sleep 0.5
kill -INT "$ts"
wait "$ts" || true

grep -q "certificate\|Certificate" "$work/untrusted.err" || { echo "FAIL: no certificate complaint"; cat "$work/untrusted.err"; exit 1; }
allocs=$(grep -c "ALLOCATE processed, success" "$work/turn.log" || true)
[ "$allocs" -eq 1 ] || { echo "FAIL: coturn shows $allocs allocations, want 1 (the trusted run)"; exit 1; }
grep -q "CHANNEL_BIND processed, success" "$work/turn.log" || { echo "FAIL: no channel bind in coturn's log"; exit 1; }

sni=$(tshark -r "$work/tls.pcapng" -Y "tls.handshake.type == 1" -T fields -e tls.handshake.extensions_server_name 2>/dev/null | sort -u | tr '\n' ' ')
echo "client hellos name: $sni"
[ "$sni" = "localhost " ] || { echo "FAIL: ClientHello server names: '$sni'"; exit 1; }
records=$(tshark -r "$work/tls.pcapng" -Y "tls.record.content_type == 23" 2>/dev/null | wc -l)
echo "TLS application data records: $records"
[ "$records" -gt 0 ] || { echo "FAIL: tshark sees no TLS application data"; exit 1; }
# A STUN message in the clear would show its magic cookie at bytes 4..7 of
# a segment; ciphertext does that once in 2^32.
clear=$(tshark -r "$work/tls.pcapng" -T fields -e tcp.payload 2>/dev/null | tr -d ':' | grep -c '^.\{8\}2112a442' || true)
[ "$clear" -eq 0 ] || { echo "FAIL: $clear segment(s) start with a readable STUN header"; exit 1; }
if tshark -r "$work/tls.pcapng" -T fields -e tcp.payload 2>/dev/null | tr -d ':\n' | grep -qi "$(printf '%s' "$user" | od -An -tx1 | tr -d ' \n')"; then
  echo "FAIL: the user name travelled in the clear"
  exit 1
fi
echo "PASS"
