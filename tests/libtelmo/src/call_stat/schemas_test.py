#!/usr/bin/python3
"""The statistics messages as outside readers see them.

stat_emit writes example messages; xxd shows their exact bytes, protoc
--decode with the project's schemas reads each, and Debian's python3-protobuf
(modules made by protoc --python_out) parses each to the same values.

  schemas_test.py STAT_EMIT SCHEMA_DIR
"""
import importlib
import os
import subprocess
import sys
import tempfile

stat_emit, schema_dir = sys.argv[1], sys.argv[2]
SCHEMAS = ["call_rec.proto", "backup_file.proto", "publish_req.proto"]

work = tempfile.mkdtemp(prefix="stat_schemas.")
out = os.path.join(work, "out")
os.mkdir(out)
subprocess.run(["protoc", "-I", schema_dir, "--python_out=" + work] + SCHEMAS, check=True)
sys.path.insert(0, work)
call_rec = importlib.import_module("call_rec_pb2")
backup_file = importlib.import_module("backup_file_pb2")
publish_req = importlib.import_module("publish_req_pb2")
from google.protobuf import text_format  # noqa: E402

Event = call_rec.Event

listing = subprocess.run([stat_emit, out], check=True, capture_output=True, text=True).stdout.split()
types = dict(zip(listing[0::2], listing[1::2]))

failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
        print("FAIL:", what)


def xxd(name):
    return subprocess.run(["xxd", "-p", os.path.join(out, name + ".bin")], check=True, capture_output=True,
                          text=True).stdout.replace("\n", "")


def decode(name):
    with open(os.path.join(out, name + ".bin"), "rb") as f:
        r = subprocess.run(["protoc", "-I", schema_dir, "--decode=" + types[name]] + SCHEMAS, stdin=f,
                           capture_output=True, text=True)
    check(r.returncode == 0, "protoc decodes %s: %s" % (name, r.stderr.strip()))
    return r.stdout


PY_TYPES = {
    "voip_stat_proto.Event": Event,
    "voip_stat_proto.Event.PacketStats": Event.PacketStats,
    "voip_stat_proto.Event.CodecInfo": Event.CodecInfo,
    "voip_stat_proto.Histogram": call_rec.Histogram,
    "voip_stat_proto.CallRecord": call_rec.CallRecord,
    "voip_stat_proto.SystemInfo": publish_req.SystemInfo,
    "voip_stat_proto.VoipStatPublishRequest": publish_req.VoipStatPublishRequest,
    "voip_stat_proto.BackupFile": backup_file.BackupFile,
}


def parse(name):
    m = PY_TYPES[types[name]]()
    with open(os.path.join(out, name + ".bin"), "rb") as f:
        m.ParseFromString(f.read())
    return m


SYSTEM_INFO = ("0828120931362e342e31303030" "20810e" "2804" "30e012" "3a025043"
               "4216" + "7cnwpaXVd5e/aONzZHQ4MQ".encode().hex() + "4a07" + "0.0.0.0".encode().hex())
UCS = "bad0c0f8b0c11f"


def packed_time(v):
    return (v >> 40, v >> 32 & 0xff, v >> 24 & 0xff, v >> 16 & 0xff, v >> 8 & 0xff, v & 0xff)


