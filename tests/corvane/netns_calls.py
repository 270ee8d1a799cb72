#!/usr/bin/python3
"""Two plug-ins, each in its own host program and its own network namespace,
call each other across a third namespace that routes between them and runs
coturn (STUN for both, TURN when asked). Two runs:

  direct: the middle namespace forwards; both pages see the call connect (21)
          with audio over UDP (23); voip_getSAS answers the same SAS on both;
          then alice's link is taken down until her page shows the
          connection lost (20, at most 15 s) and brought up again: 21 again,
          and her engine's reconnect count goes 1, 2, 3.
  relay:  the middle namespace forwards only the messenger's TCP (to and from
          alice's own address and port) and its
          relays may not reach the plug-ins' own addresses, so only relayed
          candidates can connect; each page hands its plug-in the TURN server
          as an "ice_configuration" for the call: 21 and 25 on both, the same
          SAS.

dumpcap captures the middle namespace's links and tshark is the oracle for what crossed them:
STUN, the ZRTP handshake (direct run) and TURN allocations (relay run).
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import time

pphost, plugin = sys.argv[1], sys.argv[2]
CI = os.environ.get("CI") == "true"
WAIT = 30000
TAG = "c%d" % (os.getpid() % 100000)
NS = {"alice": TAG + "a", "bob": TAG + "b", "mid": TAG + "m"}
NET = {"alice": 1, "bob": 2}
TURN_PORT = 3478
RELAY_MIN, RELAY_MAX = 49160, 49359
MARKER = "fedcba9876543210fedcba9876543210"


def sh(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True)


def host_ip(side):
    return "10.77.%d.1" % NET[side]


def mid_ip(side):
    return "10.77.%d.2" % NET[side]


def make_network():
    for ns in NS.values():
        sh("ip", "netns", "add", ns)
        sh("ip", "-n", ns, "link", "set", "lo", "up")
    for side, n in NET.items():
        inner, outer = "v%s%d" % (TAG, n), "t%s%d" % (TAG, n)
        sh("ip", "link", "add", inner, "netns", NS[side], "type", "veth", "peer", "name", outer, "netns", NS["mid"])
        sh("ip", "-n", NS[side], "addr", "add", host_ip(side) + "/24", "dev", inner)
        sh("ip", "-n", NS["mid"], "addr", "add", mid_ip(side) + "/24", "dev", outer)
        sh("ip", "-n", NS[side], "link", "set", inner, "up")
        sh("ip", "-n", NS["mid"], "link", "set", outer, "up")
        sh("ip", "-n", NS[side], "route", "add", "default", "via", mid_ip(side))
    sh("ip", "netns", "exec", NS["mid"], "sysctl", "-qw", "net.ipv4.ip_forward=1")


def drop_network():
    for ns in NS.values():
        subprocess.run(["ip", "netns", "del", ns], capture_output=True)


def relay_only(messenger_port):
    hosts = ", ".join(host_ip(s) for s in NET)
    rules = """
