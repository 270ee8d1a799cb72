#!/usr/bin/python3
"""The mask script interface and the face-mesh builder, judged from outside.

  mask_api_check.py MASK_RENDER_PROBE MASK_MESH_ASSETS ASSETS FACE_MODEL

The interface registers on a bare script engine with stand-ins of the types it names without one rejection, and its
five declarations are the documented ones letter for letter; in the script subsystem its step runs and leaves out
only what names a type the engine does not have yet. The face mesh of 604 + 1204 bytes of index files holds 900
indices with each triangle's first two swapped, positions (x, -y, z), the texture coordinates as given and, after
an update, normals that numpy's sum of unnormalised cross products predicts; bad files give no model and an error
line, and damaged index files never crash the builder. A mask loader script that builds the face mesh on "Face"
with maskengine.CreateFaceStaticModel and moves it once with UpdateFaceStaticModel, over the face-mesh files
mask_mesh_assets makes from the face kit's model, writes the same vertex bytes as a face-model effect on the same
files and face."""
import json
import re
import os
import random
import struct
import subprocess
import sys
import tempfile

import numpy as np

# The declarations of the mask interface, in registration order, as the interface documents them.
DECLARATIONS = [
    "MaskEngine@+ get_maskengine()",
    "void LoadFailed()",
    "StaticModel@+ CreateFaceStaticModel(Node@+, int, String, Variant&in, VectorBuffer&out)",
    "void UpdateFaceStaticModel(Model@+, int, VectorBuffer&in)",
    "bool IsFaceDetected(int)",
]
# The object members every engine type carries, as the script engine prints them back.
COMMON = [
    "int get_refs() const", "int get_weakRefs() const", "RefCounted@ opImplCast()", "StringHash get_type() const",
    "const String& get_typeName() const", "const String& get_category() const",
    "void SendEvent(const String&in, VariantMap&inout = VariantMap ( ))", "bool HasSubscribedToEvent(const String&in)",
    "bool HasSubscribedToEvent(Object@, const String&in)", "Object@ opImplCast()",
]
# Types the script subsystem does not register yet; a declaration naming one as a handle waits for it (none now).
NOT_YET = ()

failures = 0


def check(ok, what, context=""):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures += 1
        for line in str(context).splitlines()[-20:]:
            print("     | " + line)


def run(probe, *args):
    result = subprocess.run([probe] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            timeout=60)
    return result.returncode, result.stdout, result.stderr


def printed(declaration):
    """The script engine prints an auto-handle "@+" as "@"."""
    return declaration.replace("@+", "@")


def interface(probe):
    code, out, err = run(probe, "api-bare")
    data = json.loads(out)
    check(code == 0 and data["rejections"] == 0, "bare engine with stand-ins: no rejection", err)
    check(data["declared"] == DECLARATIONS, "the five declarations letter for letter", data["declared"])
    check(data["global"] == [printed(DECLARATIONS[0])], "maskengine is the one global", data["global"])
    check(data["methods"] == COMMON + [printed(d) for d in DECLARATIONS[1:]],
          "MaskEngine: the common members, then the four methods in order", data["methods"])

    code, out, err = run(probe, "api-engine")
    data = json.loads(out)
    methods = [m for m in data["methods"] if m not in COMMON]
    expected = [printed(d) for d in DECLARATIONS[1:] if not any(re.search(r"\b%s@" % t, d) for t in NOT_YET)]
    check(code == 0 and data["rejections"] == 0, "script subsystem: the mask step runs without rejections", err)
    check(methods == expected and printed(DECLARATIONS[0]) in data["global"],
          "script subsystem: everything but the declarations naming missing types", methods)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def index_file(indices, header=b"IDX0"):
    return header + struct.pack("<%dH" % len(indices), *indices)


def facemesh(probe, tmp, n, tex, files, name="mesh"):
    out = os.path.join(tmp, name)
    code, stdout, stderr = run(probe, "facemesh", str(n), os.path.join(tmp, tex), out, *files)
    model = code == 0 and json.loads(stdout)["model"]
    return code, model, out, stderr


