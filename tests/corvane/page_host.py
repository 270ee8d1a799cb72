"""One host program serving one plug-in whose page script is fed line by
line on a pipe, read back through the host's page log; and the pass/fail
list the host tests print.

Checks: check(ok, what) prints "ok"/"FAIL" and keeps the failures in
`failures`; finish(folder, passed) ends the test."""
import json
import os
import shutil
import subprocess
import sys
import time

WAIT = 15.0
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)


def finish(folder, passed, keep=False):
    """Ends the test: on failures with the tail of every host's output under
    `folder` and the failed checks (the folder kept), else with `passed`
    (the folder removed unless `keep`)."""
    if failures:
        for root, _, files in os.walk(folder):
            for f in sorted(files):
                if f.endswith((".out", ".err")):
                    print("---- " + os.path.join(root, f))
                    print(open(os.path.join(root, f), errors="replace").read()[-3000:])
        print("failed checks:\n  " + "\n  ".join(failures))
        print("kept in " + folder)
        sys.exit(1)
    if not keep:
        shutil.rmtree(folder, ignore_errors=True)
    print(passed)


def thread_names(pid):
    """The names (comm) of the process's threads now."""
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/comm" % (pid, task)) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return names


class Host:
    """The host reading its page script from a pipe, one line at a time."""

    def __init__(self, pphost, plugin, folder, name, host_env, extra=(), prefix=()):
        self.log = os.path.join(folder, name + ".log")
        self.err_path = os.path.join(folder, name + ".err")
        self.out = open(os.path.join(folder, name + ".out"), "w")
        self.err = open(self.err_path, "w")
        self.proc = subprocess.Popen([*prefix, pphost, "--plugin", plugin, "--page-log", self.log, *extra],
                                     stdin=subprocess.PIPE,
                                     stdout=self.out, stderr=self.err, env=host_env, text=True)

    def send(self, line):
        self.proc.stdin.write(line + "\n")
        self.proc.stdin.flush()

    def messages(self):
        try:
            return [json.loads(line) for line in open(self.log, encoding="utf-8")]
        except (OSError, ValueError):
            return []

    def page(self, command, after=0):
        """The plug-in's page messages named `command` logged after message number `after`."""
        return [m for m in self.messages() if m.get("dir") == "out" and m["n"] > after and
                isinstance(m.get("payload"), dict) and m["payload"].get("command") == command]

    def last(self):
        m = self.messages()
        return m[-1]["n"] if m else 0

    def wait(self, what, test, seconds=WAIT):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            got = test()
            if got:
                return got
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        check(False, what + " (timed out)")
        return None

    def reply(self, command):
        """Sends `command` as a request and returns the reply's payload."""
        before = self.last()
        self.send("callwait 1 " + json.dumps(command, separators=(",", ":")))

        def answered():
            for m in self.messages():
                if m["n"] > before and m.get("dir") == "out" and m.get("type") == 2:
                    return [m["payload"]]
            return None
        got = self.wait("reply to " + command["command"], answered)
        return got[0] if got else None

    def stderr(self):
        """What the host and the plug-in have written to standard error so far."""
        if not self.err.closed:
            self.err.flush()
        return open(self.err_path, encoding="utf-8", errors="replace").read()

    def start_page(self, folder, size=(320, 240), handshake=None):
        """The main instance of `size`, its handshake with the keys of
        `handshake` beside the instance type and data folder."""
        self.send("create 1")
        self.send("view 1 %d %d" % size)
        keys = dict(instance_type="main", voip_path=folder + "/data", **(handshake or {}))
        self.send("handshake 1 " + json.dumps(keys, separators=(",", ":")))
        self.send("expect-out 'successfully initialized Voip2 instance' 15000")

    def finish(self):
        self.send("destroy 1")
        self.proc.stdin.close()
        try:
            code = self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            code = -1
        self.out.close()
        self.err.close()
        return code
