#!/usr/bin/python3
"""Replays pacer_sim runs through a model of the send pacer's budget rule
written here from its description, and requires the pacer to have sent the
same packets at the same milliseconds. Also checks two properties directly
on the output: with the target at 1000 kbit/s about 625 bytes leave per 5 ms
pass while packets wait, and a pass that finds a packet older than 99 ms
empties the queue."""
import subprocess
import sys

START_KBPS, PASS_MS, CAP = 2000, 5, 16384


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def model(pushes, target, start, end):
    budget, last, queue, sends = START_KBPS * 5 // 8, start, [], []

    def add(ms):
        nonlocal budget
        budget = min(budget + min(ms, 10000) * target // 8, CAP)

    pi = 0
    for t in range(start, end):
        while pi < len(pushes) and pushes[pi][0] == t:
            queue.append(pushes[pi])
            pi += 1
        if (t - start) % PASS_MS:
            continue
        elapsed, last = t - last, t
        if elapsed >= 1:
            add(elapsed)
        wait = t - queue[0][0] if queue else 0
        if wait > 50:
            add(wait)
        if budget <= 0 and wait <= 99:
            continue
        while (budget > 0 or wait > 99) and queue:
            pt, seq, size = queue.pop(0)
            budget -= size
            sends.append((t, seq))
    return sends


def run(sim, args):
    out = subprocess.run([sim] + args, check=True, capture_output=True, text=True, timeout=120).stdout.splitlines()
    target = int(out[0].split()[1])
    pushes = [tuple(map(int, l.split()[1:])) for l in out if l.startswith("push ")]
    sends = [tuple(map(int, l.split()[1:3])) for l in out if l.startswith("send ")]
    return target, pushes, sends


def main():
    sim = sys.argv[1]
    scenarios = [
        ("light load at 1000 kbit/s", ["--kbps", "1000", "--frame-ms", "40", "--packets", "4", "--bytes", "1000"]),
        ("overload at 100 kbit/s", ["--kbps", "100", "--frame-ms", "33", "--packets", "6", "--bytes", "1200"]),
        ("burst of 200 at 500 ms", ["--kbps", "0", "--frame-ms", "40", "--packets", "2", "--bytes", "500",
                                    "--burst-at", "500", "--burst", "200"]),
        ("backlog at a 1000 kbit/s target", ["--kbps", "0", "--frame-ms", "1000", "--packets", "0",
                                             "--burst-at", "100", "--burst", "300", "--bytes", "125"]),
    ]
    for name, args in scenarios:
        target, pushes, sends = run(sim, args)
        # pacer_sim builds and enables the pacer at 1000 ms of its clock and
        # runs for --seconds (2).
        want = model(pushes, target, 1000, 3000)
        if sends != want:
            diff = next((i for i, (a, b) in enumerate(zip(sends, want)) if a != b), min(len(sends), len(want)))
            fail("%s: pacer and model part at send %d: %s vs %s" % (name, diff, sends[diff:diff + 3],
                                                                     want[diff:diff + 3]))
        pushed_at = {seq: t for t, seq, _ in pushes}
        sizes = {seq: size for _, seq, size in pushes}
        # A pass that finds a packet older than 99 ms leaves nothing behind
        # that was pushed before it.
        passes = sorted(set(t for t, _ in sends))
        sent_at = {seq: t for t, seq in sends}
        for t in passes:
            waiting = [s for s, p in pushed_at.items() if p <= t and sent_at.get(s, 1 << 40) >= t]
            if waiting and t - min(pushed_at[s] for s in waiting) > 99:
                left = [s for s in waiting if sent_at.get(s, 1 << 40) > t]
                if left:
                    fail("%s: the pass at %d found a packet over 99 ms old but left %d" % (name, t, len(left)))
        if name.startswith("backlog"):
            per_pass = {}
            for t, seq in sends:
                per_pass[t] = per_pass.get(t, 0) + sizes[seq]
            # After the first pass spent the budget saved while idle, each
            # pass adds 5 ms of the target until the oldest packet has waited
            # 50 ms.
            steady = [per_pass[t] for t in sorted(per_pass) if 1100 < t <= 1150]
            if target != 1000 or not steady or any(b != 625 for b in steady):
                fail("%s: bytes per pass %s at target %d" % (name, steady, target))
        print("%s: target %d kbit/s, %d packets pushed, %d sent as the model says" %
              (name, target, len(pushes), len(sends)))
    print("pacer: ok")


if __name__ == "__main__":
    main()
