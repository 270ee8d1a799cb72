#!/usr/bin/python3
"""The audio device module on PulseAudio and on ALSA, against a PulseAudio
server this test starts for itself (private runtime folder, a null sink and
a pipe source; ALSA reaches it through a test configuration that routes its
default devices to the PulseAudio plug-in): device lists as pactl, aplay -L
and arecord -L list them, a recording of the pipe source that equals what
was fed into it, a tone played into the null sink as parecord hears it on
the monitor, and pactl's volume and mute changes reported by the module's
poll within about 1.1 s (1.3 s allowed for a loaded machine). On PulseAudio
also both streams' buffers, sized for 10 ms blocks, as the back-end asked
for them, got them and pactl lists them, and a playout buffer that deepened
when the stream ran dry (its thread held up for 100 ms) back at its floor
once it stops running dry (a busy machine may starve it again meanwhile:
the tone plays on until then, up to 60 s), each step back told to the
transport; a thread
held up for 800 ms, longer than any buffer covers, is told to the transport
as that much playout time missed and does not deepen the buffer.

usage: adm_pulse_test.py <adm_pulse_check> <work dir>
"""
import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from voice_test_lib import Checks, data_chunk, sh  # noqa: E402

TOOL = sys.argv[1]
T = Checks(sys.argv[2])
path, check = T.path, T.check
RATE = 48000

if not shutil.which("pulseaudio") or not shutil.which("pactl"):
    check(os.environ.get("CI") != "true", "PulseAudio is installed (scripts/deps.sh)")
    print("PulseAudio is not installed here: nothing to check")
    T.finish()

run_dir = path("pulse")
shutil.rmtree(run_dir, ignore_errors=True)
os.makedirs(run_dir)
env = dict(os.environ, HOME=run_dir, PULSE_RUNTIME_PATH=run_dir, XDG_RUNTIME_DIR=run_dir,
           PULSE_SERVER="unix:" + os.path.join(run_dir, "native"))
fifo = os.path.join(run_dir, "mic.fifo")
daemon = subprocess.Popen(
    ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
     "--log-target=file:" + os.path.join(run_dir, "log.txt"),
     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + os.path.join(run_dir, "native"),
     "-L", "module-null-sink sink_name=spk sink_properties=device.description=TestSpeaker",
     "-L", f"module-pipe-source source_name=mic file={fifo} format=s16le rate={RATE} channels=1",
     "-L", f"module-pipe-source source_name=mic2 file={fifo}2 format=s16le rate={RATE} channels=1"],
    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pactl(*args):
    return subprocess.run(["pactl", *args], env=env, capture_output=True, text=True, timeout=10)


