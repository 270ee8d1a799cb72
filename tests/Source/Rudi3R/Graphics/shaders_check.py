"""Shaders as apitrace records them on the GLX path: the exact head of the vertex text (version, stage, bone count,
sorted defines each ending in a space, GL3), the pixel function commented out, both texts accepted by
glslangValidator; uniform blocks bound by group names and given buffers, the sampler set to its unit, one upload of
the material buffer with the colour written; a broken pixel shader reported once and not retried. Then the same
files on the GL2 path (a 2.1 context) with plain uniforms."""

import os
import re
import struct
import subprocess
import sys

from gfxcheck import Checker, Xvfb

c = Checker(sys.argv[1])
HEAD = ("#version 150\n#define COMPILEVS\n#define MAXBONES 128\n#define DIFFMAP \n#define VERTEXCOLOR \n"
        "#define GL3\n")
DEFINES = "VERTEXCOLOR  DIFFMAP"


def records(trace, blobs=True):
    """The dump as (number, text) per call; a call's text may span several lines (shader sources)."""
    args = ["apitrace", "dump", "-v", "--color=never"] + (["--blobs"] if blobs else []) + [trace]
    out = subprocess.run(args, stdout=subprocess.PIPE, text=True, check=True, cwd=c.tmp, timeout=120).stdout
    calls = []
    for part in re.split(r"\n(?=\d+ )", out):
        match = re.match(r"(\d+) (.*)", part, re.S)
        if match and "GetProcAddress" not in match.group(2):
            calls.append(match.group(2))
    return calls


def shader_sources(calls):
    texts = []
    for call in calls:
        if call.startswith("glShaderSource("):
            match = re.search(r'string = &"(.*)", length = ', call, re.S)
            texts.append(match.group(1).replace('\\"', '"').replace("\\\\", "\\") if match else "")
    return texts


def blob(call):
    match = re.search(r'blob\("([^"]+)"\)', call)
    with open(os.path.join(c.tmp, match.group(1)), "rb") as f:
        return f.read()


def phases(calls):
    marks = [i for i, call in enumerate(calls) if call.startswith("glGetString(name = GL_RENDERER)")]
    names = ["select", "parameter", "broken", "retry", "end"]
    if len(marks) != len(names):
        return {}
    return {names[i]: calls[marks[i] + 1:(marks[i + 1] if i + 1 < len(marks) else len(calls))]
            for i in range(len(names))}


def lines_between(out, start, end):
    return out[out.index("probe: phase " + start) + 1:out.index("probe: phase " + end)]


with Xvfb() as x:
    c.display = x.display
    trace = c.tmp + "/shaders.trace"
    out = c.run(["shaders", "--defines", DEFINES], trace=trace)
    calls = records(trace)
    legacy_trace = c.tmp + "/legacy.trace"
    legacy_out = c.run(["shaders", "--legacy", "--defines", DEFINES], {"MESA_GL_VERSION_OVERRIDE": "2.1"},
                       trace=legacy_trace)
    legacy_calls = records(legacy_trace, blobs=False)

for line in ("DEBUG: Compiled vertex shader Probe(DIFFMAP VERTEXCOLOR)",
             "DEBUG: Compiled pixel shader Probe(DIFFMAP VERTEXCOLOR)",
             "DEBUG: Linked vertex shader Probe(DIFFMAP VERTEXCOLOR) and pixel shader Probe(DIFFMAP VERTEXCOLOR)"):
    c.check(line in out, line, out)

texts = shader_sources(calls)
c.check(len(texts) >= 2 and texts[0].startswith(HEAD), "vertex text starts with version, stage, bones, sorted "
        "defines and GL3", texts[:1])
