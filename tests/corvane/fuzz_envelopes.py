#!/usr/bin/python3
"""Feeds the plug-in truncated and corrupted bridge envelopes and handshakes
through pphost (deterministic mutations), then checks that the plug-in is
still alive and answering, and that nothing it posted broke the envelope
rules."""
import random
import subprocess
import sys
import tempfile

pphost, plugin = sys.argv[1], sys.argv[2]
rng = random.Random(20261216)

ENVELOPES = [
    b'[0,1,"{\\"command\\":\\"voip_isMicMuted\\"}"]',
    b'[1,2,"{\\"command\\":\\"voip_getSAS\\",\\"id\\":\\"x\\"}"]',
    b'[2,3,"{\\"a\\":[1,2.5,{\\"b\\":null,\\"c\\":\\"\\u00e9\\\\\\"\\"}]}"]',
    '[2,65536,"{\\"name\\":\\"Zoë 名前\\"}"]'.encode(),
]
DEEP_HANDSHAKES = [b'[' * 100000 + b']' * 100000, b'{"instance_type":' + b'[' * 100000 + b']' * 100000 + b'}',
                   b'{"voip_path":"' + b'\\' * 50000 + b'"}']
HANDSHAKES = [
    b'{"instance_type":"secondary","voip_path":"/tmp/x"}',
    b'{"instance_type":"secondary"}',
    b'{"instance_type":["main"],"voip_path":{"a":1}}',
]
SPECIAL = [
    b'[2,1,"' + b'[' * 5000 + b']' * 5000 + b'"]',
    b'[2,1,"{\\"a\\":' + b'[' * 100000 + b']' * 100000 + b'}"]',
    b'[0,1,"' + b'{\\"a\\":' * 20000 + b'1' + b'}' * 20000 + b'"]',
    b'[2,-1,"{}"]', b'[2,2147483648,"{}"]', b'[2,-2147483649,"{}"]', b'[2,1e999,"{}"]',
    b'[2,18446744073709551616,"{}"]', b'[2,NaN,"{}"]', b'[true,1,"{}"]', b'[null,null,null]',
    b'[2,1,"\\ud800"]', b'[2,1,"{\\"\\ud800\\":1}"]', b'[2,1,"\xff\xfe"]', b'\xc3\x28', b'', b'[', b'"',
    b'[2,1,"{}"' + b',0' * 10000 + b']',
]


def mutate(seed):
    data = bytearray(seed)
    for _ in range(rng.randint(1, 4)):
        op = rng.randrange(4)
        pos = rng.randrange(len(data) + 1)
        if op == 0 and data:
            del data[min(pos, len(data) - 1)]
        elif op == 1:
            data.insert(pos, rng.choice(b'[]{}",:\\0123456789-.eE \x00\x7f\x80\xc3\xff'))
        elif op == 2 and data:
            data[min(pos, len(data) - 1)] = rng.randrange(256)
        else:
            data[pos:pos] = data[rng.randrange(len(data) + 1):][: rng.randint(1, 8)]
    return bytes(data).replace(b'\n', b' ').replace(b'\r', b' ')


# The main instance gets a data folder that cannot be made (its parent is a
# regular file), so no engine starts and nothing is written outside the
# test's own folder, whoever runs it.
workdir = tempfile.TemporaryDirectory()
open(workdir.name + '/file', 'w').close()
lines = [b'create 1', b'view 1 64 48',
         b'handshake 1 {"instance_type":"main","voip_path":"%s/file/data"}' % workdir.name.encode()]
cases = 0
for seed in ENVELOPES:
    for cut in range(len(seed)):
        lines.append(b'raw 1 ' + seed[:cut])
        cases += 1
    for _ in range(300):
        lines.append(b'raw 1 ' + mutate(seed))
        cases += 1
for special in SPECIAL:
    lines.append(b'raw 1 ' + special)
    cases += 1
for kind in (b'int', b'bool', b'null', b'double'):
    lines.append(b'rawvar 1 ' + kind)
instance = 2
for seed in HANDSHAKES:
    mutants = [seed[:cut] for cut in range(len(seed))] + [mutate(seed) for _ in range(100)] + DEEP_HANDSHAKES
    for text in mutants:
        lines += [b'create %d' % instance, b'handshake %d ' % instance + text,
                  b'raw %d [0,1,"{}"]' % instance, b'destroy %d' % instance]
        instance += 1
        cases += 1
lines += [b'raw 1 [2,77,"{\\"alive\\":true}"]', b"expect-out '^reply received; seq=77, message=.\"alive\":true.$'",
          b'destroy 1']

with tempfile.TemporaryDirectory() as d:
    script = d + '/fuzz.txt'
    with open(script, 'wb') as f:
        f.write(b'\n'.join(lines) + b'\n')
    run = subprocess.run([pphost, '--plugin', plugin, '--script', script, '--quiet-plugin', '--quiet-page'],
                         capture_output=True)
    out = run.stdout.decode(errors='replace')
    err = run.stderr.decode(errors='replace')
    if run.returncode != 0 or '1 passed, 0 failed' not in out:
        print(out)
        print(err[-4000:])
        sys.exit('the plug-in did not survive %d corrupted inputs' % cases)
    print('%d corrupted envelopes and handshakes, plug-in alive' % cases)
