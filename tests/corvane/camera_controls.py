#!/usr/bin/python3
"""The plug-in's camera through the host, over the V4L2 emulator (a 30 fps
1280x720 YUYV camera whose frames carry their number in the top rows) and
the delivery tap (CORVANE_FRAME_TAP):
- voip_enumDevices "video_capturing" lists the camera by its card name,
  with its bus information as uid;
- after voip_setDevice, a voip_callStart with "video":true opens it as the
  engine's call format asks (the emulator logs TRY_FMT or S_FMT 1280x720 and
  S_PARM 1/24), and the page hears "video_device_capability_changed" and
  "device_status_changed" {"device_type":2,"device_status":0};
- the tap's "@preview" pictures are the camera's: each one's stamp names
  the source frame, and ffmpeg finds them alike (PSNR >= 40 dB, the stamped
  rows cropped); the tap's files are the owner's only;
- voip_enableOutgoingVideo false stops the camera (STREAMOFF, then close);
- a second camera plugged (its node appears, and a udev "add" event is
  sent on netlink as udevd would) is reported as "device_list_changed"
  {"device_type":2} and listed beside the first;
- selecting a camera whose STREAMON fails during the video call reports
  "device_status_changed" with status 5.

usage: camera_controls.py PPHOST PLUGIN V4L2_EMULATOR"""
import os
import re
import shutil
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

from tap_frames import write_y4m, y4m_frames
from page_host import Host, check, failures

pphost, plugin, emulator = sys.argv[1:4]
W, H, FPS, CLIP = 1280, 720, 30, 12
D = tempfile.mkdtemp(prefix="camera_controls_")
TAP = os.path.join(D, "tap")
LOG = os.path.join(D, "emulator.log")
PLUGGED = os.path.join(D, "plugged")


def murmur2(data):
    """libudev's subsystem hash (MurmurHash2, seed 0)."""
    m, h = 0x5bd1e995, len(data)
    mask = 0xFFFFFFFF
    n = len(data) // 4 * 4
    for i in range(0, n, 4):
        k = struct.unpack_from("<I", data, i)[0]
        k = (k * m) & mask
        k ^= k >> 24
        k = (k * m) & mask
        h = ((h * m) & mask) ^ k
    rest = data[n:]
    if len(rest) == 3:
        h ^= rest[2] << 16
    if len(rest) >= 2:
        h ^= rest[1] << 8
    if len(rest) >= 1:
        h ^= rest[0]
        h = (h * m) & mask
    h ^= h >> 13
    h = (h * m) & mask
    return h ^ (h >> 15)


def udev_add(node):
    """What udevd sends its listeners when a video4linux node appears."""
    props = b"".join(p.encode() + b"\0" for p in (
        "ACTION=add", "DEVPATH=/devices/virtual/emu/video%d" % node, "SUBSYSTEM=video4linux", "SEQNUM=4242",
        "DEVNAME=/dev/video%d" % node, "MAJOR=81", "MINOR=%d" % node))
    header = (b"libudev\0" + struct.pack("!I", 0xfeedcafe) + struct.pack("=III", 40, 40, len(props)) +
              struct.pack("!I", murmur2(b"video4linux")) + struct.pack("=III", 0, 0, 0))
    s = socket.socket(socket.AF_NETLINK, socket.SOCK_RAW, 15)  # NETLINK_KOBJECT_UEVENT
    try:
        s.sendto(header + props, (0, 2))
    finally:
        s.close()


def emulator_lines():
    try:
        return open(LOG).read().splitlines()
    except OSError:
        return []


def stamp(picture, w):
    rows = picture[:8 * w].reshape(8, w)
    return sum(1 << i for i in range(16) if rows[:, i * 8:(i + 1) * 8].mean() > 126)


def psnr(got, ref, w, h):
    """ffmpeg's PSNR of two y4m files, the stamped rows cropped."""
    crop = "crop=%d:%d:0:16" % (w, h - 16)
    out = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", got, "-i", ref, "-lavfi",
                          "[0:v]%s[a];[1:v]%s[b];[a][b]psnr" % (crop, crop), "-f", "null", "-"],
                         capture_output=True, text=True).stderr
    found = re.search(r"PSNR.*average:([0-9.]+|inf)", out)
    return float("inf") if found and found.group(1) == "inf" else float(found.group(1)) if found else 0.0


for tool in ("ffmpeg",):
    if not shutil.which(tool):
        check(False, tool + " is installed (scripts/deps.sh)")
        sys.exit(1)

# The source: testsrc2 frames, and the same in I420 as ffmpeg converts them.
clip = os.path.join(D, "camera.yuyv")
subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=%dx%d:r=%d" % (W, H, FPS),
                "-frames:v", str(CLIP), "-pix_fmt", "yuyv422", "-f", "rawvideo", clip], check=True)
with open(os.path.join(D, "cameras.cfg"), "w") as f:
    f.write("log %s\n" % LOG)
    f.write("node 0\ncard Emulated Camera\nbus usb-emu-0\nformat YUYV %dx%d %d %s\nbarcode\n" % (W, H, FPS, clip))
    f.write("node 2\ncard Plugged Camera\nbus usb-emu-2\nformat YUYV 640x480 30 %s\nfail streamon\npresent %s\n"
            % (clip, PLUGGED))
