"""The graphics device on the mask renderer's kind of context: GLX (under a private Xvfb) and EGL pbuffers, the
GL2 path under a version override, the force-GL2 refusal, and the GL calls recorded by apitrace. Screenshots are
judged against ImageMagick's drawing of the same picture."""

import subprocess
import sys

from gfxcheck import Checker, Xvfb, calls

probe = sys.argv[1]
c = Checker(probe)

GL3_FLAGS = ["instancing", "anisotropy", "dxt", "srgb", "srgbwrite", "lightprepass", "deferred", "hwshadow",
             "readabledepth"]
GL3_ONLY = ["instancing", "anisotropy", "dxt", "srgb", "srgbwrite"]


def value(lines, name):
    for line in lines:
        if line.startswith("probe: %s " % name):
            return line.split(" ", 2)[2]
    return None


def expected_picture():
    # The device clears to black at SetMode; the host then clears the bottom 100 rows red.
    path = c.tmp + "/expected.png"
    subprocess.run(["convert", "-size", "640x480", "xc:black", "-fill", "red", "-draw", "rectangle 0,380 639,479",
                    path], check=True)
    return path


def same_picture(a, b):
    result = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    return result.stdout.strip() == "0", result.stdout.strip()


with Xvfb() as x:
    c.display = x.display
    expected = expected_picture()
    for label, args in (("GLX", []), ("EGL", ["--egl"])):
        shot = "%s/%s.png" % (c.tmp, label)
        lines = c.run(["device", "--out", shot] + args)
        c.check("INFO: Set screen mode 0x0 windowed" in lines and "INFO: Set screen mode 640x480 windowed" in lines,
                label + ": both screen modes logged, the size taken from the window record", lines)
        c.check(value(lines, "api") == "GL3" and value(lines, "maxbones") == "128", label + ": GL3 path, 128 bones",
                lines)
        c.check(all(value(lines, f) == "1" for f in GL3_FLAGS), label + ": every capability on llvmpipe", lines)
        repeat = lines[lines.index("probe: repeat begin") + 1:lines.index("probe: repeat end")]
        c.check(repeat == [], label + ": a repeated SetMode logs nothing", repeat)
        same, metric = same_picture(shot, expected)
        c.check(same, label + ": screenshot equals ImageMagick's drawing (AE %s)" % metric)

    lines = c.run(["device", "--legacy"], {"MESA_GL_VERSION_OVERRIDE": "2.1"})
    c.check(value(lines, "api") == "GL2" and value(lines, "maxbones") == "64", "2.1: GL2 path, 64 bones", lines)
    c.check(all(value(lines, f) == "0" for f in GL3_ONLY), "2.1: the GL3-only capabilities are off", lines)

    no_instancing = "-GL_ARB_draw_instanced -GL_ARB_instanced_arrays -GL_EXT_draw_instanced"
    lines = c.run(["device", "--legacy"], {"MESA_GL_VERSION_OVERRIDE": "3.0"})
    c.check(value(lines, "api") == "GL3" and value(lines, "instancing") == "1",
            "3.0: GL3 path, instancing through the extensions", lines)
    lines = c.run(["device", "--legacy"], {"MESA_GL_VERSION_OVERRIDE": "3.0", "MESA_EXTENSION_OVERRIDE": no_instancing})
    c.check(value(lines, "api") == "GL3" and value(lines, "instancing") == "0",
            "3.0 without the instancing extensions: instancing off (stub addresses are not trusted)", lines)

    trace = c.tmp + "/force.trace"
    lines = c.run(["device", "--force-gl2"], trace=trace)
    c.check("ERROR: OpenGL 2.0 is required" in lines and value(lines, "setmode") == "0" and
            value(lines, "begin") == "0", "force-GL2 on 3.2: refused, SetMode and BeginFrame false", lines)
    gl = [l for l in c.dump(trace) if " gl" in l and " glX" not in l and "glGetString" not in l and "// fake" not in l and
          "glGetIntegerv(pname = GL_NUM_EXTENSIONS" not in l]
    c.check(gl == [], "force-GL2: no GL call after the version check", gl)

    trace = c.tmp + "/device.trace"
    c.run(["device"], trace=trace)
    dump = c.dump(trace)
    c.check(len(calls(dump, "glGenVertexArrays")) == 1 and len(calls(dump, "glBindVertexArray")) == 1,
            "one vertex array object generated and bound", dump)
    for pname in ("GL_PACK_ALIGNMENT", "GL_UNPACK_ALIGNMENT"):
        c.check(any("pname = %s, param = 1)" % pname in l for l in calls(dump, "glPixelStorei")), pname + " 1")
    for name, args in (("glCullFace", "mode = GL_FRONT"), ("glDepthFunc", "func = GL_LEQUAL"),
                       ("glDepthMask", "flag = GL_TRUE"),
                       ("glClearColor", "red = 0, green = 0, blue = 0, alpha = 0"),
                       ("glClear", "mask = GL_COLOR_BUFFER_BIT")):
        c.check(any("(%s)" % args in l for l in calls(dump, name)), "%s(%s)" % (name, args))
    markers = [i for i, l in enumerate(dump) if "glGetString(name = GL_RENDERER)" in l]
    c.check(len(markers) == 2 and markers[1] == markers[0] + 1, "a repeated SetMode makes no GL call",
            dump[markers[0]:markers[-1] + 1] if markers else dump)

c.finish()
