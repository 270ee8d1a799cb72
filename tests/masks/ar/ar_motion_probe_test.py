#!/usr/bin/python3
"""Holds the AR environment's motion estimate against warps made by outside
tools on a real photograph.

The photograph is astronaut.png of Debian's python3-skimage, as
scripts/skimage_photos.sh provides it (the installed file, or the package's
own file unpacked, nothing installed). ffmpeg crops it to 512x384 and scales it to each frame size;
ImageMagick's -distort SRT makes each second frame. ar_motion_probe prints
the inverse of the motion it found; numpy compares it with the inverse of the
applied warp. OpenCV's estimate (corner tracking + a partial affine fit) of
the same pair is printed beside it.

usage: ar_motion_probe_test.py <ar_motion_probe> <work dir>
"""
import json
import os
import subprocess
import sys

import cv2
import numpy as np

PROBE = sys.argv[1]
WORK = sys.argv[2]
PHOTOS_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts",
                             "skimage_photos.sh")
failures = []
os.makedirs(WORK, exist_ok=True)


def path(name):
    return os.path.join(WORK, name)


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def photo():
    """The photograph, put into the work folder by the project's photo script."""
    subprocess.run(["bash", PHOTOS_SCRIPT, path("photos")], check=True)
    return path("photos/astronaut.png")


def base_frame(name, w, h, crop="512:384"):
    """The photograph cropped about its centre and scaled to w x h, grey."""
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", "-i", photo(), "-vf",
                    f"crop={crop},scale={w}:{h}", "-pix_fmt", "gray", "-f", "rawvideo", path(name)],
                   check=True)
    return name


def warp(src, dst, w, h, scale, dx, dy):
    """ImageMagick's scale about the centre, then shift: x2 = s (x1 - c) + c + d."""
    cx, cy = w / 2, h / 2
    srt = f"{cx:g},{cy:g} {scale:g} 0 {cx + dx:g},{cy + dy:g}"
    subprocess.run(["convert", "-size", f"{w}x{h}", "-depth", "8", f"gray:{path(src)}",
                    "-virtual-pixel", "edge", "-distort", "SRT", srt, f"gray:{path(dst)}"], check=True)
    return dst


def probe(*runs, timeout=60):
    """runs: (w, h, [frame names]) groups; returns the probe's records."""
    args = [PROBE]
    for w, h, names in runs:
        args += ["--size", f"{w}x{h}"] + [path(n) for n in names]
    proc = subprocess.run(args, capture_output=True, text=True, timeout=timeout)
    if proc.returncode != 0:
        raise SystemExit(f"ar_motion_probe failed ({proc.returncode}): {proc.stderr.strip()}")
    return [json.loads(line) for line in proc.stdout.splitlines()]


def expected_inverse(scale, dx, dy):
    """The inverse of x2 = s x1 + d (centre-relative), as the six values."""
    return np.array([1 / scale, 0, -dx / scale, 0, 1 / scale, -dy / scale])


def within(m, want, factor, skew=0.0):
    """Scale within 0.015, translation within the decimation factor; the
    estimate has no rotation or shear, so those terms must be `skew` at most."""
    m = np.asarray(m, dtype=np.float64)
    return (abs(m[0] - want[0]) <= 0.015 and abs(m[4] - want[4]) <= 0.015 and abs(m[1]) <= skew
            and abs(m[3]) <= skew and abs(m[2] - want[2]) <= factor and abs(m[5] - want[5]) <= factor)


def opencv_inverse(a_name, b_name, w, h):
    """OpenCV's map from the second frame back to the first, centre-relative."""
    a = np.fromfile(path(a_name), np.uint8).reshape(h, w)
    b = np.fromfile(path(b_name), np.uint8).reshape(h, w)
    pts = cv2.goodFeaturesToTrack(a, maxCorners=200, qualityLevel=0.01, minDistance=8)
    nxt, status, _ = cv2.calcOpticalFlowPyrLK(a, b, pts, None)
    good = status.ravel() == 1
    m, _ = cv2.estimateAffinePartial2D(nxt[good], pts[good])
    if m is None:
        return None
    c = np.array([w / 2, h / 2])
    t = m[:, :2] @ c + m[:, 2] - c
    return np.array([m[0, 0], m[0, 1], t[0], m[1, 0], m[1, 1], t[1]])


