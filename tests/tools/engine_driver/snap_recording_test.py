#!/usr/bin/python3
"""Snap recordings of the mask preview through the product engine, driven
as an application drives it, with the camera a V4L2 emulator (640x480 YUYV,
LD_PRELOAD) and a 1 kHz tone as microphone; judged by ffprobe and ffmpeg:
- a snap without the "@zambrel" session reports 4 and nothing else; a still
  image without it reports nothing, with it (the camera gives no stills) one
  empty image;
- a start with an empty name while none runs reports nothing and records
  nothing;
- a kept snap in 2-second chunks reports 0, then status-1 pieces with the
  video size, an empty 1 closing each file, and after the stop 2 with the
  size; the pieces between two end marks are MP4 files ffprobe reads as h264
  and aac, one per 2 s chunk, the last shorter, at the reported size;
- the same name again reports nothing, another name while one runs 6;
- the first-frame picture is 614400 bytes at 640x480 and, read by ffmpeg as
  rgb565le, matches one of the camera's frames mirrored as a front camera's
  upright picture is (>= 35 dB, stamped rows cut);
- an incoming call offered by a second engine during a snap reports 3, and
  ending the mask preview during one reports 5, with no end mark after the
  stop; the camera unplugged during a snap reports 7 and no bytes follow.
With a mask (under an X display, for the mask renderer): a second emulated
camera serves the six-second pan over python3-skimage's astronaut, the mask
engine starts and loads MASK, and a snap of the masked preview in 2-second
chunks gives MP4 files whose frames, after the first second, show the mask's
red dot (R > 200, G and B < 60) with its centroid within 8 px of dlib's
landmark 30 on at least 85 % of them, and no such red beyond 40 px.

usage: snap_recording_test.py ENGINE_DRIVER V4L2_EMULATOR WORK_DIR
                              [MASK_ENGINE_DIR MASK LANDMARK_ORACLE PHOTOS_SCRIPT]"""
import json
import os
import queue
import shutil
import subprocess
import sys
import threading
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "..", "media", "voice"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "masks", "facerec"))
from voice_test_lib import Checks, sh  # noqa: E402
from signalling_call_test import Lorrow  # noqa: E402
from pan_oracle import dot_at_nose, make_pan, mask_red, rgb_frames  # noqa: E402

W, H, FPS, CLIP = 640, 480, 30, 30
STAMP_ROWS = 16  # the emulator's frame number, in the top rows
WAIT = 30.0
STARTED, DATA, COMPLETED, DISCARDED, NO_PREVIEW, PREVIEW_ENDED, START_FAILED, CAMERA_FAILED = range(8)

tool, emulator, work = sys.argv[1:4]
masked = sys.argv[4:8] if len(sys.argv) >= 8 else None
shutil.rmtree(work, ignore_errors=True)
c = Checks(work)
for program in ("ffmpeg", "ffprobe"):
    if not shutil.which(program):
        c.check(False, program + " is installed (scripts/deps.sh)")
        c.finish()
if masked and not os.environ.get("DISPLAY"):
    c.check(False, "an X display for the mask renderer (run under xvfb-run)")
    c.finish()


class Driver:
    """One engine_driver; its output lines are kept in order."""

    def __init__(self, name, env=None, snaps=None):
        self.name = name
        data = c.path(name + "_data")
        os.makedirs(data, exist_ok=True)
        args = [tool, "--account", name, "--type", "0", "--data", data, "--mic", c.path("tone.wav")]
        if snaps:
            args += ["--snaps", snaps]
        full = dict(os.environ, CORVANE_ICE_LOOPBACK="1", **(env or {}))
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, env=full,
                                     stderr=open(c.path(name + ".err"), "w"))
        self.lines = queue.Queue()
        self.seen = []
        self.events = []
        self.bad = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            if line.startswith("{"):
                self.lines.put(json.loads(line))
        self.lines.put(None)

    def send(self, **op):
        self.proc.stdin.write(json.dumps(op) + "\n")
        self.proc.stdin.flush()

    def message(self, kind, data, **extra):
        import base64
        self.send(op="msg", kind=kind, data=base64.b64encode(data).decode(), **extra)

    def quit(self):
        try:
            self.send(op="quit")
            self.proc.stdin.close()
            return self.proc.wait(timeout=30)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.kill()
            return -1


