#!/usr/bin/env python3
"""ZRTP interop: our engine against itself and against libbzrtp (an independent
implementation), in both roles, over an in-memory link and over UDP on
loopback. Every call must end secure on both sides with one SAS and matching
SRTP keys; the second call must use the retained secret on both sides. tshark
decodes the captured exchange and must find every message with a good CRC."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading

tool = sys.argv[1]
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def run(args):
    p = subprocess.run([tool] + args, capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout + p.stderr


def parse(out):
    sides, verdicts = {}, {}
    for line in out.splitlines():
        kv = dict(re.findall(r"(\w+)=(\S+)", line))
        if "side" in kv:
            sides[(int(kv["call"]), kv["side"])] = kv
        elif "verdict" in kv:
            verdicts[int(kv["call"])] = kv
    return sides, verdicts


def tshark_messages(pcap, ports):
    decode = []
    for port in ports:
        decode += ["-d", "udp.port==%d,rtp" % port]
    out = subprocess.run(["tshark", "-r", pcap] + decode + ["-T", "fields",
                          "-e", "zrtp.type", "-e", "zrtp.checksum.status"],
                         capture_output=True, text=True, timeout=120).stdout
    rows = [l.split("\t") for l in out.splitlines() if l.strip()]
    return [(t.strip(), s.strip()) for t, s in rows]


tmp = tempfile.mkdtemp()
try:
    cases = [
        ("ours", "ours", "EC25"), ("ours", "ours", "DH3k"),
        # The Debian libbzrtp offers DH3k (and X25519/X448/DH2k) but not EC25.
        ("ours", "bzrtp", "DH3k"), ("bzrtp", "ours", "DH3k"),
    ]
    for a, b, pk in cases:
        for link in ("mem", "udp"):
            name = "%s-%s-%s-%s" % (a, b, pk, link)
            pcap = os.path.join(tmp, name + ".pcap")
            rc, out = run(["--a", a, "--b", b, "--pk", pk, "--link", link, "--calls", "2", "--pcap", pcap])
            print("==", name, "\n" + out)
            check(rc == 0, name + ": tool exit code %d" % rc)
            sides, verdicts = parse(out)
            for call in (1, 2):
                v = verdicts.get(call, {})
                check(v.get("verdict") == "ok", "%s call %d verdict" % (name, call))
                check(v.get("keys_equal") == "1", "%s call %d SRTP keys and salts per direction" % (name, call))
                sa, sb = sides.get((call, "a"), {}), sides.get((call, "b"), {})
                check(sa.get("secure") == "1" and sb.get("secure") == "1", "%s call %d secure both" % (name, call))
                check(len(sa.get("sas", "")) == 4 and sa.get("sas") == sb.get("sas"), "%s call %d SAS" % (name, call))
                check(sa.get("failures") == "none" and sb.get("failures") == "none", "%s call %d failures" % (name, call))
                roles = {sa.get("role"), sb.get("role")}
                check(roles == {"initiator", "responder"}, "%s call %d roles %s" % (name, call, roles))
                if link == "mem":
                    check(sa.get("role") == "initiator", "%s call %d: side a initiates" % (name, call))
                want_rs = "1" if call == 2 else "0"
                check(sa.get("rs_match") == want_rs and sb.get("rs_match") == want_rs,
                      "%s call %d retained secret used: a=%s b=%s" % (name, call, sa.get("rs_match"), sb.get("rs_match")))
                if call == 2:
                    check(sa.get("verified") == "1" and sb.get("verified") == "1",
                          "%s call 2 reports the SAS verified in the first call" % name)
            # The UDP run records what went through the real sockets.
            ports = [5004]
            if link == "udp":
                ports = [int(p) for p in re.findall(r"udp ports a=(\d+)", out)]
                check(len(ports) == 2, name + ": UDP ports reported for both calls")
            if ports:
                msgs = tshark_messages(pcap, ports)
                types = [t for t, _ in msgs]
                for want in ("Hello", "Commit", "DHPart1", "DHPart2", "Confirm1", "Confirm2", "Conf2ACK"):
                    check(want in types, "%s: tshark finds %s (got %s)" % (name, want, types))
                check(len(msgs) >= 14 and all(s == "1" for _, s in msgs),
                      "%s: every ZRTP CRC good per tshark: %s" % (name, msgs))
                steps = ("Hello", "Commit", "DHPart1", "DHPart2", "Confirm1", "Confirm2", "Conf2ACK")
                firsts = [types.index(t) for t in steps if t in types]
                check(firsts == sorted(firsts), "%s: exchange order %s" % (name, types))
                if name == "ours-bzrtp-DH3k-mem":
                    # tshark must notice a damaged CRC, or the check above proves nothing.
                    data = bytearray(open(pcap, "rb").read())
                    data[24 + 16 + 14 + 20 + 8 + 20] ^= 0xFF  # inside the first packet's message
                    bad = os.path.join(tmp, "bad.pcap")
                    open(bad, "wb").write(data)
                    bmsgs = tshark_messages(bad, [5004])
                    check(bmsgs and bmsgs[0][1] != "1", "tshark flags a damaged CRC: %s" % bmsgs[:1])
    # Algorithm, role and ZID choices, each against libbzrtp where it can be:
    # AES3 with HS80 in both roles, both sides active (Commit contention),
    # our engine as the passive side, and a peer that shows our own ZID.
    choices = [
        ("aes3-hs80-ours-first", ["--a", "ours", "--b", "bzrtp", "--cipher", "AES3", "--auth", "HS80"], 256, 80),
        ("aes3-hs80-bzrtp-first", ["--a", "bzrtp", "--b", "ours", "--cipher", "AES3", "--auth", "HS80"], 256, 80),
        ("both-active-ours", ["--a", "ours", "--b", "ours", "--roles", "both-active"], 128, None),
        ("both-active-bzrtp", ["--a", "ours", "--b", "bzrtp", "--roles", "both-active"], 128, None),
        ("ours-passive-bzrtp", ["--a", "ours", "--b", "bzrtp", "--roles", "b-initiates"], 128, None),
    ]
    for name, args, key_bits, tag_bits in choices:
        for link in ("mem", "udp"):
            rc, out = run(args + ["--pk", "DH3k", "--link", link, "--calls", "2"])
            print("==", name, link, "\n" + out)
            label = "%s %s" % (name, link)
            check(rc == 0, label + ": tool exit code %d" % rc)
            sides, verdicts = parse(out)
            for call in (1, 2):
                v = verdicts.get(call, {})
                check(v.get("verdict") == "ok", "%s call %d verdict" % (label, call))
                check(v.get("key_bits") == str(key_bits), "%s call %d key bits %s" % (label, call, v.get("key_bits")))
                if tag_bits:
                    check(v.get("tag_bits") == str(tag_bits), "%s call %d tag bits %s" % (label, call, v.get("tag_bits")))
                sa, sb = sides.get((call, "a"), {}), sides.get((call, "b"), {})
                check({sa.get("role"), sb.get("role")} == {"initiator", "responder"}, label + ": one initiator")
                if name == "ours-passive-bzrtp":
                    check(sa.get("role") == "responder", label + ": our passive side never commits")
    # Two of our engines with one ZID: the Hello is refused (Error 0x90,
    # reported as severity 4 * 100 + 144) and nothing is agreed.
    zid = "00112233445566778899aabb"
    rc, out = run(["--a", "ours", "--b", "ours", "--pk", "DH3k", "--calls", "1", "--zid-a", zid, "--zid-b", zid])
    print("== equal ZIDs\n" + out)
    sides, verdicts = parse(out)
    check(rc != 0 and verdicts.get(1, {}).get("verdict") == "FAIL", "equal ZIDs: no agreement")
    check("544" in sides.get((1, "b"), {}).get("failures", "") + sides.get((1, "a"), {}).get("failures", ""),
          "equal ZIDs: EqualZIDHello reported: %s" % out)

    # Live capture on the loopback interface (needs root): what tshark sees on
    # the wire, not what the tool says it sent. tshark prints each ZRTP
    # packet as it arrives (RTP heuristics hand them to its ZRTP dissector).
    if os.geteuid() == 0 and shutil.which("tshark"):
        for a, b in (("ours", "bzrtp"), ("bzrtp", "ours")):
            name = "live-%s-%s" % (a, b)
            cap = subprocess.Popen(["tshark", "-i", "lo", "-l", "-f", "udp", "-o", "rtp.heuristic_rtp:TRUE",
                                    "-Y", "zrtp", "-T", "fields", "-e", "udp.srcport", "-e", "udp.dstport",
                                    "-e", "zrtp.type", "-e", "zrtp.checksum.status"],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            # Never hang on a tshark that does not start or stop.
            guard = threading.Timer(90, cap.kill)
            guard.start()
            lines, cond = [], threading.Condition()

            def reader(stream=cap.stdout):
                for line in stream:
                    with cond:
                        lines.append(line.rstrip("\n").split("\t"))
                        cond.notify_all()
            threading.Thread(target=reader, daemon=True).start()
            started = False
            for line in cap.stderr:
                if "Capture started" in line:
                    started = True
                    break
            if not started:
                print("SKIP live capture: tshark could not capture on lo")
                cap.kill()
                cap.wait()
                guard.cancel()
                break
            threading.Thread(target=lambda: [None for _ in cap.stderr], daemon=True).start()
            rc, out = run(["--a", a, "--b", b, "--pk", "DH3k", "--link", "udp", "--calls", "1"])
            print("==", name, "\n" + out)
            sides, verdicts = parse(out)
            check(rc == 0 and verdicts.get(1, {}).get("verdict") == "ok", name + ": call agreed")
            found = re.findall(r"udp ports a=(\d+) b=(\d+)", out)
            check(len(found) == 1, name + ": ports reported")
            ports = set(found[0]) if found else set()

            def ours():
                return [l for l in lines if len(l) == 4 and {l[0], l[1]} == ports]
            with cond:
                cond.wait_for(lambda: any(l[2].strip() == "Conf2ACK" for l in ours()), timeout=30)
                msgs = [(l[2].strip(), l[3].strip()) for l in ours()]
            cap.terminate()
            cap.wait(timeout=30)
            guard.cancel()
            types = [t for t, _ in msgs]
            for want in ("Hello", "Commit", "DHPart1", "DHPart2", "Confirm1", "Confirm2", "Conf2ACK"):
                check(want in types, "%s: tshark sees %s on lo (got %s)" % (name, want, types))
            check(msgs and all(st == "1" for _, st in msgs), "%s: CRCs good on the wire: %s" % (name, msgs))
            print("live capture:", msgs)
    else:
        print("SKIP live capture: not root")
finally:
    shutil.rmtree(tmp)

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("all interop checks passed")
