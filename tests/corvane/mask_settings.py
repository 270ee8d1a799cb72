#!/usr/bin/python3
"""The plug-in's mask settings through the host. The page has no mask
command: with CORVANE_MASK_ENGINE naming the mask engine folder the build
assembles (and CORVANE_MASK a mask.json), the engine's mask engine starts
right after the engine does, so the host process gains the face worker's
thread "m.facerec"; without the settings (their default, empty) it never
does.

usage: mask_settings.py PPHOST PLUGIN MASK_ENGINE_DIR"""
import os
import sys
import tempfile
import time

from page_host import Host, check, failures, thread_names

pphost, plugin, engine = sys.argv[1:4]
D = tempfile.mkdtemp(prefix="mask_settings_")


def run(name, settings, seconds):
    env = dict(os.environ, ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "detect_leaks=1"), **settings)
    env.pop("DISPLAY", None)  # the renderer's start is not what is looked at here
    folder = os.path.join(D, name)
    os.makedirs(folder)
    host = Host(pphost, plugin, folder, name, env)
    seen = False
    try:
        host.start_page(folder)
        end = time.monotonic() + seconds
        while time.monotonic() < end and not seen and host.proc.poll() is None:
            seen = "#m.facerec" in thread_names(host.proc.pid)  # the thread factory's name
            time.sleep(0.1)
    finally:
        code = host.finish()
    return seen, code


mask = os.path.join(D, "nothing", "mask.json")
seen, code = run("set", {"CORVANE_MASK_ENGINE": engine, "CORVANE_MASK": mask}, 20)
check(seen, "with CORVANE_MASK_ENGINE set the face worker starts with the engine")
check(code == 0, "the host ends cleanly after loading %s (%d)" % (mask, code))
# Watched for a shorter while: it would have started at the engine's start.
seen, code = run("unset", {"CORVANE_MASK_ENGINE": "", "CORVANE_MASK": ""}, 4)
check(not seen, "with the settings empty no mask engine starts")
check(code == 0, "the host ends cleanly (%d)" % code)
sys.exit(1 if failures else 0)
