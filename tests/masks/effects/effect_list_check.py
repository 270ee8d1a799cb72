#!/usr/bin/python3
"""Effect lists through mask_render_cli on a private Xvfb: a mask.json "effect_list" and --effects FILE.

  effect_list_check.py MASK_RENDER_CLI ASSET_DIR

A table of bad effect lists gives each its one error text and a failed load or list, never a crash (the sanitizers
watch the run); disabled and unnamed elements load; masks without the key load as before. --dump-render-path prints
the renderer's default render path, which xmllint must read and whose commands must be those of the mask start-up
path."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../Source/Rudi3R/Graphics"))
from gfxcheck import Checker, Xvfb, run_watched  # noqa: E402

SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/lsan.supp")


def make_mask(root, name, description):
    """A mask folder holding only its description: the assets' loader script runs it."""
    folder = os.path.join(root, name)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "mask.json")
    with open(path, "w") as f:
        json.dump(description, f)
    return path

BAD_LISTS = [
    ([{"name": "sparkle"}], "Invalid effect name: 'sparkle'"),
    ([{"name": 7}], "Invalid effect name: ''"),
    ([{"name": "patch", "nface": 2}], "Failed to init effect 'patch' : nface is out of range"),
    ([{"name": "light", "nface": -1}], "Failed to init effect 'light' : nface is out of range"),
]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    cli, assets = sys.argv[1:]
    checker = Checker(cli)
    masks = os.path.join(checker.tmp, "masks")

    def cli_run(args):
        environment = checker.env()
        environment.setdefault("LSAN_OPTIONS", "suppressions=%s:print_suppressions=0" % SUPPRESSIONS)
        result = run_watched([cli, "--assets", assets, "--log", "1"] + args, 120, env=environment)
        return result.returncode, result.stdout.splitlines()

    with Xvfb() as xvfb:
        checker.display = xvfb.display
        plain = make_mask(masks, "plain", {"num_faces": 1})
        skipped = make_mask(masks, "skipped", {"effect_list": [{"name": "patch", "disabled": True}, {"nface": 1}]})
        code, lines = cli_run(["--load", plain, "--load", skipped])
        statuses = [line for line in lines if line.startswith("load ")]
        checker.check(code == 0 and len(statuses) == 2 and all(s.endswith("status 0") for s in statuses)
                      and not any(line.startswith("ERROR") for line in lines),
                      "disabled and unnamed effects are skipped without a message", lines)

        for i, (effects, text) in enumerate(BAD_LISTS):
            path = make_mask(masks, "bad%d" % i, {"effect_list": effects})
            code, lines = cli_run(["--load", path, "--load", plain])
            errors = [line for line in lines if line.startswith("ERROR")]
            statuses = [line.rsplit(" ", 1)[-1] for line in lines if line.startswith("load ")]
            checker.check(code == 0 and errors == ["ERROR: " + text, "ERROR: Failed to init effects"]
                          and statuses == ["2", "0"],
                          "mask.json %s: %r, the load fails and the next works" % (json.dumps(effects), text), lines)

            listing = os.path.join(checker.tmp, "effects%d.json" % i)
            with open(listing, "w") as f:
                json.dump(effects if i % 2 else {"effect_list": effects}, f)
            code, lines = cli_run(["--load", plain, "--effects", listing])
            errors = [line for line in lines if line.startswith("ERROR")]
            checker.check(code == 1 and errors == ["ERROR: " + text] and "effects: failed, 0 in the list" in lines,
                          "--effects %s: %r once" % (json.dumps(effects), text), lines)

        broken = os.path.join(checker.tmp, "broken.json")
        with open(broken, "w") as f:
            f.write('[{"name": "patch"')
        code, lines = cli_run(["--load", plain, "--effects", broken])
        checker.check(code == 1 and "effects: failed, 0 in the list" in lines, "a truncated effect file fails", lines)

        code, lines = cli_run(["--load", plain, "--dump-render-path"])
        start = lines.index("<renderpath>") if "<renderpath>" in lines else -1
        end = lines.index("</renderpath>") if "</renderpath>" in lines else -1
        dump = "\n".join(lines[start:end + 1]) if 0 <= start < end else ""
        lint = subprocess.run(["xmllint", "--xpath", "//command/@tag", "-"], input=dump, text=True,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        with open(os.path.join(assets, "RenderPaths", "init_pass.xml")) as f:
            wanted = subprocess.run(["xmllint", "--xpath", "//command/@tag", "-"], input=f.read(), text=True,
                                    stdout=subprocess.PIPE, timeout=60).stdout
        checker.check(code == 0 and lint.returncode == 0 and lint.stdout.split() == wanted.split(),
                      "--dump-render-path: xmllint reads it, the start-up path's command tags", lines + [lint.stdout])
    sys.exit(1 if checker.failures else 0)


if __name__ == "__main__":
    main()