def mesh_proof(probe, tmp):
    n = 400
    rng = np.random.default_rng(7)
    uv = rng.random((n, 2), dtype=np.float32)
    write(os.path.join(tmp, "uv.bin"), uv.astype("<f4").tobytes() + b"tail")
    first = rng.integers(0, n, 300, dtype=np.uint16)   # 604 bytes with the header
    second = rng.integers(0, n, 600, dtype=np.uint16)  # 1204 bytes
    write(os.path.join(tmp, "a.bin"), index_file(first))
    write(os.path.join(tmp, "b.bin"), index_file(second))
    check(os.path.getsize(os.path.join(tmp, "a.bin")) == 604 and os.path.getsize(os.path.join(tmp, "b.bin")) == 1204,
          "index files of 604 and 1204 bytes")
    code, model, out, err = facemesh(probe, tmp, n, "uv.bin", ["a.bin", "b.bin"])
    check(model, "the mesh is built", err)
    if not model:
        return
    indices = np.frombuffer(open(out + ".idx", "rb").read(), dtype="<u2")
    read = np.concatenate([first, second])
    swapped = read.reshape(-1, 3)[:, [1, 0, 2]].reshape(-1)
    check(len(indices) == 900 and np.array_equal(indices, swapped), "900 indices, each triangle's first two swapped")
    source = np.frombuffer(open(out + ".in", "rb").read(), dtype="<f4").reshape(3, n).T
    expected_pos = source * np.array([1, -1, 1], dtype=np.float32)
    built = np.frombuffer(open(out + ".vtx", "rb").read(), dtype="<f4").reshape(n, 8)
    check(np.array_equal(built[:, 0:3], expected_pos), "positions are (x, -y, z) of the face's vertices")
    check(np.array_equal(built[:, 6:8], uv), "texture coordinates in vertex order")
    updated = np.frombuffer(open(out + ".upd", "rb").read(), dtype="<f4").reshape(n, 8)
    tri = indices.reshape(-1, 3).astype(np.int64)
    p0, p1, p2 = (expected_pos[tri[:, k]].astype(np.float64) for k in range(3))
    face_normals = np.cross(p2 - p0, p1 - p0)
    normals = np.zeros((n, 3))
    for k in range(3):
        np.add.at(normals, tri[:, k], face_normals)
    check(np.array_equal(updated[:, 0:3], expected_pos) and
          np.allclose(updated[:, 3:6], normals, rtol=1e-4, atol=1e-2 * np.abs(normals).max()),
          "update: unnormalised normals summed per vertex", np.abs(updated[:, 3:6] - normals).max())


