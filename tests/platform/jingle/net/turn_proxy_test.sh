#!/usr/bin/env bash
# TURN over TCP through the two proxies a client may sit behind: an HTTP
# CONNECT proxy (tinyproxy) and a SOCKS5 proxy (microsocks), each with a
# user and password, in front of a real coturn, all on free loopback ports.
# A wrong proxy password must end in a refused allocation.
# Usage: turn_proxy_test.sh PATH/TO/stun_probe
set -euo pipefail
probe=$1
. "$(dirname "${BASH_SOURCE[0]}")/coturn_lib.sh"
need_tools turnserver tinyproxy microsocks python3

read -r port http_port socks_port relay_min < <(free_ports 1 2)
user="probe$RANDOM"
secret() { python3 -c 'import secrets; print(secrets.token_hex(8))'; }
password=$(secret)
http_pw=$(secret)
socks_pw=$(secret)
umask 077
printf '%s\n' "$password" > "$work/password"
turn_conf turn "$port" "$relay_min" "$user" "$password"
echo "no-tls" >> "$work/turn.conf"
# First: the proxy may connect only to the port coturn really holds.
start_turnserver turn "$port"
port=$turn_port
cat > "$work/tinyproxy.conf" <<CONF
Port $http_port
Listen 127.0.0.1
Allow 127.0.0.1
ConnectPort $port
BasicAuth puser $http_pw
LogFile "$work/tinyproxy.log"
LogLevel Connect
PidFile "$work/tinyproxy.pid"
MaxClients 10
Timeout 30
CONF

tinyproxy -d -c "$work/tinyproxy.conf" >"$work/tinyproxy.out" 2>&1 &
pids+=($!)
microsocks -i 127.0.0.1 -p "$socks_port" -u suser -P "$socks_pw" >"$work/microsocks.out" 2>&1 &
pids+=($!)
wait_tcp "$http_port" || fail "tinyproxy does not accept on port $http_port"
wait_tcp "$socks_port" || fail "microsocks does not accept on port $socks_port"

probe_via() {
  local name=$1 url=$2; shift 2
  printf '%s\n' "$url" > "$work/$name.proxy"
  local rc=0
  "$probe" --server "127.0.0.1:$port" --user "$user" --password-file "$work/password" \
    --proxy-file "$work/$name.proxy" --only-tcp "$@" >"$work/$name.out" 2>&1 || rc=$?
  grep -E "^(ok|FAIL|info)" "$work/$name.out" || true
  [ "$rc" -eq 0 ] || { echo "FAIL: probe through $name exited with $rc"; cat "$work/$name.out"; exit 1; }
  for secret in "$password" "$http_pw" "$socks_pw"; do
    if grep -qF -- "$secret" "$work/$name.out"; then echo "FAIL: the probe printed a password"; exit 1; fi
  done
}

probe_via http "http://puser:$http_pw@127.0.0.1:$http_port"
probe_via socks "socks5://suser:$socks_pw@127.0.0.1:$socks_port"
probe_via http-wrong "http://puser:not-$http_pw@127.0.0.1:$http_port" --expect-proxy-failure
probe_via socks-wrong "socks5://suser:not-$socks_pw@127.0.0.1:$socks_port" --expect-proxy-failure

tunnels=$(grep -c "CONNECT 127.0.0.1:$port HTTP/1.0" "$work/tinyproxy.log" || true)
established=$(grep -c "Established connection" "$work/tinyproxy.log" || true)
echo "tinyproxy: $tunnels CONNECT request(s) for coturn, $established tunnel(s) opened"
[ "$tunnels" -eq 2 ] && [ "$established" -eq 1 ] || { echo "FAIL: want 2 requests and 1 tunnel"; cat "$work/tinyproxy.log"; exit 1; }
socks=$(grep -c "connected to 127.0.0.1:$port" "$work/microsocks.out" || true)
echo "microsocks: $socks tunnel(s) to coturn"
[ "$socks" -eq 1 ] || { echo "FAIL: want 1 SOCKS tunnel"; cat "$work/microsocks.out"; exit 1; }
allocs=$(grep -c "ALLOCATE processed, success" "$work/turn.log" || true)
echo "coturn log: $allocs successful allocations"
[ "$allocs" -eq 2 ] || { echo "FAIL: want 2 allocations"; exit 1; }
echo "PASS"
