#!/usr/bin/python3
"""Our binary streams against an encoder written here from the byte rules, both ways, byte for byte.

Writing: each typed value goes through our writer as text ("KIND text") and must give the bytes encoded below.
Reading: the bytes encoded below go through our reader, which writes what it read back out; that must give the same
bytes again. Packed quaternions normalise with a reciprocal-square-root estimate and packed values are rounded by
truncation, so their 16-bit components may differ by one.
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np

NONE, INT, BOOL, FLOAT, VECTOR2, VECTOR3, VECTOR4, QUATERNION, COLOR, STRING, BUFFER, VOIDPTR, RESOURCEREF, \
    RESOURCEREFLIST, VARIANTVECTOR, VARIANTMAP, INTRECT, INTVECTOR2, PTR, MATRIX3, MATRIX3X4, MATRIX4, DOUBLE, \
    STRINGVECTOR = range(24)


def vle(n):
    out = bytearray()
    for _ in range(3):
        if n < 0x80:
            break
        out.append((n & 0x7f) | 0x80)
        n >>= 7
    out.append(n & 0xff)
    return bytes(out)


def string(s):
    return s.encode().split(b"\0")[0] + b"\0"


def string_hash(s):
    h = 0
    for byte in s.encode():
        h = (h * 65599 + (byte + 32 if 65 <= byte <= 90 else byte)) & 0xffffffff
    return h


def floats(*values):
    return struct.pack("<%df" % len(values), *values)


def packed_vector(x, y, z, maximum):
    f = np.float32
    scale = f(32767.0) / f(maximum)
    coords = [int(f(min(max(f(c), -f(maximum)), f(maximum))) * scale + f(0.5)) for c in (x, y, z)]
    return struct.pack("<3h", *coords)


def packed_quaternion(w, x, y, z):
    length = (w * w + x * x + y * y + z * z) ** 0.5
    return struct.pack("<4h", *(int(c / length * 32767.0 + 0.5) for c in (w, x, y, z)))


def variant(code, data):
    return bytes([code]) + data


MATRIX = [0.5 * i - 2 for i in range(16)]

# (line for our writer or None when it reads only, kind our reader takes, bytes by the rules[, bytes our reader's
# value writes back as when they differ])
CASES = [
    *[("vle %d" % n, "vle", vle(n)) for n in
      (0, 1, 127, 128, 129, 16383, 16384, 2097151, 2097152, 268435455, 0x10000000, 0x1fffffff)],
    ("int -2147483648", "int", struct.pack("<i", -2147483648)),
    ("uint 4294967295", "uint", struct.pack("<I", 4294967295)),
    ("int64 -9007199254740993", "int64", struct.pack("<q", -9007199254740993)),
    ("short -32768", "short", struct.pack("<h", -32768)),
    ("ubyte 255", "ubyte", b"\xff"),
    ("bool 1", "bool", b"\x01"),
    ("bool 0", "bool", b"\x00"),
    ("float -0", "float", floats(-0.0)),
    ("float 3.40282347e+38", "float", floats(3.40282347e+38)),
    ("float 1.17549435e-38", "float", floats(1.17549435e-38)),
    ("double 0.1", "double", struct.pack("<d", 0.1)),
    ("string ", "string", b"\0"),
    ("string hello world", "string", string("hello world")),
    ("string h\u00e9llo", "string", string("h\u00e9llo")),
    ("fileid AB", "fileid", b"AB  "),
    ("fileid ABCDEF", "fileid", b"ABCD"),
    ("netid 16777215", "netid", b"\xff\xff\xff"),
    ("netid 305419896", "netid", b"\x78\x56\x34"),
    ("stringhash Texture2D", "stringhash", struct.pack("<I", string_hash("Texture2D"))),
    ("vector3 1.5 -2.25 1e-45", "vector3", floats(1.5, -2.25, 1e-45)),
    ("quaternion 1 0 0 0", "quaternion", floats(1, 0, 0, 0)),
    ("packedvector3 1 -2 0.5 1", "packedvector3 1", packed_vector(1, -2, 0.5, 1)),
    ("packedvector3 10.25 -3.5 0 100", "packedvector3 100", packed_vector(10.25, -3.5, 0, 100)),
    ("packedquaternion 1 0 0 0", "packedquaternion", packed_quaternion(1, 0, 0, 0)),
    ("packedquaternion 0.5 0.5 -0.5 0.5", "packedquaternion", packed_quaternion(0.5, 0.5, -0.5, 0.5)),
    ("packedquaternion 1 2 3 4", "packedquaternion", packed_quaternion(1, 2, 3, 4)),
    ("buffer ", "buffer", vle(0)),
    ("buffer 00 ff 10", "buffer", vle(3) + b"\x00\xff\x10"),
    ("buffer " + "ab " * 200, "buffer", vle(200) + b"\xab" * 200),
    # Variants of every type.
    ("variant None", "variant", variant(NONE, b"")),
    ("variant Int -7", "variant", variant(INT, struct.pack("<i", -7))),
    ("variant Bool true", "variant", variant(BOOL, b"\x01")),
    ("variant Float 0.25", "variant", variant(FLOAT, floats(0.25))),
    ("variant Vector2 1 -1", "variant", variant(VECTOR2, floats(1, -1))),
    ("variant Vector3 1 2 3", "variant", variant(VECTOR3, floats(1, 2, 3))),
    ("variant Vector4 1 2 3 4", "variant", variant(VECTOR4, floats(1, 2, 3, 4))),
    ("variant Quaternion 0 1 0 0", "variant", variant(QUATERNION, floats(0, 1, 0, 0))),
    ("variant Color 0.5 0.25 1 0", "variant", variant(COLOR, floats(0.5, 0.25, 1, 0))),
    ("variant String mask", "variant", variant(STRING, string("mask"))),
    ("variant Buffer 1 2 255", "variant", variant(BUFFER, vle(3) + b"\x01\x02\xff")),
    ("variant VoidPtr 0", "variant", variant(VOIDPTR, b"\0\0\0\0")),
    ("variant ResourceRef Model;Models/Head.mdl", "variant",
     variant(RESOURCEREF, struct.pack("<I", string_hash("Model")) + string("Models/Head.mdl"))),
    ("variant ResourceRefList Material;a.xml;b.xml", "variant",
     variant(RESOURCEREFLIST, struct.pack("<I", string_hash("Material")) + vle(2) + string("a.xml") + string("b.xml"))),
    (None, "variant", variant(VARIANTVECTOR, vle(2) + variant(INT, struct.pack("<i", 5)) + variant(STRING, string("x")))),
    (None, "variant", variant(VARIANTMAP, vle(1) + struct.pack("<I", string_hash("Key")) + variant(FLOAT, floats(2)))),
    ("variant IntRect 1 -2 3 4", "variant", variant(INTRECT, struct.pack("<4i", 1, -2, 3, 4))),
    ("variant IntVector2 -5 6", "variant", variant(INTVECTOR2, struct.pack("<2i", -5, 6))),
    # A Ptr is read back as a null VoidPtr.
    ("variant Ptr 0", "variant", variant(PTR, b"\0\0\0\0"), variant(VOIDPTR, b"\0\0\0\0")),
    ("variant Matrix3 " + " ".join("%g" % v for v in MATRIX[:9]), "variant", variant(MATRIX3, floats(*MATRIX[:9]))),
    ("variant Matrix3x4 " + " ".join("%g" % v for v in MATRIX[:12]), "variant",
     variant(MATRIX3X4, floats(*MATRIX[:12]))),
    ("variant Matrix4 " + " ".join("%g" % v for v in MATRIX), "variant", variant(MATRIX4, floats(*MATRIX))),
    ("variant Double 0.1", "variant", variant(DOUBLE, struct.pack("<d", 0.1))),
    (None, "variant", variant(STRINGVECTOR, vle(3) + string("a") + string("") + string("ccc"))),
    (None, "variantmap", vle(2) + struct.pack("<I", string_hash("a")) + variant(NONE, b"")
     + struct.pack("<I", string_hash("b")) + variant(VARIANTVECTOR, vle(0))),
]


def same(kind, ours, expected):
    if ours == expected:
        return True
    if not kind.startswith("packed") or len(ours) != len(expected):
        return False
    shorts = "<%dh" % (len(ours) // 2)
    return all(abs(a - b) <= 1 for a, b in zip(struct.unpack(shorts, ours), struct.unpack(shorts, expected)))


def main():
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "out")
        # Each value alone, so a mismatch names its case and cannot shift the ones after it.
        for line, kind, expected, *read_back in CASES:
            if line is not None:
                subprocess.run([tool, "stream-write", out], input=(line + "\n").encode(), check=True)
                with open(out, "rb") as f:
                    ours = f.read()
                if not same(kind, ours, expected):
                    print("write %r: ours %s, expected %s" % (line[:60], ours.hex(), expected.hex()))
                    failures += 1
            source = os.path.join(work, "in")
            with open(source, "wb") as f:
                f.write(expected)
            subprocess.run([tool, "stream-copy", source, out], input=(kind + "\n").encode(), check=True)
            with open(out, "rb") as f:
                ours = f.read()
            if not same(kind, ours, read_back[0] if read_back else expected):
                print("read %s %s: ours wrote back %s" % (kind, expected.hex()[:60], ours.hex()))
                failures += 1

        # All values in one stream, each after the others, through both.
        lines = [c[0] for c in CASES if c[0] is not None]
        expected = b"".join(c[2] for c in CASES if c[0] is not None)
        subprocess.run([tool, "stream-write", out], input=("\n".join(lines) + "\n").encode(), check=True)
        with open(out, "rb") as f:
            ours = f.read()
        if len(ours) != len(expected):
            print("one stream: %d bytes, expected %d" % (len(ours), len(expected)))
            failures += 1
        source = os.path.join(work, "in")
        with open(source, "wb") as f:
            f.write(b"".join(c[2] for c in CASES))
        subprocess.run([tool, "stream-copy", source, out], input="".join(c[1] + "\n" for c in CASES).encode(),
                       check=True)
        with open(out, "rb") as f:
            if len(f.read()) != len(b"".join(c[2] for c in CASES)):
                print("one stream: our reader's copy differs in length")
                failures += 1
    print("%d cases, %d failures" % (len(CASES), failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
