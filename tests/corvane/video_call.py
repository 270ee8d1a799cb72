#!/usr/bin/python3
"""Two plug-ins hold a video call, each in its own host program joined by
the host's loopback messenger, each camera the V4L2 emulator with its own
pattern (640x480 YUYV at 30 fps, frame numbers stamped in the top rows,
every frame served logged with its time): alice calls with video, bob
accepts with video, for a few seconds with H.264 (the default), then again
with VP8 (CORVANE_ENGINE_CONFIG {"video.force_codec":"vp8"}).

Judged on each side's delivery tap (CORVANE_FRAME_TAP), the frames handed
to the call windows for the peer: each carries a stamp of the peer's
camera; ffmpeg finds them alike to the peer's source frames of those
stamps, scaled to the size shown (PSNR >= 32 dB, SSIM >= 0.90, stamped rows
cropped); the cleartext RTP dumps hold a video stream each way of the
codec's payload type (122 H.264, 120 VP8) with at most 2 % of it missing
(tshark); the peer's pictures keep coming (no gap over two seconds in the
second half of the call; how many a second, against the goal of 22 of 24,
is printed: a loaded sanitizer build drops frames at the encoder).
Each page adds its call window; a PNG dump of it mid-call shows
the peer's camera frame whose stamp it carries (luma PSNR >= 25 dB against
that source frame scaled to the window by ffmpeg, stamped rows cropped). The
median delay from the peer's camera (emulator log) to the window (tap) is
printed twice: over the receiver's first 64 pictures, which it shows as
they are decoded while it times them, and over the rest, held to their
render time (jitter margin, lip sync). The wire (dumpcap on loopback, as root) carries none of the
dumps' cleartext payloads: no sampled payload shares a 16-byte run with a
captured packet (tshark). The dumps also hold a voice stream each way
beside the video (packets only: no sound device is judged here).

The hosts run in network namespaces with coturn in a third (STUN), the
wire captured there, where that can be done; otherwise (never under
CI=true) on loopback.

With --relay the direct path between the namespaces is closed (only the
messenger's TCP is forwarded, and coturn's relays may not reach the
plug-ins' own addresses), the links' MTU is 1400 and each page hands its
plug-in the TURN server as the call's "ice_configuration": the same
pictures must arrive, both pages hear of a relayed path (25), and on the
links (tshark) every RTP packet of the dumps, each way, rides in TURN
framing from its sender to coturn and from coturn to its receiver, no
media or ZRTP goes between the plug-ins' own addresses (only the ICE
checks of the closed direct pairs do), no packet is an IP fragment and
none is longer than the links' MTU.

With --secondary each page adds its secondary window too (320x240, the
page's own camera), dumped beside the call window as <side>_secondary.png.
With --preview each page's handshake asks for the camera preview in the
call window, floating over the peer in a corner: the window's PSNR leaves
that corner out, and the corner's box is printed.

With --alice-pan alice's camera serves the six-second pan over
python3-skimage's astronaut instead (judged as her pattern would be). With
--alice-mask her plug-in loads a mask through its settings, one mask for
each codec's call in turn (CORVANE_MASK_ENGINE, CORVANE_MASK; the hosts then need an X display for
the mask renderer, as under xvfb-run), and with --dot-oracle the frames bob's
window is handed of her, after their first second, show the mask's red dot
(R > 200, G and B < 60) with its centroid within 8 px of dlib's landmark 30
on at least 85 % of them, no such red beyond 40 px.

Whatever is drawn in the mask's red at bob's is left out of the PSNR of
alice's pictures, and, for a mask that paints her face (a face-model
effect in its "effect_list"), where her face sweeps over the pan (dlib's
boxes on twelve of its frames, grown by a quarter); with --landmarks=TOOL,PREDICTOR (tools/face_landmarks and
dlib's 68-point model) the red's
centroid on her pictures at bob's is measured against dlib's nose tip
(landmark 30) on her camera's frames of the same stamps (its median within
a tenth of the width of dlib's face box, 8 px at least), and six of those
pictures are tiled into <codec>/alice_at_bob_strip.png.

Every camera of a run stamps its own range of frame numbers (the emulator's
stamp-base), so a stamp names one served frame of one camera of one call;
each camera's log must show every stamp served once.

Each call is judged once it has ended, beside the next call where the
process has four cores or more; at the end a table tells where each call's
time went.

usage: video_call.py PPHOST PLUGIN V4L2_EMULATOR [KEEP_DIR] [--loopback | --relay] [--seconds=N]
                     [--lifetime=S] [--codec=H264|VP8] [--codecs=H264,VP8] [--bob-plugin=PATH]
                     [--secondary] [--preview] [--window=WxH] [--alice-pan=PHOTOS_SCRIPT]
                     [--alice-mask=MASK_ENGINE_DIR,MASK_JSON[,MASK_JSON...] [--dot-oracle=LANDMARK_ORACLE]]
                     [--landmarks=TOOL,PREDICTOR] [--json=FILE] [--demo]
  KEEP_DIR     work there and keep the files (taps, dumps, window PNGs)
  --loopback   both hosts on loopback
  --relay      the call through coturn, the direct path closed
  --seconds=N  each codec's call lasts N seconds (6)
  --lifetime=S coturn grants allocations of at most S seconds
  --codec=C    that codec's call only
  --codecs=L   the codecs to call with, in order (H264,VP8)
  --bob-plugin=PATH bob's host loads this plug-in (the other build, say) instead of PLUGIN
  --secondary  each page adds its secondary window (its own camera) too
  --preview    each call window shows its own camera in a corner
  --window=WxH each call window's size (320x240)
  --alice-pan=S alice's camera is the pan over the photograph skimage_photos.sh S provides
  --alice-mask=E,M[,M2...] alice's plug-in loads mask M (a mask.json) from mask engine folder E
               (M2 in the second codec's call, and so on; the last for the calls after)
  --landmarks=TOOL,PREDICTOR  measure where the mask sits against dlib's nose tip
  --dot-oracle=O bob's pictures of alice must show the mask's dot at her nose (face_landmarks O)
  --json=FILE  the figures of each codec's call (pictures a second, delay, set-up)
  --demo       the demo's run: a step that cannot be done fails it (no call, no picture at a window, no
               mask on her face), a figure that moves with the machine's load is printed, not judged"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import json

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "media", "voice"))
sys.path.insert(0, os.path.join(HERE, "..", "masks", "facerec"))
from call_timing import rtp_payloads  # noqa: E402
from tap_frames import stamp, write_y4m, y4m_frames  # noqa: E402
from netns_lib import Network, ice_configuration, link_packets, namespaces_or_loopback, stop, turn_framing  # noqa: E402
from netns_lib import TURN_PORT  # noqa: E402
from page_host import Host, check, failures  # noqa: E402
from pan_oracle import PAN_FRAMES, dot_at_nose, make_pan, mask_red  # noqa: E402

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
pphost, plugin, emulator = ARGS[:3]
W, H, FPS, CLIP = 640, 480, 30, 60


def option(name, default, kind=int):
    return next((kind(a.split("=", 1)[1]) for a in sys.argv[1:] if a.startswith("--%s=" % name)), default)


SECONDS = option("seconds", 6)
LIFETIME = option("lifetime", None)
JSON = option("json", None, str)
RELAY = "--relay" in sys.argv
# The relayed call's links: the MTU the sessions assume until they have
# probed the path, so that a packet which does not leave room for SRTP and
# the relay's framing shows up as a fragment.
RELAY_MTU = 1400
KEEP = ARGS[3] if len(ARGS) > 3 else None
OPTIONS = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--") and "=" in a)
PLUGINS = {"alice": plugin, "bob": OPTIONS.get("bob-plugin", plugin)}
CODECS = [c for c in OPTIONS.get("codecs", "H264,VP8").split(",") if option("codec", c, str) == c]
# A host whose plug-in loads Mesa's EGL and GLES2 itself (the off-screen
# build): LeakSanitizer's tracer, which records dynamic TLS blocks through
# __tls_get_addr, reads a bogus one at exit there and dies (the leak check
# itself stays on).
TLS_OPTION = {p: (":intercept_tls_get_addr=0" if p != plugin else "") for p in PLUGINS.values()}
LOOPBACK = "--loopback" in sys.argv
SECONDARY = "--secondary" in sys.argv
PREVIEW = "--preview" in sys.argv
DEMO = "--demo" in sys.argv
WINDOW = tuple(int(x) for x in option("window", "320x240", str).split("x"))
PAN = OPTIONS.get("alice-pan")
# The mask engine folder, then the mask of each codec's call in turn (the
# last one for the calls after).
MASK = OPTIONS["alice-mask"].split(",") if "alice-mask" in OPTIONS else None


def figure(ok, what, done=True):
    """Judges a figure (a share lost, a likeness, a rate, where the mask
    sits); under --demo a figure off its goal is printed as a note and only
    `done`, that the step was done at all, is judged."""
    if DEMO and not ok and done:
        print("note " + what, flush=True)
        return
    check(ok and done, what)


def mask_of(codec):
    return MASK[1:][min(CODECS.index(codec), len(MASK) - 2)]


def paints_face(codec):
    """Whether the call's mask paints her whole face (a face-model effect in
    its effect list), not only a mark at the nose."""
    try:
        effects = json.load(open(mask_of(codec))).get("effect_list", []) if MASK else []
    except (OSError, ValueError):
        return False
    return any(isinstance(e, dict) and e.get("name") == "facemodel" for e in effects)
LANDMARKS = option("landmarks", None, str)
D = KEEP or tempfile.mkdtemp(prefix="video_call_")
SOURCES = {"alice": "pan" if PAN else "testsrc2", "bob": "mandelbrot"}
DOT_ORACLE = OPTIONS.get("dot-oracle")
# Frames in each side's camera clip, served in a loop.
CLIPS = {"alice": PAN_FRAMES if PAN else CLIP, "bob": CLIP}
PEER = {"alice": "bob", "bob": "alice"}
# The pictures a receiving video channel times (its jitter window) before
# it holds any to a render time.
DECODED_AS_THEY_COME = 64
# Where each camera's frame numbers start, by the call's place in the run:
# a quarter of the stamp's 16 bits each, over nine minutes of frames.
STAMP_SPAN = 1 << 14


def stamp_base(codec, side):
    return (2 * CODECS.index(codec) + (side == "bob")) * STAMP_SPAN


def compare(got, ref, w, h):
    """ffmpeg's PSNR and SSIM of `got` (w x h) against `ref` (640x480) scaled
    to that size, the stamped rows cropped."""
    crop = max(2, (16 * h // H + 1) // 2 * 2)
    c = "crop=%d:%d:0:%d" % (w, h - crop, crop)
    out = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", got, "-i", ref, "-lavfi",
                          "[1:v]scale=%d:%d:flags=area,split[r1][r2];[0:v]split[g1][g2];"
                          "[g1]%s[a];[r1]%s[b];[a][b]psnr;[g2]%s[x];[r2]%s[y];[x][y]ssim" % (w, h, c, c, c, c),
                          "-f", "null", "-"], capture_output=True, text=True).stderr
    p = re.search(r"PSNR.*average:([0-9.]+|inf)", out)
    s = re.search(r"SSIM.*All:([0-9.]+)", out)
    return (float(p.group(1)) if p else 0.0), (float(s.group(1)) if s else 0.0)


PAYLOAD = {"H264": 122, "VP8": 120}


def rtp_streams(dumps):
    """{SSRC: payload type, packets, first and last sequence number} of the
    RTP packets (RTCP's 72..79 left out) in cleartext dumps, by tshark."""
    streams = {}
    for dump in dumps:
        out = subprocess.run(["tshark", "-r", dump, "-T", "fields", "-e", "udp.payload"], capture_output=True,
                             text=True).stdout
        for field in out.split():
            p = bytes.fromhex(field.replace(":", ""))
            if len(p) < 12 or p[0] >> 6 != 2 or 72 <= (p[1] & 0x7F) <= 79:
                continue
            seq = int.from_bytes(p[2:4], "big")
            st = streams.setdefault(p[8:12], {"pt": p[1] & 0x7F, "packets": 0, "first": seq, "last": seq, "seen": set()})
            if seq in st["seen"]:
                continue
            st["seen"].add(seq)
            st["packets"] += 1
            if (seq - st["last"]) % 65536 < 32768:
                st["last"] = seq
            if (st["first"] - seq) % 65536 < 32768:
                st["first"] = seq
    for st in streams.values():
        del st["seen"]
    return streams


def rgb_of(picture, w, h):
    """An I420 picture (video range, BT.601) as h x w x 3 RGB floats."""
    y = picture[:w * h].reshape(h, w).astype(float) - 16
    u = picture[w * h:w * h * 5 // 4].reshape(h // 2, w // 2).repeat(2, 0).repeat(2, 1).astype(float) - 128
    v = picture[w * h * 5 // 4:].reshape(h // 2, w // 2).repeat(2, 0).repeat(2, 1).astype(float) - 128
    return np.clip(np.dstack([1.164 * y + 1.596 * v, 1.164 * y - 0.392 * u - 0.813 * v, 1.164 * y + 2.017 * u]), 0, 255)


def preview_box(got, ref):
    """(x0, y0, x1, y1) of the preview floating in a corner of the window:
    the rows and columns of the window's lower right quarter where a fifth
    or more of the pixels are far from the peer's frame it shows."""
    h, w = got.shape[:2]
    far = (np.abs(got - ref).max(axis=2) > 48)[h // 2:, w // 2:]
    cols, rows = np.nonzero(far.mean(axis=0) > 0.2)[0], np.nonzero(far.mean(axis=1) > 0.2)[0]
    if not len(cols) or not len(rows):
        return None
    box = w // 2 + cols[0], h // 2 + rows[0], w // 2 + cols[-1] + 1, h // 2 + rows[-1] + 1
    # A few stray pixels are no preview.
    return box if (box[2] - box[0]) * (box[3] - box[1]) >= w * h / 40 else None


def window_psnr(work, side, base, clip, frames, masked_by=None):
    """Luma PSNR of `side`'s call window (its PNG dump, which shows the peer
    over the whole window) against the peer's camera frame whose stamp it shows,
    scaled to the window by ffmpeg: the stamped rows, the preview's corner
    (with --preview) and the mask's red left out (and, where the call of
    `masked_by` paints her face, the face's sweep). (stamp, dB, preview box)."""
    from PIL import Image
    png = os.path.join(work, side + "_window.png")
    if not os.path.exists(png):
        return None, 0.0, None
    got = np.asarray(Image.open(png).convert("RGB"), dtype=float)
    grey = np.asarray(Image.open(png).convert("L"), dtype=float)
    ww, wh = grey.shape[1], grey.shape[0]
    block = max(1, 8 * ww // W)
    number = stamp(grey, ww)
    ref_png = os.path.join(work, side + "_window_ref.png")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "%dx%d" % (W, H),
                    "-i", clip, "-vf", "select=eq(n\\,%d),scale=%d:%d:flags=area" % ((number - base) % frames,
                                                                                    ww, wh),
                    "-frames:v", "1", ref_png], check=True)
    ref = np.asarray(Image.open(ref_png).convert("RGB"), dtype=float)
    keep = np.ones((wh, ww), bool)
    keep[:2 * block] = False
    box = preview_box(got, ref) if PREVIEW else None
    if box:
        # Its rounded edge and shadow a few pixels round it.
        keep[max(0, box[1] - 4):box[3] + 4, max(0, box[0] - 4):box[2] + 4] = False
    keep &= ~mask_red(got, 4)
    painted = painted_area(masked_by, ww, wh) if masked_by else None
    if painted is not None:
        keep &= ~painted
    # On luma: the window's own chroma filter smooths a pattern's coloured
    # edges otherwise than ffmpeg's scaler, which is not what is judged here.
    luma = np.asarray(Image.open(ref_png).convert("L"), dtype=float)
    mse = ((grey - luma) ** 2)[keep].mean() if keep.any() else 0.0
    return number, (10 * np.log10(255 ** 2 / mse) if mse > 0 else 99.0), box


def mask_offsets(codec, pictures, w, h, frames):
    """Where the mask's red sits on alice's pictures at bob's against dlib's
    nose tip on her camera's frames of the same stamps: [(offset in pixels of
    the camera's 640x480 or None without red, picture, width of dlib's face
    box in those pixels)] of up to 12 pictures spread over the call after its
    first second and from the first picture showing the mask (a busy
    machine's face worker finds her face later than that; when is printed),
    and how many were tried. `pictures`: [(stamp, picture, time)]; `frames`:
    the camera's frames (I420) of those stamps."""
    start = pictures[0][2] + 1000
    shown = next((t for _, picture, t in pictures if mask_red(rgb_of(picture, w, h), 4).any()), None)
    if shown is not None:
        print("%s alice->bob: the mask first shows %.0f ms after her first picture at bob's" % (
            codec, shown - pictures[0][2]))
        start = max(start, shown)
    late = [i for i, (_, _, t) in enumerate(pictures) if t >= start]
    chosen = late[::max(1, len(late) // 12)][:12]
    sources = os.path.join(D, codec, "alice_judged.y4m")
    write_y4m(sources, W, H, [frames[i] for i in chosen])
    tool, predictor = LANDMARKS.split(",", 1)
    lines = subprocess.run([tool, "--box", predictor, sources], capture_output=True, text=True,
                           check=True).stdout.split("\n")
    faces = [[float(x) for x in line.split()[1:8]] for line in lines if line.strip()]
    out = []
    for i, (count, x, y, left, top, right, bottom) in zip(chosen, faces):
        if count < 1:
            continue
        # The mask's red within her face box (the photograph has red of its
        # own elsewhere: the flag on her sleeve).
        red = mask_red(rgb_of(pictures[i][1], w, h))
        box = np.zeros_like(red)
        box[max(0, int(top * h / H)):int(bottom * h / H) + 1, max(0, int(left * w / W)):int(right * w / W) + 1] = True
        ys, xs = np.nonzero(red & box)
        offset = None
        if len(xs):
            offset = float(np.hypot(xs.mean() * W / w - x, ys.mean() * H / h - y))
        out.append((offset, pictures[i][1], right - left))
    return out, len(chosen)


def start_capture(work, net):
    """dumpcap for the plug-ins' UDP (root only): on the middle namespace's
    links, or on loopback; or None."""
    if net:
        proc, ok = net.capture(os.path.join(work, "wire.pcapng"), os.path.join(work, "dumpcap.log"))
        check(ok, "dumpcap captures the middle namespace's links")
        return proc
    if os.geteuid() != 0 or not shutil.which("dumpcap"):
        check(os.environ.get("CI") != "true", "the wire can be captured (root, dumpcap)")
        return None
    log = os.path.join(work, "dumpcap.log")
    proc = subprocess.Popen(["dumpcap", "-i", "lo", "-B", "64", "-f", "udp", "-w", os.path.join(work, "wire.pcapng"),
                             "-q"], stdout=subprocess.DEVNULL, stderr=open(log, "w"))
    deadline = time.monotonic() + 10
    while "Capturing on" not in open(log).read() and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.3)
    return proc


def wire_leaks(capture, dumps, sample=300):
    """(packets on the wire, cleartext payloads sampled, how many of those
    share a 16-byte run with a packet on the wire). Every run of the few
    sampled payloads is indexed and the many wire packets are read at every
    eighth byte: any shared stretch of 23 bytes or more is found, at an
    eighth of the look-ups of reading the wire at every byte."""
    clear = [p for d in dumps for p in rtp_payloads(d)]
    clear = clear[::max(1, len(clear) // sample)]
    runs = {}
    for n, p in enumerate(clear):
        for i in range(len(p) - 15):
            runs.setdefault(p[i:i + 16], n)
    out = subprocess.run(["tshark", "-r", capture, "-T", "fields", "-e", "udp.payload"], capture_output=True,
                         text=True).stdout
    wire = [bytes.fromhex(x) for x in out.split()]
    found = set()
    for p in wire:
        for i in range(0, len(p) - 15, 8):
            n = runs.get(p[i:i + 16])
            if n is not None:
                found.add(n)
    return len(wire), len(clear), len(found)


def served(log):
    """{frame number: monotonic ms} of an emulator log."""
    out = {}
    for line in open(log):
        m = re.match(r"frame (\d+) ([0-9.]+)$", line)
        if m:
            out.setdefault(int(m.group(1)), float(m.group(2)))
    return out


# The engine's account of its video pictures, stage by stage (ms): what the
# sender prints of its own pictures, what the receiver prints of its peer's.
SENT_STAGES = ("capture to the encoder", "in the encoder", "paced out")
RECEIVED_STAGES = ("first packet to complete", "to decoded", "to due", "due to the window")
SENT_RE = re.compile(r"video sent pictures: capture to the encoder (-?\d+) ms, in the encoder (-?\d+) ms, paced out "
                     r"(-?\d+) ms, first to last packet (-?\d+) ms \(median of (\d+) pictures\)")
RECEIVED_RE = re.compile(r"video channel \d+: received pictures: first packet to complete (-?\d+) ms, to decoded "
                         r"(-?\d+) ms, to due (-?\d+) ms, due to the window (-?\d+) ms \(median of (\d+) pictures\); "
                         r"render delay (-?\d+) ms: jitter (-?\d+) ms, retransmission allowance (-?\d+) ms")
# The pictures each account is a median over (the engine's window).
ACCOUNT_PICTURES = 64
# How far the stages may be from the delay measured at the window.
ACCOUNT_MS = 20
# How far the sender's send stages or the receiver's capture-to-window delay
# may move over the account's pictures (10th to 90th percentile), and the send
# stages between the sender's last pictures and those the receiver showed
# last, for the two sides' shares to be summed (`account_apart`).
ACCOUNT_STEADY_MS = 8


def stage_account(sender_err, receiver_err):
    """({stage: ms} of the last account each side printed (the sender's of
    its pictures, the receiver's of the peer's, at their channels' end), the
    receiver's render delay and its jitter and allowance) or None."""
    try:
        sent = SENT_RE.findall(open(sender_err, errors="replace").read())
        got = RECEIVED_RE.findall(open(receiver_err, errors="replace").read())
    except OSError:
        return None
    if not sent or not got:
        return None
    stages = dict(zip(SENT_STAGES, (int(x) for x in sent[-1][:3])))
    stages.update(zip(RECEIVED_STAGES, (int(x) for x in got[-1][:4])))
    render = dict(zip(("render delay", "jitter", "allowance"), (int(x) for x in got[-1][5:8])))
    return stages, render


def account_apart(shown, left):
    """Why the two sides' accounts do not sum to the delay of the same
    pictures, or None. `shown`: [(ms at the window, 90 kHz timestamp)] of the
    receiver's last pictures (its tap); `left`: the sender's [(timestamp, ms
    its first packet left)] (its dump, `sent_video`).

    Each side's shares add up to its own median picture. The sum of the two
    medians is the median whole where one side holds still over the same
    pictures: the sender's stages (a steady encoder), or the receiver's delay
    from capture to the window (a picture long in the sender is then as much
    shorter in the receiver). Where both move (a busy encoder, the render
    delay following it), or the call's end leaves the sender a tail of
    pictures the receiver never showed, the two medians are of different
    pictures and their sum is no picture's."""
    def spread(values):
        values = sorted(values)
        return values[len(values) * 9 // 10] - values[len(values) // 10]

    def signed(ticks):
        return (ticks + 2 ** 31) % 2 ** 32 - 2 ** 31
    if not left:
        return "the sender's dump holds no picture"
    # The timestamp is the capture millisecond times 90 (one clock here); the
    # dump's times are on a clock of their own, so only the send stages'
    # differences between pictures are known.
    whole = spread(signed(int(at) * 90 - ts) / 90 for at, ts in shown)
    base = left[0][0]
    send = {ts: at - (base + signed(ts - base)) / 90 for ts, at in left}
    theirs = [send[ts] for _, ts in shown if ts in send]
    if len(theirs) < len(shown) * 0.9:
        return "%d of the %d pictures shown are not in the sender's dump" % (len(shown) - len(theirs), len(shown))
    send_moved = spread(theirs)
    if min(whole, send_moved) > ACCOUNT_STEADY_MS:
        return ("over those pictures the sender's stages moved by %.0f ms and the receiver's capture-to-window "
                "delay by %.0f ms" % (send_moved, whole))
    tail = statistics.median(send[ts] for ts, _ in left[-len(shown):]) - statistics.median(theirs)
    if abs(tail) > ACCOUNT_STEADY_MS:
        return ("the sender's last pictures took %+.0f ms in its send stages against those the receiver showed "
                "last" % tail)
    return None


def sent_video(dumps):
    """What a side's cleartext dumps show of the video it sent (tshark; its
    "dst:" interfaces): ({SSRC: how many video packets left, the first time,
    behind a later one}, {SSRC: [(90 kHz timestamp, ms its first packet
    left)] in the order the pictures left}). A picture's packets leave in
    sequence order, and no picture overtakes an earlier one. What arrives is
    left out: a relay on a busy machine may reorder it, and the receiver is
    made for that. The times are on the dump's own clock: only the
    differences between them mean anything."""
    out, pictures = {}, {}
    for dump in dumps:
        last, seen = {}, set()
        fields = subprocess.run(["tshark", "-r", dump, "-Y", 'frame.interface_name matches "^dst:"', "-T",
                                 "fields", "-e", "frame.time_epoch", "-e", "udp.payload"], capture_output=True,
                                text=True).stdout.split()
        for at, field in zip(fields[::2], fields[1::2]):
            p = bytes.fromhex(field)
            if len(p) < 12 or p[0] >> 6 != 2 or (p[1] & 0x7F) not in PAYLOAD.values():
                continue
            ssrc, seq = p[8:12], int.from_bytes(p[2:4], "big")
            if (ssrc, seq) in seen:
                continue
            seen.add((ssrc, seq))
            behind = ssrc in last and (seq - last[ssrc]) % 65536 > 32768
            out[ssrc] = out.get(ssrc, 0) + behind
            if not behind:
                last[ssrc] = seq
            pictures.setdefault(ssrc, {}).setdefault(int.from_bytes(p[4:8], "big"), float(at) * 1000)
    return out, {ssrc: list(left.items()) for ssrc, left in pictures.items()}


def dump_rtp(dumps):
    """{SSRC: {sequence numbers}} of the RTP packets in cleartext dumps."""
    out = {}
    for dump in dumps:
        for field in subprocess.run(["tshark", "-r", dump, "-T", "fields", "-e", "udp.payload"],
                                    capture_output=True, text=True).stdout.split():
            p = bytes.fromhex(field)
            if len(p) >= 12 and p[0] >> 6 == 2 and not 72 <= (p[1] & 0x7F) <= 79:
                out.setdefault(p[8:12], set()).add(int.from_bytes(p[2:4], "big"))
    return out


def check_relayed(codec, work, dumps):
    """What crossed the links of the relayed call (tshark): every RTP packet
    a side's dump shows received went from its sender to coturn and from
    coturn to it in TURN framing (ChannelData or a Send/Data indication; the
    capture may miss 0.5 %), and what a side sent left for coturn so (a
    loaded machine may lose 1 %); the
    plug-ins' own addresses exchanged nothing but ICE checks; no fragment,
    nothing over the links' MTU; and coturn's log tells its allocations and
    channel bindings."""
    hosts = {Network.host_ip(side): side for side in ("alice", "bob")}
    packets = link_packets(os.path.join(work, "wire.pcapng"))
    # (from, to): {SSRC: {sequence numbers}} of the RTP inside TURN framing.
    relayed, framing, direct = {}, {}, []
    for pk in packets:
        src, dst = hosts.get(pk["src"][0]), hosts.get(pk["dst"][0])
        if src and dst:
            direct.append(pk)
            continue
        if pk["fragment"] or not (src and pk["dst"][1] == TURN_PORT or dst and pk["src"][1] == TURN_PORT):
            continue
        kind, inner = turn_framing(pk["payload"])
        if kind == "stun" or kind == "raw":
            continue
        framing[kind] = framing.get(kind, 0) + 1
        if len(inner) >= 12 and inner[0] >> 6 == 2 and not 72 <= (inner[1] & 0x7F) <= 79:
            way = (src or "coturn", dst or "coturn")
            relayed.setdefault(way, {}).setdefault(inner[8:12], set()).add(int.from_bytes(inner[2:4], "big"))
    try:
        dropped = sum(int(d) for d in re.findall(r"received/dropped on interface '[^']*': \d+/(\d+)",
                                                  open(os.path.join(work, "dumpcap.log")).read()))
    except OSError:
        dropped = 0
    dumped = {side: dump_rtp([d for d in dumps if os.sep + side + os.sep in d]) for side in ("alice", "bob")}
    sent = {}
    for side in ("alice", "bob"):
        peer = PEER[side]
        mine = set(relayed.get((side, "coturn"), {}))
        # Whatever the peer received of this side's streams travelled both
        # legs. The capture may miss a few where packets come fast (a burst
        # of some 30 on one link at full rate in the release build, with no
        # drop reported): what it reports dropped, or 0.5 %, is forgiven.
        got = {ssrc: seqs for ssrc, seqs in dumped[peer].items() if ssrc in mine}
        total = sum(len(seqs) for seqs in got.values())
        missing = [sum(len(seqs - relayed.get(leg, {}).get(ssrc, set())) for ssrc, seqs in got.items())
                   for leg in ((side, "coturn"), ("coturn", peer))]
        check(len(got) >= 2 and total > 500 and max(missing) <= max(dropped, total // 200),
              "%s %s->%s: each of the %d RTP packets of %d streams %s received went %s->coturn and coturn->%s in "
              "TURN framing (not: %s; the capture dropped %d)" % (codec, side, peer, total, len(got), peer, side,
                                                                   peer, missing, dropped))
        # What the side sent left for coturn, but for what a loaded machine
        # loses before the wire.
        mine_sent = {ssrc: seqs for ssrc, seqs in dumped[side].items() if ssrc in mine}
        total = sum(len(seqs) for seqs in mine_sent.values())
        lost = sum(len(seqs - relayed[(side, "coturn")][ssrc]) for ssrc, seqs in mine_sent.items())
        check(total > 500 and lost <= max(dropped, total // 100),
              "%s %s: %d of the %d RTP packets of its dump left for coturn in TURN framing (at most 1 %% lost)"
              % (codec, side, total - lost, total))
        sent.update(dumped[side])
    unknown = [ssrc.hex() for ssrc in sent if not any(ssrc in v for v in relayed.values())]
    check(not unknown, "%s: every stream of the dumps crossed the relay (not: %s)" % (codec, unknown))
    checks = [pk for pk in direct if turn_framing(pk["payload"]) == ("stun", 0x0001)]
    check(len(direct) == len(checks), "%s: between the plug-ins' own addresses only ICE checks (%d of %d packets)"
          % (codec, len(checks), len(direct)))
    fragments = sum(1 for pk in packets if pk["fragment"])
    longest = max((pk["ip_len"] for pk in packets), default=0)
    check(packets and fragments == 0 and longest <= RELAY_MTU,
          "%s: of %d packets on the links none is an IP fragment (%d are), the longest %d bytes (MTU %d); framing %s"
          % (codec, len(packets), fragments, longest, RELAY_MTU, framing))
    try:
        log = open(os.path.join(work, "turn.log"), errors="replace").read()
    except OSError:
        log = ""
    allocations = len(re.findall(r"ALLOCATE processed, success", log))
    binds = len(re.findall(r"CHANNEL_BIND processed, success", log))
    # A refresh to lifetime 0 gives the allocation back at the end.
    granted = [int(x) for x in re.findall(r": new, .*lifetime=(\d+)", log)]
    refreshes = [int(x) for x in re.findall(r": refreshed, .*lifetime=(\d+)", log) if int(x)]
    check(allocations >= 2 and binds >= 2, "%s: coturn's log: %d allocations (lifetimes %s s), %d channel bindings, "
          "%d refreshes" % (codec, allocations, granted, binds, len(refreshes)))
    FIGURES.setdefault(codec, {}).update(lifetimes=granted, refreshes=len(refreshes), direct_checks=len(checks),
                                         longest_packet=longest)


_CLIPS = {}


def camera_clips():
    """{side: its camera clip's frames (I420)}, the clips (<side>.yuyv under
    D/clips) made once a run, both sides' at once."""
    if _CLIPS:
        return _CLIPS
    work = os.path.join(D, "clips")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    def make(side):
        clip = os.path.join(work, side + ".yuyv")
        if PAN and side == "alice":
            os.rename(make_pan(PAN, work, "yuyv"), clip)
        else:
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                            "%s=s=%dx%d:r=%d" % (SOURCES[side], W, H, FPS), "-frames:v", str(CLIP),
                            "-pix_fmt", "yuyv422", "-f", "rawvideo", clip], check=True)
        i420 = subprocess.run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s",
                               "%dx%d" % (W, H), "-i", clip, "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"],
                              capture_output=True, check=True).stdout
        return np.frombuffer(i420, np.uint8).reshape(CLIPS[side], W * H * 3 // 2)
    with ThreadPoolExecutor(2) as pool:
        _CLIPS.update(zip(("alice", "bob"), pool.map(make, ("alice", "bob"))))
    if PAN and LANDMARKS and any(paints_face(c) for c in CODECS):
        # Beside the first call: the judge wants it only afterwards.
        _SWEEP.append(ThreadPoolExecutor(1).submit(face_sweep, _CLIPS["alice"], work))
    return _CLIPS


_SWEEP = []


def face_sweep(frames, work):
    """(left, top, right, bottom) in the camera's pixels: the union of dlib's
    face boxes on twelve frames spread over alice's clip, grown by a quarter
    of its width and height each way: where a mask that paints her face may
    draw, as her face moves over the clip."""
    path = os.path.join(work, "sweep.y4m")
    write_y4m(path, W, H, frames[::max(1, len(frames) // 12)])
    tool, predictor = LANDMARKS.split(",", 1)
    lines = subprocess.run([tool, "--box", predictor, path], capture_output=True, text=True,
                           check=True).stdout.split("\n")
    os.remove(path)
    boxes = [[int(v) for v in line.split()[4:8]] for line in lines if line.strip() and int(line.split()[1]) >= 1]
    if not boxes:
        return None
    left, top = min(b[0] for b in boxes), min(b[1] for b in boxes)
    right, bottom = max(b[2] for b in boxes), max(b[3] for b in boxes)
    gx, gy = (right - left) // 4, (bottom - top) // 4
    return max(0, left - gx), max(0, top - gy), min(W, right + gx), min(H, bottom + gy)


def painted_area(codec, w, h):
    """Where the call's mask may paint alice's face in a picture of w x h (a
    boolean array), or None for a mask that marks the nose only."""
    if not paints_face(codec) or not _SWEEP or not _SWEEP[0].result():
        return None
    left, top, right, bottom = _SWEEP[0].result()
    area = np.zeros((h, w), bool)
    area[top * h // H:-(-bottom * h // H), left * w // W:-(-right * w // W)] = True
    return area


FIGURES = {}
# Seconds each step of each codec's call took, in order, for the table at the end.
STEPS = {}
_since = {}


def took(codec, what):
    now = time.monotonic()
    STEPS.setdefault(codec, []).append((what, now - _since[codec]))
    _since[codec] = now


def run(codec, config):
    work = os.path.join(D, codec)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    hosts, dumped = {}, {}
    refs = camera_clips()
    for node, side in enumerate(("alice", "bob")):
        clip = os.path.join(work, side + ".yuyv")
        # Each call's folder holds the clips its cameras served.
        os.link(os.path.join(D, "clips", side + ".yuyv"), clip)
        with open(os.path.join(work, side + ".cfg"), "w") as f:
            f.write("log %s/%s_camera.log\n" % (work, side))
            f.write("node %d\ncard Camera %s\nbus usb-emu-%s\nformat YUYV %dx%d %d %s\nbarcode\nstamp-base %d\n"
                    % (node, side, side, W, H, FPS, clip, stamp_base(codec, side)))
    took(codec, "the camera clips")
    port_file = os.path.join(work, "port")
    net = turn = None
    if not LOOPBACK:
        net = Network("vc%d" % (os.getpid() % 100000), work)
        net.make(RELAY_MTU if RELAY else None)
        turn, ok = net.turnserver(verbose=RELAY, lifetime=LIFETIME)
        check(ok, "coturn listens in the middle namespace")
    capture = start_capture(work, net)
    took(codec, "namespaces, coturn, the capture")
    for side in ("alice", "bob"):
        # The off-screen build draws on EGL's default display: Mesa's
        # surfaceless platform, as no X server runs here.
        env = dict(os.environ, EGL_PLATFORM=os.environ.get("EGL_PLATFORM", "surfaceless"), LD_PRELOAD=emulator, V4L2EMU_CONFIG=os.path.join(work, side + ".cfg"),
                   CORVANE_FRAME_TAP=os.path.join(work, side + "_tap"), CORVANE_ENGINE_CONFIG=config,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=1") + ":verify_asan_link_order=0" +
                   TLS_OPTION[PLUGINS[side]])
        if MASK and side == "alice":
            env.update(CORVANE_MASK_ENGINE=MASK[0], CORVANE_MASK=mask_of(codec))
        if net:
            env.pop("CORVANE_ICE_LOOPBACK", None)
            env["CORVANE_STUN_HOST"] = Network.mid_ip(side)
        else:
            env["CORVANE_ICE_LOOPBACK"] = "1"
        address = Network.host_ip("alice") if net else "127.0.0.1"
        extra = ["--account", side, "--quiet-page"]
        extra += (["--messenger-serve", address + ":0", "--messenger-port-file", port_file] if side == "alice" else
                  ["--messenger-connect", address + ":" + open(port_file).read().strip()])
        hosts[side] = Host(pphost, PLUGINS[side], work, side, env, extra, net.exec_prefix(side) if net else ())
        if side == "alice":
            deadline = time.monotonic() + 20
            while not (os.path.exists(port_file) and os.path.getsize(port_file)) and time.monotonic() < deadline:
                time.sleep(0.05)
            if RELAY:
                net.relay_only(int(open(port_file).read().strip()))
    try:
        for side, host in hosts.items():
            host.start_page(os.path.join(work, side), WINDOW, {"show_preview": True} if PREVIEW else None)
            host.send('call 1 {"command":"voip_mainWindowAdd"}')
            if SECONDARY:
                for line in ("create 2", "view 2 320 240", 'handshake 2 {"instance_type":"secondary"}',
                             'call 1 {"command":"voip_secondaryWindowAdd"}'):
                    host.send(line)
            host.send('call 1 {"command":"voip_setAccount","id":"%s"}' % side)
            host.send('call 1 {"command":"voip_enableRtpDump","enable":true}')
            host.send('call 1 {"command":"voip_setDevice","device_type":"video_capturing","uid":"usb-emu-%s"}' % side)
            host.send('call 1 {"command":"voip_enableOutgoingVideo","enable":true}')
            host.send("wait-account %s 20000" % PEER[side])
        alice, bob = hosts["alice"], hosts["bob"]
        # A host on a busy machine may take a while to load its plug-in: the
        # call starts once both have run their set-up.
        for side, host in hosts.items():
            host.wait("%s %s's host has run its set-up" % (codec, side),
                      lambda host=host: [m for m in host.messages() if m.get("dir") == "in" and
                                         isinstance(m.get("payload"), dict) and
                                         m["payload"].get("command") == "voip_enableOutgoingVideo"], 120)
        took(codec, "the hosts load their plug-ins")
        started = time.monotonic() * 1000
        alice.send('call 1 {"command":"voip_callStart","id":"bob","video":true}')
        if RELAY:
            for line in ice_configuration("alice", "bob", 30000):
                alice.send(line)
        bob.wait("bob is called", lambda: [m for m in bob.page("voip_sessionEvent")
                                           if m["payload"].get("session_event") in (2, 3)])
        bob.send('call 1 {"command":"voip_callAccept","id":"alice","video":true}')
        if RELAY:
            for line in ice_configuration("bob", "alice", 30000):
                bob.send(line)
        # Through the relay both pages must hear of the relayed path (25).
        for side in ("alice", "bob") if RELAY else ("alice",):
            hosts[side].wait("%s: the call connects at %s%s" % (codec, side, " through the relay (25)" if RELAY else ""),
                             lambda host=hosts[side]: [m for m in host.page("voip_sessionEvent") if
                                                       m["payload"].get("session_event") in
                                                       ((25,) if RELAY else (21, 23, 25))], 30)
        took(codec, "the call connects")
        # The call's seconds count from the first of the peer's pictures at
        # each side: a camera behind a mask engine that is still loading its
        # model starts late.
        for side, host in hosts.items():
            tap = os.path.join(work, side + "_tap")
            host.wait("%s: %s's window is handed %s's pictures" % (codec, side, PEER[side]),
                      lambda tap=tap, peer=PEER[side]: os.path.isdir(tap) and [
                          f for f in os.listdir(tap) if f.startswith(peer + "_") and f.endswith(".y4m") and
                          os.path.getsize(os.path.join(tap, f)) > W * H], 60)
        took(codec, "the first pictures")
        time.sleep(SECONDS)
        for side, host in hosts.items():
            # On the emulator's clock (CLOCK_MONOTONIC), for the preview's camera frame.
            dumped[side] = time.monotonic() * 1000
            host.send("dump 1 %s" % os.path.join(work, side + "_window.png"))
            if SECONDARY:
                host.send("dump 2 %s" % os.path.join(work, side + "_secondary.png"))
        time.sleep(0.5)
        alice.send('call 1 {"command":"voip_callStop"}')
        bob.wait("the call ends at bob", lambda: [m for m in bob.page("voip_sessionEvent")
                                                  if m["payload"].get("session_event") == 128])
        for side, host in hosts.items():
            if SECONDARY:
                host.send("destroy 2")
            code = host.finish()
            check(code == 0, "%s %s: the host ran its page (exit %d)" % (codec, side, code))
        hosts = {}
        took(codec, "the call, its end and the hosts' exit")
    finally:
        for host in hosts.values():
            host.proc.kill()
        stop(capture)
        stop(turn)
        if net:
            net.drop()

    capture = capture is not None

    def judge():
        """What the call's dumps, taps and window PNGs show (after the call:
        beside the next one where the machine has the cores)."""
        _since[codec] = time.monotonic()
        sent = {}
        all_dumps = [os.path.join(root, f) for side in ("alice", "bob") for root, _, files in
                     os.walk(os.path.join(work, side)) for f in files if f.endswith(".pcapng")]
        # tshark reads the wire and each side's dumps at once.
        with ThreadPoolExecutor(3) as readers:
            leaks = readers.submit(wire_leaks, os.path.join(work, "wire.pcapng"), all_dumps) if capture else None
            read = {side: readers.submit(rtp_streams, [d for d in all_dumps if os.sep + side + os.sep in d])
                    for side in ("alice", "bob")}
        if capture:
            packets, sampled, leaked = leaks.result()
            check(packets > 1000 and sampled > 100 and leaked == 0,
                  "%s: none of %d cleartext payloads of the dumps shares a 16-byte run with the %d UDP packets on "
                  "the wire (%d do)" % (codec, sampled, packets, leaked))
        took(codec, "the wire and the dumps read (tshark)")
        if capture and RELAY:
            check_relayed(codec, work, all_dumps)
            took(codec, "the relayed path")
        for side in ("alice", "bob"):
            every = read[side].result()
            streams = {k: v for k, v in every.items() if v["pt"] in PAYLOAD.values()}
            wanted = [st for st in streams.values() if st["pt"] == PAYLOAD[codec]]
            check(len(wanted) >= 2 and all(st["pt"] == PAYLOAD[codec] for st in streams.values()),
                  "%s %s's RTP dump: a video stream each way, payload type %d (tshark: %s)"
                  % (codec, side, PAYLOAD[codec], {k.hex(): (v["pt"], v["packets"]) for k, v in streams.items()}))
            voice = [v["packets"] for v in every.values() if v["pt"] not in PAYLOAD.values()]
            check(len(voice) >= 2 and min(voice) >= 100,
                  "%s %s's RTP dump: the voice goes on beside, a stream each way "
                  "(packets %s)" % (codec, side, voice))
            behind, sent[side] = sent_video([d for d in all_dumps if os.sep + side + os.sep in d])
            check(behind and not any(behind.values()),
                  "%s %s's RTP dump: every video packet it sent left in sequence order, each picture's behind the "
                  "one before "
                  "(out of order per stream: %s)" % (codec, side, {k.hex(): v for k, v in behind.items()}))
            for st in wanted:
                span = (st["last"] - st["first"]) % 65536 + 1
                lost = 1 - st["packets"] / span
                figure(lost <= 0.02, "%s %s's dump: %d of %d video packets of a stream (%.1f %% missing)"
                      % (codec, side, st["packets"], span, 100 * lost))
        for side in ("alice", "bob"):
            peer = PEER[side]
            number, value, box = window_psnr(work, side, stamp_base(codec, peer), os.path.join(work, peer + ".yuyv"),
                                             CLIPS[peer], codec if peer == "alice" and MASK else None)
            figure(value >= 25, "%s %s's window shows %s's camera frame %s (its clip's frame %s): PSNR %.1f dB%s%s"
                  % (codec, side, peer, number,
                     None if number is None else (number - stamp_base(codec, peer)) % CLIPS[peer],
                     value, " outside its preview" if PREVIEW else "",
                     " and her painted face" if peer == "alice" and paints_face(codec) else ""), number is not None)
            if PREVIEW:
                own = served(os.path.join(work, side + "_camera.log"))
                last = max((n for n, t in own.items() if t <= dumped.get(side, 0)), default=stamp_base(codec, side))
                check(box is not None, "%s %s's window shows its own camera in the preview at %s (its clip's frame %d "
                      "served at the dump)" % (codec, side, "%d,%d %dx%d" % (box[0], box[1], box[2] - box[0],
                                                                              box[3] - box[1]) if box else "none",
                                               (last - stamp_base(codec, side)) % CLIPS[side]))
            tap = os.path.join(work, side + "_tap")
            streams = sorted(f for f in os.listdir(tap) if f.startswith(peer + "_") and f.endswith(".y4m")) \
                if os.path.isdir(tap) else []
            if not streams:
                check(False, "%s %s shows %s's pictures (tap: %s)" % (codec, side, peer,
                                                                     os.listdir(tap) if os.path.isdir(tap) else "none"))
                continue
            # The size shown most.
            best = max(streams, key=lambda f: os.path.getsize(os.path.join(tap, f)))
            w, h, pictures = y4m_frames(os.path.join(tap, best))
            # Per picture: the ms it reached the window and its 90 kHz timestamp.
            window_rows = [(float(a), int(b)) for a, b, *_ in
                           (line.split() for line in open(os.path.join(tap, best[:-4] + ".txt")))]
            times = [t for t, _ in window_rows]
            numbers = [stamp(p, w) for p in pictures]
            camera = served(os.path.join(work, peer + "_camera.log"))
            # A camera opened anew numbers its frames from its base again: a
            # stamp would then name two frames, and a picture's delay be
            # reckoned from the wrong one.
            twice = len(re.findall(r"^frame \d+ ", open(os.path.join(work, peer + "_camera.log")).read(), re.M)) - \
                len(camera)
            check(twice == 0, "%s %s's camera served each stamp once (%d served twice)" % (codec, peer, twice))
            known = [(n, p, t) for n, p, t in zip(numbers, pictures, times) if n in camera]
            check(len(known) >= len(pictures) * 0.9,
                  "%s %s->%s: %d of %d pictures at %dx%d carry a frame stamp the camera served"
                  % (codec, peer, side, len(known), len(pictures), w, h))
            got_path, ref_path = os.path.join(work, side + "_got.y4m"), os.path.join(work, side + "_ref.y4m")
            base = stamp_base(codec, peer)
            frames = [refs[peer][(n - base) % CLIPS[peer]] for n, _, _ in known]
            got = [p for _, p, _ in known]
            masked = 0
            if peer == "alice" and MASK and known:
                # Where the mask is drawn the picture is not the camera's: those
                # pixels (and a few round them) take the picture's own values in
                # the reference, so the comparison is of the rest.
                write_y4m(ref_path, W, H, frames)
                scaled = ref_path + ".scaled.y4m"
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", ref_path, "-vf", "scale=%d:%d:flags=area" % (w, h),
                                "-pix_fmt", "yuv420p", scaled], check=True)
                refs_here = [r.copy() for r in y4m_frames(scaled)[2]]
                painted = painted_area(codec, w, h)
                for picture, ref in zip(got, refs_here):
                    red = mask_red(rgb_of(picture, w, h), 4)
                    if red.any():
                        masked += 1
                        if painted is not None:
                            red |= painted
                        luma = ref[:w * h].reshape(h, w)
                        luma[red] = picture[:w * h].reshape(h, w)[red]
                        for plane in (slice(w * h, w * h * 5 // 4), slice(w * h * 5 // 4, w * h * 3 // 2)):
                            small = red[::2, ::2]
                            ref[plane].reshape(h // 2, w // 2)[small] = picture[plane].reshape(h // 2, w // 2)[small]
                write_y4m(ref_path, w, h, refs_here)
                os.remove(scaled)
            else:
                write_y4m(ref_path, W, H, frames)
            write_y4m(got_path, w, h, got)
            took(codec, "the window PNGs and the taps read")
            psnr, ssim = compare(got_path, ref_path, w, h)
            took(codec, "PSNR and SSIM of the pictures")
            # Pictures the sender scaled down (its encoder keeps up with a busy machine so) are held against
            # her camera scaled by ffmpeg's area filter, not the sender's own scaler: about 2 dB less.
            least_psnr = 32 if (w, h) == (W, H) else 30
            figure(psnr >= least_psnr and ssim >= 0.90, "%s %s->%s: PSNR %.1f dB, SSIM %.3f%s" % (
                codec, peer, side, psnr, ssim, " where no mask is drawn (%d of %d pictures masked)"
                % (masked, len(got)) if peer == "alice" and MASK else ""))
            if peer == "alice" and LANDMARKS and known:
                judged, tried = mask_offsets(codec, known, w, h, frames)
                took(codec, "where the mask sits (dlib)")
                offsets = [o for o, _, _ in judged if o is not None]
                # At her nose: within a tenth of her face's width of its tip.
                # How close the mask keeps to a moving face is the pan tests'
                # (8 px); here a busy machine's face worker may take longer
                # than the capture's wait, and those frames are drawn with the
                # face before, the pan a few pixels on.
                face = statistics.median(width for _, _, width in judged) if judged else 0
                near = 0.1 * face
                if offsets:
                    print("%s alice->bob: the mask sits %.1f px from the nose (median; dlib's landmark 30 on alice's "
                          "camera, %d of %d pictures within 8 px; her face %.0f px wide)"
                          % (codec, statistics.median(offsets), sum(o <= 8 for o in offsets), len(judged), face))
                else:
                    print("%s alice->bob: no mask drawn on the %d pictures judged (dlib found her face on %d)"
                          % (codec, tried, len(judged)))
                if MASK:
                    figure(len(judged) >= tried * 0.9 and len(offsets) >= len(judged) * 0.9 and offsets and
                           statistics.median(offsets) <= max(8, near),
                           "%s alice->bob: the mask is drawn at her nose on %d of the %d pictures dlib found her face on"
                           " (median %.1f px from its tip, at most %.1f: a tenth of her face's width, 8 px at least)"
                           % (codec, len(offsets), len(judged), statistics.median(offsets) if offsets else 0,
                              max(8, near)), bool(offsets))
                # Six of her pictures as bob got them, spread over the call.
                shown = [p for o, p, _ in judged if o is not None]
                shown = shown if len(shown) >= 6 else [p for _, p, _ in judged] or got
                six = [shown[i * (len(shown) - 1) // 5] for i in range(6)] if len(shown) >= 6 else shown
                strip_y4m = os.path.join(work, "alice_at_bob_strip.y4m")
                write_y4m(strip_y4m, w, h, six)
                subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", strip_y4m, "-vf", "tile=%dx1" % len(six),
                                "-frames:v", "1", os.path.join(work, "alice_at_bob_strip.png")], check=True)
                os.remove(strip_y4m)
                took(codec, "the strip")
            if known:
                end = known[-1][2]
                start = end - SECONDS / 2 * 1000
                late = sorted(t for _, _, t in known if t >= start)
                rate = len(late) / (SECONDS / 2)
                # What the call must do is keep the pictures coming; how many a
                # second a busy machine's encoder manages is the benchmark's.
                longest = max(b - a for a, b in zip([start] + late, late))
                figure(len(late) >= 2 and longest <= 2000,
                       "%s %s->%s: %.1f pictures a second over the last %g s, the longest gap %d ms "
                       "(at most two seconds; goal 22 of 24 a second)" % (codec, peer, side, rate, SECONDS / 2, longest),
                       len(late) >= 2)
                delays = [t - camera[n] for n, _, t in known]
                # The receiver shows its first window of pictures as they are
                # decoded; only once it has timed them does it hold each to its
                # render time (jitter margin, lip sync). A median over both
                # would depend on how much of the call came before.
                held = delays[DECODED_AS_THEY_COME:]
                print("%s %s->%s: camera to window median %s once the receiver holds pictures to their render time "
                      "(goal <= 185 ms at the window; %.0f ms over its first %d, shown as decoded)"
                      % (codec, peer, side, "%.0f ms" % statistics.median(held) if held else "(call too short)",
                         statistics.median(delays[:DECODED_AS_THEY_COME]), min(len(delays), DECODED_AS_THEY_COME)))
                # After the first two seconds of pictures, as the benchmark counts them.
                settled = [t for _, _, t in known if t >= known[0][2] + 2000]
                span = (settled[-1] - settled[0]) / 1000 if len(settled) > 1 else 0
                FIGURES.setdefault(codec, {})[peer + "->" + side] = {
                    "pictures_per_s": (len(settled) - 1) / span if span else 0.0,
                    "longest_gap_ms": max((b - a for a, b in zip(settled, settled[1:])), default=0),
                    "delay_ms": statistics.median(delays), "setup_ms": known[0][2] - started,
                    "held_delay_ms": statistics.median(held) if held else None,
                    # Once lip sync holds the pictures to the voice, in the call's second half.
                    "late_delay_ms": statistics.median(d for d, (_, _, t) in zip(delays, known)
                                                       if t >= (known[0][2] + known[-1][2]) / 2)}
                # The sender's masked frames stage by stage: [frames, ms in all, CPU ms in all] (its tap writes
                # them as it goes).
                stage_file = os.path.join(work, peer + "_tap", "mask_frame_stages.txt")
                if os.path.exists(stage_file):
                    FIGURES[codec][peer + "->" + side]["mask_stages"] = {
                        name: [int(n), float(ms), float(cpu)] for name, n, ms, cpu in
                        (line.rstrip("\n").split("\t") for line in open(stage_file))}
            if known:
                # The engine's stage account of the same pictures: the peer's
                # send side and this receive side, the last each printed (over
                # the last pictures of the call), against the delay measured
                # over the last pictures at the window.
                account = stage_account(os.path.join(work, peer + ".err"), os.path.join(work, side + ".err"))
                tail = delays[-ACCOUNT_PICTURES:]
                if account and len(delays) > DECODED_AS_THEY_COME + ACCOUNT_PICTURES:
                    stages, render = account
                    total, measured = sum(stages.values()), statistics.median(tail)
                    print("%s %s->%s stage account: %s = %d ms; render delay %d ms (jitter %d, retransmission "
                          "allowance %d); camera to window %.0f ms over the last %d pictures"
                          % (codec, peer, side, ", ".join("%s %d" % kv for kv in stages.items()), total,
                             render["render delay"], render["jitter"], render["allowance"], measured, len(tail)))
                    ok = abs(total - measured) <= ACCOUNT_MS
                    what = ("%s %s->%s: the stages add up to the camera-to-window delay within %d ms (%d against "
                            "%.0f)" % (codec, peer, side, ACCOUNT_MS, total, measured))
                    # Each side's stages add up to its median picture; the
                    # two sides' add up to the whole only over the same
                    # pictures, one side holding still over them
                    # (`account_apart`): otherwise the account is printed,
                    # and why. On two busy cores (a sanitizer build's
                    # encoders and the judges beside) pictures also come after
                    # their due time: there it is printed too.
                    apart = account_apart(window_rows[-ACCOUNT_PICTURES:],
                                          max(sent.get(peer, {}).values(), key=len, default=[]))
                    if os.environ.get("CI") == "true" and len(os.sched_getaffinity(0)) >= 4 and not apart:
                        figure(ok, what)
                    elif not ok or apart:
                        print("note %s%s" % (what, "; not judged: " + apart if apart else ""), flush=True)
                else:
                    check(account is not None or os.environ.get("CI") != "true",
                          "%s %s->%s: both sides printed their stage account" % (codec, peer, side))
            if DOT_ORACLE and peer == "alice":
                # The first second of pictures is left to the tracker to find
                # her face: counted in time, as a loaded sender sends fewer.
                settling = sum(t < times[0] + 1000 for t in times)
                # Where her camera's own frame of the same stamp is nearly as
                # red (her suit's patches, R 208 G 66 B 23), the codec can
                # push a pixel over the dot's threshold: such red is not the
                # dot's.
                def own_red(n):
                    if numbers[n] not in camera or (w, h) != (W, H):
                        return None
                    return mask_red(rgb_of(refs[peer][(numbers[n] - base) % CLIPS[peer]], W, H), 4, 170, 90)
                judged, hits, strays = dot_at_nose(DOT_ORACLE, MASK[0], os.path.join(tap, best), first=settling,
                                                   own=own_red)
                share = hits / judged if judged else 0.0
                # How many pictures a loaded machine's encoder lets through is
                # judged above; here, where the dot sits on those that came.
                figure(judged >= FPS and share >= 0.85 and strays == 0,
                       "%s alice->bob: her mask's dot within 8 px of dlib's landmark 30 on %d of %d pictures (%.1f %%, "
                       ">= 85 %%), %d red pixels beyond 40 px" % (codec, hits, judged, 100 * share, strays), hits > 0)

    return judge


if not shutil.which("ffmpeg") or not shutil.which("tshark"):
    check(False, "ffmpeg and tshark are installed (scripts/deps.sh)")
elif MASK and not os.environ.get("DISPLAY"):
    check(False, "an X display for alice's mask renderer (run under xvfb-run)")
else:
    LOOPBACK = LOOPBACK or not namespaces_or_loopback("vp", "the call runs")
    if RELAY and LOOPBACK:
        # The relayed call needs the namespaces (above: a failure under CI).
        print("SKIP: the relayed call runs only across network namespaces")
        sys.exit(0)
    began = time.monotonic()
    # Each call is judged once it has ended; with cores to spare, beside the
    # next call (on two, the judge would take the call's turns).
    beside = len(os.sched_getaffinity(0)) >= 4
    with ThreadPoolExecutor(1) as judges:
        pending = []
        for codec in CODECS:
            _since[codec] = time.monotonic()
            judge = run(codec, {"H264": "", "VP8": '{"video.force_codec":"vp8"}'}[codec])
            if beside:
                pending.append(judges.submit(judge))
            else:
                judge()
        for done in pending:
            done.result()
    # Where the time went, a column per codec's call.
    totals = {}
    for codec, steps in STEPS.items():
        for what, seconds in steps:
            row = totals.setdefault(what, {})
            row[codec] = row.get(codec, 0.0) + seconds
    totals["in all"] = {codec: sum(s for _, s in steps) for codec, steps in STEPS.items()}
    print("time %-40s" % "by step (s)" + "".join("%8s" % c for c in STEPS))
    for what, row in totals.items():
        print("time %-40s" % what + "".join("%8.1f" % row.get(c, 0.0) for c in STEPS))
    print("time %-40s%8.1f%s" % ("the calls and their judges, wall", time.monotonic() - began,
                                 " (each judge beside the next call)" if beside else ""))
    if JSON:
        with open(JSON, "w") as f:
            json.dump(FIGURES, f, indent=1)
if failures:
    for root, _, files in os.walk(D):
        for f in files:
            if f.endswith((".out", ".err")):
                print("---- " + os.path.join(root, f))
                print(open(os.path.join(root, f), errors="replace").read()[-3000:])
    # Repeated last, where a shortened log still shows them.
    print("failed checks:\n  " + "\n  ".join(failures))
    sys.exit(1)
if not KEEP:
    shutil.rmtree(D, ignore_errors=True)
print("all video call checks passed")
