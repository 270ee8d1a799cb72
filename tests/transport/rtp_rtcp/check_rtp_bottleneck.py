#!/usr/bin/python3
"""Retransmission at a real bottleneck: rtp_session_pair over the real
transports (ZRTP, SRTP) in a network namespace made here, whose loopback is
shaped by tbf (burst 4000, limit 100000 bytes: two seconds of queue at
400 kbit/s), with NACK; side A codes testsrc with the engine's H.264 encoder
at the rate the session reports and sends it to two peers, and both
directions, both peers, audio and RTCP share the one link. tshark counts the
video on the wire behind the qdisc, first-time and resent per 5 s, and
`tc -s qdisc` gives the backlog.

At 400 and at 1000 kbit/s, for 30 s each: from second 15 on, resent video
never exceeds first-time video in any 5 s window, and the median backlog
over the last 15 s is under 300 ms of link time. (Before the repeats were
judged by what the receiver already had and by the round trip the reports
show, and before the target followed the delivery rate down, the queue grew
to its limit and from second 20 the repeats were two to ten times the
first-time video, with 1.2-1.3 s of backlog.) The margins held on two cores
beside two busy loops: the queue drains within the first ten seconds, and
without losses there is nothing to repeat. How repeats behave under loss
and a queue is judged in virtual time (SessionPair.NackRepeatsNothingStillQueued).

Needs root (namespaces), tc, dumpcap, tshark and ffmpeg; without root the
test fails under CI=true."""
import os
import signal
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import bottleneck_run  # noqa: E402

SECONDS = 30
JUDGED_FROM_S = 15
MAX_MEDIAN_BACKLOG_MS = 300
# Something must have come through for "resent <= first" to mean anything.
MIN_FIRST_KBPS = 20


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def main():
    # A time-out's SIGTERM still removes the namespace and stops the pair.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    tool = sys.argv[1]
    if os.geteuid() != 0:
        if os.environ.get("CI") == "true":
            fail("network namespaces need root")
        print("SKIP: not root")
        return
    with tempfile.TemporaryDirectory() as tmp:
        for kbps in (400, 1000):
            tag = "rb%d" % (os.getpid() % 100000)
            try:
                r = bottleneck_run.run(tool, os.path.join(tmp, "k%d" % kbps), tag, kbps, SECONDS)
            except RuntimeError as e:
                fail("%d kbit/s: %s" % (kbps, e))
            median = bottleneck_run.median_backlog(r, SECONDS - 15, SECONDS)
            counters = [l for l in r["output"].splitlines() if l.startswith(("session ", "sender "))]
            print("%d kbit/s: first %s, resent %s kbit/s per 5 s; backlog median %.0f ms over the last 15 s; %s" %
                  (kbps, " ".join("%.0f" % v for v in r["first_kbps"]),
                   " ".join("%.0f" % v for v in r["resent_kbps"]), median, "; ".join(counters)))
            if len(counters) != 3:
                fail("%d kbit/s: the pair's counters are missing: %s" % (kbps, r["output"][-1500:]))
            for w in range(JUDGED_FROM_S // bottleneck_run.WINDOW_S, len(r["first_kbps"])):
                first, resent = r["first_kbps"][w], r["resent_kbps"][w]
                span = "%d-%d s" % (w * bottleneck_run.WINDOW_S, (w + 1) * bottleneck_run.WINDOW_S)
                if first < MIN_FIRST_KBPS:
                    fail("%d kbit/s, %s: only %.1f kbit/s of first-time video" % (kbps, span, first))
                if resent > first:
                    fail("%d kbit/s, %s: resent %.1f kbit/s over first-time %.1f" % (kbps, span, resent, first))
            if not median < MAX_MEDIAN_BACKLOG_MS:
                fail("%d kbit/s: median backlog %.0f ms over the last 15 s" % (kbps, median))
    print("PASS")


if __name__ == "__main__":
    main()
