#!/usr/bin/python3
"""Upload payloads opened with outside tools only.

stat_payload makes a request and its "data" parameter; the data goes back
to standard Base64 (tr, '=' padding), through base64 -d, and is decrypted by
openssl enc -aes-256-cbc with the key openssl dgst -sha256 makes from the
request id written five times and a zero IV (openssl checks and strips the
PKCS#7 padding); protoc --decode then reads the request, whose system
description must match /proc/cpuinfo and getconf.

  upload_payload_test.py STAT_PAYLOAD SCHEMA_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

tool, schemas = sys.argv[1:3]
work = tempfile.mkdtemp(prefix="stat_payload.")
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def sh(cmd, data=None):
    return subprocess.run(cmd, shell=True, input=data, capture_output=True, check=True).stdout


def open_payload(rid, data):
    key = sh("printf '%%s' '%s' | openssl dgst -sha256 -r | cut -c1-64" % (rid * 5)).decode().strip()
    std = data.replace("_", "/").replace("-", "+")
    std += "=" * (-len(std) % 4)
    sealed = sh("base64 -d", std.encode())
    return sealed, sh("openssl enc -d -aes-256-cbc -K %s -iv %s" % (key, "0" * 32), sealed)


rid, data = sh("%s request %s" % (tool, work)).decode().split()
check(re.fullmatch(r"[0-9a-f]{16}", rid) is not None, "request id of 16 hex digits: " + rid)
check(re.fullmatch(r"[A-Za-z0-9_-]+", data) is not None, "URL-safe Base64 without '='")
request = open(os.path.join(work, "request.bin"), "rb").read()
sealed, clear = open_payload(rid, data)
check(clear == request, "openssl opens the payload to the request's bytes")
check(len(sealed) == (len(request) // 16 + 1) * 16, "PKCS#7 padding of 1..16 bytes")
text = sh("protoc -I %s --decode=voip_stat_proto.VoipStatPublishRequest publish_req.proto" % schemas, clear).decode()
for line in ["version: CURRENT", "os: Linux", 'os_version: "16.4.1000"', 'device_name: "PC"',
             'device_id: "7cnwpaXVd5e/aONzZHQ4MQ"', 'libtelmo_ver: "0.0.0.0"', 'client: "ZLX_PP_build_10"']:
    check(line in text, "protoc shows " + line)

cpuinfo = open("/proc/cpuinfo").read()
flags = set(re.search(r"^flags\s*:(.*)$", cpuinfo, re.M).group(1).split())
want = 1 | (256 if "sse2" in flags else 0) | (512 if "pni" in flags else 0) | \
    (1024 if flags & {"sse4_1", "sse4_2"} else 0)
got = int(re.search(r"cpu_flags: (\d+)", text).group(1))
check(got & ~4096 == want, "cpu_flags %d, /proc/cpuinfo says %d" % (got, want))
cores = int(sh("getconf _NPROCESSORS_ONLN").decode())
check("cpu_cores: %d\n" % cores in text, "cpu_cores as getconf says (%d)" % cores)
check(re.search(r"cpu_max_mhz: [1-9]\d*", text) is not None, "cpu_max_mhz present")

# Sizes: 100 bytes pad to 112 and give 150 characters; a multiple of 16
# gains a whole block of 0x10.
for size, chars in ((100, 150), (96, 150), (0, 22)):
    path = os.path.join(work, "in%d" % size)
    body = bytes(range(size))
    open(path, "wb").write(body)
    rid2, data2 = sh("%s encode 0123456789abcdef %s" % (tool, path)).decode().split()
    check(len(data2) == chars, "%d bytes give %d characters, not %d" % (size, chars, len(data2)))
    sealed2, clear2 = open_payload(rid2, data2)
    check(clear2 == body, "%d bytes come back" % size)
    if size % 16 == 0:
        raw = sh("openssl enc -d -nopad -aes-256-cbc -K %s -iv %s" % (
            sh("printf '%%s' '%s' | openssl dgst -sha256 -r | cut -c1-64" % (rid2 * 5)).decode().strip(), "0" * 32),
            sealed2)
        check(raw[size:] == b"\x10" * 16, "a whole block of 0x10 after %d bytes" % size)

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("upload payloads open with base64, openssl and protoc")
