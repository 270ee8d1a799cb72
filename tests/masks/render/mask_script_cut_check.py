#!/usr/bin/python3
"""Script code the engine runs by itself is cut like a call: through script_runner and through the mask renderer.

  mask_script_cut_check.py SCRIPT_RUNNER MASK_RENDER_CLI ASSET_DIR

Each hostile script runs where the engine, not a call, starts it: a global initialiser that loops (run by the
build), a destructor that loops in a global (run when the module goes), one in an object only a cycle holds (run by
the garbage collector, alone or among 2,000 left for the script engine's discard), and a chain of 40,000 linked
objects (whose collection took time quadratic in its length).
Each must end within its cut + 1 s of a harmless script's run, with one "Script aborted" line for the loops and none
for the chain's collection (a slow machine may cut its building, in the script's own code); script_runner then exits
with its error status for the loops and for a cut building (0 for the chain otherwise), and the renderer loads the
next mask. LeakSanitizer judges that nothing the discarded scripts held is left."""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../Source/Rudi3R/Graphics"))
from gfxcheck import Checker, Xvfb, run_watched  # noqa: E402

SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/lsan.supp")
RUNNER_BUDGET_MS = 300
MASK_BUDGET_MS = 200
CHAIN = 40000
CYCLES = 2000

# name, the script's own code, what LoadMask (or script_runner's Main) does, whether the watchdog must cut it.
CASES = [
    ("global initialiser", "int Forever() { for (;;) {} return 1; }\nint g = Forever();\n", "", True),
    ("destructor of a global", "class Bad { ~Bad() { for (;;) {} } }\nBad g;\n", "", True),
    ("destructor run by the collector", "class Bad { Bad@ self; ~Bad() { for (;;) {} } }\n",
     "Bad b; @b.self = b;", True),
    # More than the subsystem collects when a file goes: they wait for the script engine's discard. A global holds
    # them until then, so that none is garbage while the script runs.
    ("destructors of %d objects only cycles hold" % CYCLES,
     "class Bad { Bad@ self; ~Bad() { for (;;) {} } }\nArray<Bad@> kept;\n",
     "for (int i = 0; i < %d; ++i) { Bad b; @b.self = b; kept.Push(b); }" % CYCLES, True),
    ("chain of %d links" % CHAIN, "class Link { Link@ next; }\nLink@ head;\n",
     "for (int i = 0; i < %d; ++i) { Link l; @l.next = head; @head = l; }" % CHAIN, False),
]
HARMLESS = ("harmless", "int g = 1;\n", "", False)


def runner_script(case):
    return case[1] + "void Main() { %s }\n" % case[2]


def loader(case):
    return case[1] + "namespace MaskEngine { void LoadMask(String d) { %s } }\n" % case[2]


def aborted(lines):
    return [l for l in lines if "Script aborted after" in l]


# The chain is built by the script under the same cut: on a slow machine its building may be cut (in the script's own
# code, the chain then shorter), never its collection.
BUILDING = re.compile(r"Script aborted after \d+ ms \(budget \d+ ms\) in '(Link@ Link\(\)|void Main\(\)|"
                      r"void (MaskEngine::)?LoadMask\(String\))'$")


def cut_building(cut):
    return len(cut) == 1 and bool(BUILDING.search(cut[0]))


def timed(checker, command):
    """The command's result and its wall time, with the sanitizers' suppressions."""
    environment = checker.env()
    environment.setdefault("LSAN_OPTIONS", "suppressions=%s:print_suppressions=0" % SUPPRESSIONS)
    start = time.monotonic()
    result = run_watched(command, 120, env=environment)
    return result, time.monotonic() - start


def main():
    runner, cli, assets = sys.argv[1:] if len(sys.argv) == 4 else sys.exit(__doc__)
    checker = Checker(cli)
    tmp = checker.tmp

    # script_runner: the file is built, Main called, and everything cleared before the runner exits.
    scripts = os.path.join(tmp, "scripts")
    os.makedirs(scripts)

    def run_script(case, index):
        name = "case%d.as" % index
        with open(os.path.join(scripts, name), "w") as f:
            f.write(runner_script(case))
        return timed(checker, [runner, "--resource-dir", scripts, "--file", name, "--budget-ms", str(RUNNER_BUDGET_MS),
                      "--call", "Main"])

    base, base_time = run_script(HARMLESS, 0)
    checker.check(base.returncode == 0 and not aborted(base.stdout.splitlines()), "script_runner: a harmless file",
                  base.stdout.splitlines())
    for index, case in enumerate(CASES, 1):
        result, elapsed = run_script(case, index)
        lines = result.stdout.splitlines()
        cut = aborted(lines)
        within = elapsed <= base_time + RUNNER_BUDGET_MS / 1000.0 + 1.0
        if case[3]:
            checker.check(len(cut) == 1 and ("budget %d ms" % RUNNER_BUDGET_MS) in cut[0] and result.returncode == 1
                          and within, "script_runner: %s cut in %.2f s (harmless %.2f s), exit %d"
                          % (case[0], elapsed, base_time, result.returncode), lines)
        else:
            checker.check((not cut and result.returncode == 0 or cut_building(cut) and result.returncode == 1)
                          and within, "script_runner: %s cleared in %.2f s (harmless %.2f s)%s"
                          % (case[0], elapsed, base_time, ", its building cut" if cut else ""), lines)

    # The renderer: each hostile mask loaded and cleared, then a harmless one loaded; the tool exits 0 when all went.
    masks = os.path.join(tmp, "masks")

    def make_mask(name, case):
        folder = os.path.join(masks, name)
        os.makedirs(os.path.join(folder, "ScriptEngine"))
        with open(os.path.join(folder, "mask.json"), "w") as f:
            f.write("{}")
        with open(os.path.join(folder, "ScriptEngine", "Load.as"), "w") as f:
            f.write(loader(case))
        return os.path.join(folder, "mask.json")

    with Xvfb() as xvfb:
        checker.display = xvfb.display
        plain = make_mask("plain", HARMLESS)

        def render(mask):
            result, elapsed = timed(checker, [cli, "--assets", assets, "--load", mask, "--clear", "--load", plain, "--log", "2"])
            lines = result.stdout.splitlines()
            statuses = [int(m.group(1)) for m in (re.match(r"load .*: status (\d+)$", l) for l in lines) if m]
            return result, elapsed, lines, statuses

        base, base_time, lines, statuses = render(plain)
        checker.check(base.returncode == 0 and statuses == [0, 0] and not aborted(lines), "renderer: a harmless mask",
                      lines)
        for index, case in enumerate(CASES, 1):
            result, elapsed, lines, statuses = render(make_mask("case%d" % index, case))
            cut = aborted(lines)
            within = elapsed <= base_time + MASK_BUDGET_MS / 1000.0 + 1.0
            # The global initialiser fails the load; the others load and are cut (or not) while they are cleared.
            first = 2 if case[0] == "global initialiser" else 0
            ok = result.returncode == 0 and statuses == [first, 0] and within
            if case[3]:
                ok = ok and len(cut) == 1 and ("budget %d ms" % MASK_BUDGET_MS) in cut[0]
            else:
                ok = ok and (not cut or cut_building(cut))
            checker.check(ok, "renderer: %s in %.2f s (harmless %.2f s), the next mask loads%s"
                          % (case[0], elapsed, base_time, ", its building cut" if cut and not case[3] else ""), lines)
    checker.finish()


if __name__ == "__main__":
    main()