class Service(Lorrow):
    """The messenger service between the two engines; every other line is kept."""

    def handle(self, side, line):
        if line["out"] in ("event", "bad", "msg"):
            super().handle(side, line)
        self.d[side].seen.append(line)

    def wait(self, what, until, timeout=WAIT):
        ok = self.pump(until, timeout)
        c.check(ok, what)
        return ok

    def idle(self, seconds):
        self.pump(lambda: False, seconds)


def snaps(driver, name=None, start=0):
    return [(x["status"], x["a"], x["b"], x["size"]) for x in driver.seen[start:]
            if x["out"] == "snap" and (name is None or x["name"] == name)]


def ended_with(driver, name, status, start=0):
    return lambda: any(s[0] == status for s in snaps(driver, name, start))


def frames_rgb(path, pix_fmt, size):
    raw = subprocess.run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", pix_fmt, "-s", "%dx%d" % size,
                          "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"], capture_output=True, check=True)
    return np.frombuffer(raw.stdout, np.uint8).reshape(-1, size[1], size[0], 3)


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return float("inf") if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def masked_snap(args):
    """A snap of the masked preview over the pan camera: the dot in its files."""
    engine, mask, oracle = args[:3]
    ended = alice.events.count(("@zambrel", 142))
    started = alice.events.count(("@zambrel", 0))
    alice.send(op="stop")
    net.wait("the preview ends before the mask is loaded", lambda: alice.events.count(("@zambrel", 142)) > ended)
    mark = len(alice.seen)
    alice.send(op="mask_engine", folder=engine)
    net.wait("the mask engine starts", lambda: [x for x in alice.seen[mark:] if x["out"] == "mask_render"], 60)
    alice.send(op="mask", path=mask)
    net.wait("the mask is loaded", lambda: [x for x in alice.seen[mark:] if x["out"] == "mask_load"], 60)
    reports = [x for x in alice.seen[mark:] if x["out"].startswith("mask_")]
    c.check({"out": "mask_render", "ok": True} in reports and {"out": "mask_load", "path": mask, "status": 0} in reports,
            "the renderer starts and loads the mask (%s)" % reports)
    for f in os.listdir(folder):
        os.remove(os.path.join(folder, f))
    alice.send(op="camera", uid="usb-emu-1")
    alice.send(op="call", peer="@zambrel")
    net.wait("the masked preview starts", lambda: alice.events.count(("@zambrel", 0)) > started)
    mark = len(alice.seen)
    alice.send(op="snap", name="masked", chunk=2)
    net.wait("the masked snap's bytes flow", lambda: any(s[0] == DATA for s in snaps(alice, "masked", mark)))
    net.idle(3.5)
    alice.send(op="snap_stop", name="masked", discard=False)
    net.wait("the masked snap completes", ended_with(alice, "masked", COMPLETED, mark))
    files = sorted((f for f in os.listdir(folder) if f.endswith(".mp4")), key=lambda f: int(f[:-4]))
    # Where the mask draws nothing the snap keeps the camera's pixels: red
    # the pan itself nearly shows anywhere (her suit's patches, either way
    # round) is not the dot's. (The pan's frames carry no stamp to pair
    # them with the snap's.)
    pan_red = None
    for picture in rgb_frames(os.path.join(c.path("pan"), "pan.y4m")):
        red = mask_red(picture, 4, 170, 90)
        pan_red = red if pan_red is None else pan_red | red
    if pan_red is not None:
        pan_red = pan_red | np.fliplr(pan_red)
    judged = hits = strays = 0
    for k, name in enumerate(files):
        stream = c.path(name + ".y4m")
        sh("ffmpeg", "-v", "error", "-y", "-i", os.path.join(folder, name), "-pix_fmt", "yuv420p", stream)
        # The first second: the face tracker finds the face.
        j, h, s = dot_at_nose(oracle, engine, stream, first=FPS if k == 0 else 0, own=lambda n: pan_red)
        judged, hits, strays = judged + j, hits + h, strays + s
        os.remove(stream)
    share = hits / judged if judged else 0.0
    c.check(len(files) >= 2 and judged >= 2 * FPS and share >= 0.85 and strays == 0,
            "the masked snap's %d files show the dot within 8 px of dlib's landmark 30 on %d of %d frames (%.1f %%, "
            ">= 85 %%), %d red pixels beyond 40 px" % (len(files), hits, judged, 100 * share, strays))


# The camera and the microphone.
clip = c.path("camera.yuyv")
sh("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=%dx%d:r=%d" % (W, H, FPS), "-frames:v", CLIP,
   "-pix_fmt", "yuyv422", "-f", "rawvideo", clip)
