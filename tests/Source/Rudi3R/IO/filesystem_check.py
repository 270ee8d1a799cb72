#!/usr/bin/python3
"""The file system against outside tools: directory scans equal find(1) on a fixture tree (hidden names skipped,
suffix case-sensitive, a link cycle entered once), created folders have mode 700 by stat(1), access checks allow the
registered folder and refuse "..", a prefix-sharing sibling and links leading out (and File cannot create files
there), the command entries run nothing, and a resource whose BeginLoad fails never gets EndLoad.
"""
import os
import stat
import subprocess
import sys
import tempfile

TOOL = os.path.abspath(sys.argv[1])
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def run(*args, cwd=None):
    return subprocess.run([TOOL] + [str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          cwd=cwd)


work = tempfile.mkdtemp()
tree = os.path.join(work, "tree")
for name in ["a.xml", "b.XML", "c.xml.bak", "noext", ".hidden.xml", "sub/d.xml", "sub/deeper/e.xml",
             "sub/deeper/f.txt", ".git/config.xml", "sub/.cache/g.xml", "Models/m.mdl", "Models/x.tar.xml"]:
    path = os.path.join(tree, name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "w").write(name)
os.symlink("..", os.path.join(tree, "sub", "loop"))      # a cycle back to the top: entered once, never again


def find(*expr):
    out = subprocess.run(["find", ".", "-not", "-path", "*/.*"] + list(expr) + ["-printf", "%P\n"], cwd=tree,
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    return sorted(l for l in out.splitlines() if l)


def scan(filt, flags, recursive=True):
    got = run("scandir", tree, filt, flags, "recursive" if recursive else "flat")
    check(got.returncode == 0, f"scandir {filt} {flags}: exit {got.returncode}")
    return sorted(got.stdout.decode().splitlines())


for filt, expr in (("*.xml", ["-name", "*.xml"]), ("*", []), ("", []), ("x.tar.xml", ["-name", "*.tar.xml"]),
                   ("*.XML", ["-name", "*.XML"])):
    ours = scan(filt, "files")
    ref = find("-type", "f", *expr)
    check(ours == ref, f"files {filt!r}: {ours} != {ref}")
check(scan("*.xml", "files", recursive=False) == sorted(find("-maxdepth", "1", "-type", "f", "-name", "*.xml")),
      "flat scan")
# Hidden names come in with the flag, from hidden folders too.
hidden = scan("*.xml", "files,hidden")
ref_hidden = sorted(l for l in subprocess.run(["find", ".", "-type", "f", "-name", "*.xml", "-printf", "%P\n"],
                                              cwd=tree, stdout=subprocess.PIPE).stdout.decode().splitlines())
check(hidden == ref_hidden, f"hidden: {hidden} != {ref_hidden}")
# Folders: "." and ".." of every folder entered, the link listed as a folder but not entered.
dirs = scan("", "dirs")
ref_dirs = find("-mindepth", "1", "-type", "d") + ["sub/loop"]
for d in [""] + find("-mindepth", "1", "-type", "d"):
    ref_dirs += [d + "/." if d else ".", d + "/.." if d else ".."]
check(dirs == sorted(ref_dirs), f"dirs: {dirs} != {sorted(ref_dirs)}")

# Folders are created with their missing parents, each mode 700, each with a debug line.
target = os.path.join(work, "made", "b", "c")
got = run("mkdir", target)
modes = [stat.S_IMODE(os.stat(p).st_mode) for p in (os.path.join(work, "made"), os.path.join(work, "made", "b"),
                                                     target)]
check(got.returncode == 0 and modes == [0o700] * 3, f"mkdir modes {[oct(m) for m in modes]}")
check(got.stdout.decode().count("DEBUG: Created directory ") == 3, f"mkdir lines {got.stdout!r}")
got = run("mkdir", target)
check(got.returncode == 0 and got.stdout.decode() == f"DEBUG: Created directory {target}\n", "mkdir of an existing")
got = run("mkdir", os.path.join(work, "a.xml-file", "x"))
open(os.path.join(work, "blocker"), "w").close()
got = run("mkdir", os.path.join(work, "blocker", "x"))
check(got.returncode == 1 and "ERROR: Failed to create directory " in got.stderr.decode(), "mkdir under a file")

# Access: the registered folder only, resolved through links; File refuses to create files elsewhere.
data = os.path.join(work, "data")
os.makedirs(os.path.join(data, "inner"))
os.makedirs(os.path.join(work, "database"))
os.symlink(work, os.path.join(data, "out-link"))
os.symlink(os.path.join(data, "inner"), os.path.join(work, "in-link"))
os.symlink(os.path.join(work, "nowhere"), os.path.join(data, "dangling"))
cases = [(data, "allow created"), (os.path.join(data, "inner"), "allow created"),
         (os.path.join(data, "not-yet"), "allow refused"),          # allowed, but File cannot make the folder
         (data + "/../database", "deny refused"), (os.path.join(work, "database"), "deny refused"),
         (os.path.join(data, "out-link"), "deny refused"), (os.path.join(data, "out-link", "database"), "deny refused"),
         (os.path.join(work, "in-link"), "allow created"), (os.path.join(data, "dangling"), "deny refused"),
         ("/", "deny refused")]
got = run("checkaccess", data, *[c[0] for c in cases])
lines = got.stdout.decode().splitlines()
check(lines == [c[1] for c in cases], f"access {list(zip([c[0] for c in cases], lines))}")
check("ERROR: Access denied to " + os.path.join(work, "database") + "/probe.txt" in got.stderr.decode(),
      "access denied line")
check(not os.path.exists(os.path.join(work, "database", "probe.txt")) and
      not os.path.exists(os.path.join(work, "probe.txt")), "nothing created outside")
# Relative paths resolve against the working folder.
got = run("checkaccess", data, "inner", "../database", cwd=data)
check(got.stdout.decode().splitlines() == ["allow created", "deny refused"], f"relative {got.stdout!r}")

# The command entries never run anything.
marker = os.path.join(work, "pwned")
for register in ([], [work]):
    got = run("syscmd", f"touch {marker}", *register, cwd=work)
    check(got.stdout.decode() == "-1 -1 4294967295 4294967295\n", f"syscmd result {got.stdout!r}")
    check(not os.path.exists(marker), "a command ran")
    check(got.stderr.decode().count("Executing an external command is not allowed") == (3 if register else 0),
          f"syscmd lines {got.stderr!r}")

# A failed BeginLoad is never followed by EndLoad; the load state reads 0; the base Save names the type.
got = run("resource-load-demo")
check(got.stdout.decode() == "input n loaded 0 begin 1 end 0 state 0/0\ninput y loaded 1 begin 1 end 1 state 0/0\n"
      "save 0 size 0\n", f"resource demo {got.stdout!r}")
check(got.stderr.decode() == "ERROR: Save not supported for Texture2D\n", f"save line {got.stderr!r}")

print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
