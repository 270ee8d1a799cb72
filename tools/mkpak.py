#!/usr/bin/python3
"""Packs a folder tree into a 3D engine resource package.

  mkpak.py [--format UPAK|ULZ4] [--key HEX] OUT.pak FOLDER

"UPAK" stores every file as it is; "ULZ4" stores each file as blocks of at most 65,000 bytes, each
[u16 unpacked size][u16 packed size][packed bytes], packed by the lz4 tool (legacy frame, level 9) and
scrambled with the entry checksum XOR the block key. The key only hides the contents from a casual look.

Layout (little-endian): identifier, entry count, package checksum, then per entry its name (zero-terminated,
forward slashes), data offset from the package start, size (unpacked) and checksum (h = h * 65599 + byte);
then the data; then the package length as the last word. Names are listed in sorted order.
"""
import argparse
import os
import struct
import subprocess
import sys

DEFAULT_BLOCK_KEY = 0x4E1C9A37
BLOCK_SIZE = 65000
LEGACY_MAGIC = b"\x02\x21\x4c\x18"


def checksum(data):
    h = 0
    for b in data:
        h = (h * 65599 + b) & 0xFFFFFFFF
    return h


def lz4_block(data):
    """One raw LZ4 block of data, as the lz4 tool's legacy frame carries it."""
    out = subprocess.run(["lz4", "-l", "-9", "-c", "-q"], input=data, stdout=subprocess.PIPE, check=True).stdout
    if out[:4] != LEGACY_MAGIC:
        raise SystemExit("lz4 did not write a legacy frame")
    (size,) = struct.unpack_from("<I", out, 4)
    block = out[8:8 + size]
    if len(block) != size or len(out) != 8 + size:
        raise SystemExit("lz4 wrote more than one block")
    return block


def scramble(block, key):
    key_bytes = struct.pack("<I", key)
    return bytes(b ^ key_bytes[i % 4] for i, b in enumerate(block))


def pack_entry(data, entry_checksum, key):
    out = bytearray()
    for start in range(0, len(data), BLOCK_SIZE):
        chunk = data[start:start + BLOCK_SIZE]
        block = lz4_block(chunk)
        if len(block) > 0xFFFF:
            raise SystemExit("packed block does not fit 16 bits")
        out += struct.pack("<HH", len(chunk), len(block))
        out += scramble(block, entry_checksum ^ key)
    return bytes(out)


def collect(folder):
    names = []
    for root, dirs, files in os.walk(folder):
        dirs.sort()
        for name in files:
            full = os.path.join(root, name)
            names.append(os.path.relpath(full, folder).replace(os.sep, "/"))
    return sorted(names)


def build(fmt, folder, key):
    names = collect(folder)
    entries = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            data = f.read()
        entry_checksum = checksum(data)
        stored = pack_entry(data, entry_checksum, key) if fmt == "ULZ4" else data
        entries.append((name.encode(), len(data), entry_checksum, stored))

    table_size = 12 + sum(len(n) + 1 + 12 for n, _, _, _ in entries)
    package_checksum = 0
    table = bytearray()
    offset = table_size
    for name, size, entry_checksum, stored in entries:
        table += name + b"\0" + struct.pack("<III", offset, size, entry_checksum)
        offset += len(stored)
        package_checksum = (package_checksum * 65599 + entry_checksum) & 0xFFFFFFFF
    out = bytearray(fmt.encode() + struct.pack("<II", len(entries), package_checksum))
    out += table
    for _, _, _, stored in entries:
        out += stored
    out += struct.pack("<I", len(out) + 4)
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--format", choices=["UPAK", "ULZ4"], default="ULZ4")
    parser.add_argument("--key", default=hex(DEFAULT_BLOCK_KEY), help="block key (hex)")
    parser.add_argument("out")
    parser.add_argument("folder")
    args = parser.parse_args()
    data = build(args.format, args.folder, int(args.key, 16))
    with open(args.out, "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
