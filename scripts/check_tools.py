#!/usr/bin/env python3
"""Checks what tools/ holds and what the product links, from the build's own
records (the ninja build graph):

- every program under tools/ (each program a tools/ folder links, and each
  script lying in tools/ itself) has its line in tools/README.md, and every
  line there names such a program;
- every such program answers --help with exit status 0 and a usage line;
- no product target (one whose folder is outside tests/, tools/ and bench/)
  links or compiles anything from tests/: not a library, not an object, not
  a source, also through the sources a unity batch includes.

  check_tools.py BUILD_DIR [--source DIR]   (DIR: the source tree, by default
                                             the one this script lies in)

Exits 1 and lists each fault; 2 when the build's records cannot be read.
"""
import argparse
import os
import re
import subprocess
import sys

NOT_PRODUCT = {'tests', 'tools', 'bench'}
LINK_RULE = re.compile(r'^(C|CXX)_(EXECUTABLE|SHARED_LIBRARY|STATIC_LIBRARY|MODULE_LIBRARY)_LINKER__(.+)_[^_]*$')
# "name — what it does", as a list item or not, the name in backticks or not
# (an en dash or a spaced hyphen is taken for the dash).
README_LINE = re.compile(r'^(?:[-*]\s+)?`?([^`\s]+)`?\s+(?:\u2014|\u2013|-)\s+\S')
USAGE_LINE = re.compile(r'^\s*usage:', re.IGNORECASE | re.MULTILINE)
HELP_SECONDS = 60


class RecordsError(Exception):
    pass


def ninja(build_dir, *args):
    try:
        r = subprocess.run(['ninja', '-C', build_dir, '-t', *args], capture_output=True, timeout=300)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise RecordsError('ninja -t %s: %s' % (args[0], e))
    if r.returncode != 0:
        raise RecordsError('ninja -t %s: %s' % (args[0], r.stderr.decode('utf-8', 'replace').strip()))
    return r.stdout.decode('utf-8', 'replace')


def link_edges(build_dir):
    """(output relative to the build directory, kind, target name) of each link in the build graph."""
    edges = []
    for line in ninja(build_dir, 'targets', 'all').splitlines():
        out, sep, rule = line.rpartition(': ')
        m = LINK_RULE.match(rule.strip()) if sep else None
        if m:
            edges.append((out, m.group(2), m.group(3)))
    return edges


def build_rel(path, build_dir):
    full = os.path.normpath(os.path.join(build_dir, path))
    rel = os.path.relpath(full, build_dir)
    return None if rel.startswith('..') else rel


def tree_rel(path, source_dir, build_dir):
    """A path of the graph by the folder it belongs to: relative to the build tree
    for what a folder built, to the source tree for a source; None for the
    system's files. The build tree may lie inside the source tree."""
    rel = build_rel(path, build_dir)
    if rel is not None:
        return rel
    rel = os.path.relpath(os.path.normpath(os.path.join(build_dir, path)), source_dir)
    return None if rel.startswith('..') else rel


def top(rel):
    return rel.split(os.sep, 1)[0]


def unity_sources(path, build_dir):
    """The sources a unity batch file includes."""
    try:
        with open(os.path.join(build_dir, path), encoding='utf-8', errors='replace') as f:
            return re.findall(r'^\s*#\s*include\s+"([^"]+)"', f.read(), re.MULTILINE)
    except OSError:
        return []


def product_faults(build_dir, source_dir, edges):
    faults = []
    for out, kind, name in edges:
        rel = build_rel(out, build_dir)
        if rel is None or top(rel) in NOT_PRODUCT:
            continue
        seen = set()
        for dep in ninja(build_dir, 'inputs', out).splitlines():
            dep = dep.strip()
            if not dep:
                continue
            paths = [dep]
            if re.search(r'/Unity/unity_\d+_(c|cxx)\.(c|cxx)$', dep):
                paths += unity_sources(dep, build_dir)
            for p in paths:
                where = tree_rel(p, source_dir, build_dir)
                if where is not None and top(where) == 'tests' and where not in seen:
                    seen.add(where)
                    faults.append('product target %s (%s) links tests/: %s' % (name, rel, where))
    return faults


