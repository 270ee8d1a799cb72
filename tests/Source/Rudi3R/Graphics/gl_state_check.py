"""The whole GL record of gfxprobe scene, as apitrace dumps it, replayed against a model of the GL state: no call
sets a value already in effect, apart from the re-issues the renderer orders (glViewport, BeginFrame's depth test
and function, the clear values a Clear sets, attribute pointers after a program switch), and each batch makes one
draw call. On GLX, EGL and the GL2 path. Prints the GL calls made per batch."""

import os
import re
import sys

from gfxcheck import Checker, Xvfb

ARG = re.compile(r"(\w+) = ((?:\{[^}]*\})|(?:\"[^\"]*\")|[^,]+)")


def parse(line):
    """(number, function, {argument: text}) of one dumped call."""
    number, rest = line.split(" ", 1)
    name, _, args = rest.partition("(")
    depth, end = 1, len(args)
    for i, ch in enumerate(args):  # up to the closing parenthesis; a returned value may follow
        depth += {"(": 1, ")": -1}.get(ch, 0)
        if depth == 0:
            end = i
            break
    args = args[:end]
    return int(number), name, {k: v.strip() for k, v in ARG.findall(args)}


def names(text):
    return set(re.findall(r"\d+", text))


# Calls that set one value: function -> the arguments that pick which value (the rest is the value).
VALUE_SETTERS = {
    "glBlendFunc": (), "glBlendFuncSeparate": (), "glBlendEquation": (), "glBlendEquationSeparate": (),
    "glDepthFunc": (), "glDepthMask": (), "glColorMask": (), "glCullFace": (), "glFrontFace": (),
    "glPolygonMode": ("face",), "glPolygonOffset": (), "glScissor": (), "glStencilFunc": (), "glStencilOp": (),
    "glStencilMask": (), "glLineWidth": (), "glPixelStorei": ("pname",), "glClearColor": (), "glClearDepth": (),
    "glClearDepthf": (), "glClearStencil": (), "glActiveTexture": (), "glUseProgram": (),
    "glBindVertexArray": (), "glBindRenderbuffer": ("target",), "glBindRenderbufferEXT": ("target",),
    "glBindFramebuffer": ("target",),
}
CLEAR_VALUES = {"glClearColor", "glClearDepth", "glClearDepthf", "glClearStencil"}
DRAWS = ("glDrawElements", "glDrawArrays", "glDrawElementsInstanced", "glDrawArraysInstanced",
         "glDrawElementsBaseVertex", "glDrawRangeElements")


def redundant_calls(calls):
    """The calls that set what was already in effect, less the ordered re-issues."""
    state = {}
    found = []
    program_switched = True
    for i, (number, name, args) in enumerate(calls):
        key = value = None
        exempt = False
        if name in ("glEnable", "glDisable"):
            key, value = ("cap", args.get("cap")), name == "glEnable"
            # BeginFrame sets the depth test and function again on purpose.
            if args.get("cap") == "GL_DEPTH_TEST" and i + 1 < len(calls) and calls[i + 1][1] == "glDepthFunc":
                exempt = True
        elif name in ("glEnableVertexAttribArray", "glDisableVertexAttribArray"):
            key, value = ("attrib", state.get(("glBindVertexArray",)), args.get("index")), name.startswith("glEnable")
        elif name == "glBindBuffer":
            target = args.get("target")
            vao = state.get(("glBindVertexArray",)) if target == "GL_ELEMENT_ARRAY_BUFFER" else None
            key, value = ("buffer", target, vao), args.get("buffer")
        elif name == "glBindBufferBase":
            key, value = ("base", args.get("target"), args.get("index")), args.get("buffer")
            state[("buffer", args.get("target"), None)] = args.get("buffer")
        elif name == "glBindTexture":
            key, value = ("texture", state.get(("glActiveTexture",), "GL_TEXTURE0"), args.get("target")), args.get("texture")
        elif name == "glVertexAttribPointer":
            key = ("pointer", state.get(("glBindVertexArray",)), args.get("index"))
            value = (tuple(sorted(args.items())), state.get(("buffer", "GL_ARRAY_BUFFER", None)))
            exempt = program_switched
        elif name.startswith("glUniform") and "location" in args:
            key = ("uniform", state.get(("glUseProgram",)), args.get("location"))
            value = tuple(sorted(args.items()))
        elif name.startswith("glTexParameter"):
            unit = state.get(("glActiveTexture",), "GL_TEXTURE0")
            key = ("texparam", state.get(("texture", unit, args.get("target"))), args.get("pname"))
            value = tuple(sorted(args.items()))
        elif name in VALUE_SETTERS:
            key = (name,) + tuple(args.get(k) for k in VALUE_SETTERS[name])
            value = tuple(sorted(args.items()))
            if name in CLEAR_VALUES:
                # Clear sets its values each time; the clear follows within the call group.
                exempt = any(c[1] == "glClear" for c in calls[i + 1:i + 5])
            # Releasing the framebuffers binds the system one first, whatever is bound.
            if name == "glBindFramebuffer" and i + 1 < len(calls) and calls[i + 1][1].startswith("glDeleteFramebuffers"):
                exempt = True
            if name == "glDepthFunc" and i > 0 and calls[i - 1][1] == "glEnable" and \
                    calls[i - 1][2].get("cap") == "GL_DEPTH_TEST":
                exempt = True
        elif name in ("glDeleteBuffers", "glDeleteTextures", "glDeleteFramebuffers", "glDeleteRenderbuffers",
                      "glDeleteProgram", "glDeleteVertexArrays"):
            gone = names(" ".join(v for k, v in args.items() if k != "n"))
            for k in list(state):
                if k[0] in ("buffer", "base", "texture", "glBindFramebuffer", "glBindRenderbuffer",
                            "glBindRenderbufferEXT", "glUseProgram", "glBindVertexArray") and str(state[k]) in gone:
                    state[k] = "0"
            continue
        else:
            if name in DRAWS:
                program_switched = False
            continue
        if key in state and state[key] == value and not exempt:
            found.append("%d %s(%s)" % (number, name, ", ".join("%s = %s" % kv for kv in args.items())))
        state[key] = value
        if name == "glUseProgram" and value != state.get("last program"):
            program_switched = True
            state["last program"] = value
    return found


