#!/usr/bin/env python3
"""poi_probe against numpy: the 48 points of a result Python wrote (vertex
lookups, midpoints and y negation recomputed in float32, compared exactly),
the failures (index 48, a missing second point), records packed by struct
surviving the result's copy rules byte for byte, and damaged result files.

  poi_probe_test.py POI_PROBE WORK_DIR
"""
import os
import struct
import subprocess
import sys

import numpy as np

probe, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
failed = []


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        failed.append(what)


TABLE = [('right_eye', 'RightEyeOuterCorner', 'RightEyeInnerCorner'), ('left_eye', 'LeftEyeOuterCorner', 'LeftEyeInnerCorner'),
         ('middle_eyes', 'PointBetweenEyes', None), ('forehead', 'Forehead_1', 'Forehead_2'), ('nose', 'NoseTip', None),
         ('mouth', 'RightLipCorner', 'LeftLipCorner'), ('right_cheek', 'RightCheek', None), ('left_cheek', 'LeftCheek', None),
         ('chin', 'Chin', None), ('upper_lip', 'UpperLipRight', 'UpperLipLeft'), ('lower_lip', 'LowerLipRight', 'LowerLipLeft')]
TABLE += [('left_eye%d' % i, 'LeftEye%d' % i, None) for i in range(6)]
TABLE += [('right_eye%d' % i, 'RightEye%d' % i, None) for i in range(6)]
TABLE += [('left_brow%d' % i, 'LeftBrow%d' % i, None) for i in range(5)]
TABLE += [('right_brow%d' % i, 'RightBrow%d' % i, None) for i in range(5)]
TABLE += [('right_mouth_corner', 'RightLipCorner', None), ('left_mouth_corner', 'LeftLipCorner', None),
          ('nose_bridge', 'NoseBridge', None)]
assert len(TABLE) == 36
SPACE = [row[0] for row in TABLE] + [p for row in TABLE if row[2] for p in row[1:]]
assert len(SPACE) == 48

rng = np.random.default_rng(7)


def landmarks(seed):
    r = np.random.default_rng(seed)
    pts = [float(x) for x in r.uniform(-500, 500, 136).astype(np.float32)]
    pts[:3] = [-0.0, float('inf'), 1e-45]  # sign, infinity and a subnormal must survive as bits
    box = [int(x) for x in r.integers(-2**31, 2**31 - 1, 4)]
    tail = [float(x) for x in r.uniform(-4, 4, 8).astype(np.float32)]
    return struct.pack('<136f4i8f', *pts, *box, *tail)


def rendering(seed):
    r = np.random.default_rng(seed)
    return struct.pack('<10f2i', *[float(x) for x in r.uniform(-9, 9, 10).astype(np.float32)], 640 + seed, 480 - seed)


def result_file(valid, timestamp, count, version, pois, slots):
    """slots: (detected, landmark bytes, rendering bytes, float32 array)"""
    out = b'FDR1' + struct.pack('<BIiiI', valid, timestamp, count, version, len(pois))
    for name, idx in sorted(pois.items()):
        out += struct.pack('<H', len(name)) + name.encode() + struct.pack('<I', idx)
    out += struct.pack('<I', len(slots))
    for detected, lm, rp, verts in slots:
        assert len(lm) == 592 and len(rp) == 48
        out += struct.pack('<B', detected) + lm + rp + struct.pack('<I', len(verts)) + verts.astype('<f4').tobytes()
    return out


def parse_result(data):
    valid, ts, count, version, n = struct.unpack_from('<BIiiI', data, 4)
    pos, pois = 21, {}
    for _ in range(n):
        (length,) = struct.unpack_from('<H', data, pos)
        name = data[pos + 2:pos + 2 + length].decode()
        pois[name] = struct.unpack_from('<I', data, pos + 2 + length)[0]
        pos += 6 + length
    (nslots,) = struct.unpack_from('<I', data, pos)
    pos += 4
    slots = []
    for _ in range(nslots):
        detected = data[pos]
        lm, rp = data[pos + 1:pos + 593], data[pos + 593:pos + 641]
        (nv,) = struct.unpack_from('<I', data, pos + 641)
        verts = data[pos + 645:pos + 645 + 4 * nv]
        slots.append((detected, lm, rp, verts))
        pos += 645 + 4 * nv
    assert pos == len(data)
    return dict(valid=valid, ts=ts, count=count, version=version, pois=pois, slots=slots)


def write(name, data):
    path = os.path.join(work, name)
    with open(path, 'wb') as f:
        f.write(data)
    return path


def run(*args):
    return subprocess.run([probe, *args], capture_output=True, text=True, timeout=60)


# A model of N vertices; every model point of the table at its own random vertex.
N = 60
model_points = sorted({p for row in TABLE for p in row[1:] if p})
pois = dict(zip(model_points, (int(i) for i in rng.permutation(N)[:len(model_points)])))
verts = rng.uniform(-100, 100, 3 * N).astype(np.float32)
face1 = rng.uniform(-100, 100, 3 * N).astype(np.float32)
path = write('two_faces.fdr', result_file(1, 99, N, 1, pois, [(1, landmarks(1), rendering(1), verts),
                                                                (1, landmarks(2), rendering(2), face1)]))


