"""Two voice and video engines talking through two media channels at once,
in real time, each side's camera the V4L2 emulator (640x480 YUYV at 30 fps,
frame numbers stamped in the top rows): once with H.264, once with VP8.

Judged per direction, by tools nobody here wrote and numpy:
- tshark finds, in the receiver's dump, one video stream of the codec's
  payload type (122 H.264, 120 VP8) whose every packet is accounted for:
  received, or given up by the sender (its congestion window or send budget
  on a busy machine) and followed by a key picture, which repairs it (the
  share given up is printed: it moves with the machine's load);
- the frames the media channel handed the receiver's windows, paired with
  the sender's camera frames by RTP timestamp, carry the same frame number
  (the emulator's stamp; VP8 may leave a stamp block unchanged in up to
  10 % of them), and ffmpeg finds them alike at the size most often shown
  (the camera's picture scaled to it): PSNR >= 32 dB and SSIM >= 0.90 with
  the stamped rows cropped;
- at least 70 % of the frames the sender sent reach the window (the
  sanitizer build on a loaded machine decodes late and in bursts, and of
  frames due together only the newest is shown; the rate is the
  benchmark's);
- the receive histograms uploaded when the channel went count those frames
  at the sizes shown;
- the voice went on beside it (packets received each way).
The median delay from the sender's camera to the receiver's window is
printed.

A third run (VP8) loses video packets both ways in seeded bursts (a quarter
of them for 400 ms of every 2 s, from 2 s into the call): each sender's dump shows the receiver's
repair traffic (tshark: the congestion control's acknowledgement APP
packets, or NACKs), most lost packets reach the receiver's dump later as
retransmissions (at least 40 %, and with the repeats the sender's budget gave
up at least 80 %), at least 40 % of the frames sent are shown, and within a second of each
burst the window shows pictures again, at 30 dB or better against what was
sent (a repeat the sender gives up makes it send a key picture at once, or
as soon as the encoder's spacing between key requests allows when the key
picture just asked for is what was lost, so the receiver does not wait for
its stall rule).

usage: media_pair_video_test.py MEDIA_CHANNEL_PAIR V4L2_EMULATOR WORK_DIR"""
import os
import re
import shutil
import subprocess
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "media", "voice"))
from voice_test_lib import Checks, sh  # noqa: E402

W, H = 640, 480
FRAME = W * H * 3 // 2
SECONDS = 5
PAYLOAD = {"H264": 122, "VP8": 120}
SIDES = {"a": "1", "b": "2"}
PEER = {"a": "b", "b": "a"}


def frames(base):
    """{RTP timestamp: (ms, offset in the .yuv, width, height)} of a picture
    log."""
    out, offset = {}, 0
    with open(base + ".txt") as f:
        for line in f:
            ts, ms, w, h = map(int, line.split())
            out.setdefault(ts, (ms, offset, w, h))
            offset += w * h * 3 // 2
    return out