try:
    deadline = time.monotonic() + 15
    while pactl("info").returncode != 0:
        if time.monotonic() > deadline or daemon.poll() is not None:
            raise AssertionError("the PulseAudio server did not come up")
        time.sleep(0.1)
    pactl("set-default-sink", "spk")
    pactl("set-default-source", "mic")

    alsa_conf = os.path.join(run_dir, "asound.conf")
    with open(alsa_conf, "w") as f:
        f.write("</usr/share/alsa/alsa.conf>\npcm.!default { type pulse }\nctl.!default { type pulse }\n")
    env["ALSA_CONFIG_PATH"] = alsa_conf

    def hints(cmd):
        out = subprocess.run([cmd, "-L"], env=env, capture_output=True, text=True, timeout=10).stdout
        return [line for line in out.splitlines() if line and not line[0].isspace()]

    def stream_latencies(kind):
        """pactl's "Buffer Latency" of the module's streams of `kind`
        (sink-inputs or source-outputs), in ms."""
        out = []
        for block in pactl("list", kind).stdout.split("\n\n"):
            if 'media.name = "corvane' in block:
                out += [float(v) / 1000 for v in re.findall(r"Buffer Latency: ([\d.]+) usec", block)]
        return out

    def asked_got(err, what):
        """The buffer attributes (bytes) the back-end asked for and got."""
        m = re.search(what + r" buffer: asked (.*), got (.*)", err)
        parse = lambda text: {k: int(v) for k, v in re.findall(r"(\w+) (-?\d+)", text)}
        return (parse(m.group(1)), parse(m.group(2))) if m else ({}, {})

    def check_buffers(label, tool, source, sink, feeder):
        """Both streams sized for 10 ms blocks, as the server lists them; the
        playout buffer deepens when the stream runs dry and comes back to its
        floor once it plays on without running dry."""
        block = RATE // 100 * 2
        # A recording of the sink's monitor (a pipe source cannot hand over
        # less than its pipe holds), its stream listed meanwhile.
        rec = subprocess.Popen([TOOL, "record", sink + ".monitor", "150", path("rec_buffers.wav")], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        rec.stdout.readline()
        listed = []
        for k in range(5):
            time.sleep(0.2)
            listed += stream_latencies("source-outputs")
        _, err = rec.communicate(timeout=30)
        asked, got = asked_got(err, "record stream")
        check(asked.get("fragsize") == block and 0 < got.get("fragsize", 0) <= block,
              f"{label}: the record stream hands over 10 ms blocks (asked {asked}, got {got})")
        check(listed and max(listed) <= 20,
              f"{label}: pactl lists the record stream's buffer at {listed} ms (at most 20)")

        # A tone of up to 60 s; the playout thread stops for 100 ms after
        # 1.5 s. Each underrun deepens the buffer and each second without one
        # steps it back: once it is back at its floor after the last underrun
        # and pactl has listed it there for a while (at least 8 s in all), the
        # tone is stopped. How long that takes moves with the machine's load.
        play = subprocess.Popen([TOOL, "play", sink, "6000", "1000", "150", "100"], env=env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        started = time.monotonic()
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put((time.monotonic(), l)) for l in play.stderr], daemon=True).start()
        seen, listed = [], []
        while play.poll() is None or not lines.empty():
            while not lines.empty():
                seen.append(lines.get())
            now = time.monotonic()
            if play.poll() is None:
                listed.append((now, stream_latencies("sink-inputs")))
                dry = [t for t, l in seen if "(ran dry)" in l]
                back = [t for t, l in seen if "playout buffer 30 ms" in l and dry and t > dry[-1]]
                if back and now >= max(back[0] + 2, started + 8):
                    play.terminate()
            time.sleep(0.1)
        text = "".join(l for _, l in seen)
        asked, got = asked_got(text, "playout stream")
        floor = 3 * block  # the 20 ms playout buffer and one block
        check(asked.get("tlength") == floor and asked.get("prebuf") == block and asked.get("minreq") == block,
              f"{label}: the playout stream asks for a {floor}-byte target, started and refilled a block at a time "
              f"({asked})")
        check(got.get("tlength", 0) <= floor + block and 0 < got.get("prebuf", 0) <= block and
              0 < got.get("minreq", 0) <= block, f"{label}: and gets it ({got})")
        # (A busy machine may starve the stream before the stop: what pactl
        # listed from then on is judged below.)
        dry = [t for t, l in seen if "(ran dry)" in l]
        first = [v for t, vs in listed[:10] if not dry or t < dry[0] for v in vs]
        check(first and max(first) <= 30 + 10,
              f"{label}: pactl lists the playout stream's buffer at {first} ms before it runs dry")
        # Every underrun deepens the buffer, and once they stop it comes back
        # to its floor, however long the machine starved the thread before.
        back = [t for t, l in seen if "playout buffer 30 ms" in l and dry and t > dry[-1]]
        check(bool(dry), f"{label}: the stream that ran dry deepens its buffer ({text.strip()[-300:]})")
        check(bool(back), f"{label}: the playout buffer is back at its floor "
                          f"{'%.1f s after the last of %d underruns' % (back[0] - dry[-1], len(dry)) if back else 'not'}"
                          f" ({text.strip()[-300:] if not back else ''})")
        late = [v for at, vs in listed if back and at > back[0] + 0.5 for v in vs]
        check(late and max(late) <= 30 + 10,
              f"{label}: pactl lists the playout stream's buffer at {late[-5:]} ms once it is back")
        # Each step back is told to the transport with the next block, by as
        # much as the buffer fell.
        backs = re.findall(r"playout buffer (\d+) ms \(no underrun for a while\)", text)
        told = re.findall(r"stepped back by (\d+) ms, told to the transport\n.*?"
                          r"transport: the playout buffer stepped back by (\d+) ms", text, re.S)
        check(backs and len(backs) - 1 <= len(told) <= len(backs) and all(a == b for a, b in told),
              f"{label}: the transport hears of each of the {len(backs)} step backs ({told})")

        # 1.5 s of tone, the playout thread stopped for 800 ms after 0.5 s: the
        # transport hears of the playout time that passed (the stop less what
        # the stream held, and the thread's own lateness on a loaded machine),
        # and the stop's underrun is not answered with a deeper buffer.
        stopped = tool("play", sink, 150, 1000, 50, 800).stderr
        missed = [int(x) for x in re.findall(r"transport: (\d+) ms of playout missed", stopped)]
        check(len(missed) == 1 and 800 - 60 <= missed[0] <= 800 + 200,
              f"{label}: a playout thread stopped for 800 ms misses {missed} ms of playout")
        end = re.search(r"playout stream: \d+ ms in the device, (\d+) underruns", stopped)
        deepened = stopped.count("(ran dry)")
        check(end and deepened < int(end.group(1)),
              f"{label}: the stop's underrun leaves the buffer as it was ({deepened} deepenings for "
              f"{end.group(1) if end else '?'} underruns)")

    def check_backend(label, extra, layer, source, sink, expected_devices, feeder, mic):
        def tool(*args):
            return subprocess.run([TOOL, *extra, *map(str, args)], env=env, capture_output=True, text=True,
                                  timeout=60)

        # --- Device lists as the outside tools list them ----------------------
        listed = tool("list").stdout.splitlines()
        check(listed[:1] == [f"layer {layer}"], f"{label}: the module runs on layer {layer} ({listed[:1]})")
        ours = {(l.split()[0], l.split()[1]) for l in listed[1:]}
        check(ours == expected_devices, f"{label}: the device lists match ({sorted(ours)} vs {sorted(expected_devices)})")

        # --- Recording the pipe source -----------------------------------------
        rng = np.random.default_rng(35)
        fed = (np.sin(2 * np.pi * 440 * np.arange(2 * RATE) / RATE) * 8000 +
               rng.normal(0, 1500, 2 * RATE)).astype("<i2")
        # The pipe source makes data only as it is fed: 1.5 s of the 2 s fed.
        rec_file = path(f"rec_{layer}.wav")
        rec = subprocess.Popen([TOOL, *extra, "record", source, "150", rec_file], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
        check(rec.stdout.readline().strip() == "recording", f"{label}: recording from the pipe source starts")
        block = RATE // 100
        start = time.monotonic()
        for k in range(0, len(fed), block):
            feeder.write(fed[k:k + block].tobytes())
            feeder.flush()
            # the source reads at its own pace: feed about as fast as it plays
            delay = start + (k + block) / RATE - time.monotonic()
            if delay > 0:
                time.sleep(delay)
        try:
            rec.wait(timeout=30)
        finally:
            if rec.poll() is None:
                rec.kill()
        got = np.frombuffer(data_chunk(rec_file), dtype="<i2").astype(np.float64)
        x = fed.astype(np.float64)
        lag = int(np.argmax(np.correlate(got, x[:4800], mode="valid"))) if len(got) >= 4800 else 0
        seg = got[lag:]
        n = min(len(seg), len(x))
        snr = 10 * np.log10(np.sum(x[:n] ** 2) / max(np.sum((x[:n] - seg[:n]) ** 2), 1e-9)) if n else 0
        check(n >= 140 * RATE // 100 and snr >= 60,
              f"{label}: the recording holds what was fed to the pipe source ({n} of {len(x)} samples, "
              f"SNR {snr:.1f} dB)")

        # --- Playing into the null sink, heard on its monitor ------------------
        pactl("set-sink-volume", "spk", "100%")
        pactl("set-sink-mute", "spk", "0")
        heard_file = path(f"monitor_{layer}.raw")
        cap = subprocess.Popen(["parecord", "--device=spk.monitor", "--raw", "--format=s16le", f"--rate={RATE}",
                                "--channels=1", heard_file], env=env)
        time.sleep(0.3)  # parecord connects before the tone starts
        played = tool("play", sink, 200, 1000)
        time.sleep(0.3)
        cap.terminate()
        cap.wait(timeout=10)
        check(played.returncode == 0, f"{label}: 2 s of tone played into the null sink {played.stderr.strip()}")
        heard = np.fromfile(heard_file, dtype="<i2").astype(np.float64)
        spectrum = np.abs(np.fft.rfft(heard * np.hanning(len(heard)))) if len(heard) else np.zeros(1)
        peak_hz = np.argmax(spectrum) * RATE / max(len(heard), 1)
        check((np.abs(heard) > 1000).sum() > RATE and abs(peak_hz - 1000) < 5,
              f"{label}: parecord hears the tone on the monitor at {peak_hz:.1f} Hz")
        check(len(heard) and abs(np.max(np.abs(heard)) - 16384) < 200,
              f"{label}: at half scale ({np.max(np.abs(heard)) if len(heard) else 0:.0f})")

        if layer == 4:
            check_buffers(label, tool, source, sink, feeder)

        # --- Volume and mute changes reach the observer -------------------------
        pactl("set-source-mute", mic, "0")
        watch = subprocess.Popen([TOOL, *extra, "watch", "7"], env=env, stdout=subprocess.PIPE, text=True)
        lines = queue.Queue()
        threading.Thread(target=lambda: [lines.put((time.monotonic(), l.split())) for l in watch.stdout],
                         daemon=True).start()
        first = []
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline and len(first) < 5:
            try:
                first.append(lines.get(timeout=0.5)[1])
            except queue.Empty:
                pass
        kinds = {e[1] for e in first if len(e) == 3}
        check(kinds == {"mic_volume", "speaker_volume", "mic_mute", "speaker_mute"},
              f"{label}: the first poll reports every reading ({sorted(kinds)})")

        def change_and_wait(args, kind, expect):
            pactl(*args)
            issued = time.monotonic()
            while time.monotonic() < issued + 5:
                try:
                    at, event = lines.get(timeout=0.2)
                except queue.Empty:
                    continue
                if len(event) == 3 and event[1] == kind:
                    # Reported by a poll soon after (one a second), not
                    # only at the end of the watch; a loaded machine may
                    # delay a poll or the reading of its line.
                    ok = abs(float(event[2]) - expect) < 0.01 and at - issued <= 3
                    check(ok, f"{label}: pactl {' '.join(args)}: {kind} {event[2]} after {at - issued:.2f} s")
                    return
            check(False, f"{label}: pactl {' '.join(args)}: no {kind} event")

        change_and_wait(["set-sink-volume", "spk", "50%"], "speaker_volume", 0.5)
        change_and_wait(["set-source-mute", mic, "1"], "mic_mute", 1)
        watch.wait(timeout=30)

    def check_large_fragment():
        """A source that grants a 2 s fragment for the 10 ms asked
        (module-sine-source): its grant said once, every 10 ms block of a
        3 s recording delivered (the tone unbroken: one block lost shifts
        its phase by 0.4 of a cycle), none dropped, a block per 10 ms rather
        than a fragment's worth at once. On ALSA (through PulseAudio's
        plug-in, which hands the fragment over a buffer at a time) the same
        after the source's first fragment, which it makes ahead of the clock
        as the stream starts. Paced is judged by the blocks handed on at
        once (within 2 ms of the one before): an unpaced stream hands on all
        but one of each fragment so, a paced one only what it catches up
        after its thread woke late, which a busy machine makes longer (up to
        45 blocks in 100 ms seen), so at most a quarter of them."""
        hz = 440
        loaded = pactl("load-module", "module-sine-source", "source_name=sine2s", f"frequency={hz}")
        check(loaded.returncode == 0, f"module-sine-source loads ({loaded.stderr.strip()})")
        try:
            for label, extra, device, blocks in (("PulseAudio", [], "sine2s", 300),
                                                  ("ALSA", ["--alsa"], "default", 500)):
                if extra:
                    pactl("set-default-source", "sine2s")
                wav = path(f"rec_sine_{label}.wav")
                run = subprocess.run([TOOL, *extra, "record", device, str(blocks), wav], env=env, capture_output=True,
                                     text=True, timeout=60)
                err = run.stderr
                m = re.search(r"blocks (\d+) in (\d+) ms, at most (\d+) in any 100 ms, (\d+) at once, dropped (\d+) ms",
                              run.stdout)
                got_blocks, most, at_once, dropped = ((int(m.group(1)), int(m.group(3)), int(m.group(4)),
                                                       int(m.group(5))) if m else (0, 0, blocks, -1))
                said = re.findall(r"hands over (\d+) ms (?:or more )?at a time, not the 10 ms asked for", err)
                told = [int(ms) for ms, _ in re.findall(r"dropped (\d+) ms of sound (.*)", err)]
                if not extra:
                    _, got = asked_got(err, "record stream")
                    check(got.get("fragsize", 0) >= RATE * 2,
                          f"{label}: the sine source grants a fragment of {got.get('fragsize')} bytes (1 s or more)")
                    check(said and int(said[0]) >= 1000 and len(said) == 1,
                          f"{label}: the grant is said once in words ({said})")
                    check(dropped == 0 and not told, f"{label}: nothing is dropped ({dropped} ms; told {told})")
                else:
                    check(len(said) == 1 and int(said[0]) > 100,
                          f"{label}: the fragment it hands over is said once in words ({said})")
                    # the first fragment, made ahead as the stream starts
                    check(0 <= dropped <= 2100 and abs(sum(told) - dropped) <= 1,
                          f"{label}: nothing but the source's first fragment is dropped ({dropped} ms; told {told})")
                check(run.returncode == 0 and got_blocks == blocks,
                      f"{label}: all {blocks} blocks are delivered ({got_blocks}; {err.strip()[-300:]})")
                check(0 < most and at_once * 4 <= blocks,
                      f"{label}: paced, {at_once} of {blocks} blocks handed on at once, at most {most} in any 100 ms "
                      "(a fragment is 200)")
                x = np.frombuffer(data_chunk(wav), dtype="<i2").astype(np.float64)
                if extra:
                    x = x[len(x) // 2:]  # past the learning of the fragment
                t = np.arange(len(x)) / RATE
                basis = np.stack([np.sin(2 * np.pi * hz * t), np.cos(2 * np.pi * hz * t), np.ones_like(t)], 1)
                fit = basis @ np.linalg.lstsq(basis, x, rcond=None)[0] if len(x) else x
                snr = 10 * np.log10(np.sum(fit ** 2) / max(np.sum((x - fit) ** 2), 1e-9)) if len(x) else 0
                check(len(x) > 0 and snr >= 30,
                      f"{label}: the recording is the tone unbroken ({snr:.1f} dB against one {hz} Hz sine)")
        finally:
            pactl("unload-module", "module-sine-source")
            pactl("set-default-source", "mic2")

    # Each back-end records its own pipe source, whose one writer stays open
    # (a pipe source stops reading once its stream is gone).
    pulse_devices = {("sink", l.split("\t")[1]) for l in pactl("list", "short", "sinks").stdout.splitlines()}
    pulse_devices |= {("source", l.split("\t")[1]) for l in pactl("list", "short", "sources").stdout.splitlines()}
    check_backend("PulseAudio", [], 4, "mic", "spk", pulse_devices, open(fifo, "wb"), "mic")
    alsa_devices = {("sink", n) for n in hints("aplay")} | {("source", n) for n in hints("arecord")}
    pactl("set-default-source", "mic2")
    check_backend("ALSA", ["--alsa"], 3, "default", "default", alsa_devices, open(fifo + "2", "wb"), "mic2")
    check_large_fragment()
finally:
    daemon.terminate()
    try:
        daemon.wait(timeout=10)
    except subprocess.TimeoutExpired:
        daemon.kill()

T.finish()
