"""Vertex and index buffers as apitrace records them on the GLX path: creation, the one sub-upload of a lock
with the very bytes written, a discarding partial write that keeps the full store, a device loss with a write while
lost (re-uploaded at reset from the shadow copy; an unshadowed buffer reports its data lost) and an index buffer."""

import os
import re
import struct
import sys

from gfxcheck import Checker, Xvfb, calls

c = Checker(sys.argv[1])
PHASES = ["create", "lock", "discard", "shadowed", "loss", "reset", "index", "end"]


def pattern(size, seed):
    return bytes((seed + 7 * i) & 0xFF for i in range(size))


def blob(line):
    match = re.search(r'blob\("([^"]+)"\)', line)
    if not match:
        return None
    with open(os.path.join(c.tmp, match.group(1)), "rb") as f:
        return f.read()


def buffer_calls(lines):
    return [l for l in lines if re.search(r" gl(Gen|Bind|Delete)Buffers?\(|glBuffer(Sub)?Data\(", l)]


with Xvfb() as x:
    c.display = x.display
    trace = c.tmp + "/buffers.trace"
    out = c.run(["buffers"], trace=trace)
    dump = c.dump(trace, blobs=True)

c.check("WARNING: Vertex buffer data assignment while device is lost" in out, "a write while lost is reported", out)
c.check("probe: datalost plain 1 shadowed 0" in out, "after reset only the unshadowed buffer reports data lost", out)
c.check("probe: usedrange 1 3 7" in out, "indices 7, 3, 9 use vertices 3 to 9 (minimum 3, count 7)", out)

markers = [i for i, l in enumerate(dump) if "glGetString(name = GL_RENDERER)" in l]
c.check(len(markers) == len(PHASES), "one marker per phase", dump[-40:])
if len(markers) == len(PHASES):
    phase = {name: buffer_calls(dump[markers[i] + 1:markers[i + 1] if i + 1 < len(markers) else len(dump)])
             for i, name in enumerate(PHASES)}

    create = phase["create"]
    c.check(len(create) == 3 and "glGenBuffers(n = 1" in create[0] and
            "glBindBuffer(target = GL_ARRAY_BUFFER" in create[1] and
            "glBufferData(target = GL_ARRAY_BUFFER, size = 128, data = NULL, usage = GL_STATIC_DRAW)" in create[2],
            "SetSize(4, position normal uv): gen, bind, 128-byte static store", create)

    lock = phase["lock"]
    c.check(len(lock) == 1 and "glBufferSubData(target = GL_ARRAY_BUFFER, offset = 32, size = 64" in lock[0] and
            blob(lock[0]) == pattern(64, 5), "Lock(1, 2) + Unlock: one sub-upload at 32 of the 64 bytes written", lock)

    discard = phase["discard"]
    c.check(len(discard) == 2 and "size = 128, data = NULL" in discard[0] and
            "glBufferSubData(target = GL_ARRAY_BUFFER, offset = 0, size = 64" in discard[1] and
            blob(discard[1]) == pattern(64, 11),
            "discarding write of vertices 0-1: the full 128-byte store, then the range", discard)

    c.check(phase["loss"] == [], "nothing reaches GL while the device is lost", phase["loss"])

    reset = phase["reset"]
    uploads = [l for l in reset if "glBufferData(" in l and "blob(" in l]
    c.check(len(calls(reset, "glGenBuffers")) == 2, "both vertex buffers are re-created at reset", reset)
    c.check(len(uploads) == 1 and blob(uploads[0]) == pattern(128, 23),
            "the shadowed buffer is re-uploaded with the bytes written while lost", reset)

    index = phase["index"]
    bound = [l for l in index if "glBindBuffer(target = GL_ELEMENT_ARRAY_BUFFER" in l]
    data = [l for l in index if "GL_ELEMENT_ARRAY_BUFFER, size = 12, data = blob" in l]
    c.check(bound and data and blob(data[0]) == struct.pack("<6H", 7, 3, 9, 0, 1, 2),
            "SetSize(6, false): 16-bit indices in an element array buffer", index)

c.finish()
