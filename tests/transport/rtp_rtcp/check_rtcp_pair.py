#!/usr/bin/python3
"""Runs rtcp_pair (two RTCP endpoints, 50 ms one-way delay, virtual time) and
checks that both compute a round trip of about 100 ms, that Wireshark's own
round-trip computation from LSR/DLSR on A's capture agrees with A's figure
for every report it can compute, and that tshark decodes the report fields,
the NACK, PLI, SLI, RPSI and APP packets as sent."""
import glob
import os
import subprocess
import sys
import tempfile


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


FIELDS = ["frame.time_epoch", "ip.src", "rtcp.pt", "rtcp.roundtrip-delay", "rtcp.ssrc.fraction", "rtcp.ssrc.cum_nr",
          "rtcp.ssrc.ext_high", "rtcp.rtpfb.nack_pid", "rtcp.rtpfb.nack_blp", "rtcp.psfb.fmt",
          "rtcp.psfb.fir.sli.picture_id", "rtcp.app.subtype", "rtcp.app.data", "rtcp.length"]


def main():
    tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        out = subprocess.run([tool, "--out", tmp, "--delay", "50", "--seconds", "10", "--lose-every", "37"],
                             check=True, capture_output=True, text=True, timeout=120).stdout.splitlines()
        dump = glob.glob(os.path.join(tmp, "*.pcapng"))
        if len(dump) != 1:
            fail("expected one dump: %s" % dump)
        cmd = ["tshark", "-r", dump[0], "-d", "udp.port==5005,rtcp", "-o", "rtcp.show_roundtrip_calculation:TRUE",
               "-o", "rtcp.roundtrip_min_threshhold:1", "-T", "fields", "-E", "occurrence=a", "-E", "aggregator=,"]
        for f in FIELDS:
            cmd += ["-e", f]
        rows = [dict(zip(FIELDS, l.split("\t")))
                for l in subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.splitlines()]

    start = next(int(l.split()[1]) for l in out if l.startswith("start "))
    ours_a = {int(l.split()[2]): int(l.split()[3]) for l in out if l.startswith("rtt A ")}
    ours_b = [int(l.split()[3]) for l in out if l.startswith("rtt B ")]
    if not ours_a or not ours_b:
        fail("no round trip computed: %s" % out)
    for side, values in (("A", list(ours_a.values())), ("B", ours_b)):
        if any(abs(v - 100) > 2 for v in values):
            fail("%s's round trips %s are not about 100 ms" % (side, values))

    # Wireshark's round trip, on the reports of B as they reached A.
    compared = 0
    for r in rows:
        if r["ip.src"] != "127.0.0.2" or not r["rtcp.roundtrip-delay"]:
            continue
        t = round(float(r["frame.time_epoch"]) * 1000) - start
        theirs = int(r["rtcp.roundtrip-delay"].split(",")[0])
        if t not in ours_a:
            fail("Wireshark computes a round trip at %d ms where A has none" % t)
        if abs(theirs - ours_a[t]) > 1:
            fail("at %d ms Wireshark says %d ms, A says %d" % (t, theirs, ours_a[t]))
        compared += 1
    if compared < 5:
        fail("Wireshark computed only %d round trips" % compared)

    # Report blocks A sent about B: B lost every 37th packet (index 5 mod 37).
    blocks = 0
    for r in rows:
        if r["ip.src"] != "127.0.0.1" or not r["rtcp.ssrc.ext_high"]:
            continue
        high = int(r["rtcp.ssrc.ext_high"].split(",")[0])
        lost = sum(1 for k in range(high + 1) if k % 37 == 5)
        if int(r["rtcp.ssrc.cum_nr"].split(",")[0]) != lost:
            fail("A reports %s lost up to %d, expected %d" % (r["rtcp.ssrc.cum_nr"], high, lost))
        blocks += 1
    if blocks < 5:
        fail("only %d report blocks from A" % blocks)

    def find(pred, what):
        for r in rows:
            if r["ip.src"] == "127.0.0.1" and pred(r):
                return r
        fail("no %s in the capture" % what)

    nack = find(lambda r: "205" in r["rtcp.pt"].split(","), "NACK")
    if nack["rtcp.rtpfb.nack_blp"] != "0x0001,0x0001" or not {"100", "117"} <= set(nack["rtcp.rtpfb.nack_pid"].split(",")):
        fail("NACK decoded as pid %s blp %s" % (nack["rtcp.rtpfb.nack_pid"], nack["rtcp.rtpfb.nack_blp"]))
    sli = find(lambda r: r["rtcp.psfb.fmt"] == "1,2", "PLI with SLI")
    if sli["rtcp.psfb.fir.sli.picture_id"] != "5":
        fail("SLI picture id %s" % sli["rtcp.psfb.fir.sli.picture_id"])
    find(lambda r: r["rtcp.psfb.fmt"] == "3", "RPSI")
    probe = find(lambda r: r["rtcp.app.subtype"] == "1", "capability APP")
    if "204" not in probe["rtcp.pt"] or probe["rtcp.pt"].split(",")[0] not in ("200", "201"):
        fail("the capability probe should ride in a compound report: %s" % probe["rtcp.pt"])
    app = find(lambda r: r["rtcp.app.subtype"] == "2", "standalone APP")
    if app["rtcp.pt"] != "204" or app["rtcp.length"] != "4" or not app["rtcp.app.data"].replace(":", "").endswith("010101"):
        fail("standalone APP: pt %s length %s data %s" % (app["rtcp.pt"], app["rtcp.length"], app["rtcp.app.data"]))

    # What B read out of A's feedback, and the BYE.
    for want in ("nack B 100 101 117 118", "sli B 5", "pli B", "rpsi B 200", "app B 1 1 4", "app B 2 2 8", "bye B 0"):
        if want not in out:
            fail("B did not report %r" % want)
    summary = [l for l in out if l.startswith("summary")]
    print("round trips: A %s, B %s; Wireshark agreed on %d; %d report blocks checked; %s" %
          (sorted(set(ours_a.values())), sorted(set(ours_b)), compared, blocks, "; ".join(summary)))


if __name__ == "__main__":
    main()
