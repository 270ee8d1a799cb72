"""Textures and render targets as apitrace records them on the GLX path: camera planes written into the storage made
for them once, every frame, with no parameter calls after their first bind and read back unchanged; a 640x480 RGBA target with its
automatic packed depth-stencil render buffer, cleared and read back as ImageMagick's drawing of the colour, and a
target larger than the mode without one; a PNG whose parameter file skips two levels (against numpy's 2x2 means),
the default parameter file, a DXT5 DDS from ImageMagick read back as its payload, and on the GL2 path (no DXT) its
CPU decode against ImageMagick's."""

import os
import re
import subprocess
import sys

import numpy as np
from PIL import Image

from gfxcheck import Checker, Xvfb

c = Checker(sys.argv[1])
FRAMES = 30


def make_fixtures(root):
    textures = os.path.join(root, "Textures")
    os.makedirs(textures)
    rng = np.random.default_rng(7)
    pixels = rng.integers(0, 256, size=(256, 256, 4), dtype=np.uint8)
    Image.fromarray(pixels, "RGBA").save(os.path.join(textures, "Test.png"))
    with open(os.path.join(textures, "Test.xml"), "w") as f:
        f.write('<texture><quality low="2" med="2" high="2"/></texture>\n')
    Image.fromarray(rng.integers(0, 256, size=(16, 16, 3), dtype=np.uint8), "RGB").save(
        os.path.join(textures, "Other.png"))
    with open(os.path.join(textures, "default.xml"), "w") as f:
        f.write('<texture><filter mode="NEAREST"/><address coord="u" mode="clamp"/>'
                '<address coord="V" mode="Clamp"/></texture>\n')
    # An image with alpha, so ImageMagick writes DXT5 (an opaque one would become DXT1).
    subprocess.run(["convert", "-size", "8x8", "gradient:rgba(255,0,0,0.9)-rgba(0,0,255,0.3)",
                    "-define", "dds:compression=dxt5", "-define", "dds:mipmaps=3", os.path.join(textures, "Alpha.dds")],
                   check=True)
    return pixels