def bad_inputs(probe, tmp):
    n = 10
    write(os.path.join(tmp, "uv10.bin"), b"\0" * (8 * n))
    write(os.path.join(tmp, "short.bin"), b"\0" * (8 * n - 1))
    write(os.path.join(tmp, "ok.bin"), index_file([0, 1, 2, 3, 4, 5]))
    write(os.path.join(tmp, "odd.bin"), index_file([0, 1, 2]) + b"\x01")
    write(os.path.join(tmp, "range.bin"), index_file([0, 1, n]))
    write(os.path.join(tmp, "partial.bin"), index_file([0, 1]))
    write(os.path.join(tmp, "tiny.bin"), b"ab")
    os.mkfifo(os.path.join(tmp, "pipe.idx"))
    with open(os.path.join(tmp, "big.dat"), "wb") as f:
        f.truncate(12 << 20)  # sparse: past the face-mesh cap, within the cap of its name's kind
    cases = [
        # what, texture file, index files, model expected, error text
        ("a short texture file", "short.bin", ["ok.bin"], False, "cannot read the texture coordinates"),
        ("an odd number of index bytes", "uv10.bin", ["ok.bin", "odd.bin"], False, "odd number of index bytes"),
        ("an index not below the vertex count", "uv10.bin", ["range.bin"], False, "is not below the 10 vertices"),
        ("indices that make no whole triangle", "uv10.bin", ["partial.bin"], False, "do not make whole triangles"),
        ("a file shorter than its header counts as empty", "uv10.bin", ["tiny.bin", "ok.bin"], True, ""),
        ("a missing index file adds nothing", "uv10.bin", ["missing.bin", "ok.bin"], True, ""),
        ("an index file that is a FIFO", "uv10.bin", ["ok.bin", "pipe.idx"], False, "pipe.idx cannot be opened"),
        ("an index file past the face-mesh cap", "uv10.bin", ["ok.bin", "big.dat"], False,
         "big.dat holds 12582912 bytes, more than the 8388608 a face-mesh file may have"),
        ("texture coordinates that are a FIFO", "pipe.idx", ["ok.bin"], False, "pipe.idx cannot be opened"),
        ("an empty texture file name", "", ["ok.bin"], False, "facemodel: texture_coords is empty"),
    ]
    for what, tex, files, model_expected, error in cases:
        code, model, out, err = facemesh(probe, tmp, n, tex, files, "bad")
        check(code == 0 and model == model_expected and error in err, what, err)
    # Truncated and corrupted index files: a model or an error, never a crash.
    good = open(os.path.join(tmp, "a.bin"), "rb").read()
    rng = random.Random(11)
    crashes = 0
    for i in range(40):
        data = bytearray(good[:rng.randrange(0, len(good) + 1)])
        for _ in range(rng.randrange(0, 8)):
            if data:
                data[rng.randrange(len(data))] = rng.randrange(256)
        write(os.path.join(tmp, "fuzz.bin"), bytes(data))
        code, model, out, err = facemesh(probe, tmp, 400, "uv.bin", ["fuzz.bin"], "fuzz")
        if code != 0 and not crashes:
            print("     | " + err.strip().replace("\n", "\n     | ")[-1500:])
        crashes += code != 0
    check(crashes == 0, "40 damaged index files: no crash")


LOADER = """namespace MaskEngine
{
void LoadMask(String descFile)
{
    Node@ face = scene.GetChild("Face");
    Array<String> files = {"Facemodel/GENERATED_decimated_patched_hole_indices.bin"};
    VectorBuffer indices;
    StaticModel@ model = maskengine.CreateFaceStaticModel(face, 0, "Facemodel/default_mapping.bin", Variant(files),
                                                          indices);
    maskengine.UpdateFaceStaticModel(model.model, 0, indices);
}
}
"""


def script_and_effect(probe, tmp, mesh_assets, assets, face_model):
    folder = os.path.join(tmp, "scripted")
    subprocess.run([mesh_assets, face_model, "old", folder], check=True, stdout=subprocess.DEVNULL, timeout=60)
    os.makedirs(os.path.join(folder, "ScriptEngine"))
    os.makedirs(os.path.join(folder, "Textures"))
    write(os.path.join(folder, "ScriptEngine", "Load.as"), LOADER.encode())
    write(os.path.join(folder, "Textures", "p.png"), b"png")
    code, out, err = run(probe, "facemesh-script", assets, folder, "72")
    data = json.loads(out) if code == 0 and out.strip() else {}
    check(data.get("script") and data.get("effect") and data.get("bytes") == 72 * 32 and data.get("same"),
          "a loader script's face mesh after one update and the face-model effect's: the same 72 x 32 bytes",
          out + err)


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    probe, mesh_assets, assets, face_model = sys.argv[1:]
    interface(probe)
    with tempfile.TemporaryDirectory(prefix="mask_api_") as tmp:
        mesh_proof(probe, tmp)
        bad_inputs(probe, tmp)
        script_and_effect(probe, tmp, mesh_assets, assets, face_model)
    print("%d failure(s)" % failures)
    sys.exit(1 if failures else 0)


main()
