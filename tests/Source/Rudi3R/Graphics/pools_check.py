"""The renderer's pools, shader variations and light volumes under apitrace, five frames of gfxprobe pools on a
surfaceless EGL context: the persistent RGBA buffer keyed by "system_FBO_replacement" made once, one 512x512 depth
texture for a spot light (size 1024, resolution 0.5), no GL object made after frame 2; the light-volume buffers as
uploaded equal the tables as numpy float32 and uint16; the cube maps' texels equal numpy's (x, 255 - y, 255 on odd
faces, 170/85/0); a point light seen from outside marks its volume (stencil op KEEP, KEEP, REPLACE) and its batches
then test EQUAL 1; a variance map blurred in two full-screen passes with their BlurOffsets; every shader text
compiled passes glslangValidator and carries the variation's defines; the lit quad's colour and extent against
numpy's Lambert term and projection, on the GL3 path and again on the GL2 path (GLX under Xvfb, GLSL 1.10); the mask
renderer's frame through the renderer into its persistent buffer, upright and lit as numpy computes."""

import os
import re
import struct
import subprocess
import sys

import numpy as np

from gfxcheck import Checker, Xvfb

c = Checker(sys.argv[1])
W, H, FRAMES = 640, 480, 5
trace = os.path.join(c.tmp, "pools.trace")
picture = os.path.join(c.tmp, "lit.rgba")
out = c.run(["pools", "--egl", "--size", "%dx%d" % (W, H), "--frames", str(FRAMES), "--out", picture], trace=trace)

raw = subprocess.run(["apitrace", "dump", "-v", "--color=never", "--blobs", trace], stdout=subprocess.PIPE,
                     text=True, check=True, cwd=c.tmp, timeout=120).stdout
calls = []
for part in re.split(r"\n(?=\d+ )", raw):
    match = re.match(r"(\d+) (.*)", part, re.S)
    if match and "GetProcAddress" not in match.group(2):
        calls.append(match.group(2))


def blob(call):
    match = re.search(r'blob\("([^"]+)"\)', call)
    if not match:
        return None
    with open(os.path.join(c.tmp, match.group(1)), "rb") as f:
        return f.read()


frames = [l for l in out if l.startswith("probe: frame ")]
targets = {l.split()[-1] for l in frames}
c.check(len(frames) == FRAMES and len(targets) == 1, "the same persistent buffer in all %d frames" % FRAMES, frames)
c.check(all("shadowmap 512x512" in l for l in frames), "the spot light's map is 512x512 in every frame", frames)

images = [l for l in calls if l.startswith("glTexImage2D(")]
persistent = [l for l in images if "width = 640, height = 480" in l and "internalformat = GL_RGBA," in l]
c.check(len(persistent) == 1, "the persistent 640x480 RGBA texture is made once", persistent)
depth = [l for l in images if "internalformat = GL_DEPTH_COMPONENT" in l]
c.check(len(depth) == 1 and "width = 512, height = 512" in depth[0], "one 512x512 depth texture", depth)

# Phases are marked by glGetString(GL_RENDERER): start, frame 1 .. frame N, blur, end.
marks = [i for i, l in enumerate(calls) if l.startswith("glGetString(name = GL_RENDERER)")]
c.check(len(marks) == FRAMES + 3, "one marker per phase", [str(len(marks))])
made = re.compile(r"gl(Gen|Create)(Textures|Buffers|Framebuffers|Renderbuffers|VertexArrays|Queries)|glCreate(Shader|"
                  r"Program)\(|glTexImage2D|glBufferData\(.*data = NULL|glRenderbufferStorage")
if len(marks) == FRAMES + 3:
    later = [l for l in calls[marks[3]:marks[-2]] if made.match(l)]
    c.check(not later, "no GL object made or sized in frames 3 to %d" % FRAMES, later)