sh("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000", "-t", "60",
   "-ac", "1", c.path("tone.wav"))
present = c.path("present")
open(present, "w").close()
with open(c.path("cameras.cfg"), "w") as f:
    f.write("node 0\ncard Emulated Camera\nbus usb-emu-0\nformat YUYV %dx%d %d %s\nbarcode\npresent %s\n"
            % (W, H, FPS, clip, present))
    if masked:
        f.write("node 1\ncard Emulated Pan\nbus usb-emu-1\nformat YUYV %dx%d %d %s\n"
                % (W, H, FPS, make_pan(masked[3], c.path("pan"), "yuyv", "y4m")))
folder = c.path("snaps")
os.makedirs(folder)
alice = Driver("alice", {"LD_PRELOAD": emulator, "V4L2EMU_CONFIG": c.path("cameras.cfg"),
                         "ASAN_OPTIONS": os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"}, folder)
bob = Driver("bob")
net = Service(c, {"alice": alice, "bob": bob})
try:
    c.check(net.pump(lambda: [x for x in alice.seen if x["out"] == "ready"]) and
            net.pump(lambda: [x for x in bob.seen if x["out"] == "ready"]), "both engines run")

    # No mask preview yet.
    alice.send(op="snap", name="early")
    alice.send(op="still")
    net.wait("a snap without the mask preview is answered", ended_with(alice, "early", NO_PREVIEW))
    net.idle(0.5)
    c.check(snaps(alice) == [(NO_PREVIEW, 0, 0, 0)], "it reports 4 and nothing else (%s)" % snaps(alice))
    c.check(not [x for x in alice.seen if x["out"] == "still"], "a still image without it reports nothing")

    alice.send(op="call", peer="@zambrel")
    net.wait("the mask preview starts", lambda: ("@zambrel", 0) in alice.events)
    alice.send(op="still")
    net.wait("a still image of the preview is answered", lambda: [x for x in alice.seen if x["out"] == "still"])
    stills = [x for x in alice.seen if x["out"] == "still"]
    net.idle(0.3)
    c.check(len(stills) == 1 and stills[0] == {"out": "still", "size": 0, "width": 0, "height": 0, "data": False},
            "the camera gives no still: one empty image, null data (%s)" % stills)

    # A kept snap in 2-second chunks, the camera chosen before the preview starts.
    alice.send(op="stop")
    net.wait("the preview without a camera ends", lambda: ("@zambrel", 142) in alice.events)
    alice.send(op="camera", uid="usb-emu-0")
    alice.send(op="call", peer="@zambrel")
    net.wait("the mask preview starts with the camera", lambda: alice.events.count(("@zambrel", 0)) == 2)
    mark = len(alice.seen)
    # A start without a name while none runs starts nothing and says nothing;
    # the named one after it starts (0, not 6) and stops below.
    alice.send(op="snap", name="")
    net.idle(1.5)
    c.check(snaps(alice, start=mark) == [] and not os.listdir(folder),
            "a start with an empty name while none runs: no report, no bytes (%s)" % snaps(alice, start=mark))
    alice.send(op="snap", name="kept", first=True, chunk=2)
    net.wait("the snap starts", ended_with(alice, "kept", STARTED, mark))
    alice.send(op="snap", name="kept", first=True, chunk=2)
    alice.send(op="snap", name="other")
    net.wait("another name while it runs is refused", ended_with(alice, "other", START_FAILED, mark))
    net.idle(5.0)
    alice.send(op="snap_stop", name="someone else", discard=True)
    alice.send(op="snap_stop", name="", discard=False)
    net.wait("the snap completes", ended_with(alice, "kept", COMPLETED, mark))
    kept = snaps(alice, "kept", mark)
    c.check(kept[0] == (STARTED, 0, 0, 0) and kept.count((STARTED, 0, 0, 0)) == 1,
            "0 once: the same name again reports nothing (%s)" % kept[:2])
    body, last = kept[1:-1], kept[-1]
    c.check(bool(body) and all(s[0] == DATA for s in body), "then only status-1 reports until the end")
    c.check(last == (COMPLETED, W, H, 0), "2 with the size last (%s)" % (last,))
    ends = [i for i, s in enumerate(body) if s[3] == 0]
    sized = [i for i, s in enumerate(body) if s[1:3] == (W, H)]
    c.check(all(s[1:3] == (0, 0) for s in body if s[3] == 0) and bool(sized) and
            all(s[1:3] == (W, H) for s in body[sized[0]:] if s[3]),
            "pieces carry the video size once it is known, end marks 0, 0")
    c.check(bool(ends) and ends[-1] == len(body) - 1, "the last piece before 2 is an end mark")
    c.check(len(ends) == 3, "5 s in 2 s chunks: three files (%d)" % len(ends))
    durations = []
    for k in range(len(ends)):
        out = sh("ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height:format=duration",
                 "-of", "json", os.path.join(folder, "%d.mp4" % k))
        probe = json.loads(out[out.index("{"):])
        streams = sorted((s["codec_name"], s.get("width"), s.get("height")) for s in probe["streams"])
        c.check(streams == [("aac", None, None), ("h264", W, H)], "file %d: h264 %dx%d and aac (%s)" % (k, W, H, streams))
        durations.append(float(probe["format"]["duration"]))
    c.check(all(1.7 <= d <= 2.3 for d in durations[:-1]) and 0 < durations[-1] <= 2.3,
            "one file per 2 s chunk (%s s)" % durations)

    first = [x for x in alice.seen[mark:] if x["out"] == "first"]
    c.check(len(first) == 1 and (first[0]["size"], first[0]["width"], first[0]["height"]) == (W * H * 2, W, H),
            "one first-frame picture of 614400 bytes at 640x480 (%s)" % first)
    picture = frames_rgb(os.path.join(folder, "first.rgb565"), "rgb565le", (W, H))[0][STAMP_ROWS:]
    source = frames_rgb(clip, "yuyv422", (W, H))
    # Upright as the front camera is shown: mirrored left to right.
    best = max(psnr(picture, s[STAMP_ROWS:, ::-1]) for s in source)
    c.check(best >= 35.0, "the first-frame picture is a camera frame (%.1f dB)" % best)

    # An offer from bob throws the running snap away.
    for f in os.listdir(folder):
        os.remove(os.path.join(folder, f))
    mark = len(alice.seen)
    alice.send(op="snap", name="offered")
    net.wait("a second snap starts", ended_with(alice, "offered", STARTED, mark))
    net.idle(1.0)
    bob.send(op="call", peer="alice")
    net.wait("bob's offer reaches alice", lambda: ("bob", 2) in alice.events)
    net.wait("and discards the snap", ended_with(alice, "offered", DISCARDED, mark))
    offered = snaps(alice, "offered", mark)
    c.check(offered[-1] == (DISCARDED, 0, 0, 0) and (DATA, 0, 0, 0) not in offered,
            "3 after its bytes, no end mark (%s)" % offered[-3:])
    alice.send(op="decline", peer="bob")
    net.wait("bob hears the decline", lambda: any(p == "alice" and e >= 128 for p, e in bob.events))

    # The mask preview ends during a snap.
    mark = len(alice.seen)
    alice.send(op="snap", name="ended")
    net.wait("a third snap starts", ended_with(alice, "ended", STARTED, mark))
    net.idle(1.0)
    alice.send(op="stop")
    net.wait("ending the preview deletes it", ended_with(alice, "ended", PREVIEW_ENDED, mark))
    c.check((DATA, 0, 0, 0) not in snaps(alice, "ended", mark), "5 with no end mark")

    # The camera unplugged during a snap.
    alice.send(op="call", peer="@zambrel")
    net.wait("the mask preview starts again", lambda: alice.events.count(("@zambrel", 0)) == 3)
    mark = len(alice.seen)
    alice.send(op="snap", name="unplugged")
    net.wait("a fourth snap starts", ended_with(alice, "unplugged", STARTED, mark))
    net.wait("its bytes flow", lambda: any(s[0] == DATA for s in snaps(alice, "unplugged", mark)))
    os.remove(present)
    net.wait("the camera's loss deletes it", ended_with(alice, "unplugged", CAMERA_FAILED, mark), 15)
    net.idle(1.5)
    unplugged = snaps(alice, "unplugged", mark)
    c.check(unplugged[-1] == (CAMERA_FAILED, 0, 0, 0), "7 is the last report: no bytes after it (%s)" % unplugged[-3:])

    if masked:
        masked_snap(masked)
    c.check(not alice.bad and not bob.bad, "every op was taken (%s)" % (alice.bad + bob.bad))
finally:
    codes = (alice.quit(), bob.quit())
c.check(codes == (0, 0), "both engines end cleanly (%s)" % (codes,))
shutil.rmtree(c.path("pan"), ignore_errors=True)  # the pan's 110 MB
c.finish()
