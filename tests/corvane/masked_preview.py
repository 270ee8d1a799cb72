#!/usr/bin/python3
"""The masked face in both builds' preview, on a private X display (the mask
renderer's GLX context) with the call windows on Mesa's surfaceless EGL.

For corvane and corvane_cpu, each in its host: the camera is the V4L2
emulator serving the six-second pan over python3-skimage's astronaut
(640x480 YUYV at 30 fps, frame numbers stamped in the top rows), the
settings CORVANE_MASK_ENGINE (the mask engine folder the build assembles)
and CORVANE_MASK (MASK, a mask.json) name the mask, and CORVANE_FRAME_TAP
taps what reaches the windows. The page adds a main and a secondary
element and sends the development command "call_start". Judged:
- the engine greets it ("call start pp hello :)"), the page hears the
  "@zambrel" session start (voip_sessionEvent, event 0)
  and voip_viewAdded for both elements; "call_stop" ends it (142) and
  removes both views;
- the threads named "#m.rudi" and "#m.facerec" during the call (the mask
  engine's and those its libraries made on them) have all ended when the
  host lists the threads left after the plug-in's shutdown;
- on the tapped "@preview" frames after the first second, the centroid of
  the mask's red dot (R > 200, G and B < 60) lies within 8 px of dlib's
  landmark 30 on at least 90 % of them, and no such red lies beyond 40 px
  (leaving out red the camera's own frame of that stamp nearly shows:
  where the mask draws nothing the camera's pixels pass unchanged);
- each dump of the secondary element (640x480, the preview over the whole
  area) shows the tapped frame whose stamp it carries: ImageMagick PSNR
  >= 25 dB against it (stamped rows cropped), and its own dot within 8 px
  of that frame's.
With --no-dot an empty mask.json is loaded in MASK's place, a mask that
draws nothing (the harness's own check): the same run must find the dot on
none of the frames and no red in the dumps.

usage: masked_preview.py PPHOST CORVANE CORVANE_CPU V4L2_EMULATOR LANDMARK_ORACLE MASK_ENGINE_DIR MASK
                         PHOTOS_SCRIPT [--no-dot] [--keep=DIR]"""
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "masks", "facerec"))
from pan_oracle import FPS, H, NEAR, W, dot_at_nose, make_pan, mask_red, red_pixels  # noqa: E402
from page_host import Host, check, failures, finish, thread_names  # noqa: E402
from tap_frames import stamp, write_y4m, y4m_frames  # noqa: E402

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
pphost, gles2_plugin, cpu_plugin, emulator, oracle, engine, mask, photos = ARGS[:8]
NO_DOT = "--no-dot" in sys.argv
KEEP = next((a.split("=", 1)[1] for a in sys.argv[1:] if a.startswith("--keep=")), None)
D = KEEP or tempfile.mkdtemp(prefix="masked_preview_")
SECONDS = 5.0
DUMPS = 3
ZAMBREL_STARTED, ZAMBREL_ENDED = 0, 142
# The fewest preview pictures a second judged: a masked camera sends those its face worker analysed, on two busy
# cores 9 to 13 a second.
MIN_RATE = 5


def session_events(host, peer):
    return [m["payload"].get("session_event") for m in host.page("voip_sessionEvent")
            if m["payload"].get("user_id") == peer]


def red_centroid(png):
    found = red_pixels([png], [(0.0, 0.0)])
    return found[0][0] if found else None


