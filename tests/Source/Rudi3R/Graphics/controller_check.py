"""The animation controller driven by gfxprobe scripts against the documented scenarios, and its network record
against a Python encoder and decoder written from the record's table: xxd shows the documented bytes, every buffer
the engine writes decodes to the values its commands set (speed x 2048 limited to +-32767, weights x 255, fades x 64
limited to 255, the start bone's name hash, set-time and set-weight fields only within 0.25 s), buffers Python
builds are applied by the engine (each revision once), and every cut of them is read within bounds (ASan)."""

import struct
import subprocess
import sys

from gfxcheck import Checker

c = Checker(sys.argv[1])


def script(lines):
    result = subprocess.run([c.probe, "controller", "script", "-", "--egl"], input="\n".join(lines) + "\n",
                            env=c.env(), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
    out = [l for l in result.stdout.splitlines() if l.startswith("probe: ")]
    c.check(result.returncode == 0, "script exits 0 (%s ...)" % lines[0], result.stdout.splitlines()[-20:])
    return out


def weights(out, name):
    """Per update line: the weight of the name, or None when its control is gone."""
    values = []
    for line in out:
        if line.startswith("probe: update "):
            found = [w for w in line.split()[3:] if w.startswith(name + "=")]
            values.append(float(found[0].split("=")[1]) if found else None)
    return values


def shows(out):
    table = []
    for line in out:
        if line.startswith("probe: show "):
            words = line.split()[3:]
            table.append({words[i]: words[i + 1] for i in range(0, len(words) - 1, 2)})
    return table


def string_hash(text):
    h = 0
    for byte in text.encode():
        if ord("A") <= byte <= ord("Z"):
            byte += 32
        h = (byte + h * 65599) & 0xFFFFFFFF
    return h


# The record, from the table: name, flags, layer, speed, target weight, fade time, then the optional fields.
def decode(data):
    pos = 0
    count, shift = 0, 0
    for i in range(4):
        byte = data[pos]
        pos += 1
        if i == 3:
            count |= byte << 21
            break
        count |= (byte & 0x7F) << shift
        shift += 7
        if byte < 0x80:
            break
    records = []
    for _ in range(count):
        end = data.index(b"\0", pos)
        r = {"name": data[pos:end].decode()}
        pos = end + 1
        r["flags"], r["layer"], r["speed"], r["target"], r["fade"] = struct.unpack_from("<BBhBB", data, pos)
        pos += 6
        if r["flags"] & 0x02:
            r["bone"] = struct.unpack_from("<I", data, pos)[0]
            pos += 4
        if r["flags"] & 0x04:
            r["autofade"] = data[pos]
            pos += 1
        if r["flags"] & 0x08:
            r["time_rev"], r["time"] = struct.unpack_from("<BH", data, pos)
            pos += 3
        if r["flags"] & 0x10:
            r["weight_rev"], r["weight"] = struct.unpack_from("<BB", data, pos)
            pos += 2
        records.append(r)
    assert pos == len(data), "trailing bytes"
    return records


def encode(records):
    out = bytes([len(records)])
    for r in records:
        flags = r["flags"]
        out += r["name"].encode() + b"\0" + struct.pack("<BBhBB", flags, r["layer"], r["speed"], r["target"], r["fade"])
        if flags & 0x02:
            out += struct.pack("<I", r["bone"])
        if flags & 0x04:
            out += bytes([r["autofade"]])
        if flags & 0x08:
            out += struct.pack("<BH", r["time_rev"], r["time"])
        if flags & 0x10:
            out += struct.pack("<BB", r["weight_rev"], r["weight"])
    return out


def nets(out):
    return [bytes.fromhex(l.split()[2]) for l in out if l.startswith("probe: net ")]


# The scenarios, in model mode unless said.
out = script(["play walk 0 1 0", "update 0.125"])
c.check(weights(out, "walk") == [1.0], "a fade-in of 0 takes weight 1 at once: %s" % weights(out, "walk"))
out = script(["play run 0 1 0.5"] + ["update 0.125"] * 4)
c.check(weights(out, "run") == [0.25, 0.5, 0.75, 1.0], "fade-in 0.5 in steps of 0.125: %s" % weights(out, "run"))
out = script(["play wave 0 0 0", "autofade wave 0.5", "update 0", "settime wave 1"] + ["update 0.125"] * 5)
c.check(weights(out, "wave") == [1.0, 0.75, 0.5, 0.25, None, None],
        "autofade gives 1, 0.75, 0.5, 0.25 and removes state and control when it reaches 0: %s" % weights(out, "wave"))
out = script(["play walk 0 1 0", "update 0.1", "stop walk 0", "update 0.1"])
c.check(weights(out, "walk") == [1.0, None], "stop with fade 0 removes at the next update: %s" % weights(out, "walk"))
out = script(["play walk 2 1 0", "play wave 3 1 0", "exclusive run 2 1 0.25", "show walk", "exclusive run 2 1 0.25",
              "show walk", "show wave"])
table = shows(out)
c.check([t.get("target") for t in table] == ["1", "0", "1"] and table[1].get("fade") == "0.25",
        "a first exclusive play fades nothing, a second fades the layer only: %s" % table)
out = script(["mode node", "play walk 0 1 0.5", "update 0.1", "stop walk 0.3", "update 0.1", "show walk"])
table = shows(out)
c.check(weights(out, "walk") == [1.0, 1.0] and table and table[0].get("fadingout") == "1" and
        table[0].get("playing") == "1", "node mode keeps weight 1 and is fading out while the fade is set: %s" % table)

# The documented record through xxd.
raw = subprocess.run([c.probe, "controller", "netattr", "--egl"], env=c.env(), stdout=subprocess.PIPE,
                     timeout=60).stdout
hexed = subprocess.run(["xxd", "-p"], input=raw, stdout=subprocess.PIPE, check=True).stdout.decode().strip()
c.check(hexed == "01" + b"walk".hex() + "00" + "21010008ff20", "xxd shows 01, the name, 00 21 01 00 08 ff 20: " + hexed)

# What the engine writes, decoded by Python.
out = script(["play walk 0 1 0", "setspeed walk 20", "fade walk 1 10", "net", "setspeed walk -0.5", "net",
              "play run 1 0 0", "startbone run Bone1", "autofade run 1.5", "additive run", "settime run 0.5",
              "setweight run 0.5", "net", "update 0.125", "net", "update 0.125", "net"])
buffers = nets(out)
decoded = [decode(b) for b in buffers] if len(buffers) == 5 else []
c.check(len(decoded) == 5, "five buffers decoded to their end")
if decoded:
    c.check(decoded[0][0]["speed"] == 32767 and decoded[0][0]["fade"] == 255 and decoded[0][0]["target"] == 255,
            "speed 20 goes out as 32767, fade 10 s as 255: %s" % decoded[0])
    c.check(decoded[1][0]["speed"] == -1024, "speed -0.5 goes out as -1024: %s" % decoded[1])
    run = decoded[2][1]
    c.check(run["flags"] == 0x02 | 0x04 | 0x08 | 0x10 | 0x20 | 0x40 and run["bone"] == string_hash("Bone1") and
            run["autofade"] == 96 and run["time"] == 32767 and run["weight"] == 127 and run["layer"] == 1,
            "start bone hash, autofade, set time and weight, additive: %s" % run)
    c.check(decoded[3][1]["flags"] & 0x18 == 0x18 and decoded[4][1]["flags"] & 0x18 == 0,
            "set-time and set-weight fields go out only within 0.25 s: %s / %s" % (decoded[3][1], decoded[4][1]))

# What Python builds, applied by the engine: each revision once.
base = {"name": "walk", "flags": 0x01 | 0x08 | 0x20, "layer": 2, "speed": 32767, "target": 255, "fade": 255,
        "time_rev": 1, "time": 32767}
first = encode([base])
same_rev = encode([dict(base, time=58981)])
next_rev = encode([dict(base, time=58981, time_rev=2)])
weighted = encode([dict(base, flags=0x10 | 0x20, speed=0, weight_rev=7, weight=51)])
out = script(["apply " + first.hex(), "show walk", "apply " + same_rev.hex(), "show walk", "apply " + next_rev.hex(),
              "show walk", "apply " + weighted.hex(), "show walk"])
table = shows(out)
ok = len(table) == 4
if ok:
    speed, fade = float(table[0]["speed"]), float(table[0]["fade"])
    times = [float(t["time"]) for t in table[:3]]
    ok = abs(speed - 32767 / 2048) < 1e-6 and fade == 3.984375 and table[0]["looped"] == "1" and \
        table[0]["layer"] == "2" and abs(times[0] - 0.5) < 1e-4 and times[1] == times[0] and abs(times[2] - 0.9) < 1e-4 \
        and abs(float(table[3]["weight"]) - 0.2) < 1e-6 and table[3]["looped"] == "0"
c.check(ok, "Python's buffers apply: speed 15.9995, fade 3.984375, each set-time revision once, set weight: %s" % table)

# Every cut of a two-record buffer: whole records apply, the rest and the fade-out of the missing do not.
two = encode([base, dict(base, name="run", flags=0x02 | 0x04 | 0x10, bone=string_hash("Bone1"), autofade=64,
                         weight_rev=3, weight=200)])
lines = []
for size in range(len(two)):
    lines += ["mode model", "play wave 0 1 0", "apply " + two[:size].hex(), "show walk", "show run", "show wave"]
out = script(lines)
table = shows(out)
ok = len(table) == 3 * len(two)
for size in range(len(two) if ok else 0):
    walk, run, wave = table[3 * size:3 * size + 3]
    whole = len(encode([base]))  # the count byte and the first record
    ok = ok and walk["playing"] == ("1" if size >= whole else "0") and run["playing"] == "0" and wave["target"] == "1"
c.check(ok, "every cut applies only its whole records and no fade-out (ASan clean)")

c.finish()
