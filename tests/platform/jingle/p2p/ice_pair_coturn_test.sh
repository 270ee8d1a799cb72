#!/usr/bin/env bash
# End-to-end check of the ICE agent: ice_pair runs two agents on loopback,
# against real coturn servers this script starts on free ports, under a
# tshark capture of loopback. tshark, not our code, decodes what went on the
# wire:
#   host         the checks between the host candidates; an unknown user
#                name answered 430 "STALE CREDENTIALS", bad integrity 401
#   relay        the checks between the two relayed addresses, and the same
#                checks inside TURN (ChannelData and Send/Data indications
#                between the agents and coturn, their payloads handed back to
#                tshark through text2pcap)
#   fastconnect  coturn runs with server-relay: stock coturn drops a peer's
#                datagram to a relayed address for which no permission
#                exists yet, and fast connect means exactly that the callee's
#                check reaches the caller's TURN port before the caller knows
#                the callee. The capture shows that check arriving in a Data
#                indication before the caller asked for any permission, and
#                the 401 answer to a forged check travelling inside TURN.
# Usage: ice_pair_coturn_test.sh PATH/TO/ice_pair
set -euo pipefail
ice_pair_bin=$1
. "$(dirname "${BASH_SOURCE[0]}")/../net/coturn_lib.sh"
need_tools turnserver tshark text2pcap python3
[ "$(id -u)" -eq 0 ] || fail "capturing on the loopback interface needs root"

read -r port sr_port relay_min < <(free_ports 2 0)
sr_relay_min=$(( relay_min >= 59600 ? relay_min - 400 : relay_min + 200 ))
start_pair_turn turn "$port" "$relay_min" ice
port=$turn_port
turn_conf srelay "$sr_port" "$sr_relay_min" "$user" "$password"
printf 'no-tls\nserver-relay\n' >> "$work/srelay.conf"
start_turnserver srelay "$sr_port"
sr_port=$turn_port

# run NAME SERVER_PORT ARGS...: runs a scenario under a capture of all UDP
# on loopback (the agents' ports are their own choice).
run() {
  local name=$1 server=$2; shift 2
  capture_filter="udp"
  start_capture "$name" udp "$server"
  local rc=0
  "$ice_pair_bin" --scenario "$name" "$@" >"$work/$name.out" 2>"$work/$name.err" || rc=$?
  stop_capture
  cat "$work/$name.out"
  [ "$rc" -eq 0 ] || { cat "$work/$name.err"; fail "ice_pair $name exited with $rc"; }
  if grep -qF -- "$password" "$work/$name.out" "$work/$name.err"; then fail "ice_pair printed the password"; fi
}

# decode NAME SERVER_PORT: one line per STUN message or ChannelData frame.
decode() {
  tshark -r "$work/$1.pcapng" -d "udp.port==$2,stun" -Y "stun" -T fields \
    -e frame.number -e udp.srcport -e udp.dstport -e stun.type -e stun.channel -e stun.att.type \
    -e stun.att.error.class -e stun.att.error -e stun.att.error.reason -e udp.payload \
    -E occurrence=a -E 'separator=;' 2>/dev/null > "$work/$1.txt" || true
}

run host "$port"
decode host "$port"
run relay "$port" --turn "127.0.0.1:$port" --user "$user" --password-file "$work/password"
decode relay "$port"
run fastconnect "$sr_port" --turn "127.0.0.1:$sr_port" --user "$user" --password-file "$work/password"
decode fastconnect "$sr_port"

# The payloads relayed inside TURN (ChannelData data, DATA attributes of
# Send/Data indications), written out as UDP datagrams and read by tshark.
python3 - "$work" "$port" "$sr_port" <<'PY'
import struct, sys
work, ports = sys.argv[1], {"relay": int(sys.argv[2]), "fastconnect": int(sys.argv[3])}
for name, server in ports.items():
    out = open(f"{work}/{name}.inner.txt", "w")
    for line in open(f"{work}/{name}.txt"):
        f = line.rstrip("\n").split(";")
        if len(f) < 10 or server not in (int(f[1]), int(f[2])):
            continue
        raw = bytes.fromhex(f[9].replace(":", ""))
        inner = b""
        if raw and 0x40 <= raw[0] <= 0x7F:  # ChannelData
            (length,) = struct.unpack("!H", raw[2:4])
            inner = raw[4:4 + length]
        elif len(raw) >= 20 and struct.unpack("!H", raw[:2])[0] in (0x0016, 0x0017):
            pos = 20
            while pos + 4 <= len(raw):
                t, n = struct.unpack("!HH", raw[pos:pos + 4])
                if t == 0x0013:
                    inner = raw[pos + 4:pos + 4 + n]
                pos += 4 + ((n + 3) & ~3)
        if not inner:
            continue
        # One text2pcap record per datagram; the frame number rides in the
        # source port so results can be matched to the outer frame.
        out.write("# frame %s\n" % f[0])
        out.write("000000 " + " ".join("%02x" % b for b in inner) + "\n")
    out.close()
PY
for name in relay fastconnect; do
  text2pcap -q -u 40000,40001 "$work/$name.inner.txt" "$work/$name.inner.pcap" >/dev/null 2>&1 \
    || fail "text2pcap could not write the inner datagrams of $name"
  tshark -r "$work/$name.inner.pcap" -d udp.port==40000,stun -Y stun -T fields \
    -e stun.type -e stun.att.type -e stun.att.error.class -e stun.att.error -E occurrence=a -E 'separator=;' \
    2>/dev/null > "$work/$name.inner.decoded" || true
done

python3 - "$work" "$port" "$sr_port" <<'PY'
import re, sys
work, port, sr_port = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
failures = []

