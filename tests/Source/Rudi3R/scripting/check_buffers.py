#!/usr/bin/env python3
"""Judges vertex and index buffers, element layouts and geometries through script_runner (its graphics test build).

Usage: check_buffers.py RUNNER DATA_FOLDER

buffers.as runs with --call-all t_ --json. Every byte a buffer gives back is predicted by struct.pack from the
element list (16- and 32-bit indices alike), offsets and element masks by the model format's type sizes and legacy
element table (model_format.py); a source one byte short is refused, exactly n x size bytes taken; a range counts
only its own size against the source; 2^30 + 1 elements of 4 bytes (past 4 GiB) are refused against a 4-byte
source before the buffer sees the range. --registered: the 15 mask constants, the three enumerations in order with
their values, "VertexElement" as a constructed, trivially copied value type with its five properties, and the
declarations of the three object types as scripts compile against them, with no registration error. An index
buffer's GetData does not compile through a const handle, a vertex buffer's does.
"""
import json
import os
import re
import struct
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Graphics"))
from model_format import LEGACY, TYPE_SIZES  # noqa: E402

FAILURES = []

MASKS = ["MASK_NONE", "MASK_POSITION", "MASK_NORMAL", "MASK_COLOR", "MASK_TEXCOORD1", "MASK_TEXCOORD2",
         "MASK_CUBETEXCOORD1", "MASK_CUBETEXCOORD2", "MASK_TANGENT", "MASK_BLENDWEIGHTS", "MASK_BLENDINDICES",
         "MASK_INSTANCEMATRIX1", "MASK_INSTANCEMATRIX2", "MASK_INSTANCEMATRIX3", "MASK_OBJECTINDEX"]
MASK_VALUES = [0] + [1 << i for i in range(14)]
ENUMS = [
    ("PrimitiveType", ["TRIANGLE_LIST", "LINE_LIST", "POINT_LIST", "TRIANGLE_STRIP", "LINE_STRIP", "TRIANGLE_FAN"]),
    ("VertexElementType", ["TYPE_INT", "TYPE_FLOAT", "TYPE_VECTOR2", "TYPE_VECTOR3", "TYPE_VECTOR4", "TYPE_UBYTE4",
                           "TYPE_UBYTE4_NORM", "MAX_VERTEX_ELEMENT_TYPES"]),
    ("VertexElementSemantic", ["SEM_POSITION", "SEM_NORMAL", "SEM_BINORMAL", "SEM_TANGENT", "SEM_TEXCOORD",
                               "SEM_COLOR", "SEM_BLENDWEIGHTS", "SEM_BLENDINDICES", "SEM_OBJECTINDEX",
                               "MAX_VERTEX_ELEMENT_SEMANTICS"]),
]
T = {name: i for i, name in enumerate(ENUMS[1][1])}
S = {name: i for i, name in enumerate(ENUMS[2][1])}

VERTEX_METHODS = [
    "void SetSize(uint, uint, bool dynamic = false)",
    "void SetSize(uint, Array<VertexElement>@+, bool dynamic = false)",
    "bool SetData(VectorBuffer&)", "bool SetDataRange(VectorBuffer&, uint, uint, bool discard = false)",
    "VectorBuffer GetData() const", "bool HasElement(VertexElementSemantic, uint8 index = 0) const",
    "bool HasElement(VertexElementType, VertexElementSemantic, uint8 index = 0) const",
    "uint GetElementOffset(VertexElementSemantic, uint8 index = 0) const",
    "uint GetElementOffset(VertexElementType, VertexElementSemantic, uint8 index = 0) const",
    "void set_shadowed(bool)", "bool get_shadowed() const", "bool get_dynamic() const",
    "uint get_vertexCount() const", "uint get_vertexSize() const", "uint get_elementMask() const",
    "Array<VertexElement>@ get_elements() const"]
INDEX_METHODS = [
    "void SetSize(uint, bool, bool dynamic = false)", "bool SetData(VectorBuffer&)",
    "bool SetDataRange(VectorBuffer&, uint, uint, bool discard = false)", "VectorBuffer GetData()",
    "void set_shadowed(bool)", "bool get_shadowed() const", "bool get_dynamic() const",
    "uint get_indexCount() const", "uint get_indexSize() const"]
