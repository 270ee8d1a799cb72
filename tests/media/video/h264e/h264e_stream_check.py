#!/usr/bin/python3
"""Holds the engine's H.264 encoder against two outside decoders: for every
stream, ffmpeg's decoded pictures (framemd5) and libopenh264's equal the
encoder's own reconstruction bit for bit; ffmpeg's trace_headers shows the
parameter-set and slice-header fields the encoder promises.

P pictures: every frame kind and speed 0-10 on moving and panning content;
the reference-list modification and marking operations in trace_headers; a
static scene is almost all skipped macroblocks (ffmpeg -debug mb_type); a
pure pan yields its vector (libavcodec's exported vectors, via h264_mvs).

usage: h264e_stream_check.py <h264e_encode> <openh264_decode> <h264_mvs> <work dir>
"""
import hashlib
import os
import re
import subprocess
import sys

ENC, OH264, MVS, WORK = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
os.makedirs(WORK, exist_ok=True)
failures = []


def path(name):
    return os.path.join(WORK, name)


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-y", *args], check=True)


def clip(name, size, frames, vf="testsrc2", rate=25):
    out = path(name + ".yuv")
    if not os.path.exists(out):
        ffmpeg("-f", "lavfi", "-i", f"{vf}=s={size}:r={rate}" if "=" not in vf else vf.format(size=size),
               "-frames:v", str(frames), "-pix_fmt", "yuv420p", "-f", "rawvideo", out)
    return out


def frame_md5s_of_raw(name, w, h):
    data = open(name, "rb").read()
    n = w * h + 2 * ((w + 1) // 2) * ((h + 1) // 2)
    return [hashlib.md5(data[i:i + n]).hexdigest() for i in range(0, len(data), n)]


def ffmpeg_md5s(stream):
    proc = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", stream, "-f", "framemd5", "-"],
                          capture_output=True, text=True)
    md5s = [line.split(",")[-1].strip() for line in proc.stdout.splitlines() if line and not line.startswith("#")]
    return md5s, proc.stderr.strip()


def encode_only(tag, src, size, *opts, expect_frames=None):
    """Codes src; returns the tool's NAL lines and the reconstruction's
    picture digests (None when the encoder failed)."""
    w, h = map(int, size.split("x"))
    stream, recon = path(tag + ".264"), path(tag + ".rec.yuv")
    proc = subprocess.run([ENC, size, src, stream, recon, *map(str, opts)], capture_output=True, text=True)
    if proc.returncode != 0:
        check(False, f"{tag}: encoder exit {proc.returncode}: {proc.stderr.strip()}")
        return [], None
    want = frame_md5s_of_raw(recon, w, h)
    if expect_frames is not None:
        check(len(want) == expect_frames, f"{tag}: {len(want)} pictures, expected {expect_frames}")
    # The units the scanner found add up to the file (4-byte start codes).
    lines = [tuple(map(int, re.findall(r"-?\d+", l))) for l in proc.stdout.splitlines() if " nal " in l]
    check(sum(b + 4 for _, _, b in lines) == os.path.getsize(stream), f"{tag}: NAL units do not add up to the file")
    return lines, want


def decoders_agree(tag, stream, size, want, owners=None):
    """Both decoders' pictures of stream equal the reconstruction digests
    want; owners names the stream each picture came from."""
    w, h = map(int, size.split("x"))
    owners = owners or [tag] * len(want)
    got, err = ffmpeg_md5s(stream)
    check(not err, f"{tag}: ffmpeg reports: {err[:300]}")
    bad = sorted({owners[i] for i, (a, b) in enumerate(zip(got, want)) if a != b})
    check(got == want, f"{tag}: ffmpeg's pictures differ from the reconstruction "
                       f"({sum(a != b for a, b in zip(got, want))} of {len(want)}, {len(got)} decoded) {bad[:8]}")
    oh = subprocess.run([OH264, stream, path(tag + ".oh.yuv")], capture_output=True, text=True)
    check(oh.returncode == 0, f"{tag}: libopenh264: {oh.stdout.strip()} {oh.stderr.strip()}")
    got = frame_md5s_of_raw(path(tag + ".oh.yuv"), w, h)
    bad = sorted({owners[i] for i, (a, b) in enumerate(zip(got, want)) if a != b})
    check(got == want, f"{tag}: libopenh264's pictures differ from the reconstruction ({len(got)} decoded) {bad[:8]}")


