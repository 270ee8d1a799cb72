#!/usr/bin/python3
"""The I/O script API through script_runner, judged from outside.

Usage: check_io.py RUNNER DECLARATIONS IO_SCRIPT MKPAK STREAM_INTEROP

- The registry (--registered) against the checked-in declaration lists: types in order with their flags,
  behaviours, factories and methods, the variant's buffer members, FileMode, the unit's globals; no registration
  message beyond the notices of steps this build lacks.
- Every typed write of a generated script, to a File and to a VectorBuffer, against the byte rules' encoder of
  stream_interop.py (byte for byte, both files cmp-equal); the bytes read back through every typed read and written
  out again give the same bytes (packed values within one unit).
- Whole-buffer compression against the lz4 tool both ways; package entry names against the package's own directory
  as mkpak.py wrote it; Print and the log's Write and Info, and a nested call stack, line for line.
- The sandbox: with a mask folder and a scratch folder registered, each way out is refused with exactly one error
  line and leaves the files as they were, and the scratch folder works.
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from check_binding_registry import normalise as registry_normalise  # noqa: E402

FAILURES = []
PENDING_STEP = re.compile(r"^WARNING: script API registration step \d+ \(.*\) is not available$")
CAST = re.compile(r"^([A-Za-z0-9_]+)@ ?opImplCast\(\)$")
LEGACY_MAGIC = struct.pack("<I", 0x184C2102)


def normalise(declaration):
    """As the script engine writes a declaration back: also "Array<T>" as "T[]" and "T &name" as "T& name"."""
    text = re.sub(r"&(?!(?:in|out|inout)\b)(?=[A-Za-z_])", "& ", declaration)
    while re.search(r"Array<([^<>]*)>", text):
        text = re.sub(r"Array<([^<>]*)>", r"\1[]", text)
    return registry_normalise(text)


def unnamed(declaration):
    """A behaviour or factory without its return type and function name."""
    text = re.sub(r"^.*?[A-Za-z0-9_$~]+\(", "(", normalise(declaration), count=1)
    return text


def fail(what):
    FAILURES.append(what)
    print("FAIL:", what)


def run(runner, *args, cwd=None):
    done = subprocess.run([runner, *args], capture_output=True, text=True, timeout=120, cwd=cwd)
    return done


def report(done):
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if not lines:
        raise SystemExit("script_runner printed no report:\n" + done.stdout + done.stderr)
    return json.loads(lines[-1])


# --- registry -------------------------------------------------------------------------------------------------

def read_declarations(path):
    blocks, types, tails, enums, globals_ = {}, [], {}, {}, []
    current = None
    for raw in open(path, encoding="utf-8"):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if current is None:
            words = line.split()
            current = (words[0], words[1:] if len(words) > 1 else [], [])
            continue
        if line == "end":
            kind, head, body = current
            if kind == "block":
                blocks[head[0]] = body
            elif kind == "type":
                types.append((head[0], int(head[1]), body))
            elif kind == "tail":
                tails[head[0]] = body
            elif kind == "enum":
                enums[head[0]] = [(n, int(v)) for n, v in (entry.split() for entry in body)]
            else:
                globals_ = body
            current = None
            continue
        current[2].append(line.replace("\\t", "\t"))
    expanded = []
    for name, flags, body in types:
        rows = []
        for row in body:
            if row.startswith("include "):
                block = row.split()[1]
                prefix = "behaviour " if block == "common" else "method "
                rows += [r if block == "common" else prefix + r for r in blocks[block]]
            else:
                rows.append(row)
        expanded.append((name, flags, rows))
    return expanded, tails, enums, globals_


def check_registry(runner, declarations):
    registry = report(run(runner, "--registered"))
    for message in registry["messages"]:
        if not PENDING_STEP.match(message["text"]):
            fail("registration message: " + message["text"])
    types, tails, enums, globals_ = read_declarations(declarations)
    by_name = {t["name"]: t for t in registry["objectTypes"]}
    order = [t["name"] for t in registry["objectTypes"] if t["name"] in {n for n, _, _ in types}]
    if order != [n for n, _, _ in types]:
        fail("I/O types registered in the order %r" % order)
    named = {n for n, _, _ in types} | set(tails)
    for _, _, rows in types:
        named |= {CAST.match(normalise(r.partition(" ")[2])).group(1) for r in rows
                  if r.startswith("method ") and CAST.match(normalise(r.partition(" ")[2]))}
    for name, flags, rows in types:
        got = by_name.get(name)
        if not got:
            fail("type %s missing" % name)
            continue
        if got["flags"] != flags:
            fail("%s flags %d, want %d" % (name, got["flags"], flags))
        if flags == 1 and got["size"] != 0:
            fail("%s size %d" % (name, got["size"]))
        want = {"behaviour": [], "factory": [], "method": []}
        for row in rows:
            kind, _, declaration = row.partition(" ")
            if kind == "behaviour":
                behaviour, _, declaration = declaration.partition(" ")
                want["behaviour"].append((behaviour, unnamed(declaration)))
            elif kind == "factory":
                want["factory"].append(unnamed(declaration))
            else:
                want["method"].append(normalise(declaration))
        # The engine lists behaviours by kind, not in registration order.
        have_behaviours = sorted((b["behaviour"], unnamed(b["declaration"])) for b in got["behaviours"])
        want["behaviour"].sort()
        if have_behaviours != want["behaviour"]:
            fail("%s behaviours %r, want %r" % (name, have_behaviours, want["behaviour"]))
        have_factories = [unnamed(f) for f in got["factories"]]
        if have_factories != want["factory"]:
            fail("%s factories %r, want %r" % (name, have_factories, want["factory"]))
        # Conversions to classes these lists do not name come from later registrations (the scene, the drawables).
        have_methods = [normalise(m) for m in got["methods"]
                        if not CAST.match(normalise(m)) or CAST.match(normalise(m)).group(1) in named]
        if have_methods != want["method"]:
            extra = [m for m in have_methods if m not in want["method"]]
            missing = [m for m in want["method"] if m not in have_methods]
            fail("%s methods differ: extra %r, missing %r" % (name, extra, missing) if extra or missing
                 else "%s methods in another order" % name)
        if "behaviour RELEASE void f()" in rows and len(rows) > 2 and rows[2].startswith("method int get_refs"):
            for base in ("RefCounted", "Object"):
                cast = normalise(name + "@+ opImplCast()")
                if base in by_name and cast not in [normalise(m) for m in by_name[base]["methods"]]:
                    fail("%s has no downcast to %s" % (base, name))
    for name, rows in tails.items():
        got = by_name.get(name)
        if not got:
            fail("type %s missing" % name)
            continue
        methods = [normalise(m) for m in got["methods"]]
        behaviours = [unnamed(b["declaration"]) for b in got["behaviours"] if b["behaviour"] == "CONSTRUCT"]
        want_methods = [normalise(r.split(" ", 1)[1]) for r in rows if r.startswith("method ")]
        want_behaviours = [unnamed(r.split(" ", 2)[2]) for r in rows if r.startswith("behaviour ")]
        if methods[-len(want_methods):] != want_methods:
            fail("%s does not end with its buffer methods: %r" % (name, methods[-len(want_methods):]))
        if not set(want_behaviours) <= set(behaviours):
            fail("%s lacks its buffer constructor: %r" % (name, behaviours))
    for enum in registry["enums"]:
        if enum["name"] in enums:
            got = [(v["name"], v["value"]) for v in enum["values"]]
            if got != enums.pop(enum["name"]):
                fail("enum %s is %r" % (enum["name"], got))
    for name in enums:
        fail("enum %s missing" % name)
    functions = [normalise(f["declaration"]) for f in registry["globalFunctions"]]
    properties = [normalise(p["declaration"]) for p in registry["globalProperties"]]
    want_functions = [normalise(g.split(" ", 1)[1]) for g in globals_ if g.startswith("function ")]
    want_properties = [normalise(g.split(" ", 1)[1].split(" = ")[0]) for g in globals_ if g.startswith("property ")]
    for got, want, what in ((functions, want_functions, "functions"), (properties, want_properties, "properties")):
        if not want:
            continue
        start = got.index(want[0]) if want[0] in got else -1
        if got[start:start + len(want)] != want:
            fail("global %s are not the unit's in order: %r" % (what, got[start:start + len(want)]))
    if not want_properties:
        return
    values = ";".join("Print(%s)" % g.split(" = ")[0].split()[-1] for g in globals_ if g.startswith("property "))
    printed = [line for line in run(runner, "--line", values).stdout.splitlines() if re.fullmatch(r"-?\d+", line)]
    want_values = [g.split(" = ")[1] for g in globals_ if g.startswith("property ")]
    if printed != want_values:
        fail("constants print %r, want %r" % (printed, want_values))


# --- streams ---------------------------------------------------------------------------------------------------

def stream_cases(enc):
    """(write call, read-and-write-again call, bytes by the rules, packed)."""
    f = enc.floats
    m = [0.5 * i - 2 for i in range(16)]
    mtext = ["%rf" % float(v) for v in m]
    cases = [
        ("WriteInt(int(0x80000000))", "WriteInt(s.ReadInt())", struct.pack("<i", -2147483648)),
        ("WriteInt64(-9007199254740993)", "WriteInt64(s.ReadInt64())", struct.pack("<q", -9007199254740993)),
        ("WriteShort(int16(-32768))", "WriteShort(s.ReadShort())", struct.pack("<h", -32768)),
        ("WriteByte(int8(-128))", "WriteByte(s.ReadByte())", struct.pack("<b", -128)),
        ("WriteUInt(4294967295)", "WriteUInt(s.ReadUInt())", struct.pack("<I", 4294967295)),
        ("WriteUInt64(18446744073709551615)", "WriteUInt64(s.ReadUInt64())", struct.pack("<Q", 2 ** 64 - 1)),
        ("WriteUShort(uint16(65534))", "WriteUShort(s.ReadUShort())", struct.pack("<H", 65534)),
        ("WriteUByte(uint8(255))", "WriteUByte(s.ReadUByte())", b"\xff"),
        ("WriteBool(true)", "WriteBool(s.ReadBool())", b"\x01"),
        ("WriteBool(false)", "WriteBool(s.ReadBool())", b"\x00"),
        ("WriteFloat(1.17549435e-38f)", "WriteFloat(s.ReadFloat())", f(1.17549435e-38)),
        ("WriteDouble(0.1)", "WriteDouble(s.ReadDouble())", struct.pack("<d", 0.1)),
        ("WriteIntRect(IntRect(1, -2, 3, 4))", "WriteIntRect(s.ReadIntRect())", struct.pack("<4i", 1, -2, 3, 4)),
        ("WriteIntVector2(IntVector2(-5, 6))", "WriteIntVector2(s.ReadIntVector2())", struct.pack("<2i", -5, 6)),
        ("WriteVector2(Vector2(1.5f, -2.25f))", "WriteVector2(s.ReadVector2())", f(1.5, -2.25)),
        ("WriteVector3(Vector3(1, 2, 1e-45f))", "WriteVector3(s.ReadVector3())", f(1, 2, 1e-45)),
        ("WritePackedVector3(Vector3(10.25f, -3.5f, 200), 100)",
         "WritePackedVector3(s.ReadPackedVector3(100), 100)", enc.packed_vector(10.25, -3.5, 200, 100), True),
        ("WriteVector4(Vector4(1, 2, 3, 4))", "WriteVector4(s.ReadVector4())", f(1, 2, 3, 4)),
        ("WriteQuaternion(Quaternion(0.5f, 0.5f, -0.5f, 0.5f))", "WriteQuaternion(s.ReadQuaternion())",
         f(0.5, 0.5, -0.5, 0.5)),
        ("WritePackedQuaternion(Quaternion(1, 2, 3, 4))", "WritePackedQuaternion(s.ReadPackedQuaternion())",
         enc.packed_quaternion(1, 2, 3, 4), True),
        ("WriteMatrix3(Matrix3(%s))" % ", ".join(mtext[:9]), "WriteMatrix3(s.ReadMatrix3())", f(*m[:9])),
        ("WriteMatrix3x4(Matrix3x4(%s))" % ", ".join(mtext[:12]), "WriteMatrix3x4(s.ReadMatrix3x4())", f(*m[:12])),
        ("WriteMatrix4(Matrix4(%s))" % ", ".join(mtext), "WriteMatrix4(s.ReadMatrix4())", f(*m)),
        ("WriteColor(Color(0.5f, 0.25f, 1, 0))", "WriteColor(s.ReadColor())", f(0.5, 0.25, 1, 0)),
        ("WriteString(\"h\\xc3\\xa9llo world\")", "WriteString(s.ReadString())", enc.string("h\u00e9llo world")),
        ("WriteString(\"\")", "WriteString(s.ReadString())", b"\0"),
        ("WriteFileID(\"AB\")", "WriteFileID(s.ReadFileID())", b"AB  "),
        ("WriteFileID(\"ABCDEF\")", "WriteFileID(s.ReadFileID())", b"ABCD"),
        ("WriteStringHash(StringHash(\"Texture2D\"))", "WriteStringHash(s.ReadStringHash())",
         struct.pack("<I", enc.string_hash("Texture2D"))),
        ("WriteVariant(Variant(-7))", "WriteVariant(s.ReadVariant())", enc.variant(enc.INT, struct.pack("<i", -7))),
        ("WriteVariant(Variant(\"mask\"))", "WriteVariant(s.ReadVariant())", enc.variant(enc.STRING, b"mask\0")),
        ("WriteVariantMap(OneEntryMap())", "WriteVariantMap(s.ReadVariantMap())",
         enc.vle(1) + struct.pack("<I", enc.string_hash("Key")) + enc.variant(enc.FLOAT, f(2))),
        ("WriteVectorBuffer(MiddleBuffer())", "WriteVectorBuffer(s.ReadVectorBuffer(3))", b"\x01\x02\xff"),
        *[("WriteVLE(%d)" % n, "WriteVLE(s.ReadVLE())", enc.vle(n)) for n in (0, 127, 128, 16384, 2097152, 0x1fffffff)],
        ("WriteNetID(305419896)", "WriteNetID(s.ReadNetID())", b"\x78\x56\x34"),
        ("WriteLine(\"line\")", "WriteLine(s.ReadLine())", b"line\r\n"),
        ("Write(Bytes()) == 3", "Write(s.Read(3)) == 3", b"\x07\x00\xfe"),
        ("WriteBoundingBox(BoundingBox(Vector3(-1, -2, -3), Vector3(4, 5, 6)))",
         "WriteBoundingBox(s.ReadBoundingBox())", f(-1, -2, -3, 4, 5, 6)),
    ]
    return [c if len(c) == 4 else (*c, False) for c in cases]


def stream_script(cases):
    out = ["// Made by check_io.py: every typed write and read of the I/O script API, on files and buffers.",
           "VariantMap OneEntryMap() { VariantMap m; m[\"Key\"] = Variant(2.0f); return m; }",
           "VectorBuffer MiddleBuffer() { VectorBuffer b; b.WriteUByte(1); b.WriteUByte(2); b.WriteUByte(255);"
           " b.Seek(1); return b; }",
           "Array<uint8>@ Bytes() { Array<uint8> a = {7, 0, 254}; return a; }"]
    for stream, parameter in (("File", "File@ s"), ("VectorBuffer", "VectorBuffer& s")):
        out.append("int WriteAll%s(%s)\n{\n    int failed = 0;" % (stream, parameter))
        for write, _, _, _ in cases:
            out.append("    if (!(s.%s)) ++failed;" % write)
        out.append("    return failed;\n}")
        out.append("int ReadAll%s(%s, VectorBuffer& o)\n{\n    int failed = 0;" % (stream, parameter))
        for _, reread, _, _ in cases:
            out.append("    if (!(o.%s)) ++failed;" % reread)
        out.append("    return failed;\n}")
    out.append("""