def fmt(m):
    return "[" + ", ".join(f"{v:8.4f}" for v in m) + "]"


# The applied warps: (label, frame size, scale, dx, dy). Translations are
# judged within the decimation factor (one reduced pixel), scales within
# 0.015, so the identity would fail every row.
ROWS = [
    ("shift 8,-4", 640, 480, 1.0, 8, -4),
    ("shift 12,0", 640, 480, 1.0, 12, 0),
    ("scale 1.04", 640, 480, 1.04, 0, 0),
    ("scale 0.96 shift -6,5", 640, 480, 0.96, -6, 5),
    ("shift 8,-4 at 320x240", 320, 240, 1.0, 8, -4),
    ("shift -5,6 at 240x240", 240, 240, 1.0, -5, 6),
]
FACTORS = {(640, 480): 4, (320, 240): 2, (240, 240): 1}

for label, w, h, scale, dx, dy in ROWS:
    crop = "512:512" if w == h else "512:384"
    a = base_frame(f"a_{w}x{h}.gray", w, h, crop)
    b = warp(a, f"b_{label.replace(' ', '_').replace(',', '_')}.gray", w, h, scale, dx, dy)
    first, second = probe((w, h, [a, b]))
    factor = FACTORS[(w, h)]
    want = expected_inverse(scale, dx, dy)
    check(second["factor"] == factor, f"{label}: decimation {second['factor']} (want {factor})")
    check(not within([1, 0, 0, 0, 1, 0], want, factor), f"{label}: the identity is outside the tolerance")
    check(first["ok"] and first["matrix"] == [1, 0, 0, 0, 1, 0] and first["error"] == 0,
          f"{label}: first frame gives the identity, error 0 ({first['matrix']}, {first['error']})")
    check(second["ok"] and within(second["matrix"], want, factor),
          f"{label}: estimate {fmt(second['matrix'])} error {second['error']} against {fmt(want)}")
    cv = opencv_inverse(a, b, w, h)
    print(f"     OpenCV's estimate {fmt(cv) if cv is not None else 'none'}")
    # The table's direction is checked by OpenCV too, independently of the
    # probe: a warp made the other way round would fail here.
    check(cv is not None and within(cv, want, factor, skew=0.015),
          f"{label}: OpenCV agrees with the applied warp")
    check(second["sensors"] is False, f"{label}: no sensor data on this machine")

# Identical frames, and the first frame after a size change.
a640, a320 = "a_640x480.gray", "a_320x240.gray"
b640 = "b_shift_8_-4.gray"
records = probe((640, 480, [a640, a640, b640]), (320, 240, [a320, a320]))
check(records[1]["matrix"] == [1, 0, 0, 0, 1, 0] and records[1]["error"] == 0,
      f"identical frames give the identity, error 0 ({records[1]['matrix']}, {records[1]['error']})")
check(records[2]["matrix"] != [1, 0, 0, 0, 1, 0], "a moved frame after identical ones is not the identity")
check(records[3]["matrix"] == [1, 0, 0, 0, 1, 0] and records[3]["error"] == 0 and records[3]["factor"] == 2,
      f"first frame after a size change gives the identity, error 0 ({records[3]})")
check(records[4]["matrix"] == [1, 0, 0, 0, 1, 0] and records[4]["error"] == 0,
      "identical frames after a size change give the identity")

# 48x48: three blocks a side, no three of them far enough apart for a sample.
# The search must end (bounded tries) and report the identity for identical
# frames; a moved pair still gets a finite estimate from the refinement.
a48 = base_frame("a_48x48.gray", 48, 48, "512:512")
b48 = warp(a48, "b_48x48.gray", 48, 48, 1.0, 2, 0)
records = probe((48, 48, [a48, a48, b48]), timeout=20)
check(records[1]["matrix"] == [1, 0, 0, 0, 1, 0] and records[1]["error"] == 0,
      f"48x48 identical frames give the identity ({records[1]['matrix']})")
check(all(np.isfinite(records[2]["matrix"])) and 0.5 <= records[2]["matrix"][0] <= 2,
      f"48x48 moved frame ends with a finite estimate ({records[2]['matrix']})")

if failures:
    print(f"{len(failures)} check(s) failed")
    sys.exit(1)
print("all checks passed")
