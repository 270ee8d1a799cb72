#!/usr/bin/python3
"""Script files through script_runner, judged from outside: the include rules transcribed here (tokens, top-level
directives only, one whitespace token, a double-quoted name, lower-cased de-duplication, the main file's folder as
the fallback) predict the section order and the memory use from the fixture files themselves; byte code is saved,
loaded in place of the removed source with the same results, refused outside the byte-code folders and when cut
short; Variant arguments reach the functions as the conversion rules say; bad calls fail with one error each.

usage: check_script_files.py SCRIPT_RUNNER DATA_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from runner_batch import run_batch

RUNNER, DATA = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def judge(done):
    """A run's exit status, its JSON report (the last line that is one) and its whole output."""
    out = done.stdout.decode("latin-1") + done.stderr.decode("latin-1")
    report = None
    for line in done.stdout.decode("latin-1").splitlines():
        if line.startswith("{"):
            report = json.loads(line)
    check("AddressSanitizer" not in out and "runtime error" not in out and done.returncode >= 0,
          "no crash or sanitizer report: %s\n%s" % (done.args[1:], out[-2000:]))
    return done.returncode, report, out


def run_all(cases):
    """The runs of the cases, in one process of the runner: (code, report, out) each."""
    results, problem = run_batch(RUNNER, cases, timeout=240)
    check(problem is None, str(problem))
    return [judge(done) for done in results] if results else [(-1, None, "")] * len(cases)


def errors(out):
    return [line[len("ERROR: "):] for line in out.splitlines() if line.startswith("ERROR: ")]


# The script tokenizer's classes, as far as the scanner tells them apart.
TOKEN = re.compile(r'(?P<ws>[ \t\r\n]+)|(?P<comment>//[^\n]*|/\*.*?(?:\*/|$))|(?P<value>"(?:[^"\\\n]|\\.)*"?|'
                   r"'(?:[^'\\\n]|\\.)*'?|\d[\w.]*)|(?P<ident>[A-Za-z_]\w*)|(?P<other>.)", re.S)


def tokens(text, pos):
    match = TOKEN.match(text, pos)
    return match.lastgroup, match.group(), match.end()


def directives(text):
    """The include names of the top-level directives, in order."""
    names, pos = [], 0
    while pos < len(text):
        kind, token, end = tokens(text, pos)
        if kind in ("ws", "comment"):
            pos = end
        elif token == "#":
            pos = end
            if pos >= len(text):
                break
            kind, token, end = tokens(text, pos)
            if kind != "ident" or token != "include":
                continue
            pos = end
            kind, token, end = tokens(text, pos) if pos < len(text) else (None, "", pos)
            if kind == "ws":
                pos = end
                kind, token, end = tokens(text, pos) if pos < len(text) else (None, "", pos)
            if kind == "value" and len(token) > 2 and token[0] == '"':
                names.append(token[1:-1])
                pos = end
        else:
            while pos < len(text) and text[pos] not in ";{":
                pos = tokens(text, pos)[2]
            if pos < len(text) and text[pos] == "{":
                level, pos = 1, pos + 1
                while pos < len(text) and level:
                    kind, token, pos = tokens(text, pos)
                    level += {"{": 1, "}": -1}.get(token, 0)
            else:
                pos += 1
    return names


def predict(root, main):
    """The module's sections, depth-first with includes first, each file once per load."""
    seen, order = set(), []

    def add(name):
        with open(os.path.join(root, name), encoding="latin-1") as f:
            text = f.read()
        todo = []
        for include in directives(text):
            if not os.path.exists(os.path.join(root, include)):
                beside = os.path.join(os.path.dirname(main), include)
                if os.path.exists(os.path.join(root, beside)):
                    include = beside
            if include.lower() not in seen:
                seen.add(include.lower())
                todo.append(include)
        for include in todo:
            add(include)
        order.append(name)

    add(main)
    return order


def unique(items):
    out = []
    for item in items:
        if item not in out:
            out.append(item)
    return out


