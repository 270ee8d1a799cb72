#!/usr/bin/env python3
"""Runs rtp_dump_demo and checks its dumps with Wireshark's own tools.

capinfos must see four raw-IP interfaces with millisecond time stamps;
tshark must read every packet with the comment, lengths, addresses, time and
payload the demo's made-up call implies; `tshark -z rtp,streams` must list
every RTP stream with its packet count and no loss. A second dump in the same
second must not touch the first, a hostile account name must not leave the
data folder, and a disk that fills up at any point must leave a file both
tools read without complaint.

Usage: check_dump_with_tshark.py <path to rtp_dump_demo>
"""
import hashlib
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile

DEMO = sys.argv[1]
ROUNDS, AFTER = 50, 10
T0 = 1706951107.000  # 2024-02-03 09:05:07 UTC, the demo's start second
NAME = "2024.02.03_09.05.07_A.pcapng"
LOCAL = ("192.168.1.10", 40000)
PEERS = {
    # id: (address, port, audio payload type, video payload type, SSRC base)
    "P1": ("203.0.113.5", 50001, 0, 120, 0x11110000),
    "P2": ("198.51.100.7", 50002, 8, 122, 0x22220000),
}
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(*args, ok_codes=(0,)):
    p = subprocess.run(args, capture_output=True, text=True)
    if p.returncode not in ok_codes:
        print(p.stdout, p.stderr)
        raise SystemExit("command failed (%d): %s" % (p.returncode, " ".join(args)))
    return p


def demo(folder, *extra, ok_codes=(0,)):
    return run(DEMO, "--dir", folder, "--rounds", str(ROUNDS), "--after", str(AFTER), *extra,
               ok_codes=ok_codes)


def expected_packets():
    """The demo's call, packet by packet, as the dump must show it."""
    out = []

    def add(peer, outgoing, kind, length, second_byte, t):
        addr, port = PEERS[peer][0], PEERS[peer][1]
        iface = {"P1": 0, "P2": 2}[peer] + (0 if outgoing else 1)
        src, dst = ((LOCAL[0], LOCAL[1]), (addr, port)) if outgoing else ((addr, port), LOCAL)
        name = ("dst:" if outgoing else "src:") + peer
        out.append(dict(iface=iface, comment="type:%s %s host:A" % (kind, name), length=length,
                        src=src, dst=dst, byte1=second_byte, t=t))

    def round_(peer, n):
        t = T0 + 0.020 * n
        apt, vpt = PEERS[peer][2], PEERS[peer][3]
        video = 12 + 100 + (n * 37) % 900
        for outgoing in (True, False):
            add(peer, outgoing, "audio", 172, (0x80 if n == 0 else 0) | apt, t)
            add(peer, outgoing, "video", video + (0 if outgoing else 2),
                (0x80 if n % 2 else 0) | vpt, t)
        if n % 10 == 9:
            add(peer, True, "audio", 28, 0xC8, t)
            add(peer, True, "video", 28, 0x48, t)  # the dump keeps the byte as sent
            add(peer, False, "audio", 28, 0xC8, t)
            add(peer, False, "video", 28, 0xC8, t)  # restored on receipt

    def markers(peer, t):
        for outgoing in (True, False):
            add(peer, outgoing, "audio", 4, 0xCB, t)
            out[-1]["src"] = out[-1]["dst"] = ("0.0.0.0", 0)

    for n in range(ROUNDS):
        round_("P1", n)
        round_("P2", n)
    markers("P1", T0 + 0.020 * ROUNDS)
    for n in range(ROUNDS, ROUNDS + AFTER):
        round_("P2", n)
    markers("P2", T0 + 0.020 * (ROUNDS + AFTER))
    return out


def tshark_fields(path, *fields):
    args = ["tshark", "-r", path, "-T", "fields", "-E", "separator=|"]
    for f in fields:
        args += ["-e", f]
    p = run(*args)
    check(p.stderr.strip() == "" or "Running as user" in p.stderr and "cut short" not in p.stderr,
          "tshark reads %s without complaint: %r" % (path, p.stderr))
    return [line.split("|") for line in p.stdout.splitlines()]


