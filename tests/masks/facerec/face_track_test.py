#!/usr/bin/python3
"""The face recognizer on real photographs, judged by outside oracles.

  face_track_test.py FACE_TRACK_CLI HOG_ORACLE MODEL_DIR PHOTOS_SCRIPT WORK_DIR

Frames are made by ffmpeg from python3-skimage's photographs (astronaut.png
has one face; chelsea.png, a cat, and coffee.png have none). OpenCV's Python
binding with opencv-data's haarcascade_frontalface_default.xml and
haarcascade_eye.xml, and dlib's HOG face detector (hog_oracle), find the
face and eyes independently of the recognizer, whose cascade is another one.
The recognizer analyses 640 x 480 frames at 320 x 240: oracle boxes found at
640 x 480 are halved. face_track_cli also prints where the mask renderer
would draw the nose, eyes, forehead and chin from the result's rendering
record and fitted vertices (the renderer's own placement rule), and those
are judged against the landmarks and the eye oracle too.
"""
import json
import math
import os
import subprocess
import sys

import cv2
import numpy as np

CLI, HOG, MODEL, PHOTOS_SCRIPT, WORK = sys.argv[1:6]
HAAR = '/usr/share/opencv4/haarcascades/'
W, H = 640, 480
# Frames show the photo's top part at 640 wide, the face about 130 pixels.
UPRIGHT = 'scale=640:640,crop=640:480:0:0'
failures = []


def check(cond, what):
    print(('ok   ' if cond else 'FAIL ') + what)
    if not cond:
        failures.append(what)


def frames(photo, vf, count, name, pix_fmt='yuv420p', extra=()):
    out = os.path.join(WORK, name)
    subprocess.run(['ffmpeg', '-loglevel', 'error', '-y', '-loop', '1', '-i', os.path.join(WORK, photo),
                    '-vf', vf, '-frames:v', str(count), '-pix_fmt', pix_fmt, *extra, '-f', 'rawvideo', out],
                   check=True)
    return out


def grey(photo, vf, name, size=(W, H)):
    path = frames(photo, vf, 1, name + '.grey', 'gray')
    return path, np.fromfile(path, dtype=np.uint8).reshape(size[1], size[0])


def run(args):
    """Sequences of the recognizer, one per file in args (options before a
    file apply to it and the files after it)."""
    cmd = [CLI, '--model', MODEL, *args]
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout
    seqs = {}
    for line in out.splitlines():
        d = json.loads(line)
        seqs.setdefault(d['sequence'], []).append(d)
    return [seqs[k] for k in sorted(seqs)]


def iou(a, b):
    ax, ay, aw, ah = a
    bx, by, bw, bh = b
    iw = min(ax + aw, bx + bw) - max(ax, bx)
    ih = min(ay + ah, by + bh) - max(ay, by)
    if iw <= 0 or ih <= 0:
        return 0.0
    inter = iw * ih
    return inter / (aw * ah + bw * bh - inter)


def halve(box):
    return [v / 2.0 for v in box]


def points(face):
    return np.array(face['landmarks']).reshape(68, 2)


def haar_faces(img):
    c = cv2.CascadeClassifier(HAAR + 'haarcascade_frontalface_default.xml')
    found = c.detectMultiScale(img, 1.1, 5, 0, (60, 60))
    return sorted([list(map(int, f)) for f in found], key=lambda b: -b[2] * b[3])


def hog_faces(path, size=(W, H)):
    out = subprocess.run([HOG, str(size[0]), str(size[1]), path], check=True, capture_output=True,
                         text=True).stdout
    return [list(map(int, l.split()[1:])) for l in out.splitlines()]


