#!/usr/bin/python3
"""Two plug-ins hold a voice call, each in its own host program, and what
each side hears is judged by tools nobody here wrote.

One PulseAudio server, started here, gives each side a pipe source
("<side>-microphone") and a null sink ("<side>-speaker"); the defaults are a
third sink and its monitor, so sound reaches the recordings only through the
devices each page picked: its script asks voip_enumDevices for both kinds and
hands the uid of its own to voip_setDevice. Both pages switch the RTP dump on.

alice calls, bob accepts at once. Each microphone plays a steady tone from
before the invite (its first arrival at the other side is the call's first
decoded audio); once both pages report the call connected and secure, both
go quiet, then alice says her piece and bob his: keypad tones (a different
sequence each way), a 1 kHz tone, a click train and a short sentence. (Not
both at once: the echo control damps the near end while the far end sounds.)
Each speaker's monitor is recorded with parec, every block stamped on
arrival, so that recordings, page logs (which carry wall-clock times) and
the packet capture share one clock.

Judged: multimon-ng decodes each side's sequence from the other's speaker;
numpy finds the 1 kHz tone and, from the tone and the clicks, the
mouth-to-ear delay, which must not lie under the jitter buffer's floor nor
more than 20 ms under what the engines account for, stage by stage (the
speaker's capture, way to the encoder, packet and hand-off to the wire as it
reported them when the tone was said, the hearer's way into the jitter
buffer, time held there, way to and time in the sound device when it was
heard, and the test microphone's pipe, which PulseAudio does not count;
each side's account is printed), nor more than 80 ms over it: a busy
machine wakes the audio threads late, which no account sees, so how close
the two lie is the benchmark's figure (bench/voice_call) - strictly under
CI=true; elsewhere a miss is noted and the looser forms judged (keys heard,
50-900 ms); the keys are heard in order, none lost, and numpy finds each
tone heard whole (not cut by a gap, not played twice; multimon-ng alone may
report an unbroken tone twice); the page logs show the call connected (21, 23 or 25, 30)
and the mute and volume changes made with pactl during the call; no 16-byte
run of any RTP payload in the cleartext dumps appears on the wire (tshark).

The hosts run in network namespaces with coturn in a third (STUN), where
that can be done; otherwise (never under CI=true) on loopback.

With --relay the direct path between the namespaces is closed (only the
messenger's TCP is forwarded) and each page hands its plug-in the TURN
server for the call: the call connects through the relay (25) and a
shorter exchange (keys, tone and clicks) is judged as above; the invite
asks for fast connect and the accept grants it; coturn's log shows both
allocations and their channel bindings, and tshark finds the plug-ins'
SRTP inside TURN ChannelData, with the SSRCs of the cleartext dumps.

With --stall alice's host is stopped (SIGSTOP) for 1.5 s once the call is
up and hushed, then goes on (SIGCONT): 2 s later, and until the talk, bob's
received sound waits less than 150 ms (a tenth of the stop) past his jitter
buffer's target delay and the half packet decoded ahead (alice's sound from
before the stop must not reach him late; past 20 ms is noted), and so does
alice's: her device ran dry for the stop, that playout time passed, and what
her socket kept of it is behind her playout and dropped, not played 1.5 s
late. The talk is judged as above, the mouth-to-ear delays printed beside
the accounts.

With --sine the microphones hand over large blocks: alice's is PulseAudio's
module-sine-source (2 s a fragment for the 10 ms asked), bob's a null sink's
monitor with a tone played into it. A short call, no talk: voice packets go
both ways at the codec's packet rate (tshark), each side hears the other's
tone (numpy finds its frequency in the recording), and alice's plug-in says
once in words how large her microphone's fragment is.

usage: voice_call.py PPHOST PLUGIN [--loopback | --relay] [--demo] [--short] [--stall] [--sine] [--json FILE]
                     [--keep DIR]
  --demo   print what the call did instead of the checks' lines
  --short  no sentences (a shorter call)
  --stall  stop alice's host for 1.5 s before the talk
  --sine   the microphones of large blocks, judged as above
  --json   write the measurements (set-up timeline, delays) to FILE"""
import argparse
import bisect
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "media", "voice"))
from netns_lib import Network, namespaces_or_loopback, event_line, ice_configuration, page_log, posted, session_events, stop  # noqa: E402
from netns_lib import TURN_PORT, wait_for  # noqa: E402
from voice_test_lib import RATE, click_train, dtmf, keypad, spoken, tone  # noqa: E402
from call_timing import broken_tones, candidate_ports, decoded_levels, event_time, first_sound, key_delays, key_tones  # noqa: E402
from call_timing import mouth_to_ear  # noqa: E402
from call_timing import mouth_to_ear_breakdown, stream_of  # noqa: E402
from call_timing import rtp_payloads, setup_timeline, signalling_time, tone_db, wire_payloads, wire_rtp  # noqa: E402
from call_timing import signalled, wire_times  # noqa: E402

SIDES = ("alice", "bob")
PEER = {"alice": "bob", "bob": "alice"}
SEQUENCE = {"alice": "159D*3#0", "bob": "2580#147"}
# Low, away from the keypad's rows: the noise suppressor takes a steady tone
# for noise and goes on damping its band for a while after it stops.
PREROLL_HZ = {"alice": 300, "bob": 350}
WAIT = 30000
BLOCK = RATE // 100  # 10 ms
SENTENCE = "Hello bob, this is a call."
# The packets' length (the send codec's 20 ms).
PACKET_MS = 20
# The jitter buffer's least playout delay, and how far the mouth-to-ear delay
# measured here may lie from the engine's account of it.
FLOOR_MS = 100
ACCOUNT_MS = 20
# How much later than the account the sound may come: the audio threads
# woken late on a busy machine (capture, encoding, playout) add time that
# no stage counts.
ACCOUNT_LATE_MS = 80
# Through the relay the sound takes two more socket hops, coturn's, which the
# engines' account (it ends where the channel hands the packet on) cannot see;
# on a loaded machine they add a few milliseconds of their own.
RELAY_ACCOUNT_MS = 30
# The stall: alice's host stopped for STALL_S, and from STALL_SETTLE_S after
# the host went on neither side's received sound kept back by the stop: sound
# the socket kept would wait up to the whole stop longer; the jitter buffer
# lets its level stray above the target by its own band, which grows with
# the spread of the playout calls on a busy machine, so the judged bound is a
# tenth of the stop (STALL_BACKLOG_MS), and within STALL_MS is noted.
STALL_S = 1.5
STALL_SETTLE_S = 2.0
STALL_MS = 20
STALL_BACKLOG_MS = int(STALL_S * 1000) // 10
# The held figure counts the decoded audio ahead of a delivered packet as
# well, which the jitter buffer's target does not: with 20 ms packets and
# 10 ms playout steps, half a packet.
DECODED_AHEAD_MS = PACKET_MS // 2
# The microphones' own buffer: a pipe source holds one PIPE_BUF (4096 bytes)
# of float stereo.
MIC_MS = 4096 / 8 / RATE * 1000