SELF_TEST = """1 glEnable(cap = GL_BLEND)
2 glEnable(cap = GL_BLEND)
3 glEnable(cap = GL_DEPTH_TEST)
4 glDepthFunc(func = GL_LEQUAL)
5 glEnable(cap = GL_DEPTH_TEST)
6 glDepthFunc(func = GL_LEQUAL)
7 glUseProgram(program = 3)
8 glBindBuffer(target = GL_ARRAY_BUFFER, buffer = 1)
9 glVertexAttribPointer(index = 0, size = 3, type = GL_FLOAT, normalized = GL_FALSE, stride = 20, pointer = NULL)
10 glDrawArrays(mode = GL_TRIANGLES, first = 0, count = 3)
11 glVertexAttribPointer(index = 0, size = 3, type = GL_FLOAT, normalized = GL_FALSE, stride = 20, pointer = NULL)
12 glUseProgram(program = 3)
13 glClearColor(red = 0, green = 0, blue = 0, alpha = 1)
14 glClear(mask = GL_COLOR_BUFFER_BIT)
15 glClearColor(red = 0, green = 0, blue = 0, alpha = 1)
16 glClear(mask = GL_COLOR_BUFFER_BIT)
17 glBindTexture(target = GL_TEXTURE_2D, texture = 2)
18 glDeleteTextures(n = 1, textures = &2)
19 glBindTexture(target = GL_TEXTURE_2D, texture = 0)
20 glGetString(name = GL_RENDERER) = "llvmpipe (LLVM 15.0.6, 256 bits)"
21 glBindTexture(target = GL_TEXTURE_2D, texture = 0)"""


def main():
    c = Checker(sys.argv[1])
    # The model itself: what it must find in a made-up record, and what it must let pass.
    found = [line.split()[0] for line in redundant_calls([parse(l) for l in SELF_TEST.splitlines()])]
    c.check(found == ["2", "11", "12", "19", "21"], "the state model finds exactly the repeated calls of a sample", found)
    runs = (("GLX", [], {}), ("EGL", ["--egl"], {}), ("GL2", ["--legacy"], {"MESA_GL_VERSION_OVERRIDE": "2.1"}))
    with Xvfb() as x:
        c.display = x.display
        for label, args, env in runs:
            out = os.path.join(c.tmp, label)
            os.makedirs(out)
            trace = os.path.join(c.tmp, label + ".trace")
            lines = c.run(["scene", "--out", out] + args, env, trace=trace)
            calls = [parse(l) for l in c.dump(trace)]
            found = redundant_calls(calls)
            c.check(not found, "%s: no GL call sets a value already in effect (%d calls)" % (label, len(calls)), found)
            # The draw phase: the stretch between two phase markers that holds the draws.
            marks = [i for i, call in enumerate(calls) if call[1] == "glGetString" and
                     call[2].get("name") == "GL_RENDERER"] + [len(calls)]
            phases = [calls[a + 1:b] for a, b in zip(marks, marks[1:])]
            draw = max(phases, key=lambda p: sum(call[1] in DRAWS for call in p), default=[])
            draws = [i for i, call in enumerate(draw) if call[1] in DRAWS]
            batches = [l for l in lines if l.startswith("probe: batches")]
            count = int(batches[0].split()[2]) if batches else -1
            c.check(len(draws) == count == 5, "%s: one draw call per batch (%d draws, %d batches)" %
                    (label, len(draws), count), [" ".join(map(str, d[:2])) for d in draw])
            if len(draws) >= 2:
                between = [b - a for a, b in zip(draws, draws[1:])]
                print("%s: GL calls per batch after the first: %s" % (label, between))
    c.finish()


if __name__ == "__main__":
    main()
