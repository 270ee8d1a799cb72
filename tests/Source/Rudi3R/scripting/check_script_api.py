#!/usr/bin/python3
"""The script runtime's own script API through script_runner, judged from outside.

Usage: check_script_api.py RUNNER DECLARATIONS GLOBALS DATA_DIR

- The registry (--registered): "ScriptFile", "ScriptInstance" and "Script" in that order with the behaviours,
  factories and methods of DECLARATIONS, the script-object methods at the end of "Node" and "Scene", "DumpMode" and
  the step's globals in order (GLOBALS); no registration error, no message but the notices of steps this build lacks.
- Spawn.as in a scene for two frames (--scene --file Spawn.as --call 'void main()' --frames 2 --json): every row
  of the table below, in order and at its frame, and the log's errors exactly as listed (one per refused name or
  argument, the watchdog's cut), the process ending cleanly under the sanitizer.
- A script file a script names "../x.as" or "/tmp/x.as" is refused with one error and stops the function there.
- script.DumpAPI(C_HEADER) run from a line writes the same bytes as the dump made from C++ (--dump-api C_HEADER).
"""
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_io  # noqa: E402
from check_binding_registry import held, read_declarations  # noqa: E402
from check_io import FAILURES, fail, normalise, report  # noqa: E402

PENDING_STEP = re.compile(r"^WARNING: script API registration step \d+ \(.*\) is not available$")
LOG_LINE = re.compile(r"^(DEBUG|INFO|WARNING|ERROR): ")
REFUSED_NAME = ('ERROR: Script file name %s refused: scripts name files inside the resource folders only (no '
                'absolute name, ".." or backslash)')

# (frame, trace text) in the order the scenario writes them.
SPAWN_ROWS = [(0, r) for r in [
    "default scene true", "main self is null true", "script file true",
    "reuse empty instance true", "add when all have objects true", "script object is the first true",
    "base finds derived true", "unrelated by name true", "no such class by name true", "scene finds derived true",
    "missing class gives null true", "failed instance stays true", "class without interface gives null true",
    "failed instance reused true", "named lookup skips objectless true",
    "by file name true", "refused dotdot true", "refused absolute true", "refused backslash true",
    "file named plainly true", "no components from refusals true",
    "no arguments", "execute without parameters true", "takes int 7", "execute with parameters true",
    "instance is a base true", "method self is instance true", "global function self is null true",
    "instance execute true",
    "foreign to map refused true", "foreign to node refused true", "foreign through instance refused true",
    "line ran", "script execute true", "console commands switch true", "default script file true",
]] + [
    # The instance's delayed call runs in its scene's update, the file's on the frame's Update event; the removed
    # component and node finish their method; the spinner is cut in frame 1 and runs again in frame 2.
    (1, "instance tick self=this"),
    (1, "remover removed, self kept, on a node no more"),
    (1, "node remover ran to its end"),
    (1, "spinner frame 1"),
    (1, "file tick self=null"),
    (2, "spinner frame 2"),
]

SPAWN_PROBLEMS = [
    "ERROR: Failed to create object of class NoSuchClass from Spawn.as",
    "ERROR: Script class Plain does not implement the ScriptObject interface",
    "ERROR: Failed to create object of class Plain from Spawn.as",
    REFUSED_NAME % "../scriptapi/Spawn.as",
    REFUSED_NAME % "/etc/passwd",
    REFUSED_NAME % "sub\\Spawn.as",
    "ERROR: Script call of void TakesMap(VariantMap&inout) refused: argument 0 takes VariantMap, not a Variant of "
    "type VoidPtr",
    "ERROR: Script call of void TakesNode(Node@) refused: argument 0 takes Node@, not a Variant of type VoidPtr",
    "ERROR: Script call of void Derived::TakesMap(VariantMap&inout) refused: argument 0 takes VariantMap, not a "
    "Variant of type VoidPtr",
    "ERROR: Script aborted after 300 ms (budget 300 ms) in 'void f()'",
    # The delayed call a script queued with the same variant, refused when it comes due.
    "ERROR: Script call of void TakesMap(VariantMap&inout) refused: argument 0 takes VariantMap, not a Variant of "
    "type VoidPtr",
]


# The watchdog cuts a runaway line once its budget has passed, as soon as its line callback looks: on a busy machine
# that is a little later.
WATCHDOG = re.compile(r"(ERROR: Script aborted after )(\d+)( ms \(budget )(\d+)( ms\) in .*)")
WATCHDOG_LATE_MS = 1000


def watchdog_line(line):
    """The watchdog's line with its elapsed time as the budget when it lies from the budget to a second past it,
    so that the line is judged against its budget and not to the millisecond."""
    m = WATCHDOG.fullmatch(line)
    if not m or not int(m.group(4)) <= int(m.group(2)) <= int(m.group(4)) + WATCHDOG_LATE_MS:
        return line
    return m.group(1) + m.group(4) + m.group(3) + m.group(4) + m.group(5)


def run(runner, *args, cwd=None):
    done = check_io.run(runner, *args, cwd=cwd)
    if "Sanitizer" in done.stderr or done.returncode < 0 or done.returncode > 2:
        fail("%s %s ended badly (%d): %s" % (runner, " ".join(args), done.returncode, done.stderr[-3000:]))
    return done