# What a pactl change during the call makes each page hear: (who acts, pactl
# arguments, the page that hears it, patterns of the page message).
DEVICE_CHANGES = [
    ("alice", ["set-source-mute", "alice_mic", "1"], "alice",
     ['"command":"audio_device_mute_changed"', '"device_type":0', '"mute":true']),
    ("alice", ["set-source-mute", "alice_mic", "0"], "alice",
     ['"command":"audio_device_mute_changed"', '"device_type":0', '"mute":false']),
    ("bob", ["set-sink-volume", "bob_spk", "40%"], "bob",
     ['"command":"audio_device_volume_changed"', '"device_type":1', '"volume":0\\.[34]']),
]


def device_message(lines, patterns):
    """The first message the plug-in posted that matches every pattern."""
    for _, p in posted(lines):
        if all(re.search(x, json.dumps(p, separators=(",", ":"))) for x in patterns):
            return p
    return None


class Pulse:
    """A private PulseAudio server: per side a pipe source and a null sink,
    and a decoy sink (with its monitor) as the defaults."""

    def __init__(self, work, microphones=None):
        self.dir = os.path.join(work, "pulse")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.socket = os.path.join(self.dir, "native")
        self.env = dict(os.environ, HOME=self.dir, PULSE_RUNTIME_PATH=self.dir, XDG_RUNTIME_DIR=self.dir,
                        PULSE_SERVER="unix:" + self.socket)
        self.fifo = {side: os.path.join(self.dir, side + ".fifo") for side in SIDES}
        modules = ["-L", "module-native-protocol-unix auth-anonymous=1 socket=" + self.socket,
                   "-L", "module-null-sink sink_name=room sink_properties=device.description=room-speaker"]
        for side in SIDES:
            # A pipe source's latency is one PIPE_BUF (4096 bytes): as float
            # stereo that is 10.7 ms, as 16-bit mono 43 ms.
            mic = (microphones or {}).get(side) or [
                "module-pipe-source source_name=%s_mic file=%s format=float32le rate=%d channels=2 "
                "source_properties=device.description=%s-microphone" % (side, self.fifo[side], RATE, side)]
            modules += [x for m in mic for x in ("-L", m)]
            modules += ["-L", "module-null-sink sink_name=%s_spk rate=%d "
                              "sink_properties=device.description=%s-speaker" % (side, RATE, side)]
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--log-target=file:" + os.path.join(self.dir, "log.txt")] + modules,
            env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: self.pactl("info").returncode == 0 or self.proc.poll() is not None, 15) or \
                self.proc.poll() is not None:
            raise RuntimeError("the PulseAudio server did not come up (%s/log.txt)" % self.dir)
        self.pactl("set-default-sink", "room")
        self.pactl("set-default-source", "room.monitor")
        # An idle null sink wakes seldom, and its monitor stays silent for a
        # second or more after a stream starts: silence played at a short
        # latency keeps each speaker running as a sound card would.
        self.keepalive = [subprocess.Popen(["pacat", "-d", side + "_spk", "--raw", "--format=s16le", "--rate=%d" % RATE,
                                            "--channels=1", "--latency-msec=10", "/dev/zero"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) for side in SIDES]

    def pactl(self, *args):
        return subprocess.run(["pactl", *args], env=self.env, capture_output=True, text=True, timeout=10)

    def close(self):
        for p in self.keepalive:
            stop(p)
        stop(self.proc)


class Feeder(threading.Thread):
    """Writes a side's microphone in real time, 10 ms a write: the preroll
    tone until `hush` is set (the wall-clock time of its first silent sample
    is `hushed`), silence until `play` is set, then the content (its first
    sample's time is `started`), then silence. Like a microphone it
    never waits: what the server does not take is lost, and the pipe holds
    only a few blocks, so nothing stale is heard later."""

    def __init__(self, fifo, preroll_hz, content):
        super().__init__(daemon=True)
        self.fifo, self.content = fifo, content
        self.preroll = tone(preroll_hz, 1.0, 0.2)
        self.hush, self.play, self.done, self.halt = (threading.Event(), threading.Event(), threading.Event(),
                                                      threading.Event())
        self.hushed = self.started = None

    def run(self):
        def pcm(x):  # float stereo
            return np.repeat(np.clip(x, -1, 1).astype("<f4"), 2).tobytes()
        preroll, content, silence = pcm(self.preroll), pcm(self.content), bytes(BLOCK * 8)
        step = BLOCK * 8
        try:
            fd = os.open(self.fifo, os.O_WRONLY | os.O_NONBLOCK)
        except OSError:
            return
        try:
            fcntl.fcntl(fd, 1031, 16384)  # F_SETPIPE_SZ: about 40 ms
            begin, n, at = time.time(), 0, 0
            while not self.halt.is_set():
                if self.hushed is None and self.hush.is_set():
                    self.hushed = begin + n * 0.01
                if self.started is None and self.hushed is not None and self.play.is_set():
                    self.started, at = begin + n * 0.01, 0
                if self.hushed is None:
                    chunk = preroll[(n * step) % len(preroll):][:step]
                elif self.started is None:
                    chunk = silence
                elif at < len(content):
                    chunk = content[at:at + step]
                    at += step
                else:
                    chunk = silence
                    self.done.set()
                try:
                    os.write(fd, chunk.ljust(step, b"\0"))
                except BlockingIOError:
                    pass
                n += 1
                delay = begin + n * 0.01 - time.time()
                if delay > 0:
                    time.sleep(delay)
        except OSError:
            pass  # the server went first
        finally:
            os.close(fd)


class Recorder(threading.Thread):
    """parec of one PulseAudio source, each block stamped on arrival. A
    monitor delivers nothing while its sink is idle, so a sample's time is
    taken from the blocks that follow it closely: the earliest any of them
    says it could have been made."""

    def __init__(self, pulse, device, path):
        super().__init__(daemon=True)
        self.path = path
        self.proc = subprocess.Popen(["parec", "-d", device, "--raw", "--format=s16le", "--rate=%d" % RATE,
                                      "--channels=1", "--latency-msec=10"], env=pulse.env, stdout=subprocess.PIPE)
        self.data = bytearray()
        self.stamps = []  # (samples so far, arrival)

    def run(self):
        while True:
            chunk = self.proc.stdout.read1(BLOCK * 2)
            if not chunk:
                break
            now = time.time()
            self.data += chunk
            self.stamps.append((len(self.data) // 2, now))

    def time_of(self, i):
        """Wall-clock time sample i was made; None past the recording."""
        k = bisect.bisect_left(self.stamps, (i, 0.0))
        near = [a - (end - i) / RATE for end, a in self.stamps[k:k + 100] if end - i <= RATE]
        return min(near) if near else None

    def index_at(self, t):
        """The first sample made at or after wall-clock time t (approximately)."""
        for end, a in self.stamps:
            if a >= t:
                return max(0, end - int((a - t) * RATE))
        return len(self.data) // 2

    def finish(self):
        stop(self.proc)
        self.join(timeout=5)
        samples = np.frombuffer(bytes(self.data[:len(self.data) // 2 * 2]), "<i2")
        with wave.open(self.path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(samples.tobytes())
        return samples.astype(float) / 32768


class Content:
    """What a side says once the call is up, with the positions the analysis
    needs (samples from its start)."""

    def __init__(self, side, work, spoken_too=True):
        parts = [np.zeros(RATE * 3 // 10), keypad(SEQUENCE[side])]
        self.keys = (0, sum(len(p) for p in parts) + RATE // 10)
        # Where each key's tone begins (keypad: 100 ms tones 100 ms apart).
        self.key_starts = [RATE * 3 // 10 + i * RATE // 5 for i in range(len(SEQUENCE[side]))]
        parts += [np.zeros(RATE // 4)]
        self.tone_at = sum(len(p) for p in parts)
        parts += [tone(1000, 0.6, 0.3), np.zeros(RATE // 4), click_train(4)]
        self.clicks_end = sum(len(p) for p in parts)
        parts += [spoken(work, SENTENCE) if spoken_too else np.zeros(0), np.zeros(RATE // 2)]
        self.samples = np.concatenate(parts)


class Call:
    def __init__(self, pphost, plugin, work, loopback, relay=False):
        self.pphost, self.plugin, self.work = pphost, plugin, work
        self.loopback, self.relay = loopback, relay
        self.path = 25 if relay else 23  # the audio path event each page must see
        self.net = None if loopback else Network("v%d" % (os.getpid() % 100000), work)
        self.hosts = {}
        self.err = {}  # side: [(arrival, line)] of its host's standard error
        self.log = {side: os.path.join(work, side + ".log") for side in SIDES}
        self.failures = []

    def send(self, side, *lines):
        proc = self.hosts[side]
        try:
            proc.stdin.write("".join(line + "\n" for line in lines))
            proc.stdin.flush()
        except (BrokenPipeError, OSError):
            pass

    def page_start(self, side):
        data = os.path.join(self.work, side)
        os.makedirs(data, exist_ok=True)
        lines = ["create 1", "view 1 320 240",
                 'handshake 1 {"instance_type":"main","voip_path":"%s"}' % data,
                 "expect-out 'successfully initialized Voip2 instance' %d" % WAIT,
                 'call 1 {"command":"voip_setAccount","id":"%s"}' % side]
        # The page picks its own devices from the engine's lists.
        for kind, var, name in (("audio_recording", "mic", "microphone"), ("audio_playback", "spk", "speaker")):
            lines += ['callwait 1 {"command":"voip_enumDevices","device_type":"%s"}' % kind,
                      "capture %s reply /name=%s-%s/uid" % (var, side, name),
                      'call 1 {"command":"voip_setDevice","device_type":"%s","uid":"$%s"}' % (kind, var)]
        lines += ['call 1 {"command":"voip_enableRtpDump","enable":true}', "wait-account %s %d" % (PEER[side], WAIT)]
        return lines

    def start_host(self, side, args, env):
        prefix = [] if self.loopback else self.net.exec_prefix(side)
        self.hosts[side] = subprocess.Popen(
            prefix + [self.pphost, "--plugin", self.plugin, "--account", side, "--page-log", self.log[side],
                      "--quiet-page"] + args,
            stdin=subprocess.PIPE, stdout=open(os.path.join(self.work, side + ".out"), "w"),
            stderr=subprocess.PIPE, env=env, text=True)
        self.err[side] = []
        threading.Thread(target=self.keep_errors, args=(side,), daemon=True).start()

    def keep_errors(self, side):
        """The host's standard error into <side>.err, each line also kept
        with its time of arrival (the engine's delay reports are matched to
        the moment a sound was heard)."""
        with open(os.path.join(self.work, side + ".err"), "w") as f:
            for line in self.hosts[side].stderr:
                self.err[side].append((time.time(), line))
                f.write(line)
                f.flush()

    def start_pair(self, env, before_bob=None):
        """alice's host serves the messenger and bob's connects to it, each
        page starting as page_start says; `before_bob(port)` runs between."""
        port_file = os.path.join(self.work, "port")
        serve = "127.0.0.1:0" if self.loopback else Network.host_ip("alice") + ":0"
        if not self.loopback:
            env["CORVANE_STUN_HOST"] = Network.mid_ip("alice")
        self.start_host("alice", ["--messenger-serve", serve, "--messenger-port-file", port_file], env)
        self.send("alice", *self.page_start("alice"))
        wait_for(lambda: os.path.exists(port_file) and open(port_file).read().strip(), 20)
        port = int(open(port_file).read().strip())
        if before_bob:
            before_bob(port)
        if not self.loopback:
            env["CORVANE_STUN_HOST"] = Network.mid_ip("bob")
        host = "127.0.0.1" if self.loopback else Network.host_ip("alice")
        self.start_host("bob", ["--messenger-connect", "%s:%d" % (host, port)], env)
        self.send("bob", *self.page_start("bob"))

    def finish_hosts(self, check):
        """Ends both page scripts and waits for the hosts to leave."""
        for side in SIDES:
            try:
                self.hosts[side].stdin.close()
            except OSError:
                pass
        for side in SIDES:
            try:
                self.hosts[side].wait(timeout=60)
            except subprocess.TimeoutExpired:
                self.hosts[side].kill()
                check(False, "%s's host program finished" % side)

    def kill_hosts(self):
        for h in self.hosts.values():
            if h.poll() is None:
                h.kill()

    def events(self, side):
        return session_events(page_log(self.log[side]))

    def check(self, ok, what):
        print(("ok " if ok else "FAIL ") + what, flush=True)
        if not ok:
            self.failures.append(what)


# The voice channel's account of the call's delay, stage by stage (ms): its
# own sent sound's, then its peer's received sound's.
SEND_STAGES = ("capture", "to the encoder", "in the encoder", "to the wire")
RECEIVE_STAGES = ("wire to the jitter buffer", "held", "playout write to the device", "in the device")
ACCOUNT_RE = re.compile(r"voice channel \d+: received sound waits \d+ ms, then \d+ ms in the sound device; sent "
                        r"sound: %s; received sound: %s" % (
                            ", ".join("%s (\\d+) ms" % n for n in SEND_STAGES),
                            ", ".join("%s (\\d+) ms" % n for n in RECEIVE_STAGES)) +
                        r"(?:; the jitter buffer aims at (-?\d+) ms)?")


def accounts(err):
    """[(arrival, {"send": {stage: ms}, "receive": {stage: ms}, "target": ms})]
    of a host's standard error lines (with their arrival times); "target" is
    the jitter buffer's target delay (None when not printed)."""
    out = []
    for t, line in err:
        m = ACCOUNT_RE.search(line)
        if m:
            v = [int(x) for x in m.groups()[:8]]
            target = int(m.group(9)) if m.group(9) is not None else None
            out.append((t, {"send": dict(zip(SEND_STAGES, v[:4])), "receive": dict(zip(RECEIVE_STAGES, v[4:])),
                            "target": target}))
    return out


def account_at(err, at):
    """The account in force at wall-clock time `at` (the last printed by
    then, else the first), or None."""
    found = accounts(err)
    then = [a for t, a in found if t <= at] or [a for _, a in found[:1]]
    return then[-1] if then else None


def engine_delay(err, at):
    """What the engine reported of the call's voice channel: the jitter
    buffer's playout delay when the channel went, and its account in force at
    wall-clock time `at`: how long received sound waited before it played out
    and how long it then spent in the sound device (ms; None where it said
    nothing). `err`: the host's standard error lines with their arrival
    times."""
    found = [int(x) for _, line in err for x in re.findall(r"voice channel \d+: playout delay (\d+) ms", line)]
    then = account_at(err, at)
    return {"playout": found[-1] if found else None,
            "held": then["receive"]["held"] if then else None,
            "device": then["receive"]["in the device"] if then else None}


def stall_host(proc, seconds):
    """Stops the host program (the process under `ip netns exec`, which
    execs it) for `seconds`; returns the wall-clock time it went on and how
    long it was stopped (ms: a busy machine wakes the sleep late)."""
    os.kill(proc.pid, signal.SIGSTOP)
    stopped = time.monotonic()
    try:
        time.sleep(seconds)
    finally:
        os.kill(proc.pid, signal.SIGCONT)
    return time.time(), (time.monotonic() - stopped) * 1000


def open_network(call, pulse, check):
    """The hosts' environment (the private PulseAudio server's), and on the
    namespaces the network with coturn in the middle (its process)."""
    env = dict(pulse.env)
    if call.loopback:
        env["CORVANE_ICE_LOOPBACK"] = "1"
        return env, None
    env.pop("CORVANE_ICE_LOOPBACK", None)
    call.net.make()
    turn, ok = call.net.turnserver(verbose=call.relay)
    check(ok, "coturn listens in the middle namespace")
    return env, turn


def close_call(call, capture_proc, turn, pulse):
    """Stops the capture, coturn and PulseAudio, and takes the network down."""
    stop(capture_proc, signal_int=True)
    stop(turn)
    if pulse:
        pulse.close()
    if call.net:
        call.net.flush_rules()
        call.net.drop()


def start_capture(call, capture, check):
    """dumpcap on loopback or on the middle namespace's links; its process."""
    log = os.path.join(call.work, "dumpcap.log")
    if call.loopback:
        proc = subprocess.Popen(["dumpcap", "-i", "lo", "-B", "64", "-f", "udp", "-w", capture, "-q"],
                                stdout=subprocess.DEVNULL, stderr=open(log, "w"))
        wait_for(lambda: "Capturing on" in open(log).read(), 10)
        time.sleep(0.5)
        return proc
    proc, ok = call.net.capture(capture, log)
    check(ok, "dumpcap captures the middle namespace's links")
    return proc


def place_call(call, env, check):
    """Starts both hosts; alice calls, bob accepts at once; True once both
    pages report the call connected, its audio path and ZRTP secure."""
    relay = call.relay
    call.start_pair(env, call.net.relay_only if relay else None)
    call.send("bob", event_line("alice", 2, WAIT), 'call 1 {"command":"voip_callAccept","id":"alice"}',
              event_line("alice", 6, WAIT), *relay_lines(call, "bob"))
    call.send("alice", 'call 1 {"command":"voip_callStart","id":"bob","video":false}',
              event_line("bob", 0, WAIT), *relay_lines(call, "alice"))
    call.send("alice", event_line("bob", 4, WAIT))
    for side in SIDES:
        call.send(side, event_line(PEER[side], 21, WAIT), event_line(PEER[side], 30, WAIT))

    def up(side):
        ev = [c for p, c in call.events(side) if p == PEER[side]]
        return 21 in ev and 30 in ev and (call.path in ev if relay else 23 in ev or 25 in ev)
    connected = wait_for(lambda: all(up(s) for s in SIDES) or any(h.poll() is not None for h in
                                                                     call.hosts.values()), 40)
    connected = connected and all(up(s) for s in SIDES)
    check(connected, "both pages: the call connected (21), audio path (%s) and ZRTP secure (30)" % (
        call.path if relay else "23 or 25"))
    return connected


def hang_up(call, check):
    """alice ends the call; both pages close and their hosts leave."""
    call.send("alice", 'call 1 {"command":"voip_callStop"}', event_line("bob", 142, WAIT),
              "wait-account-gone bob %d" % WAIT, "destroy 1")
    call.send("bob", event_line("alice", 128, WAIT), "destroy 1")
    call.finish_hosts(check)


def run(pphost, plugin, work, loopback=False, quiet=False, relay=False, short=False, stall=False):
    """Holds the call (through the TURN relay when `relay`; with alice's host
    stopped for STALL_S before the talk when `stall`); returns (measurements,
    failures)."""
    call = Call(pphost, plugin, work, loopback and not relay, relay)
    loopback = call.loopback
    check = call.check
    if quiet:
        def check(ok, what):
            if not ok:
                call.failures.append(what)
    m = {"mode": "loopback" if loopback else "TURN relay" if relay else "network namespaces"}
    # Keys heard exactly once and the delay within the engine's account hold
    # where the call has the machine to itself, as under CI; on a machine
    # busy with other work the audio threads miss their turns (each miss a
    # gap, and later sound that much later), so there a key heard twice and
    # a delay off the account are noted, and the looser forms judged. The
    # demo judges only what the call did, never a figure that moves with load.
    strict = os.environ.get("CI") == "true" and not quiet

    def timing_check(ok, what, loose_ok, loose_what):
        if strict or ok:
            check(ok, what)
            return
        print("note: not so under this machine's load: " + what, flush=True)
        check(loose_ok, loose_what)
    pulse = turn = capture_proc = None
    feeders, recorders = {}, {}
    capture = os.path.join(work, "wire.pcapng")
    can_capture = os.geteuid() == 0
    try:
        pulse = Pulse(work)
        env, turn = open_network(call, pulse, check)
        if can_capture:
            capture_proc = start_capture(call, capture, check)

        contents = {side: Content(side, os.path.join(work, side + "_content"), not relay and not short)
                    for side in SIDES if os.makedirs(os.path.join(work, side + "_content"), exist_ok=True) is None}
        for side in SIDES:
            feeders[side] = Feeder(pulse.fifo[side], PREROLL_HZ[side], contents[side].samples)
            feeders[side].start()
            recorders[side] = Recorder(pulse, side + "_spk.monitor", os.path.join(work, side + "_heard.wav"))
            recorders[side].start()

        check(wait_for(lambda: all(r.stamps for r in recorders.values()), 10), "parec records both speakers")
        connected = place_call(call, env, check)
        if connected:
            time.sleep(1.0)  # the preroll keeps sounding a moment after the call is up
            for side in SIDES:
                feeders[side].hush.set()
            time.sleep(0.5)
            if stall:
                before = time.time()
                resumed, stopped_ms = stall_host(call.hosts["alice"], STALL_S)
                m["stall"] = {"resumed": resumed, "stopped_ms": stopped_ms, "before": before}
                time.sleep(STALL_SETTLE_S + 1.5)
                m["stall"]["talk"] = time.time()
            # One after the other: while the far end sounds, the echo control
            # damps the near end (there is no double-talk detector), and the
            # keys are what it damps first.
            for side in SIDES:
                feeders[side].play.set()
                wait_for(lambda: feeders[side].done.is_set(), 30)
            time.sleep(0.5)  # the last sound's way through the other side
            m["pulse"] = pulse_latencies(pulse)
            # Mute and volume changes made outside the plug-in during the call.
            for actor, args, page, patterns in ([] if relay else DEVICE_CHANGES):
                done = pulse.pactl(*args)
                check(done.returncode == 0, "pactl %s" % " ".join(args))
                call.send(page, "expect-page %s 10000" % " ".join("'%s'" % p for p in patterns))
                # Some changes are noticed by a poll while the call lasts:
                # the call goes on until the page has heard of it.
                wait_for(lambda: device_message(page_log(call.log[page]), patterns), 5)
        hang_up(call, check)
    finally:
        call.kill_hosts()
        heard = {side: recorders[side].finish() for side in recorders}
        for f in feeders.values():
            f.halt.set()
        close_call(call, capture_proc, turn, pulse)

    with open(os.path.join(work, "clock.json"), "w") as f:
        json.dump({"recordings": {s: r.stamps for s, r in recorders.items()},
                   "microphones": {s: {"hushed": fd.hushed, "started": fd.started} for s, fd in feeders.items()}}, f)
    lines = {side: page_log(call.log[side]) for side in SIDES}
    for side in SIDES:
        out = open(os.path.join(work, side + ".out")).read()
        ok = re.search(r"^[1-9][0-9]* passed, 0 failed$", out, re.M)
        check(bool(ok), "%s's page script (%s)" % (side, (re.findall(r"^\d+ passed, \d+ failed$", out, re.M) or
                                                          ["no summary"])[-1]))
        if not ok and not quiet:
            sys.stdout.write("--- %s.out\n%s" % (side, out[-3000:]))
            sys.stdout.write("--- %s.err\n%s" % (side, open(os.path.join(work, side + ".err")).read()[-3000:]))

    # What each side heard of the other.
    m["sides"] = {}
    for side in SIDES:
        speaker, content, feeder = PEER[side], contents[PEER[side]], feeders[PEER[side]]
        rec = heard[side]
        r = m["sides"][side] = {"hears": speaker}
        if feeder.started is None:
            check(False, "%s heard %s: nothing was played" % (side, speaker))
            continue
        delay, at = mouth_to_ear(content, feeder.started, rec, recorders[side])
        r["mouth_to_ear_ms"] = delay
        if delay is None:
            check(False, "%s heard %s: the tone and clicks are not in the recording" % (side, speaker))
            continue
        seg_wav = os.path.join(work, "%s_heard_keys.wav" % side)
        # From half a second before: `at` is placed by the tone, and a
        # playout delay that grew between the keys and the tone (a loaded
        # machine) puts the first keys earlier; only the far end's hushed
        # silence precedes them.
        keys = rec[max(0, at + content.keys[0] - RATE // 2):at + content.keys[1]]
        with wave.open(seg_wav, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes((np.clip(keys, -1, 1) * 32767).astype("<i2").tobytes())
        r["keys"] = dtmf(seg_wav, exact=True)
        r["key_delays_ms"] = key_delays(content.key_starts, feeder.started, rec, recorders[side], at)
        # multimon-ng may report one unbroken tone twice when its level
        # wavers (the sequences never repeat a key back to back): the keys
        # are judged in order with none lost, and each tone, by numpy, heard
        # whole - not cut by a gap, not played twice.
        r["key_tones"] = key_tones(rec, at, content.key_starts)
        broken = broken_tones(SEQUENCE[speaker], r["key_tones"])
        in_order = re.sub(r"(.)\1+", r"\1", r["keys"]) == SEQUENCE[speaker]
        timing_check(in_order and not broken, "multimon-ng: %s heard %s's keys %r in order, none lost (sent %r); "
                     "numpy: each tone heard whole%s" % (side, speaker, r["keys"], SEQUENCE[speaker],
                                                        " but " + "; ".join(broken) if broken else ""),
                     in_order, "multimon-ng: %s heard %s's keys %r (sent %r)" % (side, speaker, r["keys"],
                                                                                 SEQUENCE[speaker]))
        t = rec[at + content.tone_at + RATE // 10:at + content.tone_at + RATE - RATE // 10]
        r["tone_db"] = tone_db(t, 1000) if len(t) > RATE // 2 else 0.0
        check(r["tone_db"] > 30, "numpy: %s heard %s's 1 kHz tone (%.0f dB above the spectrum's median)" % (
            side, speaker, r["tone_db"]))
        # The engine's own account of the same delay, as it stood when the
        # tone was heard: the microphone's buffer, the 10 ms capture block and
        # one packet on the sending side, then how long the received sound
        # waited and its time in the sound device.
        heard_at = recorders[side].time_of(at + content.tone_at) or 0.0
        reported = engine_delay(call.err.get(side, []), heard_at)
        r["engine_delay_ms"] = reported["playout"]
        r["engine_held_ms"], r["engine_device_ms"] = reported["held"], reported["device"]
        # The stage account: the speaker's send side as it stood when the
        # tone was said, this side's receive side as it stood when it was
        # heard, and the test microphone's own pipe, which PulseAudio does
        # not count.
        sent = account_at(call.err.get(speaker, []), heard_at - delay / 1000)
        got = account_at(call.err.get(side, []), heard_at)
        r["stages_ms"] = stages = ({"test microphone": round(MIC_MS, 1), **sent["send"], **got["receive"]}
                                   if sent and got else None)
        r["engine_mouth_to_ear_ms"] = engine = sum(stages.values()) if stages else None
        account_ms = RELAY_ACCOUNT_MS if m["mode"] == "TURN relay" else ACCOUNT_MS
        if "stall" in m:
            # The plain call judges mouth to ear against the account; after a stall both jitter buffers are
            # still settling (bob's may have run short while her host caught up), and an account is printed
            # only once it moved by 20 ms: judge_stall judges what the stall leaves behind.
            print("note: after alice's stall %s hears %s %.0f ms after it was said (account %s)" % (
                side, speaker, delay, engine), flush=True)
            continue
        timing_check(engine is not None and FLOOR_MS <= delay and -account_ms <= delay - engine <= ACCOUNT_LATE_MS,
                     "%s hears %s %.0f ms after it was said: not under the jitter buffer's %d ms floor, and from %d "
                     "ms under to %d ms over the stage account (%s: %s)" % (
                         side, speaker, delay, FLOOR_MS, account_ms, ACCOUNT_LATE_MS, engine, stages),
                     50 <= delay <= 900, "%s hears %s %.0f ms after it was said" % (side, speaker, delay))

    if "stall" in m:
        judge_stall(m, call, check)
        judge_stall_drop(m, call, check)

    # Set-up: the invite leaving alice's plug-in to the first decoded audio.
    invite = signalling_time(lines["alice"], "out", "invite")
    m["setup"] = {"invite": invite}
    for side in SIDES:
        first = first_sound(heard[side], recorders[side], PREROLL_HZ[PEER[side]], invite) if invite else None
        m["setup"]["first_audio_" + side] = first
    m["setup"].update({
        "invite_at_bob": signalling_time(lines["bob"], "in", "invite"),
        "accept_sent": signalling_time(lines["bob"], "out", "accept"),
        "accept_at_alice": signalling_time(lines["alice"], "in", "accept"),
        "connected_alice": event_time(lines["alice"], "bob", 21),
        "connected_bob": event_time(lines["bob"], "alice", 21),
        "secure_alice": event_time(lines["alice"], "bob", 30),
        "secure_bob": event_time(lines["bob"], "alice", 30),
    })
    firsts = [m["setup"]["first_audio_" + s] for s in SIDES]
    if invite and all(firsts):
        m["setup"]["seconds"] = max(firsts) - invite
    check(invite is not None and all(firsts), "both sides heard the other's first sound after the invite")

    # The page logs: connected, the path, secure; and the device changes.
    for side in SIDES:
        ev = [c for p, c in call.events(side) if p == PEER[side]]
        path_ok = call.path in ev if relay else (23 in ev or 25 in ev)
        check(21 in ev and 30 in ev and path_ok, "%s's page: 21, %s and 30 (%s)" % (
            side, call.path if relay else "23/25", ev))
    for actor, args, page, patterns in ([] if relay else DEVICE_CHANGES):
        seen = device_message(lines[page], patterns)
        check(bool(seen), "%s's page: %s after pactl %s" % (page, seen or "nothing", " ".join(args)))

    # The wire: the cleartext dumps' payloads never appear in the capture.
    dumps = [os.path.join(work, side, f) for side in SIDES for f in os.listdir(os.path.join(work, side))
             if f.endswith(".pcapng")]
    m["dumps"] = [os.path.basename(d) for d in dumps]
    clear = [p for d in dumps for p in rtp_payloads(d)]
    check(len(clear) > 100, "the RTP dumps hold the call's audio in the clear (%d payloads in %d files)" % (
        len(clear), len(dumps)))
    if relay:
        check_relay(call, check, m, capture if can_capture else None, dumps, clear, lines)
    elif can_capture:
        ports = candidate_ports(lines["alice"]) | candidate_ports(lines["bob"])
        wire = wire_payloads(capture, ports)
        leaked = leaks(clear, wire)
        srtp = len(wire_times(capture, "rtp && (%s)" % " || ".join("udp.port == %d" % p for p in sorted(ports))))
        check(srtp > 100, "tshark: RTP on the wire between the plug-ins (%d packets)" % srtp)
        check(leaked == 0 and len(wire) > 100, "no 16-byte run of the %d cleartext payloads is among the %d "
                                               "packets on the wire (%d found)" % (len(clear), len(wire), leaked))
        side_ports = {side: candidate_ports(lines[side]) for side in SIDES}
        streams = wire_rtp(capture, ports)
        m["breakdown"] = {}
        for side in SIDES:
            speaker = PEER[side]
            dump = [d for d in dumps if os.path.dirname(d).endswith(speaker)]
            levels = decoded_levels(dump[0], "dst:" + side) if dump else {}
            m["breakdown"][side] = mouth_to_ear_breakdown(
                speaker, side, feeders[speaker].hushed, heard[side], recorders[side],
                stream_of(streams, side_ports[speaker]), levels, m.get("pulse", {}))
        if invite:
            m["setup_ms"] = setup_timeline(m["setup"], capture, side_ports, streams)
    else:
        print("note: not root, so the wire is not captured")
    return m, call.failures


# The microphones of the call with sources that hand over large blocks:
# alice's is PulseAudio's sine source (2 s a fragment, whatever is asked),
# bob's a null sink's monitor with a tone played into it; each side's tone.
SINE_HZ = {"alice": 440, "bob": 660}
# How long the far side's tone is recorded once it is heard, and how far the
# voice packets' rate may lie from the codec's over the call.
SINE_LISTEN_S = 3.0
SINE_RATE_SLACK = 0.15


def voice_times(capture, ports):
    """When each voice packet sent from `ports` was first on the wire (the
    middle namespace's capture sees each on both links): tshark's RTP,
    longer than comfort noise."""
    out = subprocess.run(["tshark", "-r", capture, "--enable-heuristic", "rtp_udp", "-Y",
                          "rtp && udp.length > 60 && udp.srcport in {%s}" % ", ".join(str(p) for p in sorted(ports)),
                          "-T", "fields", "-e", "frame.time_epoch", "-e", "rtp.ssrc", "-e", "rtp.seq"],
                         capture_output=True, text=True).stdout
    first = {}
    for line in out.splitlines():
        f = line.split("\t")
        if len(f) == 3:
            first.setdefault((f[1], f[2]), float(f[0]))
    return sorted(first.values())


def run_sine(pphost, plugin, work, loopback=False):
    """The call with alice's microphone a module-sine-source (its sound comes
    2 s at a time, and is sent 2 s late) and bob's a null sink's monitor:
    voice packets go both ways at the codec's packet rate (tshark, on the
    wire), and each side hears the other's tone (its frequency the peak of
    numpy's spectrum of the recording). Returns (measurements, failures)."""
    call = Call(pphost, plugin, work, loopback)
    check = call.check
    m = {"mode": "loopback" if call.loopback else "network namespaces", "sine": {}}
    mics = {"alice": ["module-sine-source source_name=alice_mic frequency=%d "
                      "source_properties=device.description=alice-microphone" % SINE_HZ["alice"]],
            "bob": ["module-null-sink sink_name=bob_line rate=%d" % RATE,
                    "module-remap-source master=bob_line.monitor source_name=bob_mic "
                    "source_properties=device.description=bob-microphone"]}
    pulse = turn = capture_proc = player = None
    recorders = {}
    capture = os.path.join(work, "wire.pcapng")
    can_capture = os.geteuid() == 0
    try:
        pulse = Pulse(work, mics)
        env, turn = open_network(call, pulse, check)
        if can_capture:
            capture_proc = start_capture(call, capture, check)
        line = os.path.join(work, "bob_line.raw")
        with open(line, "wb") as f:
            f.write((tone(SINE_HZ["bob"], 60, 0.3) * 32767).astype("<i2").tobytes())
        player = subprocess.Popen(["pacat", "-d", "bob_line", "--raw", "--format=s16le", "--rate=%d" % RATE,
                                   "--channels=1", "--latency-msec=10", line], env=pulse.env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for side in SIDES:
            recorders[side] = Recorder(pulse, side + "_spk.monitor", os.path.join(work, side + "_heard.wav"))
            recorders[side].start()
        check(wait_for(lambda: all(r.stamps for r in recorders.values()), 10), "parec records both speakers")
        if place_call(call, env, check):
            m["sine"]["connected"] = time.time()
            # alice's tone is 2 s late by her source's fragment: heard, then listened to.
            time.sleep(2.5 + SINE_LISTEN_S)
            m["sine"]["ended"] = time.time()
        hang_up(call, check)
    finally:
        call.kill_hosts()
        heard = {side: recorders[side].finish() for side in recorders}
        stop(player)
        close_call(call, capture_proc, turn, pulse)

    lines = {side: page_log(call.log[side]) for side in SIDES}
    err = {side: "".join(l for _, l in call.err.get(side, [])) for side in SIDES}
    said = re.findall(r"record stream: the source hands over (\d+) ms at a time", err["alice"])
    check(len(said) == 1 and int(said[0]) >= 1000, "alice's plug-in says once that her microphone hands over "
                                                   "%s ms at a time" % said)
    for side in SIDES:
        told = re.findall(r"record stream: dropped (\d+) ms", err[side])
        check("dropped 0 ms" not in err[side] and len(told) <= 2,
              "%s's plug-in tells its record stream's drops once each, never as nothing (%s)" % (side, told))
    if "connected" not in m["sine"]:
        return m, call.failures
    # The tone each side heard over its last SINE_LISTEN_S of the call.
    for side in SIDES:
        rec, speaker = heard[side], PEER[side]
        end = recorders[side].index_at(m["sine"]["ended"])
        seg = rec[max(0, end - int(SINE_LISTEN_S * RATE)):end]
        spectrum = np.abs(np.fft.rfft(seg * np.hanning(len(seg)))) if len(seg) else np.zeros(1)
        peak = float(np.argmax(spectrum[1:]) + 1) * RATE / max(len(seg), 1)
        level = float(np.sqrt(np.mean(seg ** 2))) if len(seg) else 0.0
        m["sine"][side] = {"peak_hz": peak, "rms": level, "tone_db": tone_db(seg, SINE_HZ[speaker]) if len(seg) else 0}
        check(abs(peak - SINE_HZ[speaker]) < 5 and m["sine"][side]["tone_db"] > 20,
              "numpy: %s hears %s's %d Hz tone (spectrum peak at %.1f Hz, %.0f dB above its median, rms %.3f)" % (
                  side, speaker, SINE_HZ[speaker], peak, m["sine"][side]["tone_db"], level))
    if not can_capture:
        check(os.environ.get("CI") != "true", "the wire is captured (root)")
        print("note: not root, so the wire is not captured")
        return m, call.failures
    # The voice packets each side sent over the last SINE_LISTEN_S s (comfort
    # noise and keep-alives are shorter than any voice packet).
    t0, t1 = m["sine"]["ended"] - SINE_LISTEN_S, m["sine"]["ended"]
    for side in SIDES:
        ports = candidate_ports(lines[side])
        if not ports:
            check(False, "%s's candidates are in the page log" % side)
            continue
        times = [t for t in voice_times(capture, ports) if t0 <= t < t1]
        rate = len(times) / SINE_LISTEN_S
        want = 1000.0 / PACKET_MS
        gaps = np.diff(times) if len(times) > 1 else np.zeros(1)
        m["sine"][side + "_packets_per_s"] = rate
        check(abs(rate - want) <= want * SINE_RATE_SLACK and float(np.median(gaps)) * 1000 < PACKET_MS * 1.5,
              "tshark: %s sends voice at the codec's packet rate (%.1f a second, %d expected; median gap %.1f ms)" % (
                  side, rate, want, float(np.median(gaps)) * 1000))
    return m, call.failures


def leaks(clear, wire):
    """How many cleartext payloads share a 16-byte run with a packet on the wire."""
    runs = set()
    for p in wire:
        for i in range(len(p) - 15):
            runs.add(p[i:i + 16])
    return sum(1 for p in clear if any(p[i:i + 16] in runs for i in range(len(p) - 15)))


def relay_lines(call, side):
    """In the relay call, the page's answer to its plug-in's allocation
    request: the TURN server for the call."""
    return ice_configuration(side, PEER[side], WAIT) if call.relay else []


def channel_data(capture):
    """TURN ChannelData the hosts sent to coturn: [(time, sending host's
    address, inner datagram)], read from the capture by tshark."""
    out = subprocess.run(["tshark", "-r", capture, "-Y", "udp.dstport == %d" % TURN_PORT, "-T", "fields",
                          "-e", "frame.time_epoch", "-e", "ip.src", "-e", "udp.payload"],
                         capture_output=True, text=True).stdout
    found = []
    for line in out.splitlines():
        f = line.split("\t")
        if len(f) < 3 or not f[2]:
            continue
        p = bytes.fromhex(f[2])
        # 0x4000-0x7FFF: a channel number, then the data's length.
        if len(p) >= 4 and 0x40 <= p[0] <= 0x7F and int.from_bytes(p[2:4], "big") <= len(p) - 4:
            found.append((float(f[0]), f[1], p[4:4 + int.from_bytes(p[2:4], "big")]))
    return found


def is_rtp(p):
    return len(p) >= 12 and p[0] >> 6 == 2 and not 72 <= (p[1] & 0x7F) <= 79


def dump_ssrcs(dump):
    out = subprocess.run(["tshark", "-r", dump, "-T", "fields", "-e", "udp.payload"], capture_output=True,
                         text=True).stdout
    return {bytes.fromhex(x)[8:12] for x in out.split() if is_rtp(bytes.fromhex(x))}


def fast_connect_road(lines, invite):
    """What the signalling shows of fast connect: the flag in the invite and
    the accept, the relayed candidates the invite carries, and when bob
    first hears of alice's relayed candidate (ms from the invite)."""
    def relayed(data):
        return sum(1 for c in data.get("candidate", []) if isinstance(c, dict) and c.get("type") == "turn")
    invites, accepts = signalled(lines["bob"], "in", "invite"), signalled(lines["alice"], "in", "accept")
    heard = [t for kind in ("invite", "transport_msg") for t, d in signalled(lines["bob"], "in", kind) if relayed(d)]
    return {"invite_flag": invites[0][1].get("fast_connect") if invites else None,
            "accept_flag": accepts[0][1].get("fast_connect") if accepts else None,
            "invite_relayed": relayed(invites[0][1]) if invites else None,
            "relayed_at_bob": (min(heard) - invite) * 1000 if heard and invite else None}


def check_relay(call, check, m, capture, dumps, clear, lines):
    """What crossed the relay: coturn's own log, and the ChannelData on the
    links (SRTP of the dumps' streams, none of their cleartext)."""
    try:
        turn_log = open(os.path.join(call.work, "turn.log"), errors="replace").read()
    except OSError:
        turn_log = ""
    allocations = len(re.findall(r"ALLOCATE processed, success", turn_log))
    binds = len(re.findall(r"CHANNEL_BIND processed, success", turn_log))
    check(allocations >= 2 and binds >= 2, "coturn's log: %d allocations and %d channel bindings made" % (
        allocations, binds))
    fast = m["fast_connect"] = fast_connect_road(lines, m["setup"].get("invite"))
    check(fast["invite_flag"] == 2 and fast["accept_flag"] == 2, "fast connect asked for in the invite (%s) "
          "and granted in the accept (%s)" % (fast["invite_flag"], fast["accept_flag"]))
    if capture is None:
        print("note: not root, so the wire is not captured")
        return
    relayed = channel_data(capture)
    ssrcs = {side: set().union(*[dump_ssrcs(d) for d in dumps if os.path.dirname(d).endswith(side)] or [set()])
             for side in SIDES}
    for side in SIDES:
        mine = [p for _, src, p in relayed if src == Network.host_ip(side) and is_rtp(p)]
        known = sum(1 for p in mine if p[8:12] in ssrcs[side])
        check(known > 100, "tshark: %s's SRTP rides in TURN ChannelData to coturn (%d packets, %d of them "
                           "with the SSRC of %s's dump)" % (side, len(mine), known, side))
    wire = wire_payloads(capture, set())
    leaked = leaks(clear, wire)
    check(leaked == 0 and len(wire) > 100, "no 16-byte run of the %d cleartext payloads is among the %d "
                                           "packets on the wire (%d found)" % (len(clear), len(wire), leaked))
    invite = m["setup"].get("invite")
    if invite:
        t = {k: (v - invite) * 1000 for k, v in m["setup"].items() if isinstance(v, float) and k != "seconds"}
        after = [(at, src, p) for at, src, p in relayed if at >= invite]
        zrtp = [at for at, _, p in after if p[:1] == b"\x10" and p[4:8] == b"ZRTP"]
        for side in SIDES:
            srtp = [at for at, src, p in after if src == Network.host_ip(side) and is_rtp(p)]
            t["first_rtp_from_" + side] = (min(srtp) - invite) * 1000 if srtp else None
        t["first_relayed"] = (after[0][0] - invite) * 1000 if after else None
        t["zrtp_hello"] = (zrtp[0] - invite) * 1000 if zrtp else None
        m["setup_ms"] = t


def judge_stall(m, call, check):
    """After alice's host went on: each side's received sound waits less
    than STALL_BACKLOG_MS past its jitter buffer's target from STALL_SETTLE_S
    on (the account in force then and every one printed until the talk);
    more than STALL_MS past it is noted."""
    st = m["stall"]
    settled = st["resumed"] + STALL_SETTLE_S
    for side in SIDES:
        found = [(t, a["receive"]["held"], a["target"]) for t, a in accounts(call.err.get(side, []))]
        before = [h for t, h, _ in found if t <= st["before"]]
        judged = ([(h, g) for t, h, g in found if t <= settled][-1:] +
                  [(h, g) for t, h, g in found if settled < t <= st["talk"]])
        st[side] = {"before_ms": before[-1] if before else None, "settled_ms": [h for h, _ in judged],
                    "target_ms": [g for _, g in judged],
                    "settling_ms": [h for t, h, _ in found if st["resumed"] < t <= settled]}
        what = ("alice's host stopped for %.1f s: %s's received sound waits %s ms %.0f s after, the jitter "
                "buffer aiming at %s ms (and %d ms decoded ahead)" % (
                    STALL_S, side, st[side]["settled_ms"], STALL_SETTLE_S, st[side]["target_ms"],
                    DECODED_AHEAD_MS))
        known = bool(judged) and all(g is not None and g >= 0 for _, g in judged)
        # What a stall must not leave is a backlog: sound waiting longer than the target. A buffer that ran
        # short (bob's while the stopped host caught up, alice's when her socket was read after her playout
        # had caught up) refills by the jitter buffer's own rules.
        over = [h - g - DECODED_AHEAD_MS for h, g in judged] if known else []
        check(known and all(o < STALL_BACKLOG_MS for o in over),
              what + ": none of the stop's sound kept (less than %d ms over)" % STALL_BACKLOG_MS)
        if known and any(o > STALL_MS for o in over):
            print("note: not within %d ms of the target on this machine: %s" % (STALL_MS, what), flush=True)

def judge_stall_drop(m, call, check):
    """alice's record stream drops the sound its stop kept from her
    microphone, told once with its length (the stop less the 100 ms kept,
    give or take what the server still held), and never as nothing."""
    err = "".join(l for _, l in call.err.get("alice", []))
    told = [int(x) for x in re.findall(r"record stream: dropped (\d+) ms of sound nobody read in time", err)]
    m["stall"]["dropped_ms"] = told
    stopped = m["stall"]["stopped_ms"]
    # A busy machine may read the stream late after the stop: what came meanwhile goes too, less the 100 ms kept.
    check(len(told) == 1 and stopped - 300 <= told[0] <= stopped + 100 and "dropped 0 ms" not in err,
          "alice's record stream drops the %.0f ms stop's sound once, told with its length (%s ms)" % (stopped, told))


def pulse_latencies(pulse):
    """Per stream of the plug-ins ("corvane playout"/"corvane record") and
    device: the buffer and device latency PulseAudio reports, in ms."""
    names = {}
    for kind in ("sinks", "sources"):
        for line in pulse.pactl("list", "short", kind).stdout.splitlines():
            f = line.split("\t")
            if len(f) > 1:
                names[(kind, f[0])] = f[1]
    out = {}
    for kind, device in (("sink-inputs", "sinks"), ("source-outputs", "sources")):
        for block in pulse.pactl("list", kind).stdout.split("\n\n"):
            media = re.search(r'media.name = "([^"]*)"', block)
            dev = re.search(r"^\s*(?:Sink|Source): (\d+)", block, re.M)
            lat = re.findall(r"(Buffer|Sink|Source) Latency: ([\d.]+) usec", block)
            if media and dev and media.group(1).startswith("corvane"):
                out[names.get((device, dev.group(1)), dev.group(1))] = {k: float(v) / 1000 for k, v in lat}
    return out


def report(m, failures):
    """What the call did, in a few lines."""
    print("-- %s: alice calls bob, bob accepts; alice talks, then bob" % m["mode"])
    for side in SIDES:
        r = m.get("sides", {}).get(side, {})
        peer = PEER[side]
        keys = r.get("keys")
        print("   %-5s heard %s's keys %-10s (sent %s)%s" % (side, peer, repr(keys) if keys is not None else "-",
                                                          SEQUENCE[peer], "" if keys == SEQUENCE[peer] else "  <- wrong"))
        if r.get("mouth_to_ear_ms") is not None:
            engine = r.get("engine_mouth_to_ear_ms")
            print("   %-5s hears %s %.0f ms after it is said (mouth to ear; the engines account for %s)" % (
                side, peer, r["mouth_to_ear_ms"], "%.0f ms" % engine if engine is not None else "nothing"))
        if r.get("stages_ms"):
            print("     %s's sound, stage by stage: %s" % (peer, ", ".join(
                "%s %g" % (k, v) for k, v in r["stages_ms"].items())))
    for side in SIDES if "stall" in m else ():
        st = m["stall"].get(side, {})
        print("   after alice's %.1f s stall, %s's received sound waits %s ms, the jitter buffer aiming at %s ms "
              "(settling: %s; before: %s)" % (STALL_S, side, st.get("settled_ms"), st.get("target_ms"),
                                               st.get("settling_ms"), st.get("before_ms")))
    s = m.get("setup", {})
    if s.get("seconds") is not None:
        t = m.get("setup_ms", {})
        steps = [("ICE checks", "first_ice_check"), ("ZRTP done", "zrtp_done"),
                 ("first voice packet", "first_rtp_from_alice")]
        known = ", ".join("%s at %.0f ms" % (what, t[key]) for what, key in steps if t.get(key) is not None)
        print("   call set-up: %.2f s from the invite to the first sound heard on both sides%s" % (
            s["seconds"], "\n     (from the invite: %s)" % known if known else ""))
    if failures:
        print("-- %d check(s) failed:" % len(failures))
        for f in failures:
            print("   " + f)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pphost")
    ap.add_argument("plugin")
    ap.add_argument("--loopback", action="store_true")
    ap.add_argument("--relay", action="store_true")
    ap.add_argument("--demo", action="store_true")
    ap.add_argument("--short", action="store_true")
    ap.add_argument("--stall", action="store_true")
    ap.add_argument("--sine", action="store_true")
    ap.add_argument("--json")
    ap.add_argument("--keep")
    a = ap.parse_args()
    ci = os.environ.get("CI") == "true"
    missing = [t for t in ("pulseaudio", "pactl", "parec", "multimon-ng", "espeak-ng", "sox", "tshark")
               if not shutil.which(t)]
    if missing:
        print("FAIL: not installed (scripts/deps.sh): %s" % " ".join(missing))
        sys.exit(1)
    loopback = a.loopback or not namespaces_or_loopback("p", "the call runs")
    if a.relay and loopback:
        # The relay call needs the namespaces (above: a failure under CI).
        print("SKIP: the relay call runs only across network namespaces")
        sys.exit(0)
    if a.loopback and ci and not a.demo:
        print("FAIL: under CI the call runs across network namespaces")
        sys.exit(1)
    with tempfile.TemporaryDirectory(prefix="voice_call_") as work:
        if a.sine:
            m, failures = run_sine(a.pphost, a.plugin, work, loopback=loopback)
        else:
            m, failures = run(a.pphost, a.plugin, work, loopback=loopback, quiet=a.demo, relay=a.relay,
                              short=a.short, stall=a.stall)
        if a.keep:
            shutil.copytree(work, a.keep, dirs_exist_ok=True, ignore=shutil.ignore_patterns("native", "*.fifo"))
    if a.json:
        with open(a.json, "w") as f:
            json.dump(m, f, indent=1)
    report(m, failures if a.demo else [])
    if not a.demo:
        print("%d check(s) failed" % len(failures) if failures else "two plug-ins hold a voice call: checked")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
