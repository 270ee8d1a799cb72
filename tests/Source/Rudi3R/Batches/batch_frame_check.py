"""r3d-frame's box scenes under apitrace on llvmpipe (GLX under a private Xvfb): the draw calls apitrace records and
the uniforms glretrace dumps at a draw, block members included, against numpy's evaluation of the parameter formulas
from the scene values this script passes."""

import json
import os
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "Graphics"))
from gfxcheck import Xvfb, run_watched  # noqa: E402

FRAME, FIXTURES, ASSETS = sys.argv[1:4]
TMP = os.environ.get("TMPDIR", "/tmp")
failures = 0

AMBIENT = (0.15, 0.25, 0.35)
FOG = (12.0, 350.0)
FOG_COLOR = (0.4, 0.45, 0.5)
FAR = 180.0
LIGHT_COLOR = (0.9, 0.7, 0.5)
LIGHT_DIR = (0.3, -0.6, 0.7)
LIGHT_POS = (1.0, 2.0, -3.0)
LIGHT_RANGE = 50.0


def check(ok, what, context=None):
    global failures
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures += 1
        for line in (context or [])[-20:]:
            print("     | " + str(line))


def env(display):
    e = dict(os.environ)
    e.update({"DISPLAY": display, "LIBGL_ALWAYS_SOFTWARE": "1", "GALLIUM_DRIVER": "llvmpipe", "LP_NUM_THREADS": "2",
              "MESA_SHADER_CACHE_DISABLE": "true", "XDG_RUNTIME_DIR": TMP})
    # The sanitizer runtime is not first in the preload order under apitrace.
    e["ASAN_OPTIONS"] = e.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0:detect_leaks=0"
    return e


def frame(x, name, extra):
    """Traces one frame; returns (calls, statistics, trace path)."""
    trace = os.path.join(TMP, "batchframe_%d_%s.trace" % (os.getpid(), name))
    stats = os.path.join(TMP, "batchframe_%d_%s.json" % (os.getpid(), name))
    args = [FRAME, "--resources", FIXTURES, "--resources", ASSETS, "--ambient", "%g,%g,%g" % AMBIENT,
            "--fog", "%g,%g" % FOG, "--fog-color", "%g,%g,%g" % FOG_COLOR, "--far", "%g" % FAR, "--light-color", "%g,%g,%g" % LIGHT_COLOR,
            "--light-dir", "%g,%g,%g" % LIGHT_DIR, "--json", stats] + extra
    run = run_watched(["apitrace", "trace", "-o", trace] + args, 120, also=[x.proc.pid], env=env(x.display))
    check(run.returncode == 0, "%s: r3d-frame exits 0" % name, run.stdout.splitlines())
    dump = subprocess.run(["apitrace", "dump", "--color=never", trace], stdout=subprocess.PIPE, text=True,
                          check=True, timeout=120).stdout
    calls = [l for l in dump.splitlines() if l[:1].isdigit()]
    with open(stats) as f:
        frames = json.load(f)["frames"]
    os.unlink(stats)
    return calls, frames[0], trace


def named(calls, prefix):
    return [c for c in calls if c.split(" ", 1)[1].startswith(prefix)]


def uniforms(display, trace, call):
    """The uniforms in effect at a call as glretrace dumps them; empty (a failed check) when it dumps nothing."""
    number = call.split(" ", 1)[0]
    for attempt in range(2):
        run = subprocess.run(["glretrace", "-D", number, "--dump-format=json", trace], env=env(display),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=120)
        try:
            return json.loads(run.stdout, strict=False)["uniforms"]
        except ValueError:
            print("     glretrace -D %s gave no state (exit %d): %s" % (number, run.returncode, run.stderr[-400:]))
    check(False, "glretrace dumps the state at call " + number)
    return {}


def block_writes(calls):
    """Uniform buffer uploads per binding point, from the bindings and uploads apitrace recorded."""
    binding_of = {}
    bound = None
    writes = {}
    for c in calls:
        body = c.split(" ", 1)[1]
        if body.startswith("glBindBufferBase(target = GL_UNIFORM_BUFFER"):
            fields = dict(p.split(" = ") for p in body[body.index("(") + 1:-1].split(", "))
            binding_of[fields["buffer"]] = int(fields["index"])
        elif body.startswith("glBindBuffer(target = GL_UNIFORM_BUFFER"):
            bound = body.split("buffer = ")[1].rstrip(")")
        elif body.startswith(("glBufferData(target = GL_UNIFORM_BUFFER", "glBufferSubData(target = GL_UNIFORM_BUFFER")):
            key = binding_of.get(bound, "buffer " + str(bound))
            writes[key] = writes.get(key, 0) + 1
    return writes


