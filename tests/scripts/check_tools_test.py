#!/usr/bin/env python3
"""The tools check, judged on planted trees that CMake and ninja really
configure and build (a product library, a test-support library, a program
and a script under tools/, the list in tools/README.md), each with one fault
or none, and then run over this build, which must pass.

  check_tools_test.py CHECK_SCRIPT BUILD_DIR SOURCE_DIR
"""
import os
import shutil
import subprocess
import sys
import tempfile

check, build, source = sys.argv[1], os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])

HELLO = r'''#include <stdio.h>
#include <string.h>
int main(int argc, char** argv) {
  if (argc == 2 && strcmp(argv[1], "--help") == 0) {
    puts("usage: hello NAME");
    return 0;
  }
  return argc == 2 ? 0 : 2;
}
'''
SCRIPT = '''import argparse
argparse.ArgumentParser(description='packs').parse_args()
'''
README = '''# tools

- hello \u2014 greets
- mk.py \u2014 packs
'''
BASE = {
    'CMakeLists.txt': 'cmake_minimum_required(VERSION 3.25)\nproject(planted C)\n'
                      'add_subdirectory(tests/support)\nadd_subdirectory(product)\nadd_subdirectory(tools/hello)\n',
    'tests/support/CMakeLists.txt': 'add_library(support STATIC support.c)\n',
    'tests/support/support.c': 'int support(void) { return 1; }\n',
    'product/CMakeLists.txt': 'add_library(plug SHARED plug.c)\n',
    'product/plug.c': 'int plug(void) { return 2; }\n',
    'tools/CMakeLists.txt': '',
    'tools/hello/CMakeLists.txt': 'add_executable(hello hello.c)\n',
    'tools/hello/hello.c': HELLO,
    'tools/mk.py': SCRIPT,
    'tools/README.md': README,
}

CASES = [
    # (what, files changed from BASE (None: removed), exit code, text the report must hold)
    ('a sound tree', {}, 0, '2 programs under tools/'),
    ('a product library links the tests\' library',
     {'product/CMakeLists.txt': 'add_library(plug SHARED plug.c)\ntarget_link_libraries(plug PRIVATE support)\n'}, 1,
     'product target plug (product/libplug.so) links tests/: tests/support/libsupport.a'),
    ('a product library links it through another product library',
     {'product/CMakeLists.txt': 'add_library(base STATIC plug.c)\ntarget_link_libraries(base PUBLIC support)\n'
                                'add_library(plug SHARED plug.c)\ntarget_link_libraries(plug PRIVATE base)\n'}, 1,
     'product target plug (product/libplug.so) links tests/: tests/support/libsupport.a'),
    ('a product library compiles a test source',
     {'product/CMakeLists.txt': 'add_library(plug SHARED plug.c ../tests/support/support.c)\n'}, 1,
     'product target plug (product/libplug.so) links tests/: tests/support/support.c'),
    ('a test source inside a unity batch',
     {'product/CMakeLists.txt': 'set(CMAKE_UNITY_BUILD ON)\nadd_library(plug SHARED plug.c ../tests/support/support.c)\n'}, 1,
     'links tests/: tests/support/support.c'),
    ('tests may link anything', {'tests/support/CMakeLists.txt': 'add_library(support STATIC support.c)\n'
                                 'add_executable(driver ../../product/plug.c support.c)\n'
                                 'target_link_libraries(driver PRIVATE plug)\n',
                                 'product/plug.c': 'int plug(void) { return 2; }\nint main(void) { return 0; }\n'},
     0, '2 programs under tools/'),
    ('a program missing from the list', {'tools/README.md': '- mk.py \u2014 packs\n'}, 1,
     'hello: a program under tools/ without its line in tools/README.md'),
    ('a script missing from the list', {'tools/README.md': '- hello \u2014 greets\n'}, 1,
     'mk.py: a program under tools/ without its line'),
    ('a list line without its program', {'tools/README.md': README + '- gone \u2014 was here\n'}, 1,
     'tools/README.md lists gone, which is no program under tools/'),
    ('a list line that says nothing does not list', {'tools/README.md': '- hello\n- mk.py \u2014 packs\n'}, 1,
     'hello: a program under tools/ without its line'),
    ('lines in other forms of the same list', {'tools/README.md': '`hello` \u2014 greets\n* mk.py - packs\n'}, 0,
     '2 programs under tools/'),
    ('no list at all', {'tools/README.md': None}, 1, 'tools/README.md cannot be read'),
    ('a program that refuses --help', {'tools/hello/hello.c': 'int main(void) { return 2; }\n'}, 1,
     'hello --help: exit status 2, not 0'),
    ('a program whose --help shows no usage',
     {'tools/hello/hello.c': '#include <stdio.h>\nint main(void) { puts("hello"); return 0; }\n'}, 1,
     'hello --help: no usage line'),
    ('a script that fails on --help', {'tools/mk.py': 'import sys\nsys.exit(3)\n'}, 1, 'mk.py --help: exit status 3'),
]


def plant(root, changes):
    files = dict(BASE)
    files.update(changes)
    for path, text in files.items():
        if text is None:
            continue
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w', encoding='utf-8') as f:
            f.write(text)


def configure_and_build(src, bld):
    env = dict(os.environ, CCACHE_DISABLE='1')
    for command in (['cmake', '-S', src, '-B', bld, '-G', 'Ninja'], ['ninja', '-C', bld]):
        r = subprocess.run(command, capture_output=True, text=True, env=env, timeout=120)
        if r.returncode != 0:
            raise SystemExit('cannot build the planted tree (%s):\n%s%s' % (' '.join(command), r.stdout, r.stderr))


def run(bld, src):
    return subprocess.run([sys.executable, check, bld, '--source', src], capture_output=True, text=True, timeout=600)


failed = 0
work = tempfile.mkdtemp(prefix='check_tools_')
try:
    for n, (what, changes, code, text) in enumerate(CASES):
        src, bld = os.path.join(work, '%d' % n), os.path.join(work, '%d.build' % n)
        plant(src, changes)
        configure_and_build(src, bld)
        r = run(bld, src)
        out = r.stdout + r.stderr
        if r.returncode != code or text not in out:
            failed += 1
            print('FAIL %s: exit %d (want %d)\n%s' % (what, r.returncode, code, out))
        else:
            print('ok   %s' % what)
    # A folder that is no ninja build.
    r = run(work, os.path.join(work, '0'))
    if r.returncode != 2 or 'cannot read the build records' not in r.stderr:
        failed += 1
        print('FAIL records that cannot be read: exit %d\n%s%s' % (r.returncode, r.stdout, r.stderr))
    else:
        print('ok   records that cannot be read')
finally:
    shutil.rmtree(work, ignore_errors=True)

r = run(build, source)
print('this build:\n' + r.stdout + r.stderr)
if r.returncode != 0:
    failed += 1
sys.exit(1 if failed else 0)
