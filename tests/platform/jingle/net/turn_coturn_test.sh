#!/usr/bin/env bash
# End-to-end check of the STUN/TURN client against a real coturn on loopback.
# Starts coturn on free ports with a throw-away user, captures its port with
# tshark, runs stun_probe without and then with the traffic mark, and checks
# the probe's report, coturn's log and tshark's decoding of every message.
# Usage: turn_coturn_test.sh PATH/TO/stun_probe
set -euo pipefail
probe=$1
for tool in turnserver tshark python3; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is not installed (scripts/deps.sh)"; exit 1; }
done
if [ "$(id -u)" -ne 0 ]; then
  echo "FAIL: capturing on the loopback interface needs root"
  exit 1
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  [ -n "${KEEP:-}" ] && echo "kept $work" || rm -rf "$work"
}
trap cleanup EXIT

# A port free for both UDP and TCP, and a relay range nobody else is likely
# to use at the same moment.
read -r port relay_min < <(python3 - <<'PY'
import random, socket
while True:
    t = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    t.bind(("127.0.0.1", 0))
    port = t.getsockname()[1]
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        u.bind(("127.0.0.1", port))
    except OSError:
        continue
    u.close(); t.close()
    break
print(port, random.randrange(20000, 60000, 200))
PY
)
relay_max=$((relay_min + 199))
user="probe$RANDOM"
password=$(python3 -c 'import secrets; print(secrets.token_urlsafe(12))')
realm="corvane.test"
umask 077
printf '%s\n' "$password" > "$work/password"
cat > "$work/turn.conf" <<CONF
listening-ip=127.0.0.1
relay-ip=127.0.0.1
listening-port=$port
min-port=$relay_min
max-port=$relay_max
lt-cred-mech
realm=$realm
user=$user:$password
allow-loopback-peers
no-tls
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
# coturn is up once its TCP listener accepts.
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break; fi
  sleep 0.1
done
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "FAIL: coturn did not start"; cat "$work/turn.out"; exit 1; }

# Runs the probe under a loopback capture of the server port.
run_probe() {
  local name=$1; shift
  tshark -i lo -f "port $port" -w "$work/$name.pcapng" -q >"$work/$name.tshark" 2>&1 &
  local ts=$!
  pids+=($ts)
  for _ in $(seq 100); do grep -q "Capturing on" "$work/$name.tshark" && break; sleep 0.1; done
  grep -q "Capturing on" "$work/$name.tshark" || { echo "FAIL: tshark did not start"; cat "$work/$name.tshark"; exit 1; }
  # tshark reports before its filter is really in place: send a datagram
  # that is not STUN until one shows up in the file.
  local seen=0
  for _ in $(seq 100); do
    printf '\xffnot-stun' > "/dev/udp/127.0.0.1/$port"
    if [ "$(tshark -r "$work/$name.pcapng" -Y "udp.port==$port" 2>/dev/null | wc -l)" -gt 0 ]; then seen=1; break; fi
    sleep 0.1
  done
  [ "$seen" -eq 1 ] || { echo "FAIL: the capture never saw traffic"; exit 1; }
  local rc=0
  "$probe" --user "$user" --password-file "$work/password" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" || rc=$?
  sleep 0.5  # let the last packets reach the capture file
  kill -INT "$ts"
  wait "$ts" || true
  cat "$work/$name.out"
  [ "$rc" -eq 0 ] || { echo "FAIL: probe ($name) exited with $rc"; cat "$work/$name.err"; exit 1; }
  if grep -qF -- "$password" "$work/$name.out" "$work/$name.err"; then
    echo "FAIL: the probe printed the password"
    exit 1
  fi
}

decode() {
  tshark -r "$work/$1.pcapng" -d "udp.port==$port,stun" -d "tcp.port==$port,stun" -Y stun -T fields \
    -e frame.number -e ip.proto -e udp.srcport -e tcp.srcport -e stun.type -e stun.att.type \
    -e stun.att.error.class -e stun.att.error -e stun.att.port -e udp.payload -e tcp.payload \
    -E occurrence=a -E 'separator=;' 2>/dev/null
}

