#!/usr/bin/env python3
"""Runs kit_demo, reads its threads' kernel names with procps' ps while they
run, then checks the demo's JSON report with Python's json module."""
import json
import subprocess
import sys


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def main():
    demo = sys.argv[1]
    proc = subprocess.Popen([demo, "--hold"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            text=True)
    try:
        ready = json.loads(proc.stdout.readline())
        if ready.get("event") != "ready":
            fail("demo did not get ready: %r" % ready)
        pid = ready["pid"]
        ps = subprocess.run(["ps", "-T", "-o", "comm=", "-p", str(pid)], capture_output=True,
                            text=True, check=True)
        names = {line.strip() for line in ps.stdout.splitlines()}
        print("threads seen by ps:", sorted(names))
        for want in ("#voip.w", "#network", "#voip.net", "#v.h264e.sw.3"):
            if want not in names:
                fail("thread %s not shown by ps (saw %s)" % (want, sorted(names)))
        proc.stdin.write("go\n")
        proc.stdin.flush()
        done = json.loads(proc.stdout.readline())
        rc = proc.wait(timeout=300)
    finally:
        if proc.poll() is None:
            proc.kill()
    print(json.dumps(done))
    expect = {
        "event": "done",
        "received": 100000,
        "duplicates": 0,
        "out_of_order": 0,
        "send_result": 42,
        "nested_send_result": 1007,
        "dispatcher_bytes": 4096,
        "dispatcher_on_network": True,
        "delayed_order": [10, 50, 7000],
        "cleared_fired": False,
        "unknown_roles_null": True,
        "ok": True,
    }
    for key, value in expect.items():
        if done.get(key) != value:
            fail("%s: expected %r, got %r" % (key, value, done.get(key)))
    if rc != 0:
        fail("demo exited with %d" % rc)
    print("PASS")


if __name__ == "__main__":
    main()
