#!/usr/bin/python3
"""Holds frame_convert's conversions, rotations, crops and scaling against
ffmpeg's own output for the same testsrc2 picture.

usage: frame_convert_test.py <frame_convert> <work dir>
"""
import os
import subprocess
import sys

import numpy as np

TOOL = sys.argv[1]
WORK = sys.argv[2]
W, H = 640, 480
failures = []
os.makedirs(WORK, exist_ok=True)


def path(name):
    return os.path.join(WORK, name)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args], check=True)


def raw_in(pix_fmt, size, name):
    return ["-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", size, "-i", path(name)]


def raw_out(name, pix_fmt="yuv420p"):
    return ["-pix_fmt", pix_fmt, "-f", "rawvideo", path(name)]


def tool(*args, expect_ok=True):
    proc = subprocess.run([TOOL, *map(str, args)], capture_output=True, text=True)
    if (proc.returncode == 0) != expect_ok:
        failures.append(f"frame_convert {' '.join(map(str, args))}: exit {proc.returncode} "
                        f"{proc.stderr.strip()}")
    return proc.stdout.strip()


def planes(name, w, h):
    data = np.fromfile(path(name), dtype=np.uint8)
    cw, ch = (w + 1) // 2, (h + 1) // 2
    if data.size != w * h + 2 * cw * ch:
        raise AssertionError(f"{name}: {data.size} bytes, expected a {w}x{h} I420 picture")
    y = data[:w * h].astype(np.int32)
    u = data[w * h:w * h + cw * ch].astype(np.int32)
    v = data[w * h + cw * ch:].astype(np.int32)
    return y, u, v


def psnr(a, b):
    mse = np.mean((a - b) ** 2)
    return float("inf") if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def same_file(a, b, what):
    check(open(path(a), "rb").read() == open(path(b), "rb").read(), what)


# The source picture and every input layout, all made by ffmpeg.
ffmpeg("-f", "lavfi", "-i", f"testsrc2=s={W}x{H}", "-frames:v", "1", *raw_out("src.yuv"))
y, u, v = planes("src.yuv", W, H)
# YV12 is I420 with the chroma planes exchanged; ffmpeg has no name for it.
np.concatenate([y, v, u]).astype(np.uint8).tofile(path("in_yv12.raw"))

# layout for the tool, ffmpeg pix_fmt, whether luma comes from RGB.
# libyuv names 32-bit layouts by the little-endian word: its "ARGB" is
# B,G,R,A in memory (ffmpeg bgra), its "ABGR" is R,G,B,A (ffmpeg rgba).
LAYOUTS = [
    ("i420", "yuv420p", False),
    ("yv12", None, False),
    ("yuyv", "yuyv422", False),
    ("uyvy", "uyvy422", False),
    ("nv12", "nv12", False),
    ("nv21", "nv21", False),
    ("bgra", "bgra", True),
    ("rgba", "rgba", True),
]
for layout, pix_fmt, from_rgb in LAYOUTS:
    if pix_fmt:
        ffmpeg("-f", "lavfi", "-i", f"testsrc2=s={W}x{H}", "-frames:v", "1",
               *raw_out(f"in_{layout}.raw", pix_fmt))
        # Area averaging is ffmpeg's 2x2 chroma mean, the same rule libyuv follows.
        ffmpeg(*raw_in(pix_fmt, f"{W}x{H}", f"in_{layout}.raw"),
               "-sws_flags", "area+accurate_rnd", *raw_out(f"ref_{layout}.yuv"))
        ref = f"ref_{layout}.yuv"
    else:
        ref = "src.yuv"
    tool("convert", layout, W, H, path(f"in_{layout}.raw"), path(f"out_{layout}.yuv"))
    oy, ou, ov = planes(f"out_{layout}.yuv", W, H)
    ry, ru, rv = planes(ref, W, H)
    cu, cv = psnr(ou, ru), psnr(ov, rv)
    if from_rgb:
        # Both round the same BT.601 matrix with different fixed-point
        # coefficients: luma may differ by one step, never more.
        diff = int(np.max(np.abs(oy - ry)))
        check(diff <= 1 and psnr(oy, ry) >= 50,
              f"{layout}: luma within 1 of ffmpeg (max {diff}, {psnr(oy, ry):.1f} dB)")
    else:
        check(np.array_equal(oy, ry), f"{layout}: luma identical to ffmpeg")
    check(cu >= 48 and cv >= 48, f"{layout}: chroma PSNR U {cu:.1f} dB, V {cv:.1f} dB (>= 48)")

# Rotations are lossless: byte-identical to ffmpeg's transpose and flips.
for degrees, vf, size in [(90, "transpose=clock", "480x640"), (180, "hflip,vflip", "640x480"),
                          (270, "transpose=cclock", "480x640")]:
    out = tool("rotate", degrees, W, H, path("src.yuv"), path(f"rot{degrees}.yuv"))
    ffmpeg(*raw_in("yuv420p", f"{W}x{H}", "src.yuv"), "-vf", vf, *raw_out(f"ref_rot{degrees}.yuv"))
    check(out == size, f"rotate {degrees}: size {out}")
    same_file(f"rot{degrees}.yuv", f"ref_rot{degrees}.yuv", f"rotate {degrees} equals ffmpeg {vf}")
tool("rotate", 45, W, H, path("src.yuv"), path("rot45.yuv"), expect_ok=False)

