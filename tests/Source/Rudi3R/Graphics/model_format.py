"""The model file format ("UMDL" and "UMD2") written and read in Python from the format's tables, independently of
the engine: little-endian, sections without padding, strings zero-terminated."""

import struct

TYPE_SIZES = [4, 4, 8, 12, 16, 4, 4]  # int, float, vector2, vector3, vector4, ubyte4, ubyte4 norm
# The legacy element table: (type, semantic, index) for mask bits 0 to 13.
LEGACY = [(3, 0, 0), (3, 1, 0), (6, 5, 0), (2, 4, 0), (2, 4, 1), (3, 4, 0), (3, 4, 1), (4, 3, 0), (4, 6, 0),
          (5, 7, 0), (4, 4, 4), (4, 4, 5), (4, 4, 6), (0, 8, 0)]
MASK_POSITION, MASK_NORMAL, MASK_TANGENT = 1, 2, 0x80


def record_size(mask):
    return 4 + 12 * sum(1 for bit in (MASK_POSITION, MASK_NORMAL, MASK_TANGENT) if mask & bit)


def vertex_size(elements):
    return sum(TYPE_SIZES[t] for t, _, _ in elements)


def legacy_elements(mask):
    return [LEGACY[i] for i in range(14) if mask & (1 << i)]


class Writer:
    def __init__(self):
        self.parts = []

    def u32(self, *values):
        self.parts.append(struct.pack("<%dI" % len(values), *values))

    def f32(self, *values):
        self.parts.append(struct.pack("<%df" % len(values), *values))

    def raw(self, data):
        self.parts.append(bytes(data))

    def string(self, text):
        self.parts.append(text.encode() + b"\0")

    def bytes(self):
        return b"".join(self.parts)


def write_model(model, ident="UMD2"):
    """model: dict with vbs [{count, elements | mask, start, range, data}], ibs [{count, size, data}], geometries
    [{mapping, levels [(dist, prim, vb, ib, start, count)]}], morphs [{name, buffers [(vb, mask, count, data)]}],
    bones [{name, parent, pos, rot, scale, offset, mask, radius, box}], box (6 floats), centres (list or None)."""
    w = Writer()
    w.raw(ident.encode())
    w.u32(len(model["vbs"]))
    for vb in model["vbs"]:
        w.u32(vb["count"])
        if ident == "UMDL":
            w.u32(vb["mask"])
        else:
            elements = vb.get("elements") or legacy_elements(vb["mask"])
            w.u32(len(elements))
            for t, s, i in elements:
                w.u32(t | s << 8 | i << 16)
        w.u32(vb.get("start", 0), vb.get("range", 0))
        w.raw(vb["data"])
    w.u32(len(model["ibs"]))
    for ib in model["ibs"]:
        w.u32(ib["count"], ib["size"])
        w.raw(ib["data"])
    w.u32(len(model["geometries"]))
    for g in model["geometries"]:
        w.u32(len(g["mapping"]), *g["mapping"])
        w.u32(len(g["levels"]))
        for dist, prim, vb, ib, start, count in g["levels"]:
            w.f32(dist)
            w.u32(prim, vb, ib, start, count)
    w.u32(len(model["morphs"]))
    for m in model["morphs"]:
        w.string(m["name"])
        w.u32(len(m["buffers"]))
        for vb, mask, count, data in m["buffers"]:
            w.u32(vb, mask, count)
            w.raw(data)
    if model.get("bones") is not None:
        w.u32(len(model["bones"]))
        for b in model["bones"]:
            w.string(b["name"])
            w.u32(b["parent"])
            w.f32(*b.get("pos", (0, 0, 0)))
            w.f32(*b.get("rot", (1, 0, 0, 0)))
            w.f32(*b.get("scale", (1, 1, 1)))
            w.f32(*b.get("offset", (1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0)))
            w.raw(bytes([b.get("mask", 0)]))
            if b.get("mask", 0) & 1:
                w.f32(b["radius"])
            if b.get("mask", 0) & 2:
                w.f32(*b["box"])
        w.f32(*model["box"])
        for c in model.get("centres") or []:
            w.f32(*c)
    return w.bytes()


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0
        self.marks = []  # section boundaries, for the mutation corpus

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("short read at %d" % self.pos)
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u32(self, n=1):
        values = struct.unpack("<%dI" % n, self.take(4 * n))
        return values[0] if n == 1 else list(values)

    def f32(self, n=1):
        values = struct.unpack("<%df" % n, self.take(4 * n))
        return values[0] if n == 1 else list(values)

    def string(self):
        end = self.data.index(b"\0", self.pos)
        text = self.data[self.pos:end].decode()
        self.pos = end + 1
        return text

    def mark(self, name):
        self.marks.append((name, self.pos))


def read_model(data):
    """Parses a whole model file; returns (model dict, reader with its section marks)."""
    r = Reader(data)
    ident = r.take(4).decode()
    assert ident in ("UMDL", "UMD2"), ident
    model = {"ident": ident, "vbs": [], "ibs": [], "geometries": [], "morphs": [], "bones": [], "centres": []}
    r.mark("vbs")
    for _ in range(r.u32()):
        count = r.u32()
        if ident == "UMDL":
            elements = legacy_elements(r.u32())
        else:
            words = [r.u32() for _ in range(r.u32())]
            elements = [(w & 0xff, (w >> 8) & 0xff, (w >> 16) & 0xff) for w in words]
        start, rng = r.u32(2)
        r.mark("vertex data")
        vdata = r.take(count * vertex_size(elements))
        model["vbs"].append({"count": count, "elements": elements, "start": start, "range": rng, "data": vdata})
    r.mark("ibs")
    for _ in range(r.u32()):
        count, size = r.u32(2)
        r.mark("index data")
        model["ibs"].append({"count": count, "size": size, "data": r.take(count * size)})
    r.mark("geometries")
    for _ in range(r.u32()):
        mapping = [r.u32() for _ in range(r.u32())]
        levels = []
        for _ in range(r.u32()):
            dist = r.f32()
            levels.append((dist,) + tuple(r.u32(5)))
        model["geometries"].append({"mapping": mapping, "levels": levels})
    r.mark("morphs")
    for _ in range(r.u32()):
        name = r.string()
        buffers = []
        for _ in range(r.u32()):
            vb, mask, count = r.u32(3)
            buffers.append((vb, mask, count, r.take(count * record_size(mask))))
        model["morphs"].append({"name": name, "buffers": buffers})
    r.mark("skeleton")
    if r.pos < len(data):
        for _ in range(r.u32()):
            b = {"name": r.string(), "parent": r.u32(), "pos": r.f32(3), "rot": r.f32(4), "scale": r.f32(3),
                 "offset": r.f32(12), "mask": r.take(1)[0]}
            if b["mask"] & 1:
                b["radius"] = r.f32()
            if b["mask"] & 2:
                b["box"] = r.f32(6)
            model["bones"].append(b)
        r.mark("box")
        model["box"] = r.f32(6)
        r.mark("centres")
        while r.pos < len(data) and len(model["centres"]) < len(model["geometries"]):
            model["centres"].append(r.f32(3))
    return model, r