def main():
    os.makedirs(WORK, exist_ok=True)
    subprocess.run(['bash', PHOTOS_SCRIPT, WORK], check=True)

    # Oracles on the upright frame.
    upright_grey_path, upright_grey = grey('astronaut.png', UPRIGHT, 'upright')
    haar = haar_faces(upright_grey)
    hog = hog_faces(upright_grey_path)
    check(len(haar) >= 1 and len(hog) >= 1, 'both oracles find the astronaut (haar %s, hog %s)' % (haar, hog))
    haar_box, hog_box = halve(haar[0]), halve(hog[0])
    print('     oracles agree with each other at IoU %.2f' % iou(haar_box, hog_box))
    x, y, w, h = haar[0]
    eye_cascade = cv2.CascadeClassifier(HAAR + 'haarcascade_eye.xml')
    eyes = [[(x + ex) / 2.0, (y + ey) / 2.0, ew / 2.0, eh / 2.0]
            for ex, ey, ew, eh in eye_cascade.detectMultiScale(upright_grey[y:y + h, x:x + w], 1.1, 5)]
    check(len(eyes) >= 2, 'the eye oracle finds both eyes (%d boxes)' % len(eyes))

    upright = frames('astronaut.png', UPRIGHT, 3, 'upright.yuv')
    chelsea = frames('chelsea.png', 'scale=640:480', 12, 'chelsea.yuv')
    coffee = frames('coffee.png', 'scale=640:480', 12, 'coffee.yuv')
    turned_cw = frames('astronaut.png', UPRIGHT + ',transpose=1,scale=640:-2,crop=640:480', 3, 'cw.yuv')
    turned_ccw = frames('astronaut.png', UPRIGHT + ',transpose=2,scale=640:-2,crop=640:480', 3, 'ccw.yuv')
    # A pan: the picture moves 2 pixels left a frame (1 pixel analysed).
    pan = frames('astronaut.png', 'scale=640:640,crop=640:480:0:0,pad=700:480:30:0,crop=640:480:2*n:0', 30,
                 'pan.yuv')
    still = frames('astronaut.png', UPRIGHT, 21, 'still21.yuv')
    big = frames('astronaut.png', 'scale=1280:1280,crop=1280:720:0:0', 1, 'big.yuv')
    # A face turning clockwise as seen, 0.05 radians a frame (ffmpeg's
    # rotate): the roll falls by as much.
    rolling = frames('astronaut.png', UPRIGHT + ",rotate='0.05*n':fillcolor=black", 12, 'rolling.yuv')
    # Two faces: the same head twice, side by side (the right one 320
    # pixels further, 160 analysed).
    pair = frames('astronaut.png', 'crop=256:192:112:30,scale=320:240,split[a][b];[a][b]hstack,pad=640:480:0:120',
                  12, 'pair.yuv')
    (seq_upright, seq_chelsea, seq_coffee, seq_cw, seq_ccw, seq_pan, seq_roll, seq_two, seq_pair, seq_v1,
     seq_big) = run(
        [upright, chelsea, coffee, turned_cw, turned_ccw, pan, rolling, '--faces', '2', still, pair, '--faces', '1',
         '--version', '1', upright, '--version', '0', '--size', '1280x720', big])

    # The face and its eyes.
    for d in seq_upright:
        f = d['faces'][0]
        check(d['valid'] and f['detected'], 'upright frame %d: a face' % d['frame'])
        if not f['detected']:
            continue
        check(iou(f['box'], haar_box) >= 0.5, 'frame %d: IoU %.2f with the Haar face' % (d['frame'],
                                                                                   iou(f['box'], haar_box)))
        check(iou(f['box'], hog_box) >= 0.5, 'frame %d: IoU %.2f with the HOG face' % (d['frame'],
                                                                                 iou(f['box'], hog_box)))
        p = points(f)
        inside = []
        for name, idx in (('right', range(36, 42)), ('left', range(42, 48))):
            cx, cy = p[list(idx)].mean(axis=0)
            box = [i for i, (ex, ey, ew, eh) in enumerate(eyes) if ex < cx < ex + ew and ey < cy < ey + eh]
            inside.append(box[0] if box else None)
            check(bool(box), 'frame %d: the %s eye\'s six points centred in an eye box (%.1f, %.1f)' %
                  (d['frame'], name, cx, cy))
        check(inside[0] != inside[1], 'frame %d: the two eyes in different eye boxes' % d['frame'])
        # Where the mask renderer draws the points of interest (frame pixels,
        # from the rendering record and the fitted vertices).
        drawn = {k: np.array(v) / 2.0 for k, v in f['rendered'].items()}
        check(np.abs(drawn['nose'] - p[30]).max() <= 1.0, 'frame %d: the nose drawn on the nose landmark %s' %
              (d['frame'], drawn['nose']))
        for name, side in (('right_eye', 0), ('left_eye', 1)):
            ex, ey = drawn[name]
            box = [i for i, (bx, by, bw, bh) in enumerate(eyes) if bx < ex < bx + bw and by < ey < by + bh]
            check(len(box) == 1 and box[0] == inside[side], 'frame %d: the %s drawn in its eye box' %
                  (d['frame'], name))
        check(drawn['forehead'][1] < p[17:27, 1].min() and drawn['chin'][1] > p[57, 1],
              'frame %d: the forehead drawn above the brows, the chin below the mouth' % d['frame'])
        check(abs(f['pose_rotation'][2]) < 0.2, 'frame %d: upright roll %.3f' % (d['frame'],
                                                                           f['pose_rotation'][2]))
        check(d['vertex_count'] == 72 and f['vertices'] == 3 * 72 and d['poi_count'] > 0,
              'frame %d: the older face model (%d vertices)' % (d['frame'], d['vertex_count']))
        check(f['image_size'] == [320, 240], 'frame %d: analysed at 320 x 240' % d['frame'])
    counters = seq_upright[-1]['counters']
    check(counters['full_searches'] == 1 and counters['tracker_begins'] == 1,
          'a still face: one full search, one start (%s)' % counters)

    # No face: every frame searches the whole image, cycling orientation and
    # size, and finds nothing.
    factors = [0.15] * 3 + [0.25] * 3 + [0.2] * 3 + [0.17] * 3
    for name, seq in (('chelsea', seq_chelsea), ('coffee', seq_coffee)):
        check(all(d['valid'] and not d['faces'][0]['detected'] for d in seq), '%s: no face in 12 frames' % name)
        got = [round(d['factor'], 2) for d in seq]
        check(got == factors, '%s: minimum face sizes %s' % (name, got))
        turns = [d['orientation'] for d in seq]
        check(turns == [(k + 1) % 3 for k in range(12)], '%s: orientations after each frame %s' % (name, turns))
        check(seq[-1]['counters']['full_searches'] == 12, '%s: 12 full searches' % name)

    # Turned a quarter: found within one orientation cycle, rolled by about
    # a quarter turn the right way, where the face is.
    for name, seq, roll, turn in (('clockwise', seq_cw, -math.pi / 2, 1), ('anticlockwise', seq_ccw,
                                                                          math.pi / 2, 2)):
        found = [d for d in seq if d['faces'][0]['detected']]
        check(bool(found), '%s: found within one cycle' % name)
        if not found:
            continue
        f = found[0]['faces'][0]
        check(abs(f['pose_rotation'][2] - roll) < 0.2, '%s: roll %.3f' % (name, f['pose_rotation'][2]))
        # The upright oracle box turned the same way (ffmpeg's transpose of
        # the 640 x 480 frame, scaled back to 640 wide and cropped to 480).
        img = np.zeros((H, W), np.uint8)
        x0, y0, bw, bh = haar[0]
        img[y0:y0 + bh, x0:x0 + bw] = 255
        img = cv2.rotate(img, cv2.ROTATE_90_CLOCKWISE if turn == 1 else cv2.ROTATE_90_COUNTERCLOCKWISE)
        img = cv2.resize(img, (640, 854))
        top = (img.shape[0] - H) // 2  # ffmpeg's crop keeps the centre
        img = img[top:top + H]
        ys, xs = np.nonzero(img > 127)
        turned = halve([xs.min(), ys.min(), xs.max() - xs.min(), ys.max() - ys.min()])
        check(iou(f['box'], turned) >= 0.5, '%s: IoU %.2f with the turned Haar face' % (name,
                                                                                  iou(f['box'], turned)))
        nose = np.array(f['rendered']['nose']) / 2.0
        top = np.array(f['rendered']['forehead']) / 2.0
        check(np.abs(nose - points(f)[30]).max() <= 1.0, '%s: the nose drawn on the nose landmark' % name)
        check((top[0] > nose[0] + 10) if turn == 1 else (top[0] < nose[0] - 10),
              '%s: the forehead drawn on the side the head points to' % name)
        check(found[0]['orientation'] == (2 if turn == 1 else 1),
              '%s: the roll gives the orientation that found it' % name)

    # The pan: one full search, tracking after it, and the nose following
    # the shift.
    check(all(d['faces'][0]['detected'] for d in seq_pan), 'pan: a face in all 30 frames')
    last = seq_pan[-1]['counters']
    check(last['full_searches'] == 1, 'pan: one full search (%s)' % last)
    check(last['tracker_updates'] >= 29 - last['redetect_adopted'], 'pan: tracked between searches')
    moves = []
    for a, b in zip(seq_pan, seq_pan[1:]):
        if a['faces'][0]['detected'] and b['faces'][0]['detected']:
            na, nb = points(a['faces'][0])[30], points(b['faces'][0])[30]
            moves.append((nb[0] - na[0], nb[1] - na[1]))
    good = sum(1 for dx, dy in moves if abs(dx + 1.0) <= 1.0 and abs(dy) <= 1.0)
    check(len(moves) == 29 and good >= 0.95 * len(moves),
          'pan: the nose moved by the shift within 1 pixel on %d of %d frames' % (good, len(moves)))

    # The turning face: followed (one search), the roll falling 0.05 a frame.
    check(all(d['faces'][0]['detected'] for d in seq_roll) and seq_roll[-1]['counters']['full_searches'] == 1,
          'turning: followed through %.2f radians after one search' % (0.05 * 11))
    if all(d['faces'][0]['detected'] for d in seq_roll):
        rolls = [d['faces'][0]['pose_rotation'][2] for d in seq_roll]
        steps = [b - a for a, b in zip(rolls, rolls[1:])]
        check(all(abs(st + 0.05) <= 0.02 for st in steps), 'turning: the roll falls by 0.05 a frame %s' %
              ['%.3f' % st for st in steps])

    # Two faces requested, one in view: a full search on every 10th frame.
    searches = [d['counters']['full_searches'] for d in seq_two]
    check(searches == [1] * 10 + [2] * 10 + [3], 'two faces asked, one seen: searches %s' % searches)
    check(all(len(d['faces']) == 2 and d['faces'][0]['detected'] and not d['faces'][1]['detected']
              for d in seq_two), 'two faces asked, one seen: slot 0 holds it throughout')

    # Two faces in view: both found by the first search and kept, each in
    # its slot, with nothing but tracking and one local re-detection each.
    both = all(len(d['faces']) == 2 and d['faces'][0]['detected'] and d['faces'][1]['detected'] for d in seq_pair)
    check(both, 'two faces: both slots hold a face in all 12 frames')
    if both:
        offsets = [np.abs(points(d['faces'][1]) - points(d['faces'][0]) - [160, 0]).max() for d in seq_pair]
        check(max(offsets) <= 2.0, 'two faces: slot 1 is the right face throughout, its points 160 pixels '
              'right of slot 0\'s (within %.2f)' % max(offsets))
    c = seq_pair[-1]['counters']
    check(c['full_searches'] == 1 and c['redetections'] == 2 and seq_pair[-2]['counters']['redetections'] == 0,
          'two faces: one full search, then each face re-detected on the 12th frame (%s)' % c)

    # The current face-model generation, and a frame of another size.
    f = seq_v1[0]['faces'][0]
    check(f['detected'] and seq_v1[0]['vertex_count'] == 77 and f['vertices'] == 3 * 77,
          'face-model version 1: the current model (%d vertices)' % seq_v1[0]['vertex_count'])
    f = seq_big[0]['faces'][0]
    check(f['detected'] and f['image_size'] == [320, 180], '1280 x 720: found at 320 x 180 (%s)' %
          f.get('image_size'))

    if failures:
        print('%d checks failed' % len(failures))
        return 1
    print('all checks passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