def mean2x2(a):
    a = a.astype(np.uint32)
    return ((a[0::2, 0::2] + a[1::2, 0::2] + a[0::2, 1::2] + a[1::2, 1::2]) // 4).astype(np.uint8)


def records(trace):
    out = subprocess.run(["apitrace", "dump", "-v", "--color=never", trace], stdout=subprocess.PIPE, text=True,
                         check=True, cwd=c.tmp, timeout=300).stdout
    calls = [re.match(r"\d+ (.*)", part, re.S) for part in re.split(r"\n(?=\d+ )", out)]
    return [m.group(1) for m in calls if m and "GetProcAddress" not in m.group(1)]


def phases(calls, names):
    marks = [i for i, call in enumerate(calls) if call.startswith("glGetString(name = GL_RENDERER)")]
    if len(marks) != len(names):
        return None
    return {names[i]: calls[marks[i] + 1:(marks[i + 1] if i + 1 < len(marks) else len(calls))]
            for i in range(len(names))}


def value(lines, prefix):
    for line in lines:
        if line.startswith(prefix):
            return line[len(prefix):]
    return None


def read(path):
    with open(path, "rb") as f:
        return f.read()


res = os.path.join(c.tmp, "res")
pixels = make_fixtures(res)
glx_out = os.path.join(c.tmp, "glx")
gl2_out = os.path.join(c.tmp, "gl2")
os.makedirs(glx_out)
os.makedirs(gl2_out)

with Xvfb() as x:
    c.display = x.display
    trace = os.path.join(c.tmp, "textures.trace")
    out = c.run(["textures", "--frames", str(FRAMES), "--resources", res, "--out", glx_out], trace=trace)
    calls = records(trace)
    legacy = c.run(["textures", "--legacy", "--frames", "1", "--resources", res, "--out", gl2_out],
                   {"MESA_GL_VERSION_OVERRIDE": "2.1"})

p = phases(calls, ["planes", "readback", "target", "large", "files", "end"])
c.check(p is not None, "one marker per phase", calls[-20:])
if p:
    planes = p["planes"]
    made = [call for call in planes if call.startswith("glTexImage2D(")]
    c.check(made and all("pixels = NULL" in call for call in made) and len(made) <= 3,
            "the planes' storage is made once for each (glTexImage2D without pixels)", made[:5])
    writes = [i for i, call in enumerate(planes) if call.startswith("glTexSubImage2D(")]
    for w, h, n in ((640, 480, FRAMES), (320, 240, 2 * FRAMES)):
        exact = [planes[i] for i in writes if "level = 0, xoffset = 0, yoffset = 0, width = %d, height = %d, "
                 "format = GL_RED, type = GL_UNSIGNED_BYTE" % (w, h) in planes[i]]
        c.check(len(exact) == n, "%dx%d planes: one glTexSubImage2D(GL_RED, GL_UNSIGNED_BYTE) of the whole plane "
                "per frame (%d)" % (w, h, len(exact)), planes[:30])
    first = writes[0] if writes else len(planes)
    late = [call for call in planes[first:] if call.startswith("glTexParameter")]
    c.check(late == [], "no glTexParameter after the planes' first bind", late[:5])

    target = p["target"]
    c.check(any(re.match(r"glRenderbufferStorage(EXT)?\(target = GL_RENDERBUFFER(_EXT)?, internalformat = "
                         r"GL_DEPTH24_STENCIL8, width = 640, height = 480\)", call) for call in target),
            "the target's automatic depth-stencil is a 640x480 packed render buffer", target)
    for attachment in ("GL_DEPTH_ATTACHMENT", "GL_STENCIL_ATTACHMENT"):
        c.check(any(call.startswith("glFramebufferRenderbuffer") and attachment in call for call in target),
                "render buffer attached at " + attachment, target)
    # GL_NONE and GL_ZERO share the value 0; the dump names it GL_ZERO.
    c.check(any(re.match(r"glReadBuffer\((mode|src) = GL_(NONE|ZERO)\)", call) for call in target),
            "read buffer none", target)
    c.check(any(re.match(r"glDrawBuffers\(n = 1, bufs = (&|\{)GL_COLOR_ATTACHMENT0\}?\)", call) for call in target),
            "draw buffers [colour attachment 0]", target)

c.check(read(os.path.join(glx_out, "y_read.bin")) == read(os.path.join(glx_out, "y_written.bin")),
        "the Y plane reads back as the bytes last written")
c.check(value(out, "probe: depthstencil ") == "1" and value(out, "probe: large depthstencil ") == "0",
        "a target within the mode gets a depth-stencil, a larger one none", out)
c.check(value(out, "probe: target bytes ") == "1228800", "GetDataSize(640, 480) of RGBA is 1228800", out)
target_png = os.path.join(c.tmp, "target.png")
subprocess.run(["convert", "-size", "640x480", "-depth", "8", "rgba:" + os.path.join(glx_out, "target.rgba"),
                "-alpha", "off", target_png], check=True)
expected_png = os.path.join(c.tmp, "expected.png")
subprocess.run(["convert", "-size", "640x480", "xc:rgb(51,102,153)", expected_png], check=True)
metric = subprocess.run(["compare", "-metric", "AE", target_png, expected_png, "null:"], stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True).stdout.strip()
c.check(metric == "0", "the cleared target equals ImageMagick's rgb(51,102,153) (AE %s)" % metric)

c.check((value(out, "probe: texture png ") or "").startswith("64x64 levels 7 format 0x1908"),
        "a 256x256 PNG with quality 2 loads as 64x64 with 7 levels", out)
level0 = np.frombuffer(read(os.path.join(glx_out, "png_level0.bin")), dtype=np.uint8)
expected = mean2x2(mean2x2(pixels))
c.check(level0.size == expected.size and np.array_equal(level0.reshape(expected.shape), expected),
        "its level 0 is the truncating 2x2 mean taken twice")
c.check((value(out, "probe: texture default ") or "").endswith("filter 0 address 2 2"),
        "a texture without its own file takes Textures/default.xml (nearest, clamp)", out)
dds = read(os.path.join(res, "Textures", "Alpha.dds"))
c.check((value(out, "probe: texture dds ") or "").startswith("8x8 levels 4 format 0x83f3"),
        "the DXT5 DDS keeps its 4 levels", out)
c.check(read(os.path.join(glx_out, "dds_level0.bin")) == dds[128:128 + 64], "its level 0 reads back as the payload")

c.check((value(legacy, "probe: texture dds ") or "").startswith("8x8 levels 4 format 0x1908"),
        "2.1 (no DXT): the DDS is decompressed to RGBA", legacy)
decoded = np.frombuffer(subprocess.run(["convert", os.path.join(res, "Textures", "Alpha.dds") + "[0]", "-depth", "8",
                                        "rgba:-"], stdout=subprocess.PIPE, check=True).stdout, dtype=np.uint8)
ours = np.frombuffer(read(os.path.join(gl2_out, "dds_level0.bin")), dtype=np.uint8)
diff = int(np.abs(ours.astype(int) - decoded[:ours.size].astype(int)).max()) if ours.size == decoded.size else -1
c.check(0 <= diff <= 1, "its decode is within one level of ImageMagick's (max difference %d)" % diff)

c.finish()
