#!/usr/bin/python3
"""Packages made by the packer (stdlib + the lz4 tool, no engine code) read back through the engine.

Every entry of a ULZ4 and a UPAK package of a fixture tree is compared with its file by cmp; an appended package
is found through its trailing length; checksums equal the formula computed here; the log's lines match their
format with CR LF in the file; damaged packages are refused with their log line and never crash the reader.
"""
import os
import random
import re
import struct
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
HERE = os.path.dirname(os.path.abspath(__file__))
MKPAK = os.path.join(HERE, "..", "..", "..", "..", "tools", "mkpak.py")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(*args, data=None):
    return subprocess.run([TOOL] + [str(a) for a in args], input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)


def sdbm(data):
    h = 0
    for b in data:
        h = (h * 65599 + b) & 0xFFFFFFFF
    return h


def make_tree(root):
    rng = random.Random(7)
    words = b"mask face light shadow vertex texture ".split()
    files = {
        "Models/head.mdl": bytes(rng.getrandbits(8) for _ in range(70001)),          # incompressible, two blocks
        "Textures/skin.txt": b" ".join(rng.choice(words) for _ in range(60000)),     # compressible, many blocks
        "Textures/exact.bin": bytes(rng.getrandbits(8) for _ in range(65000)),      # exactly one full block
        "empty.txt": b"",
        "one.bin": b"\x01",
        "two.bin": b"\x01\x02",
        "a b/with space.xml": b"<a/>\n",
        "Scripts/\u00e9t\u00e9.as": "void main() {}\n".encode(),
        "deep/er/and/deeper/leaf.json": b'{"x": 1}',
    }
    for name, data in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
    return files


def mkpak(fmt, out, folder):
    subprocess.run(["/usr/bin/python3", MKPAK, "--format", fmt, out, folder], check=True)


def check_package(pak, files, label):
    listed = run("pak-list", pak)
    check(listed.returncode == 0, f"{label}: pak-list exit {listed.returncode} {listed.stderr!r}")
    lines = listed.stdout.decode().splitlines()
    expected = [f"{n} {len(d)} {sdbm(d)}" for n, d in sorted(files.items())]
    check(lines[:-1] == expected, f"{label}: table {lines[:-1]} != {expected}")
    m = re.fullmatch(r"files (\d+) data (\d+) checksum \d+ compressed ([01])", lines[-1])
    check(m and int(m.group(1)) == len(files) and int(m.group(2)) == sum(len(d) for d in files.values()),
          f"{label}: summary {lines[-1]}")
    with tempfile.NamedTemporaryFile() as out:
        for chunk in (0, 1, 1000, 65001):
            for name in files:
                args = ["pak-cat", pak, name] + ([chunk] if chunk else [])
                with open(out.name, "wb") as f:
                    rc = subprocess.run([TOOL] + [str(a) for a in args], stdout=f).returncode
                same = subprocess.run(["cmp", "-s", out.name, os.path.join(tree, name)]).returncode == 0
                check(rc == 0 and same, f"{label}: {name} read in pieces of {chunk} differs (exit {rc})")
            if chunk == 1:
                break   # byte-wise reads of the large entries once is enough
    big = files["Models/head.mdl"]
    for pos in (0, 1, 65000, 65001, 69999, len(big)):
        got = run("pak-seek", pak, "Models/head.mdl", pos)
        check(got.returncode == 0 and got.stdout == big[pos:], f"{label}: seek to {pos}")
    missing = run("pak-cat", pak, "models/head.mdl")
    check(missing.returncode == 1 and b"ERROR" not in missing.stderr, f"{label}: case-sensitive names")


def expect_refused(path, message, label):
    got = run("pak-list", path)
    err = got.stderr.decode()
    check(got.returncode == 1 and message in err and "Sanitizer" not in err, f"{label}: {got.returncode} {err!r}")


