#!/usr/bin/env python3
"""The mask catalogue of a fixture tree, printed by mask_catalogue_cli, held
as a set against what Python's json module reads from the same strict-JSON
files under the catalogue's rules.

  mask_catalogue_test.py MASK_CATALOGUE_CLI WORK_DIR
"""
import json
import os
import shutil
import subprocess
import sys

cli, work = sys.argv[1], sys.argv[2]
root = os.path.join(work, 'masks')
shutil.rmtree(work, ignore_errors=True)
os.makedirs(root)
failed = []


def check(ok, what):
    print(('ok   ' if ok else 'FAIL ') + what)
    if not ok:
        failed.append(what)


def mask(folder, text):
    d = os.path.join(root, folder)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, 'mask.json'), 'w', encoding='utf-8') as f:
        f.write(text if isinstance(text, str) else json.dumps(text, ensure_ascii=False))


mask('valid', {'name': 'Cat ears', 'version': 4, 'preview': 'preview.png', 'category': 'animals', 'mouse_input': True,
               'microphone_effect': {'pitch': 1.2}, 'user_hint': 'Open your mouth'})
os.makedirs(os.path.join(root, 'no_description'))
with open(os.path.join(root, 'no_description', 'readme.txt'), 'w') as f:
    f.write('not a mask')
mask('malformed', '{"version": 3, "category": ["a", ')
mask('not_an_object', '[1, 2, 3]')
mask('empty_description', '')
os.makedirs(os.path.join(root, 'description_is_a_folder', 'mask.json'))
with open(os.path.join(root, 'mask.json'), 'w') as f:
    json.dump({'version': 9, 'category': 'in the root', 'preview': 'root.png'}, f)
with open(os.path.join(root, 'regular_file'), 'w') as f:
    f.write('{"version": 1}')
mask('min_version_string', {'min_version': '3', 'version': 5})
mask('min_version_int', {'min_version': 3, 'version': 5, 'name': 'another name'})
mask('traversal', {'preview': '../../../etc/passwd'})
mask('absolute', {'preview': '/etc/passwd'})
mask('inner_traversal', {'preview': 'img/../../valid/preview.png'})
mask('category_array', {'category': ['faces', '', 'hats', 3, True, None, 2.0, ['x'], {'y': 1}]})
mask('version_2_40', {'version': 2 ** 40})
mask('ar_background', {'ar_obj_enable': False, 'ar_background_enable': True})
mask('ar_numeric', {'ar_obj_enable': 1})
mask('wrong_types', {'version': '5', 'preview': ['p.png'], 'category': 7, 'mouse_input': 'yes',
                     'microphone_effect': 'on', 'user_hint': 12})
mask('object_version', {'version': {'major': 1}, 'preview': {'file': 'p.png'}, 'category': {'a': 'b'}})
mask('real_values', {'version': -7.9, 'min_version': 2.0, 'preview': 2.5, 'category': ''})
mask('huge_numbers', {'version': 1e300, 'category': [18446744073709551615, 18446744073709551616, 0.1]})
mask('máscara', {'user_hint': 'sonríe ☺', 'category': ['ñ']})
os.symlink('valid', os.path.join(root, 'link_to_valid'))
os.symlink('nowhere', os.path.join(root, 'dangling_link'))

INT_MIN, INT_MAX = -2 ** 31, 2 ** 31 - 1


