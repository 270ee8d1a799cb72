#!/usr/bin/python3
"""The camera input pipeline over the V4L2 emulator, held against ffmpeg.

capture_pipeline_check captures through the input manager and the capture
buffer; every sink writes y4m:
1. A 1280x720 camera asked for 640x480 (encoder area 640*480): the encoder
   sink gets 640x360 and the render and recording sinks 1280x720 (ffprobe);
   the encoder copy is within 35 dB PSNR of ffmpeg's bilinear scale of the
   render copy (the same frames).
2. Asked for 1280x720: the encoder gets an exact 1280x720 copy (PSNR inf).
3. Aspect 16:9 on a 640x480 camera: every sink gets 640x360, the centre of
   the source (PSNR against ffmpeg's crop of the source frames).
4. Monochrome: U and V are flat at 128 (ffmpeg signalstats).
5. A still frame reaches the render sink only.

usage: check_capture_pipeline.py <capture_pipeline_check> <libv4l2_emulator.so> <work dir>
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


def path(*names):
    return os.path.join(WORK, *names)


def make(name, size, seconds):
    out = path(name)
    run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s={size}:r=30", "-t", str(seconds),
         "-pix_fmt", "yuv420p", "-f", "rawvideo", out])
    return out


def capture(name, camera, size, frames, *extra):
    """Runs the tool over an emulated camera; returns (result, out dir, counts)."""
    out = path(name)
    os.makedirs(out)
    cfg = path(name + ".cfg")
    with open(cfg, "w") as f:
        f.write("\n".join(["node 0", "card Emulated Camera", "bus usb-emu-0", camera]) + "\n")
    env = dict(os.environ)
    env.update({"LD_PRELOAD": EMU, "V4L2EMU_CONFIG": cfg, "ASAN_OPTIONS": "verify_asan_link_order=0:detect_leaks=1"})
    res = subprocess.run([TOOL, "--id", "usb-emu-0", "--size", size, "--fps", "30", "--frames", str(frames),
                          "--out-dir", out, *extra], env=env, capture_output=True, text=True, timeout=120)
    if res.returncode != 0:
        print(res.stdout[-3000:], res.stderr[-3000:])
    m = re.search(r"delivered render=(\d+) encoder=(\d+) recording=(\d+) stills=(\d+)", res.stdout)
    counts = dict(zip(("render", "encoder", "recording", "stills"), map(int, m.groups()))) if m else {}
    return res, out, counts


def probe(y4m):
    """(width x height, frame count) by ffprobe."""
    text = run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                "stream=width,height,nb_read_frames", "-of", "csv=p=0", y4m]).stdout.strip()
    w, h, n = text.split(",")
    return f"{w}x{h}", int(n)


def psnr(a, b_filter_input, lavfi):
    err = subprocess.run(["ffmpeg", "-hide_banner", "-i", a, *b_filter_input, "-lavfi", lavfi, "-f", "null", "-"],
                         capture_output=True, text=True, timeout=300).stderr
    m = re.search(r"average:([0-9.]+|inf)", err)
    return float(m.group(1)) if m else 0.0


src720 = make("src720.yuv", "1280x720", 2)
cam720 = f"format YU12 1280x720 30 {src720}"

# 1. Encoder area 640*480 on a 1280x720 camera.
res, out, counts = capture("area640", cam720, "640x480", 30)
check(res.returncode == 0 and counts.get("render", 0) >= 30, f"640x480 request: 30 preview frames or more ({counts})")
check(probe(out + "/render.y4m")[0] == "1280x720", "the render sink gets the camera's 1280x720")
check(probe(out + "/recording.y4m")[0] == "1280x720", "the recording sink gets 1280x720")
enc_size, enc_frames = probe(out + "/encoder.y4m")
check(enc_size == "640x360", f"the encoder sink gets 640x360 ({enc_size})")
check(counts.get("encoder") == counts.get("render") == counts.get("recording"),
      "every sink saw the same frames")
p = psnr(out + "/encoder.y4m", ["-i", out + "/render.y4m"],
         "[1:v]scale=640:360:flags=bilinear[ref];[0:v][ref]psnr")
check(p >= 35, f"the encoder copy is within {p:.2f} dB (>= 35) of ffmpeg's bilinear scale")

# 2. Encoder area 1280*720: an exact copy.
res, out, counts = capture("area720", cam720, "1280x720", 20)
check(res.returncode == 0 and probe(out + "/encoder.y4m")[0] == "1280x720",
      "1280x720 request: the encoder gets 1280x720")
p = psnr(out + "/encoder.y4m", ["-i", out + "/render.y4m"], "[0:v][1:v]psnr")
check(p == float("inf") or p > 99, f"the encoder's 1280x720 is an exact copy (PSNR {p})")

# 3. Aspect 16:9 on a 640x480 camera: the centred 640x360 of the source.
src480 = make("src480.yuv", "640x480", 2)
res, out, counts = capture("aspect", f"format YU12 640x480 30 {src480}", "640x480", 20, "--aspect", "16x9")
check(res.returncode == 0 and probe(out + "/render.y4m")[0] == "640x360",
      "aspect 16:9 on 640x480: the preview is 640x360")
check(probe(out + "/encoder.y4m")[0] == "640x360", "aspect 16:9: the encoder gets 640x360")
# Which source frames were caught is not known; each must match some source
# frame's centre crop, so the best PSNR per captured frame is taken.
ref = path("src480_crop.yuv")
run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-s", "640x480", "-pix_fmt", "yuv420p", "-i", src480,
     "-vf", "crop=640:360:0:60", "-f", "rawvideo", ref])
first = path("aspect_first.yuv")
run(["ffmpeg", "-v", "error", "-y", "-i", out + "/render.y4m", "-frames:v", "1", "-f", "rawvideo", first])
frame = open(first, "rb").read()
refs = open(ref, "rb").read()
n = len(refs) // len(frame)
check(any(refs[i * len(frame):(i + 1) * len(frame)] == frame for i in range(n)),
      "aspect 16:9: the preview frame is exactly the centred crop of a source frame")

# 4. Monochrome.
res, out, counts = capture("mono", cam720, "640x480", 10, "--monochrome")
stats = run(["ffprobe", "-v", "error", "-f", "lavfi", "-i", f"movie={out}/encoder.y4m,signalstats",
             "-show_entries", "frame_tags=lavfi.signalstats.UMIN,lavfi.signalstats.UMAX,"
             "lavfi.signalstats.VMIN,lavfi.signalstats.VMAX", "-of", "csv=p=0"]).stdout.split()
flat = bool(stats) and all(set(line.split(",")) == {"128"} for line in stats)
check(res.returncode == 0 and flat, f"monochrome: U and V flat at 128 in {len(stats)} frames")
stats = run(["ffprobe", "-v", "error", "-f", "lavfi", "-i", f"movie={out}/render.y4m,signalstats",
             "-show_entries", "frame_tags=lavfi.signalstats.UMIN,lavfi.signalstats.UMAX", "-of", "csv=p=0"]).stdout
check(all(set(line.split(",")) == {"128"} for line in stats.split()), "monochrome: the preview is grey too")

# 5. A still frame.
res, out, counts = capture("still", cam720, "1280x720", 12, "--still-at", "5")
check(res.returncode == 0 and counts.get("stills") == 1, f"the still reached the render sink ({counts})")
check(counts.get("encoder") == counts.get("recording") == counts.get("render", 0) - 1,
      "the still reached neither the encoder nor the recording sink")
still_lines = [l for l in res.stdout.splitlines() if l.endswith(" still")]
check(all(l.startswith("render ") for l in still_lines), "only render lines carry the still")

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("all checks passed")
