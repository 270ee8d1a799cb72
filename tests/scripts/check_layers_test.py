#!/usr/bin/env python3
"""The layer check, judged on planted dependency listings (each a one-object
`ninja -t deps` record) and then run over this build's own records, where
only the includes the known list names may still run upward.

  check_layers_test.py CHECK_SCRIPT BUILD_DIR KNOWN_LIST
"""
import os
import subprocess
import sys
import tempfile

check, build, known_list = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
source = os.path.dirname(os.path.dirname(os.path.abspath(check)))


def record(obj, *deps):
    return '%s: #deps %d, deps mtime 1 (VALID)\n%s\n' % (obj, len(deps), ''.join('    %s\n' % d for d in deps))


def run(listing, extra=()):
    with tempfile.NamedTemporaryFile('wb', suffix='.deps', delete=False) as f:
        f.write(listing if isinstance(listing, bytes) else listing.encode())
    try:
        return subprocess.run([sys.executable, check, build, '--source', source, '--deps', f.name, *extra],
                              capture_output=True, text=True, timeout=60)
    finally:
        os.unlink(f.name)


# Paths as ninja records them: relative to the build directory, or absolute.
src = os.path.relpath(source, build)
up = lambda p: os.path.join(src, p)
OBJ = 'media/voice/voe/CMakeFiles/voice_voe.dir/channel.cc.o'
CASES = [
    # (what, listing, exit code, text the report must hold)
    ('own and lower layers, system headers',
     record(OBJ, up('media/voice/voe/channel.cc'), up('media/voice/voe/channel.h'), up('transport/rtp_rtcp/rtp_sender.h'),
            up('platform/jingle/base/thread.h'), '/usr/include/stdio.h'), 0, 'every include'),
    ('a planted upward include',
     record(OBJ, up('media/voice/voe/channel.cc'), up('libtelmo/src/codec_mgr/engine_codecs.h')), 1,
     'media must not include the higher layer libtelmo'),
    ('the plug-in bridge from the window',
     record('media/window/render/CMakeFiles/window_render.dir/drawing_thread.cc.o',
            up('media/window/render/drawing_thread.cc'), up('corvane/system_objects.h')), 1,
     'media must not include the higher layer corvane'),
    ('platform reaching into the voice engine',
     record('platform/webrtc/audio_device/CMakeFiles/kit_audio_device.dir/audio_device_buffer.cc.o',
            up('media/voice/file/wav_file.h')), 1, 'platform must not include the higher layer media'),
    ('a product target including a test header',
     record('corvane/CMakeFiles/corvane_bridge.dir/module.cpp.o', up('tests/support/fake_clock.h')), 1,
     'corvane is product code and must not include tests/'),
    ('an absolute path into the tools',
     record('transport/srtp/CMakeFiles/telmo_srtp.dir/srtp_crypto.cc.o', os.path.join(source, 'tools/x/y.h')), 1,
     'must not include tools/'),
    ('a generated header in the build tree counts by its folder',
     record('transport/srtp/CMakeFiles/telmo_srtp.dir/srtp_crypto.cc.o', 'libtelmo/src/call_stat/pb/stat.pb.h'), 1,
     'transport must not include the higher layer libtelmo'),
    ('tests, tools and benchmarks may include anything',
     record('tests/transport/srtp/CMakeFiles/t.dir/t.cc.o', up('tests/support/fake_clock.h'), up('corvane/module.h')) +
     record('tools/x/CMakeFiles/x.dir/main.cc.o', up('libtelmo/src/engine/voip2.h')), 0, 'every include'),
    ('the masks sit above the media engines and the 3D engine',
     record('masks/face/CMakeFiles/m.dir/a.cc.o', up('Source/Rudi3R/Core/Object.h'),
            up('media/video/frame/face_detect_result.h'), up('transport/rtp_rtcp/rtp_sender.h')), 0, 'every include'),
    ('the video engine does not include the masks',
     record('media/video/frame/CMakeFiles/f.dir/a.cc.o', up('masks/face/face_nodes.h')), 1,
     'media must not include the higher layer masks'),
    ('the 3D engine does not include the masks',
     record('Source/Rudi3R/Core/CMakeFiles/c.dir/a.cpp.o', up('masks/face/face_nodes.h')), 1,
     'Source must not include the higher layer masks'),
    ('a truncated listing', 'media/voice/voe/CMakeFiles/voice_voe.dir/channel.cc.o #deps\n', 2, 'cannot read'),
    ('a dependency before any record', '    ../../a.h\n', 2, 'cannot read'),
    ('an empty listing', '', 2, 'no dependency records'),
]

failed = 0
for what, listing, code, text in CASES:
    r = run(listing)
    out = r.stdout + r.stderr
    if r.returncode != code or text not in out:
        failed += 1
        print('FAIL %s: exit %d (want %d)\n%s' % (what, r.returncode, code, out))
    else:
        print('ok   %s' % what)

# A known include is reported without failing; another beside it still fails.
with tempfile.NamedTemporaryFile('w', suffix='.known', delete=False) as k:
    k.write('# still to go\nmedia/voice/voe libtelmo/src/codec_mgr/engine_codecs.h\n')
try:
    planted = record(OBJ, up('media/voice/voe/channel.cc'), up('libtelmo/src/codec_mgr/engine_codecs.h'))
    for listing, code, text in ((planted, 0, 'known, still to be removed'),
                                (planted + record(OBJ.replace('channel', 'shared'), up('corvane/module.h')), 1,
                                 'media must not include the higher layer corvane')):
        r = run(listing, ('--known', k.name))
        if r.returncode != code or text not in r.stdout:
            failed += 1
            print('FAIL known list: exit %d (want %d)\n%s' % (r.returncode, code, r.stdout + r.stderr))
        else:
            print('ok   known list: exit %d' % code)
finally:
    os.unlink(k.name)

# Corrupted listings never crash the check: a clean exit code whatever the bytes.
base = record(OBJ, up('media/voice/voe/channel.cc'), up('libtelmo/src/codec_mgr/engine_codecs.h')).encode()
for cut in range(0, len(base), 7):
    for mangled in (base[:cut], base[:cut] + b'\x00\xff\n' + base[cut:]):
        r = run(mangled)
        if r.returncode not in (0, 1, 2) or 'Traceback' in r.stderr:
            failed += 1
            print('FAIL corrupted listing (cut %d): exit %d\n%s' % (cut, r.returncode, r.stderr[-400:]))
            break

# This build's own records.
r = subprocess.run([sys.executable, check, build, '--source', source, '--known', known_list], capture_output=True,
                   text=True, timeout=300)
print(r.stdout + r.stderr)
if r.returncode != 0:
    failed += 1
    print('FAIL: the build itself has includes that run upward or into tests/ beyond the known list')
sys.exit(1 if failed else 0)