def close(values, expected, tol=1e-6):
    v = np.asarray(values, dtype=np.float64).ravel()
    e = np.asarray(expected, dtype=np.float64).ravel()
    return v.shape == e.shape and bool(np.all(np.abs(v - e) <= tol * np.maximum(1.0, np.abs(e))))


def normalized(v):
    v = np.asarray(v, dtype=np.float64)
    return v / np.linalg.norm(v)


def expected_light_parameters(brightness):
    """Part formulas in numpy: fog clamped to the far clip, the light's colour by |channel x brightness|, its
    direction (0, 0, -1) turned by the node, its position with 1 / range."""
    far = FAR
    end = min(FOG[1], far)
    start = min(min(FOG[0], far), 0.99995 * end)
    fog = [end / far, far / max(end - start, 1e-6), 0.0, 0.0]
    color = [abs(c * brightness) for c in LIGHT_COLOR] + [1.0 * abs(brightness)]
    return {
        "cFogParams": fog,
        "cAmbientColor": list(AMBIENT) + [1.0],
        "cLightColor": color,
        "cLightDirPS": list(-normalized(LIGHT_DIR)),
        "cLightPosPS": list(LIGHT_POS) + [1.0 / LIGHT_RANGE],
    }


DRAWS = ("glDrawElements", "glDrawArrays", "glDrawRangeElements", "glMultiDraw")

