#!/usr/bin/python3
"""The voice codec table's static payload types (0..34, the ones RFC 3551
assigns; 69 of "opus-uwb" is the system's own) must be the ones
RTP assigns to those codecs: one RTP packet per row goes into a capture and
tshark names its payload type; the name and clock rate must match the row."""
import struct
import subprocess
import sys
import tempfile

# tshark's names of the static payload types, and each codec's sampling rate.
STATIC = {0: ("ITU-T G.711 PCMU", "PCMU", 8000), 8: ("ITU-T G.711 PCMA", "PCMA", 8000),
          9: ("ITU-T G.722", "G722", 16000), 13: ("Comfort noise", "CN", 8000),
          18: ("ITU-T G.729", "G729", 8000)}


def main():
    rows = [l.split() for l in subprocess.run([sys.argv[1]], check=True, capture_output=True,
                                              text=True).stdout.splitlines()]
    static = [r for r in rows if int(r[1]) < 35]
    if sorted(int(r[1]) for r in static) != sorted(STATIC):
        print("FAIL: static payload types %s" % [r[1] for r in static])
        sys.exit(1)
    with tempfile.NamedTemporaryFile(suffix=".pcap") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, 228))
        for i, r in enumerate(static):
            rtp = struct.pack("!BBHII", 0x80, int(r[1]), i, 0, 1) + b"\x00" * 20
            udp = struct.pack("!HHHH", 40000, 5004, 8 + len(rtp), 0) + rtp
            ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), 0, 0, 64, 17, 0, bytes([127, 0, 0, 1]),
                             bytes([127, 0, 0, 2]))
            frame = ip + udp
            f.write(struct.pack("<IIII", 1, i, len(frame), len(frame)) + frame)
        f.flush()
        out = subprocess.run(["tshark", "-r", f.name, "-d", "udp.port==5004,rtp", "-V"], check=True,
                             capture_output=True, text=True).stdout
    names = [l.split("Payload type:")[1].strip() for l in out.splitlines() if "Payload type:" in l]
    for r, shown in zip(static, names):
        pt = int(r[1])
        want_shown, want_name, want_hz = STATIC[pt]
        if shown != "%s (%d)" % (want_shown, pt) or r[2].upper() != want_name.upper() or int(r[3]) != want_hz:
            print("FAIL: row %s: tshark says %r" % (r, shown))
            sys.exit(1)
    print("static payload types agree with tshark: %s" % ", ".join(names))


if __name__ == "__main__":
    main()
