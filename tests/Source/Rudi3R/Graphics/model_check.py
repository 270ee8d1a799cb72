"""Model files written by a Python writer made from the format's tables (model_format.py), loaded and saved by
gfxprobe: the one-triangle file is 162 bytes as UMD2 and 158 as UMDL, and both save as Python's UMD2 bytes; a rich
fixture without centres saves as Python's form with explicit zero centres; save, load, save is byte-identical and
the Python reader parses every saved file. A mutation corpus (cuts around every section boundary, huge counts, index
sizes 3 and 8, element type 9, semantic 9) gives one ERROR per refused file and never more than the dropped draw
ranges for a loaded one. The face model built in code moves its quad through Lock/Unlock on three frames: each
picture equals ImageMagick's rectangle and each frame uploads exactly the bytes written in one glBufferSubData."""

import os
import struct
import subprocess
import sys

from gfxcheck import Checker, Xvfb
from model_format import read_model, record_size, write_model

c = Checker(sys.argv[1])
LEGACY_MASK = 1


def f32s(*values):
    return struct.pack("<%df" % len(values), *values)


def triangle(ident):
    return write_model({
        "vbs": [{"count": 3, "mask": 1, "elements": [(3, 0, 0)], "data": f32s(0, 0, 0, 1, 0, 0, 0, 1, 0)}],
        "ibs": [{"count": 3, "size": 2, "data": struct.pack("<3H", 0, 1, 2)}],
        "geometries": [{"mapping": [], "levels": [(0.0, 0, 0, 0, 0, 3)]}],
        "morphs": [], "bones": [], "box": (0, 0, 0, 1, 1, 0), "centres": [(0.25, 0.25, 0)]}, ident)


def rich(centres):
    vb0 = f32s(*[0.5 * i for i in range(8 * 6)])   # 8 vertices of position and normal
    vb1 = f32s(*[-0.25 * i for i in range(4 * 5)])  # 4 vertices of position and uv
    indices = struct.pack("<12I", 0, 1, 2, 2, 3, 4, 5, 6, 7, 0, 1, 3)
    morph_a = bytes((i * 3) & 0xFF for i in range(2 * record_size(3)))
    morph_b = bytes((i * 5 + 1) & 0xFF for i in range(3 * record_size(0x83)))
    return write_model({
        "vbs": [{"count": 8, "mask": 3, "start": 2, "range": 4, "data": vb0},
                {"count": 4, "mask": 1 | 8, "start": 0, "range": 4, "data": vb1}],
        "ibs": [{"count": 12, "size": 4, "data": indices}],
        "geometries": [
            {"mapping": [0, 2], "levels": [(0.0, 0, 0, 0, 0, 3)]},
            {"mapping": [1], "levels": [(0.0, 0, 0, 0, 3, 3), (15.5, 0, 0, 0, 6, 3)]},
            {"mapping": [2, 1, 0], "levels": [(0.0, 0, 1, 0, 9, 3), (5.0, 0, 1, 0, 9, 3), (40.0, 1, 1, 0, 0, 2)]}],
        "morphs": [{"name": "Smile", "buffers": [(0, 3, 2, morph_a)]},
                   {"name": "Blink", "buffers": [(0, 0x83, 3, morph_b), (1, 1, 0, b"")]}],
        "bones": [
            {"name": "Root", "parent": 0, "pos": (0, 1, 0), "mask": 0},
            {"name": "Neck", "parent": 0, "rot": (0.5, 0.5, 0.5, 0.5), "mask": 3, "radius": 0.75,
             "box": (-1, -2, -3, 1, 2, 3)},
            {"name": "Head", "parent": 1, "scale": (2, 2, 2), "mask": 0}],
        "box": (-1, -2, -3, 4, 5, 6), "centres": centres})


