#!/usr/bin/python3
"""The call windows of both deliverables side by side in the host on Mesa
(EGL_PLATFORM=surfaceless): corvane draws through the host's GLES2,
corvane_cpu through Mesa's EGL off screen into host 2D images whose rows
the host pads and fills with garbage.

One page for each: a main and a secondary element, the handshake,
"voip_isGLAvailable", the development command "call_start" (both views
added; the camera is the V4L2 emulator serving a one-frame testsrc2, so
both builds show one picture), the secondary resized to 800x600, then
voip_mainWindowRemove and voip_secondaryWindowRemove. Judged:
- the page messages, in order: {"available": true}, voip_viewAdded for
  each view, one voip_resizeDone, voip_viewRemoved for each view;
- corvane_cpu's protocol lines on standard output, in order, and the GL
  renderer it drew with (llvmpipe);
- the dumps of corvane_cpu against corvane's at each step (ImageMagick
  PSNR >= 40 dB); the preview against ffmpeg's scaling of the camera frame
  (PSNR >= 30 dB, and far below against the frame upside down); 800x600
  after the resize; after the removal corvane_cpu's areas are all zero
  (identify -format %[max] is 0).
Then corvane_cpu alone:
- apitrace: each presented frame is one eglMakeCurrent then one
  glReadPixels, as many as the draw thread flushed; the view's framebuffer
  and texture are deleted with its context current;
- a display that does not initialise (EGL_PLATFORM=x11 without a DISPLAY)
  fails cleanly and is tried again at the next view change; a view added
  then presents nothing (its make-current fails) and its removal still
  clears the area;
- removing a view that was never added leaves a later resize to happen at
  once (one voip_resizeDone); a resize during a removal is dropped with the
  warning and made by the next add.

usage: cpu_views.py PPHOST CORVANE CORVANE_CPU V4L2_EMULATOR"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

from page_host import Host, check, failures, finish

pphost, gles2_plugin, cpu_plugin, emulator = sys.argv[1:5]
W, H = 640, 480
D = tempfile.mkdtemp(prefix="cpu_views_")
CAMERA = os.path.join(D, "camera.yuyv")
CONFIG = os.path.join(D, "camera.cfg")
# LeakSanitizer's tracer, which records dynamic TLS blocks through
# __tls_get_addr, can read a bogus one at exit once a plug-in has loaded
# Mesa's EGL and GLES2 itself, and die there; the leak check stays on.
ENV = dict(os.environ, EGL_PLATFORM="surfaceless",
           ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=1") +
           ":verify_asan_link_order=0:intercept_tls_get_addr=0")


def picture(path):
    return np.asarray(Image.open(path).convert("RGB"), dtype=float)


def psnr(a, b, *options):
    """ImageMagick's PSNR of two images, alpha left out (inf for equal ones)."""
    out = subprocess.run(["compare", "-metric", "PSNR", "(", a, "-alpha", "off", ")",
                          "(", b, "-alpha", "off", *options, ")", "null:"], capture_output=True, text=True).stderr
    word = out.split()[0] if out.split() else ""
    return float("inf") if word == "inf" else float(word) if re.match(r"^[0-9.]+$", word) else 0.0


def dump_until(host, instance, path, test, seconds=20):
    """Dumps the element again and again until the picture passes `test`."""
    deadline = time.monotonic() + seconds
    n = 0
    while time.monotonic() < deadline and host.proc.poll() is None:
        attempt = "%s.%d.png" % (path, n)
        n += 1
        host.send("dump %d %s" % (instance, attempt))
        until = time.monotonic() + 5
        while not os.path.exists(attempt) and time.monotonic() < until:
            time.sleep(0.05)
        time.sleep(0.1)
        try:
            ok = test(attempt)
        except (OSError, ValueError):
            ok = False
        if ok:
            shutil.copy(attempt, path)
            return True
        time.sleep(0.2)
    return False


def shows_camera(size):
    return lambda p: Image.open(p).size == size and picture(p).mean() > 100