inc = os.path.join(DATA, "inc")
work = tempfile.mkdtemp(prefix="script_files_")
try:
    # Every run that reads the fixture folders as they are, and the byte code saved from the include fixture, in one
    # batch; then the runs of the saved byte code in a second.
    expected = predict(inc, "Scripts/Main.as")
    check(expected == ["Scripts/C.as", "Lib/A.as", "Scripts/B.as", "Scripts/Main.as"], "transcribed order %s" % expected)
    cases = {"include": ["--resource-dir", inc, "--file", "Scripts/Main.as", "--list-sections", "--call", "Start",
                         "--json"]}

    # Directives the scanner leaves alone reach the compiler, which rejects them; refused names are missing.
    rejected = os.path.join(DATA, "rejected")
    REJECTED = [("InFunction", None), ("Commented", None), ("Quoted", None), ("Escape", "../../inc/Scripts/B.as"),
                ("Absolute", "/etc/hostname"), ("Backslash", "Sub\\\\Other.as")]
    for name, _ in REJECTED:
        cases["rejected " + name] = ["--resource-dir", rejected, "--file", "Scripts/%s.as" % name, "--json"]

    shutil.copytree(inc, os.path.join(work, "inc"))
    root = os.path.join(work, "inc")
    asc = os.path.join(root, "Scripts", "Main.asc")
    cases["save"] = ["--resource-dir", root, "--file", "Scripts/Main.as", "--save-bytecode", asc]

    # Arguments: Variants onto parameters, as the conversion rules say.
    def call_case(declaration, *arguments):
        args = ["--resource-dir", inc, "--file", "Scripts/Main.as", "--call", declaration]
        for argument in arguments:
            args += ["--arg", argument]
        return args + ["--json"]

    ARGUMENTS = [
            ("void takeInt(int)", ["float:2.9"], "taken", 2),
            ("void takeInt(int)", ["float:-2.9"], "taken", -2),
            ("void takeInt(int)", ["double:-7.5"], "taken", -7),
            ("void takeInt(int)", ["string:12"], "taken", 0),
            # Double parameters are not set: the function sees the prepared 0.
            ("void takeDouble(double)", ["double:5"], "taken", -100),
            ("void three(int,int,int)", ["int:7"], "first", 7),
            ("void three(int,int,int)", ["int:7"], "second", 0),
            ("none", ["int:1", "int:2", "int:3"], "calls", 1),
            ("void takeValue(String)", ["string:by value"], "received", "by value"),
            ("  void takeString(const String&in)  ", ["string:by ref"], "received", "by ref")]
    # Refused calls: one error each, and the function does not run.
    REFUSED = [
            ("void nope()", [], "Function void nope() not found in Scripts/Main.as"),
            ("void takeThing(Thing@)", ["object:"],
             "Script call of void takeThing(Thing@) refused: argument 0 takes Thing@, not a Variant of type Ptr"),
            ("void takeThing(Thing@)", ["voidptr:"],
             "Script call of void takeThing(Thing@) refused: argument 0 takes Thing@, not a Variant of type VoidPtr"),
            ("void takeString(const String&in)", ["int:3"],
             "Script call of void takeString(const String&in) refused: argument 0 takes String, not a Variant of type "
             "Int"),
            ("void takeValue(String)", [],
             "Script call of void takeValue(String) refused: argument 0 takes String, not nothing")]
    for number, (declaration, arguments, _, _) in enumerate(ARGUMENTS):
        cases["argument %d" % number] = call_case(declaration, *arguments)
    for number, (declaration, arguments, _) in enumerate(REFUSED):
        cases["refused %d" % number] = call_case(declaration, *arguments)
    cases["dive"] = call_case("void dive(int)", "int:0")
    cases["mask engine"] = ["--resource-dir", os.path.join(DATA, "engine"), "--file", "ScriptEngine/Load.as",
                            "--call", "void MaskEngine::LoadMask(String)", "--arg", "string:masks/a/mask.json",
                            "--call", "void MaskEngine::UnloadMask()", "--json"]
    cases["objects"] = ["--resource-dir", inc, "--file", "Scripts/Main.as", "--create-object", "Plain",
                        "--create-object", "Thing", "--json"]
    ran = dict(zip(cases, run_all(list(cases.values()))))

    # Includes: the order and the memory use follow from the files alone.
    code, source, out = ran["include"]
    if check(code == 0 and source and source["compiled"], "the include fixture builds:\n" + out):
        check(unique(source["sections"]) == expected, "sections %s, expected %s" % (source["sections"], expected))
        size = sum(os.path.getsize(os.path.join(inc, name)) for name in expected)
        check(source["memoryUse"] == size, "memory use %d, expected %d" % (source["memoryUse"], size))
        check(source["globals"]["trace"] == ["Main", "A", "B", "C"], "the included functions ran: %s" % source)
        check("INFO: Compiled script module Scripts/Main.as" in out, "compiled INFO line")

    for name, missing in REJECTED:
        file = "Scripts/%s.as" % name
        code, report, out = ran["rejected " + name]
        check(code == 1 and report and not report["compiled"], "%s does not load" % name)
        with open(os.path.join(rejected, file)) as f:
            check(directives(f.read()) == ([missing] if missing else []), "%s: transcribed directives" % name)
        if missing:
            check("Could not process all the include directives in %s: missing %s" % (file, missing) in errors(out),
                  "%s: missing include error:\n%s" % (name, out))
        else:
            check("Failed to compile script module " + file in errors(out), "%s: compile error:\n%s" % (name, out))
            check(not any("include directives" in e for e in errors(out)), "%s: no directive processed" % name)

    def call_result(key, declaration, arguments, expect_code=0):
        code, report, out = ran[key]
        check(code == expect_code, "%s %s exits %d:\n%s" % (declaration, arguments, expect_code, out))
        return report["globals"] if report else {}, out

    for number, (declaration, arguments, name, received) in enumerate(ARGUMENTS):
        values, out = call_result("argument %d" % number, declaration, arguments)
        check(values.get(name) == received, "%s %s: %s = %s, expected %s" % (declaration, arguments, name,
                                                                              values.get(name), received))
    for number, (declaration, arguments, error) in enumerate(REFUSED):
        values, out = call_result("refused %d" % number, declaration, arguments, expect_code=1)
        check(errors(out) == [error], "%s: errors %s, expected [%s]" % (declaration, errors(out), error))
        check(values.get("calls") == 0 and values.get("received") == "", "%s did not run" % declaration)

    # A script/engine call chain deeper than the nesting limit: the level at the limit is refused once.
    values, out = call_result("dive", "void dive(int)", ["int:0"])
    check(values.get("depth") == 63, "the chain ran levels 0 to 63: %s" % values.get("depth"))
    check(errors(out) == ["Script call refused: nesting level 64 reaches the limit of 64"], "one nesting error: %s"
          % errors(out))

    # The mask renderer's entry points, in a namespace.
    code, report, out = ran["mask engine"]
    check(code == 0 and report["globals"] == {"loaded": "masks/a/mask.json", "unloaded": True},
          "MaskEngine entry points: %s" % report)

    # Script objects: only classes that are ScriptObjects.
    code, report, out = ran["objects"]
    check(report["objects"] == [{"class": "Plain", "created": False}, {"class": "Thing", "created": True}],
          "objects: %s" % report)
    check(errors(out) == ["Script class Plain does not implement the ScriptObject interface"], "class error: %s"
          % errors(out))

    # Byte code: saved, then served in place of the removed source, only from a byte-code folder; every prefix cut
    # short in a folder of its own.
    code, _, out = ran["save"]
    with open(asc, "rb") as f:
        byte_code = f.read()
    check(code == 0 and byte_code[:4] == b"ASBC", "byte code starts with ASBC")
    os.remove(os.path.join(root, "Scripts", "Main.as"))
    outside = os.path.join(work, "outside")
    os.makedirs(outside)
    cases = [["--resource-dir", root, "--bytecode-folder", root, "--file", "Scripts/Main.as", "--call", "Start",
              "--json"],
             ["--resource-dir", root, "--bytecode-folder", outside, "--file", "Scripts/Main.as", "--json"]]
    lengths = list(range(7, len(byte_code), 7))
    for length in lengths:
        cut = os.path.join(work, "cut%d" % length)
        shutil.copytree(root, cut)
        with open(os.path.join(cut, "Scripts", "Main.asc"), "wb") as f:
            f.write(byte_code[:length])
        cases.append(["--resource-dir", cut, "--bytecode-folder", cut, "--file", "Scripts/Main.as", "--json"])
    ran = run_all(cases)
    code, loaded, out = ran[0]
    if check(code == 0 and loaded and loaded["compiled"], "byte code loads:\n" + out):
        check("INFO: Loaded script module Scripts/Main.asc from bytecode" in out, "byte-code INFO line")
        check(loaded["memoryUse"] == 0, "byte code uses no source memory")
        check(source and loaded["calls"] == source["calls"] and loaded["globals"] == source["globals"],
              "same results from byte code: %s vs %s" % (loaded, source))
    code, report, out = ran[1]
    check(code == 1 and not report["compiled"], "byte code outside the byte-code folders is refused")
    check("Refused byte code for script module Scripts/Main.asc: Scripts/Main.asc is not in a trusted byte-code folder"
          in errors(out), "refusal error:\n" + out)
    for length, (code, report, out) in zip(lengths, ran[2:]):
        check(code == 1 and report and not report["compiled"], "a %d-byte prefix fails to load: %s" % (length, out))
finally:
    shutil.rmtree(work)

if failures:
    print("\n".join("FAIL: " + f for f in failures))
    sys.exit(1)
print("script files: all checks passed")
