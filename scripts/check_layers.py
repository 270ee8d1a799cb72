#!/usr/bin/env python3
"""Checks the layer order of the product code against the build's own
dependency records (`ninja -t deps`): every header an object of a product
target really included must come from its own layer or a lower one, and never
from tests/, tools/ or bench/.

  check_layers.py BUILD_DIR                 reads `ninja -C BUILD_DIR -t deps`
  check_layers.py BUILD_DIR --deps FILE     reads a saved listing instead
  check_layers.py BUILD_DIR --edges         prints folder-to-folder includes
  check_layers.py BUILD_DIR --known FILE    the includes FILE lists (one
      "FOLDER HEADER" a line: the folder of the including target, the header)
      are reported but do not fail: the ones the tree still has to remove

Exits 1 and lists each offending include (object, header, rule) when one
runs upward; 2 when the records cannot be read.
"""
import argparse
import os
import subprocess
import sys

# Lowest first. A layer may include its own folder and those listed for it.
# The 3D engine stands beside the media engines; the masks sit above both, as
# they draw into and read the frames the video engine carries.
LAYERS = {
    'platform': set(),
    'transport': {'platform'},
    'media': {'platform', 'transport', 'Source'},
    'Source': {'platform'},
    'masks': {'platform', 'transport', 'media', 'Source'},
    'libtelmo': {'platform', 'transport', 'media', 'Source', 'masks'},
    'corvane': {'platform', 'transport', 'media', 'Source', 'masks', 'libtelmo'},
    'host': {'platform'},
}
# Never part of a product target.
NOT_PRODUCT = {'tests', 'tools', 'bench'}


def parse_deps(text):
    """Yields (object, [dependency, ...]) from `ninja -t deps` output."""
    obj, deps = None, []
    for line in text.splitlines():
        if not line.strip():
            continue
        if not line[0].isspace():
            if obj is not None:
                yield obj, deps
            head = line.split(': #deps', 1)
            if len(head) != 2:
                raise ValueError('not a deps record: %r' % line[:120])
            obj, deps = head[0], []
        elif obj is None:
            raise ValueError('dependency before any record: %r' % line[:120])
        else:
            deps.append(line.strip())
    if obj is not None:
        yield obj, deps


def folder_of(path, source_dir, build_dir):
    """The source-tree path of a file named in the records (relative to the
    build directory, or absolute), or None for system headers."""
    full = os.path.normpath(os.path.join(build_dir, path))
    for root in (build_dir, source_dir):  # the build tree may lie inside the source tree
        rel = os.path.relpath(full, root)
        if not rel.startswith('..'):
            return rel
    return None


def top(rel):
    return rel.split(os.sep, 1)[0]


def check(records, source_dir, build_dir):
    problems, edges = [], {}
    for obj, deps in records:
        obj_rel = folder_of(obj, source_dir, build_dir)
        if obj_rel is None:
            continue
        layer = top(obj_rel)
        if layer not in LAYERS:
            continue  # tests, tools, benchmarks: may include anything
        allowed = LAYERS[layer] | {layer}
        for dep in deps:
            rel = folder_of(dep, source_dir, build_dir)
            if rel is None:
                continue
            dep_top = top(rel)
            if dep_top in NOT_PRODUCT:
                problems.append((obj_rel, rel, '%s is product code and must not include %s/' % (layer, dep_top)))
            elif dep_top in LAYERS and dep_top not in allowed:
                problems.append((obj_rel, rel, '%s must not include the higher layer %s' % (layer, dep_top)))
            if dep_top in LAYERS or dep_top in NOT_PRODUCT:
                src = os.path.dirname(obj_rel.split('/CMakeFiles/', 1)[0] + '/')
                edges.setdefault((src, os.path.dirname(rel)), obj_rel)
    return problems, edges


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('build_dir')
    ap.add_argument('--source', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    ap.add_argument('--deps', help='a saved `ninja -t deps` listing')
    ap.add_argument('--edges', action='store_true')
    ap.add_argument('--known', help='includes still to be removed, one "FOLDER HEADER" a line')
    args = ap.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    source_dir = os.path.abspath(args.source)
    if not all(os.path.isdir(os.path.join(source_dir, layer)) for layer in ('platform', 'transport', 'media')):
        print('check_layers: %s is not the source tree' % source_dir, file=sys.stderr)
        return 2
    try:
        if args.deps:
            with open(args.deps, encoding='utf-8', errors='replace') as f:
                text = f.read()
        else:
            text = subprocess.run(['ninja', '-C', build_dir, '-t', 'deps'], check=True,
                                  capture_output=True).stdout.decode('utf-8', 'replace')
        records = list(parse_deps(text))
    except (OSError, ValueError, subprocess.CalledProcessError) as e:
        print('check_layers: cannot read the dependency records: %s' % e, file=sys.stderr)
        return 2
    if not records:
        print('check_layers: no dependency records (is the build done?)', file=sys.stderr)
        return 2
    problems, edges = check(records, source_dir, build_dir)
    if args.edges:
        for (a, b), obj in sorted(edges.items()):
            if top(a) != top(b):
                print('%s -> %s   (%s)' % (a, b, obj))
        return 0
    known = set()
    if args.known:
        with open(args.known, encoding='utf-8') as f:
            for line in f:
                words = line.split('#', 1)[0].split()
                if len(words) == 2:
                    known.add((words[0], words[1]))
    seen, still_known = set(), set()
    for obj, dep, why in problems:
        key = (obj.split('/CMakeFiles/', 1)[0], dep)
        if key in known:
            still_known.add(key)
            continue
        if key in seen:
            continue
        seen.add(key)
        print('%s includes %s: %s' % (obj, dep, why))
    for folder, dep in sorted(still_known):
        print('known, still to be removed: %s includes %s' % (folder, dep))
    if seen:
        print('check_layers: %d upward or test includes' % len(seen))
        return 1
    print('check_layers: %d objects, every include within its layer or below' % len(records))
    return 0


if __name__ == '__main__':
    sys.exit(main())