GEOMETRY_METHODS = [
    "void set_numVertexBuffers(uint)", "uint get_numVertexBuffers() const", "bool SetVertexBuffer(uint, VertexBuffer@+)",
    "void SetIndexBuffer(IndexBuffer@+)", "bool SetDrawRange(PrimitiveType, uint, uint, bool getUsedVertexRange = true)",
    "bool SetDrawRange(PrimitiveType, uint, uint, uint, uint, bool checkIllegal = true)",
    "VertexBuffer@+ get_vertexBuffers(uint) const", "void set_indexBuffer(IndexBuffer@+)",
    "IndexBuffer@+ get_indexBuffer() const", "PrimitiveType get_primitiveType() const", "uint get_indexStart() const",
    "uint get_indexCount() const", "uint get_vertexStart() const", "uint get_vertexCount() const",
    "void set_lodDistance(float)", "float get_lodDistance() const", "bool get_empty() const"]

# The script's layout: (type, semantic, index, perInstance).
LAYOUT = [(T["TYPE_VECTOR3"], S["SEM_POSITION"], 0, False), (T["TYPE_UBYTE4_NORM"], S["SEM_COLOR"], 0, False),
          (T["TYPE_VECTOR2"], S["SEM_TEXCOORD"], 1, False), (T["TYPE_VECTOR4"], S["SEM_TEXCOORD"], 4, True)]


def fail(what):
    FAILURES.append(what)


def text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    return "%g" % value if isinstance(value, float) else str(value)


def with_offsets(layout):
    out, offset = [], 0
    for t, s, i, instanced in layout:
        out.append((t, s, i, instanced, offset))
        offset += TYPE_SIZES[t]
    return out, offset


def mask_of(layout):
    return sum(1 << bit for bit, legacy in enumerate(LEGACY) for t, s, i, _ in layout if (t, s, i) == legacy)


def element(e):
    return ",".join(text(v) for v in e)


def vertices(count):
    out = b""
    for i in range(count):
        out += struct.pack("<3fI2f4f", i, 2 * i, 3 * i, 0x11223344 + i, i / 4.0, 1.0 - i / 4.0, i, -1.0 * i, 0.5, 8.0)
    return out


def listed(data):
    return ",".join(str(b) for b in data)


def expected():
    layout, size = with_offsets(LAYOUT)
    whole = vertices(3)
    after_range = whole[:size] + vertices(1) + whole[2 * size:]
    masked = [(t, s, i, False) for t, s, i in LEGACY[:1] + LEGACY[1:2] + LEGACY[3:4]]
    masked_layout, masked_size = with_offsets(masked)
    want = {
        "t_elements": {
            "default": "3,0,0,false,0", "params": "5,7,0,false,0", "paramsAll": "4,4,6,true,0",
            "copy": "1,8,2,false,0", "assigned": "1,8,2,false,0", "masks": ",".join(map(str, MASK_VALUES)),
            "primitives": "0,1,2,3,4,5"},
        "t_vertex_layout": dict(
            [("element%d" % i, element(e)) for i, e in enumerate(layout)] + [
                ("sizes", "3,%d,%d,false" % (size, mask_of(LAYOUT))),
                ("has", "true,true,false,true,false"),
                ("offsets", "%d,%d,%d" % (layout[2][4], layout[3][4], layout[1][4])),
                ("masked", "%s|%d,%d,true" % (";".join(element(e) for e in masked_layout), masked_size,
                                              mask_of(masked))),
                ("nullLayout", "0,0")]),
        "t_vertex_data": {
            "unsized": "false,false,0", "short": "false", "exact": "true",
            "read": "0,%d|%s" % (len(whole), listed(whole)), "range": "true,false,false",
            "afterRange": listed(after_range), "constRead": str(len(whole))},
        "t_geometry": {
            "fresh": "1,true,true", "streams": "true,false,true,true", "range": "true,0,0,3,0,3",
            "range2": "true,4,1,2,false", "indexBuffer": "true,2", "lod": "12.5"},
        "t_hostile_sizes": {
            "hugeVertices": "0,false", "wrapRange": "false,true", "hugeIndices": "0,false",
            "wrapIndexRange": "false,true"},
    }
    rows = {}
    for large, fmt in ((0, "<H"), (1, "<I")):
        values = [70000 + i * 3 for i in range(6)] if large else [i * 3 + 1 for i in range(6)]
        data = b"".join(struct.pack(fmt, v) for v in values)
        two = struct.pack("<2I", 0xfffefdfc, 0xfbfaf9f8)
        item = 4 if large else 2
        rows.update({"unsized%d" % large: "false", "sizes%d" % large: "6,%d,false,true" % item,
                     "short%d" % large: "false,true", "read%d" % large: "0,%d|%s" % (len(data), listed(data)),
                     "range%d" % large: "true,false",
                     "afterRange%d" % large: listed(data[:4 * item] + two[:2 * item])})
    want["t_index_data"] = rows
    return want