def page_sequence(host):
    """The messages this test judges, in the order the page got them."""
    seq = []
    for m in host.messages():
        if m.get("dir") != "out" or not isinstance(m.get("payload"), dict):
            continue
        p = m["payload"]
        if m.get("type") == 2 and "available" in p:
            seq.append(("available", p["available"]))
        elif p.get("command") in ("voip_viewAdded", "voip_viewRemoved"):
            seq.append((p["command"], p.get("type"), p.get("views")))
        elif p.get("command") == "voip_resizeDone":
            seq.append((p["command"], p.get("type")))
    return seq


def plugin_lines(host, stream="|"):
    return [l[len("plugin" + stream) + 1:] for l in host.stderr().splitlines() if l.startswith("plugin" + stream)]


def in_order(lines, patterns):
    """The first pattern not found after the previous one's line, or None."""
    at = 0
    for p in patterns:
        while at < len(lines) and not re.search(p, lines[at]):
            at += 1
        if at == len(lines):
            return p
        at += 1
    return None


def wait_lines(host, pattern, count, seconds=15):
    return host.wait("%d lines %s" % (count, pattern),
                     lambda: len([l for l in plugin_lines(host) if re.search(pattern, l)]) >= count, seconds)


def scenario(name, plugin):
    folder = os.path.join(D, name)
    os.makedirs(folder)
    env = dict(ENV, LD_PRELOAD=emulator, V4L2EMU_CONFIG=CONFIG)
    host = Host(pphost, plugin, folder, name, env)
    dumps = {}
    for line in ("create 1", "create 2", "view 1 %d %d" % (W, H), "view 2 %d %d" % (W, H),
                 'handshake 1 {"instance_type":"main","voip_path":"%s/data"}' % folder,
                 "expect-out 'successfully initialized Voip2 instance' 20000",
                 'handshake 2 {"instance_type":"secondary"}',
                 'callwait 1 {"command":"voip_isGLAvailable"}',
                 'call 1 {"command":"voip_setAccount","id":"alice"}',
                 'call 1 {"command":"call_start"}'):
        host.send(line)
    if plugin == cpu_plugin:
        # An area that has shown nothing cannot be dumped.
        host.send("wait-shown 1 30000")
        host.send("wait-shown 2 30000")
    dumps["added"] = os.path.join(folder, "added.png")
    check(dump_until(host, 2, dumps["added"], shows_camera((W, H))),
          "%s: the secondary element shows the camera after call_start" % name)
    dumps["main"] = os.path.join(folder, "main.png")
    dump_until(host, 1, dumps["main"], lambda p: Image.open(p).size == (W, H))
    host.send("view 2 800 600")
    host.wait("%s: voip_resizeDone" % name, lambda: host.page("voip_resizeDone"))
    if plugin == cpu_plugin:
        host.send("wait-shown 2 30000")  # the area made for the new size
    dumps["resized"] = os.path.join(folder, "resized.png")
    check(dump_until(host, 2, dumps["resized"], shows_camera((800, 600))),
          "%s: the secondary element shows the camera at 800x600 after the resize" % name)
    host.send('call 1 {"command":"voip_mainWindowRemove"}')
    host.send('call 1 {"command":"voip_secondaryWindowRemove"}')
    host.wait("%s: both views removed" % name, lambda: len(host.page("voip_viewRemoved")) >= 2)
    if plugin == cpu_plugin:
        wait_lines(host, r"\] GraphicsClearDone$", 2)
    else:
        time.sleep(0.5)
    for instance, key in ((1, "removed_main"), (2, "removed")):
        dumps[key] = os.path.join(folder, key + ".png")
        dump_until(host, instance, dumps[key], lambda p: True)
    code = host.finish()
    check(code == 0, "%s: the host ran its page (exit %d)" % (name, code))
    return host, dumps


