#!/usr/bin/python3
"""Sound devices as the page sees them, under the host with a PulseAudio
server this test starts for itself (null sinks and pipe sources): the first
device lists reported playback first, voip_enumDevices equal to pactl's
lists, a sink loaded and a selected sink and source unloaded while the
plug-in runs (reported; the default device takes over, which a microphone
mute set through the page then shows on the first source), and mutes made
with pactl reported as "audio_device_mute_changed". A second run without a
server: the engine starts all the same, with no device monitor.

usage: device_events.py PPHOST PLUGIN"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from page_host import Host as PageHost, WAIT, check, failures

pphost, plugin = sys.argv[1], sys.argv[2]


def Host(name, host_env):
    return PageHost(pphost, plugin, D, name, host_env)


def start_page(host):
    host.start_page(D)


if not shutil.which("pulseaudio") or not shutil.which("pactl"):
    check(os.environ.get("CI") != "true", "PulseAudio is installed (scripts/deps.sh)")
    print("PulseAudio is not installed here: nothing to check")
    sys.exit(1 if failures else 0)

D = tempfile.mkdtemp(prefix="device_events_")
run_dir = os.path.join(D, "pulse")
os.makedirs(run_dir)
socket = os.path.join(run_dir, "native")
env = dict(os.environ, HOME=run_dir, PULSE_RUNTIME_PATH=run_dir, XDG_RUNTIME_DIR=run_dir,
           PULSE_SERVER="unix:" + socket)


def pactl(*args):
    out = subprocess.run(["pactl", *args], env=env, capture_output=True, text=True, timeout=10)
    return out.stdout.strip()


def names(kind):
    """The uids pactl lists ("sinks" or "sources"), in its order."""
    return [line.split("\t")[1] for line in pactl("list", "short", kind).splitlines() if "\t" in line]


def uids(devices):
    return [d["uid"] for d in devices] if isinstance(devices, list) else devices


def listed(host, after, device_type):
    return [m for m in host.page("device_list_changed", after) if m["payload"].get("device_type") == device_type]


daemon = subprocess.Popen(
    ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
     "--log-target=file:" + os.path.join(run_dir, "log.txt"),
     "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket,
     "-L", "module-pipe-source source_name=mic file=%s/mic.fifo format=s16le rate=48000 channels=1" % run_dir,
     "-L", "module-null-sink sink_name=spk sink_properties=device.description=Speaker",
     "-L", "module-pipe-source source_name=mic2 file=%s/mic2.fifo format=s16le rate=48000 channels=1" % run_dir,
     "-L", "module-null-sink sink_name=spk2 sink_properties=device.description=Headset"],
    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
host = None
try:
    deadline = time.monotonic() + WAIT
    while subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode != 0:
        if time.monotonic() > deadline or daemon.poll() is not None:
            raise AssertionError("the PulseAudio server did not come up")
        time.sleep(0.05)
    pactl("set-default-source", "mic")
    pactl("set-default-sink", "spk")

    host = Host("pulse", env)
    start_page(host)
    first = host.wait("the first device lists are reported",
                      lambda: (lambda l: l if len(l) >= 2 else None)(host.page("device_list_changed")))
    if first:
        check([m["payload"]["device_type"] for m in first[:2]] == [1, 0],
              "the first check reports playback, then recording (%s)" % [m["payload"] for m in first])

    for page_type, kind in (("audio_playback", "sinks"), ("audio_recording", "sources")):
        got = uids(host.reply({"command": "voip_enumDevices", "device_type": page_type}))
        check(got == names(kind), "voip_enumDevices %s equals pactl list short %s (%s / %s)" %
              (page_type, kind, got, names(kind)))

    # A sink plugged in: its monitor source comes with it.
    mark = host.last()
    module = pactl("load-module", "module-null-sink", "sink_name=spk3")
    host.wait("a loaded sink is reported as a playback list change", lambda: listed(host, mark, 1))
    host.wait("its monitor source as a recording list change", lambda: listed(host, mark, 0))
    got = uids(host.reply({"command": "voip_enumDevices", "device_type": "audio_playback"}))
    check(got == names("sinks") and "spk3" in got, "the new sink is listed (%s)" % got)
    pactl("unload-module", module)

    # The selected sink and source go; the defaults take over.
    host.send('call 1 {"command":"voip_setDevice","device_type":"audio_playback","uid":"spk2"}')
    host.send('call 1 {"command":"voip_setDevice","device_type":"audio_recording","uid":"mic2"}')
    host.reply({"command": "voip_isMicMuted"})  # both selections have run
    mark = host.last()
    for line in pactl("list", "short", "modules").splitlines():
        if "sink_name=spk2" in line or "source_name=mic2" in line:
            pactl("unload-module", line.split("\t")[0])
    host.wait("the selected sink's removal is reported", lambda: listed(host, mark, 1))
    host.wait("the selected source's removal is reported", lambda: listed(host, mark, 0))
    host.wait("the default playback device is used", lambda: "selected playback device is gone" in host.stderr())
    host.wait("the default recording device is used", lambda: "selected recording device is gone" in host.stderr())
    first_source = names("sources")[0]
    mark = host.last()
    muted = host.reply({"command": "voip_muteMic", "mute": True})
    check(muted == {"muted": True}, "the page's microphone mute is kept (%s)" % muted)
    check(pactl("get-source-mute", first_source) == "Mute: yes",
          "the mute reached the default device %s (%s)" % (first_source, pactl("get-source-mute", first_source)))
    host.reply({"command": "voip_muteMic", "mute": False})
    check(pactl("get-source-mute", first_source) == "Mute: no", "and was lifted there")
    host.reply({"command": "voip_isMicMuted"})
    check(host.page("audio_device_mute_changed", mark) == [], "the page's own mutes are not reported back")

    # Mutes made outside the plug-in.
    expected = [("set-source-mute", "@DEFAULT_SOURCE@", "1", {"device_type": 0, "mute": True}),
                ("set-sink-mute", "@DEFAULT_SINK@", "1", {"device_type": 1, "mute": True}),
                ("set-source-mute", "@DEFAULT_SOURCE@", "0", {"device_type": 0, "mute": False})]
    for verb, device, value, report in expected:
        mark = host.last()
        pactl(verb, device, value)
        got = host.wait("pactl %s %s %s is reported" % (verb, device, value),
                        lambda: host.page("audio_device_mute_changed", mark))
        if got:
            payload = {k: got[0]["payload"][k] for k in ("device_type", "mute") if k in got[0]["payload"]}
            check(payload == report, "pactl %s %s %s gives %s (%s)" % (verb, device, value, report, payload))
    code = host.finish()
    check(code == 0, "the host ran its page without a failed line (exit %d)" % code)
    check("voip destroyed" in host.stderr(), "the engine was destroyed")
    host = None
finally:
    if host:
        host.proc.kill()
    daemon.terminate()
    try:
        daemon.wait(timeout=10)
    except subprocess.TimeoutExpired:
        daemon.kill()

# No server: the engine comes up without a device monitor and answers.
no_env = dict(env, PULSE_SERVER="unix:" + os.path.join(D, "nobody-here"))
host = Host("none", no_env)
start_page(host)
got = host.reply({"command": "voip_isMicMuted"})
check(got == {"muted": False}, "the engine answers without a PulseAudio server (%s)" % got)
code = host.finish()
check(code == 0, "without a server the host ran its page (exit %d)" % code)
check("sound devices are not watched" in host.stderr(), "the missing device monitor is said")

if failures:
    for name in ("pulse", "none"):
        for ext in (".out", ".err"):
            p = os.path.join(D, name + ext)
            if os.path.exists(p):
                print("---- " + p)
                print(open(p, errors="replace").read()[-3000:])
    sys.exit(1)
shutil.rmtree(D, ignore_errors=True)
print("all device checks passed")