def judge_dump(name, png, tapped, dotted):
    """A window dump against the tapped frame whose stamp it shows."""
    grey = np.asarray(Image.open(png).convert("L"), dtype=float)
    ww, wh = grey.shape[1], grey.shape[0]
    number = stamp(grey, ww)
    frame = tapped.get(number)
    if frame is None:
        check(False, "%s: %s carries stamp %d, a frame the tap saw" % (name, os.path.basename(png), number))
        return
    ref_y4m, ref_png = png + ".ref.y4m", png + ".ref.png"
    write_y4m(ref_y4m, W, H, [frame])
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", ref_y4m, "-vf", "scale=%d:%d:flags=area" % (ww, wh),
                    "-frames:v", "1", ref_png], check=True)
    block = max(1, 8 * ww // W)
    crop = "%dx%d+0+%d" % (ww, wh - 2 * block, 2 * block)
    out = subprocess.run(["compare", "-metric", "PSNR", "(", png, "-alpha", "off", "-crop", crop, ")",
                          "(", ref_png, "-crop", crop, ")", "null:"], capture_output=True, text=True).stderr
    try:
        value = float(out.split()[0])
    except (ValueError, IndexError):
        value = float("inf") if out.startswith("inf") else 0.0
    check(value >= 25, "%s: %s shows the tapped frame %d (PSNR %.1f dB)" % (name, os.path.basename(png), number, value))
    ours, theirs = red_centroid(png), red_centroid(ref_png)
    if not dotted:
        check(ours is None, "%s: %s has no red dot (%s)" % (name, os.path.basename(png), ours))
        return
    check(ours is not None and theirs is not None and math.hypot(ours[0] - theirs[0], ours[1] - theirs[1]) <= NEAR,
          "%s: %s shows the frame's dot, at %s against %s" % (name, os.path.basename(png), ours, theirs))


def camera_red(pan):
    """own(n) for dot_at_nose: where the camera's own frame of the n-th
    tapped picture's stamp is nearly as red as the dot (her suit's patches),
    grown a little. Where the mask draws nothing the picture keeps the
    camera's pixels, and such red is not the dot's."""
    frames = open(pan, "rb").read()
    size = W * H * 2
    count = len(frames) // size

    def own(pictures, n):
        number = stamp(pictures[n], W)
        if number is None or not count:
            return None
        p = np.frombuffer(frames, np.uint8, size, (number % count) * size).reshape(H, W // 2, 4).astype(float)
        y = np.empty((H, W))
        y[:, 0::2], y[:, 1::2] = p[..., 0], p[..., 2]
        y -= 16
        u, v = p[..., 1].repeat(2, 1) - 128, p[..., 3].repeat(2, 1) - 128
        rgb = np.clip(np.dstack([1.164 * y + 1.596 * v, 1.164 * y - 0.392 * u - 0.813 * v, 1.164 * y + 2.017 * u]),
                      0, 255)
        return mask_red(rgb, 4, 170, 90)
    return own


def run(name, plugin, camera_cfg, pan):
    folder = os.path.join(D, name)
    os.makedirs(folder)
    tap = os.path.join(folder, "tap")
    # LeakSanitizer's tracer, which records dynamic TLS blocks through
    # __tls_get_addr, can read a bogus one at exit once a plug-in has loaded
    # Mesa's EGL itself; the leak check stays on.
    env = dict(os.environ, EGL_PLATFORM="surfaceless", LD_PRELOAD=emulator, V4L2EMU_CONFIG=camera_cfg,
               CORVANE_FRAME_TAP=tap, CORVANE_MASK_ENGINE=engine, CORVANE_MASK=mask,
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=1") +
               ":verify_asan_link_order=0:intercept_tls_get_addr=0")
    host = Host(pphost, plugin, folder, name, env)
    dumps = []
    named = []
    try:
        for line in ("create 1", "create 2", "view 1 320 240", "view 2 %d %d" % (W, H),
                     'handshake 1 {"instance_type":"main","voip_path":"%s/data"}' % folder,
                     "expect-out 'successfully initialized Voip2 instance' 30000",
                     'handshake 2 {"instance_type":"secondary"}',
                     'call 1 {"command":"voip_setAccount","id":"alice"}',
                     'call 1 {"command":"call_start"}'):
            host.send(line)
        host.wait("%s: the mask preview starts (\"@zambrel\", event 0)" % name,
                  lambda: ZAMBREL_STARTED in session_events(host, "@zambrel"), 60)
        host.wait("%s: both views are added" % name, lambda: len(host.page("voip_viewAdded")) >= 2, 30)
        if plugin == cpu_plugin:
            host.send("wait-shown 2 30000")
        # The camera opens once the mask engine has loaded its face model: the
        # preview's time counts from its first frame.
        times = os.path.join(tap, "@preview_%dx%d.txt" % (W, H))
        host.wait("%s: the preview's frames reach the windows" % name,
                  lambda: os.path.exists(times) and os.path.getsize(times) > 0, 60)
        time.sleep(SECONDS / 2)
        for k in range(DUMPS):
            png = os.path.join(folder, "secondary_%d.png" % k)
            host.send("dump 2 %s" % png)
            dumps.append(png)
            time.sleep(SECONDS / 2 / DUMPS)
        # The mask engine's threads and those the libraries made on them (the
        # GL driver's on "m.rudi", OpenCV's pool on "m.facerec") carry their names.
        named = thread_names(host.proc.pid)
        host.send('call 1 {"command":"call_stop"}')
        host.wait("%s: the mask preview ends (142)" % name,
                  lambda: ZAMBREL_ENDED in session_events(host, "@zambrel"), 30)
        host.wait("%s: both views are removed" % name, lambda: len(host.page("voip_viewRemoved")) >= 2, 30)
    finally:
        code = host.finish()
    check(code == 0, "%s: the host ran its page (exit %d)" % (name, code))
    check("call start pp hello :)" in host.stderr(), "%s: the engine greets call_start" % name)
    # The host lists every thread not its own after the plug-in's shutdown.
    left = [l for l in host.stderr().splitlines() if l.startswith("pphost: plug-in thread still running")]
    check(named.count("#m.rudi") > 1 and named.count("#m.facerec") > 1 and not left,
          "%s: the %d \"#m.rudi\" and %d \"#m.facerec\" threads of the call all end before the plug-in is unloaded %s"
          % (name, named.count("#m.rudi"), named.count("#m.facerec"), left[:3]))
    events = session_events(host, "@zambrel")
    check(events[:1] == [ZAMBREL_STARTED] and events[-1:] == [ZAMBREL_ENDED],
          "%s: \"@zambrel\" starts with call_start and ends with call_stop (%s)" % (name, events))
    added = sorted(m["payload"].get("type") for m in host.page("voip_viewAdded"))
    removed = sorted(m["payload"].get("type") for m in host.page("voip_viewRemoved"))
    check(added == [1, 2] and removed == [1, 2], "%s: voip_viewAdded, then voip_viewRemoved, for the main and the "
          "secondary element (%s, %s)" % (name, added, removed))

    stream = os.path.join(tap, "@preview_%dx%d.y4m" % (W, H))
    if not os.path.exists(stream):
        check(False, "%s: the tap holds the preview at %dx%d (%s)" % (name, W, H,
                                                                      os.listdir(tap) if os.path.isdir(tap) else "none"))
        return
    _, _, pictures = y4m_frames(stream)
    own = camera_red(pan)
    judged, hits, strays = dot_at_nose(oracle, engine, stream, first=FPS, own=lambda n: own(pictures, n))
    share = hits / judged if judged else 0.0
    print("%s: preview frames judged %d, dot within 8 px of dlib's nose %d (%.1f %%), red beyond 40 px %d"
          % (name, judged, hits, 100 * share, strays), flush=True)
    # Enough of them to judge: how many a second a busy machine's face worker lets through is the benchmarks'.
    check(judged >= (SECONDS - 1) * MIN_RATE, "%s: the preview's frames after the first second are judged (%d, at "
          "least %d a second)" % (name, judged, MIN_RATE))
    if NO_DOT:
        check(hits == 0 and strays == 0, "%s: a mask that draws nothing leaves no dot (%d frames, %d red pixels)"
              % (name, hits, strays))
    else:
        check(share >= 0.9, "%s: the dot within 8 px of landmark 30 on >= 90 %% (%.1f %%)" % (name, 100 * share))
        check(strays == 0, "%s: no red beyond 40 px of landmark 30 (%d pixels)" % (name, strays))
    tapped = {}
    for p in pictures:
        tapped.setdefault(stamp(p, W), p)
    for png in dumps:
        if os.path.exists(png):
            judge_dump(name, png, tapped, not NO_DOT)
        else:
            check(False, "%s: %s was dumped" % (name, os.path.basename(png)))


def main():
    for tool in ("ffmpeg", "compare", "identify"):
        if not shutil.which(tool):
            check(False, "%s is installed (scripts/deps.sh)" % tool)
            return
    if not os.environ.get("DISPLAY"):
        check(False, "an X display for the mask renderer (run under xvfb-run)")
        return
    global mask
    if NO_DOT:
        mask = os.path.join(D, "empty", "mask.json")
        os.makedirs(os.path.dirname(mask))
        with open(mask, "w") as f:
            f.write("{}\n")
    pan = make_pan(photos, D, "yuyv")
    cfg = os.path.join(D, "camera.cfg")
    with open(cfg, "w") as f:
        f.write("node 0\ncard Emulated Camera\nbus usb-emu-0\nformat YUYV %dx%d %d %s\nbarcode\n" % (W, H, FPS, pan))
    run("corvane", gles2_plugin, cfg, pan)
    run("corvane_cpu", cpu_plugin, cfg, pan)


main()
finish(D, "all masked preview checks passed", bool(KEEP))
