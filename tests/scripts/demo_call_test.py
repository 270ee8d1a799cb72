#!/usr/bin/python3
"""The demo's call part (scripts/demo_call.sh, not the build) with a short
call: both sides hear the other's keys, and no session event line names a
medium the call did not carry (a voice call prints no video path). The event
printer is also held to a video call's page log, where the video lines stay.

usage: demo_call_test.py PPHOST PLUGIN WORK_DIR"""
import json
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# An event line: "   27  video over UDP (peer bob)".
EVENT = re.compile(r"^\s+(\d+)\s+(.*) \(peer \S+\)$")

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def page_log(path, events):
    with open(path, "w") as f:
        for e in events:
            f.write(json.dumps({"dir": "out", "payload": {"command": "voip_sessionEvent", "session_event": e,
                                                          "user_id": "peer"}}) + "\n")
        f.write('{"dir": "out", "payload": {"comm')  # a line cut while being written


def main():
    pphost, plugin, work = sys.argv[1:4]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    # The printer alone: a voice call's page logs with the transport's video
    # path events, then a video call's.
    printer = os.path.join(ROOT, "scripts", "demo_events.py")
    page_log(os.path.join(work, "a.log"), [0, 4, 21, 23, 27, 30, 40, 142])
    page_log(os.path.join(work, "b.log"), [2, 6, 21, 23, 27, 30, 40, 128])
    out = subprocess.run(["/usr/bin/python3", printer, os.path.join(work, "a.log"), os.path.join(work, "b.log")],
                         capture_output=True, text=True, check=True).stdout
    printed = [int(m.group(1)) for m in map(EVENT.match, out.splitlines()) if m]
    check(27 not in printed and printed.count(23) == 2, f"voice call: video path left out, audio path kept "
                                                         f"({printed})")
    page_log(os.path.join(work, "a.log"), [1, 5, 21, 23, 27, 30, 40, 42, 142])
    out = subprocess.run(["/usr/bin/python3", printer, os.path.join(work, "a.log"), os.path.join(work, "b.log")],
                         capture_output=True, text=True, check=True).stdout
    printed = [int(m.group(1)) for m in map(EVENT.match, out.splitlines()) if m]
    check(printed.count(27) == 2 and 42 in printed, f"video call: the video lines stay ({printed})")

    # The demo's call part, short.
    proc = subprocess.run(["bash", os.path.join(ROOT, "scripts", "demo_call.sh"), pphost, plugin,
                           os.path.join(work, "call"), "--short"], capture_output=True, text=True, timeout=240)
    print(proc.stdout)
    # How the call sounded is the voice call test's business (the demo's exit
    # status carries it); this one holds the demo to what it prints.
    lines = proc.stdout.splitlines()
    check(any("passed, 0 failed" in l for l in lines if l.startswith("-- alice's script"))
          and any("passed, 0 failed" in l for l in lines if l.startswith("-- bob's script")),
          f"both pages' scripts ran the call through (demo exit status {proc.returncode}; "
          f"{proc.stderr.strip()[-300:]})")
    events = [(m.group(1), m.group(2)) for m in map(EVENT.match, lines) if m]
    codes = [int(code) for code, _ in events]
    check(codes.count(21) == 2 and codes.count(30) == 2, f"each side's session events are printed, connected and "
                                                         f"secure among them ({codes})")
    named = [f"{code} {text}" for code, text in events if "video" in text]
    check(not named, f"no event line names video, which the call does not carry ({named})")
    check(any(re.search(r"alice\s+heard bob's keys", l) for l in lines) and
          any(re.search(r"bob\s+heard alice's keys", l) for l in lines), "both sides' keys are reported")
    print(f"{len(failures)} failed" if failures else "all passed")
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
