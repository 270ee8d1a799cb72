#!/usr/bin/python3
"""The camera path over the V4L2 emulator, held against ffmpeg.

1. ffmpeg's own v4l2 input reads the source back through the emulator:
   its framemd5 equals that of the raw source (the emulator serves what a
   camera would).
2. video_capture_check captures YUYV 640x480 and MJPEG 1280x720 (4:2:0 and
   4:2:2) into y4m: PSNR against ffmpeg's 4:2:0 of the same source is at
   least 45 dB (YUYV) and 40 dB (MJPEG, against yuvj420p: the same range).
3. The emulator's request log follows the start order: TRY_FMT YU12, then
   YUYV, S_FMT, G_PARM, REQBUFS 4, QUERYBUF/mmap/QBUF for 4 buffers,
   STREAMON.
4. The capability list equals what ffmpeg -list_formats all reports for
   YU12 and YUYV at the 13 probe sizes.
5. 1280x720@30 on a camera that gives it at 10 fps falls back to 640x480;
   15 fps on a 30 fps camera sets 1/15 and frames come about 66 ms apart;
   60 on 30 leaves the rate alone; a driver granting 8 buffers gets 4
   mapped; a corrupt JPEG is dropped (one frame fewer than served); a
   failing STREAMON reports the camera failed.

usage: check_capture.py <video_capture_check> <libv4l2_emulator.so> <work dir>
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
SIZES = ["128x96", "160x120", "176x144", "320x240", "352x288", "640x480", "704x576", "800x600", "960x720",
         "1280x720", "1024x768", "1440x1080", "1920x1080"]


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, capture_output=True, text=True, **kw)


def path(name):
    return os.path.join(WORK, name)


def make(name, size, pix_fmt, seconds, mjpeg=False):
    out = path(name)
    cmd = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s={size}:r=30", "-t", str(seconds),
           "-pix_fmt", pix_fmt]
    cmd += ["-c:v", "mjpeg", "-q:v", "2", "-f", "mjpeg", out] if mjpeg else ["-f", "rawvideo", out]
    run(cmd)
    return out


def emulated(name, lines):
    """Writes a configuration; returns the environment that preloads it."""
    cfg = path(name + ".cfg")
    log = path(name + ".log")
    with open(cfg, "w") as f:
        f.write(f"log {log}\n" + "\n".join(lines) + "\n")
    env = dict(os.environ)
    env.update({"LD_PRELOAD": EMU, "V4L2EMU_CONFIG": cfg,
                "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=1"})
    return env, log


def capture(name, lines, size, fps, frames, expect_ok=True):
    env, log = emulated(name, lines)
    out = path(name + ".y4m")
    res = subprocess.run([TOOL, "--id", "usb-emu-0", "--size", size, "--fps", str(fps), "--frames", str(frames),
                          "--out", out, "--timeout-ms", "15000"], env=env, capture_output=True, text=True,
                         timeout=120)
    if expect_ok and res.returncode != 0:
        print(res.stdout, res.stderr)
    frames_seen = re.findall(r"^frame (\d+) (\d+x\d+) (\d+)", res.stdout, re.M)
    with open(log) as f:
        requests = f.read().splitlines()
    return res, out, frames_seen, requests


def psnr(y4m, ref, size, ref_fmt):
    err = subprocess.run(["ffmpeg", "-hide_banner", "-i", y4m, "-f", "rawvideo", "-framerate", "30", "-s", size,
                          "-pix_fmt", ref_fmt, "-i", ref, "-lavfi", "[0:v][1:v]psnr", "-f", "null", "-"],
                         capture_output=True, text=True).stderr
    m = re.search(r"average:([0-9.]+|inf)", err)
    return float(m.group(1)) if m else 0.0


NODE = ["node 0", "card Emulated Camera", "bus usb-emu-0"]

# 1. ffmpeg's v4l2 input over the emulator.
yuyv = make("yuyv640.raw", "640x480", "yuyv422", 2)
env, _ = emulated("ffmpeg_in", NODE + [f"format YUYV 640x480 30 {yuyv}"])
got = run(["ffmpeg", "-v", "error", "-f", "v4l2", "-input_format", "yuyv422", "-video_size", "640x480", "-i",
           "/dev/video0", "-frames:v", "20", "-fps_mode", "passthrough", "-f", "framemd5", "-"], env=env,
          timeout=120).stdout
want = run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-s", "640x480", "-pix_fmt", "yuyv422", "-i", yuyv,
            "-frames:v", "20", "-f", "framemd5", "-"]).stdout
md5 = lambda text: [line.split(",")[-1].strip() for line in text.splitlines() if line and not line.startswith("#")]
check(md5(got) == md5(want) and len(md5(got)) == 20,
      "ffmpeg's v4l2 input reads the source back (framemd5)" + ("" if md5(got) == md5(want) else f"\n{got}\n{want}"))

# 2 and 3. YUYV capture, PSNR and the request order.
res, y4m, frames, requests = capture("yuyv", NODE + ["refuse", f"format YUYV 640x480 30 {yuyv}"], "640x480", 30, 30)
check(res.returncode == 0 and len(frames) == 30, f"YUYV: 30 frames captured ({len(frames)})")
ref = path("yuyv640_420.yuv")
run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-s", "640x480", "-pix_fmt", "yuyv422", "-i", yuyv,
     "-frames:v", "30", "-pix_fmt", "yuv420p", "-f", "rawvideo", ref])
p = psnr(y4m, ref, "640x480", "yuv420p")
check(p >= 45, f"YUYV: PSNR {p:.2f} dB >= 45")
start = requests.index("open /dev/video0 rw")
order = [r for r in requests[start:] if not r.startswith("frame")]
expected = (["open /dev/video0 rw", "TRY_FMT YU12 640x480", "TRY_FMT YUYV 640x480", "S_FMT YUYV 640x480", "G_PARM",
             "REQBUFS 4"] + sum([[f"QUERYBUF {i}", f"mmap {i}", f"QBUF {i}"] for i in range(4)], []) + ["STREAMON"])
check(order[:len(expected)] == expected, "the start requests come in order:\n    " + "\n    ".join(order[:20]))
check("STREAMOFF" in order and order[-1] == "close", "stopping ends the stream and closes the device")

# MJPEG 4:2:0 and 4:2:2.
for chroma in ("yuvj420p", "yuvj422p"):
    mj = make(f"mj_{chroma}.mjpeg", "1280x720", chroma, 1, mjpeg=True)
    res, y4m, frames, _ = capture("mjpeg_" + chroma, NODE + [f"format MJPG 1280x720 30 {mj}"], "1280x720", 30, 20)
    check(res.returncode == 0 and len(frames) == 20 and frames[0][1] == "1280x720",
          f"MJPEG {chroma}: 20 frames of 1280x720 ({len(frames)})")
    ref = path(f"mj_{chroma}.yuv")
    run(["ffmpeg", "-v", "error", "-y", "-i", mj, "-frames:v", "20", "-pix_fmt", "yuvj420p", "-f", "rawvideo", ref])
    # The reference holds the JPEG's own full-range samples, like ours: both
    # are read as plain 4:2:0 so that no range conversion comes between.
    p = psnr(y4m, ref, "1280x720", "yuv420p")
    check(p >= 40, f"MJPEG {chroma}: PSNR {p:.2f} dB >= 40")

# 4. The capability list against ffmpeg's.
yu12 = make("yu12_320.raw", "320x240", "yuv420p", 1)
modes = [f"format YUYV {s} {30 if int(s.split('x')[0]) < 800 else 15} {yuyv}" for s in SIZES[3:10]]
modes += [f"format YU12 320x240 30 {yu12}", f"format YU12 640x480 30 {yu12}", "format YUYV 1600x1200 5 none"]
env, _ = emulated("caps", NODE + ["refuse"] + modes)
ours = run([TOOL, "--list"], env=env).stdout
listed = set()
for w, h, fps, raw in re.findall(r"^capability (\d+)x(\d+) (\d+) (-?\d+)", ours, re.M):
    listed.add(("YUYV" if raw == "2" else "YU12", f"{w}x{h}"))
err = subprocess.run(["ffmpeg", "-hide_banner", "-f", "v4l2", "-list_formats", "all", "-i", "/dev/video0"],
                     env=env, capture_output=True, text=True, timeout=60).stderr
theirs = set()
for fourcc, sizes in re.findall(r":\s+\S+\s+:\s+(\S+)\s+:\s+\S+ :\s+(.*)$", err, re.M):
    name = {"YU12": "YU12", "YUYV": "YUYV"}.get(fourcc, None)
    for s in sizes.split():
        if name and s in SIZES:
            theirs.add((name, s))
if not theirs:
    for line in err.splitlines():
        m = re.search(r"(yuyv422|yuv420p)\s*:\s*(\S+)\s*:\s*(.*)$", line)
        if m:
            for s in m.group(3).split():
                if s in SIZES:
                    theirs.add(("YUYV" if m.group(1) == "yuyv422" else "YU12", s))
check(listed == theirs and len(listed) == 9,
      f"capabilities equal ffmpeg's list ({sorted(listed)} vs {sorted(theirs)})")
check(re.search(r"^capability 960x720 15 2$", ours, re.M) and re.search(r"^capability 640x480 30 99$", ours, re.M),
      "15 fps from 800 pixels wide, 30 below; YU12 modes carry an unknown raw type")

# 5. The start rules.
res, _, frames, requests = capture("fallback", NODE + [f"format YUYV 1280x720 10 {yuyv}",
                                                        f"format YUYV 640x480 30 {yuyv}"], "1280x720", 30, 5)
check(res.returncode == 0 and frames and frames[0][1] == "640x480", "1280x720 at 10 fps falls back to 640x480")
res, _, frames, requests = capture("rate15", NODE + [f"format YUYV 640x480 30 {yuyv}"], "640x480", 15, 16)
times = [int(t) for _, _, t in frames]
gaps = [b - a for a, b in zip(times, times[1:])]
mean = sum(gaps) / len(gaps) if gaps else 0
check("S_PARM 1/15" in requests and 55 <= mean <= 80, f"15 on 30 sets 1/15; frames {mean:.1f} ms apart")
res, _, frames, requests = capture("rate60", NODE + [f"format YUYV 640x480 30 {yuyv}"], "640x480", 60, 5)
check(res.returncode == 0 and not any(r.startswith("S_PARM") for r in requests), "60 on 30 leaves the rate")
res, _, frames, requests = capture("buffers8", NODE + ["buffers 8", f"format YUYV 640x480 30 {yuyv}"], "640x480",
                                   30, 5)
check(res.returncode == 0 and [r for r in requests if r.startswith("mmap")] == [f"mmap {i}" for i in range(4)],
      "8 buffers granted: 4 mapped")
mj = path("mj_yuvj420p.mjpeg")
res, _, frames, requests = capture("corrupt", NODE + ["corrupt 3", f"format MJPG 1280x720 30 {mj}"], "1280x720", 30,
                                   10)
served = [r for r in requests if r.startswith("frame ")]
check(res.returncode == 0 and len(frames) == 10 and len(served) >= 11,
      f"a corrupt JPEG is dropped ({len(served)} served for {len(frames)} captured)")
res, _, frames, requests = capture("streamon", NODE + ["fail streamon", f"format YUYV 640x480 30 {yuyv}"], "640x480",
                                   30, 5, expect_ok=False)
check(res.returncode != 0 and re.search(r"^state 3 ", res.stdout, re.M) and not frames,
      "a failing STREAMON reports the camera failed")

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("all checks passed")
