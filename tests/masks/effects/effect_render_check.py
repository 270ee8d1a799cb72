#!/usr/bin/python3
"""Effect textures drawn into camera frames on a private Xvfb, read back by ImageMagick.

  effect_render_check.py EFFECT_QUAD_PROBE ASSET_DIR

The probe is mask_render_cli's frame mode with one test-only effect, "test_quad", a quad showing an effect texture.
Atlases of solid colour cells are made by ImageMagick; at each sample time the colour at every quad's centre must be
the cell that a transcription of the animation rules below predicts (fps, fps 0 as 25, "timeline", "timeline_ex",
frame 7 of a 2 x 3 atlas over two files). "auto_mirror" on a front camera (location 2) must give exactly
`convert -flop` of what a back camera (location 0) shows. Blend modes without a technique file go through the
blending shader and must match ImageMagick's compose operators. --dump-render-path after an effect list must be read by
xmllint, with a pass "base" tagged "glow" merged under index 3 as "base3" / "glow3" and render target names
unchanged. Bad texture descriptions each give their one text, no crash (the sanitizers watch the run)."""
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../Source/Rudi3R/Graphics"))
from gfxcheck import Checker, Xvfb, run_watched  # noqa: E402

SUPPRESSIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../scripts/lsan.supp")
WIDTH, HEIGHT = 320, 240
CELL = 16

# Cell colours: atlas 0 of the 2 x 2 atlas, then the two files of the 2 x 3 atlas; all far apart.
FOUR = ["#ff0000", "#00ff00", "#0000ff", "#ffff00"]
SIX = ["#ff00ff", "#00ffff", "#ffffff", "#800000", "#008000", "#000080"]
SIX1 = ["#808000", "#800080", "#008080", "#ff8000", "#0080ff", "#80ff00"]


def rgb(colour):
    return tuple(int(colour[i:i + 2], 16) for i in (1, 3, 5))


# --- transcription of the frame keys and the looping player ---------------------------------------------------

def fps_keys(fps, frames):
    step = 1.0 / fps if fps >= 1e-6 else 0.04
    return [(round(k * step, 9), min(k, frames - 1)) for k in range(frames + 1)]


def timeline_keys(timeline, frames):
    keys, time = [], 0.0
    for k in range(frames + 1):
        value = min(k, frames - 1)
        keys.append((time, value))
        time = round(time + timeline[min(value, len(timeline) - 1)] / 1000.0, 9)
    return keys


def timeline_ex_keys(timeline, frames):
    keys, time, frame = [], 0.0, -1
    for item in timeline:
        if isinstance(item, list):
            frame, duration = int(item[0]), item[1]
        else:
            frame, duration = frame + 1, item
        assert 0 <= frame < frames
        keys.append((time, frame))
        time = round(time + duration / 1000.0, 9)
    keys.append((time, frame))
    return keys


def frame_at(keys, t):
    """The looping player: time wraps over the keys' span; a key holds from its time until the next."""
    span = keys[-1][0] - keys[0][0]
    t = keys[0][0] + (t % span if span > 0 else 0.0)
    value = keys[-1][1]
    for (time, frame), (next_time, _) in zip(keys, keys[1:]):
        if t < next_time:
            return frame, min(abs(t - time), abs(next_time - t))
    return value, 0.0


def cell_of(frame, rows, cols, atlases):
    atlas = frame // (rows * cols)
    if atlas >= atlases:
        atlas = 0
    return atlas, frame % (rows * cols)


# --- the quads ------------------------------------------------------------------------------------------------

def animation_quads():
    """(name, position, texture description, keys, rows, cols, atlas palettes, judged at key times too)."""
    four = {"rows": 2, "cols": 2, "frames": 4}
    return [
        ("fps 10", (-100, 60), dict(four, fps=10), fps_keys(10, 4), 2, 2, [FOUR], True),
        ("fps 0 as 25", (-40, 60), dict(four, fps=0), fps_keys(0, 4), 2, 2, [FOUR], False),
        ("timeline [100], 3 frames", (20, 60), dict(four, frames=3, timeline=[100]), timeline_keys([100], 3), 2, 2,
         [FOUR], False),
        ("timeline_ex [[2,100],50,[0,200]]", (80, 60), dict(four, timeline_ex=[[2, 100], 50, [0, 200]]),
         timeline_ex_keys([[2, 100], 50, [0, 200]], 4), 2, 2, [FOUR], False),
        ("frame 7 of a 2 x 3 atlas over two files", (-100, -20),
         {"rows": 2, "cols": 3, "num_atlas_files": 2, "timeline_ex": [[7, 1000]]}, timeline_ex_keys([[7, 1000]], 12), 2, 3,
         [SIX, SIX1], False),
    ]


def atlas(path, palette, rows, cols):
    """A rows x cols atlas of CELL-pixel solid cells, row 0 at the top, cells left to right."""
    command = ["convert"]
    for r in range(rows):
        command += ["("] + ["-size", "%dx%d" % (CELL, CELL)] + ["xc:" + c for c in palette[r * cols:(r + 1) * cols]]
        command += ["+append", ")"]
    subprocess.run(command + ["-append", "PNG24:" + path], check=True, timeout=60)