# name, exact bytes, protoc text lines, Python check
CASES = [
    ("event_call_start", "1001", ["event: eCallStart"], lambda m: m.event == Event.eCallStart),
    ("histogram_a", "0a016112040300c8011a0305192d", ['name: "a"', "values: 3", "values: 200", "labels: 45"],
     lambda m: m.name == "a" and list(m.values) == [3, 0, 200] and list(m.labels) == [5, 25, 45]),
    ("score_minus_one", "f006" + "ff" * 9 + "01", ["score: -1"], lambda m: m.score == -1),
    ("network_none", "1012e006" + "ff" * 9 + "01", ["audio_network_type: NT_None"],
     lambda m: m.audio_network_type == Event.NT_None == -1),
    ("j_moments", "6210" + "0000803f" "00000040" "00004040" "00008040", ["j_moments: 4"],
     lambda m: list(m.j_moments) == [1.0, 2.0, 3.0, 4.0]),
    ("ucs_time", "b806" + UCS, ["ucs_time: 138585962457146"],
     lambda m: packed_time(m.ucs_time) == (126, 11, 15, 16, 40, 58)),
    ("system_info", SYSTEM_INFO, ["os: Linux", 'os_version: "16.4.1000"', "cpu_flags: 1793", "cpu_cores: 4",
                                  "cpu_max_mhz: 2400", 'device_name: "PC"', 'libtelmo_ver: "0.0.0.0"'],
     lambda m: m.os == publish_req.SystemInfo.Linux and m.cpu_flags == 1 | 256 | 512 | 1024 and
     m.device_id == "7cnwpaXVd5e/aONzZHQ4MQ" and not m.HasField("client")),
    ("request_empty", "088501123a" + SYSTEM_INFO + "18" + UCS, ["version: CURRENT", "system_info {"],
     lambda m: m.version == publish_req.VoipStatPublishRequest.CURRENT == 133 and len(m.records) == 0 and
     packed_time(m.request_ucs_time) == (126, 11, 15, 16, 40, 58)),
    ("backup_empty", "0864", ["version: CURRENT"],
     lambda m: m.version == backup_file.BackupFile.CURRENT == 100 and len(m.records) == 0),
    # Outside the enum: written in its own field; readers of the schema drop it.
    ("reason_1007", "1004b006ef07", ["event: eCallDestroyed", "102: 1007"],
     lambda m: m.event == Event.eCallDestroyed and not m.HasField("reason")),
    ("codec_pl_96", "08601890bf05", ["1: 96", "srate: 90000"],
     lambda m: not m.HasField("pl") and m.srate == 90000),
    ("video_device_minus_one", "102d80080190 08".replace(" ", "") + "ff" * 9 + "01",
     ["event: eVideoDevStatus", "device_status: Stopped", "130: 18446744073709551615"],
     lambda m: not m.HasField("video_device_type")),
]

for name, hexbytes, lines, pycheck in CASES:
    check(xxd(name) == hexbytes, "%s bytes %s, want %s" % (name, xxd(name), hexbytes))
    text = decode(name)
    for line in lines:
        check(line in text, "%s: protoc shows %r in:\n%s" % (name, line, text))
    check(pycheck(parse(name)), "%s: Python reads the values" % name)

# The full messages: protoc's text and Python's text of the same bytes agree
# field by field, and Python writes the same bytes again.
for name in ["record_full", "backup_two", "request_full"]:
    m = parse(name)
    from_protoc = PY_TYPES[types[name]]()
    text_format.Parse(decode(name), from_protoc)
    check(m == from_protoc and m.ListFields(), "%s: protoc and Python read the same values" % name)
    with open(os.path.join(out, name + ".bin"), "rb") as f:
        check(m.SerializeToString() == f.read(), "%s: Python writes the same bytes" % name)

rec = parse("record_full")
check([e.event for e in rec.events] == list(range(1, 51)), "every event code 1..50 in order")
check(rec.events[3].reason == Event.TR_AssumedDeadlock, "reason 100")
check(rec.events[17].audio_connection == Event.TURN == 104, "TURN 104")
check(rec.histograms[1].labels[0] < 0, "a frame size key of width >= 32768 is negative")
check(rec.events[21].audio_stat.net.big_j_moments[1] == 20.5, "big_j_moments")
req = parse("request_full")
check(req.system_info.client == "ZLX_PP_build_10" and len(req.records) == 1, "request with a record")

# A backup holding an event without its required `event` is not complete.
bad = backup_file.BackupFile()
bad.version = backup_file.BackupFile.CURRENT
bad.records.add().events.add().ts_delta = 5
check(not bad.IsInitialized() and not Event().IsInitialized(), "an event without `event` is not initialised")

if failures:
    print("%d failure(s)" % len(failures))
    sys.exit(1)
print("statistics schemas: %d examples read alike by xxd, protoc and Python" % (len(CASES) + 3))
