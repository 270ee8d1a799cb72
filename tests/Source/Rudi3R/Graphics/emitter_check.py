"""Particle emitters (r3d-fx emit) against a Python replay of the emitter's rules, driven by the same generator
(x 214013 + 2531011, bits 16..30) in the emitter's draw order, run once in float32 and once in float64.

- Timers: rates 4/4, time to live 1, active 0.5, inactive 0, updated when invisible, dt 0.03 (a step that does not
  divide 0.25, so no timer lands on exactly 0): 2 particles, born in frames 1 and 9, one "ParticleEffectFinished" in
  frame 44; active 0.6: frames 1, 9 and 17, finished in frame 52. Both replays agree with the emitter frame by frame.
- Motion: a sphere emitter with a constant force (0, -1, 0): start positions from the generator, then the
  semi-implicit steps v += a dt, p += v dt, equal to numpy within 1e-5; on a node turned 180 degrees about X the
  relative emitter's particles accelerate toward the node's local +Y.
- Rate 10,000 emits exactly 100 in each update; an emitter no view sees (updates only when seen) runs once.
- Rates 0 (kept from the file) emit nothing and leave the emission timer finite."""

import math
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from fxcheck import check, finish  # noqa: E402
from emitter_replay import Replay, effect_values  # noqa: E402



tool = sys.argv[1]
work = tempfile.mkdtemp(prefix="emitter_check.")


def effect_file(name, **values):
    text = "<particleeffect>\n"
    for element, attributes in values.items():
        text += "    <%s %s/>\n" % (element, " ".join('%s="%s"' % kv for kv in attributes.items()))
    text += "</particleeffect>\n"
    path = os.path.join(work, name + ".xml")
    open(path, "w").write(text)
    return path


def run_tool(path, frames, dt, seed, rotx=0):
    out = subprocess.run([tool, "emit", path, str(frames), dt, str(seed), str(rotx)], capture_output=True, text=True)
    result = []
    for line in out.stdout.splitlines():
        parts = line.split()
        if parts[0] == "frame":
            result.append({"born": int(parts[5]), "finished": int(parts[7]), "alive": int(parts[3]),
                           "timer": float(parts[9]), "particles": {}})
        else:
            result[-1]["particles"][int(parts[1])] = [float(v) for v in parts[2:8]]
    return out.returncode, result, out.stderr


def write_effect(name, e, invisible=True):
    v = lambda t: " ".join("%.9g" % x for x in t)
    return effect_file(name, numparticles={"value": e["num"]}, updateinvisible={"enable": str(invisible).lower()},
                       emissionrate={"min": e["rate"][0], "max": e["rate"][1]}, timetolive={"value": e["ttl"]},
                       activetime={"value": e["active"]}, inactivetime={"value": e["inactive"]},
                       constantforce={"value": v(e["force"])}, velocity={"min": e["vel"][0], "max": e["vel"][1]},
                       direction={"min": v(e["dmin"]), "max": v(e["dmax"])}, emittersize={"value": v(e["size"])})


# --- timers --------------------------------------------------------------------------------------------------------
for active, born_frames, finished_frame in ((0.5, [1, 9], 44), (0.6, [1, 9, 17], 52)):
    e = effect_values(active=active)
    path = write_effect("active%g" % active, e)
    rc, frames, err = run_tool(path, 120, "0.03", 7)
    got_born = [i + 1 for i, f in enumerate(frames) for _ in range(f["born"])]
    got_finished = [i + 1 for i, f in enumerate(frames) for _ in range(f["finished"])]
    check(rc == 0 and got_born == born_frames, "active %g: particles born in frames %s" % (active, born_frames),
          [got_born, err])
    check(got_finished == [finished_frame], "active %g: one finished event, in frame %d" % (active, finished_frame),
          [got_finished])
    for F, name in ((np.float32, "float32"), (np.float64, "float64")):
        replay = Replay(F, e, 7, 0.03)
        steps = [replay.frame() for _ in range(120)]
        same = [(f["born"], f["finished"]) for f in frames] == steps
        check(same, "active %g: the %s replay agrees frame by frame" % (active, name))

# --- motion under a constant force, start positions from the generator ---------------------------------------------
for rotx in (0, 180):
    e = effect_values(num=40, rate=(20, 30), ttl=2, active=0, force=(0, -1, 0), vel=(0.5, 2), dmin=(-1, 0.2, -0.5),
                      dmax=(1, 1, 0.5), size=(1, 2, 3))
    path = write_effect("force%d" % rotx, e)
    rc, frames, err = run_tool(path, 60, "0.03", 20261217, rotx)
    replay = Replay(np.float64, e, 20261217, np.float32(0.03), rotx)
    worst, births, mismatched = 0.0, 0, []
    for n, f in enumerate(frames):
        replay.frame()
        births += f["born"]
        alive = [i for i, a in enumerate(replay.alive) if a]
        if sorted(alive) != sorted(f["particles"]):
            mismatched.append("frame %d: %s vs %s" % (n + 1, alive, sorted(f["particles"])))
            continue
        for i in alive:
            worst = max(worst, float(np.max(np.abs(np.array(f["particles"][i][:3]) - replay.pos[i]))))
    check(rc == 0 and births > 20 and not mismatched and worst < 1e-5,
          "turned %d: %d particles' positions equal numpy's semi-implicit sums (worst %.2g)" % (rotx, births, worst),
          mismatched + [err])
    # Turned about X by 180 degrees, the world's down is the node's up.
    late = frames[-1]["particles"]
    ys = [p[4] for p in late.values()]
    check(ys and (min(ys) > -2.5 if rotx == 180 else max(ys) < 2.5) and
          (np.mean(ys) > 0.5 if rotx == 180 else np.mean(ys) < 0.5),
          "turned %d: velocities lean toward local %s" % (rotx, "+Y" if rotx == 180 else "-Y"), [np.mean(ys)])

# --- the cap, visibility and rate 0 --------------------------------------------------------------------------------
e = effect_values(num=1000, rate=(10000, 10000), ttl=5, active=0)
rc, frames, err = run_tool(write_effect("cap", e), 5, "0.03", 3)
check(rc == 0 and [f["born"] for f in frames] == [100] * 5, "rate 10,000 emits 100 in each update",
      [[f["born"] for f in frames]])
rc, frames, err = run_tool(write_effect("unseen", effect_values(active=0), invisible=False), 20, "0.03", 3)
check(rc == 0 and all(f["alive"] == 1 and f["particles"] == frames[0]["particles"] for f in frames),
      "an emitter no view sees is simulated only in its first frame (one particle, never moved)",
      [[f["alive"] for f in frames]])
rc, frames, err = run_tool(write_effect("zero", effect_values(rate=(0, 0), active=0)), 20, "0.03", 3)
check(rc == 0 and all(f["born"] == 0 and math.isfinite(f["timer"]) for f in frames),
      "rates 0 emit nothing and the emission timer stays finite", [frames[-1] if frames else err])

finish()