if len(texts) >= 2:
    vs, ps = texts[0], texts[1]
    c.check(re.search(r"/\*void PS\(\).*fragColor = color;\n\}\*/", vs, re.S) is not None and "void main()" in vs,
            "the pixel function is commented out of the vertex text, up to its closing brace")
    c.check(ps.startswith(HEAD.replace("COMPILEVS", "COMPILEPS")) and "/*void VS()" in ps,
            "the pixel text has its own stage define and the vertex function commented out")
    for stage, text in (("vert", vs), ("frag", ps)):
        path = "%s/probe.%s" % (c.tmp, stage)
        with open(path, "w") as f:
            f.write(text)
        result = subprocess.run(["glslangValidator", "-S", stage, path], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True)
        c.check(result.returncode == 0, "glslangValidator accepts the %s text" % stage,
                result.stdout.splitlines())

p = phases(calls)
c.check(bool(p), "one marker per phase", calls[-30:])
if p:
    select = p["select"]
    bindings = {}
    for call in select:
        match = re.match(r"glUniformBlockBinding\(program = \d+, uniformBlockIndex = (\d+), uniformBlockBinding = "
                         r"(\d+)\)", call)
        if match:
            bindings[int(match.group(1))] = int(match.group(2))
    names = {}
    for call in select:
        match = re.match(r'glGetUniformBlockIndex\(program = \d+, uniformBlockName = "(\w+)"\) = (\d+)', call)
        if match:
            names[match.group(1)] = int(match.group(2))
    expected = {"CameraVS": 1, "CameraPS": 8, "MaterialPS": 11, "ObjectVS": 5}
    got = {name: bindings.get(index) for name, index in names.items()}
    c.check(got == expected, "blocks bound by group name (PS adds 7): %s" % got)
    based = sorted(int(m.group(1)) for m in (re.match(r"glBindBufferBase\(target = GL_UNIFORM_BUFFER, index = (\d+)",
                                                      call) for call in select) if m)
    c.check(based == [1, 5, 8, 11], "one glBindBufferBase per block: %s" % based)
    location = [re.search(r"= (-?\d+)$", call).group(1) for call in select
                if call.startswith('glGetUniformLocation(program = 3, name = "sDiffMap")')]
    c.check(location and "glUniform1iv(location = %s, count = 1, value = &0)" % location[0] in select,
            "sDiffMap set to unit 0", select[-12:])

    uploads = [call for call in p["parameter"] if call.startswith("glBufferData(target = GL_UNIFORM_BUFFER")]
    c.check(len(uploads) == 1 and "size = 16" in uploads[0] and
            blob(uploads[0]) == struct.pack("<4f", 0.2, 0.4, 0.6, 1.0),
            "one upload of the 16-byte material buffer with the colour, at the clear", p["parameter"])

broken = lines_between(out, "broken", "retry")
errors = [line for line in broken if line.startswith("ERROR:")]
c.check(len(errors) == 1 and errors[0] == "ERROR: Failed to compile pixel shader Broken():" and
        any("error" in line for line in broken), "a broken pixel shader is reported once, with the driver's log",
        broken)
c.check(lines_between(out, "retry", "end") == [], "selecting it again reports nothing", out)
c.check(p and not any(call.startswith("glCompileShader") for call in p["retry"]), "and compiles nothing",
        p.get("retry") if p else None)

c.check("probe: api GL2" in legacy_out and "probe: program 1" in legacy_out, "2.1: the same files link on the GL2 "
        "path", legacy_out)
legacy_texts = shader_sources(legacy_calls)
c.check(legacy_texts and legacy_texts[0].startswith("#define COMPILEVS\n#define MAXBONES 64\n"),
        "2.1: no version line, 64 bones", legacy_texts[:1])
lp = phases(legacy_calls)
c.check(bool(lp) and not any("glUniformBlockBinding" in call for call in lp["select"]) and
        "glUniform4fv(location = 3, count = 1, value = {0.2, 0.4, 0.6, 1})" in lp["parameter"],
        "2.1: plain uniforms, the colour set with glUniform4fv", lp.get("parameter") if lp else legacy_calls[-20:])

c.finish()
