#!/usr/bin/python3
"""The video jitter buffer between the engine's encoders and outside decoders.
vjb_sim codes ffmpeg's testsrc2 (320x240, 150 pictures) with the engine's VP8
and H.264 encoders, packetises it with the RTP payload writer (H.264 as single
NAL unit and FU-A packets, and with STAP-A), sends it over a scripted link
into the RTP receiver and the jitter buffer, and writes what the buffer hands
out. Every handed-out stream must decode without an error (vpxdec; ffmpeg
-xerror), each picture equal to that picture of the undisturbed stream
(framemd5); NACKs must name exactly the injected losses the buffer can still
use, and key-frame requests must come exactly where the rules put them.

usage: vjb_sim_test.py <vjb_sim> <work dir>
"""
import hashlib
import os
import shutil
import subprocess
import sys

SIM, WORK = sys.argv[1], sys.argv[2]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
W, H, N = 320, 240, 150
FRAME_BYTES = W * H * 3 // 2
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True)


SRC = os.path.join(WORK, "src.yuv")
run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s={W}x{H}:r=30", "-frames:v", str(N),
     "-pix_fmt", "yuv420p", "-f", "rawvideo", SRC])


def framemd5(path):
    """Per-picture MD5s from ffmpeg, which stops at the first decoding error."""
    out = subprocess.run(["ffmpeg", "-v", "error", "-xerror", "-i", path, "-f", "framemd5", "-"],
                         capture_output=True, text=True)
    if out.returncode != 0:
        return None, out.stderr.strip()[:300]
    return [line.split(",")[-1].strip() for line in out.stdout.splitlines() if line and not line.startswith("#")], ""


def vpxdec_md5s(path):
    yuv = path + ".yuv"
    out = subprocess.run(["vpxdec", "--i420", "-o", yuv, path], capture_output=True, text=True)
    if out.returncode != 0:
        return None
    data = open(yuv, "rb").read()
    return [hashlib.md5(data[i:i + FRAME_BYTES]).hexdigest() for i in range(0, len(data), FRAME_BYTES)]


def simulate(codec, name, *args):
    out = os.path.join(WORK, f"{codec}-{name}")
    os.makedirs(out)
    cmd = [SIM, "--codec", codec, "--size", f"{W}x{H}", "--yuv", SRC, "--out", out, "--frames", str(N)] + list(args)
    res = subprocess.run(cmd, capture_output=True, text=True)
    check(res.returncode == 0, f"{codec} {name}: vjb_sim ran ({res.stderr.strip()[:200]})")
    summary = {}
    for line in open(os.path.join(out, "summary.txt")):
        k, _, v = line.strip().partition("=")
        summary[k] = v
    events = []
    for line in open(os.path.join(out, "events.txt")):
        f = line.split()
        events.append({"now": int(f[1]), "seq": int(f[2]), "ts": int(f[3]), "pic": int(f[4]), "key": f[5] == "1",
                       "peak": int(f[6]), "last_out": int(f[7]), "nack": [int(x) for x in f[9:]]})
    shown = [int(line.split()[0]) for line in open(os.path.join(out, "out.txt"))]
    return out, summary, events, shown


def judge_decoding(codec, name, out, shown):
    ext = "ivf" if codec == "vp8" else "264"
    ref, _ = framemd5(os.path.join(out, f"ref.{ext}"))
    got, err = framemd5(os.path.join(out, f"out.{ext}"))
    check(ref is not None and len(ref) == N, f"{codec} {name}: the undisturbed stream decodes, {N} pictures")
    check(got is not None, f"{codec} {name}: ffmpeg -xerror decodes every handed-out frame {err}")
    if ref is None or got is None:
        return
    check(len(got) == len(shown) and all(got[i] == ref[p] for i, p in enumerate(shown)),
          f"{codec} {name}: each of {len(shown)} pictures equals the undisturbed one (framemd5)")
    if codec == "vp8":
        vref, vgot = vpxdec_md5s(os.path.join(out, "ref.ivf")), vpxdec_md5s(os.path.join(out, "out.ivf"))
        check(vgot is not None and vref is not None and len(vgot) == len(shown) and
              all(vgot[i] == vref[p] for i, p in enumerate(shown)),
              f"{codec} {name}: vpxdec decodes every handed-out frame to the undisturbed pictures")


def key_runs(events):
    """Indexes of the events that asked for a key frame."""
    return [i for i, e in enumerate(events) if e["key"]]


def first_packet_of(events, pic):
    return next(i for i, e in enumerate(events) if e["pic"] == pic)


