#!/usr/bin/env bash
# The TURN client over TLS against a real coturn: a throw-away CA-less
# certificate for "localhost" made by openssl, an allocation with permission,
# relayed data and a channel over it, and a refusal when the certificate is
# not trusted. tshark checks the client named the server (SNI) and that no
# STUN travelled in the clear.
# Usage: turn_coturn_tls_test.sh PATH/TO/stun_probe
set -euo pipefail
probe=$1
. "$(dirname "${BASH_SOURCE[0]}")/coturn_lib.sh"
need_tools turnserver tshark openssl python3
[ "$(id -u)" -eq 0 ] || fail "capturing on the loopback interface needs root"

# The plain listener and the TLS listener.
read -r port tls_port relay_min < <(free_ports 2 0)
user="probe$RANDOM"
password=$(python3 -c 'import secrets; print(secrets.token_urlsafe(12))')
umask 077
printf '%s\n' "$password" > "$work/password"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 1 \
  -subj "/CN=localhost" -addext "subjectAltName=DNS:localhost" 2>/dev/null
turn_conf turn "$port" "$relay_min" "$user" "$password"
printf '%s\n' "tls-listening-port=$tls_port" "cert=$work/cert.pem" "pkey=$work/key.pem" >> "$work/turn.conf"
start_turnserver turn "$tls_port"
tls_port=$turn_port

start_capture tls tcp "$tls_port"

"$probe" --tls-server "localhost:$tls_port" --ca-file "$work/cert.pem" --only-tls \
  --user "$user" --password-file "$work/password" | tee "$work/trusted.out"
# The system's CAs do not vouch for this certificate: the client must refuse.
"$probe" --tls-server "localhost:$tls_port" --only-tls --expect-tls-failure \
  --user "$user" --password-file "$work/password" 2>"$work/untrusted.err" | tee "$work/untrusted.out"
stop_capture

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
