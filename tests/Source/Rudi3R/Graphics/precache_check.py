"""Shader precache files. Run 1 records while four shader pairs draw twice a frame: xmllint counts four "shader"
elements, ElementTree finds the attributes in the order vs, vsdefines, ps, psdefines, and the log has the begin and
end lines. Run 2 replays the list under apitrace: every glCompileShader and glLinkProgram comes before the first
draw call, between the two DEBUG lines. Truncated and corrupted lists are replayed and extended without harm. Then
the recording's cases, judged by the files they leave: nothing written
without entries or for null variations, one element for a pair seen twice or made again with the same names,
an existing file of another root kept whole with the new entries after its own, refused names (absolute, "..",
a link out of the folder) writing nothing anywhere, a restart on the active file keeping its entries, a name in a
sub-folder, and an unwritable file reported."""

import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

from gfxcheck import Checker

c = Checker(sys.argv[1])
EGL = ["--egl", "--size", "64x64"]


def xpath_count(path, expr):
    out = subprocess.run(["xmllint", "--xpath", expr, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                         text=True)
    return out.stdout.strip()


def entries(path):
    root = ET.parse(path).getroot()
    return root, [(e.get("vs"), e.get("vsdefines"), e.get("ps"), e.get("psdefines")) for e in root.iter("shader")]


# Run 1: record.
data = os.path.join(c.tmp, "data")
os.makedirs(data)
out = c.run(["precache", "dump", "--file", "p.xml", "--out", data, "--frames", "2"] + EGL)
listing = os.path.join(data, "shadercache", "p.xml")
c.check(os.path.isfile(listing), "the recording wrote shadercache/p.xml", out)
c.check("INFO: Begin dumping shaders to p.xml" in out and "INFO: End dumping shaders" in out,
        "begin and end lines", out)
if os.path.isfile(listing):
    c.check(xpath_count(listing, "count(/shaders/shader)") == "4", "xmllint counts four shader elements",
            [xpath_count(listing, "count(/shaders/shader)")])
    with open(listing) as f:
        text = f.read()
    c.check(all(re.fullmatch(r'\t<shader vs="[^"]*" vsdefines="[^"]*" ps="[^"]*" psdefines="[^"]*" />', line)
                for line in text.splitlines() if "<shader " in line), "attributes in the order vs, vsdefines, ps, "
            "psdefines, one tab deep", text.splitlines())
    root, found = entries(listing)
    c.check(root.tag == "shaders" and found == [("Flat", "", "Flat", ""), ("Flat", "DIFFMAP", "Flat", "DIFFMAP"),
                                                ("Flat", "", "Flat", "DIFFMAP"), ("Flat", "VERTEXCOLOR", "Flat", "")],
            "the four pairs in the order drawn", [str(found)])
    for attrs in ET.parse(listing).getroot().iter("shader"):
        c.check(list(attrs.attrib) == ["vs", "vsdefines", "ps", "psdefines"], "ElementTree attribute order",
                [str(list(attrs.attrib))])

# Run 2: replay under apitrace.
trace = os.path.join(c.tmp, "load.trace")
out = c.run(["precache", "load", "--file", listing] + EGL, trace=trace)
c.check("DEBUG: Begin precaching shaders" in out and "DEBUG: End precaching shaders" in out,
        "precaching lines at DEBUG", out)
begin = out.index("DEBUG: Begin precaching shaders") if "DEBUG: Begin precaching shaders" in out else -1
end = out.index("DEBUG: End precaching shaders") if "DEBUG: End precaching shaders" in out else -1
linked = [l for l in out[begin:end] if l.startswith("DEBUG: Linked vertex shader")]
c.check(len(linked) == 4, "four programs linked while precaching", out)
calls = c.dump(trace)
names = [l.split(" ", 1)[1].split("(", 1)[0] for l in calls]
draws = [i for i, n in enumerate(names) if n.startswith("glDrawElements") or n.startswith("glDrawArrays")]
builds = [i for i, n in enumerate(names) if n in ("glCompileShader", "glLinkProgram")]
c.check(len(draws) == 4 and builds and max(builds) < min(draws),
        "every glCompileShader and glLinkProgram before the first draw (%d builds, %d draws)" % (len(builds),
                                                                                                 len(draws)))
c.check(names.count("glLinkProgram") == 4 and names.count("glCompileShader") == 5,
        "five variations compiled and four programs linked", [str(names.count("glCompileShader"))])

# Truncated and corrupted lists, replayed and read as the recording's own file: no crash, no sanitizer report.
if os.path.isfile(listing):
    import random
    with open(listing, "rb") as f:
        good = f.read()
    rng = random.Random(3)
    damaged = [good[:n] for n in (0, 10, len(good) // 3, len(good) // 2, len(good) - 5)]
    for _ in range(5):
        data = bytearray(good)
        for _ in range(rng.randint(1, 6)):
            data[rng.randrange(len(data))] = rng.choice(b'<>/"=\x00\xffa ')
        damaged.append(bytes(data))
    fuzz = os.path.join(c.tmp, "fuzz")
    os.makedirs(os.path.join(fuzz, "shadercache"))
    for i, data in enumerate(damaged):
        with open(os.path.join(fuzz, "shadercache", "f.xml"), "wb") as f:
            f.write(data)
        lines = c.run(["precache", "load", "--file", os.path.join(fuzz, "shadercache", "f.xml")] + EGL)
        c.check(not any("Sanitizer" in l or "runtime error" in l for l in lines), "damaged list %d replayed" % i,
                lines)
        lines = c.run(["precache", "dump", "--file", "f.xml", "--out", fuzz] + EGL)
        c.check(not any("Sanitizer" in l or "runtime error" in l for l in lines), "damaged list %d extended" % i,
                lines)

# The recording's cases.
table = os.path.join(c.tmp, "table")
cache = os.path.join(table, "shadercache")
os.makedirs(os.path.join(cache, "folder.xml"))
os.makedirs(os.path.join(table, "outside"))
os.symlink(os.path.join(table, "outside"), os.path.join(cache, "out"))
with open(os.path.join(cache, "other.xml"), "w") as f:
    f.write('<list><note keep="yes"/><shader vs="Flat" vsdefines="" ps="Flat" psdefines=""/>'
            '<shader vs="Old" ps="Old"/></list>')
out = c.run(["precache", "table", "--out", table] + EGL)


def phase(name):
    start = out.index("probe: phase " + name) if "probe: phase " + name in out else len(out)
    rest = out[start + 1:]
    stop = next((i for i, l in enumerate(rest) if l.startswith("probe: phase ")), len(rest))
    return rest[:stop]


def errors(name):
    return [l for l in phase(name) if l.startswith("ERROR:")]


c.check(len(errors("unset")) == 1 and not os.path.exists(os.path.join(table, "unset.xml")),
        "no data folder: refused", phase("unset"))
c.check(not os.path.exists(os.path.join(cache, "empty.xml")), "no entries: no file")
c.check(not os.path.exists(os.path.join(cache, "null.xml")), "null variations store nothing")
root, found = entries(os.path.join(cache, "equal.xml"))
c.check(found == [("Flat", "", "Flat", "DIFFMAP")], "a pair twice and its remade twin: one element", [str(found)])
root, found = entries(os.path.join(cache, "other.xml"))
c.check(root.tag == "list" and root[0].tag == "note" and found == [("Flat", "", "Flat", ""), ("Old", None, "Old", None),
                                                                   ("Flat", "DIFFMAP", "Flat", "DIFFMAP")],
        "another root kept whole, read entries first, the listed pair not added", [str(found)])
c.check(len(errors("refused")) == 7, "seven names refused with an ERROR each", phase("refused"))
c.check(not os.path.exists("/tmp/gfxprobe_precache_absolute.xml") and not os.path.exists(
    os.path.join(table, "x.xml")) and not os.path.exists(os.path.join(c.tmp, "x.xml")) and
    not os.listdir(os.path.join(table, "outside")), "no file outside the folder")
root, found = entries(os.path.join(cache, "kept.xml"))
c.check(found == [("Flat", "", "Flat", "")], "refusals leave the running recording alone", [str(found)])
root, found = entries(os.path.join(cache, "twice.xml"))
c.check(found == [("Flat", "", "Flat", ""), ("Flat", "DIFFMAP", "Flat", "DIFFMAP")],
        "restarting on the active file loses no entry", [str(found)])
root, found = entries(os.path.join(cache, "sub", "nested.xml"))
c.check(found == [("Flat", "DIFFMAP", "Flat", "")], "a relative name in a sub-folder", [str(found)])
c.check(any("Could not write shader precache file" in l for l in errors("unwritable")),
        "an unwritable file reported", phase("unwritable"))
c.finish()