# The variance map blur: a horizontal pass into a buffer of the map's size and format, then a vertical one back into
# the map, with offsets of softness x scale texels (2 x 0.5 here) on a 2048 x 1024 map.
if len(marks) == FRAMES + 3:
    blur = calls[marks[-2]:marks[-1]]
    bound, made_rg, attachment, passes = None, [], None, []
    uploads_since = []
    for l in blur:
        m = re.match(r"glBindTexture\(target = GL_TEXTURE_2D, texture = (\d+)\)", l)
        if m:
            bound = m.group(1)
        if l.startswith("glTexImage2D(") and "internalformat = GL_RG32F, width = 2048, height = 1024" in l:
            made_rg.append(bound)
        m = re.match(r"glFramebufferTexture2D\(.*attachment = GL_COLOR_ATTACHMENT0, .*texture = (\d+),", l)
        if m:
            attachment = m.group(1)
        if l.startswith("glBufferData(target = GL_UNIFORM_BUFFER") or l.startswith("glBufferSubData(target = "
                                                                                   "GL_UNIFORM_BUFFER"):
            uploads_since.append(blob(l) or b"")
        if l.startswith("glDrawElements("):
            passes.append((attachment, b"".join(uploads_since)))
            uploads_since = []
    c.check(len(made_rg) == 2 and len(passes) == 2, "two RG32F 2048x1024 textures and two full-screen draws",
            [str(made_rg), str(len(passes))])
    if len(made_rg) == 2 and len(passes) == 2:
        c.check(passes[0][0] == made_rg[1] and passes[1][0] == made_rg[0],
                "first into the pooled buffer, then back into the map", [str(passes), str(made_rg)])
        c.check(struct.pack("<2f", 1.0 / 2048, 0.0) in passes[0][1], "BlurOffsets (softness x scale / width, 0)")
        c.check(struct.pack("<2f", 0.0, 1.0 / 1024) in passes[1][1], "BlurOffsets (0, softness x scale / height)")

# Light volumes as uploaded, against the tables transcribed here.
a = np.float32(0.42316898703575134)
quad = np.array([[-1, 1, 0], [1, 1, 0], [1, -1, 0], [-1, -1, 0]], np.float32)
quad_idx = [0, 1, 2, 2, 3, 0]
e = 0.00001
spot = np.array([[e, e, e], [e, -e, e], [-e, -e, e], [-e, e, e], [1, 1, 0.99999], [1, -1, 0.99999],
                 [-1, -1, 0.99999], [-1, 1, 0.99999]], np.float32)
spot_idx = [3, 0, 1, 3, 1, 2, 0, 4, 5, 0, 5, 1, 3, 7, 4, 3, 4, 0, 7, 3, 2, 7, 2, 6, 6, 2, 1, 6, 1, 5, 7, 5, 4, 7, 6,
            5]
point = np.array([[-a, -1, a], [-a, -1, -a], [a, -1, -a], [a, -1, a],
                  [a, 1, -a], [-a, 1, -a], [-a, 1, a], [a, 1, a],
                  [-1, a, -a], [-1, -a, -a], [-1, -a, a], [-1, a, a],
                  [a, a, -1], [a, -a, -1], [-a, -a, -1], [-a, a, -1],
                  [1, a, a], [1, -a, a], [1, -a, -a], [1, a, -a],
                  [a, -a, 1], [a, a, 1], [-a, a, 1], [-a, -a, 1]], np.float32)
point_idx = [0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11, 12, 13, 14, 12, 14, 15, 16, 17, 18, 16, 18, 19,
             20, 21, 22, 20, 22, 23,
             0, 10, 9, 0, 9, 1, 13, 2, 1, 13, 1, 14, 23, 0, 3, 23, 3, 20, 17, 3, 2, 17, 2, 18, 21, 7, 6, 21, 6, 22,
             7, 16, 19, 7, 19, 4, 5, 8, 11, 5, 11, 6, 4, 12, 15, 4, 15, 5, 22, 11, 10, 22, 10, 23, 8, 15, 14, 8, 14,
             9, 12, 19, 18, 12, 18, 13, 16, 21, 20, 16, 20, 17,
             0, 23, 10, 1, 9, 14, 2, 13, 18, 3, 17, 20, 6, 11, 22, 5, 15, 8, 4, 19, 12, 7, 21, 16]