def encode(tag, src, size, *opts, expect_frames=None):
    """Codes src, checks both decoders against the reconstruction, returns the
    tool's NAL lines."""
    lines, want = encode_only(tag, src, size, *opts, expect_frames=expect_frames)
    if want is not None:
        decoders_agree(tag, path(tag + ".264"), size, want)
    return lines


def encode_series(tag, jobs, size):
    """Codes each (name, src, opts, expect_frames) job, then has each decoder
    decode the streams joined one after another (each opens with its
    parameter sets and an IDR picture) in one run, against the joined
    reconstructions: a decoder start per stream was most of this check's
    time."""
    joined, want, owners = b"", [], []
    for name, src, opts, expect_frames in jobs:
        _, digests = encode_only(name, src, size, *opts, expect_frames=expect_frames)
        if digests is None:
            continue
        joined += open(path(name + ".264"), "rb").read()
        want += digests
        owners += [name] * len(digests)
    open(path(tag + ".264"), "wb").write(joined)
    decoders_agree(tag, path(tag + ".264"), size, want, owners)


def trace(stream):
    proc = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-i", stream, "-c", "copy", "-bsf:v", "trace_headers",
                           "-f", "null", "-"], capture_output=True, text=True)
    fields = []
    for line in proc.stderr.splitlines():
        m = re.search(r"\]\s+\d+\s+(\w+(?:\[\d+\])*)\s+[01]+ = (-?\d+)", line)
        if m:
            fields.append((m.group(1), int(m.group(2))))
    return fields


def values(fields, name):
    return [v for n, v in fields if n == name]


# 1. IDR pictures at every QP from 10 to 51, testsrc2 and a noisy clip, speed 8.
test_src = clip("testsrc", "176x144", 2)
noisy = clip("noisy", "176x144", 2, vf="testsrc2=s={size}:r=25,noise=alls=100:allf=t")
encode_series("qp_series", [(f"{name}_qp{qp}", src, ["--qp", qp, "--idr-period", 1, "--speed", 8], 2)
                             for qp in range(10, 52) for name, src in (("testsrc", test_src), ("noisy", noisy))],
              "176x144")

# 2. Headers: profile, level from the table, cropping, initial QP, deblocking
#    off, IDR identifiers alternating, frame_num.
for size, level in (("176x144", 10), ("352x288", 11), ("640x480", 22), ("1280x720", 31)):
    src = clip(f"level_{size}", size, 1)
    encode(f"level_{size}", src, size, "--qp", 34)
    f = trace(path(f"level_{size}.264"))
    check(values(f, "profile_idc")[:1] == [66], f"{size}: profile_idc {values(f, 'profile_idc')[:1]}")
    check(values(f, "level_idc")[:1] == [level], f"{size}: level_idc {values(f, 'level_idc')[:1]}, expected {level}")
    check(values(f, "frame_cropping_flag")[:1] == [0], f"{size}: cropping on a macroblock-aligned size")

src = clip("odd100", "100x100", 3)
encode("odd100", src, "100x100", "--qp", 26, "--idr-period", 1)
f = trace(path("odd100.264"))
check(values(f, "frame_cropping_flag")[:1] == [1], "100x100: frame_cropping_flag")
check(values(f, "frame_crop_right_offset")[:1] == [6] and values(f, "frame_crop_bottom_offset")[:1] == [6],
      f"100x100: crop right/bottom {values(f, 'frame_crop_right_offset')[:1]} {values(f, 'frame_crop_bottom_offset')[:1]}")
check(values(f, "pic_init_qp_minus26")[:1] == [0], "pic_init_qp = min(qp_max, 30) = 26")
check(values(f, "deblocking_filter_control_present_flag")[:1] == [1], "deblocking_filter_control_present_flag")
check(set(values(f, "disable_deblocking_filter_idc")) == {1}, "speed 8: disable_deblocking_filter_idc 1")
check(values(f, "idr_pic_id") == [0, 1, 0], f"idr_pic_id alternates: {values(f, 'idr_pic_id')}")
check(set(values(f, "slice_type")) == {2}, f"IDR pictures are I slices: {set(values(f, 'slice_type'))}")
check(values(f, "pic_order_cnt_type")[:1] == [2] and values(f, "frame_mbs_only_flag")[:1] == [1], "poc type 2, frames only")