def main_scenarios():
    gles2, gles2_dumps = scenario("corvane", gles2_plugin)
    cpu, cpu_dumps = scenario("corvane_cpu", cpu_plugin)
    want = [("available", True), ("voip_viewAdded", 1, 1), ("voip_viewAdded", 2, 2), ("voip_resizeDone", 2)]
    for name, host in (("corvane", gles2), ("corvane_cpu", cpu)):
        got = page_sequence(host)
        # The two removals finish in either order; the count goes down by one each.
        removed = got[4:]
        check(got[:4] == want and len(removed) == 2 and {r[1] for r in removed} == {1, 2} and
              [r[0] for r in removed] == ["voip_viewRemoved"] * 2 and [r[2] for r in removed] == [1, 0],
              "%s: the page got %s (expected %s, then voip_viewRemoved for types 1 and 2)" % (name, got, want))

    out = plugin_lines(cpu)
    missing = in_order(out, [r"^instance_cpu\.cpp:\d+: eglChooseConfig test iConfigs=50 result=1$",
                             r"^instance_cpu\.cpp:\d+: \[0\] Graphics2D recreated \(640x480\)\.$",
                             r"^instance_cpu_windows\.cpp:\d+: \[1\] addView$",
                             r"^instance_cpu\.cpp:\d+: \[1\] Graphics2D recreated \(640x480\)\.$",
                             r"^instance_cpu_windows\.cpp:\d+: \[1\] removeView$",
                             r"^instance_common\.cpp:\d+: \[1\] PrepareMainWindowRemove$",
                             r"^instance_common\.cpp:\d+: \[1\] MainWindowRemove$",
                             r"^instance_cpu_windows\.cpp:\d+: \[1\] MainWindowRemove_MainThread$",
                             r"^instance_cpu_windows\.cpp:\d+: \[1\] GraphicsClearDone$"])
    check(missing is None, "corvane_cpu: the main view's lines in order (missing from there: %s)" % missing)
    missing = in_order(out, [r"^instance_cpu_windows\.cpp:\d+: \[2\] addView$",
                             r"^instance_cpu\.cpp:\d+: \[2\] Graphics2D recreated \(640x480\)\.$",
                             r"^instance_cpu\.cpp:\d+: \[2\] PrepareViewResizing$",
                             r"^instance_cpu\.cpp:\d+: \[2\] DoViewResizing$",
                             r"^instance_cpu\.cpp:\d+: \[2\] DoViewResizing_MainThread$",
                             r"^instance_cpu\.cpp:\d+: \[2\] Graphics2D recreated \(800x600\)\.$",
                             r"^instance_cpu_windows\.cpp:\d+: \[2\] removeView$",
                             r"^instance_common\.cpp:\d+: \[2\] PrepareMainWindowRemove$",
                             r"^instance_common\.cpp:\d+: \[2\] MainWindowRemove$",
                             r"^instance_cpu_windows\.cpp:\d+: \[2\] MainWindowRemove_MainThread$",
                             r"^instance_cpu_windows\.cpp:\d+: \[2\] GraphicsClearDone$"])
    check(missing is None, "corvane_cpu: the secondary view's lines in order (missing from there: %s)" % missing)
    renderers = [l for l in out if "GL_RENDERER" in l]
    check(renderers and all("llvmpipe" in l for l in renderers),
          "corvane_cpu draws with Mesa's llvmpipe (%s)" % renderers[:1])
    errors = plugin_lines(cpu, "!")
    check(not [l for l in errors if re.search(r"EGL|eglChooseConfig|RecreateGraphics2D|no callback|GraphicsClearDone",
                                              l)], "corvane_cpu reports no EGL or 2D failure")

    for step in ("added", "main", "resized", "removed"):
        if os.path.exists(gles2_dumps[step]) and os.path.exists(cpu_dumps[step]):
            value = psnr(cpu_dumps[step], gles2_dumps[step])
            check(value >= 40, "%s: corvane_cpu's element against corvane's: PSNR %.1f dB" % (step, value))
        else:
            check(False, "%s: both builds' elements were dumped" % step)
    for step, size in (("added", (W, H)), ("resized", (800, 600))):
        path = cpu_dumps[step]
        if not os.path.exists(path):
            continue
        ref = os.path.join(D, "camera_%dx%d.png" % size)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "%dx%d" % (W, H),
                        "-i", CAMERA, "-vf", "scale=%d:%d" % size, "-frames:v", "1", ref], check=True)
        up = psnr(path, ref)
        down = psnr(path, ref, "-flip")
        check(Image.open(path).size == size and up >= 30 and down < 20,
              "%s: corvane_cpu's preview at %dx%d against ffmpeg's scaling: PSNR %.1f dB right way up, %.1f dB upside "
              "down" % (step, size[0], size[1], up, down))
    for step in ("removed_main", "removed"):
        path = cpu_dumps[step]
        top = subprocess.run(["identify", "-format", "%[max]", path], capture_output=True, text=True).stdout.strip() \
            if os.path.exists(path) else "no dump"
        check(top == "0", "%s: corvane_cpu's area after the removal is all zero (identify %%[max] %s)" % (step, top))