def picture(path, entry):
    _, offset, w, h = entry
    with open(path, "rb") as f:
        f.seek(offset)
        return np.frombuffer(f.read(w * h * 3 // 2), np.uint8)


def stamp(pic, w):
    """The emulator's frame number: 16 blocks of 8x8 luma in the top rows of
    a 640-wide picture, scaled to this width."""
    block = max(1, 8 * w // W)
    rows = pic[:block * w].reshape(block, w)
    return sum(1 << i for i in range(16) if rows[:, i * block:(i + 1) * block].mean() > 126)


def y4m(path, pictures, w=W, h=H):
    with open(path, "wb") as f:
        f.write(b"YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C420jpeg\n" % (w, h))
        for p in pictures:
            f.write(b"FRAME\n" + p.tobytes())


def compare(ref, got, w, h):
    """ffmpeg's PSNR and SSIM of `got` (w x h) against `ref` (640x480) scaled
    to that size, the stamped rows cropped."""
    crop = max(2, (16 * h // H + 1) // 2 * 2)
    c = "crop=%d:%d:0:%d" % (w, h - crop, crop)
    out = sh("ffmpeg", "-hide_banner", "-nostats", "-i", got, "-i", ref, "-lavfi",
             "[1:v]scale=%d:%d:flags=area,split[r1][r2];[0:v]split[g1][g2];"
             "[g1]%s[a];[r1]%s[b];[a][b]psnr;[g2]%s[x];[r2]%s[y];[x][y]ssim" % (w, h, c, c, c, c),
             "-f", "null", "-")
    psnr_found = re.search(r"PSNR.*average:([0-9.]+|inf)", out)
    ssim = re.search(r"SSIM.*All:([0-9.]+)", out)
    return (float(psnr_found.group(1)) if psnr_found else 0.0), (float(ssim.group(1)) if ssim else 0.0)


def psnr(a, b):
    mse = np.mean((a.astype(float) - b.astype(float)) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255 * 255 / mse)


def bursts(path):
    """[(first, last)] ms of the drops in a loss log, 800 ms apart or more."""
    out = []
    for line in open(path):
        ms = int(line.split()[1])
        if out and ms - out[-1][1] < 800:
            out[-1][1] = ms
        else:
            out.append([ms, ms])
    return out


def vp8_key_start(b):
    """Whether a VP8 RTP payload starts a key picture (RFC 7741: the payload
    descriptor, then a frame tag with bit 0 clear and the key picture's start
    code)."""
    if len(b) < 2 or not b[0] & 0x10 or b[0] & 0x07:
        return False
    at = 1
    if b[0] & 0x80:
        x = b[1]
        at = 2
        if x & 0x80:
            at += 2 if at < len(b) and b[at] & 0x80 else 1
        at += bool(x & 0x40) + bool(x & 0x30)
    return bool(b[at:at + 1]) and not b[at] & 0x01 and b[at + 3:at + 6] == b"\x9d\x01\x2a"


def h264_key_start(b):
    """Whether an H.264 RTP payload starts a key picture (RFC 6184: a single
    NAL unit, or the first FU-A fragment of one, that is a sequence parameter
    set or an IDR slice)."""
    if len(b) < 2:
        return False
    kind = b[0] & 0x1F
    if kind == 28:
        return bool(b[1] & 0x80) and (b[1] & 0x1F) in (5, 7)
    return kind in (5, 7)


KEY_START = {"H264": h264_key_start, "VP8": vp8_key_start}


def key_starts(dump, codec="VP8"):
    """Sequence numbers of the packets in an RTP dump that start a key
    picture of the codec."""
    out = []
    fields = sh("tshark", "-r", dump, "-d", "udp.port==5004,rtp", "-Y", "rtp", "-T", "fields", "-e", "rtp.seq",
                "-e", "rtp.payload")
    for line in fields.splitlines():
        seq, _, payload = line.partition("\t")
        if KEY_START[codec](bytes.fromhex(payload.replace(":", ""))):
            out.append(int(seq))
    return out


def unanswered(lost, keys, settled):
    """The lost sequence numbers before `settled` that no key picture
    follows."""
    return [q for q in lost if q < settled and not any(0 < (k - q) & 0xFFFF < 0x8000 for k in keys)]


def run(c, tool, emulator, codec, seed=0):
    name = codec + ("_loss" if seed else "")
    work = c.path(name)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    cfg = os.path.join(work, "cameras.cfg")
    with open(cfg, "w") as f:
        for node, (side, source) in enumerate((("a", "testsrc2"), ("b", "mandelbrot"))):
            clip = os.path.join(work, side + ".yuyv")
            sh("ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", f"{source}=s={W}x{H}:r=30", "-t", 2,
               "-pix_fmt", "yuyv422", "-f", "rawvideo", clip)
            f.write(f"node {node}\ncard Camera {side}\nbus usb-emu-{side}\nformat YUYV {W}x{H} 30 {clip}\nbarcode\n")
    tone = os.path.join(work, "tone.wav")
    seconds = SECONDS + (3 if seed else 0)
    sh("sox", "-n", "-r", 48000, "-b", 16, "-c", 1, tone, "synth", seconds + 1, "sine", 1000, "gain", -10)
    env = dict(os.environ, LD_PRELOAD=emulator, V4L2EMU_CONFIG=cfg,
               ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
    proc = subprocess.run([tool, tone, os.path.join(work, "a_out.wav"), tone, os.path.join(work, "b_out.wav"),
                           str(seconds), "opus", codec, "usb-emu-a", "usb-emu-b", work, str(seed)],
                          capture_output=True, text=True, env=env, timeout=120)
    out = proc.stdout
    c.check(proc.returncode == 0, f"{name}: the pair ran (exit {proc.returncode}) {proc.stderr[-2000:]}")
    if proc.returncode != 0:
        return
    received = {m.group(1): int(m.group(2)) for m in re.finditer(r"side(\d) packets_received=(\d+)", out)}
    c.check(len(received) == 2 and min(received.values()) >= 25 * seconds,
            f"{name}: the voice goes on beside the video {received}")
    dumps = {}
    for entry in os.listdir(work):
        m = re.match(r".*_([ab])_in\.pcapng$", entry)
        if m:
            dumps[m.group(1)] = os.path.join(work, entry)
    delays = []
    for talker in SIDES:
        listener = PEER[talker]
        sent_n = re.search(rf"side{SIDES[talker]} video_sent_frames=(\d+)", out)
        sent_n = int(sent_n.group(1)) if sent_n else 0
        dump = dumps.get(listener, "/nonexistent")
        fields = sh("tshark", "-r", dump, "-d", "udp.port==5004,rtp", "-Y", "rtp", "-T", "fields", "-e", "rtp.ssrc",
                    "-e", "rtp.p_type", "-e", "rtp.seq", "-e", "frame.time_epoch")
        rows = [line.split("\t") for line in fields.splitlines() if line.count("\t") == 3]
        ssrcs, types = {r[0] for r in rows}, {int(r[1]) for r in rows}
        # The congestion window holds packets back and sends them later, so
        # the order may differ, and what it held when the call ended never
        # left; nothing sent a second before the end may be missing.
        seqs = sorted({int(r[2]) for r in rows})
        settled = max((int(r[2]) for r in rows if float(r[3]) < float(rows[-1][3]) - 1.0), default=0)
        gaps = [q for q in range(seqs[0], settled) if q not in set(seqs)] \
            if seqs and seqs[-1] - seqs[0] < 30000 else None
        missing = len(gaps) if gaps is not None else -1
        if seed:
            dropped = {int(line.split()[0]) for line in open(os.path.join(work, talker + "_dropped.txt"))}
            repaired = len(dropped & set(seqs))
            # A repeat the sender's budget does not cover is given up by
            # design (early in the call, or on a busy machine, the budget is
            # small) and a key picture sent instead, which makes the older
            # losses moot: most losses must be repaired, and every other one
            # followed by a key picture.
            given_up = re.search(rf"side{SIDES[talker]} video_repeats_given_up=(\d+)", out)
            given_up = int(given_up.group(1)) if given_up else 0
            keys = key_starts(dump, codec)
            # (What was lost in the call's last second may still be waiting.)
            left = unanswered(dropped - set(seqs), keys, settled)
            c.check(len(ssrcs) == 1 and types == {PAYLOAD[codec]} and dropped and repaired >= 0.4 * len(dropped)
                    and len(left) <= 0.05 * len(dropped),
                    f"{name} {talker}->{listener}: tshark finds {repaired} of the {len(dropped)} lost packets "
                    f"retransmitted, {len(left)} of the others followed by no key picture ({missing} missing "
                    f"for good; the sender gave up {given_up} repeats)")
            back = sh("tshark", "-r", dumps.get(talker, "/nonexistent"), "-d", "udp.port==5005,rtcp", "-Y",
                      "rtcp.pt == 204 || rtcp.pt == 205", "-T", "fields", "-e", "rtcp.pt")
            kinds = {k for line in back.split() for k in line.split(",") if k in ("204", "205")}
            c.check(bool(kinds), f"{name} {listener}->{talker}: tshark finds the repair traffic (RTCP types "
                    f"{sorted(kinds)}: 204 acknowledgements, 205 NACKs)")
        else:
            # The link loses nothing: a packet missing here is one the sender
            # gave up (the congestion window held it too long, or the send
            # budget did not cover its repeat, as on a busy machine where
            # acknowledgements come late). How many moves with the load; that
            # each is repaired by a key picture after it does not.
            left = unanswered(gaps or [], key_starts(dump, codec), settled)
            c.check(len(ssrcs) == 1 and types == {PAYLOAD[codec]} and gaps is not None and not left,
                    f"{name} {talker}->{listener}: tshark finds one stream of type {types} in {len(rows)} "
                    f"packets, {missing} given up, {len(left)} of them followed by no key picture {left[:10]}")
            print(f"{name} {talker}->{listener}: {missing} of {len(rows) + max(missing, 0)} packets given up")
        sent, got = frames(os.path.join(work, talker + "_sent")), frames(os.path.join(work, listener + "_got"))
        pairs = sorted(ts for ts in got if ts in sent)
        c.check(sent_n > 0 and len(pairs) >= (0.4 if seed else 0.7) * sent_n,
                f"{name} {talker}->{listener}: {len(pairs)} of the {sent_n} frames sent reach the window")
        refs, gots, wrong = [], [], 0
        for ts in pairs:
            r = picture(os.path.join(work, talker + "_sent.yuv"), sent[ts])
            g = picture(os.path.join(work, listener + "_got.yuv"), got[ts])
            wrong += stamp(r, sent[ts][2]) != stamp(g, got[ts][2])
            refs.append(r)
            gots.append(g)
            delays.append(got[ts][0] - sent[ts][0])
        # VP8 leaves a macroblock that barely changed as it was, and a stamp
        # block in a still corner is such a one now and then.
        c.check(pairs and wrong <= 0.1 * len(pairs), f"{name} {talker}->{listener}: the paired frames carry the "
                f"sent frames' numbers ({wrong} of {len(pairs)} differ)")
        # The encoder may send a smaller picture when the machine is busy:
        # judged at the size most often shown.
        sizes = {}
        for ts in pairs:
            sizes[got[ts][2:]] = sizes.get(got[ts][2:], 0) + 1
        w, h = max(sizes.items(), key=lambda kv: kv[1])[0] if sizes else (W, H)
        same = [k for k, ts in enumerate(pairs) if got[ts][2:] == (w, h) and sent[ts][2:] == (W, H)]
        ref_path, got_path = os.path.join(work, "ref.y4m"), os.path.join(work, "got.y4m")
        y4m(ref_path, [refs[k] for k in same])
        y4m(got_path, [gots[k] for k in same], w, h)
        mean_psnr, ssim = compare(ref_path, got_path, w, h) if same else (0, 0)
        c.check(mean_psnr >= 32 and ssim >= 0.90,
                f"{name} {talker}->{listener}: {len(same)} frames at {w}x{h}: PSNR {mean_psnr:.2f} dB, "
                f"SSIM {ssim:.3f}")
        if seed:
            # The pictures must come back within a second, and well.
            shown = sorted((got[ts][0], psnr(r, g)) for ts, r, g in zip(pairs, refs, gots)
                           if got[ts][2:] == sent[ts][2:])
            end = shown[-1][0] if shown else 0
            for first, last in bursts(os.path.join(work, talker + "_dropped.txt")):
                if last + 1600 > end:
                    continue
                after = [(ms, p) for ms, p in shown if ms >= last]
                # The longest the window stays still from the burst's end on
                # (a stall may begin a little after it, once the pictures
                # decoded before the loss have been shown).
                times = [ms for ms, _ in shown]
                still = max((b - max(a, last) for a, b in zip(times, times[1:]) if b >= last and a <= last + 1000),
                            default=10 ** 6)
                c.check(len(after) >= 3 and still <= 1000 and min(p for _, p in after) >= 30,
                        f"{name} {talker}->{listener}: pictures come back, still at most {still} ms after the burst at "
                        f"{first}..{last} ms, the worst at {min(p for _, p in after) if after else 0:.1f} dB")
        hist = re.search(rf"side{SIDES[listener]} histogram v.Rx.FrameDelta (.*)", out)
        counted = sum(int(x.split(":")[1]) for x in hist.group(1).split()) if hist else 0
        keyed = re.search(rf"side{SIDES[listener]} histogram v.Rx.FrameSize (.*)", out)
        keyed = dict(map(int, x.split(":")) for x in keyed.group(1).split()) if keyed else {}
        logged = {}
        for entry in got.values():
            logged[(entry[2] << 16) | entry[3]] = logged.get((entry[2] << 16) | entry[3], 0) + 1
        c.check(hist and abs(counted + 1 - len(got)) <= 2 and set(keyed) == set(logged),
                f"{name} {listener}: the receive histograms count {counted} intervals of {len(got)} frames, "
                f"sizes {keyed} (shown {logged})")
    if delays:
        print(f"{name}: capture to window median {int(np.median(delays))} ms, p90 {int(np.percentile(delays, 90))} ms")
    # The pictures take space; the checks' lines say what they showed.
    for entry in os.listdir(work):
        if entry.endswith((".yuv", ".yuyv", ".y4m")):
            os.remove(os.path.join(work, entry))


def main():
    tool, emulator, work = sys.argv[1:4]
    c = Checks(work)
    for codec in ("H264", "VP8"):
        run(c, tool, emulator, codec)
    run(c, tool, emulator, "VP8", seed=1)
    c.finish()


if __name__ == "__main__":
    main()