# 3. Odd sizes and extreme content (all black, all white, random bytes,
#    a one-pixel checkerboard), with the rate control choosing the QP.
for size in ("98x62", "18x18", "2x2", "34x130"):
    encode(f"odd_{size}", clip(f"odd_{size}", size, 2), size, "--qp-range", "10:51", "--target", 300)
extremes = {
    "black": bytes(64 * 48 * 3 // 2),
    "white": bytes([255]) * (64 * 48 * 3 // 2),
    "random": os.urandom(64 * 48 * 3 // 2),
    "checker": bytes(((x + y) & 1) * 255 for y in range(48) for x in range(64)) + bytes([0, 255]) * (64 * 48 // 4),
}
for name, data in extremes.items():
    with open(path(name + ".yuv"), "wb") as fh:
        fh.write(data * 2)
    for qp in (10, 51):
        encode(f"{name}_qp{qp}", path(name + ".yuv"), "64x48", "--qp", qp, "--idr-period", 1)

# 4. Slices of at most max_slice_bytes (plus the macroblock that crossed it),
#    each starting where the last one ended; every frame kind that needs no
#    motion search; the macroblock rate control and the VBV with filler.
busy = clip("busy352", "352x288", 2, vf="testsrc2=s={size}:r=25,noise=alls=30:allf=t")
lines = encode("slices", busy, "352x288", "--qp", 20, "--max-slice", 500)
slice_sizes = [b for _, t, b in lines if t in (1, 5)]
check(len(slice_sizes) > 4, f"max_slice_bytes 500 gave {len(slice_sizes)} slices")
check(max(slice_sizes) < 500 + 2400, f"a slice of {max(slice_sizes)} bytes")
f = trace(path("slices.264"))
firsts = values(f, "first_mb_in_slice")
check(firsts.count(0) == 2 and all(b > a or b == 0 for a, b in zip(firsts, firsts[1:])),
      f"first_mb_in_slice runs 0.. per picture: {firsts[:12]}")
encode("kinds", clip("kinds", "176x144", 6), "176x144", "--qp", 28, "--kinds", "0,2,1,7,0,6", "--long-term", 1)
f = trace(path("kinds.264"))
check(values(f, "frame_num") == [0, 1, 2, 2, 3, 0], f"frame_num counts kept pictures only: {values(f, 'frame_num')}")
check(values(f, "long_term_reference_flag")[-1:] == [1], "kind 6 with a long-term frame: long_term_reference_flag")
encode("mbrc", busy, "352x288", "--qp-range", "16:40", "--target", 6000, "--mb-rc")
encode("vbv", clip("vbv", "176x144", 4), "176x144", "--qp-range", "30:51", "--target", 3000, "--vbv", 6000,
       "--fill-underflow", "--idr-period", 2)
check(12 in values(trace(path("vbv.264")), "nal_unit_type"), "a buffer underflow writes filler data")

# 5. The space guard: with the bitstream budget squeezed, the last
#    macroblocks carry their prediction only and the stream still decodes.
lines = encode("guard", busy, "352x288", "--qp", 12, "--raw-cap", 40000)
check(all(b <= 40000 for _, t, b in lines if t in (1, 5)), "guard: a slice above the budget")

# 6. P pictures.
import numpy as np


def pure_pan(name, w, h, frames, dx, dy):
    """A smooth random texture moving by (dx, dy) whole pixels a picture."""
    out = path(name + ".yuv")
    rng = np.random.default_rng(7)
    big = rng.integers(0, 256, (h + 8 + frames * abs(dy) + 8, w + 8 + frames * abs(dx) + 8)).astype(np.float32)
    for _ in range(2):
        big = (big + np.roll(big, 1, 0) + np.roll(big, 1, 1) + np.roll(big, -1, 0) + np.roll(big, -1, 1)) / 5
    big = np.clip((big - big.mean()) * 3 + 128, 0, 255).astype(np.uint8)
    data = bytearray()
    for f in range(frames):
        y0 = 8 + (f * dy if dy >= 0 else (frames - f) * -dy)
        x0 = 8 + (f * dx if dx >= 0 else (frames - f) * -dx)
        data += big[y0:y0 + h, x0:x0 + w].tobytes()
        data += bytes([128]) * (2 * (w // 2) * (h // 2))
    open(out, "wb").write(data)
    return out


moving = clip("moving", "176x144", 10, vf="testsrc2=s={size}:r=25,scroll=h=0.01:v=0.007")
kinds = "6,2,1,3,4,2,0,1,7,2"
for speed in range(11):
    encode(f"speed{speed}", moving, "176x144", "--qp", 27, "--speed", speed, "--kinds", kinds, "--long-term", 2)
    if speed in (0, 3):
        f = trace(path(f"speed{speed}.264"))
        check(set(values(f, "disable_deblocking_filter_idc")) == {0}, f"speed {speed}: deblocking on")
# Deblocking across every index of the filter tables, on panning content.
small_pan = pure_pan("smallpan", 96, 64, 3, 1, 1)
encode_series("deblock_series", [(f"deblock_qp{qp}", small_pan, ["--qp", qp, "--speed", 3], 3)
                                 for qp in range(10, 52)], "96x64")
# Explicit slots: long-term stores and predictions, with the marking
# operations 1, 2, 4, 6 and 0 and the list modification.
encode("slots", moving, "176x144", "--qp", 28, "--speed", 3, "--long-term", 2, "--kinds", 99,
       "--slots", "-1:0,0:1,1:0,0:-1,1:2,2:0,0:0,0:1,2:1,1:-1")
f = trace(path("slots.264"))
ops = set(values(f, "memory_management_control_operation"))
check({0, 1, 2, 4, 6} <= ops, f"marking operations seen: {sorted(ops)}")
check(2 in values(f, "modification_of_pic_nums_idc") and values(f, "long_term_pic_num"),
      "reference list modification to a long-term picture")
# A refused frame (predicting from an empty long-term slot) codes nothing.
lines = encode("refused", moving, "176x144", "--qp", 28, "--long-term", 1, "--kinds", "0,3,2", "--frames", 3)
check(len(frame_md5s_of_raw(path("refused.rec.yuv"), 176, 144)) == 2, "the refused frame was not coded")

# A static scene: nearly every macroblock of the P pictures is skipped.
still = open(clip("still1", "176x144", 1), "rb").read()
open(path("still.yuv"), "wb").write(still * 12)
encode("still", path("still.yuv"), "176x144", "--qp", 26, "--speed", 3)
dbg = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-threads", "1", "-debug", "mb_type", "-i", path("still.264"), "-f", "null", "-"],
                     capture_output=True, text=True).stderr.splitlines()
cells, in_p = [], False
for line in dbg:
    if "New frame, type:" in line:
        in_p = line.strip().endswith("P")
        continue
    if in_p:
        row = line.split("]", 1)[-1].split()
        if len(row) == 176 // 16 and all(len(c) <= 3 for c in row):
            cells += row
        else:
            in_p = False
skipped = sum(c.startswith("S") for c in cells)
print(f"static scene: {skipped} of {len(cells)} P macroblocks skipped")
check(len(cells) >= 11 * 11 * 9 and skipped >= 0.95 * len(cells), f"static scene: {skipped} of {len(cells)} P macroblocks skipped")

# A pure pan of (3, 1) pixels a picture: the decoder finds (12, 4) quarter
# pixels over nearly the whole of each P picture.
pan = pure_pan("pan", 352, 288, 6, 3, 1)
for speed in (3, 9):
    encode(f"pan{speed}", pan, "352x288", "--qp", 26, "--speed", speed)
    out = subprocess.run([MVS, path(f"pan{speed}.264")], capture_output=True, text=True).stdout.splitlines()
    p_lines = [l.split() for l in out if " type P " in l]
    check(len(p_lines) == 5, f"pan: {len(p_lines)} P pictures")
    for l in p_lines:
        mv, share = (int(l[7]), int(l[8])), float(l[10])
        print(f"pan speed {speed}: picture {l[1]} vector {mv} over {share:.3f} of the area")
        check(mv == (12, 4) and share > 0.9, f"pan speed {speed}: picture {l[1]} vector {mv} over {share:.3f}")

# The temporal denoiser at speeds 0 and 1 codes the denoised picture, which
# the decoders see; it is not the plain coding of the input.
for speed, size, src in ((0, "176x144", noisy), (1, "100x100", clip("odd100", "100x100", 3))):
    encode(f"denoise{speed}", src, size, "--qp", 26, "--speed", speed, "--denoise")
    encode(f"plain{speed}", src, size, "--qp", 26, "--speed", speed)
    check(open(path(f"denoise{speed}.264"), "rb").read() != open(path(f"plain{speed}.264"), "rb").read(),
          f"speed {speed}: the denoiser changed nothing")

# A full buffer: P pictures with every macroblock skipped, showing the
# reference again.
lines = encode("vbvfull", noisy, "176x144", "--qp-range", "10:51", "--target", 300, "--vbv", 2000, "--allow-overflow",
               "--speed", 3)
check([b for f, t, b in lines if t == 1] == [6], f"all-skip picture sizes {[b for f, t, b in lines if t == 1]}")

# 7. Slice threads: for 1 to 4 threads the stream is the same from run to
#    run and decodes to the reconstruction; 30 macroblock rows in 4 threads
#    are bands of 7, 7, 8 and 8 rows, each its own slice, and the filter
#    does not cross them (disable_deblocking_filter_idc 2).
vga = clip("vga", "640x480", 6, vf="testsrc2=s={size}:r=30,noise=alls=8:allf=t")
for t in (1, 2, 3, 4):
    opts = ["--speed", 3, "--qp-range", "16:36", "--target", 3000, "--threads", t]
    if t == 3:
        opts += ["--mb-rc", "--max-slice", 1200]
    encode(f"threads{t}", vga, "640x480", *opts)
    again = path(f"threads{t}.again.264")
    subprocess.run([ENC, "640x480", vga, again, path("again.rec.yuv"), *map(str, opts)], check=True, capture_output=True)
    check(open(again, "rb").read() == open(path(f"threads{t}.264"), "rb").read(), f"{t} threads: the stream differs between runs")
f = trace(path("threads4.264"))
check(values(f, "first_mb_in_slice") == [0, 280, 560, 880] * 6, f"4 threads: slices at {values(f, 'first_mb_in_slice')[:8]}")
check(set(values(f, "disable_deblocking_filter_idc")) == {2}, "slice threads: disable_deblocking_filter_idc 2")
# More threads than macroblock rows: one slice per row, none empty.
encode("threads_rows", clip("rows", "64x32", 3), "64x32", "--speed", 3, "--qp", 28, "--threads", 4)
check(values(trace(path("threads_rows.264")), "first_mb_in_slice") == [0, 4] * 3, "two rows in four threads: two slices")

# 8. The buffer with filler: a leaky-bucket replay of ffprobe's packet sizes
#    (drained by target_bytes a picture, clamped to vbv_bytes above) never
#    runs dry, because every picture short of its share is topped up with
#    filler data; the sizes follow the target (mean within 2 %).
scroll = clip("scroll176", "176x144", 90, vf="testsrc2=s={size}:r=30,scroll=h=0.01")
encode("vbvfill", scroll, "176x144", "--speed", 3, "--qp-range", "30:51", "--target", 2000, "--vbv", 8000,
       "--fill-underflow")
sizes = [int(x) for x in subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0",
                                         path("vbvfill.264")], capture_output=True, text=True).stdout.split()]
level, low = 0, 0
for size in sizes:
    level += size - 2000
    low = min(low, level)
    level = min(level, 8000)
check(len(sizes) == 90 and low >= 0, f"filler keeps the buffer from running dry: lowest level {low} over {len(sizes)}")
check(abs(sum(sizes) / len(sizes) - 2000) <= 40, f"mean picture {sum(sizes) / max(1, len(sizes)):.0f} bytes for 2000")

# 9. Two-layer streams. ffmpeg decodes the base layer (it passes over the
#    prefix, subset SPS and scalable-extension units) equal to the base
#    reconstruction. Without inter-layer prediction the top layer's slices
#    carry an ordinary slice header and macroblock layer: rewritten as plain
#    slices behind the SPS of a one-layer stream of the same configuration,
#    ffmpeg decodes them equal to the top reconstruction. libopenh264 is
#    tried on the full streams and what it does is printed.
def units_of(name):
    return open(name, "rb").read().split(b"\x00\x00\x00\x01")[1:]


def two_layers(tag, src, size, *opts):
    w, h = map(int, size.split("x"))
    bw, bh = (w // 2 + 1) & ~1, (h // 2 + 1) & ~1
    stream, recon, base = path(tag + ".264"), path(tag + ".rec.yuv"), path(tag + ".base.yuv")
    proc = subprocess.run([ENC, size, src, stream, recon, "--layers", "2", "--base-recon", base, *map(str, opts)],
                          capture_output=True, text=True)
    if proc.returncode:
        check(False, f"{tag}: encoder exit {proc.returncode}")
        return []
    got, err = ffmpeg_md5s(stream)
    want = frame_md5s_of_raw(base, bw, bh)
    check(not err and got == want, f"{tag}: ffmpeg's base layer ({len(got)} pictures) equals the base reconstruction "
                                   f"({len(want)}) {err[:200]}")
    oh = subprocess.run([OH264, stream, path(tag + ".oh.yuv"), "svc"], capture_output=True, text=True)
    print(f"{tag}: libopenh264 on the full stream: " + oh.stdout.strip().replace("\n", "; "))
    return units_of(stream)


def as_plain_top(tag, src, size, *opts):
    """The top layer's slices behind a one-layer stream's SPS."""
    one = path(tag + ".one.264")
    subprocess.run([ENC, size, src, one, path("one.rec.yuv"), "--frames", "1", *map(str, opts)], check=True,
                   capture_output=True)
    sps = [u for u in units_of(one) if u[0] & 31 == 7][0]
    layered = units_of(path(tag + ".264"))
    top_pps = [u for u in layered if u[0] & 31 == 8][1]
    out = b""
    for u in layered:
        t = u[0] & 31
        if t == 7:
            out += b"\x00\x00\x00\x01" + sps
        elif u == top_pps:
            out += b"\x00\x00\x00\x01" + u
        elif t == 20:
            idr = u[1] >> 6 & 1
            out += b"\x00\x00\x00\x01" + bytes([(u[0] & 0x60) | (5 if idr else 1)]) + u[4:]
    open(path(tag + ".top.264"), "wb").write(out)
    got, err = ffmpeg_md5s(path(tag + ".top.264"))
    w, h = map(int, size.split("x"))
    want = frame_md5s_of_raw(path(tag + ".rec.yuv"), w, h)
    check(not err and got == want, f"{tag}: the top layer as plain slices decodes equal to the top reconstruction "
                                   f"({sum(a != b for a, b in zip(got, want))} of {len(want)} differ) {err[:200]}")


layer_kinds = ["--kinds", "0,2,1,2,6,2,0,1", "--long-term", 1]
for tag, size, threads in (("layers640", "640x480", 1), ("layers720", "1280x720", 3), ("layers100", "100x100", 2)):
    src = clip(tag, size, 8)
    opts = ["--speed", 3, "--qp-range", "16:36", "--target", 4000, "--threads", threads, *layer_kinds]
    units = two_layers(tag, src, size, *opts)
    as_plain_top(tag, src, size, *opts)
    if tag == "layers640":
        types = [u[0] & 31 for u in units]
        check(types[:7] == [7, 8, 15, 8, 14, 5, 20] and types[7:10] == [14, 1, 20],
              f"units: parameter sets, then prefix + base slice + top slice per picture: {types[:10]}")
        heads = {u[0] for u in units}
        check({0x67, 0x68, 0x6F, 0x4E, 0x65, 0x74, 0x61, 0x01, 0x14} <= heads, f"header bytes {sorted(map(hex, heads))}")
        prefix = [u for u in units if u[0] == 0x4E][0]
        top = [u for u in units if u[0] & 31 == 20][0]
        # svc_extension_flag, idr_flag; no_inter_layer_pred_flag, dependency_id; use_ref_base, discardable, output
        check(prefix[1:4] == bytes([0xC0, 0x80, 0x17]), f"prefix unit header extension {prefix[1:4].hex()}")
        check(top[1:4] == bytes([0xC0, 0x90, 0x0F]), f"top slice header extension {top[1:4].hex()}")

# With inter-layer prediction the top layer's intra pictures copy the
# upsampled base picture: no packaged decoder decodes that layer, so the
# base layer and the stream's structure are what is checked here.
src = clip("layers640", "640x480", 8)
units = two_layers("ilp640", src, "640x480", "--speed", 3, "--qp-range", "16:36", "--target", 4000, "--ilp",
                   *layer_kinds)
top = [u for u in units if u[0] & 31 == 20]
check(top and all(u[2] >> 7 == 0 for u in top), "inter-layer prediction: no_inter_layer_pred_flag 0 in every top slice")
check(sum(u[0] & 31 == 15 for u in units) == 2, "a subset SPS before each IDR picture")

print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
