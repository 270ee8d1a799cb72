#!/usr/bin/python3
"""The resource cache over fixture folders and a package made by the packer: the origin each lookup picks by
priority (checked with cmp against the expected location's file), one load for two spellings and for an absolute
name, names that would leave the registered locations refused, a 100-byte budget releasing the longest-idle
unheld resources first, and reloading every resource that depends on a changed file.
"""
import os
import re
import subprocess
import sys
import tempfile

TOOL = os.path.abspath(sys.argv[1])
HERE = os.path.dirname(os.path.abspath(__file__))
MKPAK = os.path.join(HERE, "..", "..", "..", "..", "tools", "mkpak.py")
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what)


def res(*args):
    got = subprocess.run([TOOL, "res"] + [str(a) for a in args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         cwd=work)
    check(got.returncode == 0 and "Sanitizer" not in got.stderr.decode(), f"res {args}: {got.stderr[-300:]!r}")
    return got.stdout.decode(), got.stderr.decode()


def same(a, b):
    return subprocess.run(["cmp", "-s", a, b]).returncode == 0


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


work = tempfile.mkdtemp()
dir_a, dir_b = os.path.join(work, "dirA"), os.path.join(work, "dirB")
for folder, text in ((dir_a, "A version\n"), (dir_b, "B version\n"), (os.path.join(work, "pk"), "P version\n")):
    write(os.path.join(folder, "Models", "x.txt"), text)
write(os.path.join(dir_a, "Models", "only-a.txt"), "only in A\n")
write(os.path.join(work, "secret.txt"), "secret\n")
os.makedirs(os.path.join(work, "paks"))
pak = os.path.join(work, "paks", "P.pak")
subprocess.run(["/usr/bin/python3", MKPAK, "--format", "ULZ4", pak, os.path.join(work, "pk")], check=True)
out = os.path.join(work, "out.txt")
locations = ["--dir", f"{dir_a}:1", "--dir", f"{dir_b}:0", "--pak", f"{pak}:0"]

# Which location wins: priority first, the package on ties unless packages come last; priority beats order of adding.
cases = [(locations, "package Models/x.txt", os.path.join(work, "pk", "Models", "x.txt")),
         (locations[:4] + ["--packages-last"] + locations[4:], os.path.join(dir_b, "Models", "x.txt"),
          os.path.join(dir_b, "Models", "x.txt")),
         (["--dir", f"{dir_a}:0", "--pak", f"{pak}:1"], os.path.join(dir_a, "Models", "x.txt"),
          os.path.join(dir_a, "Models", "x.txt")),
         (["--dir", f"{dir_b}:4294967295", "--pak", f"{pak}:5"], "package Models/x.txt",
          os.path.join(work, "pk", "Models", "x.txt")),
         (["--pak", f"{pak}:4294967295", "--dir", f"{dir_b}:5"], os.path.join(dir_b, "Models", "x.txt"),
          os.path.join(dir_b, "Models", "x.txt"))]
for options, origin, expected in cases:
    stdout, _ = res(*options, f"get:Models/x.txt:{out}")
    check(f"get Models/x.txt -> #1 from {origin}\n" in stdout and same(out, expected),
          f"origin with {options}: {stdout!r}")

# Two spellings and an absolute name under a registered folder: one load, one object.
stdout, _ = res(*locations, "--packages-last", "get:Models/only-a.txt", "get:MODELS\\ONLY-A.TXT",
                f"get:{dir_a}/Models/only-a.txt", f"get:{dir_a.upper()}/models/only-a.txt")
check(stdout.count("DEBUG: Loading resource Models/only-a.txt") == 1 and stdout.count("loaded (took") == 1,
      f"one load: {stdout!r}")
check(len(re.findall(r"-> #1 from " + re.escape(dir_a), stdout)) == 4, f"one object: {stdout!r}")
# Package entries are case-sensitive, the cache key is not: the package misses, the folder answers.
stdout, _ = res("--dir", f"{dir_b}:1", "--pak", f"{pak}:0", "get:MODELS/X.TXT", "get:Models/x.txt")
check("get MODELS/X.TXT -> null" in stdout and f"get Models/x.txt -> #1 from package Models/x.txt" in stdout,
      f"case in packages: {stdout!r}")

# Names that would leave the registered locations find nothing.
escapes = ["Models/....//....//secret.txt", "../secret.txt", "..\\secret.txt", "Models/.../...//secret.txt",
           os.path.join(work, "secret.txt"), f"{dir_a}/../secret.txt", "/etc/passwd", "./../../secret.txt"]
stdout, stderr = res(*locations, *[f"get:{e}" for e in escapes])
check(all(f"get {e} -> null" in stdout for e in escapes), f"escapes: {stdout!r}")
check(stderr.count("ERROR: Could not find resource ") == len(escapes) and "secret" not in stdout.replace(
    "secret.txt -> null", ""), f"escape lines: {stderr!r}")
# Without registered folders the plain-file fallback is open, as the engine's users have it by default.
stdout, _ = res("--no-register", "--dir", f"{dir_a}:0", "get:secret.txt")
check("get secret.txt -> #1 from secret.txt" in stdout, f"fallback inside the working folder: {stdout!r}")

# A 100-byte budget: the longest-idle resource nobody holds goes first.
budget_dir = os.path.join(work, "budget")
for name in "abcde":
    write(os.path.join(budget_dir, name), name * 40)
stdout, _ = res("--dir", f"{budget_dir}:0", "budget:100", "get:a", "tick:10", "get:b", "tick:10", "get:c", "cached",
                "tick:10", "get:d", "cached")
released = re.findall(r"DEBUG: Resource group TextFile over memory budget, releasing resource (\w)", stdout)
check(released == ["a", "b"], f"budget order {released}")
check("cached b c use 80\n" in stdout and "cached c d use 80\n" in stdout, f"budget cached: {stdout!r}")
stdout, _ = res("--dir", f"{budget_dir}:0", "hold:a", "tick:10", "get:b", "tick:10", "get:c", "tick:10",
                "budget:100", "cached", "get:d", "cached", "drop:a", "tick:5", "get:e", "cached")
released = re.findall(r"releasing resource (\w)", stdout)
check(released == ["b", "c", "a"], f"held resource kept, budget applied at the next change: {released}")
check("cached a b c use 120\n" in stdout and "cached a d use 80\n" in stdout and "cached d e use 80\n" in stdout,
      f"budget with a held resource: {stdout!r}")

# Reloading: every cached resource that recorded the changed file reloads, with its line; others do not.
rel = os.path.join(work, "rel")
write(os.path.join(rel, "inc.txt"), "included\n")
write(os.path.join(rel, "u1.txt"), "depends: inc.txt\nfirst\n")
write(os.path.join(rel, "u2.txt"), "depends: inc.txt\ndepends: base.xml\n")
write(os.path.join(rel, "other.txt"), "no dependency\n")
write(os.path.join(rel, "base.xml"), "<base/>\n")
write(os.path.join(rel, "b.png"), "depends: base.xml\n")
stdout, _ = res("--dir", f"{rel}:0", "get:u1.txt", "get:u2.txt", "get:other.txt", "get:u3.txt",
                f"write:{rel}/u1.txt=depends: inc.txt\nsecond\n", "reload:inc.txt", f"get:u1.txt:{out}")
reloads = re.findall(r"DEBUG: Reloading resource (\S+) depending on inc.txt", stdout)
check(reloads == ["u1.txt", "u2.txt"], f"dependents reloaded: {reloads}")
check("Reloading changed resource" not in stdout and open(out).read() == "depends: inc.txt\nsecond\n",
      f"reloaded content: {stdout!r}")
check(stdout.count("loaded (took") == 3, "reloads log no load line")
# A changed XML resource reloads itself, then its dependents; a changed resource of another kind only itself.
stdout, _ = res("--dir", f"{rel}:0", "get:base.xml", "get:u2.txt", "get:b.png", "reload:base.xml",
                "reload:b.png")
check(re.findall(r"DEBUG: (Reloading .*)", stdout) ==
      ["Reloading changed resource base.xml", "Reloading resource u2.txt depending on base.xml",
       "Reloading resource b.png depending on base.xml", "Reloading changed resource b.png"], f"xml reload {stdout!r}")

print(f"{0 if failures else 1} passed, {len(failures)} failed")
sys.exit(1 if failures else 0)
