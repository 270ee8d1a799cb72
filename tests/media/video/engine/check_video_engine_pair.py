#!/usr/bin/python3
"""Three video engines through the call engine's wrapper, over the V4L2 emulator.

video_engine_pair: A's camera (the emulator) is sent to two channels whose
packets reach B and C; each peer dumps what arrives.
1. tshark reads both dumps: one RTP stream each, under two SSRCs, carrying
   the same payload sequence (same sequence numbers, timestamps and bytes).
2. B's and C's decoded pictures match A's preview of the same capture times
   (ffmpeg PSNR >= 32 dB).
3. Stopping B keeps C fed and ends B's packets; stopping both ends A's.
4. DestroyVideoEngine is refused while the wrapper holds the interfaces;
   a 1920x1201 and a "VP8x" send codec are refused.

usage: check_video_engine_pair.py <video_engine_pair> <libv4l2_emulator.so> <work dir>
"""
import os
import re
import shutil
import subprocess
import sys

TOOL, EMU, WORK = sys.argv[1:4]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, timeout=300, **kw)


src = os.path.join(WORK, "src.yuv")
run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30", "-t", "2", "-pix_fmt", "yuv420p",
     "-f", "rawvideo", src])
cfg = os.path.join(WORK, "camera.cfg")
with open(cfg, "w") as f:
    f.write(f"node 0\ncard Emulated Camera\nbus usb-emu-0\nformat YU12 320x240 30 {src}\n")
env = dict(os.environ)
env.update({"LD_PRELOAD": EMU, "V4L2EMU_CONFIG": cfg, "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=1"})
res = subprocess.run([TOOL, "--id", "usb-emu-0", "--size", "320x240", "--out", WORK, "--seconds", "3"], env=env,
                     capture_output=True, text=True, timeout=120)
print(res.stdout[-4000:])
if res.returncode != 0:
    print(res.stderr[-4000:])
check(res.returncode == 0 and "done" in res.stdout, "video_engine_pair ran to the end")
out = res.stdout

check(re.search(r"^refused 1920x1201 -1$", out, re.M) is not None, "a 1920x1201 send codec is refused")
check(re.search(r"^refused VP8x -1$", out, re.M) is not None, "a \"VP8x\" send codec is refused")
check(re.search(r"^destroy held 0$", out, re.M) is not None, "DestroyVideoEngine is refused while the wrapper holds it")
check(re.search(r"^destroy free 1$", out, re.M) is not None, "DestroyVideoEngine succeeds once all are released")

phases = {m[0]: dict(zip(("rtp_b", "rtp_c", "shown_b", "shown_c"), map(int, m[1:])))
          for m in re.findall(r"^phase (\w+) rtp_b=(\d+) rtp_c=(\d+) shown_b=(\d+) shown_c=(\d+)", out, re.M)}
both, b_stopped, both_stopped = phases.get("both", {}), phases.get("b_stopped", {}), phases.get("both_stopped", {})
check(both.get("shown_b", 0) >= 30 and both.get("shown_c", 0) >= 30, f"both peers show pictures while fed ({both})")
check(b_stopped.get("rtp_b", 1) == 0, f"stopping B ends B's packets ({b_stopped})")
check(b_stopped.get("rtp_c", 0) > 0 and b_stopped.get("shown_c", 0) >= 20, f"stopping B keeps C fed ({b_stopped})")
check(both_stopped.get("rtp_b", 1) == 0 and both_stopped.get("rtp_c", 1) == 0,
      f"stopping both ends A's packets ({both_stopped})")

dumps = dict(re.findall(r"^dump (\w+) (\S+)$", out, re.M))


def rtp(dump):
    """[(ssrc, seq, timestamp, payload hex)] as tshark reads them."""
    text = run(["tshark", "-r", dump, "-d", "udp.port==5004,rtp", "-Y", "rtp", "-T", "fields", "-e", "rtp.ssrc",
                "-e", "rtp.seq", "-e", "rtp.timestamp", "-e", "rtp.payload"]).stdout
    return [tuple(line.split("\t")) for line in text.splitlines() if line.strip()]


pb, pc = rtp(dumps["b"]), rtp(dumps["c"])
ssrc_b, ssrc_c = {p[0] for p in pb}, {p[0] for p in pc}
check(len(ssrc_b) == 1 and len(ssrc_c) == 1 and ssrc_b != ssrc_c, f"one stream per peer, two SSRCs ({ssrc_b} {ssrc_c})")
body_b = {(p[1], p[2]): p[3] for p in pb}
body_c = {(p[1], p[2]): p[3] for p in pc}
common = set(body_b) & set(body_c)
check(len(common) >= 0.9 * min(len(body_b), len(body_c)) and len(common) > 30,
      f"the same sequence numbers and timestamps ({len(common)} of {len(body_b)}/{len(body_c)})")
check(all(body_b[k] == body_c[k] for k in common), "the same payload bytes under both SSRCs")
streams = run(["tshark", "-r", dumps["b"], "-d", "udp.port==5004,rtp", "-q", "-z", "rtp,streams"]).stdout
check(re.search(r"RTPType-120|VP8", streams) is not None, "tshark: payload type 120 on B's stream")

for peer in ("b", "c"):
    got, ref = os.path.join(WORK, peer + ".y4m"), os.path.join(WORK, peer + "_ref.y4m")
    m = re.search(rf"^pairs {peer} (\d+)$", out, re.M)
    n = int(m.group(1)) if m else 0
    err = subprocess.run(["ffmpeg", "-hide_banner", "-i", got, "-i", ref, "-lavfi", "[0:v][1:v]psnr", "-f", "null",
                          "-"], capture_output=True, text=True, timeout=300).stderr
    p = re.search(r"average:([0-9.]+|inf)", err)
    psnr = float(p.group(1)) if p else 0.0
    check(n >= 30 and psnr >= 32, f"{peer}: {n} pictures match A's preview at {psnr:.2f} dB (>= 32)")

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("all checks passed")
