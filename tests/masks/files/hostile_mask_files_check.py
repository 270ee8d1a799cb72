#!/usr/bin/python3
"""Hostile mask files against the renderer (mask_render_cli), the catalogue (mask_catalogue_cli) and the plug-in in
its host (pphost with CORVANE_MASK_ENGINE and CORVANE_MASK), on the X display xvfb-run gives.

  hostile_mask_files_check.py CATALOGUE_CLI RENDER_CLI MASK_MESH_ASSETS ASSETS FACE_MODEL PPHOST PLUGIN MASK_ENGINE

Every fixture is made here: FIFOs with mkfifo, sparse files with truncate, links with ln -s, a description nested
1,001 levels deep. Each row must end with a clear error line: in the renderer within 1 s of its load (from the load's
own timing) or of its frame, at a peak RSS (GNU time) within 200 MiB of the same tool on a valid mask, and with
nothing opened below the test's folder outside the mask's own (strace; an "outside" folder beside each mask holds
what links point at). The plug-in rows: the page still gets its reply after the bad mask, and the host ends cleanly.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../corvane"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../effects"))
from face_model_file import old_vertices  # noqa: E402
from page_host import Host  # noqa: E402

CATALOGUE, RENDER, MESH_ASSETS, ASSETS, FACE_MODEL, PPHOST, PLUGIN, ENGINE = sys.argv[1:9]
D = os.path.realpath(tempfile.mkdtemp(prefix="hostile_mask_files_"))
SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/lsan.supp")
LOAD_MS = 1000
RSS_MARGIN_KB = 200 * 1024
DEEP = "[" * 1001 + "]" * 1001
failures = []


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + ("" if ok else "\n     " + str(detail)[-3000:]), flush=True)
    if not ok:
        failures.append(what)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def fifo(path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.mkfifo(path)


def sparse(path, size="2G"):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["truncate", "-s", size, path], check=True)


def link(target, path):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    subprocess.run(["ln", "-s", target, path], check=True)


def env():
    # LeakSanitizer cannot run under ptrace; leaks are the other tests' business.
    return dict(os.environ, ASAN_OPTIONS="detect_leaks=0:abort_on_error=0",
                LSAN_OPTIONS="suppressions=%s:print_suppressions=0" % SUPPRESSIONS)


def traced(command, work, timeout=60):
    """Runs command under GNU time and strace; (exit code, output, peak RSS in KiB, paths opened)."""
    rss, trace = os.path.join(work, "time.txt"), os.path.join(work, "strace.txt")
    full = ["/usr/bin/time", "-v", "-o", rss, "strace", "-f", "-qq", "--seccomp-bpf", "-o", trace,
            "-e", "trace=%file"] + command
    try:
        run = subprocess.run(full, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=timeout,
                             env=env())
        code, out = run.returncode, run.stdout
    except subprocess.TimeoutExpired as e:
        code, out = "hung", (e.stdout or b"").decode(errors="replace") if isinstance(e.stdout, bytes) else e.stdout
    peak = 0
    if os.path.exists(rss):
        m = re.search(r"Maximum resident set size \(kbytes\): (\d+)", open(rss).read())
        peak = int(m.group(1)) if m else 0
    return code, out or "", peak, opened(trace)


# The sanitizer runtime reads its own environment so before main; nothing of ours opens a file without
# O_CLOEXEC.
SANITIZER_OPEN = 'open("/proc/self/environ", O_RDONLY)'


def opened(trace):
    """(path, the call as strace shows it) of every open and openat."""
    calls = []
    if os.path.exists(trace):
        for line in open(trace, errors="replace"):
            m = re.search(r'\b(open(?:at)?\((?:AT_FDCWD, )?"([^"]*)"[^)]*\))', line)
            if m:
                calls.append((m.group(2), m.group(1)))
    return calls


def touched(trace, path):
    """Whether any call on a file name (a stat, a link resolved, an open) named path."""
    if not os.path.exists(trace):
        return False
    quoted = re.findall(r'"((?:[^"\\]|\\.)*)"', open(trace, errors="replace").read())
    return any(os.path.normpath(p) == path for p in quoted)


def strays(calls, *allowed):
    """Opened paths below the test's folder outside the allowed files and folders, and any process environment."""
    inside = [os.path.realpath(a) for a in allowed]
    bad = []
    for path, call in calls:
        full = os.path.normpath(path)
        if call == SANITIZER_OPEN:
            continue
        if re.match(r"/proc/[^/]+/environ$", full) or (full.startswith(D + "/") and
                                 not any(full == a or full.startswith(a + "/") for a in inside)):
            bad.append(call)
    return bad


