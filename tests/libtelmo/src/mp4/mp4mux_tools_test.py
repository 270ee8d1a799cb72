#!/usr/bin/python3
"""MP4 files of the recording adapter and muxer judged by outside tools.

Two x264 baseline streams (two slices a picture, a key frame every 30) are
joined, so the SPS and PPS change halfway (the second has 2 reference
frames) while both keep ids 0. mp4mux_demo muxes them in both modes:
ffprobe sees h264 Baseline 320x240 with every picture, ffmpeg decodes the
same pictures (framemd5) as from the raw stream, the avcC box holds both
SPS and both PPS, ffprobe's box trace finds
one mdat per sample in the sequential mode and one at offset 24 otherwise,
AtomicParsley reads the comment, mediainfo agrees on frame count, sizes and
duration. A stream cut in the middle of a unit still gives a file ffmpeg
reads to its end. With an AAC track beside the pictures ffmpeg decodes the
same sound as from the ADTS stream; cut or garbage ADTS input is handled.

usage: mp4mux_tools_test.py <mp4mux_demo> <work dir>
"""
import json
import os
import shutil
import subprocess
import sys

DEMO, WORK = sys.argv[1], sys.argv[2]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(WORK)
failures = []
FRAMES = 90


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def path(name):
    return os.path.join(WORK, name)


def run(cmd):
    return subprocess.run(cmd, check=True, capture_output=True, text=True)


def framemd5(f):
    out = run(["ffmpeg", "-v", "error", "-nostdin", "-i", f, "-map", "0:v", "-fps_mode", "passthrough", "-f", "framemd5",
               "-"]).stdout
    return [l.split(",")[-1].strip() for l in out.splitlines() if l and not l.startswith("#")]


run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=30", "-t", "3",
     "-pix_fmt", "yuv420p", path("src.y4m")])
for name, extra in (("p1", []), ("p2", ["--ref", "2"])):
    run(["x264", "--quiet", "--profile", "baseline", "--slices", "2", "--keyint", "30", *extra,
         "-o", path(name + ".264"), path("src.y4m")])
with open(path("in.264"), "wb") as out:
    for name in ("p1", "p2"):
        out.write(open(path(name + ".264"), "rb").read())
source = framemd5(path("in.264"))
check(len(source) == 2 * FRAMES, f"raw stream decodes to {2 * FRAMES} pictures ({len(source)})")

for mode in (0, 1):
    mp4 = path(f"out{mode}.mp4")
    out = run([DEMO, "--h264", path("in.264"), "--fps", "30", "--size", "320x240", "--sequential", str(mode),
               "-o", mp4]).stdout
    check(out.strip() == f"pictures {2 * FRAMES} audio 0 refused 0",
          f"mode {mode}: demo took every picture ({out.strip()})")
    probe = json.loads(run(["ffprobe", "-v", "error", "-count_packets", "-show_entries",
                            "stream=codec_name,profile,width,height,nb_frames,nb_read_packets",
                            "-of", "json", mp4]).stdout)["streams"]
    s = probe[0] if len(probe) == 1 else {}
    check(s.get("codec_name") == "h264" and "Baseline" in s.get("profile", ""), f"mode {mode}: h264 Baseline ({s})")
    check((s.get("width"), s.get("height")) == (320, 240), f"mode {mode}: 320x240")
    check(s.get("nb_frames") == str(2 * FRAMES) and s.get("nb_read_packets") == str(2 * FRAMES),
          f"mode {mode}: {2 * FRAMES} samples")
    check(framemd5(mp4) == source, f"mode {mode}: decoded pictures equal the raw stream's")
    trace = subprocess.run(["ffprobe", "-v", "trace", mp4], capture_output=True, text=True).stderr
    mdats = trace.count("type:'mdat'")
    data = open(mp4, "rb").read()
    at = data.find(b"avcC") + 9
    sps = data[at] & 31
    at += 1
    for _ in range(sps):
        at += 2 + int.from_bytes(data[at:at + 2], "big")
    check((sps, data[at]) == (2, 2), f"mode {mode}: avcC holds both SPS and both PPS ({sps}, {data[at]})")
    if mode:
        check(mdats == 2 * FRAMES, f"sequential: one mdat per sample ({mdats})")
    else:
        check(mdats == 1 and data[28:32] == b"mdat", f"one mdat at offset 24 ({mdats})")
    check("error" not in trace.lower(), f"mode {mode}: ffprobe's trace reports no error")
    tags = run(["AtomicParsley", mp4, "-t"]).stdout
    check("ZYP VOIP codec" in tags and "cmt" in tags, f"mode {mode}: AtomicParsley reads the comment")
    info = json.loads(run(["mediainfo", "--Output=JSON", mp4]).stdout)["media"]["track"]
    video = [t for t in info if t["@type"] == "Video"]
    v = video[0] if video else {}
    check(v.get("FrameCount") == str(2 * FRAMES), f"mode {mode}: mediainfo frame count ({v.get('FrameCount')})")
    check((v.get("Width"), v.get("Height")) == ("320", "240"), f"mode {mode}: mediainfo size")
    # 33 ms a picture, as the demo hands 1000 / 30 ms to the adapter.
    check(abs(float(v.get("Duration", 0)) - 2 * FRAMES * 0.033) < 0.002, f"mode {mode}: duration {v.get('Duration')}")
    raw = os.path.getsize(path("in.264"))
    # The samples hold the raw stream less its start codes and the units
    # before the first key picture, with 4-byte lengths: close to its size.
    stream = int(v.get("StreamSize", 0))
    check(0.9 * raw < stream < raw, f"mode {mode}: video stream size {stream} against raw {raw}")
    if mode == 0:
        check(stream == int.from_bytes(data[24:28], "big") - 8, "mediainfo's stream size fills the mdat")

