"""Shared helpers of the graphics checks: a private Xvfb server, gfxprobe runs and apitrace records."""

import os
import subprocess
import sys
import tempfile


def _descendants(pid):
    """pid and every process below it, parents first."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            children.setdefault(ppid, []).append(int(entry))
    order, todo = [], [pid]
    while todo:
        p = todo.pop(0)
        order.append(p)
        todo.extend(children.get(p, []))
    return order


def run_watched(command, timeout, also=(), **kwargs):
    """subprocess.run with stdout captured; when the command outlives its time-out, every thread of every process
    under it (and of the processes in also, e.g. the X server) is printed (gdb) before the tree is killed and
    TimeoutExpired raised, so a hang leaves its stacks."""
    proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kwargs)
    try:
        out, _ = proc.communicate(timeout=timeout)
        return subprocess.CompletedProcess(command, proc.returncode, out, None)
    except subprocess.TimeoutExpired:
        tree = _descendants(proc.pid)
        print("     %s still runs after %d s; stacks of processes %s:" % (command[0], timeout, tree), flush=True)
        for pid in tree + list(also):
            try:
                stacks = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "thread apply all bt 30"],
                                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                        timeout=60).stdout
            except (OSError, subprocess.TimeoutExpired) as e:
                stacks = "gdb: %s" % e
            print("     --- process %d" % pid)
            for line in stacks.splitlines():
                if line.startswith(("#", "Thread")):
                    print("     | " + line)
        for pid in reversed(tree):
            try:
                os.kill(pid, 9)
            except OSError:
                pass
        out, _ = proc.communicate()
        print("     output so far:\n" + "\n".join("     | " + l for l in (out or "").splitlines()[-20:]), flush=True)
        raise


class Xvfb:
    """Starts Xvfb on a free display for the life of a with-block."""

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            # Only the abstract socket, which belongs to this network namespace, and no reset. Servers in other
            # namespaces cannot see it and may pick the same display; each then replaces the other's socket file
            # in the one /tmp, and a server that re-creates its lost file socket while resetting after its last
            # client left stops serving the next client (which waits for ever in the connection set-up).
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "640x480x24", "-nolisten", "tcp",
             "-nolisten", "unix", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.proc.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Checker:
    def __init__(self, probe):
        self.probe = probe
        self.failures = 0
        self.tmp = tempfile.mkdtemp(prefix="gfxcheck_")
        self.display = None

    def env(self, extra=None):
        env = dict(os.environ)
        env.update({"LIBGL_ALWAYS_SOFTWARE": "1", "GALLIUM_DRIVER": "llvmpipe", "LP_NUM_THREADS": "2",
                    "MESA_SHADER_CACHE_DISABLE": "true", "XDG_RUNTIME_DIR": self.tmp})
        if self.display:
            env["DISPLAY"] = self.display
        env.update(extra or {})
        return env

    def run(self, args, extra_env=None, trace=None):
        """Runs gfxprobe (under apitrace when a trace file is named); returns its output lines."""
        command = [self.probe] + args
        env = self.env(extra_env)
        if trace:
            command = ["apitrace", "trace", "--api", "egl" if "--egl" in args else "gl", "-o", trace] + command
            # The sanitizer runtime is not first in the preload order under apitrace.
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0"
        result = run_watched(command, 120, env=env)
        lines = result.stdout.splitlines()
        self.check(result.returncode == 0, "%s exits 0 (got %d)" % (" ".join(args), result.returncode), lines)
        return lines

    def dump(self, trace, blobs=False):
        """The trace's calls, one per line, without the address look-ups."""
        args = ["apitrace", "dump", "-v", "--color=never"]
        if blobs:
            args.append("--blobs")
        out = subprocess.run(args + [trace], stdout=subprocess.PIPE, text=True, check=True,
                             cwd=self.tmp, timeout=120).stdout
        return [l for l in out.splitlines() if l[:1].isdigit() and "GetProcAddress" not in l]

    def check(self, ok, what, context=None):
        if ok:
            print("ok   " + what)
            return
        self.failures += 1
        print("FAIL " + what)
        for line in (context or [])[-30:]:
            print("     | " + line)

    def finish(self):
        subprocess.run(["rm", "-rf", self.tmp])
        print("%d failure(s)" % self.failures)
        sys.exit(1 if self.failures else 0)


def calls(lines, name):
    """The dumped calls of one GL function."""
    return [l for l in lines if l.split(" ", 1)[1].startswith(name + "(")]
