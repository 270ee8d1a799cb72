#!/usr/bin/python3
"""A mask's memory budget through the plug-in in the host, on a private X
display. The mask's loader asks the engine's image loader for two textures
made here: a 4096 x 4096 PNG (96 MiB to decode) and a 16384 x 16384 PNG of
about a megabyte (1.5 GiB). With CORVANE_MASK_MEMORY_MIB=64 both are refused;
with the setting unset (256 MiB) the first loads and the second is refused.
A value that is no number of MiB is reported and the default kept. Each
time the plug-in answers the page afterwards and the host ends cleanly,
and the run that refuses everything peaks (GNU time) within the budget and
200 MiB of the run that keeps the 4096 x 4096 texture.

usage: mask_budget.py PPHOST PLUGIN MASK_ENGINE_DIR"""
import os
import re
import sys
import tempfile

from page_host import Host, check, finish

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "masks", "render"))
from mask_budget_check import loader, write, zero_png  # noqa: E402

pphost, plugin, engine = sys.argv[1:4]
D = tempfile.mkdtemp(prefix="mask_budget_")
MIB = 1 << 20


folder = os.path.join(D, "mask")
write(os.path.join(folder, "mask.json"), '{"num_faces": 1}')
write(os.path.join(folder, "Textures", "mid.png"), zero_png(4096))
write(os.path.join(folder, "Textures", "big.png"), zero_png())
write(os.path.join(folder, "ScriptEngine", "Load.as"), loader(
    'for (uint i = 0; i < 2; ++i) { String name = i == 0 ? "mid" : "big"; '
    'Texture2D@ t = cache.GetResource("Texture2D", "Textures/" + name + ".png"); '
    'Print("script: " + name + (t is null ? " refused" : " loaded")); } Print("script: done");'))


def run(name, settings):
    if not os.environ.get("DISPLAY"):
        check(False, "an X display for the mask renderer (run under xvfb-run)")
        return None, None, ""
    env = dict(os.environ, CORVANE_MASK_ENGINE=os.path.abspath(engine),
               CORVANE_MASK=os.path.join(folder, "mask.json"), **settings)
    home = os.path.join(D, name)
    os.makedirs(home)
    stats = os.path.join(home, "time.txt")
    host = Host(pphost, plugin, home, name, env, prefix=("/usr/bin/time", "-v", "-o", stats))
    try:
        host.start_page(home)
        host.wait("%s: the mask's loader ran" % name, lambda: "script: done" in host.stderr(), 60)
        answer = host.reply({"command": "voip_enumDevices", "device_type": "video_capturing"})
        check(answer is not None, "%s: the plug-in answers the page after the mask" % name)
    finally:
        code = host.finish()
    check(code == 0, "%s: the host ends cleanly (%d)" % (name, code))
    err = host.stderr()
    lines = [l.split("script: ", 1)[1] for l in err.splitlines() if "script: " in l]
    peak = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(stats).read()).group(1)) * 1024
    return lines, peak, err


lines, small_peak, _ = run("budget64", {"CORVANE_MASK_MEMORY_MIB": "64"})
check(lines == ["mid refused", "big refused", "done"], "CORVANE_MASK_MEMORY_MIB=64: both textures refused (%s)" % lines)
lines, default_peak, _ = run("default", {"CORVANE_MASK_MEMORY_MIB": ""})
check(lines == ["mid loaded", "big refused", "done"],
      "the default budget: the 4096 x 4096 texture loads, the 16384 x 16384 one is refused (%s)" % lines)
# A value that is no number of MiB is reported and the default kept.
lines, _, err = run("notanumber", {"CORVANE_MASK_MEMORY_MIB": "64k"})
check(lines == ["mid loaded", "big refused", "done"] and
      "CORVANE_MASK_MEMORY_MIB=64k is not a number of MiB; masks keep 256 MiB" in err,
      "CORVANE_MASK_MEMORY_MIB=64k: reported, the default kept (%s)" % lines)
if small_peak and default_peak:
    check(small_peak - default_peak < (64 + 200) * MIB,
          "the refusing run peaks %d MiB over the one that keeps a texture" % ((small_peak - default_peak) // MIB))
finish(D, "all mask budget checks passed")