def run_page(name, lines, env):
    """Plays a page script to its end; (standard output, standard error, exit)."""
    folder = os.path.join(D, name)
    os.makedirs(folder, exist_ok=True)
    proc = subprocess.run([pphost, "--plugin", cpu_plugin, "--page-log", os.path.join(folder, "page.log")],
                          input="\n".join(lines) + "\n", capture_output=True, text=True, env=env, timeout=120)
    return proc.stdout, proc.stderr, proc.returncode


def flushes(out):
    m = re.search(r"instance 1: (\d+) flushes", out)
    return int(m.group(1)) if m else -1


PAGE = ["create 1", "view 1 320 240", 'handshake 1 {"instance_type":"main","voip_path":"%s/data"}',
        "expect-out 'successfully initialized Voip2 instance' 20000"]


def traced():
    """apitrace of the draw thread's EGL and GL calls."""
    if not shutil.which("apitrace"):
        check(False, "apitrace is installed (scripts/deps.sh)")
        return
    trace = os.path.join(D, "views.trace")
    env = dict(ENV, ASAN_OPTIONS=ENV["ASAN_OPTIONS"] + ":detect_leaks=0")
    folder = os.path.join(D, "traced")
    lines = [l.replace("%s", folder) for l in PAGE] + [
        'call 1 {"command":"voip_mainWindowAdd"}', "sleep 1000", 'call 1 {"command":"voip_mainWindowRemove"}',
        "expect-page '\"command\":\"voip_viewRemoved\"' 10000", "expect-out 'GraphicsClearDone' 5000", "sleep 100",
        "stats", "destroy 1"]
    os.makedirs(folder)
    proc = subprocess.run(["apitrace", "trace", "--api", "egl", "-o", trace, pphost, "--plugin", cpu_plugin],
                          input="\n".join(lines) + "\n", capture_output=True, text=True, env=env, timeout=120)
    check(proc.returncode == 0, "the traced page ran (exit %d)" % proc.returncode)
    dump = subprocess.run(["apitrace", "dump", "--color=never", trace], capture_output=True, text=True).stdout
    calls = re.findall(r"^\d+ (eglMakeCurrent|glReadPixels|glDeleteFramebuffers|glDeleteTextures|eglDestroyContext)"
                       r"\((.*)\)", dump, re.M)
    tokens = "".join({"eglMakeCurrent": "M", "glReadPixels": "R", "glDeleteFramebuffers": "F",
                      "glDeleteTextures": "T", "eglDestroyContext": "X"}[c] for c, _ in calls)
    frames = tokens.count("R")
    # The clearing flush after the removal is the instance's, not a frame.
    presented = flushes(proc.stdout) - 1
    check(frames >= 10 and frames == presented and re.fullmatch(r"(MR)+M*", tokens[:tokens.rfind("R") + 1] or "-"),
          "each of the %d presented frames is one eglMakeCurrent, then one glReadPixels (%d read back; %s...)"
          % (presented, frames, tokens[:12]))
    tail = tokens[tokens.rfind("R") + 1:] if frames else tokens
    made = [args for c, args in calls if c == "eglMakeCurrent"]
    check(re.fullmatch(r"M*FTMX", tail) is not None and made and "NULL" not in made[-2].split(",")[3],
          "the framebuffer and texture are deleted with the context current, then the context is freed (%s)" % tail)


