#!/usr/bin/python3
"""Writes the project's mean face, the face-model file the face kit fits to
tracked faces (both generations), to standard output or to OUT.

  make_mean_face.py [OUT]

The 68 landmark vertices take their frontal layout from the average face of
the 68-point landmark scheme (in face-box units, 0..1 across the box) and
their depth from a simple profile of a human face; the extra vertices are a
forehead row and the cheeks. The older generation has 72 vertices, the
current one 77; both name every point the masks place things on. Units are
about a millimetre, x right, y down, z away from the viewer, the origin
between the eyes.
"""
import sys

import numpy as np
from scipy.spatial import Delaunay

FRONTAL = [
    (0.0294, 0.3219), (0.0326, 0.4464), (0.0459, 0.5704), (0.0718, 0.6920), (0.1203, 0.8050), (0.1947, 0.9029),
    (0.2858, 0.9846), (0.3863, 1.0502), (0.5000, 1.0697), (0.6137, 1.0502), (0.7142, 0.9846), (0.8053, 0.9029),
    (0.8797, 0.8050), (0.9282, 0.6920), (0.9541, 0.5704), (0.9674, 0.4464), (0.9706, 0.3219), (0.1192, 0.2309),
    (0.1775, 0.1784), (0.2598, 0.1627), (0.3451, 0.1749), (0.4249, 0.2081), (0.5751, 0.2081), (0.6550, 0.1749),
    (0.7402, 0.1627), (0.8225, 0.1784), (0.8809, 0.2309), (0.5000, 0.3055), (0.5000, 0.3857), (0.5000, 0.4652),
    (0.5000, 0.5470), (0.4045, 0.6023), (0.4504, 0.6192), (0.5000, 0.6337), (0.5497, 0.6192), (0.5955, 0.6023),
    (0.2139, 0.3156), (0.2647, 0.2863), (0.3259, 0.2872), (0.3794, 0.3276), (0.3221, 0.3378), (0.2612, 0.3370),
    (0.6207, 0.3276), (0.6742, 0.2872), (0.7353, 0.2863), (0.7862, 0.3156), (0.7388, 0.3370), (0.6780, 0.3378),
    (0.3171, 0.7511), (0.3844, 0.7242), (0.4525, 0.7103), (0.5000, 0.7220), (0.5475, 0.7103), (0.6156, 0.7242),
    (0.6829, 0.7511), (0.6178, 0.8169), (0.5516, 0.8460), (0.5000, 0.8515), (0.4484, 0.8460), (0.3823, 0.8169),
    (0.3452, 0.7547), (0.4519, 0.7499), (0.5000, 0.7550), (0.5481, 0.7499), (0.6548, 0.7547), (0.5490, 0.7857),
    (0.5000, 0.7916), (0.4510, 0.7857),
]
# Millimetres per face-box unit (the jaw's width at the ears is about 140 mm).
SCALE = 150.0

# Depth of each landmark (mm; negative towards the viewer).
DEPTH = {}
for i in range(17):  # jaw: at the ears far back, the chin forward
    t = abs(i - 8) / 8.0
    DEPTH[i] = -10.0 + 85.0 * t * t
for i, z in zip(range(17, 22), (10, 4, -2, -6, -8)):  # brows, outer to inner
    DEPTH[i] = z
    DEPTH[43 - i] = z
for i, z in zip(range(27, 31), (-10, -17, -24, -33)):  # nose bridge to tip
    DEPTH[i] = z
for i, z in zip(range(31, 36), (-12, -18, -22, -18, -12)):  # nostrils
    DEPTH[i] = z
for i, z in zip(range(36, 42), (8, 2, 0, -2, 0, 2)):  # eyes, outer corner first
    DEPTH[i] = z
for i, z in zip(range(42, 48), (-2, 0, 2, 8, 2, 0)):
    DEPTH[i] = z
for i, z in zip(range(48, 60), (-5, -12, -16, -18, -16, -12, -5, -12, -15, -16, -15, -12)):  # outer lips
    DEPTH[i] = z