cut = open(path("in.264"), "rb").read()
open(path("cut.264"), "wb").write(cut[:len(cut) * 2 // 3 + 5])
run([DEMO, "--h264", path("cut.264"), "--fps", "30", "--size", "320x240", "--sequential", "1", "-o", path("cut.mp4")])
decoded = subprocess.run(["ffmpeg", "-v", "error", "-nostdin", "-i", path("cut.mp4"), "-f", "null", "-"],
                         capture_output=True, text=True)
check(decoded.returncode == 0, "a stream cut mid-unit still gives a readable file")

# An AAC track beside the pictures: ffmpeg decodes the same sound from the
# MP4 as from the ADTS stream. The demo's ADTS reader refuses garbage and
# stops at a frame cut short.
run(["ffmpeg", "-v", "error", "-nostdin", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "6",
     "-c:a", "aac", "-b:a", "128k", path("a.aac")])


def audio_md5(f):
    return run(["ffmpeg", "-v", "error", "-nostdin", "-i", f, "-map", "0:a", "-f", "md5", "-"]).stdout.strip()


adts = open(path("a.aac"), "rb").read()
for mode in (0, 1):
    av = path(f"av{mode}.mp4")
    out = run([DEMO, "--h264", path("in.264"), "--aac", path("a.aac"), "--fps", "30", "--size", "320x240",
               "--sequential", str(mode), "-o", av]).stdout.split()
    s = {st["codec_type"]: st for st in json.loads(run(["ffprobe", "-v", "error", "-show_entries",
                                                        "stream=codec_type,codec_name,nb_frames", "-of", "json",
                                                        av]).stdout)["streams"]}
    check(s.get("audio", {}).get("nb_frames") == out[3] and s.get("video", {}).get("nb_frames") == str(2 * FRAMES),
          f"mode {mode}: {out[3]} AAC frames beside the pictures")
    check(audio_md5(av) == audio_md5(path("a.aac")), f"mode {mode}: the sound decodes as from the ADTS stream")
    check(framemd5(av) == source, f"mode {mode}: pictures unchanged beside the sound")
open(path("cut.aac"), "wb").write(adts[:len(adts) // 2 + 3])
out = run([DEMO, "--h264", path("p1.264"), "--aac", path("cut.aac"), "--fps", "30", "-o", path("cut_a.mp4")])
taken = int(out.stdout.split()[3])
check(0 < taken < int(run([DEMO, "--h264", path("p1.264"), "--aac", path("a.aac"), "--fps", "30", "-o",
                           path("whole_a.mp4")]).stdout.split()[3]), f"a cut ADTS stream gives its whole frames ({taken})")
open(path("junk.aac"), "wb").write(bytes(range(256)) * 8)
junk = subprocess.run([DEMO, "--h264", path("p1.264"), "--aac", path("junk.aac"), "--fps", "30", "-o",
                       path("junk.mp4")], capture_output=True, text=True)
check(junk.returncode == 1 and "no ADTS frame" in junk.stderr, "garbage in place of ADTS is refused")

print(f"{len(failures)} failed")
sys.exit(1 if failures else 0)