def pixel(png, x, y):
    """The colour at (x, y), as ImageMagick reads it."""
    out = subprocess.run(["convert", png, "-crop", "1x1+%d+%d" % (x, y), "-depth", "8", "txt:-"],
                         stdout=subprocess.PIPE, text=True, check=True, timeout=60).stdout
    numbers = out.splitlines()[-1].split("(", 1)[1].split(")", 1)[0].split(",")
    return tuple(int(float(n)) for n in numbers[:3])


def nearest(colour, palettes):
    best = None
    for a, palette in enumerate(palettes):
        for c, name in enumerate(palette):
            d = sum((p - q) ** 2 for p, q in zip(colour, rgb(name)))
            if best is None or d < best[0]:
                best = (d, a, c)
    return (best[1], best[2]) if best and best[0] < 40 * 40 * 3 else None


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    probe, assets = sys.argv[1:]
    checker = Checker(probe)
    tmp = checker.tmp
    mask = os.path.join(tmp, "mask")
    os.makedirs(os.path.join(mask, "Textures"))
    os.makedirs(os.path.join(mask, "RenderPaths"))
    with open(os.path.join(mask, "mask.json"), "w") as f:
        json.dump({"num_faces": 1}, f)
    atlas(os.path.join(mask, "Textures", "four.png"), FOUR, 2, 2)
    atlas(os.path.join(mask, "Textures", "six.png"), SIX, 2, 3)
    atlas(os.path.join(mask, "Textures", "six1.png"), SIX1, 2, 3)
    # Asymmetric: red left, blue right, a green corner at the top left.
    subprocess.run(["convert", "-size", "8x16", "xc:red", "xc:blue", "+append", "-fill", "lime", "-draw",
                    "rectangle 0,0 3,3", "PNG24:" + os.path.join(mask, "Textures", "arrow.png")], check=True,
                   timeout=60)
    picture = os.path.join(tmp, "in.png")
    subprocess.run(["convert", "-size", "%dx%d" % (WIDTH, HEIGHT), "xc:gray50", "PNG24:" + picture], check=True,
                   timeout=60)

    environment = checker.env()
    environment.setdefault("LSAN_OPTIONS", "suppressions=%s:print_suppressions=0" % SUPPRESSIONS)

    def draw(effects, out, frames=1, step=33, location=0, extra=()):
        listing = out + ".json"
        with open(listing, "w") as f:
            json.dump(effects, f)
        command = [probe, "--assets", assets, "--mask", mask, "--in", picture, "--out", out, "--effects", listing,
                   "--frames", str(frames), "--frame-step", str(step), "--camera-location", str(location)]
        result = run_watched(command + list(extra), 120, env=environment)
        return result.returncode, result.stdout.splitlines()

    with Xvfb() as xvfb:
        checker.display = xvfb.display
        environment["DISPLAY"] = xvfb.display
        quads = animation_quads()
        effects = []
        for name, position, animation, _, rows, cols, palettes, _ in quads:
            texture = "Textures/six.png" if cols == 3 else "Textures/four.png"
            effects.append({"name": "test_quad", "position": list(position), "size": [20, 20],
                            "texture": {"texture": texture, "blend_mode": "replace", "animation": animation}})
        # One quad per description, all in one list; each sample time is one run whose last frame is at that time.
        for ms in (0, 100, 200, 300, 50, 130, 270, 410):
            out = os.path.join(tmp, "t%d.png" % ms)
            code, lines = draw(effects, out, frames=2 if ms else 1, step=ms or 33)
            if code != 0:
                checker.check(False, "t = %d ms: the probe draws" % ms, lines)
                continue
            for name, (x, y), _, keys, rows, cols, palettes, at_keys in quads:
                frame, margin = frame_at(keys, ms / 1000.0)
                if margin < 0.001 and not at_keys:
                    continue  # a key's own time is judged on the first quad only
                wanted = cell_of(frame, rows, cols, len(palettes))
                got = nearest(pixel(out, WIDTH // 2 + x, HEIGHT // 2 - y), palettes)
                checker.check(got == wanted, "%s at %d ms: frame %d, atlas %d cell %d (got %s)"
                              % (name, ms, frame, wanted[0], wanted[1], got))

        # Mirroring: the same quad on a front and a back camera; 16 x 16 pixels on 8 x 16 texels, on even pixels
        # so that the I420 round trip's chroma blocks mirror onto each other.
        mirrored = [{"name": "test_quad", "position": [0, 0], "size": [16, 16],
                     "texture": {"texture": "Textures/arrow.png", "blend_mode": "replace", "auto_mirror": True}}]
        crops = {}
        for location in (0, 2):
            out = os.path.join(tmp, "mirror%d.png" % location)
            code, lines = draw(mirrored, out, frames=2, location=location)
            checker.check(code == 0, "auto_mirror, camera location %d: drawn" % location, lines)
            crops[location] = os.path.join(tmp, "crop%d.png" % location)
            subprocess.run(["convert", out, "-crop", "16x16+%d+%d" % (WIDTH // 2 - 8, HEIGHT // 2 - 8), "+repage",
                            "PNG24:" + crops[location]], check=True, timeout=60)
        flopped = os.path.join(tmp, "flop.png")
        subprocess.run(["convert", crops[0], "-flop", "PNG24:" + flopped], check=True, timeout=60)
        compare = subprocess.run(["compare", "-metric", "AE", crops[2], flopped, "null:"], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, timeout=60)
        left = pixel(crops[0], 2, 2), pixel(crops[0], 12, 8)
        checker.check(compare.stdout.strip() == "0" and nearest(left[0], [["#00ff00"]]) and
                      nearest(left[1], [["#0000ff"]]),
                      "front camera: exactly -flop of the back camera's quad, which is unmirrored (AE %s)"
                      % compare.stdout.strip())

        # A blend mode no technique file has: the blending shader with the picture under the quad, against
        # ImageMagick's compose operators on the same colours (the I420 round trip allows six levels).
        for mode, operator in (("screen", "screen"), ("multiply", "multiply"), ("difference", "difference")):
            out = os.path.join(tmp, "blend_%s.png" % mode)
            code, lines = draw([{"name": "test_quad", "position": [0, 0], "size": [32, 32],
                                 "texture": {"texture": "Textures/four.png", "blend_mode": mode}}], out, frames=2)
            oracle = os.path.join(tmp, "oracle_%s.png" % mode)
            # The source first: the result takes the first image's colour type, and these operators commute.
            subprocess.run(["convert", "-size", "1x1", "xc:" + FOUR[2], "xc:gray50", "-compose", operator,
                            "-composite", "PNG24:" + oracle], check=True, timeout=60)
            got = pixel(out, WIDTH // 2 - 8, HEIGHT // 2 + 8) if code == 0 else None
            wanted = pixel(oracle, 0, 0)
            checker.check(got is not None and max(abs(a - b) for a, b in zip(got, wanted)) <= 6,
                          "blend_mode %s: %s over gray50 is %s as ImageMagick's %s (got %s)"
                          % (mode, FOUR[2], wanted, operator, got), lines)

        # Merged names under index 3: three effects take 0..2, the fourth merges the mask's own pass file.
        with open(os.path.join(mask, "RenderPaths", "glow.xml"), "w") as f:
            f.write('<renderpath><rendertarget name="glowbuffer" sizedivisor="2 2" format="rgba" />'
                    '<command type="scenepass" pass="base" tag="glow" output="glowbuffer" /></renderpath>')
        quad = {"name": "test_quad", "texture": "Textures/four.png"}
        listing = [quad, quad, quad, dict(quad, **{"pass": "RenderPaths/glow.xml"})]
        code, lines = draw(listing, os.path.join(tmp, "glow.png"), extra=["--dump-render-path"])
        start = lines.index("<renderpath>") if "<renderpath>" in lines else -1
        end = lines.index("</renderpath>") if "</renderpath>" in lines else -1
        dump = "\n".join(lines[start:end + 1]) if 0 <= start < end else ""
        lint = subprocess.run(["xmllint", "--xpath", "//command[@tag='glow3']/@pass | //rendertarget/@name", "-"],
                              input=dump, text=True, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=60)
        checker.check(lint.returncode == 0 and lint.stdout.split() == ['name="glowbuffer"', 'pass="base3"'],
                      "--dump-render-path: xmllint finds pass base3 tagged glow3 and the target glowbuffer (%d)" % code,
                      lines + [lint.stdout])

        bad = [
            ({"texture": 5}, "texture_desc is Null or invalid type"),
            ({"texture": "Textures/none.png"}, "Failed to load texture: Textures/none.png"),
            ({"texture": {"texture": "Textures/four.png", "animation": {"rows": 2, "cols": 2, "timeline": []}}},
             "Invalid timeline"),
            ({"texture": {"texture": "Textures/four.png", "animation": {"rows": 2, "cols": 2,
                                                                         "timeline_ex": [[9, 10]]}}},
             "Invalid timeline_ex: too big frame number"),
            ({"texture": {"texture": "Textures/four.png", "animation": {"rows": 2, "cols": 2}}},
             "fps or timeline must be specified for animation"),
        ]
        for i, (keys, text) in enumerate(bad):
            code, lines = draw([dict({"name": "test_quad"}, **keys)], os.path.join(tmp, "bad%d.png" % i))
            errors = [line.split("] ", 1)[-1] for line in lines if "ERROR: " in line]
            checker.check(code == 1 and errors.count("ERROR: " + text) == 1 and "effects: failed, 0 in the list" in lines
                          and errors[-1:] == ["ERROR: Failed to init effect 'test_quad'"],
                          "bad texture %s: %r once, no crash" % (json.dumps(keys), text), lines)
    checker.finish()


if __name__ == "__main__":
    main()
