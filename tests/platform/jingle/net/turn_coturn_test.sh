#!/usr/bin/env bash
# End-to-end check of the STUN/TURN client against a real coturn on loopback.
# Starts coturn on free ports with a throw-away user, captures its port with
# tshark, runs stun_probe without and then with the traffic mark, and checks
# the probe's report, coturn's log and tshark's decoding of every message.
# Usage: turn_coturn_test.sh PATH/TO/stun_probe
set -euo pipefail
probe=$1
. "$(dirname "${BASH_SOURCE[0]}")/coturn_lib.sh"
need_tools turnserver tshark python3
[ "$(id -u)" -eq 0 ] || fail "capturing on the loopback interface needs root"

read -r port alt_port relay_min < <(free_ports 2 0)
user="probe$RANDOM"
password=$(python3 -c 'import secrets; print(secrets.token_urlsafe(12))')
realm="corvane.test"
umask 077
printf '%s\n' "$password" > "$work/password"
turn_conf turn "$port" "$relay_min" "$user" "$password"
echo "no-tls" >> "$work/turn.conf"
start_turnserver turn "$port"
port=$turn_port

# Runs the probe under a loopback capture of the server port.
run_probe() {
  local name=$1; shift
  start_capture "$name" udp "$port"
  local rc=0
  "$probe" --user "$user" --password-file "$work/password" "$@" \
    >"$work/$name.out" 2>"$work/$name.err" || rc=$?
  stop_capture
  cat "$work/$name.out"
  [ "$rc" -eq 0 ] || { cat "$work/$name.err"; fail "probe ($name) exited with $rc"; }
  if grep -qF -- "$password" "$work/$name.out" "$work/$name.err"; then
    fail "the probe printed the password"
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
turn_conf alt "$alt_port" "$relay_min" "$user" "$password"
printf '%s\n' "no-tls" "alternate-server=127.0.0.1:$port" >> "$work/alt.conf"
start_turnserver alt "$alt_port"
alt_port=$turn_port
"$probe" --server "127.0.0.1:$alt_port" --user "$user" --password-file "$work/password" >"$work/alt-probe.out" 2>&1 \
  || { cat "$work/alt-probe.out"; echo "FAIL: allocation through the redirecting server"; exit 1; }
grep -E "^ok (udp|tcp) allocate" "$work/alt-probe.out"
redirects=$(grep -c "error 300: Try Alternate" "$work/alt.log" || true)
allocs=$(grep -c "ALLOCATE processed, success" "$work/turn.log" || true)
echo "redirecting coturn: $redirects answer(s) 300; first coturn: $allocs allocations in all"
[ "$redirects" -eq 2 ] && [ "$allocs" -eq 6 ] || { echo "FAIL: want 2 redirects and 2 more allocations"; exit 1; }
echo "PASS"
