#!/usr/bin/python3
"""The script subsystem through script_runner's engine mode, judged from outside: the library it runs on, lines
and their log lines (regular expressions made from the subsystem's format strings), console commands sent as
events, the registration report, and runaway lines.

usage: script_runner_check.py SCRIPT_RUNNER
"""
import os
import re
import subprocess
import sys
import tempfile

RUNNER = sys.argv[1]

# The subsystem's format strings, and the log's level prefix.
MESSAGE = "%s:%d,%d %s"
EXCEPTION = "- Exception '%s' in '%s'\n%s"
CALLSTACK_HEAD = "AngelScript callstack:\n"
CALLSTACK_LEVEL = "\t%s:%s:%d,%d\n"
PENDING = "script API registration step %u (%s) is not available"
# The registration order every engine is set up in.
STEPS = ["ScriptFile::RegisterObject", "ScriptInstance::RegisterObject", "RegisterArray", "RegisterString",
         "RegisterDictionary", "RegisterScriptInterfaceAPI", "RegisterMathAPI", "RegisterCoreAPI", "RegisterIOAPI",
         "RegisterResourceAPI", "RegisterSceneAPI", "RegisterGraphicsAPI", "RegisterScriptAPI",
         "mask::RegisterMaskAPI"]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def pattern(fmt, **fixed):
    """A regular expression from a printf format: each conversion a group; named ones may be fixed by index."""
    out, group = "", 0
    for piece in re.split(r"(%[sdu])", fmt):
        if piece in ("%s", "%d", "%u"):
            value = fixed.get("g%d" % group)
            if value is not None:
                out += re.escape(value)
            else:
                out += {"%s": "(.*?)", "%d": r"(-?\d+)", "%u": r"(\d+)"}[piece]
            group += 1
        else:
            out += re.escape(piece)
    return out