# The renderer's rows: (what, fixture maker, expected error pattern, expected status, expected name). A maker gets
# the mask folder and its "outside" neighbour and returns nothing.
LOADER_FILE_ON = """namespace MaskEngine { void LoadMask(String d) {
    File@ f = File("%s", FILE_READ); Print(f.open ? "script: got" : "script: refused"); } }
"""


def mask_json_fifo(m, o):
    fifo(m + "/mask.json")


def mask_json_deep(m, o):
    write(m + "/mask.json", DEEP)


def mask_json_link_out(m, o):
    write(o + "/mask.json", '{"name": "outside"}')
    link(o + "/mask.json", m + "/mask.json")


def mask_json_environ(m, o):
    link("/proc/self/environ", m + "/mask.json")


def include_fifo(m, o):
    write(m + "/mask.json", '{"name": "inc"}')
    write(m + "/ScriptEngine/Load.as", '#include "Inc.as"\nnamespace MaskEngine { void LoadMask(String d) {} }\n')
    fifo(m + "/ScriptEngine/Inc.as")


def script_file_fifo(m, o):
    write(m + "/mask.json", '{"name": "pipe"}')
    write(m + "/ScriptEngine/Load.as", LOADER_FILE_ON % (m + "/pipe.txt"))
    fifo(m + "/pipe.txt")


def script_over_cap(m, o):
    write(m + "/mask.json", '{"name": "big"}')
    sparse(m + "/ScriptEngine/Load.as")


def valid(m, o):
    write(m + "/mask.json", '{"name": "fine"}')
    write(m + "/ScriptEngine/Load.as", LOADER_FILE_ON % (m + "/plain.txt"))
    write(m + "/plain.txt", "text")


LOADS = [
    ("mask.json is a FIFO", mask_json_fifo, r"mask\.json: not a regular file", 2, ""),
    ("mask.json nested 1,001 levels", mask_json_deep, r"Nesting deeper than 256 levels", 2, ""),
    ("mask.json links outside its folder", mask_json_link_out, r"Mask refused: .*outside the mask folder", 2, ""),
    ("mask.json links to /proc/self/environ", mask_json_environ, r"Mask refused: .*outside the mask folder", 2, ""),
    ("an included script is a FIFO", include_fifo, r"Inc\.as: not a regular file", 2, "inc"),
    ("a File a script opens is a FIFO", script_file_fifo, r"pipe\.txt: not a regular file", 0, "pipe"),
    ("the loader script is a 2 GiB sparse file", script_over_cap, r"Load\.as: \d+ bytes, more than the 4194304", 2,
     "big"),
]


def renderer_rows():
    base = os.path.join(D, "valid")
    valid(base + "/mask", base + "/outside")
    code, out, base_rss, _ = traced([RENDER, "--assets", ASSETS, "--log", "1", "--report-loads",
                                     "--load", base + "/mask/mask.json"], base)
    check(code == 0 and "load %s/mask/mask.json: status 0" % base in out and "script: got" in out and
          "name 'fine'" in out, "a valid mask loads, its script reads its file, its name is read", out)
    for i, (what, make, error, status, name) in enumerate(LOADS):
        work = os.path.join(D, "load%d" % i)
        make(work + "/mask", work + "/outside")
        path = work + "/mask/mask.json"
        code, out, rss, paths = traced([RENDER, "--assets", ASSETS, "--log", "1", "--report-loads",
                                        "--load", path, "--load", base + "/mask/mask.json"], work)
        report = re.findall(r"load report: (\d+) ms, name '([^']*)'", out)
        statuses = re.findall(r"load .*: status (\d+)", out)
        check(code == 0 and re.search(error, out) and statuses == [str(status), "0"] and
              len(report) == 2 and int(report[0][0]) < LOAD_MS and report[0][1] == name,
              "renderer, %s: the error line, status %d, name '%s', within %d ms, the next mask loads" %
              (what, status, name, LOAD_MS), out)
        if what.startswith("a File"):
            check("script: refused" in out, "renderer, %s: the script's File stays closed" % what, out)
        check(rss < base_rss + RSS_MARGIN_KB, "renderer, %s: peak RSS %d KiB (valid mask: %d)" % (what, rss, base_rss))
        bad = strays(paths, work + "/mask", base + "/mask")
        check(not bad, "renderer, %s: nothing opened outside the mask folder" % what, bad)