def tools_programs(build_dir, source_dir, edges):
    """{file name: path to run} of the programs under tools/."""
    programs = {}
    for out, kind, name in edges:
        rel = build_rel(out, build_dir)
        if kind == 'EXECUTABLE' and rel is not None and top(rel) == 'tools':
            programs[os.path.basename(rel)] = os.path.join(build_dir, rel)
    tools_dir = os.path.join(source_dir, 'tools')
    for entry in sorted(os.listdir(tools_dir)):
        path = os.path.join(tools_dir, entry)
        if os.path.isfile(path) and entry not in ('README.md', 'CMakeLists.txt'):
            programs[entry] = path
    return programs


def readme_names(source_dir):
    path = os.path.join(source_dir, 'tools', 'README.md')
    try:
        with open(path, encoding='utf-8') as f:
            lines = f.read().splitlines()
    except OSError as e:
        return None, 'tools/README.md cannot be read: %s' % e
    return [m.group(1) for m in map(README_LINE.match, lines) if m], None


def help_fault(name, path):
    if not os.path.exists(path):
        return '%s: not built (%s)' % (name, path)
    command = [path, '--help']
    if not os.access(path, os.X_OK):
        interpreter = {'.py': '/usr/bin/python3', '.sh': 'bash'}.get(os.path.splitext(path)[1])
        if interpreter is None:
            return '%s: neither a program nor a script this check knows how to start' % name
        command.insert(0, interpreter)
    try:
        r = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, timeout=HELP_SECONDS)
    except subprocess.TimeoutExpired:
        return '%s --help: did not end within %d s' % (name, HELP_SECONDS)
    except OSError as e:
        return '%s --help: cannot start: %s' % (name, e)
    text = r.stdout.decode('utf-8', 'replace') + r.stderr.decode('utf-8', 'replace')
    if r.returncode != 0:
        return '%s --help: exit status %d, not 0 (%s)' % (name, r.returncode, text.strip()[-200:])
    if not USAGE_LINE.search(text):
        return '%s --help: no usage line' % name
    return None


def main():
    ap = argparse.ArgumentParser(description='Checks tools/ and what the product links.')
    ap.add_argument('build_dir')
    ap.add_argument('--source', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = ap.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    source_dir = os.path.abspath(args.source)
    if not os.path.isdir(os.path.join(source_dir, 'tools')):
        print('check_tools: %s has no tools/ folder' % source_dir, file=sys.stderr)
        return 2
    try:
        edges = link_edges(build_dir)
        if not edges:
            raise RecordsError('the build graph links nothing')
        faults = product_faults(build_dir, source_dir, edges)
    except RecordsError as e:
        print('check_tools: cannot read the build records: %s' % e, file=sys.stderr)
        return 2

    programs = tools_programs(build_dir, source_dir, edges)
    listed, error = readme_names(source_dir)
    if error:
        faults.append(error)
        listed = []
    for name in sorted(set(programs) - set(listed)):
        faults.append('%s: a program under tools/ without its line in tools/README.md' % name)
    for name in sorted(set(listed) - set(programs)):
        faults.append('tools/README.md lists %s, which is no program under tools/' % name)
    for name, path in sorted(programs.items()):
        fault = help_fault(name, path)
        if fault:
            faults.append(fault)

    for fault in faults:
        print(fault)
    if faults:
        print('check_tools: %d faults' % len(faults))
        return 1
    print('check_tools: %d programs under tools/, each listed and with --help; %d product links, none into tests/'
          % (len(programs), sum(1 for out, _, _ in edges if top(build_rel(out, build_dir) or 'x') not in NOT_PRODUCT)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