def read_globals(path):
    tails, enums, functions = {}, {}, []
    current = None
    for raw in open(path, encoding="utf-8"):
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        if current is None:
            current = (line.split() + [""])[:2] + [[]]
        elif line == "end":
            kind, name, body = current
            if kind == "tail":
                tails[name] = [normalise(r.split(" ", 1)[1]) for r in body]
            elif kind == "enum":
                enums[name] = [(n, int(v)) for n, v in (r.split() for r in body)]
            else:
                functions = [normalise((r.split(" ", 1)[1])) for r in body]
            current = None
        else:
            current[2].append(line)
    return tails, enums, functions


def check_registry(runner, declarations, globals_path):
    done = run(runner, "--registered")
    registry = json.loads(done.stdout)
    if registry["registrationErrors"]:
        fail("%d registration errors" % registry["registrationErrors"])
    for message in registry["messages"]:
        if not PENDING_STEP.match(message["text"]):
            fail("registration message: " + message["text"])
    expected = read_declarations(declarations)
    types = {t["name"]: t for t in registry["objectTypes"]}
    order = [t["name"] for t in registry["objectTypes"] if t["name"] in expected]
    if order != list(expected):
        fail("types registered in the order %r" % order)
    for name, lines in expected.items():
        if name not in types:
            fail("%s not registered" % name)
            continue
        if types[name]["flags"] != 1 or types[name]["size"] != 0:
            fail("%s is not a plain reference type: flags %d" % (name, types[name]["flags"]))
        found = held(types[name])
        for kind in ("behaviour", "factory", "method"):
            want = [(k, normalise(d)) for k, d in lines if k.startswith(kind)]
            got = [(k, normalise(d)) for k, d in found if k.startswith(kind)]
            if kind == "behaviour":
                want, got = sorted(want), sorted(got)
            if want != got:
                fail("%s %ss: extra %r, missing %r%s" % (name, kind, [g for g in got if g not in want],
                                                         [w for w in want if w not in got],
                                                         "" if sorted(want) != sorted(got) else " (order)"))
    tails, enums, functions = read_globals(globals_path)
    for name, want in tails.items():
        got = [normalise(m) for m in types.get(name, {"methods": []})["methods"]]
        if got[-len(want):] != want:
            fail("%s does not end with the script-object methods: %r" % (name, got[-len(want):]))
    registered_enums = {e["name"]: [(v["name"], v["value"]) for v in e["values"]] for e in registry["enums"]}
    for name, want in enums.items():
        if registered_enums.get(name) != want:
            fail("enum %s is %r" % (name, registered_enums.get(name)))
    got = [normalise((f["declaration"])) for f in registry["globalFunctions"]]
    start = got.index(functions[0]) if functions[0] in got else -1
    if start < 0 or got[start:start + len(functions)] != functions:
        fail("globals are not the step's in order: %r" % got[max(start, 0):max(start, 0) + len(functions)])


def check_spawn(runner, data):
    done = run(runner, "--resource-dir", data, "--budget-ms", "300", "--scene", "--file", "Spawn.as", "--call",
               "void main()", "--frames", "2", "--json", cwd=data)
    if done.returncode != 0:
        fail("the scenario exited %d" % done.returncode)
    result = report(done)
    got = [(t["frame"], t["text"]) for t in result["trace"]]
    for i, (want, have) in enumerate(zip(SPAWN_ROWS + [None] * len(got), got + [None] * len(SPAWN_ROWS))):
        if want is None and have is None:
            break
        if want != have:
            fail("row %d is %r, want %r" % (i, have, want))
            break
    problems = [watchdog_line(p.split("\n")[0]) for p in result["problems"]]
    if problems != SPAWN_PROBLEMS:
        fail("log problems differ: extra %r, missing %r" % ([p for p in problems if p not in SPAWN_PROBLEMS],
                                                            [p for p in SPAWN_PROBLEMS if p not in problems]))


def check_named_files(runner, data):
    for function, name in (("NameDotDot", "../x.as"), ("NameAbsolute", "/tmp/x.as")):
        done = run(runner, "--resource-dir", data, "--scene", "--file", "Spawn.as", "--call", "void %s()" % function,
                   "--json", cwd=data)
        result = report(done)
        errors = [p for p in result["problems"] if p.startswith("ERROR")]
        if len(errors) != 1 or ("Script file name %s refused" % name) not in errors[0]:
            fail("ScriptFile(%r) gave the errors %r" % (name, errors))
        if any(t["text"].startswith("named ") for t in result["trace"]):
            fail("ScriptFile(%r) went on after the refusal" % name)


def check_dump(runner):
    cxx = run(runner, "--dump-api", "C_HEADER").stdout
    lines = run(runner, "--line", "script.DumpAPI(C_HEADER)").stdout
    start = lines.find(cxx[:200]) if cxx else -1
    if not cxx or start < 0:
        fail("the script's dump does not start like the C++ one")
        return
    before, dumped, after = lines[:start], lines[start:start + len(cxx)], lines[start + len(cxx):]
    if dumped != cxx:
        fail("the script's dump differs from the C++ one")
    if any(not LOG_LINE.match(l) for l in before.splitlines()) or \
            not re.fullmatch(r"line 1: true in [0-9.]+ ms\n", after):
        fail("the script's dump has more around it: %r ... %r" % (before[-300:], after[:300]))


def main():
    if len(sys.argv) != 5:
        raise SystemExit(__doc__)
    runner, declarations, globals_path, data = (os.path.abspath(a) for a in sys.argv[1:])
    check_registry(runner, declarations, globals_path)
    check_spawn(runner, data)
    check_named_files(runner, data)
    check_dump(runner)
    if FAILURES:
        return 1
    print("script API: registry as declared, the spawn scenario's %d rows, refused names, the script's dump" %
          len(SPAWN_ROWS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
