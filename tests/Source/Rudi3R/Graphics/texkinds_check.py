"""Volume textures loaded and filled by gfxprobe: a 256x16 colour look-up strip drawn by numpy and written as PNG by
ImageMagick, named by a descriptor's "colorlut", loads as a 16x16x16 RGB volume whose read-back equals numpy's
rearrangement of the strip (slice z is the 16x16 block at column 16 z); a descriptor naming a missing "volume" image
fails the load with "Null image, can not set data", one naming neither fails with its own message; a box written
into a volume made in code lands where numpy puts it, and a box reaching past the edge and the refused sizes are
reported. Texture arrays: three RGBA PNG layers (numpy, ImageMagick) named by a descriptor read back as their bytes
concatenated, and still after layer 0 is uploaded anew at full size (the level is never re-specified, so layers 1
and 2 stay); reading back from layer 1 is refused; a descriptor whose first layer is missing does not load; a render-target array cleared through the device attaches its
layer with glFramebufferTextureLayer (apitrace) and reads back cleared. Cube textures: six noise tiles laid out by
ImageMagick in each of the five layouts load as faces equal to `convert -crop` of their tiles (the vertical cross's
-Z turned by 180 degrees); a cube without its first face does not load. nvassemble and nvcompress -bc3 make a DXT5
cube map with mips from six PNG faces: each face read back on the GL3 path equals its level-0 payload in the DDS
file (read in Python)."""

import os
import struct
import subprocess
import sys

import numpy as np

from gfxcheck import Checker, Xvfb

c = Checker(sys.argv[1])