table inet corvane {
  chain forward {
    type filter hook forward priority 0; policy drop;
    ip daddr %s tcp dport %d accept
    ip saddr %s tcp sport %d accept
  }
  chain output {
    type filter hook output priority 0; policy accept;
    ip daddr { %s } udp sport %d-%d drop
  }
}
""" % (host_ip("alice"), messenger_port, host_ip("alice"), messenger_port, hosts, RELAY_MIN, RELAY_MAX)
    subprocess.run(["ip", "netns", "exec", NS["mid"], "nft", "-f", "-"], input=rules, check=True, text=True,
                   capture_output=True)


def page(side, peer, body):
    lines = [
        "create 1",
        "view 1 320 240",
        'handshake 1 {"instance_type":"main","voip_path":"%s/%s"}' % (D, side),
        "expect-out 'successfully initialized Voip2 instance' %d" % WAIT,
        'call 1 {"command":"voip_setAccount","id":"%s"}' % side,
        "wait-account %s %d" % (peer, WAIT),
    ] + body + ["destroy 1"]
    path = "%s/%s.page" % (D, side)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def event(peer, code, wait=WAIT):
    return "expect-page '\"command\":\"voip_sessionEvent\"' '\"session_event\":%d,' '\"user_id\":\"%s\"' %d" % (
        code, peer, wait)


def ice_configuration(side, peer):
    """The page hands its plug-in the TURN server for the call it captured."""
    config = {"type": "ice_configuration", "user_id": peer, "sessionGuid": "$guid",
              "ice_servers": [{"urls": ["turn:%s:%d?transport=udp" % (mid_ip(side), TURN_PORT)],
                               "username": "corvane", "credentialType": "password",
                               "credential": "relay-secret"}]}
    return ["expect-page '\"command\":\"voip_data\"' %d" % WAIT,
            "capture guid voip_data /data/sessionGuid",
            "voipdata 1 " + json.dumps(config, separators=(",", ":"))]


def page_log(side):
    try:
        return [json.loads(l) for l in open("%s/%s.log" % (D, side), encoding="utf-8")]
    except (OSError, ValueError):
        return []


def events(side):
    return [(p["user_id"], p["session_event"]) for p in
            (l.get("payload") for l in page_log(side) if l.get("dir") == "out")
            if isinstance(p, dict) and p.get("command") == "voip_sessionEvent"]


def sas_of(side):
    for l in page_log(side):
        p = l.get("payload")
        if l.get("dir") == "out" and isinstance(p, dict) and "sas" in p:
            return p["sas"]
    return None


def wait_until(what, test, seconds):
    end = time.time() + seconds
    while time.time() < end:
        if test():
            return True
        time.sleep(0.1)
    check(False, "in time: " + what)
    return False


fails = []


def check(ok, what):
    print(("ok " if ok else "FAIL ") + what, flush=True)
    if not ok:
        fails.append(what)


def start(side, args, env):
    out = open("%s/%s.out" % (D, side), "w")
    err = open("%s/%s.err" % (D, side), "w")
    return subprocess.Popen(["ip", "netns", "exec", NS[side], pphost, "--plugin", plugin, "--account", side,
                             "--page-log", "%s/%s.log" % (D, side), "--quiet-page",
                             "--script", "%s/%s.page" % (D, side)] + args, stdout=out, stderr=err, env=env)


def show(side):
    for ext in ("out", "err"):
        try:
            sys.stdout.write("--- %s.%s\n%s" % (side, ext, open("%s/%s.%s" % (D, side, ext)).read()[-6000:]))
        except OSError:
            pass


def run(name, relay):
    print("== " + name, flush=True)
    for side in NET:
        for ext in ("log", "out", "err"):
            try:
                os.unlink("%s/%s.%s" % (D, side, ext))
            except OSError:
                pass
    port_file = "%s/port" % D
    if os.path.exists(port_file):
        os.unlink(port_file)

    alice_body = ['call 1 {"command":"voip_callStart","id":"bob","video":false}', event("bob", 0)]
    bob_body = [event("alice", 2), 'call 1 {"command":"voip_callAccept","id":"alice"}', event("alice", 6)]
    if relay:
        alice_body += ice_configuration("alice", "bob")
        bob_body += ice_configuration("bob", "alice")
    path = 25 if relay else 23
    alice_body += [event("bob", 4), event("bob", 21), event("bob", path),
                   'callwait 1 {"command":"voip_getSAS","id":"bob"}']
    # Bob tells alice (a missed-call notice naming a marker) once he has his
    # SAS, so that she hangs up only after both asked.
    bob_body += [event("alice", 21), event("alice", path), 'callwait 1 {"command":"voip_getSAS","id":"alice"}',
                 "messenger-deliver alice " + json.dumps({"type": "decline", "subtype": "missed", "user_id": "bob",
                                                          "sessionGuid": MARKER, "signaling_data": ""})]
    if not relay:
        alice_body += [event("bob", 20, 60000), event("bob", 21, 60000)]
    alice_body += ["expect-page '\"command\":\"missed_call\"' '\"call_id\":\"%s\"' %d" % (MARKER, WAIT),
                   'call 1 {"command":"voip_callStop"}', event("bob", 142), "wait-account-gone bob %d" % WAIT]
    bob_body += [event("alice", 128, 90000)]
    page("alice", "bob", alice_body)
    page("bob", "alice", bob_body)

    capture = "%s/%s.pcapng" % (D, name)
    ifaces = []
    for n in NET.values():
        ifaces += ["-i", "t%s%d" % (TAG, n)]
    tshark = subprocess.Popen(["ip", "netns", "exec", NS["mid"], "dumpcap", "-B", "32", "-f", "udp"] + ifaces + ["-w", capture, "-q"],
                              stdout=subprocess.DEVNULL, stderr=open("%s/%s.tshark" % (D, name), "w"))
    wait_until("dumpcap captures", lambda: "Capturing on" in open("%s/%s.tshark" % (D, name)).read(), 10)
    time.sleep(0.5)

    env = dict(os.environ)
    env.pop("CORVANE_ICE_LOOPBACK", None)
    procs = []
    try:
        env["CORVANE_STUN_HOST"] = mid_ip("alice")
        alice = start("alice", ["--messenger-serve", host_ip("alice") + ":0", "--messenger-port-file", port_file], env)
        procs.append(alice)
        wait_until("alice's messenger port", lambda: os.path.exists(port_file) and open(port_file).read().strip(), 20)
        port = int(open(port_file).read().strip())
        if relay:
            relay_only(port)
        env["CORVANE_STUN_HOST"] = mid_ip("bob")
        bob = start("bob", ["--messenger-connect", "%s:%d" % (host_ip("alice"), port)], env)
        procs.append(bob)

        if not relay:
            # Both have their SAS: the call is up. Take alice's link down until
            # her page hears the connection is lost, then bring it back.
            if wait_until("both SAS answers", lambda: sas_of("alice") is not None and sas_of("bob") is not None, 60):
                link = "t%s%d" % (TAG, NET["alice"])
                sh("ip", "-n", NS["mid"], "link", "set", link, "down")
                down = time.time()
                lost = wait_until("event 20 within 15 s of the drop", lambda: ("bob", 20) in events("alice"), 15)
                check(lost, "alice's page: connection lost %.1f s after the drop" % (time.time() - down))
                sh("ip", "-n", NS["mid"], "link", "set", link, "up")
        for p in procs:
            try:
                p.wait(timeout=120)
            except subprocess.TimeoutExpired:
                p.kill()
                check(False, "a host program did not finish")
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
        subprocess.run(["kill", "-INT", str(tshark.pid)])
        try:
            tshark.wait(timeout=10)
        except subprocess.TimeoutExpired:
            tshark.kill()
        subprocess.run(["ip", "netns", "exec", NS["mid"], "nft", "flush", "ruleset"], capture_output=True)

    for side in NET:
        ok = procs and re.search(r"^[1-9][0-9]* passed, 0 failed$", open("%s/%s.out" % (D, side)).read(), re.M)
        check(bool(ok), "%s's page script" % side)
        if not ok:
            show(side)
    for side, peer in (("alice", "bob"), ("bob", "alice")):
        ev = [c for p, c in events(side) if p == peer]
        check(21 in ev and path in ev, "%s's page: 21 and %d for %s (%s)" % (side, path, peer, ev))
    check(sas_of("alice") and sas_of("alice") == sas_of("bob"),
          "the same SAS on both pages (%r, %r)" % (sas_of("alice"), sas_of("bob")))
    if not relay:
        ev = [c for p, c in events("alice") if p == "bob"]
        check(ev.count(21) == 2 and 20 in ev and ev.index(20) < len(ev) - 1 - ev[::-1].index(21),
              "alice's page: 21, then 20, then 21 again (%s)" % ev)
        counts = re.findall(r"bob: (connected|connection lost), reconnect count (\d+)", open("%s/alice.err" % D).read())
        check(counts[:3] == [("connected", "1"), ("connection lost", "2"), ("connected", "3")],
              "alice's engine: the reconnect count grows by one at each change (%s)" % counts)

    def fields(*args):
        r = subprocess.run(["tshark", "-r", capture, "--enable-heuristic", "rtp_udp",
                            "--enable-heuristic", "rtp_stun"] + list(args),
                           capture_output=True, text=True)
        return [l.strip() for l in r.stdout.splitlines() if l.strip()]
    stun = fields("-Y", "stun")
    check(len(stun) > 0, "tshark: STUN on the links (%d)" % len(stun))
    if relay:
        allocations = fields("-Y", "stun.type == 0x0103")
        check(len(allocations) >= 2, "tshark: TURN allocations answered (%d)" % len(allocations))
    if not relay:
        # Through the relay the handshake rides in TURN channel data, which a
        # capture under load does not always hold whole; the direct run shows
        # it on the wire, the relay run by the equal SAS.
        zrtp = set(fields("-Y", "zrtp", "-T", "fields", "-e", "zrtp.type"))
        want = {"Hello", "HelloACK", "Commit", "DHPart1", "DHPart2", "Confirm1", "Confirm2", "Conf2ACK"}
        check(want <= zrtp, "tshark: the ZRTP handshake %s" % sorted(zrtp))


def turnserver():
    conf = "%s/turn.conf" % D
    with open(conf, "w") as f:
        f.write("\n".join(["listening-ip=%s" % mid_ip(s) for s in NET] +
                          ["relay-ip=%s" % mid_ip("alice"), "listening-port=%d" % TURN_PORT,
                           "min-port=%d" % RELAY_MIN, "max-port=%d" % RELAY_MAX, "lt-cred-mech",
                           "realm=corvane.test", "user=corvane:relay-secret", "no-dtls", "no-tls", "no-cli",
                           "no-rfc5780", "no-stdout-log", "simple-log", "log-file=%s/turn.log" % D,
                           "userdb=%s/turn.db" % D, "pidfile=%s/turn.pid" % D]) + "\n")
    proc = subprocess.Popen(["ip", "netns", "exec", NS["mid"], "turnserver", "-c", conf],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ok = wait_until("coturn listens", lambda: sh("ip", "netns", "exec", NS["mid"], "ss", "-lun", check=False)
                    .stdout.find("%s:%d" % (mid_ip("alice"), TURN_PORT)) >= 0, 10)
    return proc, ok


with tempfile.TemporaryDirectory() as D:
    try:
        make_network()
    except (subprocess.CalledProcessError, FileNotFoundError) as e:
        drop_network()
        if CI:
            print("FAIL: network namespaces cannot be made here: %s" % getattr(e, "stderr", e))
            sys.exit(1)
        print("SKIP: network namespaces cannot be made here (not CI): %s" % getattr(e, "stderr", e))
        sys.exit(0)
    turn = None
    try:
        turn, ok = turnserver()
        if ok:
            for name in os.environ.get("NETNS_RUNS", "direct relay").split():
                run(name, relay=name == "relay")
    finally:
        if turn:
            turn.terminate()
            try:
                turn.wait(timeout=10)
            except subprocess.TimeoutExpired:
                turn.kill()
        drop_network()
    if os.environ.get("KEEP"):
        subprocess.run(["cp", "-r", D, os.environ["KEEP"]])
    if fails:
        print("%d check(s) failed" % len(fails))
        sys.exit(1)
    print("calls across network namespaces: checked")
