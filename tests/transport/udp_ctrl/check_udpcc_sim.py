#!/usr/bin/python3
"""Runs the congestion-control simulator over a bottleneck that steps from
1000 to 500 kbit/s and checks (1) that the bandwidth estimate settles near
the bottleneck and follows the step, (2) that every packet sent was
acknowledged or given up exactly once, and (3) every acknowledgement report
of the run, decoded here by a decoder written from the report format alone
(not from the C code), against the packets the receiver really logged."""
import os
import subprocess
import sys
import tempfile


class BitReader:
    def __init__(self, data, nbits):
        self.data, self.nbits, self.pos = data, nbits, 0

    def bit(self):
        if self.pos >= self.nbits:
            raise ValueError("read past the bit count")
        b = (self.data[self.pos // 8] >> (7 - self.pos % 8)) & 1
        self.pos += 1
        return b

    def bits(self, n):
        v = 0
        for _ in range(n):
            v = (v << 1) | self.bit()
        return v

    def ue(self):
        zeros = 0
        while self.bit() == 0:
            zeros += 1
        return (1 << zeros) - 1 + self.bits(zeros)

    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k % 2 else -(k // 2)


def decode(report):
    """(number, echo, bits, drop_before, [(seq, arrival)])"""
    number = report[0] | report[1] << 8
    echo = report[2] | report[3] << 8
    bits = report[4] | report[5] << 8
    if bits == 8191:
        assert len(report) == 6, "overflow report is 6 bytes"
        return number, echo, bits, None, []
    drop = report[6] | report[7] << 8
    assert len(report) == 8 + (bits + 7) // 8, "length %d for %d bits" % (len(report), bits)
    pairs = []
    if bits:
        r = BitReader(report[8:], bits)
        seq, t = r.bits(16), r.bits(16)
        pairs.append((seq, t))
        while r.pos < bits:
            seq = (seq + r.se() + 1) & 0xFFFF
            t = (t + r.se() + 20) & 0xFFFF
            pairs.append((seq, t))
        # Padding is zero bits.
        tail = len(report[8:]) * 8 - bits
        assert all(((report[8 + (bits + i) // 8] >> (7 - (bits + i) % 8)) & 1) == 0 for i in range(tail))
    return number, echo, bits, drop, pairs


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def check_rate(seed, seconds):
    before = [seconds[s]["B"] for s in range(8, 20)]
    mean_before = sum(before) / len(before)
    if not 800 <= mean_before <= 1200:
        fail("seed %d: B averages %.0f kbit/s at a 1000 kbit/s bottleneck" % (seed, mean_before))
    settled = next((s for s in range(20, 40) if all(400 <= seconds[t]["B"] <= 600 for t in range(s, 40))), None)
    if settled is None or settled > 35:
        fail("seed %d: B does not settle within 20%% of 500 kbit/s after the step: %s"
             % (seed, [seconds[s]["B"] for s in range(20, 40)]))
    sent_after = [seconds[s]["S"] for s in range(22, 40)]
    if not 400 <= sum(sent_after) / len(sent_after) <= 600:
        fail("seed %d: send rate after the step averages %.0f" % (seed, sum(sent_after) / len(sent_after)))
    return "B %.0f kbit/s before the step, within 20%% of 500 from second %d" % (mean_before, settled)


def check_accounting(seed, totals, lossy):
    if lossy and totals["given_up"] == 0:
        fail("seed %d: the lossy run gave nothing up" % seed)
    if totals["sent"] != totals["acked"] + totals["given_up"] or totals["in_flight"] != 0:
        fail("seed %d: accounting %s" % (seed, totals))
    for k in ("outstanding", "lost_track", "acked_twice", "malformed"):
        if totals[k] != 0:
            fail("seed %d: %s = %d" % (seed, k, totals[k]))


def check_reports(seed, reports_path, arrivals_path):
    logged = set()
    with open(arrivals_path) as f:
        for line in f:
            seq, t = map(int, line.split())
            logged.add((seq, t & 0xFFFF))
    reported = set()
    count = {"A": 0, "B": 0}
    last_number = {"A": 0, "B": 0}
    with open(reports_path) as f:
        for line in f:
            _, who, hexdata = line.split()
            number, echo, bits, drop, pairs = decode(bytes.fromhex(hexdata))
            want = last_number[who] % 65535 + 1
            if number != want:
                fail("seed %d: report %s numbered %d after %d" % (seed, who, number, last_number[who]))
            last_number[who] = number
            count[who] += 1
            for a, b in zip(pairs, pairs[1:]):
                if ((b[0] - a[0]) & 0xFFFF) >= 0x8000:
                    fail("seed %d: report %d not in sequence order" % (seed, number))
            for p in pairs:
                if p not in logged:
                    fail("seed %d: report %d acknowledges %s that never arrived" % (seed, number, p))
                reported.add(p)
            if who == "B" and (bits != 0 or drop != 0xFFFF):
                fail("seed %d: the media sender's own report should be empty" % seed)
    if reported != logged:
        fail("seed %d: %d logged packets never reported" % (seed, len(logged - reported)))
    return count


def run(sim, seed, tmp, lossy=False):
    reports_path = os.path.join(tmp, "reports-%d.txt" % seed)
    arrivals_path = os.path.join(tmp, "arrivals-%d.txt" % seed)
    # The lossy run has a receiver that gives up on gaps after 150 ms, so its
    # drop-before number overtakes packets still being repaired.
    scenario = (["--seconds", "20", "--loss", "5", "--patience", "150"] if lossy else
                ["--seconds", "40", "--step-at", "20", "--step-rate", "500", "--loss", "1"])
    out = subprocess.run([sim, "--rate", "1000", "--delay", "10", "--slices", "6", "--seed", str(seed),
                          "--reports", reports_path, "--arrivals", arrivals_path] + scenario,
                         check=True, capture_output=True, text=True, timeout=120).stdout
    seconds, totals = {}, {}
    for line in out.splitlines():
        f = line.split()
        if not f or f[0] == "#":
            continue
        if f[0].isdigit():
            seconds[int(f[0])] = dict(zip(["bottleneck", "B", "W", "R", "D", "S", "goodput", "in_flight"],
                                          map(int, f[1:])))
        else:
            for k, v in zip(f[0::2], f[1::2]):
                totals[k] = int(v)
    rate = "lossy run" if lossy else check_rate(seed, seconds)
    check_accounting(seed, totals, lossy)
    count = check_reports(seed, reports_path, arrivals_path)
    print("seed %d: %s; %d packets sent, %d given up, the rest acknowledged once; %d + %d reports decoded"
          % (seed, rate, totals["sent"], totals["given_up"], count["A"], count["B"]))


def main():
    sim = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        for seed in (1, 2, 3):
            run(sim, seed, tmp)
        run(sim, 4, tmp, lossy=True)
    print("udpcc_sim: ok")


if __name__ == "__main__":
    main()