def is_number(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def as_jsoncpp_number(v):
    """Integers jsoncpp cannot hold in 64 bits become doubles."""
    return float(v) if isinstance(v, int) and not -2 ** 63 <= v < 2 ** 64 else v


def is_int(v):
    v = as_jsoncpp_number(v) if is_number(v) else v
    return is_number(v) and float(v).is_integer() and INT_MIN <= v <= INT_MAX


def as_int(v):
    if v is None:
        return 0
    if isinstance(v, bool):
        return int(v)
    if is_number(v):
        v = as_jsoncpp_number(v)
        return int(v) if INT_MIN <= v <= INT_MAX else 0
    return 0  # strings, arrays, objects: no integer form, the default


def as_string(v):
    """jsoncpp's string form of a scalar; None for arrays and objects."""
    if v is None:
        return ''
    if isinstance(v, bool):
        return 'true' if v else 'false'
    if isinstance(v, str):
        return v
    v = as_jsoncpp_number(v)
    if isinstance(v, int):
        return str(v)
    if isinstance(v, float):
        text = '%.17g' % v
        return text if ('.' in text or 'e' in text) else text + '.0'
    return None


def stays_inside(folder, p):
    """Neither absolute nor climbing with "..", inside the folder once links are resolved, and a regular file when
    anything is there."""
    if p.startswith('/') or '..' in p.split('/'):
        return False
    full = os.path.realpath(folder + p)
    return full.startswith(os.path.realpath(folder) + '/') and (not os.path.lexists(full) or os.path.isfile(full))


def expected(root_arg):
    out = []
    # A mask folder that is a link is not listed: it would list whatever it points at.
    entries = [('.', True)] + [(e.name, e.is_dir() and not e.is_symlink()) for e in os.scandir(root_arg)]
    for name, is_dir in entries:
        if not is_dir:
            continue
        folder = root_arg + '/' + name + '/'
        try:
            with open(folder + 'mask.json', encoding='utf-8') as f:
                doc = json.load(f, parse_constant=lambda c: (_ for _ in ()).throw(ValueError(c)))
        except (OSError, ValueError):
            continue
        if not isinstance(doc, dict):
            continue
        preview = as_string(doc.get('preview'))
        cats = doc.get('category')
        if isinstance(cats, str):
            categories = [cats]
        elif isinstance(cats, list):
            categories = [s for s in (as_string(c) for c in cats) if s]
        else:
            categories = []
        out.append({
            'name': os.path.basename(root_arg.rstrip('/')) if name == '.' else name,
            'path': folder + 'mask.json',
            'preview': folder + preview if preview and stays_inside(folder, preview) else '',
            'version': int(doc['min_version']) if is_int(doc.get('min_version')) else as_int(doc.get('version')),
            'categories': categories,
            'mouse_input': doc.get('mouse_input') is True,
            'microphone_effect': isinstance(doc.get('microphone_effect'), dict),
            'ar': doc.get('ar_obj_enable') is True or doc.get('ar_background_enable') is True,
            'user_hint': doc['user_hint'] if isinstance(doc.get('user_hint'), str) else '',
        })
    return out


def canon(objs):
    return {json.dumps(o, sort_keys=True, ensure_ascii=False) for o in objs}


for root_arg in (root, root + '/'):
    r = subprocess.run([cli, root_arg], capture_output=True, timeout=60)
    got_lines = r.stdout.decode('utf-8').splitlines()
    got = [json.loads(line) for line in got_lines]
    want = expected(root_arg)
    same = r.returncode == 0 and canon(got) == canon(want) and len(got) == len(want)
    check(same, '%d masks under %s, the same as Python reads them' % (len(want), root_arg))
    if not same:
        print('only the catalogue:\n  ' + '\n  '.join(sorted(canon(got) - canon(want))))
        print('only Python:\n  ' + '\n  '.join(sorted(canon(want) - canon(got))))
        print(r.stderr.decode(errors='replace'))

# The sound forms and the documented cases, named, so a failure says which.
by_name = {o['name']: o for o in (json.loads(line) for line in
                                  subprocess.run([cli, root], capture_output=True, timeout=60).stdout.decode().splitlines())}
check('masks' in by_name and by_name['masks']['path'] == root + '/./mask.json', 'a description in the root is named after it')
check(by_name.get('valid', {}).get('preview') == root + '/valid/preview.png', 'a bare preview joins the mask folder')
check(all(by_name[n]['preview'] == '' for n in ('traversal', 'absolute', 'inner_traversal')),
      'an absolute preview or one that climbs with ".." gives an empty preview')
check(by_name['min_version_string']['version'] == 5 and by_name['min_version_int']['version'] == 3, 'min_version rules')
check(by_name['version_2_40']['version'] == 0 and by_name['wrong_types']['version'] == 0,
      'versions jsoncpp cannot convert take the default')
check(by_name['ar_background']['ar'] and not by_name['ar_numeric']['ar'], 'AR only from booleans')
check(not {'no_description', 'malformed', 'not_an_object', 'empty_description', 'description_is_a_folder',
           'regular_file', 'dangling_link'} & set(by_name),
      'folders without a readable description, and files, are left out')
check('link_to_valid' not in by_name and 'valid' in by_name, 'a mask folder that is a link is left out')

r = subprocess.run([cli, os.path.join(work, 'missing')], capture_output=True, timeout=60)
check(r.returncode == 1 and r.stdout == b'', 'an unlistable root fails with nothing listed')
r = subprocess.run([cli, '--help'], capture_output=True, text=True, timeout=60)
check(r.returncode == 0 and 'usage' in r.stdout, '--help')
sys.exit(1 if failed else 0)