def check(ok, what):
    print(("ok " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)

def out(name):
    return open(f"{work}/{name}.out").read()

def rows(name):
    res = []
    for line in open(f"{work}/{name}.txt"):
        f = line.rstrip("\n").split(";")
        if len(f) < 10 or not f[3]:
            continue
        res.append(dict(frame=int(f[0]), src=int(f[1]), dst=int(f[2]), type=int(f[3].split(",")[0], 16),
                        attrs=[int(a, 16) for a in f[5].split(",") if a],
                        err=(int(f[6].split(",")[0]) * 100 + int(f[7].split(",")[0])) if f[6] else 0,
                        reason=f[8]))
    return res

def inner(name):
    res = []
    for line in open(f"{work}/{name}.inner.decoded"):
        f = line.rstrip("\n").split(";")
        if not f[0]:
            continue
        res.append(dict(type=int(f[0].split(",")[0], 16), attrs=[int(a, 16) for a in f[1].split(",") if a],
                        err=(int(f[2]) * 100 + int(f[3])) if f[2] else 0))
    return res

def ports_of(text, who, kind):
    return [int(m) for m in re.findall(rf"^{who} candidate: {kind} udp 127\.0\.0\.1:(\d+)", text, re.M)]

ICE_CHECK = {0x0006, 0x0008, 0x8028}

# Host candidates only.
host = out("host")
caller_host = ports_of(host, "caller", "local")
callee_host = ports_of(host, "callee", "local")
check(bool(caller_host and callee_host), "host: both gathered a host candidate")
setup = re.search(r"^setup_ms: (\d+)", host, re.M)
check(setup is not None, "host: set-up time printed (%s ms)" % (setup.group(1) if setup else "?"))
h = rows("host")
pair = {caller_host[0], callee_host[0]} if caller_host and callee_host else set()
checks = [r for r in h if r["type"] == 0x0001 and {r["src"], r["dst"]} == pair]
answers = [r for r in h if r["type"] == 0x0101 and {r["src"], r["dst"]} == pair]
check(len(checks) >= 2 and all(ICE_CHECK <= set(r["attrs"]) for r in checks),
      "host: tshark sees checks both ways between the host candidates, each with USERNAME, MESSAGE-INTEGRITY and FINGERPRINT")
check(any(0x802A in r["attrs"] for r in checks) and any(0x0025 in r["attrs"] for r in checks),
      "host: a controlling side and its nomination (USE-CANDIDATE)")
check(len(answers) >= 2, "host: the checks are answered")
refusals = [r for r in h if r["type"] == 0x0111 and caller_host and r["src"] == caller_host[0]]
check(any(r["err"] == 430 and r["reason"] == "STALE CREDENTIALS" for r in refusals),
      "host: tshark sees error 430 STALE CREDENTIALS for the unknown user name")
check(any(r["err"] == 401 for r in refusals), "host: tshark sees error 401 for the bad integrity")

# Relayed candidates only.
relay = out("relay")
caller_turn = ports_of(relay, "caller", "turn")
callee_turn = ports_of(relay, "callee", "turn")
check(bool(caller_turn and callee_turn) and not ports_of(relay, "caller", "local") and not ports_of(relay, "caller", "stun"),
      "relay: only relayed candidates were gathered")
check("caller writable: yes turn/udp -> turn/udp" in relay and "callee writable: yes turn/udp -> turn/udp" in relay,
      "relay: both writable through the relay")
setup = re.search(r"^setup_ms: (\d+)", relay, re.M)
check(setup is not None, "relay: set-up time printed (%s ms)" % (setup.group(1) if setup else "?"))
r = rows("relay")
pair = {caller_turn[0], callee_turn[0]} if caller_turn and callee_turn else set()
check(any(x["type"] == 0x0001 and {x["src"], x["dst"]} == pair and ICE_CHECK <= set(x["attrs"]) for x in r),
      "relay: tshark sees the checks between the two relayed addresses")
inner_relay = inner("relay")
check(sum(1 for x in inner_relay if x["type"] == 0x0001 and ICE_CHECK <= set(x["attrs"])) >= 2
      and any(x["type"] == 0x0101 for x in inner_relay),
      "relay: the checks and their answers travel inside TURN between the agents and coturn")

# Fast connect through a relay that needs no permission.
fc = out("fastconnect")
check("caller virtual candidate: turn udp" in fc and "password <rapidattach>" in fc,
      "fastconnect: the caller made a virtual remote candidate")
check("ok both sides writable before the caller has the callee's candidates" in fc,
      "fastconnect: writable before the callee's candidates reached the caller")
check("ok the fast-connected connection took the real candidate's password" in fc, "fastconnect: real candidate adopted")
f = rows("fastconnect")
data = next((x for x in f if x["type"] == 0x0017 and x["src"] == sr_port), None)
asked = [x["frame"] for x in f if data and x["type"] in (0x0008, 0x0009) and x["src"] == data["dst"]]
check(data is not None and (not asked or data["frame"] < min(asked)),
      "fastconnect: a check reached the caller's TURN client in a Data indication before it asked for any permission")
inner_fc = inner("fastconnect")
check(any(x["type"] == 0x0001 for x in inner_fc), "fastconnect: tshark decodes the relayed check")
check(any(x["type"] == 0x0111 and x["err"] == 401 for x in inner_fc),
      "fastconnect: the forged check's 401 travels inside TURN")
check("ok no connection and no virtual candidate from it" in fc, "fastconnect: the forged check made nothing")

log = open(f"{work}/srelay.log", errors="replace").read()
check("ALLOCATE" in log.upper() or "allocation" in log, "coturn (server-relay) logged the allocations")

if failures:
    sys.exit(1)
PY
