"""What the call-window picture tests share: a work folder, the outside
tools (ffmpeg, ImageMagick) and the host program playing a script."""
import json
import os
import subprocess
import sys


class Shots:
    def __init__(self, argv):
        self.pphost, self.plugin, self.work = argv[1], argv[2], argv[3]
        os.makedirs(self.work, exist_ok=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def play(self, script, expected, log=None):
        """Runs the host script; exits unless every one of `expected` page
        expectations passed."""
        args = [self.pphost, "--plugin", self.plugin, "--quiet-plugin"] + (["--page-log", log] if log else [])
        result = subprocess.run(args, input="\n".join(script) + "\n", capture_output=True, text=True, timeout=300)
        if result.returncode != 0 or f"{expected} passed, 0 failed" not in result.stdout:
            print(result.stdout[-3000:], result.stderr[-3000:])
            sys.exit(1)


def run(*args):
    return subprocess.run(list(args), check=True, capture_output=True, text=True).stdout


def ffmpeg(*args):
    run("ffmpeg", "-y", "-v", "error", *args)


def psnr(a, b):
    """ffmpeg's average PSNR of two pictures, in dB (-1 when it says none)."""
    out = subprocess.run(["ffmpeg", "-v", "info", "-i", a, "-i", b, "-lavfi",
                          "[0:v]format=rgb24[x];[1:v]format=rgb24[y];[x][y]psnr", "-f", "null", "-"],
                         capture_output=True, text=True).stderr
    return float(out.split("average:")[1].split()[0]) if "average:" in out else -1.0


def probe(png, x, y):
    """The pixel as ImageMagick reads it."""
    fmt = ",".join(f"%[fx:round(255*p{{{x},{y}}}.{c})]" for c in "rgb")
    return tuple(int(v) for v in run("convert", png, "-format", fmt, "info:").split(","))


def page_reports(log):
    """The plug-in's reports in a page log, as dictionaries, in order."""
    out = []
    for line in open(log):
        payload = json.loads(line).get("payload")
        if isinstance(payload, str):
            try:
                payload = json.loads(payload)
            except ValueError:
                continue
        if isinstance(payload, list) and len(payload) == 3 and isinstance(payload[2], str):
            payload = json.loads(payload[2])
        if isinstance(payload, dict):
            out.append(payload)
    return out