with Xvfb() as x:
    display = x.display

    # 100 equal boxes, one material, one zone, a directional light: the lit base pass draws them all at once.
    calls, stats, trace = frame(x, "instanced", [])
    instanced = named(calls, "glDrawElementsInstanced")
    draws = [c for c in calls if c.split(" ", 1)[1].startswith(DRAWS)]
    check(len(instanced) == 1 and "instancecount = 100" in instanced[0], "one instanced draw of 100 boxes", instanced)
    check(len(draws) == 1, "no other draw call (%d draws)" % len(draws), draws)
    check(stats["instancedGroups"] == 1 and stats["batches"] == 0, "statistics: one instanced group", [stats])
    if instanced:
        found = uniforms(display, trace, instanced[0])
        for name, value in expected_light_parameters(1.0).items():
            check(name in found and close(found[name], value), "%s = numpy %s" % (name, np.round(value, 6)),
                  [found.get(name)])
    os.unlink(trace)

    # A negative light: its additive pass subtracts, and it lights no base (the base pass draws unlit first).
    calls, stats, trace = frame(x, "negative", ["--brightness", "-1"])
    instanced = named(calls, "glDrawElementsInstanced")
    equations = named(calls, "glBlendEquation")
    check(len(instanced) == 2, "base and light pass drawn apart: no lit base (%d draws)" % len(instanced), instanced)
    check(any("GL_FUNC_REVERSE_SUBTRACT" in c for c in equations), "glBlendEquation(GL_FUNC_REVERSE_SUBTRACT)",
          equations)
    if len(instanced) == 2:
        before = [c for c in equations if int(c.split(" ")[0]) < int(instanced[1].split(" ")[0])]
        check(bool(before) and "GL_FUNC_REVERSE_SUBTRACT" in before[-1], "the light pass draws subtracting", before)
        found = uniforms(display, trace, instanced[1])
        value = expected_light_parameters(-1.0)["cLightColor"]
        check(close(found.get("cLightColor", []), value), "cLightColor of the negative light = numpy %s" % value,
              [found.get("cLightColor")])
    os.unlink(trace)

    # A pass sorted back to front instances nothing.
    calls, stats, trace = frame(x, "backtofront", ["--light", "none", "--renderpath", "RenderPaths/BackToFront.xml"])
    check(not named(calls, "glDrawElementsInstanced"), "back to front: no instanced draw")
    check(len(named(calls, "glDrawElements(")) == 100, "back to front: 100 draws")
    os.unlink(trace)

    # Instancing off: one draw per box, the camera and zone blocks written once, the object block per box.
    calls, stats, trace = frame(x, "noinstancing", ["--no-instancing"])
    check(not named(calls, "glDrawElementsInstanced"), "instancing off: no instanced draw")
    check(len(named(calls, "glDrawElements(")) == 100, "instancing off: 100 draws")
    writes = block_writes(calls)
    # Bindings: the parameter group, plus 7 for the pixel shader's block (camera 1, zone 2 and 9, object 5).
    check(writes.get(1) == 1 and writes.get(2) == 1 and writes.get(9) == 1,
          "camera and zone blocks written once (%s)" % writes)
    check(writes.get(5) == 100, "object block written per box (%s)" % writes.get(5))
    check(writes.get(11) == 1, "the one material's block written once (%s)" % writes.get(11))
    os.unlink(trace)

    # A box of two parts (the same geometry twice) without instancing: one group of two instances sharing a transform,
    # drawn one by one with the model transform uploaded once.
    calls, stats, trace = frame(x, "parts", ["--boxes", "1", "--parts", "2", "--no-instancing"])
    writes = block_writes(calls)
    check(stats["groups"] == 1 and len(named(calls, "glDrawElements(")) == 2, "two parts: one group, two draws", [stats])
    check(writes.get(5) == 1, "the shared transform uploaded once (%s)" % writes.get(5))
    os.unlink(trace)

    # Three vertex lights: 36 floats of vertex lights (12 per light), the rest of the array untouched.
    calls, stats, trace = frame(x, "vertexlights", ["--vertex-lights", "3"])
    instanced = named(calls, "glDrawElementsInstanced")
    check(len(instanced) == 2, "vertex lights: base and light pass (%d draws)" % len(instanced), instanced)
    if instanced:
        found = np.asarray(uniforms(display, trace, instanced[0]).get("cVertexLights", []), dtype=np.float64)
        expected = []
        for i in range(3):
            rng = 60.0 + 5.0 * i
            color = [0.2 * (i + 1), 0.5, 1.0 - 0.2 * i]
            expected.append(np.array([color + [1.0 / rng], list(-normalized((0.1 * i, -1.0, 0.5))) + [-1.0],
                                      [-6.0 + 6.0 * i, 3.0, -4.0, 1.0]]))
        ok = found.shape == (12, 4) and not found[9:].any()
        if ok:
            # The lights come in the view's light order: match each triple to one light.
            got = sorted((found[3 * i:3 * i + 3] for i in range(3)), key=lambda t: t[2][0])
            want = sorted(expected, key=lambda t: t[2][0])
            ok = all(close(g, w) for g, w in zip(got, want))
        check(ok, "cVertexLights: 36 floats equal numpy's triples, the rest zero", [found.tolist()])
        # The zone's box (-1000..1000) mapped to 0..1 around its node at the origin.
        zone = np.zeros((4, 4))
        zone[0, 0] = zone[1, 1] = zone[2, 2] = 1.0 / 2000.0
        zone[:3, 3] = 0.5
        zone[3, 3] = 1.0
        base = uniforms(display, trace, instanced[0])
        check(close(base.get("cZone", []), zone), "cZone = numpy's box transform", [base.get("cZone")])
        check(close(base.get("cFogColor", []), FOG_COLOR), "the base pass fogs in the zone's colour",
              [base.get("cFogColor")])
    if len(instanced) == 2:
        light = uniforms(display, trace, instanced[1])
        check(close(light.get("cFogColor", []), [0, 0, 0]), "the additive light pass fogs to black",
              [light.get("cFogColor")])
    os.unlink(trace)

    # A directional light with 3 shadow splits: 48 floats of light matrices, splits (d0, d1, 1e8, 1e8).
    calls, stats, trace = frame(x, "splits", ["--splits", "3"])
    check(stats["shadowSplits"] == 3, "three shadow splits with a shadow map", [stats])
    instanced = named(calls, "glDrawElementsInstanced")
    if instanced:
        found = uniforms(display, trace, instanced[0])
        matrices = np.asarray(found.get("cLightMatricesPS", []), dtype=np.float64)
        ok = matrices.shape == (4, 4, 4) and not matrices[3].any() and all(
            np.isfinite(matrices[i]).all() and matrices[i][:3].any() and close(matrices[i][3], [0, 0, 0, 1])
            for i in range(3))
        check(ok, "cLightMatricesPS: three split matrices (48 floats), the fourth untouched", [matrices.tolist()])
        check(close(found.get("cLightMatrices", []), matrices), "cLightMatrices equal the pixel shader's")
        splits = [15.0 / FAR, 60.0 / FAR, 1e8, 1e8]
        check(close(found.get("cShadowSplits", []), splits), "cShadowSplits = %s" % splits,
              [found.get("cShadowSplits")])
        # Fade start 0.8 of the largest split (135), over the far clip; an orthographic shadow camera (q = 1).
        fade = [1.0, 0.0, 0.8 * 135.0 / FAR, 1.0 / max(135.0 / FAR - 0.8 * 135.0 / FAR, 1e-6)]
        check(close(found.get("cShadowDepthFade", []), fade, 1e-5), "cShadowDepthFade = numpy %s" % np.round(fade, 6),
              [found.get("cShadowDepthFade")])
    os.unlink(trace)

    # A shadowed spot light whose shader has no shadow map sampler: 16 floats of matrices for the vertex shader (the
    # spot matrix), 32 for the pixel shader (then the shadow matrix). Looking along +Z, so numpy knows its rotation.
    calls, stats, trace = frame(x, "spot", ["--light", "spot", "--light-dir", "0,0,1", "--splits", "1"])
    check(stats["shadowSplits"] == 1, "spot light: one shadow split with a shadow map", [stats])
    instanced = named(calls, "glDrawElementsInstanced")
    lit = [c for c in instanced]
    if lit:
        found = uniforms(display, trace, lit[-1])
        h = 1.005 / np.tan(np.radians(30.0))
        projection = np.array([[h, 0, 0, 0], [0, h, 0, 0], [0, 0, 1.0 / LIGHT_RANGE, 0], [0, 0, 1, 0]])
        adjust = np.array([[0.5, 0, 0, 0.5], [0, -0.5, 0, 0.5], [0, 0, 0.5, 0.5], [0, 0, 0, 1]])
        view = np.eye(4)
        view[:3, 3] = -np.asarray(LIGHT_POS)
        spot = adjust @ projection @ view
        vs = np.asarray(found.get("cLightMatrices", []), dtype=np.float64)
        ps = np.asarray(found.get("cLightMatricesPS", []), dtype=np.float64)
        check(vs.shape == (4, 4, 4) and close(vs[0], spot, 1e-5) and not vs[1:].any(),
              "cLightMatrices: the spot matrix alone (16 floats) = numpy", [vs.tolist()])
        check(ps.shape == (4, 4, 4) and close(ps[0], spot, 1e-5) and ps[1].any() and not ps[2:].any(),
              "cLightMatricesPS: the spot matrix and the shadow matrix (32 floats)", [ps.tolist()])
    os.unlink(trace)

    # A shadowed point light: the cube map's adjustment from the map's size (integer halving and thirding, less half
    # a texel for the default four-sample quality).
    calls, stats, trace = frame(x, "point", ["--light", "point", "--splits", "1"])
    check(stats["shadowSplits"] == 6, "point light: six shadow faces", [stats])
    instanced = named(calls, "glDrawElementsInstanced")
    if instanced:
        found = uniforms(display, trace, instanced[-1])
        inverse = found.get("cShadowMapInvSize", [0, 0])
        w, h = (int(round(1.0 / v)) if v else 0 for v in inverse)
        depth_maps = [c for c in named(calls, "glTexImage2D") if "GL_DEPTH" in c and
                      "width = %d, height = %d" % (w, h) in c]
        check(bool(depth_maps), "cShadowMapInvSize is the inverse of a %dx%d depth texture made in the trace" % (w, h))
        if w and h:
            cube = [(w // 2 - 3) / w, (h // 3 - 3) / h, 1.5 / w - 0.5 / w, 1.5 / h - 0.5 / h]
            check(close(found.get("cShadowCubeAdjust", []), cube), "cShadowCubeAdjust = numpy %s" % np.round(cube, 6),
                  [found.get("cShadowCubeAdjust")])
    os.unlink(trace)

    # Variance shadows with a normal offset: the renderer's VSM parameters, the intensity over 1 (not the four
    # samples'), and the offset scaled by each split camera's orthographic size, the same in both stages.
    offset = np.zeros(4)
    calls, stats, trace = frame(x, "vsm", ["--splits", "3", "--normal-offset", "0.5", "--shadow-quality", "4"])
    instanced = named(calls, "glDrawElementsInstanced")
    if instanced:
        found = uniforms(display, trace, instanced[0])
        check(close(found.get("cVSMShadowParams", []), [1e-7, 0.2]), "cVSMShadowParams = the renderer's (1e-7, 0.2)",
              [found.get("cVSMShadowParams")])
        check(close(found.get("cShadowIntensity", []), [1.0, 0.0]), "cShadowIntensity = ((1 - 0) / 1, 0)",
              [found.get("cShadowIntensity")])
        offset = np.asarray(found.get("cNormalOffsetScale", [0, 0, 0, 1]), dtype=np.float64)
        check(close(found.get("cNormalOffsetScalePS", []), offset) and offset[3] == 0 and (offset[:3] > 0).all(),
              "cNormalOffsetScale: three splits' scaled sizes, equal in both stages", [offset.tolist()])
    os.unlink(trace)
    calls, stats, trace = frame(x, "vsm2", ["--splits", "3", "--normal-offset", "1", "--shadow-quality", "4"])
    instanced = named(calls, "glDrawElementsInstanced")
    if instanced:
        doubled = uniforms(display, trace, instanced[0]).get("cNormalOffsetScale", [])
        check(close(doubled, 2.0 * offset), "twice the normal offset, twice the scale", [doubled])
    os.unlink(trace)

print("%d failure(s)" % failures)
sys.exit(1 if failures else 0)
