#!/usr/bin/python3
"""A userspace delay for whole IP packets (the kernel here has no netem), so
TCP can cross the same delayed, shaped path as the UDP flows: run inside a
namespace, it makes the TUN device NAME and sends every packet read there
on after DELAY ms through a raw socket marked MARK. The caller routes the
destination through NAME (once "tun ready" is printed) and the marked
packets out of the real interface. Stops by itself after SECONDS.

    tun_delay.py NAME DELAY_MS MARK SECONDS
"""
import fcntl
import heapq
import os
import select
import socket
import struct
import sys
import time

TUNSETIFF = 0x400454CA
IFF_TUN, IFF_NO_PI = 0x0001, 0x1000
SO_MARK = 36


def main():
    name, delay = sys.argv[1], float(sys.argv[2]) / 1000.0
    mark, seconds = int(sys.argv[3]), float(sys.argv[4])
    tun = os.open("/dev/net/tun", os.O_RDWR | os.O_NONBLOCK)
    fcntl.ioctl(tun, TUNSETIFF, struct.pack("16sH", name.encode(), IFF_TUN | IFF_NO_PI))
    out = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
    out.setsockopt(socket.SOL_SOCKET, SO_MARK, mark)
    out.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4 << 20)
    print("tun ready", flush=True)
    pending, serial = [], 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        now = time.monotonic()
        wait = max(0.0, min(0.05, pending[0][0] - now)) if pending else 0.05
        readable, _, _ = select.select([tun], [], [], wait)
        if readable:
            while True:
                try:
                    packet = os.read(tun, 65536)
                except BlockingIOError:
                    break
                if len(packet) >= 20 and packet[0] >> 4 == 4:
                    heapq.heappush(pending, (time.monotonic() + delay, serial, packet))
                    serial += 1
        now = time.monotonic()
        while pending and pending[0][0] <= now:
            _, _, packet = heapq.heappop(pending)
            target = socket.inet_ntoa(packet[16:20])
            try:
                out.sendto(packet, (target, 0))
            except OSError:
                pass  # a full queue drops, as the link would


if __name__ == "__main__":
    main()
