#!/usr/bin/python3
"""Terrain layout, index data, heights and LOD errors as r3d-query prints them, against outside tools and a replay.

The height map comes from ImageMagick's seeded plasma. The index counts are replayed here from the construction rules
(main grid, then the north, south, west and east edge fans with their skips); heights at 50 vertices are gdal's
pixel values (gdallocationinfo) times the spacing, row-flipped; the LOD errors of every patch are recomputed with
numpy from Pillow's pixels; a camera's level choice keeps neighbours within one level and takes the stitched range
its coarser neighbours call for.
"""
import json
import os
import random
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

R3D_QUERY = sys.argv[1]


def query(*args):
    out = subprocess.run([R3D_QUERY, 'terrain', '--json', *args], check=True, capture_output=True, text=True)
    return json.loads(out.stdout)


def replay_ranges(size, levels):
    """(start, count) of every entry, from the triangle rules."""
    ranges, total = [], 0
    for level in range(levels):
        s = 1 << level
        for c in range(16 if level + 1 < levels else 1):
            north, south, west, east = c & 1, c & 2, c & 4, c & 8
            tris = 0
            zs = range(s if south else 0, size - s if north else size, s)
            xs = range(s if west else 0, size - s if east else size, s)
            tris += 2 * len(zs) * len(xs)
            for side, skip_a, skip_b in ((north, west, east), (south, west, east), (west, south, north),
                                         (east, south, north)):
                if not side:
                    continue
                for x in range(0, size, 2 * s):
                    tris += 1 + (x > 0 or not skip_a) + (x < size - 2 * s or not skip_b)
            ranges.append([total, 3 * tris])
            total += 3 * tris
    return ranges, total