def table(fmt, entries, data=b"", count=None):
    body = b""
    for name, offset, size, crc in entries:
        body += name + b"\0" + struct.pack("<III", offset, size, crc)
    out = fmt + struct.pack("<II", len(entries) if count is None else count, 0) + body + data
    return out + struct.pack("<I", len(out) + 4)


work = tempfile.mkdtemp()
tree = os.path.join(work, "tree")
files = make_tree(tree)
ulz4 = os.path.join(work, "out.pak")
upak = os.path.join(work, "plain.pak")
mkpak("ULZ4", ulz4, tree)
mkpak("UPAK", upak, tree)
check_package(ulz4, files, "ULZ4")
check_package(upak, files, "UPAK")

# Appended to another file: found through the trailing length, entries read from the appended part.
for fmt, pak in (("UPAK", upak), ("ULZ4", ulz4)):
    app = os.path.join(work, f"app-{fmt}.bin")
    with open(app, "wb") as f:
        f.write(b"\x7fELF host program bytes " * 999 + open(pak, "rb").read())
    check_package(app, files, f"appended {fmt}")

# Checksums of plain files against the formula.
for name, data in files.items():
    got = run("checksum", os.path.join(tree, name))
    check(got.stdout.decode().strip() == str(sdbm(data)), f"checksum {name}: {got.stdout!r} vs {sdbm(data)}")
check(sdbm(b"") == 0 and sdbm(b"\x01") == 1 and sdbm(b"\x01\x02") == 65601, "checksum formula")

# A file of 4 GiB (sparse) is refused when it is opened.
huge = os.path.join(work, "huge.bin")
with open(huge, "wb") as f:
    f.truncate(1 << 32)
got = run("checksum", huge)
check(got.returncode == 1 and f"Could not open file {huge} which is larger than 4GB" in got.stderr.decode(),
      f"4 GiB file: {got.returncode} {got.stderr!r}")
os.remove(huge)

# Damaged packages: each refused with its line.
hostile = {
    "lower-case id": (table(b"upak", [(b"a", 12 + 14, 1, 0)], b"x"), "is not a valid package file"),
    "trailer off by one": (table(b"UPAK", [])[:-4] + struct.pack("<I", 17), "package file is corrupted"),
    "huge count": (table(b"UPAK", [], count=0x7FFFFFFF), "package file is corrupted"),
    "truncated table": (table(b"UPAK", [(b"abcdefghijklmnop", 0, 0, 0)])[:32] + struct.pack("<I", 36),
                        "package file is corrupted"),
    "entry past the end": (table(b"UPAK", [(b"a", 26, 100, 0)], b"x"), "File entry a outside package file"),
    "offset wraps": (table(b"UPAK", [(b"a", 0xFFFFFFF0, 0x20, 0)], b"x"), "File entry a outside package file"),
    "compressed offset past the end": (table(b"ULZ4", [(b"a", 0x10000, 5, 0)]), "File entry a outside package file"),
    "too short": (b"UPAK", "package file is corrupted"),
}
for label, (data, message) in hostile.items():
    path = os.path.join(work, "hostile.pak")
    with open(path, "wb") as f:
        f.write(data)
    expect_refused(path, message, label)