def walk_blocks(path):
    """Block lengths agree front and back and the file ends on a block."""
    data = open(path, "rb").read()
    at, blocks = 0, 0
    while at < len(data):
        if len(data) - at < 12:
            return None
        total = struct.unpack_from("<I", data, at + 4)[0]
        if total < 12 or total % 4 or at + total > len(data):
            return None
        if struct.unpack_from("<I", data, at + total - 4)[0] != total:
            return None
        at += total
        blocks += 1
    return blocks


def check_main_dump(folder):
    path = demo(folder).stdout.strip()
    check(path == os.path.join(folder, NAME), "file name %s" % path)
    check(stat.S_IMODE(os.stat(path).st_mode) == 0o600, "dump is owner-only")

    info = run("capinfos", path).stdout
    check(re.search(r"File encapsulation:\s+Raw IP", info) is not None, "capinfos: raw IP")
    check(re.search(r"File timestamp precision:\s+milliseconds \(3\)", info) is not None,
          "capinfos: millisecond file precision")
    check(re.search(r"Number of interfaces in file: 4\b", info) is not None, "capinfos: 4 interfaces")
    ifaces = re.findall(r"Interface #(\d) info:\s+Name = (\S+)\s+Description = (.+?)\n"
                        r"\s+Encapsulation = (.+?)\n.*?Time precision = (.+?)\n.*?"
                        r"Operating system = (.+?)\n.*?Number of packets = (\d+)", info, re.S)
    per_iface = [ROUNDS * 2 + ROUNDS // 10 * 2 + 1] * 2 + \
                [(ROUNDS + AFTER) * 2 + (ROUNDS + AFTER) // 10 * 2 + 1] * 2
    want = [(str(i), n, "%s host:A" % n, "Raw IP (7 - rawip)", "milliseconds (3)", "unknown",
             str(per_iface[i])) for i, n in enumerate(["dst:P1", "src:P1", "dst:P2", "src:P2"])]
    check(ifaces == want, "capinfos interfaces:\n%s\nwant\n%s" % (ifaces, want))

    rows = tshark_fields(path, "frame.interface_id", "frame.comment", "frame.len", "ip.len",
                         "udp.length", "ip.src", "udp.srcport", "ip.dst", "udp.dstport", "ip.ttl",
                         "ip.flags.df", "ip.proto", "frame.time_epoch", "udp.payload")
    exp = expected_packets()
    check(len(rows) == len(exp), "packet count %d, want %d" % (len(rows), len(exp)))
    bad = 0
    for i, (row, e) in enumerate(zip(rows, exp)):
        iface, comment, flen, iplen, udplen, src, sport, dst, dport, ttl, df, proto, t, payload = row
        n = e["length"]
        got = (int(iface), comment, int(flen), int(iplen), int(udplen), (src, int(sport)),
               (dst, int(dport)), ttl, df, proto, round(float(t), 3), int(payload[2:4], 16),
               len(payload) // 2)
        want = (e["iface"], e["comment"], 28 + n, 28 + n, 8 + n, e["src"], e["dst"], "5", "1",
                "17", round(e["t"], 3), e["byte1"], n)
        if got != want:
            bad += 1
            if bad <= 5:
                print("packet %d: got %s\n          want %s" % (i + 1, got, want))
    check(bad == 0, "%d packets differ from the demo's call" % bad)
    markers = [r for r in rows if r[13] == "08cb0000"]
    check([int(r[0]) for r in markers] == [0, 1, 2, 3], "one end marker per interface")

    # RTP streams: every stream whole. RTCP shares the port, so RTP decoding
    # is forced on it; the outgoing video sender reports then show up as
    # payload type 72 "streams", because the dump keeps their multiplexed
    # second byte 0x48 as sent.
    out = run("tshark", "-r", path, "-d", "udp.port==%d,rtp" % LOCAL[1], "-q", "-z",
              "rtp,streams").stdout
    streams = {}
    for line in out.splitlines():
        m = re.match(r"\s*[\d.]+\s+[\d.]+\s+(\S+)\s+(\d+)\s+(\S+)\s+(\d+)\s+(0x[0-9A-F]+)\s+(.+?)\s+"
                     r"(\d+)\s+(-?\d+) \((-?[\d.]+)%\)", line)
        if m:
            streams[(m.group(1), m.group(3), int(m.group(5), 16))] = (int(m.group(7)), int(m.group(8)))
    want_streams = {}
    for peer, (addr, port, apt, vpt, base) in PEERS.items():
        n = ROUNDS + (AFTER if peer == "P2" else 0)
        want_streams[(LOCAL[0], addr, base + 1)] = (n, 0)
        want_streams[(LOCAL[0], addr, base + 2)] = (n, 0)
        want_streams[(addr, LOCAL[0], base + 3)] = (n, 0)
        want_streams[(addr, LOCAL[0], base + 4)] = (n, 0)
    real = {k: v for k, v in streams.items() if k[2] != 0xE9A1B2C3}
    check(real == want_streams, "rtp,streams:\n%s\nwant\n%s" % (real, want_streams))
    pseudo = sorted(v[0] for k, v in streams.items() if k[2] == 0xE9A1B2C3 and k[0] == LOCAL[0])
    check(pseudo == [ROUNDS // 10, (ROUNDS + AFTER) // 10],
          "outgoing video RTCP seen with its multiplexed byte: %s" % pseudo)
    return path


def check_same_second_and_hostile_name(folder, first):
    digest = hashlib.sha256(open(first, "rb").read()).hexdigest()
    second = demo(folder).stdout.strip()
    check(second == os.path.join(folder, NAME.replace(".pcapng", "_2.pcapng")),
          "second dump in the same second: %s" % second)
    check(hashlib.sha256(open(first, "rb").read()).hexdigest() == digest, "first dump untouched")

    before = set(os.listdir(os.path.dirname(folder)))
    hostile = demo(folder, "--account", "../../evil/\n..x").stdout.strip()
    check(os.path.dirname(hostile) == folder and "/" not in os.path.basename(hostile),
          "hostile account stays in the folder: %r" % hostile)
    check(set(os.listdir(os.path.dirname(folder))) == before, "nothing created outside the folder")
    check(run("capinfos", hostile).returncode == 0, "hostile-name dump readable")


def check_full_disk(base):
    full_size = None
    for limit in (20, 100, 700, 5000, 50001, 150003, 10 ** 7):
        folder = os.path.join(base, "limit%d" % limit)
        os.mkdir(folder)
        p = demo(folder, "--limit-bytes", str(limit), ok_codes=(0, 1))
        files = os.listdir(folder)
        if p.returncode == 1:
            check(files == [], "limit %d: a dump that never started leaves no file" % limit)
            continue
        check(len(files) == 1, "limit %d: one file" % limit)
        path = os.path.join(folder, files[0])
        size = os.path.getsize(path)
        check(size <= limit, "limit %d: size %d" % (limit, size))
        check(walk_blocks(path) is not None, "limit %d: whole blocks only" % limit)
        info = run("capinfos", "-c", "-M", path, ok_codes=(0, 1, 2))
        check(info.returncode == 0 and "cut short" not in info.stderr,
              "limit %d: capinfos reads it: %s" % (limit, info.stderr))
        rows = tshark_fields(path, "frame.number")
        m = re.search(r"Number of packets:\s+(\d+)", info.stdout)
        check(m is not None and int(m.group(1)) == len(rows), "limit %d: packet counts agree" % limit)
        if limit == 10 ** 7:
            full_size = len(rows)
        elif limit >= 5000:
            check(0 < len(rows) < len(expected_packets()), "limit %d: %d packets" % (limit, len(rows)))
    check(full_size == len(expected_packets()), "no failure below the limit: %s" % full_size)


def main():
    for tool in ("tshark", "capinfos"):
        if shutil.which(tool) is None:
            raise SystemExit("%s is missing (scripts/deps.sh installs it)" % tool)
    base = tempfile.mkdtemp(prefix="rtpdump_check.")
    try:
        folder = os.path.join(base, "data")
        os.mkdir(folder)
        first = check_main_dump(folder)
        check_same_second_and_hostile_name(folder, first)
        check_full_disk(base)
    finally:
        shutil.rmtree(base)
    if failures:
        raise SystemExit("%d check(s) failed" % len(failures))
    print("rtp dump checks passed")


if __name__ == "__main__":
    main()