def run(*args):
    done = subprocess.run([RUNNER, *args], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stdout + done.stderr


def log_messages(output, level):
    """The messages of one level, each with the lines that follow it up to the next log line or result."""
    messages, current = [], None
    for line in output.split("\n"):
        if re.match(r"^(DEBUG|INFO|WARNING|ERROR): |^line \d+: |^[A-Za-z]+=", line):
            current = None
            if line.startswith(level + ": "):
                current = [line[len(level) + 2:]]
                messages.append(current)
        elif current is not None:
            current.append(line)
    return ["\n".join(m).rstrip("\n") + "\n" for m in messages]


def results(stdout):
    return [(int(n), r == "true", float(ms)) for n, r, ms in re.findall(r"^line (\d+): (true|false) in ([\d.]+) ms$",
                                                                       stdout, re.M)]


# The library: the version this build expects, with native calling conventions.
code, stdout, _ = run("--library-info")
check(code == 0, "--library-info exits 0")
version = re.search(r"^version: (\S+)$", stdout, re.M)
options = re.search(r"^options: (.*)$", stdout, re.M)
check(version and version.group(1) == "2.35.1", "library version 2.35.1: " + stdout)
check(options and "AS_X64_GCC" in options.group(1).split(), "native x86-64 calls: " + stdout)
check(options and "AS_MAX_PORTABILITY" not in options.group(1).split(), "not a max-portability build: " + stdout)

# An exception: logged once behind the empty section with row and column, the wrapper's declaration, its call
# stack; the line still counts as run.
code, stdout, output = run("--line", "int a = 0; int b = 1 / a")
errors = log_messages(output, "ERROR")
check(code == 0 and results(stdout)[:1] and results(stdout)[0][1], "a line raising an exception exits 0")
if check(len(errors) == 1, "one ERROR for the exception: %r" % errors):
    head = re.match(pattern(MESSAGE, g0="", g3="") + pattern(EXCEPTION, g0="Divide by zero", g1="void f()") +
                    "(" + pattern(CALLSTACK_HEAD) + ")((?:" + pattern(CALLSTACK_LEVEL) + ")*)$", errors[0], re.S)
    if check(head, "exception message format: %r" % errors[0]):
        check(head.group(1) == "1", "the exception is on row 1: %r" % errors[0])
        levels = re.findall(pattern(CALLSTACK_LEVEL), head.group(5))
        check(len(levels) == 1 and levels[0][:3] == ("", "void f()", "1"), "one call-stack level in f: %r" % levels)

# A compile error: row 1 of the empty section, and the line did not run.
code, stdout, output = run("--line", "nosuch()")
errors = log_messages(output, "ERROR")
ran = results(stdout)
check(code == 1 and len(ran) == 1 and not ran[0][1], "a line that does not compile exits 1: %r" % stdout)
check(errors and re.match(pattern(MESSAGE, g0="", g1="1"), errors[0]), "compile error on row 1: %r" % errors)

# Console commands are executed only when addressed to "Script", exactly so.
raising = "int a = 0; int b = 1 / a"
for ident, runs in (("Script", True), ("script", False), ("FileSystem", False)):
    code, stdout, output = run("--send-event", "ConsoleCommand", "Id=string:" + ident, "Command=string:" + raising)
    errors = [e for e in log_messages(output, "ERROR") if "Divide by zero" in e]
    check(code == 0, "--send-event exits 0 for Id %s" % ident)
    check(len(errors) == (1 if runs else 0), "Id %s %s the command: %r" % (ident, "runs" if runs else "skips", errors))
    check(re.search(r"^Id=string:%s$" % ident, stdout, re.M), "event data printed after the send: %r" % stdout)

# A script handler of the event writes its result into the event data, which the sender prints after the send.
with tempfile.TemporaryDirectory() as folder:
    with open(os.path.join(folder, "Handler.as"), "w") as handler:
        handler.write('void OnCustom(StringHash type, VariantMap& data) { data["Result"] = "seen " + data["Id"].GetString(); }\n')
    done = subprocess.run([RUNNER, "--resource-dir", folder, "--file", "Handler.as", "--line",
                           'SubscribeToEvent("Custom", "OnCustom")', "--send-event", "Custom", "Id=string:x",
                           "Result=string:"], capture_output=True, text=True, timeout=120)
    check(done.returncode == 0 and re.search(r"^Result=string:seen x$", done.stdout, re.M),
          "the handler's Result is printed after the send: %r" % done.stdout)

# A line of no script file has no listener: the event functions do nothing, log nothing, and the queries are false.
code, stdout, output = run("--line", 'SubscribeToEvent("X", "NoSuchHandler"); SendEvent("X"); UnsubscribeFromAllEvents(); '
                           'if (HasSubscribedToEvent("X") || HasSubscribedToEvent(time, "X")) { int z = 0; z = 1 / z; }')
check(code == 0 and not log_messages(output, "ERROR"), "event functions without a listener are silent: %r" % output)

# The registration report: the 14 steps in order, each done or pending, with the pending ones in the log.
code, stdout, output = run("--registration-report")
steps = re.findall(r"^step (\d+) (\S+): (done|pending)$", stdout, re.M)
check(code == 0, "--registration-report exits 0")
check([(int(n), name) for n, name, _ in steps] == list(enumerate(STEPS, 1)), "the 14 steps in order: %r" % steps)
check(re.search(r"^registration errors: 0$", stdout, re.M), "no registration errors: " + stdout)
warnings = log_messages(output, "WARNING")
for n, name, state in steps:
    logged = any(re.match(pattern(PENDING, g0=n, g1=name), w) for w in warnings)
    check(logged == (state == "pending"), "step %s %s is logged as not available only when pending" % (n, name))
for done in ("ScriptFile::RegisterObject", "ScriptInstance::RegisterObject", "RegisterArray", "RegisterString", "RegisterDictionary", "RegisterScriptInterfaceAPI"):
    check((STEPS.index(done) + 1, done, "done") in [(int(n), a, s) for n, a, s in steps], done + " is done")

# A runaway loop ends with one ERROR once its budget is spent, and the next line runs.
code, stdout, output = run("--budget-ms", "200", "--line", "while(true){}", "--line", "int ok = 1")
errors = log_messages(output, "ERROR")
ran = results(stdout)
check(code == 0, "an aborted loop still counts as run")
check(len(errors) == 1 and "budget 200 ms" in errors[0], "one ERROR for the aborted loop: %r" % errors)
check(len(ran) == 2 and ran[0][1] and ran[0][2] >= 200 and ran[1][1], "the loop ran its budget, the next line ran: %r" % ran)

# Endless recursion raises the engine's "Stack overflow" at the call-stack limit, well within a second.
code, stdout, output = run("--define", "int r(int n) { return r(n + 1) + 1; }", "--line", "r(0)", "--line", "int ok = 1")
errors = log_messages(output, "ERROR")
ran = results(stdout)
check(code == 0 and len(ran) == 2 and ran[1][1], "the line after the recursion runs: %r" % ran)
check(ran and ran[0][2] < 1000, "the recursion ends within a second: %r" % ran)
if check(len(errors) == 1, "one ERROR for the recursion: %d" % len(errors)):
    head = re.match(pattern(MESSAGE) + "$", errors[0].split("\n")[0])
    check(head and "- Exception 'Stack overflow' in 'int r(int)'" == head.group(4), "stack overflow in r: %r"
          % errors[0][:200])
    levels = re.findall(pattern(CALLSTACK_LEVEL), errors[0])
    check(900 <= len(levels) <= 1001, "the call stack stops at about 1000 levels: %d" % len(levels))

if failures:
    print("\n".join("FAIL: " + f for f in failures))
    sys.exit(1)
print("script runner checks passed")