# Upright copies: rotation, face angle and camera location (0 unknown,
# 2 front, 3 back). The front camera is mirrored left to right.
for rotation, face, location, vf in [
        (90, 0, 0, "transpose=clock"),
        (0, 90, 3, "transpose=cclock"),     # back camera counts the face angle backwards
        (90, 90, 1, "hflip,vflip"),
        (0, 0, 2, "hflip"),                 # front camera: mirror
        (90, 0, 2, "vflip,transpose=clock"),
]:
    name = f"up_{rotation}_{face}_{location}.yuv"
    tool("upright", W, H, rotation, face, location, path("src.yuv"), path(name))
    ffmpeg(*raw_in("yuv420p", f"{W}x{H}", "src.yuv"), "-vf", vf, *raw_out("ref_" + name))
    same_file(name, "ref_" + name,
              f"upright rotation {rotation} face {face} location {location} equals ffmpeg {vf}")

# Odd sizes: chroma planes of (W+1)/2 x (H+1)/2, as ffmpeg lays them out.
ffmpeg("-f", "lavfi", "-i", "testsrc2=s=66x34", "-frames:v", "1", "-vf", "scale=33:17",
       *raw_out("odd.yuv"))
for args, vf in [(("rotate", 90, 33, 17), "transpose=clock"),
                 (("rotate", 180, 33, 17), "hflip,vflip"),
                 (("upright", 33, 17, 0, 0, 2), "hflip")]:
    name = "odd_" + "_".join(map(str, args)) + ".yuv"
    tool(*args, path("odd.yuv"), path(name))
    ffmpeg(*raw_in("yuv420p", "33x17", "odd.yuv"), "-vf", vf, *raw_out("ref_" + name))
    same_file(name, "ref_" + name, f"{' '.join(map(str, args))} equals ffmpeg {vf}")

# Odd-sized camera layouts as ffmpeg writes them (chroma rounded up, NV12
# rows of whole pairs): the chroma is only moved, so the result is exact.
for layout, pix_fmt in [("i420", "yuv420p"), ("nv12", "nv12"), ("nv21", "nv21")]:
    ffmpeg(*raw_in("yuv420p", "33x17", "odd.yuv"), *raw_out(f"odd_in_{layout}.raw", pix_fmt))
    tool("convert", layout, 33, 17, path(f"odd_in_{layout}.raw"), path(f"odd_out_{layout}.yuv"))
    same_file(f"odd_out_{layout}.yuv", "odd.yuv", f"33x17 {layout} converts exactly")
ffmpeg(*raw_in("yuv420p", "33x17", "odd.yuv"), *raw_out("odd_in_yuyv.raw", "yuyv422"))
tool("convert", "yuyv", 33, 17, path("odd_in_yuyv.raw"), path("odd_out_yuyv.yuv"),
     expect_ok=False)

# Centred crops, offsets rounded down to even: identical to ffmpeg's crop.
for cw, ch in [(480, 360), (362, 270), (640, 360), (W, H)]:
    x, y0 = ((W - cw) // 2) & ~1, ((H - ch) // 2) & ~1
    name = f"crop_{cw}x{ch}.yuv"
    tool("crop", W, H, cw, ch, path("src.yuv"), path(name))
    ffmpeg(*raw_in("yuv420p", f"{W}x{H}", "src.yuv"), "-vf", f"crop={cw}:{ch}:{x}:{y0}",
           *raw_out("ref_" + name))
    same_file(name, "ref_" + name, f"crop {cw}x{ch} at {x},{y0} equals ffmpeg crop")
tool("crop", W, H, W + 2, H, path("src.yuv"), path("crop_bad.yuv"), expect_ok=False)

# Bilinear scaling against ffmpeg's bilinear. testsrc2 is full of one-pixel
# edges, where the two filters differ most (swscale widens its kernel on
# downscaling); at exactly half size libyuv's bilinear is a 2x2 mean, which
# is ffmpeg's area scaler bit for bit.
for dw, dh, mode, vf, flags, min_y, min_c in [
        (1280, 960, 0, "", "bilinear", 60, 60),
        (480, 360, 0, "", "bilinear", 42, 40),
        (320, 240, 0, "", "bilinear", 37, 34),
        (320, 240, 0, "", "area", 99, 99),
        (176, 144, 0, "", "bilinear", 32, 28),
        # keep-aspect: the centred 640x360 band, then half size
        (320, 180, 1, "crop=640:360:0:60,", "area", 99, 99),
        # keep-aspect, taller target: a 270x480 column at x 184, then 2/3
        (180, 320, 1, "crop=270:480:184:0,", "bilinear", 35, 32),
]:
    name = f"scale_{dw}x{dh}_{mode}.yuv"
    tool("scale", W, H, dw, dh, 1, mode, path("src.yuv"), path(name))
    ffmpeg(*raw_in("yuv420p", f"{W}x{H}", "src.yuv"),
           "-vf", f"{vf}scale={dw}:{dh}:flags={flags}", *raw_out(f"ref_{flags}_" + name))
    oy, ou, ov = planes(name, dw, dh)
    ry, ru, rv = planes(f"ref_{flags}_" + name, dw, dh)
    py, pc = psnr(oy, ry), psnr(np.concatenate([ou, ov]), np.concatenate([ru, rv]))
    check(py >= min_y and pc >= min_c,
          f"scale {dw}x{dh} mode {mode} vs ffmpeg {vf}{flags}: Y {py:.1f} dB, C {pc:.1f} dB "
          f"(>= {min_y}/{min_c})")
# Keep-aspect mode 2 is not supported and must fail.
tool("scale", W, H, 320, 240, 1, 2, path("src.yuv"), path("scale_bad.yuv"), expect_ok=False)

if failures:
    print("\n".join(["", "FAILED:"] + failures))
    sys.exit(1)
print("all frame conversions agree with ffmpeg")
