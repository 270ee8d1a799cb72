#!/usr/bin/python3
"""The face recognizer's worker in the camera path, judged by dlib.

  face_worker_pan_test.py capture|judge|no_model|cleanup CAPTURE_PIPELINE_CHECK V4L2_EMULATOR LANDMARK_ORACLE
                          MASK_ENGINE_DIR PHOTOS_SCRIPT WORK_DIR MASK_MESH_ASSETS

Four steps, each a test of its own: "capture" makes the pan and runs the
camera path over it (the runs whose results depend on keeping up with the
camera, so it runs alone), with what each run printed kept in WORK_DIR;
"judge" then reads the frames they wrote with dlib, OpenCV and numpy, and
"no_model" runs the folder without a face model (neither needs the machine to
itself); "cleanup" removes WORK_DIR once every step passed (a failing step
leaves it, and a mark in it, for a look).

A six-second pan over python3-skimage's astronaut.png, made by ffmpeg, is
served as a 30 fps YUYV camera by the V4L2 emulator. capture_pipeline_check
runs it through the input manager, the capture buffer and the worker on
"m.facerec" (the mask engine folder the build assembles, every frame
analysed for face presence) and writes the encoder sink's frames with the
face result each one carries. face_landmarks, dlib's HOG detector and
68-point predictor called directly, first finds exactly one face in each of
the 180 frames of the pan, then landmark 30 (the nose tip) in every frame
the encoder received: after the first second, the worker's landmark 30 must
lie within 8 pixels of it on at least 90 % of the frames. While the camera
runs, the worker's thread is in the process's task list. Then, on a private
X display (xvfb-run), the same pan with a mask loaded and the renderer's red
test dot at the face's nose: the centroid of the dot's pixels (R > 200,
G and B < 60) lies within 8 pixels of dlib's landmark 30 on the
frames the encoder received on at least 90 % of the frames after the first
second, and no such red lies beyond 40 pixels of it (red the pan's own
frame nearly shows left out); the same holds for a
red patch effect riding on the nose, added with --effects. Then a face-model
effect with an ImageMagick checkerboard (the face-mesh files made by
mask_mesh_assets from the face kit's model) and a red box model anchored to
the nose: the pixels the mask changes against the unmasked run cover at least
60 % of OpenCV's frontal-face box on every judged frame and no more than 15 %
of them lie outside that box grown by 20 %; the box's red centroid lies within
6 pixels of dlib's landmark 30 on at least 90 % of the frames. A mask engine folder
that does not load is reported with the recognizer's own reason, and the
frames still flow, without face results.
"""
import glob
import json
import math
import os
import shutil
import subprocess
import sys
import threading

from pan_oracle import PAN_FRAMES as FRAMES, landmarks, make_pan, mask_red, red_pixels, rgb_frames

STEP = sys.argv[1]
TOOL, EMU, ORACLE, ENGINE, PHOTOS, WORK, MESH_ASSETS = sys.argv[2:9]
failures = []
PATCH_EFFECT = (
    '[{"name": "patch", "anchor": "nose", "size": [{"w": 0.008}, {"w": 0.008}],'
    ' "texture": {"texture": "Textures/red.png", "blend_mode": "replace"}}]')


# A checkerboard painted on the face with its eyes and mouth closed, and a red box (the engine-saved unit box, 12 face-model units a side) on the
# nose.
MESH_EFFECTS = (
    '[{"name": "facemodel", "eyes": true, "mouth": true,'
    ' "texture": {"texture": "Textures/checker.png", "blend_mode": "replace"}},'
    ' {"name": "model3d", "anchor": "nose", "model": "Models/Box.mdl", "material": "Materials/red.xml",'
    ' "scale": [12, 12, 12]}]')
RED_MATERIAL = ('<material><technique name="Techniques/NoTextureUnlit.xml"/>'
                '<parameter name="MatDiffColor" value="1 0 0 1"/></material>\n')
HAAR = '/usr/share/opencv4/haarcascades/haarcascade_frontalface_default.xml'


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what, flush=True)
    if not ok:
        failures.append(what)


def path(*names):
    return os.path.join(WORK, *names)


