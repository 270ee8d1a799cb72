"""Animation files and node animation states against Python oracles written from the format and the sampling rules:
walk.uani (tracks of masks 0, 2 and 7, one name repeated in capitals) and walk.xml (a "normalizedtime" 0.5 and a
"time" 0.95 trigger, and triggers at the start and near the end for the wraps) written by a Python writer; gfxprobe loads and saves them: the binary equals Python's merged
form, a Python reader finds 20 bytes per mask-2 key frame with w first, the saved side file holds "time" 1 for the
normalised trigger (length 2). Then the animation plays on a node hierarchy, looped and not, 25 steps of 0.1 s and
two of -0.3 s: every node's transform equals numpy's sampling (lerp, slerp with the 0.001 linear fallback, no
renormalisation) within 1e-5, and the event timeline equals the trigger rules evaluated in Python (float32 time)."""

import os
import struct
import sys
import xml.etree.ElementTree as ET

import numpy as np

from gfxcheck import Checker, Xvfb

c = Checker(sys.argv[1])
LENGTH = 2.0
STEPS = ["0.1"] * 25 + ["-0.3", "-0.3"]


def frame_bytes(mask, frame):
    out = struct.pack("<f", frame["t"])
    if mask & 1:
        out += struct.pack("<3f", *frame["p"])
    if mask & 2:
        out += struct.pack("<4f", *frame["r"])
    if mask & 4:
        out += struct.pack("<3f", *frame["s"])
    return out


def track_bytes(name, mask, frames):
    return name.encode() + b"\0" + bytes([mask]) + struct.pack("<I", len(frames)) + \
        b"".join(frame_bytes(mask, f) for f in frames)


def unit(q):
    q = np.array(q, dtype=np.float64)
    return tuple(q / np.linalg.norm(q))


HIP = [{"t": 0.0, "p": (0, 1, 0), "r": unit((1, 0, 0, 0)), "s": (1, 1, 1)},
       {"t": 0.5, "p": (1, 2, 0), "r": unit((0.9, 0.3, 0.1, 0)), "s": (1.5, 1, 1)},
       {"t": 1.2, "p": (2, 0, -1), "r": unit((0.5, -0.5, 0.5, 0.5)), "s": (1, 2, 1)},
       {"t": 2.0, "p": (0, 1, 0), "r": unit((-1, 0.001, 0, 0)), "s": (1, 1, 1)}]
KNEE = [{"t": 0.0, "r": unit((1, 0, 0, 0))}, {"t": 1.0, "r": unit((0.7, 0, 0.7, 0))},
        {"t": 1.5, "r": unit((0.7, 0, 0.7, 0.0004))}]
FOOT = [{"t": 0.0}, {"t": 0.75}]
TRACKS = [("Hip", 7, HIP), ("Knee", 2, KNEE), ("Foot", 0, FOOT)]  # the merged form, in creation order


def header(count):
    return b"UANI" + b"walk\0" + struct.pack("<fI", LENGTH, count)


def source_file():
    """Hip first with mask 1 and one frame, then Knee, Foot, and "HIP" with the data that wins."""
    return header(4) + track_bytes("Hip", 1, [{"t": 0.3, "p": (9, 9, 9)}]) + track_bytes("Knee", 2, KNEE) + \
        track_bytes("Foot", 0, FOOT) + track_bytes("HIP", 7, HIP)


def merged_file():
    return header(3) + b"".join(track_bytes(n, m, f) for n, m, f in TRACKS)


def read_tracks(data):
    """Python reader: {name: (mask, [frame record sizes], first rotation)}."""
    pos = 4
    end = data.index(b"\0", pos)
    pos = end + 1 + 8
    count = struct.unpack_from("<I", data, pos - 4)[0]
    out = {}
    for _ in range(count):
        end = data.index(b"\0", pos)
        name = data[pos:end].decode()
        pos = end + 1
        mask = data[pos]
        n = struct.unpack_from("<I", data, pos + 1)[0]
        pos += 5
        size = 4 + (12 if mask & 1 else 0) + (16 if mask & 2 else 0) + (12 if mask & 4 else 0)
        first_rot = struct.unpack_from("<4f", data, pos + 4 + (12 if mask & 1 else 0)) if mask & 2 and n else None
        out[name] = (mask, size, n, first_rot)
        pos += size * n
    return out, pos


# Sampling, as the rules say, in float64 over the float32 values the engine holds.
def f32(v):
    return np.array(v, dtype=np.float32).astype(np.float64)


def slerp(a, b, t):
    a, b = f32(a), f32(b)
    cos = float(np.dot(a, b))
    if cos < 0:
        cos, b = -cos, -b
    angle = np.arccos(cos) if cos <= 1 else float("nan")
    s = np.sin(angle)
    if s > 0.001:
        t1, t2 = np.sin(angle * (1 - t)) / s, np.sin(angle * t) / s
    else:
        t1, t2 = 1 - t, t
    return a * t1 + b * t2


def sample(frames, mask, time, looped):
    times = [np.float32(f["t"]) for f in frames]
    k = 0
    for i, t in enumerate(times):
        if t <= max(time, 0):
            k = i
    nxt = k + 1
    key = frames[k]
    pos, rot, scale = f32(key.get("p", (0, 0, 0))), f32(key.get("r", (1, 0, 0, 0))), f32(key.get("s", (1, 1, 1)))
    if nxt >= len(frames) and not looped:
        return pos, rot, scale, mask
    nxt = nxt % len(frames)
    other = frames[nxt]
    interval = float(times[nxt]) - float(times[k])
    if interval < 0:
        interval += LENGTH
    t = (float(time) - float(times[k])) / interval if interval > 0 else 1.0
    if mask & 1:
        pos = pos * (1 - t) + f32(other["p"]) * t
    if mask & 2:
        rot = slerp(key["r"], other["r"], t)
    if mask & 4:
        scale = scale * (1 - t) + f32(other["s"]) * t
    return pos, rot, scale, mask


