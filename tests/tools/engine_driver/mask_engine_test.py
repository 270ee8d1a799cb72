#!/usr/bin/python3
"""The product engine's mask engine start-up, as an application sees it.

  mask_engine_test.py ENGINE_DRIVER MASK_ENGINE_DIR WORK_DIR

engine_driver runs the engine with the plug-in's own parts. InitMaskEngine
on a folder without a face model reports the recognizer's reason; on the
mask engine folder the build assembles, the face model loads (the worker on
"m.facerec" is made); without an X display the renderer cannot start its GL
context and is reported as not made.
"""
import json
import os
import queue
import shutil
import subprocess
import sys
import threading

DRIVER, ENGINE, WORK = sys.argv[1:4]
shutil.rmtree(WORK, ignore_errors=True)
os.makedirs(os.path.join(WORK, 'empty', 'model'))
failures = []


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what, flush=True)
    if not ok:
        failures.append(what)


env = dict(os.environ)
env.pop('DISPLAY', None)
proc = subprocess.Popen([DRIVER, '--account', 'alice', '--data', os.path.join(WORK, 'data')], stdin=subprocess.PIPE,
                        stdout=subprocess.PIPE, text=True, env=env)
lines = queue.Queue()
threading.Thread(target=lambda: [lines.put(json.loads(l)) for l in proc.stdout], daemon=True).start()


def expect(kind, seconds=60):
    while True:
        try:
            line = lines.get(timeout=seconds)
        except queue.Empty:
            return None
        if line.get('out') == kind:
            return line


def send(op):
    proc.stdin.write(json.dumps(op) + '\n')
    proc.stdin.flush()


check(expect('ready') is not None, 'the engine runs')
send({'op': 'mask_engine', 'folder': os.path.join(WORK, 'empty')})
line = expect('mask_model')
check(line == {'out': 'mask_model', 'ok': False, 'text': 'different version libfsdk and model'},
      'a folder without a face model is refused with its reason (%s)' % line)
send({'op': 'mask_engine', 'folder': ENGINE})
line = expect('mask_model')
check(line == {'out': 'mask_model', 'ok': True, 'text': ''}, 'the assembled folder loads its face model (%s)' % line)
line = expect('mask_render')
check(line == {'out': 'mask_render', 'ok': False}, 'without a display the renderer is reported as not made (%s)' % line)
send({'op': 'quit'})
check(proc.wait(timeout=60) == 0, 'the engine ends cleanly')
sys.exit(1 if failures else 0)
