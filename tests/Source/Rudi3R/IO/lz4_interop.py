#!/usr/bin/python3
"""Our compressed streams against the reference lz4 tool, both ways.

A stream is [unpacked size u32][packed size u32][one LZ4 block]; lz4's legacy frame is the magic 0x184C2102 and
then [block size u32][block] per 8 MiB of input, so inputs below 8 MiB are one block in both.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

LEGACY_MAGIC = struct.pack("<I", 0x184C2102)


def inputs():
    rng = random.Random(11)
    words = ["mask", "texture", "scene", "node", "material", "light", "camera", "render", "frame", "model"]
    text = " ".join(rng.choice(words) + str(rng.randrange(100)) for _ in range(500000)).encode()[:3 << 20]
    return {"text": text, "random": rng.randbytes(3 << 20), "one byte": b"x"}


def main():
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as work:
        for name, data in inputs().items():
            source = os.path.join(work, "source")
            with open(source, "wb") as f:
                f.write(data)

            # Ours -> lz4 -d.
            packed = os.path.join(work, "packed")
            subprocess.run([tool, "lz4-pack", source, packed], check=True)
            with open(packed, "rb") as f:
                stream = f.read()
            unpacked_size, packed_size = struct.unpack_from("<II", stream)
            assert unpacked_size == len(data) and packed_size == len(stream) - 8, name
            legacy = os.path.join(work, "ours.lz4")
            with open(legacy, "wb") as f:
                f.write(LEGACY_MAGIC + struct.pack("<I", packed_size) + stream[8:])
            decoded = subprocess.run(["lz4", "-d", "-c", legacy], check=True, capture_output=True).stdout
            if decoded != data:
                print("%s: lz4 does not decode our stream to the input" % name)
                failures += 1

            # lz4 -l -9 -> ours.
            reference = subprocess.run(["lz4", "-l", "-9", "-c", source], check=True, capture_output=True).stdout
            assert reference[:4] == LEGACY_MAGIC, name
            (block_size,) = struct.unpack_from("<I", reference, 4)
            block = reference[8:8 + block_size]
            theirs = os.path.join(work, "theirs")
            with open(theirs, "wb") as f:
                f.write(struct.pack("<II", len(data), block_size) + block)
            ours = os.path.join(work, "ours")
            subprocess.run([tool, "lz4-unpack", theirs, ours], check=True)
            with open(ours, "rb") as f:
                if f.read() != data:
                    print("%s: our reader does not decode lz4's block to the input" % name)
                    failures += 1
            print("%s: %d bytes, ours %d packed, lz4 -9 %d packed" % (name, len(data), packed_size, block_size))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
