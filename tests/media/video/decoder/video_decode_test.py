#!/usr/bin/python3
"""The video decoders held against outside decoders. Streams made by x264
(1, 2 and 4 slices per picture), by the engine's own H.264 encoder, by vpxenc
and by the engine's VP8 encoder go through the RTP payload writer (H.264 as
single NAL unit and FU-A packets, and once as STAP-A), the RTP receiver, the
jitter buffer, the decoder host and the VP8 or H.264 decoder
(video_decode_check). Every picture must equal the outside decoder's
(ffmpeg framemd5; vpxdec for VP8), also across a change of the sequence
parameters mid-stream.

usage: video_decode_test.py <video_decode_check> <h264_encode> <vp8_encode> <work>
"""
import hashlib
import os
import shutil
import subprocess
import sys

CHECK, H264_ENCODE, VP8_ENCODE, WORK = sys.argv[1:5]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True)


def source(w, h, frames):
    path = os.path.join(WORK, f"src{w}x{h}.yuv")
    if not os.path.exists(path):
        run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"testsrc2=s={w}x{h}:r=30", "-frames:v", str(frames),
             "-pix_fmt", "yuv420p", "-f", "rawvideo", path])
    return path


def reference_md5s(path):
    out = run(["ffmpeg", "-v", "error", "-xerror", "-i", path, "-autoscale", "0", "-f", "framemd5", "-"]).stdout
    return [line.split(",")[-1].strip() for line in out.splitlines() if line and not line.startswith("#")]


def vpxdec_md5s(path, w, h):
    yuv = path + ".vpxdec.yuv"
    run(["vpxdec", "--i420", "-o", yuv, path])
    data, n = open(yuv, "rb").read(), w * h * 3 // 2
    return [hashlib.md5(data[i:i + n]).hexdigest() for i in range(0, len(data), n)]


def decoded_md5s(tool, path, *extra):
    yuv, txt = path + ".dec.yuv", path + ".dec.txt"
    res = subprocess.run([tool, path, yuv, txt] + list(extra), capture_output=True, text=True)
    data = open(yuv, "rb").read() if os.path.exists(yuv) else b""
    md5s, pos = [], 0
    for line in open(txt) if os.path.exists(txt) else []:
        _, w, h = map(int, line.split())
        n = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
        md5s.append(hashlib.md5(data[pos:pos + n]).hexdigest())
        pos += n
    return res.returncode, md5s, res.stdout.strip()


def repeat_parameter_sets(path):
    """Puts the stream's SPS and PPS before every IDR picture that lacks them,
    as the engine's sender has them (the receiver starts a key frame there)."""
    data = open(path, "rb").read()
    starts = [i for i in range(len(data) - 3) if data[i:i + 3] == b"\x00\x00\x01"]
    nals = [data[s + 3:(starts[k + 1] if k + 1 < len(starts) else len(data))].rstrip(b"\x00")
            for k, s in enumerate(starts)]
    sets = [n for n in nals if n[0] & 0x1F in (7, 8)][:2]
    out, previous = b"", None
    for n in nals:
        t = n[0] & 0x1F
        # Only the first slice of an IDR picture (first_mb_in_slice 0).
        if t == 5 and (n[1] & 0x80) and previous not in (7, 8):
            out += b"".join(b"\x00\x00\x00\x01" + p for p in sets)
        out += b"\x00\x00\x00\x01" + n
        previous = t
    open(path, "wb").write(out)


def judge(name, path, ref, *extra):
    rc, got, out = decoded_md5s(CHECK, path, *extra)
    check(rc == 0 and len(ref) > 0 and got == ref,
          f"{name}: {len(got)} of {len(ref)} pictures equal the outside decoder's [{out}]")


FRAMES = 60
src = source(320, 240, FRAMES)
for slices in (1, 2, 4):
    path = os.path.join(WORK, f"x264-{slices}.264")
    run(["x264", "--quiet", "--profile", "baseline", "--preset", "ultrafast", "--tune", "zerolatency", "--slices",
         str(slices), "--keyint", "30", "--input-res", "320x240", "--fps", "30", "-o", path, src])
    repeat_parameter_sets(path)
    judge(f"x264 {slices} slice(s)", path, reference_md5s(path))
path = os.path.join(WORK, "x264-1.264")
judge("x264 as STAP-A", path, reference_md5s(path), "--stap")

# The engine's own encoder, at a size with cropping (not a multiple of 16).
src_odd = source(200, 120, FRAMES)
own = os.path.join(WORK, "own.264")
run([H264_ENCODE, "200x120", "30", "400", src_odd, own])
judge("engine H.264 encoder 200x120", own, reference_md5s(own))

# New sequence parameters mid-stream (another size): decoding goes on.
small = source(176, 144, 30)
second = os.path.join(WORK, "x264-qcif.264")
run(["x264", "--quiet", "--profile", "baseline", "--preset", "ultrafast", "--tune", "zerolatency",
     "--input-res", "176x144", "--fps", "30", "-o", second, small])
repeat_parameter_sets(second)
joined = os.path.join(WORK, "sps-change.264")
with open(joined, "wb") as f:
    f.write(open(os.path.join(WORK, "x264-2.264"), "rb").read() + open(second, "rb").read())
judge("new SPS mid-stream", joined, reference_md5s(joined))

# VP8 from vpxenc and from the engine's encoder.
ivf = os.path.join(WORK, "vpxenc.ivf")
run(["vpxenc", "--quiet", "--codec=vp8", "--rt", "--cpu-used=-6", "--target-bitrate=500", "--kf-max-dist=30",
     "--width=320", "--height=240", "--fps=30/1", "--ivf", "-o", ivf, src])
ref = vpxdec_md5s(ivf, 320, 240)
check(ref == reference_md5s(ivf), "vpxenc stream: vpxdec and ffmpeg agree")
judge("vpxenc VP8", ivf, ref)
ivf = os.path.join(WORK, "engine-vp8.ivf")
run([VP8_ENCODE, "320x240", "30", "500", src, ivf, "--key", "0,30"])
judge("engine VP8 encoder", ivf, vpxdec_md5s(ivf, 320, 240))

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("all passed")
