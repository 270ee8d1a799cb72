#!/usr/bin/python3
"""Frames drawn by the window's GLES2 drawing stream on Mesa, held against
ffmpeg: I420 and NV12 test pictures (converted by ffmpeg with exact chroma
filtering) at PSNR >= 35 dB, turned and mirrored like ffmpeg's transpose and
flip filters, an RGBA frame exactly, rounded corners (the corner pixel is the
clear colour, the pixel a radius in is picture), odd sizes without reading
past the frame; apitrace's record of the GL calls shows one texture upload
per plane per new frame (not per paint) and 4 versus 44 vertices."""
import json
import os
import re
import subprocess
import sys

from PIL import Image, ImageChops

PPHOST, PLUGIN, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
os.makedirs(WORK, exist_ok=True)
SWS = "bicubic+full_chroma_int+accurate_rnd"
failures = []


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, text=True, **kw)


def ffmpeg(*args):
    run("ffmpeg", "-y", "-v", "error", *args)


def path(name):
    return os.path.join(WORK, name)


# Test pictures: even and odd sizes, in each layout the drawing takes.
for size in ("640x480", "641x479"):
    src = path(f"src_{size}.yuv")
    # testsrc2 makes even sizes only: an odd picture is scaled from it.
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=640x480", "-frames:v", "1", "-vf", "scale=" + size.replace("x", ":"),
           "-pix_fmt", "yuv420p", "-f", "rawvideo", src)
    for fmt, name in (("nv12", "nv12"), ("rgba", "rgba")):
        ffmpeg("-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", src, "-sws_flags", SWS,
               "-pix_fmt", fmt, "-f", "rawvideo", path(f"src_{size}.{name}"))


def reference(size, vf, out):
    args = ["-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", size, "-i", path(f"src_{size}.yuv"), "-sws_flags", SWS]
    if vf:
        args += ["-vf", vf]
    ffmpeg(*args, "-pix_fmt", "rgb24", out)


# name, element, frame, type, rotation, mirror, radius, ffmpeg filter
CASES = [
    ("i420", 1, "640x480", "i420", 0, False, 0, None),
    ("nv12", 1, "640x480", "nv12", 0, False, 0, None),
    ("rot180", 1, "640x480", "i420", 180, False, 0, "hflip,vflip"),
    ("mirror0", 1, "640x480", "i420", 0, True, 0, "hflip"),
    ("mirror180", 1, "640x480", "i420", 180, True, 0, "vflip"),
    ("rot90", 2, "640x480", "i420", 90, False, 0, "transpose=clock"),
    ("rot270", 2, "640x480", "i420", 270, False, 0, "transpose=cclock"),
    ("odd", 3, "641x479", "i420", 0, False, 0, None),
    ("odd_nv12", 3, "641x479", "nv12", 0, False, 0, None),
    ("rgba", 1, "640x480", "rgba", 0, False, 0, None),
    ("rounded", 1, "640x480", "i420", 0, False, 24, None),
    ("rounded90", 2, "640x480", "i420", 90, False, 24, "transpose=clock"),
    # A frame shorter than its size says is not drawn (nor read past).
    ("short", 3, "641x479", "short", 0, False, 0, None),
]
SUFFIX = {"i420": "yuv", "nv12": "nv12", "rgba": "rgba", "short": "short"}
with open(path("src_641x479.yuv"), "rb") as full, open(path("src_641x479.short"), "wb") as short:
    short.write(full.read()[:-1])

script = ["create 1", "create 2", "create 3", "view 1 640 480", "view 2 480 640", "view 3 641 479"]
for n in (1, 2, 3):
    script.append(f'raw {n} {{"command":"element","number":{n}}}')
for name, element, size, kind, rotation, mirror, radius, _ in CASES:
    w, h = size.split("x")
    request = {"command": "show", "file": path(f"src_{size}.{SUFFIX[kind]}"),
               "type": "i420" if kind == "short" else kind, "width": int(w),
               "height": int(h), "rotation": rotation, "mirror": mirror, "radius": radius}
    script += [f"raw {element} {json.dumps(request)}", "expect-page '\"command\":\"shown\"' 15000",
               f"dump {element} {path('out_' + name + '.png')}"]
# After a lost context the window draws again in the new one.
request = {"command": "show", "file": path("src_640x480.yuv"), "type": "i420", "width": 640, "height": 480}
script += ["lose-context 1", "sleep 600", f"raw 1 {json.dumps(request)}", "expect-page '\"command\":\"shown\"' 15000",
           f"dump 1 {path('out_relost.png')}"]
CASES.append(("relost", 1, "640x480", "i420", 0, False, 0, None))
script += ["destroy 3", "destroy 2", "destroy 1"]
result = subprocess.run([PPHOST, "--plugin", PLUGIN, "--quiet-plugin"], input="\n".join(script) + "\n",
                        capture_output=True, text=True, timeout=300)
if result.returncode != 0 or f"{len(CASES)} passed, 0 failed" not in result.stdout:
    print(result.stdout[-3000:], result.stderr[-3000:])
    sys.exit(1)