def save(name, data):
    path = os.path.join(c.tmp, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def read(path):
    with open(path, "rb") as f:
        return f.read()


def parses(data):
    try:
        model, reader = read_model(data)
        return reader.pos == len(data)
    except (ValueError, AssertionError, struct.error):
        return False


def mutations(data):
    """(name, bytes) pairs: cuts around each section boundary, huge counts at each count, bad sizes and types."""
    model, reader = read_model(data)
    out = []
    for name, pos in reader.marks:
        for cut in (pos - 1, pos + 1, pos + 3):
            if 4 <= cut < len(data):
                out.append(("cut %s %d" % (name, cut), data[:cut]))
        if name in ("vbs", "ibs", "geometries", "morphs", "skeleton"):
            for huge in (0xFFFFFFFF, 0x7FFFFFFF, 0x10000):
                out.append(("count %s %x" % (name, huge), data[:pos] + struct.pack("<I", huge) + data[pos + 4:]))
    ib_size = dict(reader.marks)["ibs"] + 8
    for size in (3, 8, 0):
        out.append(("index size %d" % size, data[:ib_size] + struct.pack("<I", size) + data[ib_size + 4:]))
    element = 4 + 4 + 4 + 4  # identifier, buffer count, vertex count, element count
    out.append(("element type 9", data[:element] + struct.pack("<I", 9) + data[element + 4:]))
    out.append(("semantic 9", data[:element] + struct.pack("<I", 3 | 9 << 8) + data[element + 4:]))
    out.append(("lower-case identifier", b"umd2" + data[4:]))
    return out


def split_loads(lines):
    """Per loaded file: (name, ok, its ERROR lines)."""
    result, errors = [], []
    for line in lines:
        if line.startswith("ERROR: "):
            errors.append(line)
        elif line.startswith("probe: load "):
            name, ok = line[len("probe: load "):].rsplit(" ", 1)
            result.append((os.path.basename(name), ok == "1", errors))
            errors = []
    return result


with Xvfb() as x:
    c.display = x.display
    umd2, umdl = triangle("UMD2"), triangle("UMDL")
    c.check(len(umd2) == 162 and len(umdl) == 158, "the triangle is 162 bytes as UMD2, 158 as UMDL (%d, %d)"
            % (len(umd2), len(umdl)))
    cases = (("triangle UMDL", umdl, umd2), ("triangle UMD2", umd2, umd2),
             ("rich without centres", rich(None), rich([(0, 0, 0)] * 3)),
             ("rich with centres", rich([(1, 2, 3), (4, 5, 6), (7, 8, 9)]), None))
    for label, source, expected in cases:
        src = save(label.replace(" ", "_") + ".mdl", source)
        first, second = src + ".1", src + ".2"
        out = c.run(["model", "roundtrip", src, first])
        c.check("probe: saved 1" in out, label + ": loads and saves", out)
        saved = read(first) if os.path.exists(first) else b""
        if expected is not None:
            c.check(saved == expected, label + ": saved bytes equal Python's UMD2 form (%d vs %d bytes)"
                    % (len(saved), len(expected)))
        else:
            c.check(saved == source, label + ": saved bytes equal the source")
        c.run(["model", "roundtrip", first, second])
        c.check(os.path.exists(second) and read(second) == saved, label + ": save, load, save is byte-identical")
        c.check(parses(saved), label + ": the Python reader parses the saved file")

    corpus = mutations(rich(None)) + mutations(umd2)
    paths = [save("m%03d.mdl" % i, data) for i, (_, data) in enumerate(corpus)]
    loads = split_loads(c.run(["model", "load"] + paths))
    c.check(len(loads) == len(corpus), "every mutated file gets a load line (%d of %d)" % (len(loads), len(corpus)))
    bad = []
    for (label, _), (name, ok, errors) in zip(corpus, loads):
        if not ok and len(errors) != 1:
            bad.append("%s: refused with %d error lines %s" % (label, len(errors), errors))
        if ok and any("Illegal draw range" not in e for e in errors):
            bad.append("%s: loaded with %s" % (label, errors))
    c.check(not bad, "each refused mutation logs one ERROR, a loaded one only dropped draw ranges (%d files)"
            % len(corpus), bad)
    refused = {label for (label, _), (_, ok, _) in zip(corpus, loads) if not ok}
    for must in ("index size 3", "index size 8", "element type 9", "semantic 9", "lower-case identifier",
                 "count vbs ffffffff", "count skeleton ffffffff"):
        c.check(must in refused, "refused: " + must)

    out_dir = os.path.join(c.tmp, "face")
    os.makedirs(out_dir)
    trace = os.path.join(c.tmp, "face.trace")
    c.run(["model", "face", "--frames", "3", "--out", out_dir], trace=trace)
    dump = c.dump(trace, blobs=True)
    marks = [i for i, l in enumerate(dump) if "glGetString(name = GL_RENDERER)" in l]
    for frame in range(3):
        x0, y0 = 100 + 60 * frame, 80 + 30 * frame
        shot, expected = os.path.join(out_dir, "face%d.png" % frame), os.path.join(out_dir, "expected%d.png" % frame)
        subprocess.run(["convert", "-size", "640x480", "-depth", "8",
                        "rgba:" + os.path.join(out_dir, "face%d.rgba" % frame), "-flip", "-alpha", "off", shot],
                       check=True)
        subprocess.run(["convert", "-size", "640x480", "xc:black", "-fill", "red", "-draw",
                        "rectangle %d,%d %d,%d" % (x0, y0, x0 + 199, y0 + 149), expected], check=True)
        metric = subprocess.run(["compare", "-metric", "AE", shot, expected, "null:"], stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, text=True).stdout.strip()
        c.check(metric == "0", "frame %d: the picture equals ImageMagick's rectangle (AE %s)" % (frame, metric))
        if len(marks) >= 2 * frame + 2:
            span = dump[marks[2 * frame]:marks[2 * frame + 1]]
            uploads = [l for l in span if ("glBufferSubData(" in l or "glBufferData(" in l) and "GL_ARRAY_BUFFER" in l]
            written = read(os.path.join(out_dir, "face%d.bin" % frame))
            blob = None
            if len(uploads) == 1 and 'blob("' in uploads[0]:
                blob = read(os.path.join(c.tmp, uploads[0].split('blob("')[1].split('"')[0]))
            c.check(len(uploads) == 1 and "glBufferSubData(target = GL_ARRAY_BUFFER, offset = 20, size = 80" in
                    uploads[0] and blob == written,
                    "frame %d: one glBufferSubData of exactly the 80 bytes written, at vertex 1" % frame, uploads)
    c.check(len(marks) == 7, "a marker per frame, read-back and end (%d)" % len(marks))

c.finish()
