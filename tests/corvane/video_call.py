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
the peer's camera frame whose stamp it carries (ImageMagick PSNR >= 25 dB
against that source frame scaled to the window, stamped rows cropped). The
median delay from the peer's camera (emulator log) to the window (tap) is
printed. The wire (dumpcap on loopback, as root) carries none of the
dumps' cleartext payloads: no sampled payload shares a 16-byte run with a
captured packet (tshark). The dumps also hold a voice stream each way
beside the video (packets only: no sound device is judged here).

The hosts run in network namespaces with coturn in a third (STUN), the
wire captured there, where that can be done; otherwise (never under
CI=true) on loopback.

With --secondary each page adds its secondary window too (320x240, the
page's own camera), dumped beside the call window as <side>_secondary.png.

usage: video_call.py PPHOST PLUGIN V4L2_EMULATOR [KEEP_DIR] [--loopback] [--seconds=N] [--bob-plugin=PATH]
                     [--codecs=H264,VP8] [--secondary]
  KEEP_DIR          work there and keep the files (taps, dumps, window PNGs)
  --loopback        both hosts on loopback
  --seconds=N       each codec's call lasts N seconds (6)
  --bob-plugin=PATH bob's host loads this plug-in (the other build, say) instead of PLUGIN
  --codecs=LIST     the codecs to call with, in order (H264,VP8)
  --secondary       each page adds its secondary window (its own camera) too"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "media", "voice"))
from call_timing import rtp_payloads  # noqa: E402
from tap_frames import write_y4m, y4m_frames  # noqa: E402
from netns_lib import Network, namespaces_or_loopback, stop  # noqa: E402
from page_host import Host, check, failures  # noqa: E402

ARGS = [a for a in sys.argv[1:] if not a.startswith("--")]
pphost, plugin, emulator = ARGS[:3]
W, H, FPS, CLIP = 640, 480, 30, 60
SECONDS = next((int(a.split("=", 1)[1]) for a in sys.argv[1:] if a.startswith("--seconds=")), 6)
KEEP = ARGS[3] if len(ARGS) > 3 else None
OPTIONS = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--") and "=" in a)
PLUGINS = {"alice": plugin, "bob": OPTIONS.get("bob-plugin", plugin)}
CODECS = OPTIONS.get("codecs", "H264,VP8").split(",")
# A host whose plug-in loads Mesa's EGL and GLES2 itself (the off-screen
# build): LeakSanitizer's tracer, which records dynamic TLS blocks through
# __tls_get_addr, reads a bogus one at exit there and dies (the leak check
# itself stays on).
TLS_OPTION = {p: (":intercept_tls_get_addr=0" if p != plugin else "") for p in PLUGINS.values()}
LOOPBACK = "--loopback" in sys.argv
SECONDARY = "--secondary" in sys.argv
D = KEEP or tempfile.mkdtemp(prefix="video_call_")
SOURCES = {"alice": "testsrc2", "bob": "mandelbrot"}
PEER = {"alice": "bob", "bob": "alice"}


def stamp(picture, w):
    """The emulator's frame number: 16 blocks of 8x8 luma in the top rows of
    a 640-wide picture, scaled to this width."""
    block = max(1, 8 * w // W)
    rows = picture[:block * w].reshape(block, w)
    return sum(1 << i for i in range(16) if rows[:, i * block:(i + 1) * block].mean() > 126)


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


def window_psnr(work, side, peer, clip):
    """ImageMagick's PSNR of `side`'s call window (its PNG dump, which shows
    the peer over the whole 320x240 window) against the peer's camera frame
    whose stamp it shows, scaled to the window; the stamped rows cropped."""
    from PIL import Image
    png = os.path.join(work, side + "_window.png")
    if not os.path.exists(png):
        return None, 0.0
    grey = np.asarray(Image.open(png).convert("L"), dtype=float)
    ww, wh = grey.shape[1], grey.shape[0]
    block = max(1, 8 * ww // W)
    number = sum(1 << i for i in range(16) if grey[:block, i * block:(i + 1) * block].mean() > 126)
    ref = os.path.join(work, side + "_window_ref.png")
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "%dx%d" % (W, H),
                    "-i", clip, "-vf", "select=eq(n\\,%d),scale=%d:%d:flags=area" % (number % CLIP, ww, wh),
                    "-frames:v", "1", ref], check=True)
    crop = "%dx%d+0+%d" % (ww, wh - 2 * block, 2 * block)
    out = subprocess.run(["compare", "-metric", "PSNR", "(", png, "-alpha", "off", "-crop", crop, ")",
                          "(", ref, "-crop", crop, ")", "null:"], capture_output=True, text=True).stderr
    try:
        return number, float(out.split()[0])
    except (ValueError, IndexError):
        return number, 0.0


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


def run(codec, config):
    work = os.path.join(D, codec)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    refs, hosts = {}, {}
    for node, side in enumerate(("alice", "bob")):
        clip = os.path.join(work, side + ".yuyv")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "%s=s=%dx%d:r=%d" % (SOURCES[side], W, H, FPS),
                        "-frames:v", str(CLIP), "-pix_fmt", "yuyv422", "-f", "rawvideo", clip], check=True)
        i420 = os.path.join(work, side + ".i420")
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "%dx%d" % (W, H),
                        "-i", clip, "-pix_fmt", "yuv420p", "-f", "rawvideo", i420], check=True)
        refs[side] = np.fromfile(i420, np.uint8).reshape(CLIP, W * H * 3 // 2)
        with open(os.path.join(work, side + ".cfg"), "w") as f:
            f.write("log %s/%s_camera.log\n" % (work, side))
            f.write("node %d\ncard Camera %s\nbus usb-emu-%s\nformat YUYV %dx%d %d %s\nbarcode\n"
                    % (node, side, side, W, H, FPS, clip))
    port_file = os.path.join(work, "port")
    net = turn = None
    if not LOOPBACK:
        net = Network("vc%d" % (os.getpid() % 100000), work)
        net.make()
        turn, ok = net.turnserver()
        check(ok, "coturn listens in the middle namespace")
    capture = start_capture(work, net)
    for side in ("alice", "bob"):
        # The off-screen build draws on EGL's default display: Mesa's
        # surfaceless platform, as no X server runs here.
        env = dict(os.environ, EGL_PLATFORM=os.environ.get("EGL_PLATFORM", "surfaceless"), LD_PRELOAD=emulator, V4L2EMU_CONFIG=os.path.join(work, side + ".cfg"),
                   CORVANE_FRAME_TAP=os.path.join(work, side + "_tap"), CORVANE_ENGINE_CONFIG=config,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=1") + ":verify_asan_link_order=0" +
                   TLS_OPTION[PLUGINS[side]])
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
    try:
        for side, host in hosts.items():
            host.start_page(os.path.join(work, side))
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
        alice.send('call 1 {"command":"voip_callStart","id":"bob","video":true}')
        bob.wait("bob is called", lambda: [m for m in bob.page("voip_sessionEvent")
                                           if m["payload"].get("session_event") in (2, 3)])
        bob.send('call 1 {"command":"voip_callAccept","id":"alice","video":true}')
        alice.wait("the call connects", lambda: [m for m in alice.page("voip_sessionEvent")
                                                 if m["payload"].get("session_event") in (21, 23, 25)], 30)
        time.sleep(SECONDS)
        for side, host in hosts.items():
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
    finally:
        for host in hosts.values():
            host.proc.kill()
        stop(capture)
        stop(turn)
        if net:
            net.drop()

    all_dumps = [os.path.join(root, f) for side in ("alice", "bob") for root, _, files in
                 os.walk(os.path.join(work, side)) for f in files if f.endswith(".pcapng")]
    if capture:
        packets, sampled, leaked = wire_leaks(os.path.join(work, "wire.pcapng"), all_dumps)
        check(packets > 1000 and sampled > 100 and leaked == 0,
              "%s: none of %d cleartext payloads of the dumps shares a 16-byte run with the %d UDP packets on "
              "the wire (%d do)" % (codec, sampled, packets, leaked))
    for side in ("alice", "bob"):
        dumps = [d for d in all_dumps if os.sep + side + os.sep in d]
        every = rtp_streams(dumps)
        streams = {k: v for k, v in every.items() if v["pt"] in PAYLOAD.values()}
        wanted = [st for st in streams.values() if st["pt"] == PAYLOAD[codec]]
        check(len(wanted) >= 2 and all(st["pt"] == PAYLOAD[codec] for st in streams.values()),
              "%s %s's RTP dump: a video stream each way, payload type %d (tshark: %s)"
              % (codec, side, PAYLOAD[codec], {k.hex(): (v["pt"], v["packets"]) for k, v in streams.items()}))
        voice = [v["packets"] for v in every.values() if v["pt"] not in PAYLOAD.values()]
        check(len(voice) >= 2 and min(voice) >= 100, "%s %s's RTP dump: the voice goes on beside, a stream each way "
              "(packets %s)" % (codec, side, voice))
        for st in wanted:
            span = (st["last"] - st["first"]) % 65536 + 1
            lost = 1 - st["packets"] / span
            check(lost <= 0.02, "%s %s's dump: %d of %d video packets of a stream (%.1f %% missing)"
                  % (codec, side, st["packets"], span, 100 * lost))
    for side in ("alice", "bob"):
        peer = PEER[side]
        number, value = window_psnr(work, side, peer, os.path.join(work, peer + ".yuyv"))
        check(value >= 25, "%s %s's window shows %s's camera frame %s: ImageMagick PSNR %.1f dB"
              % (codec, side, peer, number, value))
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
        times = [float(l.split()[0]) for l in open(os.path.join(tap, best[:-4] + ".txt"))]
        numbers = [stamp(p, w) for p in pictures]
        camera = served(os.path.join(work, peer + "_camera.log"))
        known = [(n, p, t) for n, p, t in zip(numbers, pictures, times) if n in camera]
        check(len(known) >= len(pictures) * 0.9,
              "%s %s->%s: %d of %d pictures at %dx%d carry a frame stamp the camera served"
              % (codec, peer, side, len(known), len(pictures), w, h))
        got_path, ref_path = os.path.join(work, side + "_got.y4m"), os.path.join(work, side + "_ref.y4m")
        write_y4m(got_path, w, h, [p for _, p, _ in known])
        write_y4m(ref_path, W, H, [refs[peer][n % CLIP] for n, _, _ in known])
        psnr, ssim = compare(got_path, ref_path, w, h)
        check(psnr >= 32 and ssim >= 0.90, "%s %s->%s: PSNR %.1f dB, SSIM %.3f" % (codec, peer, side, psnr, ssim))
        if known:
            end = known[-1][2]
            start = end - SECONDS / 2 * 1000
            late = sorted(t for _, _, t in known if t >= start)
            rate = len(late) / (SECONDS / 2)
            # What the call must do is keep the pictures coming; how many a
            # second a busy machine's encoder manages is the benchmark's.
            longest = max(b - a for a, b in zip([start] + late, late))
            check(len(late) >= 2 and longest <= 2000,
                  "%s %s->%s: %.1f pictures a second over the last %g s, the longest gap %d ms (at most two seconds; "
                  "goal 22 of 24 a second)" % (codec, peer, side, rate, SECONDS / 2, longest))
            delays = [t - camera[n] for n, _, t in known]
            print("%s %s->%s: camera to window median %.0f ms (goal <= 185 ms at the window)"
                  % (codec, peer, side, statistics.median(delays)))


if not shutil.which("ffmpeg") or not shutil.which("tshark"):
    check(False, "ffmpeg and tshark are installed (scripts/deps.sh)")
else:
    LOOPBACK = LOOPBACK or not namespaces_or_loopback("vp", "the call runs")
    CONFIGS = {"H264": "", "VP8": '{"video.force_codec":"vp8"}'}
    for codec in CODECS:
        run(codec, CONFIGS[codec])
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
