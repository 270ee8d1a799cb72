"""Many script_runner runs in one process (script_runner --batch), each case's result handed back as subprocess.run
gives it: a sanitizer build pays its start and its leak check at exit once for the batch instead of once a run.

run_batch(runner, cases) returns (results, problem): one CompletedProcess per case (its exit status, standard output
and error as the case alone would have printed them), and None or the text of what went wrong with the batch as a
whole: a leak found at exit, a case that ended the process (the cases after it did not run; their status is -1), a
case the batch could not be given. A checker fails on a problem exactly as on a case that fails.
"""
import os
import subprocess
import tempfile


def run_batch(runner, cases, env=None, text=False, timeout=280):
    cases = [list(map(str, case)) for case in cases]
    with tempfile.TemporaryDirectory(prefix="runner_batch_") as out:
        for case in cases:
            if any("\t" in argument or "\n" in argument for argument in case):
                return [], "a batch case cannot hold a tab or a line break: %s" % case
        listing = os.path.join(out, "cases")
        with open(listing, "w") as f:
            f.write("".join("\t".join(case) + "\n" for case in cases))
        batch = subprocess.run([runner, "--batch", listing, out], env=env, capture_output=True, timeout=timeout)
        results, missing = [], []
        for number, case in enumerate(cases):
            base = os.path.join(out, str(number))
            streams = []
            for suffix in ("out", "err"):
                try:
                    with open(base + "." + suffix, "rb") as f:
                        streams.append(f.read())
                except FileNotFoundError:
                    streams.append(b"")
            try:
                with open(base + ".status") as f:
                    status = int(f.read())
            except (FileNotFoundError, ValueError):
                status = -1
                missing.append(number)
            if text:
                streams = [stream.decode(errors="replace") for stream in streams]
            results.append(subprocess.CompletedProcess([runner, *case], status, *streams))
    problem = None
    if batch.returncode != 0 or missing:
        problem = "the batch of %d cases exited %d, %d cases without a status (first %s):\n%s" % (
            len(cases), batch.returncode, len(missing), cases[missing[0]] if missing else "-",
            batch.stderr.decode(errors="replace")[-3000:])
    return results, problem