env = dict(os.environ, LD_PRELOAD=emulator, V4L2EMU_CONFIG=os.path.join(D, "cameras.cfg"), CORVANE_FRAME_TAP=TAP,
           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=1") + ":verify_asan_link_order=0")

host = Host(pphost, plugin, D, "camera", env)
try:
    host.start_page(D)
    cameras = host.reply({"command": "voip_enumDevices", "device_type": "video_capturing"})
    check(isinstance(cameras, list) and [(c["name"], c["uid"]) for c in cameras] == [("Emulated Camera", "usb-emu-0")],
          "voip_enumDevices lists the camera by card name and bus information (%s)" % cameras)
    host.send('call 1 {"command":"voip_setAccount","user_id":"alice"}')
    host.send('call 1 {"command":"voip_setDevice","device_type":"video_capturing","uid":"usb-emu-0"}')
    mark = host.last()
    started = time.monotonic()
    host.send('call 1 {"command":"voip_callStart","id":"bob","video":true}')
    host.wait("the camera's capability is reported", lambda: host.page("video_device_capability_changed", mark))
    status = host.wait("the camera's start is reported", lambda: [
        m for m in host.page("device_status_changed", mark)
        if m["payload"].get("device_type") == 2 and m["payload"].get("device_status") == 0])
    check(bool(status) and status[0]["payload"].get("uid") == "usb-emu-0", "device_status_changed names the camera")
    host.wait("the tap has preview frames", lambda: os.path.exists(os.path.join(TAP, "@preview_%dx%d.txt" % (W, H)))
              and len(open(os.path.join(TAP, "@preview_%dx%d.txt" % (W, H))).readlines()) >= 36)
    lines = emulator_lines()
    check(any(re.match(r"(TRY_FMT|S_FMT) YUYV 1280x720$", l) for l in lines),
          "the camera is asked for 1280x720 (%s)" % [l for l in lines if "FMT" in l])
    check("S_PARM 1/24" in lines, "and for 24 frames a second (%s)" % [l for l in lines if "PARM" in l])

    mark = host.last()
    host.send('call 1 {"command":"voip_enableOutgoingVideo","enable":false}')
    host.wait("outgoing video off stops the camera", lambda: "close" in emulator_lines()[len(lines):])
    after = emulator_lines()[len(lines):]
    check("STREAMOFF" in after and after.index("STREAMOFF") < after.index("close"),
          "STREAMOFF comes before the camera is closed (%s)" % after[:6])

    # A second camera plugged in.
    mark = host.last()
    open(PLUGGED, "w").close()
    udev_add(2)
    host.wait("the plugged camera is reported", lambda: [
        m for m in host.page("device_list_changed", mark) if m["payload"].get("device_type") == 2])
    cameras = host.reply({"command": "voip_enumDevices", "device_type": "video_capturing"})
    check(isinstance(cameras, list) and [c["uid"] for c in cameras] == ["usb-emu-0", "usb-emu-2"],
          "both cameras are listed (%s)" % cameras)

    # The plugged camera fails to stream while the call wants video.
    host.send('call 1 {"command":"voip_enableOutgoingVideo","enable":true}')
    mark = host.last()
    host.send('call 1 {"command":"voip_setDevice","device_type":"video_capturing","uid":"usb-emu-2"}')
    failed = host.wait("the failed start is reported", lambda: [
        m for m in host.page("device_status_changed", mark)
        if m["payload"].get("device_type") == 2 and m["payload"].get("device_status") == 5])
    check(bool(failed) and failed[0]["payload"].get("uid") == "usb-emu-2", "status 5 names the failing camera")
    code = host.finish()
    check(code == 0, "the host ran its page without a failed line (exit %d)" % code)
    host = None
finally:
    if host:
        host.proc.kill()

# The preview as the tap wrote it, against the camera's own frames.
base = os.path.join(TAP, "@preview_%dx%d" % (W, H))
if os.path.exists(base + ".y4m"):
    mode = stat.S_IMODE(os.stat(base + ".y4m").st_mode)
    check(mode == 0o600, "the tap's files are the owner's only (%o)" % mode)
    w, h, pictures = y4m_frames(base + ".y4m")
    ref_i420 = os.path.join(D, "camera.i420")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "%dx%d" % (W, H),
                    "-i", clip, "-pix_fmt", "yuv420p", "-f", "rawvideo", ref_i420], check=True)
    ref = np.fromfile(ref_i420, np.uint8).reshape(CLIP, W * H * 3 // 2)
    numbers = [stamp(p, w) for p in pictures]
    # The count starts again each time the camera is opened.
    restarts = sum(1 for a, b in zip(numbers, numbers[1:]) if b < a)
    check(all(b != a for a, b in zip(numbers, numbers[1:])) and restarts <= 1 and numbers[0] < 5,
          "each preview picture is a new camera frame, in order (%d pictures, stamps %s..%s)"
          % (len(numbers), numbers[:3], numbers[-3:]))
    got_path, ref_path = os.path.join(D, "got.y4m"), os.path.join(D, "ref.y4m")
    write_y4m(got_path, w, h, pictures)
    write_y4m(ref_path, W, H, [ref[n % CLIP] for n in numbers])
    value = psnr(got_path, ref_path, w, h)
    check(value >= 40, "the preview is the camera's picture: PSNR %.1f dB over %d pictures" % (value, len(pictures)))
else:
    check(False, "the tap wrote the preview (%s)" % os.listdir(TAP) if os.path.isdir(TAP) else "no tap folder")

if failures:
    for ext in (".out", ".err"):
        p = os.path.join(D, "camera" + ext)
        if os.path.exists(p):
            print("---- " + p)
            print(open(p, errors="replace").read()[-4000:])
    print("---- emulator log")
    print("\n".join(emulator_lines()[:60]))
    sys.exit(1)
shutil.rmtree(D, ignore_errors=True)
print("all camera checks passed")