def lod_errors(heights, size, levels, spacing=(1.0, 0.25, 1.0)):
    """Per patch, in list order: the largest gap between a level's interpolation and the raw heights, floored."""
    nz, nx = heights.shape
    z, x = np.mgrid[0:nz, 0:nx]

    def raw(xx, zz):
        return heights[np.clip(zz, 0, nz - 1), np.clip(xx, 0, nx - 1)]

    patches = ((nz - 1) // size, (nx - 1) // size)
    errors = np.zeros(patches + (levels,), dtype=np.float32)
    for level in range(1, levels):
        o = 1 << level
        fx = ((x % o) / np.float32(o)).astype(np.float32)
        fz = ((z % o) / np.float32(o)).astype(np.float32)
        upper = fx + fz >= 1
        h1 = np.where(upper, raw(x + o, z + o), raw(x, z))
        h2 = np.where(upper, raw(x, z + o), raw(x + o, z))
        h3 = np.where(upper, raw(x + o, z), raw(x, z + o))
        fx = np.where(upper, np.float32(1) - fx, fx)
        fz = np.where(upper, np.float32(1) - fz, fz)
        lod = h1 * (np.float32(1) - fx - fz) + h2 * fx + h3 * fz
        gap = np.abs(lod - heights)
        gap[(x % o == 0) & (z % o == 0)] = 0
        floor = np.float32((spacing[0] + spacing[2]) * 0.25 * o)
        for pz in range(patches[0]):
            for px in range(patches[1]):
                block = gap[pz * size:pz * size + size + 1, px * size:px * size + size + 1]
                errors[pz, px, level] = max(block.max(), floor)
    return errors.reshape(-1, levels)


def check_heights(image, last_row, heights, check):
    """GetHeight at vertices against gdallocationinfo's pixel at column X, row last_row - Z, times 0.25."""
    points = ''.join('%d %d\n' % (h['x'], last_row - h['z']) for h in heights)
    values = subprocess.run(['gdallocationinfo', '-valonly', image], input=points, check=True, capture_output=True,
                            text=True).stdout.split()
    check(len(values) == len(heights), 'gdal answered %d of %d points' % (len(values), len(heights)))
    for h, pixel in zip(heights, values):
        check(abs(float(pixel) * 0.25 - h['height']) < 1e-5,
              'height at %d,%d: %s vs gdal %s' % (h['x'], h['z'], h['height'], pixel))


def main():
    failures = []

    def check(condition, what):
        if not condition:
            failures.append(what)
            print('FAIL:', what)

    with tempfile.TemporaryDirectory() as work:
        hm = os.path.join(work, 'hm.png')
        subprocess.run(['convert', '-seed', '7', '-size', '1025x1025', 'plasma:fractal', '-colorspace', 'gray',
                        '-depth', '8', hm], check=True)
        rng = random.Random(7)
        vertices = [(rng.randrange(1025), rng.randrange(1025)) for _ in range(48)] + [(0, 0), (1024, 1024)]
        args = ['--heightmap', hm, '--errors']
        for x, z in vertices:
            args += ['--vertex', '%d,%d' % (x, z)]
        d = query(*args)
        check(d['patches'] == [32, 32] and d['vertices'] == [1025, 1025], 'layout %s %s' % (d['patches'],
                                                                                         d['vertices']))
        check(len(d['drawRanges']) == 49 and d['indices'] == 126432,
              'ranges %d indices %d' % (len(d['drawRanges']), d['indices']))
        counts = [d['drawRanges'][i][1] for i in (0, 1, 15, 16, 47, 48)]
        check(counts == [6144, 6096, 5952, 1536, 336, 96], 'entry counts %s' % counts)
        ranges, total = replay_ranges(32, 4)
        check(d['drawRanges'] == ranges and total == d['indices'], 'replayed ranges differ')

        # gdal's value of image column X, row 1024 - Z, times the spacing.
        check_heights(hm, 1024, d['heights'], check)

        pixels = np.asarray(Image.open(hm).convert('L'), dtype=np.float32)
        heights = (pixels[::-1, :] * np.float32(0.25)).astype(np.float32)
        expected = lod_errors(heights, 32, 4)
        got = np.array(d['lodErrors'], dtype=np.float32)
        check(got.shape == expected.shape and np.allclose(got, expected, atol=1e-4),
              'LOD errors differ by up to %s' % (np.abs(got - expected).max() if got.shape == expected.shape
                                                 else got.shape))

        d8 = query('--heightmap', hm, '--patch-size', '8')
        check(len(d8['drawRanges']) == 17 and d8['indices'] == 5856, 'patch size 8: %d ranges, %d indices' % (
            len(d8['drawRanges']), d8['indices']))
        check(d8['drawRanges'] == replay_ranges(8, 2)[0], 'patch size 8 ranges differ from the replay')
        for size in (16, 64, 128):
            dn = query('--heightmap', hm, '--patch-size', str(size))
            levels = dn['lodLevels']
            check(dn['drawRanges'] == replay_ranges(size, levels)[0], 'patch size %d ranges' % size)

        # A low LOD bias mixes levels: neighbours stay within one level, stitched toward coarser ones.
        dc = query('--heightmap', hm, '--camera', '0,150,-380,45', '--lod-bias', '0.01')
        level = {(p['x'], p['z']): p for p in dc['levels']}
        check(len(set(p['level'] for p in dc['levels'])) >= 2, 'the camera mixes no levels')
        by_entry = {tuple(r): i for i, r in enumerate(dc['drawRanges'])}
        for (x, z), p in level.items():
            entry = p['level'] * 16
            for bit, (dx, dz) in ((1, (0, 1)), (2, (0, -1)), (4, (-1, 0)), (8, (1, 0))):
                n = level.get((x + dx, z + dz))
                if n is None:
                    continue
                check(abs(n['level'] - p['level']) <= 1, 'patch %d,%d at %d beside %d' % (x, z, p['level'],
                                                                                         n['level']))
                if p['level'] < 3 and n['level'] > p['level']:
                    entry += bit
            check(by_entry.get((p['indexStart'], p['indexCount'])) == entry, 'patch %d,%d draws entry %s not %d' % (
                x, z, by_entry.get((p['indexStart'], p['indexCount'])), entry))

        # 1000 x 1000: 31 x 31 patches, 993 vertices, terrain row 0 from image row 992.
        hm1000 = os.path.join(work, 'hm1000.png')
        subprocess.run(['convert', '-seed', '3', '-size', '1000x1000', 'plasma:fractal', '-colorspace', 'gray',
                        '-depth', '8', hm1000], check=True)
        d1000 = query('--heightmap', hm1000, '--vertex', '5,0', '--vertex', '992,992')
        check(d1000['patches'] == [31, 31] and d1000['vertices'] == [993, 993], '1000 map layout')
        check_heights(hm1000, 992, d1000['heights'], check)

        # A flat map: every patch has the floors (0, 1, 2, 4).
        flat = os.path.join(work, 'flat.png')
        subprocess.run(['convert', '-size', '129x129', 'xc:gray(50%)', '-depth', '8', flat], check=True)
        df = query('--heightmap', flat, '--errors')
        check(all(e == [0, 1, 2, 4] for e in df['lodErrors']), 'flat errors %s' % df['lodErrors'][:2])

        # Refusals: no file, not an image, wrong arguments.
        junk = os.path.join(work, 'junk.png')
        with open(junk, 'wb') as f:
            f.write(b'\x89PNG\r\n\x1a\n' + bytes(range(40)))
        for args, code in ((['--heightmap', os.path.join(work, 'none.png')], 1), (['--heightmap', junk], 1),
                           (['--heightmap'], 2), (['--heightmap', hm, '--vertex', 'x,1'], 2)):
            rc = subprocess.run([R3D_QUERY, 'terrain', '--json', *args], capture_output=True).returncode
            check(rc == code, 'r3d-query terrain %s exits %d, not %d' % (args, rc, code))

    if failures:
        print('%d failures' % len(failures))
        return 1
    print('terrain check passed')
    return 0


if __name__ == '__main__':
    sys.exit(main())