uploads = [(l, blob(l)) for l in calls if l.startswith("glBufferData(") and "blob(" in l]
for name, vertices, indices in (("quad", quad, quad_idx), ("spot", spot, spot_idx), ("point", point, point_idx)):
    vb = vertices.tobytes()
    ib = np.array(indices, np.uint16).tobytes()
    vb_found = [l for l, data in uploads if "GL_ARRAY_BUFFER" in l and data == vb]
    ib_found = [l for l, data in uploads if "GL_ELEMENT_ARRAY_BUFFER" in l and data == ib]
    c.check(len(vb_found) == 1, "%s volume vertices (%d x float32 x 3) uploaded as tabled" % (name, len(vertices)),
            [l for l, _ in uploads if "size = %d," % len(vb) in l])
    c.check(len(ib_found) == 1, "%s volume indices (%d x uint16) uploaded as tabled" % (name, len(indices)),
            [l for l, _ in uploads if "size = %d," % len(ib) in l])

# Cube maps: one texel per face naming its axis; 256 x 256 indirection texels.
faces = ["POSITIVE_X", "NEGATIVE_X", "POSITIVE_Y", "NEGATIVE_Y", "POSITIVE_Z", "NEGATIVE_Z"]
y, x = np.mgrid[0:256, 0:256]
for f, face in enumerate(faces):
    ups = [blob(l) for l in images if "GL_TEXTURE_CUBE_MAP_%s," % face in l and "blob(" in l]
    select = [u for u in ups if u is not None and len(u) == 4]
    want = bytes(255 if k == f // 2 else 0 for k in range(4))
    c.check(len(select) == 1 and select[0] == want, "face %s selects axis %d" % (face, f // 2))
    indirection = [u for u in ups if u is not None and len(u) == 256 * 256 * 4]
    expected = np.stack([x, 255 - y, np.full_like(x, 255 * (f % 2)), np.full_like(x, 170 - (f // 2) * 255 // 3)],
                        axis=-1).astype(np.uint8).tobytes()
    c.check(len(indirection) == 1 and indirection[0] == expected, "indirection face %s texels" % face)

# Stencil marking of the point light's volume, then its batches on the marked pixels.
stencil = [l for l in calls if l.startswith("glStencilOp(") or l.startswith("glStencilFunc(")]
marks = [i for i, l in enumerate(stencil) if l == "glStencilOp(fail = GL_KEEP, zfail = GL_KEEP, zpass = GL_REPLACE)"]
ok = bool(marks) and any(l.startswith("glStencilFunc(func = GL_EQUAL, ref = 1,") for l in stencil[marks[0]:])
c.check(ok, "stencil marked with KEEP, KEEP, REPLACE, then tested EQUAL 1", stencil[:8])

# Shader texts as compiled.
texts = []
for call in calls:
    if call.startswith("glShaderSource("):
        match = re.search(r'string = &"(.*)", length = ', call, re.S)
        texts.append(match.group(1).replace('\\"', '"').replace("\\\\", "\\") if match else "")
bad = []
for i, text in enumerate(texts):
    stage = "vert" if "#define COMPILEVS" in text else "frag"
    path = os.path.join(c.tmp, "shader%d.%s" % (i, stage))
    with open(path, "w") as f:
        f.write(text)
    result = subprocess.run(["glslangValidator", "-S", stage, path], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    if result.returncode:
        bad.append(path + ": " + result.stdout.strip().replace("\n", " "))
c.check(len(texts) >= 6 and not bad, "glslangValidator accepts all %d shader texts" % len(texts), bad)


def has(text, stage, *words):
    """Whether a text is of the stage and carries every define word (the device writes "#define WORD \n")."""
    return ("#define COMPILE%s\n" % stage) in text and all(re.search(r"^#define %s \n" % w, text, re.M)
                                                             for w in words)


c.check(any(has(t, "VS", "PERPIXEL", "DIRLIGHT") for t in texts), "a vertex text with PERPIXEL DIRLIGHT")
c.check(any(has(t, "PS", "PERPIXEL", "DIRLIGHT", "AMBIENT") and not has(t, "PS", "SHADOW") for t in texts),
        "the lit base pixel text: PERPIXEL DIRLIGHT AMBIENT")
c.check(any(has(t, "PS", "PERPIXEL", "DIRLIGHT", "SHADOW", "PCF_SHADOW") for t in texts),
        "the shadowed pixel text with PCF_SHADOW")
c.check(any(has(t, "VS", "PERPIXEL", "DIRLIGHT", "SHADOW") for t in texts), "the shadowed vertex text")

# The lit quad: unit quad at z = 0 seen from z = -5 with a 45 degree vertical field of view; light straight on.
def check_picture(path, label):
    pixels = np.fromfile(path, dtype=np.uint8).reshape(H, W, 4)[::-1].astype(int)
    half = 1.0 / (5.0 * np.tan(np.radians(22.5)))
    x0, x1 = W / 2 - half * H / 2, W / 2 + half * H / 2
    y0, y1 = H / 2 - half * H / 2, H / 2 + half * H / 2
    ys, xs = np.where(pixels[:, :, 0] > 128)
    box = (xs.min(), xs.max() + 1, ys.min(), ys.max() + 1) if len(xs) else (0, 0, 0, 0)
    c.check(all(abs(got - want) <= 1 for got, want in zip(box, (x0, x1, y0, y1))),
            "%s: lit quad covers the projected rectangle within 1 px" % label,
            ["got %s want %s" % (box, (x0, x1, y0, y1))])
    diffuse = np.array([1.0, 0.5, 0.25])
    lambert = np.clip((0.1 + 1.0) * diffuse, 0, 1) * 255
    centre = pixels[H // 2, W // 2, :3]
    c.check(np.all(np.abs(centre - lambert) <= 2), "%s: centre colour is ambient + N.L times the colour within 2/255"
            % label, ["got %s want %s" % (centre, lambert)])
    c.check(np.all(np.abs(pixels[5, 5, :3] - [0, 0, 64]) <= 1), "%s: outside is the clear colour" % label,
            [str(pixels[5, 5])])


check_picture(picture, "GL3")
legacy_picture = os.path.join(c.tmp, "legacy.rgba")
with Xvfb() as x:
    c.display = x.display
    c.run(["pools", "--legacy", "--size", "%dx%d" % (W, H), "--frames", "2", "--out", legacy_picture],
          {"MESA_GL_VERSION_OVERRIDE": "2.1"})
check_picture(legacy_picture, "GL2")

# The mask renderer's frame through the renderer (Update, Render, the view's render path RenderPaths/init_pass.xml)
# into its persistent buffer: an orthographic camera one unit per pixel, flipped before each frame; a lit rectangle
# from (-200, -50) to (100, 150) and a red unlit marker from (-300, 200) to (-260, 230). As the texture stores it the
# picture is upright: the marker at the top left.
mask_picture = os.path.join(c.tmp, "mask.rgba")
c.run(["mask", "--egl", "--size", "%dx%d" % (W, H), "--frames", "3", "--out", mask_picture])
mask = np.fromfile(mask_picture, dtype=np.uint8).reshape(H, W, 4).astype(int)


def extent(selected):
    ys, xs = np.where(selected)
    return (xs.min(), xs.max() + 1, ys.min(), ys.max() + 1) if len(xs) else (0, 0, 0, 0)


def world_rect(x0, y0, x1, y1):
    """Pixel columns and rows (top row 0) of a world rectangle under the camera."""
    return (W / 2 + x0, W / 2 + x1, H / 2 - y1, H / 2 - y0)


lit_box = extent((mask[:, :, 0] > 200) & (mask[:, :, 1] > 100))
red_box = extent((mask[:, :, 0] > 200) & (mask[:, :, 1] < 50))
for name, got, want in (("lit rectangle", lit_box, world_rect(-200, -50, 100, 150)),
                        ("red marker (top left)", red_box, world_rect(-300, 200, -260, 230))):
    c.check(all(abs(g - w) <= 1 for g, w in zip(got, want)), "mask path: %s upright within 1 px" % name,
            ["got %s want %s" % (got, want)])
lambert = np.clip((0.1 + 1.0) * np.array([1.0, 0.5, 0.25]), 0, 1) * 255
centre = mask[190, 270, :3]
c.check(np.all(np.abs(centre - lambert) <= 2), "mask path: Lambert colour within 2/255 of numpy's",
        ["got %s want %s" % (centre, lambert)])
c.check(np.all(mask[470, 630] == 0), "mask path: the rest is the clear colour, transparent black", [str(mask[470, 630])])
c.finish()