for codec in ("vp8", "h264"):
    h264_modes = [[], ["--stap"]] if codec == "h264" else [[]]
    for mode in h264_modes:
        tag = "stap" if mode else "single"
        # Undisturbed: everything out, nothing asked for.
        out, s, ev, shown = simulate(codec, f"clean-{tag}", "--scenario", "clean", *mode)
        check(shown == list(range(N)) and s["key_requests"] == "0" and s["nacked"] == "",
              f"{codec} clean {tag}: all {N} pictures in order, no NACK, no key request")
        judge_decoding(codec, f"clean-{tag}", out, shown)

    # Reordering (30 ms jitter) and duplicates: every picture, in order. A
    # key request may come only while nothing has been handed out yet (the
    # stream's first packet arrived after others of the key frame).
    out, s, ev, shown = simulate(codec, "reorder", "--scenario", "link", "--jitter", "30", "--dup", "0.03",
                                 "--seed", "3", *h264_modes[-1])
    check(shown == list(range(N)), f"{codec} reorder: all {N} pictures in order")
    check(all(ev[i]["last_out"] == -1 for i in key_runs(ev)), f"{codec} reorder: key requests only before the start")
    judge_decoding(codec, "reorder", out, shown)

    # 5 % loss repaired by retransmission after a 50 ms round trip: the
    # NACKs name exactly the lost packets. Only the last pictures (no later
    # packet to notice the loss) and, for H.264, droppable pictures the
    # buffer skipped (one not kept as a reference) may stay unrepaired.
    out, s, ev, shown = simulate(codec, "loss", "--scenario", "link", "--loss", "0.05", "--rtt", "50", "--seed", "5")
    pic_of = {int(q): int(p) for q, p in (x.split("/") for x in s["lost"].split())}
    lost = set(pic_of)
    nacked = set(map(int, s["nacked"].split()))
    missing_pics = sorted(set(range(N)) - set(shown))
    check(len(lost) > 20 and nacked <= lost, f"{codec} loss: every NACKed packet was lost ({len(nacked)} of {len(lost)})")
    check(s["key_requests"] == "0", f"{codec} loss: no key request while repairs succeed")
    if codec == "vp8":
        check(all(p >= N - 3 for p in missing_pics), f"{codec} loss: every picture but the last out ({missing_pics})")
    else:
        check(all(p % 2 == 1 or p >= N - 3 for p in missing_pics),
              f"{codec} loss: only droppable pictures skipped ({missing_pics})")
    check(all(pic_of[q] >= N - 3 or pic_of[q] in missing_pics for q in lost - nacked),
          f"{codec} loss: every other loss NACKed")
    judge_decoding(codec, "loss", out, shown)

    # Pictures 40..49 lost whole, no repair: the first key request comes at
    # the first packet more than 3 x peak jitter + 500 ms past the last
    # handed-out picture; decoding resumes at the key frame of picture 60.
    out, s, ev, shown = simulate(codec, "burst", "--scenario", "burst")
    stall = [i for i, e in enumerate(ev)
             if e["last_out"] >= 0 and (e["ts"] - e["last_out"]) // 90 > 3 * e["peak"] + 500]
    keys = key_runs(ev)
    check(bool(stall) and bool(keys) and keys[0] == stall[0],
          f"{codec} burst: first key request at the first stalled packet ({keys[:1]} vs {stall[:1]})")
    check(shown == list(range(40)) + list(range(60, N)), f"{codec} burst: 0..39 and 60.. handed out")
    check(all(i < first_packet_of(ev, 60) for i in keys), f"{codec} burst: no key request after the key frame")
    judge_decoding(codec, "burst", out, shown)

    # Payload type 100 from picture 45 (a delta): the buffer resets and asks
    # for a key frame at exactly every packet of pictures 45..59.
    out, s, ev, shown = simulate(codec, "ptchange", "--scenario", "ptchange")
    expected = [i for i, e in enumerate(ev) if 45 <= e["pic"] < 60]
    check(key_runs(ev) == expected, f"{codec} ptchange: key requests exactly on the packets of pictures 45..59")
    check(shown == list(range(45)) + list(range(60, N)), f"{codec} ptchange: 0..44 and 60.. handed out")
    judge_decoding(codec, "ptchange", out, shown)

    # Hostile frames (key frames every 30 pictures): an 801-packet frame after
    # picture 20, a frame past 4,000,000 bytes after 40, 301 old packets after
    # 70. Each flushes the buffer and asks for a key frame at the offending
    # packet; requests go on until the next key frame; decoding resumes there.
    out, s, ev, shown = simulate(codec, "hostile", "--scenario", "hostile", "--key-every", "30")
    hostile = [i for i, e in enumerate(ev) if e["pic"] == -1]
    big = [i for i in hostile if ev[i]["ts"] == 40 * 3000 + 1500]
    stored = (6000 - 12 - 5) if codec == "vp8" else (6000 - 12 + 2)
    old = [i for i, e in enumerate(ev) if e["pic"] == 69 and i > first_packet_of(ev, 70)]
    triggers = [hostile[800], big[4000000 // stored], old[300] if len(old) > 300 else -1]
    keys = key_runs(ev)
    starts = [k for j, k in enumerate(keys) if j == 0 or keys[j - 1] != k - 1]
    check(starts == triggers, f"{codec} hostile: key requests start exactly at the offending packets "
                              f"({starts} vs {triggers})")
    resumes = [first_packet_of(ev, p) for p in (30, 60, 90)]
    check(all(any(t <= k < r for t, r in zip(triggers, resumes)) for k in keys),
          f"{codec} hostile: requests stop at the next key frame")
    check(shown == list(range(21)) + list(range(30, 41)) + list(range(60, 71)) + list(range(90, N)),
          f"{codec} hostile: pictures between each attack and the next key frame are not handed out")
    check(int(s["pool"]) <= 100, f"{codec} hostile: at most 100 frame buffers ({s['pool']})")
    judge_decoding(codec, "hostile", out, shown)

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all passed")