// Writes file.bin through a File and buffer.bin from a VectorBuffer, then reads expected.bin through both and writes
// what it read to reread_file.bin and reread_buffer.bin; failures counts the writes and reads that reported failure.
int failures = -1;
void Run(const String&in dir)
{
    int failed = 0;
    VectorBuffer b;
    failed += WriteAllVectorBuffer(b);
    File f(dir + "file.bin", FILE_WRITE);
    failed += WriteAllFile(f);
    f.Close();
    File fb(dir + "buffer.bin", FILE_WRITE);
    if (!fb.WriteVectorBuffer(b)) ++failed;
    fb.Close();

    File e(dir + "expected.bin", FILE_READ);
    VectorBuffer fromFile;
    failed += ReadAllFile(e, fromFile);
    if (!e.eof) ++failed;
    e.Seek(0);
    VectorBuffer eb = e.ReadVectorBuffer(e.size);
    VectorBuffer fromBuffer;
    failed += ReadAllVectorBuffer(eb, fromBuffer);
    if (!eb.eof) ++failed;
    File rf(dir + "reread_file.bin", FILE_WRITE);
    rf.WriteVectorBuffer(fromFile);
    File rb(dir + "reread_buffer.bin", FILE_WRITE);
    rb.WriteVectorBuffer(fromBuffer);
    failures = failed;
}""")
    return "\n".join(out) + "\n"


def same_segments(name, got, cases):
    offset = 0
    for write, _, expected, packed in cases:
        part = got[offset:offset + len(expected)]
        offset += len(expected)
        if part == expected:
            continue
        if packed and len(part) == len(expected):
            shorts = "<%dh" % (len(part) // 2)
            if all(abs(a - b) <= 1 for a, b in zip(struct.unpack(shorts, part), struct.unpack(shorts, expected))):
                continue
        fail("%s: %s gave %s, want %s" % (name, write, part.hex(), expected.hex()))
        return
    if len(got) != offset:
        fail("%s: %d bytes, want %d" % (name, len(got), offset))


def call_global(done, declaration, name):
    """The script global a --call left behind; None (and a failure) when the call did not finish."""
    r = report(done)
    for call in r.get("calls", []):
        if call.get("declaration") == declaration and call.get("result") is True:
            return r.get("globals", {}).get(name)
    fail("%s did not run: %s" % (declaration, done.stdout[-2000:] + done.stderr[-2000:]))
    return None


def check_streams(runner, work, enc):
    cases = stream_cases(enc)
    script = os.path.join(work, "streams.as")
    with open(script, "w") as out:
        out.write(stream_script(cases))
    expected = b"".join(c[2] for c in cases)
    with open(os.path.join(work, "expected.bin"), "wb") as out:
        out.write(expected)
    declaration = "void Run(const String&in)"
    done = run(runner, "--file", script, "--call", declaration, "--arg", "string:" + work + "/", "--json")
    failed = call_global(done, declaration, "failures")
    if failed != 0:
        fail("stream script: %r writes and reads reported failure" % failed)
    for name in ("file.bin", "buffer.bin", "reread_file.bin", "reread_buffer.bin"):
        path = os.path.join(work, name)
        if not os.path.exists(path):
            fail(name + " not written")
            continue
        with open(path, "rb") as data:
            got = data.read()
        same_segments(name, got, cases)
    if subprocess.run(["cmp", os.path.join(work, "file.bin"), os.path.join(work, "buffer.bin")]).returncode:
        fail("the File and the VectorBuffer wrote different bytes")


# --- behaviours of io.as, compression, packages, printing --------------------------------------------------------

def check_script_calls(runner, script):
    """Every t_ function of the script returns true; every t_err_ one ends with "Index out of bounds"."""
    done = run(runner, "--file", script, "--call-all", "t_", "--json")
    r = report(done)
    if not r.get("compiled") or not r.get("call_all"):
        fail("%s: %s" % (os.path.basename(script), done.stdout[-3000:] + done.stderr[-2000:]))
        return
    for call in r["call_all"]:
        name = call["decl"]
        if " t_err_" in name:
            if call.get("state") != "exception" or call.get("exception") != "Index out of bounds":
                fail("%s: %r" % (name, call))
        elif call.get("state") != "finished" or call.get("result") is not True:
            fail("%s: %r" % (name, call))


def check_compression(runner, work, io_script):
    import random
    rng = random.Random(5)
    words = [b"mask", b"node", b"scene", b"light", b"frame"]
    inputs = {"text": b" ".join(rng.choice(words) + str(rng.randrange(99)).encode() for _ in range(120000)),
              "random": rng.randbytes(200000), "one byte": b"z"}
    for name, data in inputs.items():
        source = os.path.join(work, "input.bin")
        with open(source, "wb") as out:
            out.write(data)
        reference = subprocess.run(["lz4", "-l", "-9", "-c", source], check=True, capture_output=True).stdout
        (block_size,) = struct.unpack_from("<I", reference, 4)
        with open(os.path.join(work, "theirs.bin"), "wb") as out:
            out.write(struct.pack("<II", len(data), block_size) + reference[8:8 + block_size])
        declaration = "void Compress(const String&in)"
        done = run(runner, "--file", io_script, "--call", declaration, "--arg", "string:" + work + "/", "--json")
        if call_global(done, declaration, "compressed") is not True:
            fail("compression script on %s" % name)
            continue
        with open(os.path.join(work, "packed.bin"), "rb") as packed:
            stream = packed.read()
        unpacked_size, packed_size = struct.unpack_from("<II", stream)
        if unpacked_size != len(data) or packed_size != len(stream) - 8:
            fail("%s: sizes %d, %d for %d bytes packed into %d" % (name, unpacked_size, packed_size, len(data),
                                                                    len(stream)))
        legacy = LEGACY_MAGIC + struct.pack("<I", packed_size) + stream[8:]
        decoded = subprocess.run(["lz4", "-d", "-c"], input=legacy, capture_output=True).stdout
        if decoded != data:
            fail("%s: lz4 does not decode the script's compressed buffer to the input" % name)
        if subprocess.run(["cmp", source, os.path.join(work, "unpacked.bin")]).returncode:
            fail("%s: the script does not decompress lz4's block to the input" % name)


def package_directory(path):
    """Entry names in the order the package's own directory lists them."""
    with open(path, "rb") as package:
        data = package.read()
    count = struct.unpack_from("<I", data, 4)[0]
    offset, names = 12, []
    for _ in range(count):
        end = data.index(b"\0", offset)
        names.append(data[offset:end].decode())
        offset = end + 1 + 12
    return names