# Damaged compressed blocks. Block headers that do not add up to the entry's size (an empty block, one larger than
# what is left, one whose claim the file cannot hold) refuse the package when it is opened, before anything is sized
# from them; damaged packed data stops the entry with an error line and a short read, earlier blocks staying good.
pak = bytearray(open(ulz4, "rb").read())
name = b"Models/head.mdl"
entry_at = pak.index(name + b"\0") + len(name) + 1
offset, size, crc = struct.unpack_from("<III", pak, entry_at)
unpacked, packed = struct.unpack_from("<HH", pak, offset)
second = offset + 4 + packed
for label, patch, at_open in (
        ("bad block size", lambda p: struct.pack_into("<HH", p, second, 0, 5), True),
        ("block larger than the entry", lambda p: struct.pack_into("<HH", p, second, 65535, 100), True),
        ("a size of 0xFFFFFFF0 claimed", lambda p: struct.pack_into("<I", p, entry_at + 4, 0xFFFFFFF0), True),
        ("malformed LZ4", lambda p: p.__setitem__(slice(second + 4, second + 40), b"\xff" * 36), False)):
    bad = bytearray(pak)
    patch(bad)
    path = os.path.join(work, "badblock.pak")
    with open(path, "wb") as f:
        f.write(bad)
    got = run("pak-cat", path, name.decode())
    err = got.stderr.decode()
    if at_open:
        check(got.returncode == 1 and not got.stdout and "ERROR: File entry Models/head.mdl claims more data than "
              f"package file {path} holds" in err and "Sanitizer" not in err,
              f"{label}: refused at open: {got.returncode} {len(got.stdout)} {err!r}")
    else:
        check(got.returncode == 1 and got.stdout == files["Models/head.mdl"][:65000] and "ERROR" in err
              and "Sanitizer" not in err, f"{label}: {got.returncode} {len(got.stdout)} {err!r}")

# Fuzz: truncated and corrupted packages never crash and never read past what they hold.
small = os.path.join(work, "small")
os.makedirs(small)
for i, data in enumerate([b"abc" * 50, bytes(range(256)) * 3, b""]):
    open(os.path.join(small, f"f{i}"), "wb").write(data)
for fmt in ("ULZ4", "UPAK"):
    pak = os.path.join(work, f"small-{fmt}.pak")
    mkpak(fmt, pak, small)
    got = run("pak-fuzz", pak, 1500, 11)
    check(got.returncode == 0 and b"opened" in got.stdout, f"fuzz {fmt}: {got.returncode} {got.stderr[-500:]!r}")
    print(fmt, got.stdout.decode().strip())

# The log: lines in the file with time stamps and CR LF, errors on standard error, the rest on standard output.
log_path = os.path.join(work, "log.txt")
got = run("log-demo", log_path)
out, err = got.stdout.decode(), got.stderr.decode()
raw = open(log_path, "rb").read()
stamp = r"\[\d{2}\.\d{2}\.\d{2} \d{2}:\d{2}:\d{2}\.\d{3}\] "
lines = raw.split(b"\r\n")
levelled = [l.decode() for l in lines if l.startswith(b"[")]
expected = [("INFO", "Opened log file " + log_path), ("DEBUG", "debug line"), ("INFO", "info line"),
            ("WARNING", "warning line"), ("ERROR", "error line"), ("ERROR", "Attempted to set erroneous log level 7"),
            ("WARNING", "Unsupported format specifier: 'q'"), ("INFO", "line from another thread"),
            ("WARNING", "quiet warning"), ("ERROR", "quiet error")]
check(len(levelled) == len(expected), f"log lines {levelled}")
for line, (level, message) in zip(levelled, expected):
    check(re.fullmatch(stamp + level + ": " + re.escape(message), line) is not None, f"log line {line!r}")
check(raw.endswith(b"raw text\nraw text 2\n"), f"raw text in the log file: {raw[-40:]!r}")
check(b"\n" not in raw.replace(b"\r\n", b"").replace(b"raw text\nraw text 2\n", b""), "every line ends in CR LF")
check(re.search(stamp + r"ERROR: error line\n", err) and re.search(stamp + r"ERROR: quiet error\n", err)
      and "ERROR" not in out, "errors on standard error only")
check(re.search(stamp + r"WARNING: warning line\n", out) and "quiet warning" not in out + err
      and "hidden debug" not in out + raw.decode(errors="replace"), "levels and quiet mode on the console")
check(out.endswith("raw text 2\n") and out.count("raw text") == 1, "raw text on the console only when not quiet")

print(f"{sum(1 for _ in files) * 2} entries, {len(hostile)} damaged tables checked")
print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
