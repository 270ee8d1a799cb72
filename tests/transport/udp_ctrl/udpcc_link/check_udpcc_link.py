#!/usr/bin/python3
"""The UDP congestion control on a real, shaped path: udpcc_link's video flow
between two network namespaces made here, through tbf and a userspace delay
relay, read back by tshark from captures on both sides of the bottleneck.

At 400 kbit/s with a deep queue (tbf latency 1.5 s, 20 ms one way, 30 s) the
repeats in the second half stay at or below the first sends, and the queue
the flow leaves at the bottleneck is under 300 ms (repeats are charged to
the target rate; sent outside it they came to several times the pictures
while the queue reached seconds). At 1000 kbit/s and 40 ms one way (12 s)
the goodput over the second half is at least 0.8 of the link (a window that
counted the round trip's own packets as queued held the flow near 100 kbit/s
there) with the queue under 150 ms, well inside the 400 ms the tbf holds (a
flow that filled it would show 300 ms and more): the median sits at 45-80 ms
and reached 100 ms once on two cores shared with two busy loops; the sweep
over round trips is the benchmark's.

Needs root (namespaces), tc, dumpcap and tshark; without root the test fails
under CI=true."""
import os
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import netns_flow  # noqa: E402


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def main():
    # A time-out's SIGTERM still removes the namespaces and stops the ends.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    tool = sys.argv[1]
    if os.geteuid() != 0:
        if os.environ.get("CI") == "true":
            fail("network namespaces need root")
        print("SKIP: not root")
        return
    tag = "cu%d" % (os.getpid() % 100000)
    with tempfile.TemporaryDirectory() as tmp:
        r = netns_flow.run_flow(tool, os.path.join(tmp, "bn"), tag, 400, 20, 30, queue_ms=1500, slices=4)
        print("400 kbit/s, deep queue, seconds 15-30: first %.0f kbit/s, repeats %.0f, goodput %.0f, "
              "queue p50 %.0f ms p95 %.0f ms" % (r["first_kbps"], r["repeat_kbps"], r["goodput_kbps"],
                                                r["queue_p50_ms"], r["queue_p95_ms"]))
        if r["goodput_kbps"] <= 0:
            fail("nothing came through")
        if r["repeat_kbps"] > r["first_kbps"]:
            fail("repeats above the first sends at a bottleneck")
        if not r["queue_p50_ms"] < 300:
            fail("the queue at the bottleneck is %.0f ms" % r["queue_p50_ms"])
        r = netns_flow.run_flow(tool, os.path.join(tmp, "rtt"), tag, 1000, 40, 12, slices=4)
        share = r["goodput_kbps"] / 1000.0
        print("1000 kbit/s, 40 ms one way, seconds 6-12: goodput share %.2f, queue p50 %.0f ms p95 %.0f ms"
              % (share, r["queue_p50_ms"], r["queue_p95_ms"]))
        if share < 0.8:
            fail("goodput %.2f of the link at an 80 ms round trip" % share)
        if not r["queue_p50_ms"] < 150:
            fail("the queue at the bottleneck is %.0f ms at an 80 ms round trip" % r["queue_p50_ms"])
    print("udpcc_link over tbf: passed")


if __name__ == "__main__":
    main()