for i, z in zip(range(60, 68), (-6, -13, -15, -13, -6, -13, -14, -13)):  # inner lips
    DEPTH[i] = z

# Named points of the 68 landmarks ("Right" is the face's own right, seen
# on the left of an unmirrored picture).
LANDMARK_POINTS = {
    'RightEyeOuterCorner': 36, 'RightEyeInnerCorner': 39, 'LeftEyeInnerCorner': 42, 'LeftEyeOuterCorner': 45,
    'PointBetweenEyes': 27, 'NoseBridge': 28, 'NoseTip': 30, 'Chin': 8,
    'RightLipCorner': 48, 'LeftLipCorner': 54, 'UpperLipRight': 50, 'UpperLipLeft': 52,
    'LowerLipRight': 58, 'LowerLipLeft': 56,
}
LANDMARK_POINTS.update({'RightEye%d' % k: 36 + k for k in range(6)})
LANDMARK_POINTS.update({'LeftEye%d' % k: 42 + k for k in range(6)})
LANDMARK_POINTS.update({'RightBrow%d' % k: 17 + k for k in range(5)})
LANDMARK_POINTS.update({'LeftBrow%d' % k: 22 + k for k in range(5)})


def landmarks():
    pts = np.array(FRONTAL) * SCALE
    origin = pts[36:48].mean(axis=0)
    pts -= origin
    z = np.array([DEPTH[i] for i in range(68)], dtype=float)
    return np.column_stack([pts, z])


def generation(extra_forehead, extra_cheeks):
    base = landmarks()
    brow_y = base[17:27, 1].min()
    extra, names = [], {}
    for name, x, rise, z in extra_forehead:
        if name:
            names[name] = 68 + len(extra)
        extra.append((x, brow_y - rise, z))
    for name, a, b, share, z in extra_cheeks:
        # between a jaw landmark and a face landmark, share of the way to b
        p = base[a] + share * (base[b] - base[a])
        if name:
            names[name] = 68 + len(extra)
        extra.append((p[0], p[1], z))
    verts = np.vstack([base, np.array(extra)])
    tris = Delaunay(verts[:, :2]).simplices
    points = dict(LANDMARK_POINTS)
    points.update(names)
    return verts, tris, points


OLD = generation(
    [('Forehead_1', -25.0, 32.0, -6.0), ('Forehead_2', 25.0, 32.0, -6.0)],
    [('RightCheek', 2, 31, 0.45, 6.0), ('LeftCheek', 14, 35, 0.45, 6.0)])
CURRENT = generation(
    [(None, -48.0, 24.0, 6.0), ('Forehead_1', -25.0, 34.0, -5.0), (None, 0.0, 38.0, -8.0),
     ('Forehead_2', 25.0, 34.0, -5.0), (None, 48.0, 24.0, 6.0)],
    [('RightCheek', 2, 31, 0.45, 6.0), ('LeftCheek', 14, 35, 0.45, 6.0),
     (None, 4, 48, 0.4, 8.0), (None, 12, 54, 0.4, 8.0)])


def write(out):
    out.write('# The mean face of the face kit, written by tools/make_mean_face.py.\n')
    out.write('face-model 1\n')
    for name, (verts, tris, points) in (('old', OLD), ('current', CURRENT)):
        out.write('generation %s %d\n' % (name, len(verts)))
        for v in verts:
            out.write('v %.2f %.2f %.2f\n' % tuple(v))
        for key in sorted(points):
            out.write('point %s %d\n' % (key, points[key]))
        for t in tris:
            out.write('tri %d %d %d\n' % tuple(t))
        out.write('end\n')


def main(argv):
    if len(argv) > 2 or (len(argv) == 2 and argv[1] in ('-h', '--help')):
        print('usage: make_mean_face.py [OUT]   writes the face kit\'s mean face (face-model file)')
        return 0 if len(argv) == 2 else 2
    if len(argv) == 2:
        with open(argv[1], 'w') as out:
            write(out)
    else:
        write(sys.stdout)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