def failing_display():
    env = dict(ENV, EGL_PLATFORM="x11")
    env.pop("DISPLAY", None)
    folder = os.path.join(D, "nodisplay")
    out, err, code = run_page("nodisplay", [l.replace("%s", folder) for l in PAGE] + [
        "view 1 400 300", 'call 1 {"command":"voip_mainWindowAdd"}', "expect-page '\"voip_viewAdded\"' 5000",
        "sleep 500", 'call 1 {"command":"voip_mainWindowRemove"}', "expect-page '\"voip_viewRemoved\"' 10000",
        "expect-out 'GraphicsClearDone' 5000", "stats", "destroy 1"], env)
    tries = len(re.findall(r"instance_cpu\.cpp:\d+: \[\d\] eglInitialize failed \(0x[0-9a-f]+\): no graphics until the "
                           r"next view change", err))
    check(code == 0 and tries == 2, "without a display each view change tries EGL once and fails cleanly "
                                    "(%d tries, exit %d)" % (tries, code))
    check(flushes(out) == 1, "a view whose context cannot be made current presents nothing; only the clearing image "
                             "is flushed (%d flushes)" % flushes(out))


def resizes_around_views():
    folder = os.path.join(D, "noview")
    out, err, code = run_page("noview", [l.replace("%s", folder) for l in PAGE] + [
        'call 1 {"command":"voip_mainWindowRemove"}', "expect-out '\\[1\\] removeView$' 5000", "view 1 400 300",
        "expect-page '\"command\":\"voip_resizeDone\",\"type\":1' 5000",
        "expect-out 'Graphics2D recreated \\(400x300\\)' 5000",
        # The page's next line comes before the draw thread can confirm the
        # removal: the resize is dropped, and the next add makes its surfaces
        # at the new size.
        'call 1 {"command":"voip_mainWindowAdd"}', "expect-out 'drawing with GL_RENDERER' 10000",
        'call 1 {"command":"voip_mainWindowRemove"}', "view 1 500 360",
        "expect-out 'WARNING: view is removing or adding right now; skip resizing$' 5000",
        "expect-page '\"command\":\"voip_viewRemoved\"' 10000",
        'call 1 {"command":"voip_mainWindowAdd"}', "expect-out 'Graphics2D recreated \\(500x360\\)' 5000",
        "expect-out 'drawing with GL_RENDERER' 10000", "stats", "destroy 1"], ENV)
    dones = len(re.findall(r'"command\\":\\"voip_resizeDone', out))
    check(code == 0 and dones == 1 and err.count("skip resizing") == 1,
          "a removal with no view shown leaves the next resize to happen at once; one during a removal is dropped "
          "and made by the next add (%d voip_resizeDone, exit %d)" % (dones, code))


for tool in ("ffmpeg", "compare", "identify"):
    if not shutil.which(tool):
        check(False, "%s is installed (scripts/deps.sh)" % tool)
if not failures:
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=%dx%d:r=30" % (W, H),
                    "-frames:v", "1", "-pix_fmt", "yuyv422", "-f", "rawvideo", CAMERA], check=True)
    with open(CONFIG, "w") as f:
        f.write("node 0\ncard Camera emu\nbus usb-emu-0\nformat YUYV %dx%d 30 %s\n" % (W, H, CAMERA))
    main_scenarios()
    traced()
    failing_display()
    resizes_around_views()
finish(D, "all software-GL view checks passed")