run_probe plain --server "127.0.0.1:$port"
decode plain > "$work/plain.txt"
# By name this time: the TURN clients resolve it themselves.
run_probe marked --server "localhost:$port" --traffic-mark 0xC0FFEE01
decode marked > "$work/marked.txt"

python3 - "$work" "$port" "$user" "$realm" "$work/password" <<'PY'
import hashlib, hmac, struct, sys, zlib
work, port, user, realm, pwfile = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
password = open(pwfile).read().strip()
key = hashlib.md5(f"{user}:{realm}:{password}".encode()).digest()
failures = []

def check(ok, what):
    print(("ok " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)

def rows(name):
    out = []
    for line in open(f"{work}/{name}.txt"):
        f = line.rstrip("\n").split(";")
        if len(f) < 11 or not f[4]:
            continue  # ChannelData frames carry no STUN type
        out.append(dict(frame=int(f[0]), proto="udp" if f[1] == "17" else "tcp",
                        src=int(f[2] or f[3]), type=int(f[4].split(",")[0], 16),
                        types=[int(t, 16) for t in f[4].split(",") if t],
                        attrs=[int(a, 16) for a in f[5].split(",") if a],
                        err=(int(f[6]) * 100 + int(f[7])) if f[6] else 0,
                        ports=[int(p) for p in f[8].split(",") if p],
                        payload=bytes.fromhex((f[9] or f[10]).replace(":", ""))))
    return out

def integrity_ok(msg):
    # Walk to MESSAGE-INTEGRITY and check it with Python's own HMAC.
    pos = 20
    while pos + 4 <= len(msg):
        t, n = struct.unpack("!HH", msg[pos:pos + 4])
        if t == 0x0008:
            head = bytearray(msg[:pos])
            head[2:4] = struct.pack("!H", pos + 24 - 20)
            return hmac.new(key, bytes(head), hashlib.sha1).digest() == msg[pos + 4:pos + 24]
        pos += 4 + ((n + 3) & ~3)
    return False

def fingerprint_ok(msg):
    if len(msg) < 28 or struct.unpack("!HH", msg[-8:-4]) != (0x8028, 4):
        return False
    return struct.unpack("!I", msg[-4:])[0] == (zlib.crc32(msg[:-8]) ^ 0x5354554E)

REQUESTS = {0x0001, 0x0003, 0x0004, 0x0008, 0x0009}
for name, marked in (("plain", False), ("marked", True)):
    r = rows(name)
    # A TCP segment may carry more than one message: take them all, in order.
    types = [(m["proto"], t) for m in r for t in m["types"]]
    # Binding request and its response, mapped port = the probe's own port.
    binding = [m for m in r if m["type"] == 0x0001]
    resp = [m for m in r if m["type"] == 0x0101]
    check(len(binding) == 1 and len(resp) == 1 and binding[0]["src"] in resp[0]["ports"],
          f"{name}: binding response maps the probe's own port")
    for proto in ("udp", "tcp"):
        seq = [t for p, t in types if p == proto and t != 0x0001 and t != 0x0101]
        want = [0x0003, 0x0113, 0x0003, 0x0103, 0x0008, 0x0108, 0x0016, 0x0017, 0x0009, 0x0109, 0x0004, 0x0104]
        check(seq == want, f"{name}: {proto} decodes Allocate 401, Allocate ok, CreatePermission, Send/Data, ChannelBind, Refresh: "
                           + ",".join(f"{t:04x}" for t in seq))
        errs = [m["err"] for m in r if m["proto"] == proto and m["type"] == 0x0113]
        check(errs == [401], f"{name}: {proto} first Allocate answered 401")
        authed = [m for m in r if m["proto"] == proto and m["type"] in (0x0003, 0x0008, 0x0009, 0x0004)
                  and 0x0008 in m["attrs"]]
        check(len(authed) == 4 and all(integrity_ok(m["payload"]) for m in authed),
              f"{name}: {proto} MESSAGE-INTEGRITY of every authenticated request checks out in Python's hmac")
    reqs = [m for m in r if m["type"] in REQUESTS]
    check(all(fingerprint_ok(m["payload"]) for m in reqs), f"{name}: FINGERPRINT of every request checks out in zlib.crc32")
    if marked:
        check(len(reqs) == 11 and all(m["attrs"][0] == 0x8003 for m in reqs),
              f"{name}: traffic mark is the first attribute of all {len(reqs)} requests")
        check(all(m["attrs"].count(0x8003) == 1 for m in reqs), f"{name}: exactly one traffic mark per request")
        check(all(0x8003 not in m["attrs"] for m in r if m["type"] not in REQUESTS),
              f"{name}: no traffic mark in indications or responses")
        vals = set()
        for m in reqs:
            p = m["payload"]
            t, n, v = struct.unpack("!HHI", p[20:28])
            vals.add((t, n, v))
        check(vals == {(0x8003, 4, 0xC0FFEE01)}, f"{name}: traffic mark value is the configured 0xC0FFEE01")
    else:
        check(all(0x8003 not in m["attrs"] for m in r), f"{name}: no traffic mark when it is off")
sys.exit(1 if failures else 0)
PY

# A wrong password: the server says 401 to the authenticated retry too, and
# the client gives up instead of asking again.
printf 'not-%s\n' "$password" > "$work/wrong"
"$probe" --server "127.0.0.1:$port" --user "$user" --password-file "$work/wrong" --expect-auth-failure \
  >"$work/wrong.out" 2>&1 || { cat "$work/wrong.out"; echo "FAIL: wrong password not reported as 401"; exit 1; }
grep "^ok" "$work/wrong.out"
rejected=$(grep -c "user <$user>: incoming packet message processed, error 401" "$work/turn.log" || true)
echo "coturn log: $rejected authenticated request(s) refused with 401"
[ "$rejected" -eq 1 ] || { echo "FAIL: want exactly one authenticated retry with the wrong password"; exit 1; }

# coturn saw our allocations, each after the 401 round.
allocs=$(grep -c "ALLOCATE processed, success" "$work/turn.log" || true)
news=$(grep -c "new, realm=<$realm>, username=<$user>" "$work/turn.log" || true)
echo "coturn log: $allocs successful allocations, $news new sessions for $user"
[ "$allocs" -eq 4 ] && [ "$news" -eq 4 ] || { echo "FAIL: coturn log does not show the 4 allocations"; tail -40 "$work/turn.log"; exit 1; }
grep -q "CHANNEL_BIND processed, success" "$work/turn.log" || { echo "FAIL: no channel bind in coturn's log"; exit 1; }

# A second coturn that sends every allocation to the first one (300 Try
# Alternate): the client follows, over UDP and over TCP.
read -r alt_port < <(python3 - "$port" <<'PY'
import socket, sys
while True:
    t = socket.socket(); t.bind(("127.0.0.1", 0)); p = t.getsockname()[1]
    u = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        u.bind(("127.0.0.1", p))
    except OSError:
        t.close(); continue
    u.close(); t.close()
    if p != int(sys.argv[1]):
        print(p); break
PY
)
sed -e "s/^listening-port=.*/listening-port=$alt_port/" -e "s#$work/turn.log#$work/alt.log#" \
    -e "s#$work/turndb#$work/altdb#" -e "s#$work/turn.pid#$work/alt.pid#" "$work/turn.conf" > "$work/alt.conf"
echo "alternate-server=127.0.0.1:$port" >> "$work/alt.conf"
turnserver -c "$work/alt.conf" >"$work/alt.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$alt_port") 2>/dev/null; then break; fi
  sleep 0.1
done
"$probe" --server "127.0.0.1:$alt_port" --user "$user" --password-file "$work/password" >"$work/alt-probe.out" 2>&1 \
  || { cat "$work/alt-probe.out"; echo "FAIL: allocation through the redirecting server"; exit 1; }
grep -E "^ok (udp|tcp) allocate" "$work/alt-probe.out"
redirects=$(grep -c "error 300: Try Alternate" "$work/alt.log" || true)
allocs=$(grep -c "ALLOCATE processed, success" "$work/turn.log" || true)
echo "redirecting coturn: $redirects answer(s) 300; first coturn: $allocs allocations in all"
[ "$redirects" -eq 2 ] && [ "$allocs" -eq 6 ] || { echo "FAIL: want 2 redirects and 2 more allocations"; exit 1; }
echo "PASS"