# The face-mesh rows: the face-model effect over the files mask_mesh_assets makes, one of them replaced.
# (what, the file replaced, its replacement, the error line).
HOLE_INDICES = "Facemodel/GENERATED_decimated_patched_hole_indices.bin"
MESH = [
    ("a face-mesh index file is a FIFO", HOLE_INDICES, fifo, r"indices\.bin: not a regular file"),
    ("a face-mesh index file is 2 GiB sparse", HOLE_INDICES, sparse, r"indices\.bin: \d+ bytes, more than the 8388608"),
    ("the texture coordinates are a FIFO", "Facemodel/default_mapping.bin", fifo,
     r"default_mapping\.bin: not a regular file"),
]


def mesh_mask(work, replaced=None, replacement=None):
    mask = work + "/mask"
    subprocess.run([MESH_ASSETS, FACE_MODEL, "old", mask], check=True, timeout=60, stdout=subprocess.DEVNULL)
    os.makedirs(mask + "/Textures", exist_ok=True)
    subprocess.run(["convert", "-size", "64x64", "pattern:checkerboard", "PNG24:" + mask + "/Textures/checker.png"],
                   check=True, timeout=60)
    write(mask + "/mask.json", "{}\n")
    if replaced:
        os.remove(mask + "/" + replaced)
        replacement(mask + "/" + replaced)
    return mask


def frame_run(work, mask):
    n, vertices = old_vertices(FACE_MODEL)
    write(work + "/face.json", json.dumps({"valid": True, "vertex_count": n,
                                           "faces": [{"detected": True, "vertices": vertices}]}))
    write(work + "/effects.json", '[{"name": "facemodel", "texture": {"texture": "Textures/checker.png"}}]')
    subprocess.run(["convert", "-size", "640x480", "xc:gray", "PNG24:" + work + "/in.png"], check=True, timeout=60)
    return traced([RENDER, "--assets", ASSETS, "--mask", mask, "--in", work + "/in.png", "--face", work + "/face.json",
                   "--effects", work + "/effects.json", "--frames", "2", "--log", "1"], work)


def slowest_frame(out):
    m = re.search(r"process_ms: p50 [\d.]+ p95 ([\d.]+)", out)
    return float(m.group(1)) if m else None


def mesh_rows():
    base = os.path.join(D, "mesh")
    code, out, base_rss, _ = frame_run(base, mesh_mask(base))
    check(code == 0 and "effects: ok, 1 in the list" in out and "ERROR" not in out,
          "a valid face-mesh mask draws with its face-model effect", out)
    for i, (what, replaced, replacement, error) in enumerate(MESH):
        work = os.path.join(D, "mesh%d" % i)
        mask = mesh_mask(work, replaced, replacement)
        code, out, rss, paths = frame_run(work, mask)
        slowest = slowest_frame(out)
        check(code != "hung" and re.search(error, out) and "effects: failed" in out,
              "face mesh, %s: the error line, the effect refused" % what, out)
        check(slowest is None or slowest < LOAD_MS, "face mesh, %s: every frame within %d ms (%s)" %
              (what, LOAD_MS, slowest))
        check(rss < base_rss + RSS_MARGIN_KB, "face mesh, %s: peak RSS %d KiB (valid mask: %d)" % (what, rss, base_rss))
        bad = strays(paths, mask, work + "/in.png", work + "/face.json", work + "/effects.json")
        check(not bad, "face mesh, %s: nothing opened outside the mask folder" % what, bad)


# The catalogue's rows: (folder, fixture maker, listed?, preview kept?, warning pattern or None).
def preview_link(m, o):
    write(m + "/mask.json", '{"preview": "p.png"}')
    write(o + "/p.png", "png")
    link(o + "/p.png", m + "/p.png")


def preview_in_linked_folder(m, o):
    write(m + "/mask.json", '{"preview": "sub/p.png"}')
    write(o + "/p.png", "png")
    link(o, m + "/sub")


def preview_fine(m, o):
    write(m + "/mask.json", '{"preview": "p.png"}')
    write(m + "/p.png", "png")


def links_inside(m, o):
    write(m + "/real.json", '{"preview": "p.png"}')
    link("real.json", m + "/mask.json")
    write(m + "/images/p.png", "png")
    link("images/p.png", m + "/p.png")


