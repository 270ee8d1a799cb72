"""Video with NACK at a real bottleneck against Linux TCP through the same one.

Ours: rtp_session_pair over the real transports in a namespace whose
loopback is shaped by tbf (burst 4000, limit 100000 bytes), side A sending
the engine's H.264 coding of testsrc to two peers (the run of the
telmo_rtp_bottleneck_netns_test, 40 s): first-time video goodput (the
video bytes first seen behind the qdisc, both peers, second half of the run)
and the queue delay (the median tbf backlog as link time, second half).
The anchor, same run, same tbf: iperf3 -C bbr between two ends on the
namespace's loopback (MTU 1500) for 20 s, its goodput and the same backlog
median over its second half. At 400 and 1000 kbit/s. Our audio and RTCP share the link
and are not counted as goodput; so the figure to read is the goodput share
against what TCP gets, with the queue it leaves.

usage (root): rtp_bottleneck_bench.py RTP_SESSION_PAIR [WORK_DIR]"""
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "transport", "rtp_rtcp"))
import bottleneck_run  # noqa: E402

OUR_SECONDS = 40
TCP_SECONDS = 20
RATES = (400, 1000)


def tcp(work, tag, kbps):
    os.makedirs(work, exist_ok=True)
    # TCP segments of loopback's 64 KB MTU exceed the tbf burst; an
    # Ethernet-sized MTU gives it the packets a real link would (ours are
    # under 1400 bytes either way).
    with bottleneck_run.Namespace(tag, kbps, mtu=1500) as ns:
        server = ns.start(["iperf3", "-s", "-1", "-B", "127.0.0.1"], open(os.path.join(work, "server.txt"), "w"))
        time.sleep(0.5)
        sampler = bottleneck_run.Sampler(ns)
        sampler.start()
        start = time.time()
        out = subprocess.run(ns.ex("iperf3", "-c", "127.0.0.1", "-C", "bbr", "-t", str(TCP_SECONDS), "-J"),
                             capture_output=True, text=True, timeout=TCP_SECONDS + 30).stdout
        sampler.done.set()
        sampler.join()
        bottleneck_run.stop(server)
    report = json.loads(out)
    half = start + TCP_SECONDS / 2.0
    backlog = [b * 8.0 / kbps for t, b in sampler.samples if half <= t < start + TCP_SECONDS]
    return {"goodput_kbps": report["end"]["sum_received"]["bits_per_second"] / 1000.0,
            "queue_ms": statistics.median(backlog) if backlog else float("nan")}


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    tool = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="rtp_bottleneck_bench")
    tag = "rbb%d" % (os.getpid() % 100000)
    for kbps in RATES:
        r = bottleneck_run.run(tool, os.path.join(work, "ours%d" % kbps), tag, kbps, OUR_SECONDS)
        half = len(r["first_kbps"]) // 2
        ours_goodput = statistics.mean(r["first_kbps"][half:])
        ours_resent = statistics.mean(r["resent_kbps"][half:])
        ours_queue = bottleneck_run.median_backlog(r, OUR_SECONDS / 2, OUR_SECONDS)
        t = tcp(os.path.join(work, "tcp%d" % kbps), tag, kbps)
        print("%4d kbit/s: ours first-time %.0f kbit/s (resent %.0f), queue %.0f ms; tcp bbr %.0f kbit/s, "
              "queue %.0f ms; ours/tcp goodput %.2f (goal >= 0.8), queue %.2f (goal <= 1)" %
              (kbps, ours_goodput, ours_resent, ours_queue, t["goodput_kbps"], t["queue_ms"],
               ours_goodput / t["goodput_kbps"], ours_queue / max(t["queue_ms"], 0.001)))


if __name__ == "__main__":
    main()