def normalise(declaration):
    """A declaration as the script library prints it: handles without "+", arrays as T[], references inout."""
    declaration = re.sub(r"Array<(\w+)>", r"\1[]", declaration.replace("@+", "@"))
    declaration = re.sub(r"&(?!in|out)", "&inout", declaration)
    return re.sub(r"\s+", " ", declaration).strip()


def check_registry(runner):
    done = subprocess.run([runner, "--registered"], capture_output=True, text=True, timeout=120)
    registry = json.loads(done.stdout)
    constants = [g["declaration"] for g in registry["globalProperties"] if g["declaration"].startswith("const uint MASK_")]
    if constants != ["const uint " + m for m in MASKS]:
        fail("mask constants %r" % constants)
    enums = {e["name"]: e["values"] for e in registry["enums"]}
    for name, values in ENUMS:
        if [(v["name"], v["value"]) for v in enums.get(name, [])] != [(v, i) for i, v in enumerate(values)]:
            fail("enumeration %s: %r" % (name, enums.get(name)))
    types = {t["name"]: t for t in registry["objectTypes"]}
    element_type = types.get("VertexElement", {})
    if element_type.get("flags") != 0x302:
        fail("VertexElement flags %r, want VALUE and a constructed application class (0x302)"
             % element_type.get("flags"))
    if element_type.get("properties") != ["VertexElementType type", "VertexElementSemantic semantic", "uint8 index",
                                          "bool perInstance", "uint offset"]:
        fail("VertexElement properties %r" % element_type.get("properties"))
    for name, methods in (("VertexBuffer", VERTEX_METHODS), ("IndexBuffer", INDEX_METHODS),
                          ("Geometry", GEOMETRY_METHODS)):
        registered = [normalise(m) for m in types.get(name, {}).get("methods", [])]
        missing = [m for m in methods if normalise(m) not in registered]
        if missing:
            fail("%s lacks %s" % (name, missing))
        if [normalise(f) for f in types.get(name, {}).get("factories", [])] != ["%s@ %s()" % (name, name)]:
            fail("%s factories %r" % (name, types.get(name, {}).get("factories")))
    messages = [m for m in registry["messages"] if "is not available" not in m["text"]]
    if registry["registrationErrors"] or messages:
        fail("registration reported %d errors: %r" % (registry["registrationErrors"], messages))


def main():
    runner, data = sys.argv[1], sys.argv[2]
    script = os.path.join(data, "buffers.as")
    done = subprocess.run([runner, "--resource-dir", data, "--file", script, "--call-all", "t_", "--json"],
                          capture_output=True, text=True, timeout=120)
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        raise SystemExit("script_runner failed (%d):\n%s%s" % (done.returncode, done.stdout[-3000:],
                                                              done.stderr[-3000:]))
    calls = {c["decl"].split("(")[0].split()[-1]: c for c in json.loads(lines[-1])["call_all"]}
    for function, rows in expected().items():
        call = calls.get(function)
        if not call or call["state"] != "finished":
            fail("%s did not finish: %r" % (function, call))
            continue
        got = dict(row.split("=", 1) for row in call["result"])
        for key in sorted(set(rows) | set(got)):
            if got.get(key) != rows.get(key):
                fail("%s %s: %r, want %r" % (function, key, got.get(key), rows.get(key)))
    # The geometry's second stream is refused by name; the wrapped range never reached the buffer's range check.
    log = done.stdout + done.stderr
    if log.count("Stream index out of bounds") != 1:
        fail("want one 'Stream index out of bounds', log:\n" + log[-2000:])
    if log.count("Illegal range for setting new vertex buffer data") != 1:
        fail("want the vertex range refused once by the buffer (the wrapped range never reaches it)")
    check_registry(runner)
    for declaration, want in (("const IndexBuffer@ b = IndexBuffer(); b.GetData();", 1),
                              ("const VertexBuffer@ b = VertexBuffer(); b.GetData();", 0)):
        compiled = subprocess.run([runner, "--line", declaration], capture_output=True, text=True, timeout=60)
        if compiled.returncode != want:
            fail("%r: exit %d, want %d" % (declaration, compiled.returncode, want))
    for line in FAILURES[:40]:
        print("FAIL", line)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
