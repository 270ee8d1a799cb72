"""The UDP congestion control against Linux TCP on the same shaped path.

Our flow: udpcc_link's video between two network namespaces through a tbf
bottleneck (1000 kbit/s) and a userspace delay relay, its goodput share and
queue delay at the bottleneck read by tshark from captures on both sides,
at one-way delays of 0, 10, 25, 40 and 100 ms (15 s each, second half).
The anchor, same run: iperf3 TCP (-C bbr and -C cubic) through the same tbf
for 15 s at the same delays, its goodput share and its queue delay (mean RTT
less the added round trip, from iperf3's own report). The relay carries UDP
only and the kernel has no netem, so TCP's delay comes from a TUN device
(tun_delay.py) that holds A's packets for the whole round trip before the
tbf; the acknowledgements come back undelayed.

usage (root): udpcc_link_bench.py UDPCC_LINK [WORK_DIR]"""
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "transport", "udp_ctrl", "udpcc_link"))
import netns_flow  # noqa: E402

LINK_KBPS = 1000
SECONDS = 15
DELAYS = (0, 10, 25, 40, 100)


def tcp(work, tag, algorithm, delay):
    with netns_flow.Pair(tag) as pair:
        pair.shape(LINK_KBPS, 400)
        if delay:
            os.makedirs(work, exist_ok=True)
            pair.delay_ip(2 * delay, SECONDS + 10, work)
        server = pair.start(pair.b, ["iperf3", "-s", "-1", "-B", netns_flow.B_IP])
        time.sleep(0.5)
        out = subprocess.run(pair.ex(pair.a) + ["iperf3", "-c", netns_flow.B_IP, "-C", algorithm, "-t", str(SECONDS),
                                                "-J"], capture_output=True, text=True, timeout=SECONDS + 30).stdout
        netns_flow.stop(server)
    report = json.loads(out)
    sent = report["end"]["streams"][0]["sender"]
    received = report["end"]["sum_received"]
    return {"goodput_kbps": received["bits_per_second"] / 1000.0,
            "queue_ms": max(0.0, sent["mean_rtt"] / 1000.0 - 2 * delay)}


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    tool = sys.argv[1]
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="udpcc_bench")
    tag = "cb%d" % (os.getpid() % 100000)
    print("link %d kbit/s; goodput share = goodput / link; queue = delay added at the bottleneck" % LINK_KBPS)
    ours = {}
    for delay in DELAYS:
        r = netns_flow.run_flow(tool, os.path.join(work, "d%d" % delay), tag, LINK_KBPS, delay, SECONDS, slices=4)
        ours[delay] = r
        print("ours   one-way %3d ms: share %.2f, queue p50 %5.0f ms p95 %5.0f ms" %
              (delay, r["goodput_kbps"] / LINK_KBPS, r["queue_p50_ms"], r["queue_p95_ms"]))
    for algorithm in ("bbr", "cubic"):
        for delay in DELAYS:
            t = tcp(os.path.join(work, "tcp-%s-%d" % (algorithm, delay)), tag, algorithm, delay)
            print("tcp %-5s one-way %3d ms: share %.2f, queue mean %5.0f ms; ours/tcp: share %.2f, queue %.2f" %
                  (algorithm, delay, t["goodput_kbps"] / LINK_KBPS, t["queue_ms"],
                   ours[delay]["goodput_kbps"] / t["goodput_kbps"],
                   ours[delay]["queue_p50_ms"] / max(t["queue_ms"], 0.001)))

if __name__ == "__main__":
    main()