def expected(v, name):
    row = next((r for r in TABLE if r[0] == name), None)
    points = [p for p in row[1:] if p] if row else [name]
    xyz = [np.array([v[pois[p]], v[N + pois[p]], v[2 * N + pois[p]]], dtype=np.float32) for p in points]
    pos = xyz[0] if len(xyz) == 1 else (xyz[0] + xyz[1]) * np.float32(0.5)
    return pos * np.array([1, -1, 1], dtype=np.float32)


def probe_table(args, v):
    r = run(*args)
    lines = r.stdout.splitlines()
    good = r.returncode == 0 and len(lines) == 48
    for i, line in enumerate(lines):
        idx, name, *xyz = line.split()
        got = np.array([float(t) for t in xyz], dtype=np.float32)
        good = good and int(idx) == i and name == SPACE[i] and np.array_equal(got, expected(v, name))
    return good, r


for face, v in ((0, verts), (1, face1)):
    good, r = probe_table(['--face', str(face), path], v)
    check(good, 'face %d: all 48 names and positions match numpy exactly' % face)
    if not good:
        print(r.stdout, r.stderr)

r = run('--index', '48', path)
check(r.returncode == 1 and 'not found' in r.stdout, 'index 48 names nothing')
r = run('--name', 'NoseTip', path)
check(r.returncode == 0 and np.array_equal(np.array([float(t) for t in r.stdout.split()[2:]], dtype=np.float32),
                                           expected(verts, 'NoseTip')), 'a model point name')
r = run('--face', '2', '--index', '4', path)
check(r.returncode == 1, 'a slot the result does not hold')

missing = dict(pois)
del missing['LeftLipCorner']
r = run(write('no_left_lip.fdr', result_file(1, 99, N, 1, missing, [(1, landmarks(1), rendering(1), verts)])))
fails = {int(line.split()[0]) for line in r.stdout.splitlines() if line.endswith('not found')}
check(r.returncode == 1 and fails == {5, 34, 43}, 'a missing second point fails mouth, and only the rows naming it: %s' % sorted(fails))

r = run(write('undetected.fdr', result_file(1, 99, N, 1, pois, [(0, landmarks(1), rendering(1), verts)])))
check(r.returncode == 1 and r.stdout.count('not found') == 48, 'an undetected slot answers nothing')

# Copies. BASE: three detected slots; SRC: slot 0 detected, slot 1 not.
base_v = [rng.uniform(-1, 1, 3 * 4).astype(np.float32) for _ in range(3)]
base = result_file(1, 5, 4, 0, {'NoseTip': 1}, [(1, landmarks(10 + i), rendering(10 + i), base_v[i]) for i in range(3)])
src_v = rng.uniform(-1, 1, 3 * N).astype(np.float32)
src = result_file(1, 77, N, 1, pois, [(1, landmarks(20), rendering(20), src_v), (0, landmarks(21), rendering(21), src_v)])
out = os.path.join(work, 'copy.fdr')
r = run('--copy', write('src.fdr', src), write('base.fdr', base), out)
check(r.returncode == 0, 'copy ran')
got, b = parse_result(open(out, 'rb').read()), parse_result(base)
s = parse_result(src)
check((got['valid'], got['ts'], got['count'], got['version'], got['pois']) == (1, 77, N, 1, pois),
      'a valid source gives its header fields and map')
check(len(got['slots']) == 2, 'the slot count becomes the source\'s')
check(got['slots'][0] == s['slots'][0], 'a detected slot: both records and the vertices byte for byte')
check(got['slots'][1] == (0, b['slots'][1][1], b['slots'][1][2], b''),
      'an undetected slot: vertices emptied, the destination\'s records kept byte for byte')

invalid = result_file(0, 1234, 9, 3, {}, [(1, landmarks(30), rendering(30), src_v)])
r = run('--copy', write('invalid.fdr', invalid), write('base.fdr', base), out)
got = parse_result(open(out, 'rb').read())
want = dict(b, valid=0, slots=[(0, lm, rp, v) for _, lm, rp, v in b['slots']])
check(r.returncode == 0 and got == want, 'an invalid source only clears the detected flags')

# Damaged files never crash the probe: a clean "not a face result" every time.
damaged = 0
for cut in list(range(0, 40, 3)) + list(range(40, len(src), 97)):
    for data in (src[:cut], src[:cut] + b'\xff\xff\xff\x7f' + src[cut + 4:]):
        r = run(write('damaged.fdr', data))
        if r.returncode not in (0, 1, 2) or 'Sanitizer' in r.stderr or 'runtime error' in r.stderr:
            damaged += 1
            print(r.stderr[-600:])
check(damaged == 0, 'truncated and corrupted result files are refused cleanly')

r = run('--help')
check(r.returncode == 0 and 'usage' in r.stdout, '--help')
sys.exit(1 if failed else 0)