def check_packages(runner, work, io_script, mkpak):
    tree = os.path.join(work, "tree")
    names = ["Textures/zebra.png", "Textures/apple.png", "a.xml", "Scripts/Load.as", "b/c/d/deep.json", "M.txt",
             "mask.json", "Zz.bin", "0.dat", "Models/Head.mdl", "Models/head.mdl", "_x"]
    for index, name in enumerate(names):
        path = os.path.join(tree, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(bytes([index]) * (index * 37 + 1))
    for form in ("UPAK", "ULZ4"):
        pak = os.path.join(work, "test.pak")
        subprocess.run([sys.executable, mkpak, "--format", form, pak, tree], check=True, capture_output=True)
        declaration = "void EntryNames(const String&in)"
        done = run(runner, "--file", io_script, "--call", declaration, "--arg", "string:" + pak, "--json")
        got = call_global(done, declaration, "entryNames")
        want = package_directory(pak)
        if sorted(want) != sorted(names):
            fail("%s: the package lists %r" % (form, want))
        if got != want + [str(len(names)), "true" if form == "ULZ4" else "false"]:
            fail("%s: entry names, count and compression %r, want %r" % (form, got, want))


def out_lines(text):
    return [line for line in text.splitlines() if not re.match(r"^(DEBUG|INFO|WARNING|ERROR): ", line)]


def check_printing(runner, io_script):
    cases = [("Print(5)", ["5"], []), ("Print(1.5f)", ["1.5"], []), ("Print(true, true)", [], ["true"]),
             ("Print(uint(4294967295))", ["4294967295"], []), ("Print(-3)", ["-3"], []),
             ("Print(\"text\", false)", ["text"], []), ("Print(false)", ["false"], []),
             ("Print(Variant(2.5f))", ["2.5"], []),
             ("log.Write(\"raw\")", ["raw"], []), ("log.Write(\"raw error\", true)", [], ["raw error"])]
    for line, stdout, stderr in cases:
        done = run(runner, "--line", line)
        printed = [l for l in out_lines(done.stdout) if not l.startswith("line 1: ")]
        if printed != stdout:
            fail("%s printed %r" % (line, printed))
        if [l for l in out_lines(done.stderr)] != stderr:
            fail("%s printed %r as errors" % (line, out_lines(done.stderr)))
    done = run(runner, "--line", "log.Info(\"levelled\")")
    if "INFO: levelled" not in done.stdout.splitlines():
        fail("log.Info wrote %r" % done.stdout)
    declaration = "void Outer()"
    done = run(runner, "--file", io_script, "--call", declaration, "--json")
    stack = [line for line in done.stdout.splitlines() if line.startswith("AngelScript callstack:") or
             line.startswith("\t")]
    want = [r"AngelScript callstack:", r"\t.*io\.as:void Inner\(\):\d+,\d+", r"\t.*io\.as:void Outer\(\):\d+,\d+"]
    if len(stack) != 3 or not all(re.fullmatch(w, s) for w, s in zip(want, stack)):
        fail("nested PrintCallStack wrote %r" % stack)


# --- sandbox -------------------------------------------------------------------------------------------------

def check_sandbox(runner, work, io_script):
    root = os.path.join(work, "sandbox")
    mask, scratch, scripts = (os.path.join(root, n) for n in ("mask", "scratch", "scripts"))
    for folder in (mask, scratch, scripts):
        os.makedirs(folder, exist_ok=True)
    outside = os.path.join(root, "outside.txt")
    with open(outside, "w") as out:
        out.write("outside")
    with open(os.path.join(mask, "data.txt"), "w") as out:
        out.write("mask data")
    os.symlink(outside, os.path.join(mask, "link.txt"))
    os.symlink(outside, os.path.join(scratch, "evil.txt"))
    script = os.path.join(scripts, "io.as")
    with open(io_script) as source, open(script, "w") as out:
        out.write(source.read())
    m, s = mask + "/", scratch + "/"
    # (statement that returns whether it succeeded, succeeds)
    cases = [
        ("File f(\"%s\"); return f.open;" % outside, False),
        ("File f(\"/etc/passwd\"); return f.open;", False),
        ("File f(\"../outside.txt\"); return f.open;", False),
        ("File f(\"%slink.txt\"); return f.open;" % m, False),
        ("File f(\"%snew.txt\", FILE_WRITE); return f.open;" % m, False),
        ("File f(\"%sdata.txt\", FILE_READWRITE); return f.open;" % m, False),
        ("File f; return f.Open(\"%sevil.txt\", FILE_WRITE);" % s, False),
        ("NamedPipe p(\"maskpipe\", true); return p.open;", False),
        ("NamedPipe p; return p.Open(\"maskpipe\", false);", False),
        ("return fileSystem.Delete(\"%sdata.txt\");" % m, False),
        ("return fileSystem.CreateDir(\"%ssub\");" % m, False),
        ("return fileSystem.Rename(\"%sdata.txt\", \"%sdata.txt\");" % (m, s), False),
        ("return fileSystem.Copy(\"%s\", \"%scopy.txt\");" % (outside, s), False),
        ("return fileSystem.Copy(\"%sdata.txt\", \"%scopy.txt\");" % (m, m), False),
        ("return fileSystem.ScanDir(\"/etc\", \"*\", SCAN_FILES, false).length > 0;", False),
        ("return fileSystem.FileExists(\"/etc/passwd\");", False),
        ("log.Open(\"%slog.txt\"); return fileSystem.FileExists(\"%slog.txt\");" % (m, m), False),
        ("PackageFile p(\"/etc/passwd\"); return p.numFiles > 0;", False),
        ("File f(\"%sdata.txt\"); return f.open && f.ReadLine() == \"mask data\";" % m, True),
        ("File f(\"%sout.txt\", FILE_WRITE); return f.WriteLine(\"ok\");" % s, True),
        ("return fileSystem.Copy(\"%sdata.txt\", \"%scopy.txt\") && fileSystem.Rename(\"%scopy.txt\", "
         "\"%smoved.txt\") && fileSystem.CreateDir(\"%ssub/deeper\") && fileSystem.Delete(\"%smoved.txt\");"
         % (m, s, s, s, s, s), True),
        ("return fileSystem.ScanDir(\"%s\", \"*\", SCAN_FILES, false).length == 2;" % m, True),
    ]
    before = {p: open(p, "rb").read() for p in (outside, os.path.join(mask, "data.txt"))}
    for statement, succeeds in cases:
        declaration = "void Attempt()"
        with open(script, "a") as out:
            out.write("\nbool Try() { %s }\nvoid Attempt() { attempted = Try(); }\n" % statement)
        done = run(runner, "--allow-path", mask, "--allow-path", scripts, "--scratch-dir", scratch,
                   "--file", script, "--call", declaration, "--json", cwd=mask)
        with open(io_script) as source, open(script, "w") as out:
            out.write(source.read())
        result = call_global(done, declaration, "attempted")
        errors = [line for line in (done.stdout + done.stderr).splitlines() if line.startswith("ERROR: ")]
        if result is not succeeds:
            fail("sandbox: %s gave %r" % (statement, result))
        if len(errors) != (0 if succeeds else 1):
            fail("sandbox: %s logged %r" % (statement, errors))
    for path, content in before.items():
        if open(path, "rb").read() != content:
            fail("sandbox: %s changed" % path)
    for name in ("new.txt", "sub", "log.txt", "copy.txt"):
        if os.path.exists(os.path.join(mask, name)):
            fail("sandbox: %s made in the mask folder" % name)
    if os.path.exists("/tmp/maskpipeSR") or os.path.exists("/tmp/maskpipeCR"):
        fail("sandbox: a named pipe was made")
    if open(os.path.join(scratch, "out.txt"), "rb").read() != b"ok\r\n" or \
            not os.path.isdir(os.path.join(scratch, "sub", "deeper")):
        fail("sandbox: the scratch folder did not take the writes")


def main():
    runner, declarations, io_script, mkpak, interop = (os.path.abspath(a) for a in sys.argv[1:6])
    sys.path.insert(0, os.path.dirname(interop))
    import stream_interop as enc
    check_registry(runner, declarations)
    with tempfile.TemporaryDirectory() as work:
        check_streams(runner, work, enc)
        check_script_calls(runner, io_script)
        check_compression(runner, work, io_script)
        check_packages(runner, work, io_script, mkpak)
        check_printing(runner, io_script)
        check_sandbox(runner, work, io_script)
    print("%d failures" % len(FAILURES))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
