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
-Z turned by 180 degrees); a cube without its first face does not load. A DXT5 cube map with mips made by nvassemble
and `nvcompress -bc3` reads back face by face and level by level as the payload a Python reader of the DDS finds; on
the 2.1 path (no DXT) each face is decoded on the CPU to within `-fuzz 1%` (2 of 255) of Mesa's decode of the same
blocks on GL3; a texture array of two DXT5 DDS layers from ImageMagick reads back as their payloads; a descriptor's quality skips a level of the compressed faces. A cube bound after a 2D texture on the same unit
unbinds GL_TEXTURE_2D first (apitrace)."""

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
    # DXT5 layers written by ImageMagick (with alpha, so DXT5 and not DXT1): level 0 of the array is each DDS's
    # level-0 payload, layer after layer.
    dxt_layers = []
    for i in range(2):
        raw = os.path.join(c.tmp, "dxtlayer%d.rgba" % i)
        rng.integers(0, 256, size=(8, 8, 4), dtype=np.uint8).tofile(raw)
        subprocess.run(["convert", "-size", "8x8", "-depth", "8", "rgba:" + raw, "-define", "dds:compression=dxt5",
                        "-define", "dds:mipmaps=3", os.path.join(folder, "dxtlayer%d.dds" % i)], check=True)
        with open(os.path.join(folder, "dxtlayer%d.dds" % i), "rb") as f:
            dxt_layers.append(f.read())
    with open(os.path.join(folder, "dxtarray.xml"), "w") as f:
        f.write('<texturearray><layer name="dxtlayer0.dds"/><layer name="dxtlayer1.dds"/></texturearray>')
    dxt_array = os.path.join(c.tmp, "dxtarray.bin")
    out = c.run(["texkinds", "array", folder, "dxtarray.xml", dxt_array])
    got = np.fromfile(dxt_array, dtype=np.uint8).tobytes() if os.path.exists(dxt_array) else b""
    c.check(all(d[84:88] == b"DXT5" for d in dxt_layers) and "probe: array 2 layers 8x8 components 0" in out and
            got == b"".join(d[128:128 + 64] for d in dxt_layers),
            "a DXT5 array reads back as the layers' DDS payloads concatenated", out)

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

    # A DXT5 cube map with mips: six 8x8 RGBA noise tiles assembled by nvassemble and compressed by nvcompress.
    dxt_tiles = []
    dxt_rng = np.random.default_rng(21)
    for i in range(6):
        raw = os.path.join(c.tmp, "dxt%d.rgba" % i)
        dxt_rng.integers(0, 256, size=(8, 8, 4), dtype=np.uint8).tofile(raw)
        dxt_tiles.append(os.path.join(c.tmp, "dxt%d.png" % i))
        subprocess.run(["convert", "-size", "8x8", "-depth", "8", "rgba:" + raw, "PNG32:" + dxt_tiles[-1]], check=True)
    plain_dds = os.path.join(c.tmp, "plain.dds")
    dds_path = os.path.join(folder, "dxt.dds")
    subprocess.run(["nvassemble", "-cube"] + dxt_tiles + ["-o", plain_dds], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    subprocess.run(["nvcompress", "-bc3", plain_dds, dds_path], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    with open(dds_path, "rb") as f:
        dds = f.read()
    # DDS header: magic, size, flags, height, width, pitch, depth, mip count; pixel format four-cc at 84; caps2 at 112.
    height, width, _, _, mips = struct.unpack_from("<5I", dds, 12)
    c.check(dds[84:88] == b"DXT5" and struct.unpack_from("<I", dds, 112)[0] & 0xFE00 == 0xFE00 and
            (width, height, mips) == (8, 8, 4), "nvcompress wrote an 8x8 DXT5 cube map with 4 levels")
    payload = {}
    offset = 128
    for face in range(6):
        for level in range(mips):
            size = max(1, (width >> level) // 4 + ((width >> level) % 4 > 0)) ** 2 * 16
            payload[face, level] = dds[offset:offset + size]
            offset += size
    with open(os.path.join(folder, "dxt_cube.xml"), "w") as f:
        f.write('<cubemap><image name="dxt.dds"/></cubemap>')
    with open(os.path.join(folder, "dxt_low.xml"), "w") as f:
        f.write('<cubemap><image name="dxt.dds"/><quality low="1" med="1" high="1"/></cubemap>')

    def read(path):
        with open(path, "rb") as f:
            return f.read()

    gl3_dir = os.path.join(c.tmp, "dxt_gl3")
    os.makedirs(gl3_dir)
    out = c.run(["texkinds", "cube", folder, "dxt_cube.xml", gl3_dir])
    c.check("probe: cube levels 4 format 0x83f3" in out, "GL3 keeps the cube DXT5 with its 4 levels", out)
    bad = [key for key, blocks in payload.items()
           if not os.path.exists(os.path.join(gl3_dir, "face%d%s.bin" % (key[0], "_%d" % key[1] if key[1] else ""))) or
           read(os.path.join(gl3_dir, "face%d%s.bin" % (key[0], "_%d" % key[1] if key[1] else ""))) != blocks]
    c.check(offset == len(dds) and not bad, "every face and level reads back as its DDS payload (bad %s)" % bad)

    gl2_dir = os.path.join(c.tmp, "dxt_gl2")
    os.makedirs(gl2_dir)
    out = c.run(["texkinds", "cube", "--legacy", folder, "dxt_cube.xml", gl2_dir], {"MESA_GL_VERSION_OVERRIDE": "2.1"})
    c.check("probe: cube levels 4 format 0x1908" in out, "2.1 (no DXT): the cube is decompressed to RGBA", out)
    # Decoders may round the interpolated block colours differently (the engine's and Mesa's differ by up to 2 of
    # 255 in a channel), so the bound is ImageMagick's -fuzz 1%: anything beyond that is a wrong decode.
    metrics = []
    worst = 0
    for face in range(6):
        pngs = []
        for name, path in (("mesa", os.path.join(gl3_dir, "face%d.rgba" % face)),
                           ("ours", os.path.join(gl2_dir, "face%d.bin" % face))):
            pngs.append(os.path.join(c.tmp, "%s%d.png" % (name, face)))
            if os.path.exists(path):
                subprocess.run(["convert", "-size", "8x8", "-depth", "8", "rgba:" + path, "PNG32:" + pngs[-1]],
                               check=True)
                worst = max(worst, int(np.abs(np.fromfile(path, dtype=np.uint8).astype(int) -
                                              np.fromfile(os.path.join(gl3_dir, "face%d.rgba" % face),
                                                          dtype=np.uint8).astype(int)).max()))
        metrics.append(subprocess.run(["compare", "-fuzz", "1%", "-metric", "AE"] + pngs + ["null:"],
                                      stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True).stdout.strip())
    c.check(metrics == ["0"] * 6 and worst <= 2,
            "each face's CPU decode is within -fuzz 1%% of Mesa's (AE %s, largest channel difference %d)" %
            (metrics, worst))

    low_dir = os.path.join(c.tmp, "dxt_low")
    os.makedirs(low_dir)
    out = c.run(["texkinds", "cube", folder, "dxt_low.xml", low_dir])
    c.check("probe: cube 4 components 0" in out and "probe: cube levels 3 format 0x83f3" in out,
            "quality skipping one level makes the 8-pixel faces 4 with 3 levels", out)
    low = os.path.join(low_dir, "face2.bin")
    c.check(os.path.exists(low) and read(low) == payload[2, 1], "their level 0 is the DDS's level 1")

    trace = os.path.join(c.tmp, "units.trace")
    out = c.run(["texkinds", "cube-after-2d"], trace=trace)
    dump = c.dump(trace)
    marks = [i for i, call in enumerate(dump) if "glGetString(name = GL_RENDERER)" in call]
    binds = [call.split(" ", 1)[1] for call in dump[marks[-2] + 1:marks[-1]]] if len(marks) >= 2 else dump[-10:]
    c.check([b.split(", texture")[0] for b in binds] ==
            ["glBindTexture(target = GL_TEXTURE_2D", "glBindTexture(target = GL_TEXTURE_2D",
             "glBindTexture(target = GL_TEXTURE_CUBE_MAP"] and binds[1].endswith("texture = 0)"),
            "a cube after a 2D texture on unit 0 unbinds GL_TEXTURE_2D first", binds)

c.finish()