def psnr(a, b):
    out = subprocess.run(["ffmpeg", "-v", "info", "-i", a, "-i", b, "-lavfi",
                          "[0:v]format=rgb24[x];[1:v]format=rgb24[y];[x][y]psnr", "-f", "null", "-"],
                         capture_output=True, text=True).stderr
    m = re.search(r"average:(\S+)", out)
    return float("inf") if m and m.group(1) == "inf" else float(m.group(1)) if m else -1.0


for name, element, size, kind, rotation, mirror, radius, vf in CASES:
    out = path("out_" + name + ".png")
    if kind == "short":
        if Image.open(out).convert("RGB").getbbox() is not None:
            failures.append("short: a frame shorter than its size was drawn")
        continue
    if kind == "rgba":
        drawn = Image.open(out).convert("RGB")
        w, h = (int(v) for v in size.split("x"))
        source = Image.frombytes("RGBA", (w, h), open(path(f"src_{size}.rgba"), "rb").read()).convert("RGB")
        diff = ImageChops.difference(drawn, source).getbbox()
        if diff is not None:
            failures.append(f"rgba: differs from the frame in {diff}")
        continue
    ref = path("ref_" + name + ".png")
    reference(size, vf, ref)
    if radius:
        # Corners: the clear colour at the corner, the picture a radius in.
        drawn = Image.open(out).convert("RGB")
        plain = Image.open(path("out_" + ("i420" if rotation == 0 else "rot90") + ".png")).convert("RGB")
        W, H = drawn.size
        for x, y in ((0, 0), (W - 1, 0), (0, H - 1), (W - 1, H - 1)):
            if drawn.getpixel((x, y)) != (0, 0, 0):
                failures.append(f"{name}: corner {x},{y} is {drawn.getpixel((x, y))}, not the clear colour")
        for x, y in ((radius, radius), (W - 1 - radius, H - 1 - radius)):
            a, b = drawn.getpixel((x, y)), plain.getpixel((x, y))
            if max(abs(p - q) for p, q in zip(a, b)) > 8:
                failures.append(f"{name}: pixel {x},{y} is {a}, the picture there is {b}")
        inner = (radius, radius, W - radius, H - radius)
        drawn.crop(inner).save(path(name + "_inner.png"))
        plain.crop(inner).save(path(name + "_plain_inner.png"))
        value = psnr(path(name + "_inner.png"), path(name + "_plain_inner.png"))
        if value < 40:
            failures.append(f"{name}: inside the corners {value:.1f} dB from the plain drawing")
        continue
    value = psnr(out, ref)
    print(f"{name}: {value:.2f} dB")
    if value < 35:
        failures.append(f"{name}: {value:.2f} dB against ffmpeg")

# The GL calls as apitrace records them: one upload per plane per new frame,
# textures allocated once, 4 vertices plain and 44 rounded, alignment 8.
trace = path("draw.trace")
script = ["create 1", "view 1 640 480", 'raw 1 {"command":"element","number":1}']
for radius in (0, 24):
    request = {"command": "show", "file": path("src_640x480.yuv"), "type": "i420", "width": 640, "height": 480,
               "radius": radius, "frames": 10 if radius == 0 else 1, "paints": 10}
    script += [f"raw 1 {json.dumps(request)}", "expect-page '\"command\":\"shown\"' 30000"]
script += ["destroy 1"]
env = dict(os.environ, ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=0")
result = subprocess.run(["apitrace", "trace", "--api", "egl", "-o", trace, PPHOST, "--plugin", PLUGIN,
                         "--quiet-plugin"], input="\n".join(script) + "\n", capture_output=True, text=True,
                        timeout=300, env=env)
if result.returncode != 0 or "2 passed, 0 failed" not in result.stdout:
    print(result.stdout[-3000:], result.stderr[-3000:])
    sys.exit(1)
calls = subprocess.run(["apitrace", "dump", "--color=never", trace], capture_output=True, text=True).stdout
uploads = len(re.findall(r"\bglTexSubImage2D\(", calls))
allocations = len(re.findall(r"\bglTexImage2D\(", calls))
plain = len(re.findall(r"glDrawArrays\(mode = GL_TRIANGLE_STRIP, first = 0, count = 4\)", calls))
rounded = len(re.findall(r"glDrawArrays\(mode = GL_TRIANGLE_STRIP, first = 0, count = 44\)", calls))
aligned = len(re.findall(r"glPixelStorei\(pname = GL_UNPACK_ALIGNMENT, param = 8\)", calls))
print(f"apitrace: {uploads} uploads, {allocations} allocations, {plain} plain and {rounded} rounded draws")
# Ten new frames of the plain stream and one of the rounded one (its own
# stream, its own textures), three planes each.
if uploads != 3 * 11:
    failures.append(f"{uploads} glTexSubImage2D calls for 11 new frames of 3 planes")
if allocations != 3 * 2:
    failures.append(f"{allocations} glTexImage2D calls for two streams of one size")
if plain < 20 or rounded < 10:
    failures.append(f"{plain} plain and {rounded} rounded draws: paints without new frames must draw too")
if aligned != 11:
    failures.append(f"GL_UNPACK_ALIGNMENT 8 set {aligned} times for 11 uploads of a 640-wide frame")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("drawing OK")
