#!/usr/bin/python3
"""A userspace delay relay for UDP (the kernel here has no netem): what
reaches LISTEN goes on to TARGET after DELAY ms, sent from OUT; what comes
back to OUT goes to whoever last sent to LISTEN, after the same delay.
Stops by itself after SECONDS.

    delay_relay.py LISTEN_IP:PORT OUT_IP:PORT TARGET_IP:PORT DELAY_MS SECONDS
"""
import heapq
import select
import socket
import sys
import time


def address(text):
    host, port = text.rsplit(":", 1)
    return host, int(port)


def main():
    listen, out, target = address(sys.argv[1]), address(sys.argv[2]), address(sys.argv[3])
    delay, seconds = float(sys.argv[4]) / 1000.0, float(sys.argv[5])
    front = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    back = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    for s in (front, back):
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        s.setblocking(False)
    front.bind(listen)
    back.bind(out)
    print("relay ready", flush=True)
    source = None
    queue = []  # (due, order, socket, bytes, destination)
    order = 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        now = time.monotonic()
        while queue and queue[0][0] <= now:
            _, _, sock, data, dest = heapq.heappop(queue)
            try:
                sock.sendto(data, dest)
            except OSError:
                pass
        wait = min(0.05, queue[0][0] - now) if queue else 0.05
        ready, _, _ = select.select([front, back], [], [], max(0.0, wait))
        now = time.monotonic()
        for sock in ready:
            while True:
                try:
                    data, sender = sock.recvfrom(4096)
                except BlockingIOError:
                    break
                if sock is front:
                    source = sender
                    heapq.heappush(queue, (now + delay, order, back, data, target))
                elif source is not None:
                    heapq.heappush(queue, (now + delay, order, front, data, source))
                order += 1


if __name__ == "__main__":
    main()