def capture(name, engine, frames, extra=(), display=False):
    """Runs the pipeline over the emulated pan camera (on a private X display
    when asked); returns (rc, lines, thread names seen, those of the last look)."""
    out = path(name)
    os.makedirs(out)
    cfg = path(name + '.cfg')
    with open(cfg, 'w') as f:
        f.write('node 0\ncard Emulated Camera\nbus usb-emu-0\nformat YUYV 640x480 30 %s\n' % path('pan.yuyv'))
    env = dict(os.environ, LD_PRELOAD=EMU, V4L2EMU_CONFIG=cfg,
               ASAN_OPTIONS='verify_asan_link_order=0:detect_leaks=1')
    cmd = [TOOL, '--id', 'usb-emu-0', '--size', '640x480', '--fps', '30', '--frames', str(frames), '--out-dir', out,
           '--mask-engine', engine, '--timeout-ms', '60000', *(extra or ['--detect-faces'])]
    if display:
        cmd = ['xvfb-run', '-a', '-s', '-screen 0 640x480x24', *cmd]
    else:
        env.pop('DISPLAY', None)
    proc = subprocess.Popen(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    seen = set()
    # The threads of the last look that found the process: a thread that lived only while the recognizer was being
    # made (and refused) shows in seen, never here.
    last = set()
    done = threading.Event()

    def watch():
        while not done.wait(0.1):
            now = set()
            for comm in glob.glob('/proc/%d/task/*/comm' % proc.pid):
                try:
                    with open(comm) as f:
                        now.add(f.read().strip())
                except OSError:
                    pass
            if now:
                seen.update(now)
                last.clear()
                last.update(now)
    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        stdout, stderr = proc.communicate(timeout=240)
    finally:
        done.set()
        watcher.join()
    if proc.returncode != 0:
        print(stderr[-3000:])
    return proc.returncode, stdout.splitlines(), seen, last


def to_png(stage):
    os.makedirs(path(stage, 'png'))
    subprocess.run(['ffmpeg', '-v', 'error', '-i', path(stage, 'encoder.y4m'), path(stage, 'png', 'f%03d.png')],
                   check=True, timeout=120)


def judge_red(stage, marks, what, radius=8.0):
    """The red mark of a stage's encoder frames against dlib's landmark 30 on them (marks: frame -> detected, x, y)."""
    to_png(stage)
    judged = [n for n in sorted(marks) if n >= 30]
    seen = [n for n in judged if marks[n][0] >= 1]
    # Where the mask draws nothing the frame keeps the camera's pixels: red the pan's own frame nearly shows (her
    # suit's patches) is not the mark's. That is the pan frame the output frame was made from, which on a busy
    # machine, the camera's frames skipped, is not the output frame's number.
    pan = rgb_frames(path('pan.y4m'))
    made_from = source_of(luma_frames(path(stage, 'encoder.y4m')), luma_frames(path('pan.y4m')))
    own = [mask_red(pan[made_from[n]], 4, 170, 90) for n in seen]
    found = red_pixels([path(stage, 'png', 'f%03d.png' % (n + 1)) for n in seen], [marks[n][1:] for n in seen], own)
    hits = strays = 0
    for n, (centre, far) in zip(seen, found):
        x, y = marks[n][1:]
        strays += far
        if centre and math.hypot(centre[0] - x, centre[1] - y) <= radius:
            hits += 1
    judged = len(judged)
    share = hits / judged if judged else 0.0
    print('%s frames judged %d, within %g px of dlib %d (%.1f %%), red beyond 40 px %d' %
          (what, judged, radius, hits, 100 * share, strays))
    check(judged >= FRAMES - 40, 'the %s frames after the first second are judged (%d)' % (what, judged))
    check(share >= 0.9, 'the %s within %g px of landmark 30 on >= 90 %% of them (%.1f %%)' %
          (what, radius, 100 * share))
    check(strays == 0, 'no red beyond 40 px of landmark 30 with the %s (%d pixels)' % (what, strays))


def luma_frames(stream):
    """The Y planes of a 4:2:0 y4m stream, as numpy arrays."""
    import numpy as np
    with open(stream, 'rb') as f:
        data = f.read()
    header, _, body = data.partition(b'\n')
    fields = {t[:1]: t[1:] for t in header.split()[1:]}
    w, h = int(fields[b'W']), int(fields[b'H'])
    frames, pos, size = [], 0, w * h * 3 // 2
    while pos < len(body):
        pos = body.index(b'\n', pos) + 1
        frames.append(np.frombuffer(body, np.uint8, w * h, pos).reshape(h, w))
        pos += size
    return frames


def source_of(frames, pan):
    """For each output frame, the pan frame it was made from: the nearest one outside the face, on a coarse grid."""
    import numpy as np
    coarse = np.stack([f[::8, ::8] for f in pan]).astype(np.int16)
    # The left and right thirds hold no face on this pan.
    sides = np.r_[0:coarse.shape[2] // 3, 2 * coarse.shape[2] // 3:coarse.shape[2]]
    return [int(np.abs(coarse[:, :, sides] - f[::8, ::8][:, sides].astype(np.int16)).mean(axis=(1, 2)).argmin())
            for f in frames]


def judge_face_paint(stage, painted, pan, matched, noses):
    """The pixels a stage changes against the pan frame each output frame was made from (the same camera frame
    unmasked), against OpenCV's Haar face box on that frame (the one holding dlib's nose there)."""
    import cv2
    import numpy as np
    cascade = cv2.CascadeClassifier(HAAR)
    judged = covered = 0
    worst_cover, worst_spill = 1.0, 0.0
    for n, after in enumerate(painted):
        if n < 30:
            continue
        before = pan[matched[n]]
        found = cascade.detectMultiScale(before, 1.1, 5, 0, (60, 60))
        judged += 1
        if len(found) == 0:
            continue
        nx, ny = noses[matched[n]][1:]
        holding = [b for b in found if b[0] <= nx < b[0] + b[2] and b[1] <= ny < b[1] + b[3]]
        if not holding:
            continue
        x, y, w, h = max(holding, key=lambda b: b[2] * b[3])
        changed = np.abs(after.astype(np.int16) - before.astype(np.int16)) > 32
        inside = changed[y:y + h, x:x + w].sum() / float(w * h)
        gx, gy = int(round(0.1 * w)), int(round(0.1 * h))
        grown = np.zeros_like(changed)
        grown[max(0, y - gy):y + h + gy, max(0, x - gx):x + w + gx] = True
        total = changed.sum()
        spill = (changed & ~grown).sum() / float(total) if total else 1.0
        covered += inside >= 0.6 and spill <= 0.15
        worst_cover, worst_spill = min(worst_cover, inside), max(worst_spill, spill)
    print('%s frames judged %d, covering >= 60 %% of the Haar box with <= 15 %% outside it grown by 20 %%: %d;'
          ' least cover %.1f %%, most spill %.1f %%' % (stage, judged, covered, 100 * worst_cover, 100 * worst_spill))
    check(judged >= FRAMES - 40, 'the face paint frames after the first second are judged (%d)' % judged)
    check(covered == judged, 'the face paint covers the Haar face box and stays near it on every frame (%d of %d)' %
          (covered, judged))


def capture_step():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    make_pan(PHOTOS, WORK)

    rc, lines, threads, _ = capture('faces', ENGINE, FRAMES)
    mask_json = path('nose_dot', 'mask.json')
    os.makedirs(os.path.dirname(mask_json))
    with open(mask_json, 'w') as f:
        f.write('{}\n')
    dot_rc, dot_lines, _, _ = capture('dot', ENGINE, FRAMES, ['--mask', mask_json, '--dot', 'nose'], display=True)
    os.makedirs(path('nose_dot', 'Textures'))
    subprocess.run(['convert', '-size', '4x4', 'xc:red', 'PNG24:' + path('nose_dot', 'Textures', 'red.png')], check=True,
                   timeout=60)
    with open(path('patch.json'), 'w') as f:
        f.write(PATCH_EFFECT)
    patch_rc, patch_lines, _, _ = capture('patch', ENGINE, FRAMES, ['--mask', mask_json, '--effects', path('patch.json')],
                                       display=True)
    mesh_mask = path('face_mesh', 'mask.json')
    subprocess.run([MESH_ASSETS, os.path.join(ENGINE, 'model', 'mmodel_desc.txt'), 'old', path('face_mesh')],
                   check=True, timeout=60)
    os.makedirs(path('face_mesh', 'Textures'))
    os.makedirs(path('face_mesh', 'Materials'))
    subprocess.run(['convert', '-size', '256x256', 'pattern:checkerboard', '-threshold', '50%',
                    'PNG24:' + path('face_mesh', 'Textures', 'checker.png')], check=True, timeout=60)
    for name, text in (('mask.json', '{}\n'), ('Materials/red.xml', RED_MATERIAL), ('effects.json', MESH_EFFECTS)):
        with open(path('face_mesh', name), 'w') as f:
            f.write(text)
    mesh_rc, mesh_lines, _, _ = capture('mesh', ENGINE, FRAMES, ['--mask', mesh_mask, '--effects',
                                                             path('face_mesh', 'effects.json')], display=True)

    check(rc == 0, 'the pipeline delivers %d frames with the mask engine' % FRAMES)
    check('mask_model 1 ' in lines or 'mask_model 1' in lines, 'the recognizer is made on the engine folder')
    check('#m.facerec' in threads, 'the worker thread "m.facerec" runs beside the camera (%s)' % sorted(threads))
    check(dot_rc == 0, 'the pipeline delivers %d frames with a mask loaded' % FRAMES)
    check('mask_render 1' in dot_lines and 'dot 1' in dot_lines and 'mask_load 0 %s' % mask_json in dot_lines,
          'the renderer starts, loads the mask and takes the dot (%s)' %
          [l for l in dot_lines if l.startswith(('mask_', 'dot'))])
    check(patch_rc == 0 and 'effects: ok, 1 in the list' in patch_lines,
          'the pipeline delivers %d frames with the patch effect (%s)' %
          (FRAMES, [l for l in patch_lines if l.startswith(('mask_', 'effects'))]))
    check(mesh_rc == 0 and 'effects: ok, 2 in the list' in mesh_lines,
          'the pipeline delivers %d frames with the face model and 3D model effects (%s)' %
          (FRAMES, [l for l in mesh_lines if l.startswith(('mask_', 'effects'))]))
    # The face results the encoder's frames carried, for the judging step.
    with open(path('faces.lines.json'), 'w') as f:
        json.dump(lines, f)


def judge_step():
    with open(path('faces.lines.json')) as f:
        lines = json.load(f)
    source, truth, dotted, patched = landmarks(ORACLE, ENGINE, path('pan.y4m'), path('faces', 'encoder.y4m'),
                                               path('dot', 'encoder.y4m'), path('patch', 'encoder.y4m'))
    check(len(source) == FRAMES, 'the pan has %d frames (%d)' % (FRAMES, len(source)))
    check(all(f[0] == 1 for f in source.values()), 'dlib finds exactly one face in every frame of the pan')

    faces = [l.split() for l in lines if l.startswith('face ')]
    # The camera may hand on a frame more before it stops.
    check(len(faces) >= FRAMES, 'every encoder frame carries a face result (%d)' % len(faces))
    judged = hits = 0
    lags = []
    for f in faces:
        n, captured, result, valid, count, x, y = int(f[1]), int(f[2]), int(f[3]), f[4], int(f[5]), float(f[6]), \
            float(f[7])
        if n < 30 or n not in truth:
            continue
        judged += 1
        lags.append(captured - result)
        t = truth[n]
        if count >= 1 and t[0] >= 1 and math.hypot(x - t[1], y - t[2]) <= 8.0:
            hits += 1
    share = hits / judged if judged else 0.0
    lags.sort()
    print('frames judged %d, within 8 px %d (%.1f %%), result age p50 %s ms, max %s ms' %
          (judged, hits, 100 * share, lags[len(lags) // 2] if lags else '-', lags[-1] if lags else '-'))
    check(judged >= FRAMES - 40, 'the frames after the first second are judged (%d)' % judged)
    check(share >= 0.9, 'landmark 30 within 8 px of dlib on >= 90 %% of them (%.1f %%)' % (100 * share))

    # The renderer's dot over the pan, where dlib puts the nose.
    judge_red('dot', dotted, 'dot')
    # A patch effect on the nose, added by --effects, in the same place.
    judge_red('patch', patched, 'patch')

    # The face painted with a checkerboard and a red box on the nose, both added by --effects.
    # dlib finds no face under the paint: each output frame is judged against the pan frame it was made from.
    painted, pan_luma = luma_frames(path('mesh', 'encoder.y4m')), luma_frames(path('pan.y4m'))
    matched = source_of(painted, pan_luma)
    judge_red('mesh', {n: source[m] for n, m in enumerate(matched)}, 'box model', radius=6.0)
    judge_face_paint('mesh', painted, pan_luma, matched, source)


def no_model_step():
    # A folder without a face model: the reason reaches the observer and
    # the camera runs on without face analysis.
    os.makedirs(path('empty_engine', 'model'), exist_ok=True)
    shutil.rmtree(path('no_model'), ignore_errors=True)
    rc, lines, _, threads = capture('no_model', path('empty_engine'), 15)
    check(rc == 0, 'the pipeline delivers frames without a face model')
    check('mask_model 0 different version libfsdk and model' in lines,
          'the model failure is reported with its reason (%s)' % [l for l in lines if l.startswith('mask_model')])
    check('#m.facerec' not in threads, 'no worker thread is left after the failure')
    faces = [l.split() for l in lines if l.startswith('face ')]
    check(faces and all(f[5] == '0' for f in faces), 'frames carry no face without a recognizer')


def cleanup_step():
    # The streams and frames of a passing run take about a gigabyte; a failing step keeps them for a look.
    if glob.glob(path('failed.*')):
        print('kept %s: %s failed' % (WORK, ', '.join(sorted(os.path.basename(m)[7:] for m in glob.glob(path('failed.*'))))))
        return
    shutil.rmtree(WORK, ignore_errors=True)


STEPS = {'capture': capture_step, 'judge': judge_step, 'no_model': no_model_step, 'cleanup': cleanup_step}


def main():
    try:
        STEPS[STEP]()
    except BaseException:
        # A step that breaks keeps the folder for a look, as one whose checks fail does.
        if os.path.isdir(WORK):
            open(path('failed.' + STEP), 'w').close()
        raise
    if failures:
        print('%d check(s) failed' % len(failures))
        if os.path.isdir(WORK):
            open(path('failed.' + STEP), 'w').close()
        sys.exit(1)


main()
