#!/usr/bin/python3
"""The engine's image readers and writers against outside tools.

- ImageMagick makes 1- to 4-component PNGs; the engine reads them and writes PNG, TGA and BMP; ImageMagick's
  compare finds no differing pixel (TGA after -auto-orient; the 2-component TGA read with Pillow, which
  ImageMagick 6 misreads; BMP only for what BMP carries).
- ImageMagick's DXT1/DXT5 DDS files with mip levels: every level of the engine's decode equals libsquish's decode
  of the same blocks, and the first level equals Pillow's decode of the file. An uncompressed DDS reads through its
  masks back to the PNG's pixels.
- nvassemble's cube map: six siblings with the cube-map flag, each face holding its own picture.
- KTX and PVR v3 files written here from the format tables around DXT1 blocks (nvcompress) and ETC1 blocks
  (etc1tool): every level decodes like the same blocks from the DDS, and ETC1 like etc1tool's own decode.
- Mip levels equal numpy's truncating 2 x 2 means; a colour look-up strip maps voxel (x, y, z) to pixel (16z + x, y).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image

oracle = sys.argv[1]
for tool in ("convert", "compare", "nvcompress", "nvassemble", "etc1tool"):
    if not shutil.which(tool):
        sys.exit(f"missing {tool} (scripts/deps.sh)")

work = tempfile.mkdtemp()
os.chdir(work)


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout


def engine(*args):
    result = subprocess.run([oracle, *args], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"image_oracle {' '.join(args)} failed: {result.stderr}")
    return result.stdout


def ae(a, b):
    r = subprocess.run(["compare", "-metric", "AE", a, b, "null:"], capture_output=True, text=True)
    return r.stderr.strip()


def pixels(path, mode):
    return np.asarray(Image.open(path).convert(mode))


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


# --- PNG, TGA and BMP round trips in 1 to 4 components -------------------------------------------------------------
run("convert", "-seed", "3", "-size", "37x23", "plasma:fractal", "(", "-size", "37x23", "gradient:", ")",
    "-alpha", "off", "-compose", "copy_opacity", "-composite", "base.png")
variants = {
    1: ["-colorspace", "Gray", "-alpha", "off", "-define", "png:color-type=0"],
    2: ["-colorspace", "Gray", "-define", "png:color-type=4"],
    3: ["-alpha", "off", "-define", "png:color-type=2"],
    4: ["-define", "png:color-type=6"],
}
for comps, options in variants.items():
    src = f"img_{comps}.png"
    run("convert", "base.png", "-depth", "8", *options, src)
    for ext in ("png", "tga", "bmp"):
        out = f"out_{comps}.{ext}"
        w, h, c = engine("convert", src, out).split()
        check((w, h, c) == ("37", "23", str(comps)), f"{src}: engine read {w}x{h}x{c}")
        if ext == "png":
            result = ae(src, out)
        elif ext == "tga" and comps == 2:
            # ImageMagick 6 reads a grey-with-alpha TGA wrongly; Pillow reads it as LA.
            ours, theirs = pixels(out, "LA"), pixels(src, "LA")
            result = str(int(np.count_nonzero(np.any(ours != theirs, axis=-1))))
        elif ext == "tga":
            run("convert", out, "-auto-orient", f"tga_{comps}.png")
            result = ae(src, f"tga_{comps}.png")
        else:
            # BMP carries no alpha: compare the colour channels only.
            ours, theirs = pixels(out, "RGB"), pixels(src, "RGBA")[..., :3]
            if comps <= 2:
                theirs = pixels(src, "LA")[..., :1].repeat(3, axis=-1)
            result = str(int(np.count_nonzero(np.any(ours != theirs, axis=-1))))
        print(f"{comps} components via {ext}: {result} differing pixels")
        check(result == "0", f"{comps}-component {ext} round trip differs")

# --- DDS with mip levels: per level against libsquish, the first against Pillow -----------------------------------
# ImageMagick makes mip levels for sides that are powers of two.
run("convert", "base.png", "-resize", "64x32!", "-depth", "8", "-define", "png:color-type=6", "dds_src.png")
for name, compression in (("dxt1", "dxt1"), ("dxt5", "dxt5")):
    dds = f"{name}.dds"
    run("convert", "dds_src.png", "-define", f"dds:compression={compression}", "-define", "dds:mipmaps=4", dds)
    header_mips = struct.unpack_from("<I", open(dds, "rb").read(), 28)[0]
    info = engine("info", dds).split()
    check(info[0] == ("2" if name == "dxt1" else "4") and info[5] == str(header_mips) and header_mips == 5,
          f"{dds} info {info}, {header_mips} levels in the header")
    os.mkdir(name)
    levels = [line.split() for line in engine("levels", dds, name).splitlines()]
    check(len(levels) == header_mips, f"{dds}: {len(levels)} levels")
    for s, l, w, h in levels:
        ours = np.fromfile(f"{name}/s{s}_l{l}.rgba", np.uint8)
        theirs = np.fromfile(f"{name}/s{s}_l{l}.squish", np.uint8)
        check(np.array_equal(ours, theirs), f"{dds} level {l} ({w}x{h}) differs from libsquish")
    level0 = np.fromfile(f"{name}/s0_l0.rgba", np.uint8).reshape(32, 64, 4)
    pil = pixels(dds, "RGBA")
    if name == "dxt1":
        level0, pil = level0[..., :3], pil[..., :3]
    check(np.array_equal(level0, pil), f"{dds} level 0 differs from Pillow's decode")
    print(f"{dds}: {header_mips} levels equal libsquish, level 0 equals Pillow")

rgb = pixels("img_3.png", "RGB")
rgba = pixels("img_4.png", "RGBA")
run("convert", "img_4.png", "-define", "dds:compression=none", "-define", "dds:mipmaps=0", "plain.dds")
info = engine("info", "plain.dds").split()
check(info[0] == "1" and info[1] == "4", f"uncompressed DDS info {info}")
os.mkdir("plain")
engine("levels", "plain.dds", "plain")
check(np.array_equal(np.fromfile("plain/s0_l0.rgba", np.uint8).reshape(23, 37, 4), rgba),
      "uncompressed DDS differs from its PNG")
print("uncompressed DDS: masks give the PNG's pixels")

# --- Cube map from nvassemble -------------------------------------------------------------------------------------
faces = []
for i in range(6):
    run("convert", "-seed", str(20 + i), "-size", "16x16", "plasma:fractal", "-alpha", "off", f"face{i}.png")
    faces.append(f"face{i}.png")
run("nvassemble", "-cube", *faces, "-o", "cube.dds")
info = [line.split() for line in engine("info", "cube.dds").splitlines()]
check(len(info) == 6 and all(f[6] == "1" for f in info), f"cube info {info}")
os.mkdir("cube")
engine("levels", "cube.dds", "cube")
for i in range(6):
    face = np.fromfile(f"cube/s{i}_l0.rgba", np.uint8).reshape(16, 16, 4)
    check(np.array_equal(face[..., :3], pixels(faces[i], "RGB")), f"cube face {i} differs")
print("nvassemble cube: six siblings with the cube-map flag, each its own face")

# --- KTX and PVR v3 around nvcompress DXT1 and etc1tool ETC1 blocks --------------------------------------------------
run("convert", "-seed", "9", "-size", "32x16", "plasma:fractal", "-alpha", "off", "-depth", "8", "PNG24:k.png")
run("nvcompress", "-bc1", "k.png", "k.dds")
kdds = open("k.dds", "rb").read()
mips = struct.unpack_from("<I", kdds, 28)[0]
dxt_levels, offset, w, h = [], 128, 32, 16
for _ in range(mips):
    size = max(1, (w + 3) // 4) * max(1, (h + 3) // 4) * 8
    dxt_levels.append(kdds[offset:offset + size])
    offset += size
    w, h = max(w // 2, 1), max(h // 2, 1)
run("etc1tool", "k.png", "--encode", "-o", "k.pkm")
run("etc1tool", "k.pkm", "--decode", "-o", "k_etc_ref.png")
etc_blocks = open("k.pkm", "rb").read()[16:]


def ktx(internal_format, levels, width, height):
    header = b"\xabKTX 11\xbb\r\n\x1a\n" + struct.pack("<13I", 0x04030201, 0, 1, 0, internal_format, 0, width, height,
                                                         0, 0, 1, len(levels), 8)
    body = b"key\0val\0"
    for level in levels:
        body += struct.pack("<I", len(level)) + level + b"\0" * (-len(level) % 4)
    return header + body


def pvr(pixel_format, levels, width, height):
    metadata = b"\x07" * 12
    return struct.pack("<4sIQIIIIIIIII", b"PVR\x03", 0, pixel_format, 0, 0, height, width, 1, 1, 1, len(levels),
                       len(metadata)) + metadata + b"".join(levels)


os.mkdir("kdds")
engine("levels", "k.dds", "kdds")
for name, data in (("k.ktx", ktx(0x83F1, dxt_levels, 32, 16)), ("k.pvr", pvr(7, dxt_levels, 32, 16)),
                   ("e.ktx", ktx(0x8D64, [etc_blocks], 32, 16)), ("e.pvr", pvr(6, [etc_blocks], 32, 16))):
    open(name, "wb").write(data)
    folder = name.replace(".", "_")
    os.mkdir(folder)
    levels = engine("levels", name, folder).splitlines()
    if name.startswith("k"):
        check(len(levels) == mips, f"{name}: {len(levels)} levels")
        for i in range(mips):
            check(open(f"{folder}/s0_l{i}.rgba", "rb").read() == open(f"kdds/s0_l{i}.rgba", "rb").read(),
                  f"{name} level {i} differs from the DDS")
    else:
        ours = np.fromfile(f"{folder}/s0_l0.rgba", np.uint8).reshape(16, 32, 4)[..., :3]
        check(np.array_equal(ours, pixels("k_etc_ref.png", "RGB")), f"{name} differs from etc1tool's decode")
    print(f"{name}: loads, levels decode as the source blocks")

# --- Files too short for the pixels their headers claim ------------------------------------------------------------
def peak_rss_kb(*args):
    """Exit status, standard error and the peak resident size of one run of the oracle."""
    process = subprocess.Popen([oracle, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    error = process.stderr.read()
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return process.returncode, error, usage.ru_maxrss


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


side = 16384
bombs = {
    "bomb.tga": struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, side, side, 32, 8) + bytes(10),
    "bomb.ppm": b"P6\n16384 16384\n255\n" + bytes(8),
    "bomb.bmp": b"BM" + struct.pack("<IHHI", 64, 0, 0, 54) +
                struct.pack("<IiiHHIIiiII", 40, side, side, 1, 24, 0, 0, 2835, 2835, 0, 0) + bytes(10),
    "bomb.rle.tga": struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, side, side, 24, 0) + bytes(64),
    # Chunks whole, with their sums, so that the pixel count is what refuses it.
    "bomb.png": b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0)) +
                png_chunk(b"IDAT", b"\x78\x9c\x00\x00") + png_chunk(b"IEND", b""),
    "bomb.gif": b"GIF89a" + struct.pack("<HHBBB", side, side, 0, 0, 0) + b"," + struct.pack("<HHHHB", 0, 0, side,
                side, 0) + b"\x02\x02\x4c\x01\x00;",
    "bomb.psd": b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, side, side, 8, 3) + bytes(16),
}
run("convert", "-size", "4x4", "xc:red", "small.png")
code, error, baseline = peak_rss_kb("info", "small.png")
check(code == 0, "a 4x4 PNG is refused: " + error)
for name, data in bombs.items():
    with open(name, "wb") as f:
        f.write(data)
    code, error, peak = peak_rss_kb("info", name)
    check(code == 1 and f"Could not load image {name}: file too short for its pixels" in error,
          f"{name} ({len(data)} bytes claiming {side}x{side}) not refused as too short: {code} {error!r}")
    check(peak - baseline < 10 * 1024, f"{name}: peak resident size grew by {peak - baseline} KiB")
print(f"too short: {len(bombs)} files claiming {side}x{side} refused within 10 MB of a 4x4 load")

# Complete files of every format the decoder reads still load, at their size.
for extension in ("ppm", "pgm", "gif", "jpg", "psd", "hdr", "tga", "bmp"):
    run("convert", "-seed", "4", "-size", "301x17", "plasma:fractal", "-alpha", "off", f"whole.{extension}")
    info = engine("info", f"whole.{extension}").split()
    check(info[2:4] == ["301", "17"], f"whole.{extension} loads as {info}")
run("convert", "-size", "2000x2000", "xc:gray50", "-compress", "RLE", "flat.tga")
run("convert", "-size", "2000x2000", "xc:gray50", "flat.png")
run("convert", "-size", "2000x2000", "xc:gray50", "-quality", "10", "flat.jpg")
run("convert", "-size", "2000x2000", "xc:gray50", "flat.gif")
for name in ("flat.tga", "flat.png", "flat.jpg", "flat.gif"):
    info = engine("info", name).split()
    check(info[2:4] == ["2000", "2000"], f"{name} ({os.path.getsize(name)} bytes) loads as {info}")
print("complete files of each format load, flat ones packed to their least too")

# --- Mip levels and the colour look-up strip -------------------------------------------------------------------------
os.mkdir("mips")
chain = [line.split() for line in engine("mips", "img_3.png", "mips").splitlines()]
expected = rgb.astype(np.uint32)
for index, (w, h, c) in enumerate(chain[1:], start=1):
    hh, ww = expected.shape[0], expected.shape[1]
    if hh == 1 or ww == 1:
        line = expected.reshape(-1, 3)
        n = max(len(line) // 2, 1)
        expected = ((line[0:2 * n:2] + line[1:2 * n:2]) >> 1).reshape((1, n, 3) if hh == 1 else (n, 1, 3))
    else:
        e = expected[:hh // 2 * 2, :ww // 2 * 2]
        expected = (e[0::2, 0::2] + e[1::2, 0::2] + e[0::2, 1::2] + e[1::2, 1::2]) >> 2
    ours = np.fromfile(f"mips/m{index}.raw", np.uint8).reshape(int(h), int(w), 3)
    check(np.array_equal(ours, expected), f"mip level {index} ({w}x{h}) differs from numpy's means")
check(chain[-1][:2] == ["1", "1"], f"mip chain ends at {chain[-1]}")
print(f"mips: {len(chain) - 1} levels equal numpy's truncating means")

run("convert", "-seed", "5", "-size", "256x16", "plasma:fractal", "-alpha", "off", "-define", "png:color-type=2",
    "lut.png")
engine("lut", "lut.png", "lut.raw")
lut = np.fromfile("lut.raw", np.uint8).reshape(16, 16, 16, 3)  # z, y, x
strip = pixels("lut.png", "RGB")
for z in range(16):
    check(np.array_equal(lut[z], strip[:, 16 * z:16 * z + 16]), f"LUT slice {z} differs")
print("lut: voxel (x, y, z) equals pixel (16z + x, y)")

shutil.rmtree(work)
print("image readers and writers: all equal")