with Xvfb() as x:
    c.display = x.display
    folder = os.path.join(c.tmp, "textures")
    os.makedirs(folder)
    strip = np.random.default_rng(5).integers(0, 256, size=(16, 256, 3), dtype=np.uint8)
    raw = os.path.join(c.tmp, "strip.rgb")
    strip.tofile(raw)
    subprocess.run(["convert", "-size", "256x16", "-depth", "8", "rgb:" + raw, os.path.join(folder, "lut.png")],
                   check=True)
    with open(os.path.join(folder, "lut.xml"), "w") as f:
        f.write('<texture3d><colorlut name="lut.png"/></texture3d>')
    with open(os.path.join(folder, "missing.xml"), "w") as f:
        f.write('<texture3d><volume name="nothing.dds"/><colorlut name="lut.png"/></texture3d>')
    with open(os.path.join(folder, "empty.xml"), "w") as f:
        f.write('<texture3d/>')

    out_path = os.path.join(c.tmp, "lut.bin")
    out = c.run(["texkinds", "volume", folder, "lut.xml", out_path])
    c.check("probe: volume 16 16 16 components 3 levels 1" in out or
            any(l.startswith("probe: volume 16 16 16 components 3") for l in out), "the strip loads as 16x16x16 RGB",
            out)
    expected = strip.reshape(16, 16, 16, 3).transpose(1, 0, 2, 3)  # [y, z, x] -> [z, y, x]
    got = np.fromfile(out_path, dtype=np.uint8) if os.path.exists(out_path) else np.zeros(0, np.uint8)
    c.check(got.size == 16 * 16 * 16 * 3 and np.array_equal(got.reshape(16, 16, 16, 3), expected),
            "the volume read back equals numpy's rearrangement of the strip")

    out = c.run(["texkinds", "volume", folder, "missing.xml", os.path.join(c.tmp, "missing.bin")])
    c.check("probe: load 0" in out and "ERROR: Null image, can not set data" in out,
            "a missing volume image (the volume before the look-up table) fails the load at upload", out)
    out = c.run(["texkinds", "volume", folder, "empty.xml", os.path.join(c.tmp, "empty.bin")])
    c.check("probe: load 0" in out and any("did not contain either volume or colorlut element" in l for l in out),
            "a descriptor naming neither is refused", out)

    box_path = os.path.join(c.tmp, "box.bin")
    out = c.run(["texkinds", "volume-box", box_path])
    want = np.zeros((4, 4, 4, 4), np.uint8)
    want[1:3, 1:3, 1:3] = (10 + np.arange(32)).reshape(2, 2, 2, 4)
    got = np.fromfile(box_path, dtype=np.uint8) if os.path.exists(box_path) else np.zeros(0, np.uint8)
    c.check(got.size == 256 and np.array_equal(got.reshape(4, 4, 4, 4), want), "the box lands at (1, 1, 1)")
    for message in ("ERROR: Zero or negative 3D texture dimensions",
                    "ERROR: Rendertarget or depth-stencil usage not supported for 3D textures",
                    "ERROR: Illegal dimensions for setting data"):
        c.check(message in out, "reported: " + message, out)

    rng = np.random.default_rng(9)
    layers = [rng.integers(0, 256, size=(16, 32, 4), dtype=np.uint8) for _ in range(3)]
    for i, layer in enumerate(layers):
        layer[..., 3] = np.maximum(layer[..., 3], 1)
        raw = os.path.join(c.tmp, "layer%d.rgba" % i)
        layer.tofile(raw)
        subprocess.run(["convert", "-size", "32x16", "-depth", "8", "rgba:" + raw,
                        "PNG32:" + os.path.join(folder, "layer%d.png" % i)], check=True)
    with open(os.path.join(folder, "array.xml"), "w") as f:
        f.write('<texturearray>' + "".join('<layer name="layer%d.png"/>' % i for i in range(3)) + '</texturearray>')
    array_path = os.path.join(c.tmp, "array.bin")
    out = c.run(["texkinds", "array", folder, "array.xml", array_path])
    c.check("probe: array 3 layers 32x16 components 4" in out, "the descriptor gives a three-layer 32x16 RGBA array",
            out)
    want = np.concatenate([layer.reshape(-1) for layer in layers])
    for path, label in ((array_path, "read back"), (array_path + ".again", "after a full-size upload to layer 0")):
        got = np.fromfile(path, dtype=np.uint8) if os.path.exists(path) else np.zeros(0, np.uint8)
        c.check(np.array_equal(got, want), "array %s: the three layers' bytes concatenated" % label)
    c.check("ERROR: Only the full download of the array is supported, set layer=0" in out,
            "reading back from layer 1 is refused", out)
    with open(os.path.join(folder, "nofirst.xml"), "w") as f:
        f.write('<texturearray><layer name="gone.png"/><layer name="layer1.png"/></texturearray>')
    out = c.run(["texkinds", "array", folder, "nofirst.xml", os.path.join(c.tmp, "nofirst.bin")])
    c.check("probe: load 0" in out and "ERROR: Texture array layer 0 must be loaded first" in out,
            "without layer 0 the array does not load (later layers refused)", out)

    trace = os.path.join(c.tmp, "array.trace")
    target_path = os.path.join(c.tmp, "target.bin")
    out = c.run(["texkinds", "array-target", target_path], trace=trace)
    dump = c.dump(trace)
    layered = [l for l in dump if "glFramebufferTextureLayer(" in l]
    c.check(layered and not [l for l in dump if "glFramebufferTexture2D(" in l and "GL_TEXTURE_2D_ARRAY" in l] and
            not [l for l in dump if "GL_INVALID_OPERATION" in l],
            "the array's layer 0 is attached with glFramebufferTextureLayer", layered or dump[-20:])
    got = np.fromfile(target_path, dtype=np.uint8) if os.path.exists(target_path) else np.zeros(0, np.uint8)
    c.check(got.size == 2 * 64 * 64 * 4 and np.all(got[:64 * 64 * 4].reshape(-1, 4) == [0, 255, 0, 255]),
            "layer 0 of the render-target array reads back cleared to green")

    # Cube textures: six distinct noise tiles laid out by ImageMagick in each layout; every face read back equals
    # `convert -crop` of the tile the layout puts it in (the vertical cross's -Z turned by 180 degrees).
    tiles = [rng.integers(0, 256, size=(20, 20, 3), dtype=np.uint8) for _ in range(6)]
    tile_files = []
    for i, tile in enumerate(tiles):
        raw = os.path.join(c.tmp, "tile%d.rgb" % i)
        tile.tofile(raw)
        tile_files.append(os.path.join(c.tmp, "tile%d.png" % i))
        subprocess.run(["convert", "-size", "20x20", "-depth", "8", "rgb:" + raw, tile_files[-1]], check=True)
    # Per layout: grid columns and rows, then per face (+X, -X, +Y, -Y, +Z, -Z) its column and row.
    layouts = {
        "horizontal": (6, 1, [(1, 0), (3, 0), (4, 0), (5, 0), (0, 0), (2, 0)]),
        "horizontalnvidia": (6, 1, [(0, 0), (1, 0), (2, 0), (3, 0), (4, 0), (5, 0)]),
        "horizontalcross": (4, 3, [(2, 1), (0, 1), (1, 0), (1, 2), (1, 1), (3, 1)]),
        "verticalcross": (3, 4, [(2, 1), (0, 1), (1, 0), (1, 2), (1, 1), (1, 3)]),
        "blender": (3, 2, [(2, 0), (0, 0), (1, 1), (0, 1), (2, 1), (1, 0)]),
    }
    for name, (cols, rows, places) in layouts.items():
        layout_png = os.path.join(folder, name + ".png")
        # Spare pixels short of a whole tile: the tile size truncates.
        args = ["convert", "-size", "%dx%d" % (cols * 21 - 1, rows * 21 - 1), "xc:black"]
        for face, (col, row) in enumerate(places):
            src = tile_files[face]
            if name == "verticalcross" and face == 5:
                turned = os.path.join(c.tmp, "turned.png")
                subprocess.run(["convert", src, "-rotate", "180", turned], check=True)
                src = turned
            args += [src, "-geometry", "+%d+%d" % (col * 20, row * 20), "-composite"]
        subprocess.run(args + ["PNG24:" + layout_png], check=True)
        with open(os.path.join(folder, name + "_cube.xml"), "w") as f:
            f.write('<cubemap><image name="%s.png" layout="%s"/></cubemap>' % (name, name.upper()))
        faces_dir = os.path.join(c.tmp, name)
        os.makedirs(faces_dir)
        out = c.run(["texkinds", "cube", folder, name + "_cube.xml", faces_dir])
        bad = []
        for face, (col, row) in enumerate(places):
            crop = os.path.join(c.tmp, "crop.rgb")
            subprocess.run(["convert", layout_png, "-crop", "20x20+%d+%d" % (col * 20, row * 20), "+repage",
                            "-depth", "8", "rgb:" + crop], check=True)
            want = np.fromfile(crop, dtype=np.uint8).reshape(20, 20, 3)
            if name == "verticalcross" and face == 5:
                want = want[::-1, ::-1]
            path = os.path.join(faces_dir, "face%d.bin" % face)
            got = np.fromfile(path, dtype=np.uint8) if os.path.exists(path) else np.zeros(0, np.uint8)
            if got.size != want.size or not np.array_equal(got.reshape(20, 20, 3), want) or \
                    not np.array_equal(want, tiles[face]):
                bad.append(face)
        c.check("probe: cube 20 components 3" in out and not bad,
                "%s: every face equals convert -crop of its tile (bad faces %s)" % (name, bad), out)

    with open(os.path.join(folder, "faces.xml"), "w") as f:
        f.write('<cubemap><face name="gone.png"/><face name="lut.png"/></cubemap>')
    out = c.run(["texkinds", "cube", folder, "faces.xml", c.tmp])
    c.check("probe: load 0" in out and "ERROR: Null image, can not set face data" in out,
            "without face 0 the cube does not load", out)

    face_files = []
    for i, tile in enumerate(tiles):
        big = np.repeat(np.repeat(tile, 4, 0), 4, 1)[:64, :64] if tile.shape[0] * 4 >= 64 else tile
        raw = os.path.join(c.tmp, "big%d.rgb" % i)
        np.ascontiguousarray(big).tofile(raw)
        face_files.append(os.path.join(c.tmp, "big%d.png" % i))
        subprocess.run(["convert", "-size", "%dx%d" % (big.shape[1], big.shape[0]), "-depth", "8", "rgb:" + raw,
                        "PNG24:" + face_files[-1]], check=True)
    assembled = os.path.join(c.tmp, "assembled.dds")
    subprocess.run(["nvassemble", "-cube"] + face_files + ["-o", assembled], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["nvcompress", "-bc3", assembled, os.path.join(folder, "dxt.dds")], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(folder, "dxt.xml"), "w") as f:
        f.write('<cubemap><image name="dxt.dds"/></cubemap>')
    dds = open(os.path.join(folder, "dxt.dds"), "rb").read()
    height, width = struct.unpack_from("<II", dds, 12)
    mips = struct.unpack_from("<I", dds, 28)[0]
    fourcc = dds[84:88]
    sizes = [max(1, (width >> m) // 4) * max(1, (height >> m) // 4) * 16 for m in range(mips)]
    faces_dir = os.path.join(c.tmp, "dxt")
    os.makedirs(faces_dir)
    out = c.run(["texkinds", "cube", folder, "dxt.xml", faces_dir])
    bad = []
    for face in range(6):
        start = 128 + face * sum(sizes)
        path = os.path.join(faces_dir, "face%d.bin" % face)
        if not os.path.exists(path) or open(path, "rb").read() != dds[start:start + sizes[0]]:
            bad.append(face)
    c.check(fourcc == b"DXT5" and mips > 1 and "probe: load 1" in out and not bad,
            "DXT5 cube map (%s, %d levels): every face reads back as its payload (bad %s)" % (fourcc, mips, bad), out)

c.finish()
