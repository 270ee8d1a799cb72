"""The face tests' pan and its judges, shared by every test that runs a
face through the camera path.

The pan: six seconds over python3-skimage's astronaut.png, made by ffmpeg,
as a y4m stream (what dlib reads) and raw YUYV (what the V4L2 emulator
serves). The judges: dlib's landmark 30 (the nose tip) on every frame of a
y4m stream, through face_landmarks (tools/), and the centroid of the red test dot's
pixels (R > 200, G and B < 60) on ffmpeg's RGB pictures."""
import math
import os
import subprocess

import numpy as np
from PIL import Image

PAN = "crop=400:300:'56+40*sin(2*PI*t/4)':'10+8*sin(2*PI*t/3)',scale=640:480"
PAN_FRAMES = 180
W, H, FPS = 640, 480, 30
# Where the dot must lie, and how far from the nose red may never be.
NEAR, FAR = 8.0, 40.0


def make_pan(photos_script, work, *formats):
    """Writes the pan into `work` as pan.y4m and pan.yuyv ('y4m', 'yuyv')."""
    subprocess.run(['bash', photos_script, work], check=True, timeout=300)
    outputs = {'y4m': ('yuv420p', 'pan.y4m'), 'yuyv': ('yuyv422', 'pan.yuyv', '-f', 'rawvideo')}
    for kind in formats or ('y4m', 'yuyv'):
        pix_fmt, name, *extra = outputs[kind]
        subprocess.run(['ffmpeg', '-v', 'error', '-y', '-loop', '1', '-i', os.path.join(work, 'astronaut.png'),
                        '-vf', PAN, '-t', '6', '-r', str(FPS), '-pix_fmt', pix_fmt, *extra, os.path.join(work, name)],
                       check=True, timeout=120)
    return os.path.join(work, 'pan.yuyv')


def predictor(engine):
    """dlib's 68-point model inside the mask engine folder the build assembles."""
    return os.path.join(engine, 'model', 'shape_predictor_68_face_landmarks.dat')


def landmarks(oracle, engine, *streams):
    """[{frame: (faces, x30, y30)}] of dlib on every frame of each y4m
    stream, the streams read side by side."""
    procs = [subprocess.Popen([oracle, predictor(engine), s], stdout=subprocess.PIPE, text=True) for s in streams]
    results = []
    for proc in procs:
        out, _ = proc.communicate(timeout=600)
        if proc.returncode != 0:
            raise RuntimeError('face_landmarks failed on a stream')
        found = {}
        for line in out.splitlines():
            n, faces, x, y = line.split()
            found[int(n)] = (int(faces), float(x), float(y))
        results.append(found)
    return results


def mask_red(rgb, grow=0, r=200, gb=60):
    """Where a picture shows the mask's red (R > 200, G and B < 60, or the
    limits given), grown by `grow` pixels each way."""
    red = (rgb[..., 0] > r) & (rgb[..., 1] < gb) & (rgb[..., 2] < gb)
    for _ in range(grow):
        red = red | np.roll(red, 1, 0) | np.roll(red, -1, 0) | np.roll(red, 1, 1) | np.roll(red, -1, 1)
    return red


def red_dots(pictures, noses, own=None):
    """Per RGB picture (rows x columns x 3, uint8) the centroid (x, y) of its
    R > 200, G and B < 60 pixels (None without any) and how many of them lie
    beyond FAR pixels of its nose (x, y). `own`, where given, holds per
    picture the pixels whose red the camera's frame itself shows (or None):
    those are not the dot's."""
    out = []
    for k, (rgb, (nx, ny)) in enumerate(zip(pictures, noses)):
        rgb = np.asarray(rgb)
        red = (rgb[:, :, 0] > 200) & (rgb[:, :, 1] < 60) & (rgb[:, :, 2] < 60)
        if own is not None and own[k] is not None:
            red &= ~own[k]
        ys, xs = np.nonzero(red)
        if not len(xs):
            out.append((None, 0))
            continue
        far = int(np.count_nonzero(np.hypot(xs - nx, ys - ny) > FAR))
        out.append(((float(xs.mean()), float(ys.mean())), far))
    return out


def red_pixels(pngs, noses, own=None):
    """red_dots of picture files (read by PIL)."""
    return red_dots([np.asarray(Image.open(p).convert('RGB')) for p in pngs], noses, own)


def rgb_frames(stream):
    """Every picture of a y4m stream as RGB, ffmpeg's conversion."""
    with open(stream, 'rb') as f:
        header = f.readline().decode('ascii', 'replace').split()
    w = int(next(t[1:] for t in header if t.startswith('W')))
    h = int(next(t[1:] for t in header if t.startswith('H')))
    raw = subprocess.run(['ffmpeg', '-v', 'error', '-i', stream, '-f', 'rawvideo', '-pix_fmt', 'rgb24', '-'],
                         capture_output=True, check=True, timeout=300).stdout
    return np.frombuffer(raw, np.uint8).reshape(-1, h, w, 3)


def dot_at_nose(oracle, engine, stream, first=30, last=None, own=None):
    """The red dot against dlib's nose on the frames `first`..`last` of a
    y4m stream: (frames judged, frames whose dot centroid lies within
    NEAR pixels of landmark 30, red pixels beyond FAR of it in all). A frame
    in which dlib finds no face counts as judged and missed. `own(n)`, where
    given, says which pixels of frame n are red in the camera's own frame
    (a photo's red, blurred by a codec, is not the dot's)."""
    truth, = landmarks(oracle, engine, stream)
    pictures = rgb_frames(stream)
    judged = [n for n in sorted(truth) if n >= first and (last is None or n <= last) and n < len(pictures)]
    seen = [n for n in judged if truth[n][0] >= 1]
    found = red_dots([pictures[n] for n in seen], [truth[n][1:] for n in seen],
                     [own(n) for n in seen] if own else None)
    hits = strays = 0
    for n, (centre, far) in zip(seen, found):
        x, y = truth[n][1:]
        strays += far
        if centre and math.hypot(centre[0] - x, centre[1] - y) <= NEAR:
            hits += 1
    return len(judged), hits, strays