def folder_link(m, o):
    write(o + "/mask.json", '{"name": "outside"}')
    os.rmdir(m)
    link(o, m)


def description_over_cap(m, o):
    sparse(m + "/mask.json")


CATALOGUE_ROWS = [
    ("fine", preview_fine, True, True, None),
    ("linksinside", links_inside, True, True, None),
    ("fifo", mask_json_fifo, False, False, r"fifo/mask\.json left out: not a regular file"),
    ("deep", mask_json_deep, False, False, None),
    ("linkout", mask_json_link_out, False, False, r"linkout/mask\.json left out: .*outside the mask folder"),
    ("environ", mask_json_environ, False, False, r"environ/mask\.json left out: .*outside the mask folder"),
    ("big", description_over_cap, False, False, r"big/mask\.json left out: \d+ bytes, larger than the 1048576"),
    ("linkedfolder", folder_link, False, False, r"linkedfolder/ left out: the folder is a link"),
    ("previewlink", preview_link, True, False, r"preview .*previewlink/p\.png left out: .*outside"),
    ("previewsub", preview_in_linked_folder, True, False, r"preview .*previewsub/sub/p\.png left out: .*outside"),
]


def catalogue_rows():
    work = os.path.join(D, "catalogue")
    root = work + "/root"
    for name, make, _, _, _ in CATALOGUE_ROWS:
        os.makedirs(root + "/" + name, exist_ok=True)
        make(root + "/" + name, work + "/outside-" + name)
    started = time.monotonic()
    code, out, rss, paths = traced([CATALOGUE, root], work)
    spent = time.monotonic() - started
    listed = {}
    for line in out.splitlines():
        if line.startswith("{"):
            entry = json.loads(line)
            listed[entry["name"]] = entry
    check(code == 0 and spent < 1 + 2, "catalogue: lists the root in %.2f s" % spent, out)
    for name, _, shown, preview, warning in CATALOGUE_ROWS:
        got = name in listed
        kept = got and listed[name]["preview"] != ""
        check(got == shown and (not got or kept == preview) and (warning is None or re.search(warning, out)),
              "catalogue, %s: %s%s" % (name, "listed" if shown else "left out",
                                       (", preview kept" if preview else ", no preview") if shown else ""), out)
    check(rss < RSS_MARGIN_KB, "catalogue: peak RSS %d KiB" % rss)
    bad = strays(paths, root)
    check(not bad, "catalogue: nothing opened outside the mask folders", bad)


# The plug-in's rows: the mask named by CORVANE_MASK.
PLUGIN_ROWS = [
    ("mask.json nested 1,001 levels", mask_json_deep),
    ("mask.json is a FIFO", mask_json_fifo),
    ("mask.json links outside its folder", mask_json_link_out),
]


def plugin_rows():
    for i, (what, make) in enumerate(PLUGIN_ROWS):
        work = os.path.join(D, "plugin%d" % i)
        make(work + "/mask", work + "/outside")
        path = work + "/mask/mask.json"
        trace = work + "/strace.txt"
        host_env = dict(env(), CORVANE_MASK_ENGINE=ENGINE, CORVANE_MASK=path)
        host = Host(PPHOST, PLUGIN, work, "host", host_env,
                    prefix=["strace", "-f", "-qq", "--seccomp-bpf", "-o", trace, "-e", "trace=%file"])
        answer, alive = None, False
        try:
            host.start_page(work)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and host.proc.poll() is None and \
                    not touched(trace, path):
                time.sleep(0.1)
            reached = touched(trace, path)
            time.sleep(1)  # the load's report reaches the statistics
            if host.proc.poll() is None:
                answer = host.reply({"command": "voip_enumDevices", "device_type": "video_capturing"})
            alive = host.proc.poll() is None
        except OSError:
            reached = False
        finally:
            code = host.finish()
        check(reached and alive and answer is not None and code == 0,
              "plug-in, %s: the renderer tried it, the page still gets its reply, the host ends cleanly (%s)" %
              (what, code), host.stderr())
        bad = strays(opened(trace), work + "/mask", work + "/data", work + "/host.log")
        check(not bad, "plug-in, %s: nothing opened outside the mask folder" % what, bad)


def main():
    try:
        catalogue_rows()
        renderer_rows()
        mesh_rows()
        plugin_rows()
    finally:
        if not failures:
            shutil.rmtree(D, ignore_errors=True)
        else:
            print("fixtures kept in " + D)
    sys.exit("%d check(s) failed" % len(failures) if failures else 0)


main()
