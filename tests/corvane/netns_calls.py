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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from netns_lib import NET, Network, event_line, page_log as read_log, sas_of as sas_in  # noqa: E402
from netns_lib import ice_configuration, session_events, stop  # noqa: E402

pphost, plugin = sys.argv[1], sys.argv[2]
CI = os.environ.get("CI") == "true"
WAIT = 30000
TAG = "c%d" % (os.getpid() % 100000)
MARKER = "fedcba9876543210fedcba9876543210"
net = None


def host_ip(side):
    return Network.host_ip(side)


def mid_ip(side):
    return Network.mid_ip(side)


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
    return event_line(peer, code, wait)


def page_log(side):
    return read_log("%s/%s.log" % (D, side))


def events(side):
    return session_events(page_log(side))


def sas_of(side):
    return sas_in(page_log(side))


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
    return subprocess.Popen(net.exec_prefix(side) + [pphost, "--plugin", plugin, "--account", side,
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
        alice_body += ice_configuration("alice", "bob", WAIT)
        bob_body += ice_configuration("bob", "alice", WAIT)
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
    tshark, ok = net.capture(capture, "%s/%s.tshark" % (D, name))
    check(ok, "dumpcap captures")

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
            net.relay_only(port)
        env["CORVANE_STUN_HOST"] = mid_ip("bob")
        bob = start("bob", ["--messenger-connect", "%s:%d" % (host_ip("alice"), port)], env)
        procs.append(bob)

        if not relay:
            # Both have their SAS: the call is up. Take alice's link down until
            # her page hears the connection is lost, then bring it back.
            if wait_until("both SAS answers", lambda: sas_of("alice") is not None and sas_of("bob") is not None, 60):
                link = net.link("alice")
                subprocess.run(["ip", "-n", net.ns["mid"], "link", "set", link, "down"], check=True)
                down = time.time()
                lost = wait_until("event 20 within 15 s of the drop", lambda: ("bob", 20) in events("alice"), 15)
                check(lost, "alice's page: connection lost %.1f s after the drop" % (time.time() - down))
                subprocess.run(["ip", "-n", net.ns["mid"], "link", "set", link, "up"], check=True)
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
        stop(tshark, signal_int=True)
        net.flush_rules()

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
        # A Commit may stand in for the HelloACK of a Hello (the side that already
        # holds the peer's Hello commits at once), so a HelloACK need not cross.
        want = {"Hello", "Commit", "DHPart1", "DHPart2", "Confirm1", "Confirm2", "Conf2ACK"}
        check(want <= zrtp, "tshark: the ZRTP handshake %s" % sorted(zrtp))


with tempfile.TemporaryDirectory() as D:
    net = Network(TAG, D)
    try:
        net.make()
    except (subprocess.CalledProcessError, FileNotFoundError) as e:
        net.drop()
        if CI:
            print("FAIL: network namespaces cannot be made here: %s" % getattr(e, "stderr", e))
            sys.exit(1)
        print("SKIP: network namespaces cannot be made here (not CI): %s" % getattr(e, "stderr", e))
        sys.exit(0)
    turn = None
    try:
        turn, ok = net.turnserver()
        check(ok, "coturn listens")
        if ok:
            for name in os.environ.get("NETNS_RUNS", "direct relay").split():
                run(name, relay=name == "relay")
    finally:
        stop(turn)
        net.drop()
    if os.environ.get("KEEP"):
        subprocess.run(["cp", "-r", D, os.environ["KEEP"]])
    if fails:
        print("%d check(s) failed" % len(fails))
        sys.exit(1)
    print("calls across network namespaces: checked")