# In time order, as the animation keeps them: "normalizedtime" 0.5 of 2 s is 1 s.
TRIGGERS = [(np.float32(0), "start"), (np.float32(0.95), "3"), (np.float32(1.0), "step"), (np.float32(1.95), "end")]


def play_oracle(looped):
    """Per step: the expected time and events, with time in float32 as the engine keeps it."""
    length = np.float32(LENGTH)
    time = np.float32(0)
    out = []
    for text in STEPS:
        delta = np.float32(float(text))
        events = []
        old = time
        new = np.float32(old + delta)
        wrapped = False
        if looped:
            while new >= length:
                new = np.float32(new - length)
                wrapped = True
            while new < 0:
                new = np.float32(new + length)
                wrapped = True
        time = min(max(new, np.float32(0)), length)
        stood = not looped and (old >= length if delta > 0 else old <= 0)
        finished = wrapped if looped else (not stood and (time == length if delta > 0 else time == 0))
        if finished:
            events.append("finished walk looped %d" % looped)
        windows = []
        if not stood:
            if not wrapped:
                end = np.float32(old + delta)
                windows = [(min(old, end), max(old, end))]
            elif delta > 0:
                windows = [(old, length), (np.float32(0), new)]
            else:
                windows = [(np.float32(0), old), (new, length)]
        for low, high in windows:
            for t, data in TRIGGERS:
                if low <= t < high:
                    events.append("trigger walk time %.9g data %s" % (t, data))
        out.append((float(time), events))
    return out


def parse_play(lines):
    steps, events, nodes = [], [], {}
    for line in lines:
        words = line.split()
        if line.startswith("probe: event "):
            events.append(" ".join(words[2:]))
        elif line.startswith("probe: step "):
            steps.append({"time": float(words[5]), "events": events, "nodes": {}})
            events = []
        elif line.startswith("probe: node ") and steps:
            steps[-1]["nodes"][words[2]] = [float(w) for w in words[3:]]
    return steps


with Xvfb() as x:
    c.display = x.display
    folder = os.path.join(c.tmp, "anims")
    os.makedirs(folder)
    with open(os.path.join(folder, "walk.uani"), "wb") as f:
        f.write(source_file())
    with open(os.path.join(folder, "walk.xml"), "w") as f:
        f.write('<animation><trigger normalizedtime="0.5" type="String" value="step"/>'
                '<trigger time="0.95" type="Int" value="3"/><trigger time="1.95" type="String" value="end"/>'
                '<trigger time="0" type="String" value="start"/></animation>')
    out = c.run(["anim", "roundtrip", folder, "walk.uani", "out.uani"])
    c.check("probe: saved 1" in out and "probe: triggers 4" in out, "walk.uani loads with four triggers and saves", out)
    saved = open(os.path.join(folder, "out.uani"), "rb").read() if os.path.exists(os.path.join(folder, "out.uani")) \
        else b""
    c.check(saved == merged_file(), "the saved file equals Python's merged form (%d vs %d bytes)"
            % (len(saved), len(merged_file())))
    tracks, end = read_tracks(saved)
    knee = tracks.get("Knee")
    c.check(end == len(saved) and list(tracks) == ["Hip", "Knee", "Foot"], "Python reads three tracks to the end: %s"
            % list(tracks))
    c.check(knee is not None and knee[1] == 20 and abs(knee[3][0] - 1.0) < 1e-6,
            "the mask-2 track takes 20 bytes per key frame with w first (%s)" % (knee,))
    side = os.path.join(folder, "out.xml")
    times = []
    if os.path.exists(side):
        root = ET.parse(side).getroot()
        times = [(t.get("time"), t.get("value"), t.get("normalizedtime")) for t in root.findall("trigger")]
    c.check(times == [("0", "start", None), ("0.95", "3", None), ("1", "step", None), ("1.95", "end", None)],
            "the saved side file holds time 0.95 and time 1 for the normalised trigger: %s" % times)

    for looped in (False, True):
        args = ["anim", "play", folder, "walk.uani"] + STEPS + (["--looped"] if looped else [])
        steps = parse_play(c.run(args))
        label = "looped" if looped else "once"
        expected = play_oracle(looped)
        c.check(len(steps) == len(STEPS), label + ": every step printed")
        timeline = [(round(s["time"], 6), s["events"]) for s in steps]
        wanted = [(round(t, 6), e) for t, e in expected]
        c.check(timeline == wanted, label + ": times and events equal the Python oracle",
                ["%s | %s" % (a, b) for a, b in zip(timeline, wanted) if a != b])
        worst = 0.0
        for s, (time, _) in zip(steps, expected):
            for name, mask, frames in TRACKS:
                pos, rot, scale, _ = sample(frames, mask, np.float32(time), looped)
                got = np.array(s["nodes"].get(name, [0] * 10))
                want = np.concatenate([pos, rot, scale])
                keep = np.concatenate([[mask & 1] * 3, [mask & 2] * 4, [mask & 4] * 3]).astype(bool)
                worst = max(worst, float(np.max(np.abs(got[keep] - want[keep]))) if keep.any() else 0.0)
            root = s["nodes"].get("Root")
            worst = max(worst, 0.0 if root == [0, 0, 0, 1, 0, 0, 0, 1, 1, 1] else 1.0)
        c.check(worst < 1e-5, label + ": every node's transform equals numpy's sampling (worst %.2g)" % worst)

c.finish()
