"""Shared helpers of the graphics checks: a private Xvfb server, gfxprobe runs and apitrace records."""

import os
import subprocess
import sys
import tempfile


class Xvfb:
    """Starts Xvfb on a free display for the life of a with-block."""

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "640x480x24", "-nolisten", "tcp",
             # Mesa's software GLX presents through shared-memory images when the server offers them, and a
             # present racing a resized drawable ends the client with BadMatch (X_ShmPutImage) now and then;
             # plain XPutImage clips instead.
             "-extension", "MIT-SHM"],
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
        result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                timeout=120)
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
