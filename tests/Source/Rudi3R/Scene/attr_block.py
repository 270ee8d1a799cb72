#!/usr/bin/python3
"""Attribute blocks of the test-only probe type, read by outside parsers.

The engine saves the filled probe as XML, JSON and binary. xmllint must accept the XML; lxml reads the XML, json the
JSON, and a struct reader written from the stream format's variant-data table decodes the binary block (registration
order, no type bytes). All three must agree on every saved value; attributes at their defaults are absent from XML
and JSON but present in the binary. Then the engine loads reversed XML and JSON (every attribute arrives), an unknown
enum value (the old value stays, the next attribute still loads) and binary blocks cut after k attributes (k load,
then the load fails with the stream-end error).

usage: attr_block.py RUDI3R_CHECK
"""
import json
import math
import os
import struct
import subprocess
import sys
import tempfile

from lxml import etree

CHECK = sys.argv[1]

# The probe's attribute table: name, type, in files, value left at its default.
ATTRIBUTES = [
    ("Int", "Int", True, False), ("Bool", "Bool", True, True), ("Float", "Float", True, False),
    ("Double", "Double", True, True), ("Vector2", "Vector2", True, False), ("Vector3", "Vector3", True, False),
    ("Vector4", "Vector4", True, False), ("Quaternion", "Quaternion", True, False), ("Color", "Color", True, False),
    ("IntRect", "IntRect", True, True), ("IntVector2", "IntVector2", True, False), ("String", "String", True, False),
    ("Buffer", "Buffer", True, False), ("ResourceRef", "ResourceRef", True, False),
    ("ResourceRefList", "ResourceRefList", True, True), ("VariantVector", "VariantVector", True, False),
    ("VariantMap", "VariantMap", True, False), ("StringVector", "StringVector", True, False),
    ("Shade", "Enum", True, False), ("Flag", "Bool", True, False), ("Count", "Int", True, True),
    ("Mask", "Int", True, False), ("Scale", "Float", True, False), ("Position", "Vector3", True, False),
    ("Tint", "Color", True, False), ("Label", "String", True, False), ("Basis", "Matrix3", True, False),
    ("Mood", "Enum", True, True), ("Scratch", "Int", False, False), ("Target", "Int", True, False),
]
SHADES = ["Alpha", "Beta", "Gamma"]
VARIANT_TYPES = ["None", "Int", "Bool", "Float", "Vector2", "Vector3", "Vector4", "Quaternion", "Color", "String",
                 "Buffer", "VoidPtr", "ResourceRef", "ResourceRefList", "VariantVector", "VariantMap", "IntRect",
                 "IntVector2", "Ptr", "Matrix3", "Matrix3x4", "Matrix4", "Double", "StringVector"]
FLOATS = {"Float": 1, "Vector2": 2, "Vector3": 3, "Vector4": 4, "Quaternion": 4, "Color": 4, "Matrix3": 9,
          "Matrix3x4": 12, "Matrix4": 16}
INTS = {"Int": 1, "Enum": 1, "IntRect": 4, "IntVector2": 2}

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def str_hash(text):
    h = 0
    for byte in text.encode():
        h = (h * 65599 + (byte + 32 if 65 <= byte <= 90 else byte)) & 0xFFFFFFFF
    return h


class Reader:
    """The stream format's variant data, little-endian."""

    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.pos + size > len(self.data):
            raise EOFError
        values = struct.unpack_from("<" + fmt, self.data, self.pos)
        self.pos += size
        return values

    def vle(self):
        value, shift = 0, 0
        for i in range(4):
            (byte,) = self.take("B")
            value |= (byte & (0x7F if i < 3 else 0xFF)) << shift
            if byte < 0x80 or i == 3:
                return value
            shift += 7

    def string(self):
        end = self.data.index(b"\0", self.pos)
        text = self.data[self.pos:end].decode()
        self.pos = end + 1
        return text

    def value(self, kind):
        if kind in FLOATS:
            values = self.take("%df" % FLOATS[kind])
            return values[0] if kind == "Float" else list(values)
        if kind in INTS:
            values = self.take("%di" % INTS[kind])
            return values[0] if INTS[kind] == 1 else list(values)
        if kind == "Bool":
            return self.take("B")[0] != 0
        if kind == "Double":
            return self.take("d")[0]
        if kind == "String":
            return self.string()
        if kind == "Buffer":
            size = self.vle()
            return list(self.take("%dB" % size)) if size else []
        if kind == "ResourceRef":
            return (self.take("I")[0], self.string())
        if kind == "ResourceRefList":
            type_hash = self.take("I")[0]
            return (type_hash, [self.string() for _ in range(self.vle())])
        if kind == "StringVector":
            return [self.string() for _ in range(self.vle())]
        if kind == "VariantVector":
            out = []
            for _ in range(self.vle()):
                element = VARIANT_TYPES[self.take("B")[0]]
                out.append((element, self.value(element)))
            return out
        if kind == "VariantMap":
            out = {}
            for _ in range(self.vle()):
                key = self.take("I")[0]
                element = VARIANT_TYPES[self.take("B")[0]]
                out[key] = (element, self.value(element))
            return out
        raise ValueError(kind)


def decode_binary(data):
    reader, values, ends = Reader(data), {}, []
    for name, kind, in_file, _ in ATTRIBUTES:
        if in_file:
            values[name] = reader.value(kind)
            ends.append(reader.pos)
    check(reader.pos == len(data), "binary block has %d trailing bytes" % (len(data) - reader.pos))
    return values, ends


def numbers(text):
    return [float(x) for x in text.split()]


def close(a, b):
    return all(math.isclose(x, y, rel_tol=1e-6, abs_tol=1e-30) for x, y in zip(a, b)) and len(a) == len(b)


def text_agrees(kind, binary, text, element=None):
    """Whether a value's text form (XML attribute text, or a JSON string/number) matches the binary value."""
    if kind == "Enum":
        return SHADES[binary] == text
    if kind in ("Int",):
        return int(text) == binary
    if kind == "Float":
        return close([float(text)], [binary])
    if kind == "Bool":
        return (text in ("true", True)) == binary
    if kind in FLOATS or kind in ("IntRect", "IntVector2"):
        return close(numbers(text), binary)
    if kind == "String":
        return text == binary
    if kind == "Buffer":
        return [int(x) for x in text.split()] == binary
    if kind == "ResourceRef":
        type_name, name = text.split(";")
        return str_hash(type_name) == binary[0] and name == binary[1]
    return None


def element_agrees(kind, binary_element, type_name, text):
    return type_name == binary_element[0] and text_agrees(type_name, binary_element[1], text)


def compare_xml(values, root):
    children = root.findall("attribute")
    names = [c.get("name") for c in children]
    expected = [a[0] for a in ATTRIBUTES if a[2] and not a[3]]
    check(names == expected, "XML attributes %s, expected %s" % (names, expected))
    for child in children:
        name = child.get("name")
        kind = next(a[1] for a in ATTRIBUTES if a[0] == name)
        binary = values[name]
        if kind == "VariantVector":
            items = child.findall("variant")
            ok = len(items) == len(binary) and all(
                element_agrees(kind, b, v.get("type"), v.get("value")) for b, v in zip(binary, items))
        elif kind == "VariantMap":
            items = child.findall("variant")
            ok = len(items) == len(binary) and all(
                element_agrees(kind, binary[int(v.get("hash"))], v.get("type"), v.get("value")) for v in items)
        elif kind == "StringVector":
            ok = [s.get("value") for s in child.findall("string")] == binary
        else:
            ok = text_agrees(kind, binary, child.get("value"))
        check(ok, "XML %s=%r disagrees with binary %r" % (name, child.get("value"), binary))


def compare_json(values, document):
    attributes = document["attributes"]
    expected = [a[0] for a in ATTRIBUTES if a[2] and not a[3]]
    check(list(attributes) == expected, "JSON attributes %s, expected %s" % (list(attributes), expected))
    for name, value in attributes.items():
        kind = next(a[1] for a in ATTRIBUTES if a[0] == name)
        binary = values[name]
        if kind == "VariantVector":
            ok = len(value) == len(binary) and all(
                element_agrees(kind, b, v["type"], v["value"]) for b, v in zip(binary, value))
        elif kind == "VariantMap":
            ok = len(value) == len(binary) and all(
                element_agrees(kind, binary[int(k)], v["type"], v["value"]) for k, v in value.items())
        elif kind == "StringVector":
            ok = value == binary
        elif kind in ("Int", "Float", "Bool"):
            ok = text_agrees(kind, binary, value if kind == "Bool" else str(value))
            # Numbers are JSON numbers; a Float reads back to the very same single-precision value.
            ok = ok and not isinstance(value, str)
            if kind == "Float":
                ok = ok and struct.unpack("<f", struct.pack("<f", value))[0] == binary
        else:
            ok = text_agrees(kind, binary, value)
        check(ok, "JSON %s=%r disagrees with binary %r" % (name, value, binary))


def run(*args):
    return subprocess.run([CHECK] + list(args), capture_output=True, text=True)


def dump_lines(output):
    return [line for line in output.splitlines() if line.count("\t") == 2]


def main():
    with tempfile.TemporaryDirectory() as scratch:
        result = run("attr-save", scratch)
        check(result.returncode == 0, "attr-save failed: " + result.stderr)
        xml_path, json_path, bin_path = (os.path.join(scratch, "attr." + x) for x in ("xml", "json", "bin"))
        lint = subprocess.run(["xmllint", "--noout", xml_path], capture_output=True, text=True)
        check(lint.returncode == 0, "xmllint refused the XML: " + lint.stderr)

        data = open(bin_path, "rb").read()
        values, ends = decode_binary(data)
        # Defaults are in the binary block.
        check(values["Bool"] is True and values["Double"] == 0.0 and values["IntRect"] == [0, 0, 0, 0] and
              values["Count"] == 0 and values["Mood"] == 1 and values["ResourceRefList"] == (str_hash("XMLFile"), []),
              "defaults in the binary block: %r" % {k: values[k] for k in ("Bool", "Double", "IntRect", "Count")})
        check(values["Mask"] == -1 and values["Shade"] == 2, "binary Mask/Shade %r %r" % (values["Mask"], values["Shade"]))
        root = etree.parse(xml_path).getroot()
        compare_xml(values, root)
        document = json.load(open(json_path, encoding="utf-8"))
        compare_json(values, document)

        reference = dump_lines(run("attr-dump").stdout)
        check(len(reference) == len(ATTRIBUTES), "dump has %d lines" % len(reference))

        # Reversed XML and JSON load every attribute.
        reversed_root = etree.Element("probe")
        for child in reversed(root.findall("attribute")):
            reversed_root.append(child)
        reversed_xml = os.path.join(scratch, "reversed.xml")
        etree.ElementTree(reversed_root).write(reversed_xml)
        reversed_json = os.path.join(scratch, "reversed.json")
        json.dump({"attributes": dict(reversed(list(document["attributes"].items())))}, open(reversed_json, "w"))
        for form, path in (("xml", reversed_xml), ("json", reversed_json), ("xml", xml_path), ("json", json_path),
                           ("bin", bin_path)):
            result = run("attr-load", form, path)
            check(result.returncode == 0 and dump_lines(result.stdout) == reference,
                  "%s load of %s differs: %s" % (form, os.path.basename(path),
                                                 set(dump_lines(result.stdout)) ^ set(reference)))

        empty = os.path.join(scratch, "empty.bin")
        open(empty, "wb").close()
        fresh = dump_lines(run("attr-load", "bin", empty).stdout)

        # An unknown enum value keeps the old one and the next attribute still loads; names ignore case.
        enum_xml = os.path.join(scratch, "enum.xml")
        open(enum_xml, "w").write('<probe><attribute name="Shade" value="Delta"/><attribute name="Mood" '
                                  'value="gAmMa"/><attribute name="Label" value="next"/></probe>')
        result = run("attr-load", "xml", enum_xml)
        lines = dict(line.split("\t", 1) for line in dump_lines(result.stdout))
        check(result.returncode == 0 and lines["Shade"] == "Int\t0" and lines["Mood"] == "Int\t2" and
              lines["Label"] == "String\tnext", "enum load gave %r" % lines)
        check("WARNING: Unknown enum value Delta in attribute Shade" in result.stdout + result.stderr,
              "no unknown-enum warning: %r" % (result.stdout + result.stderr))

        # A block cut after k attributes loads those k, then fails.
        file_names = [a[0] for a in ATTRIBUTES if a[2]]
        for k in (0, 1, 3, 12, 17, len(ends) - 1):
            cut = os.path.join(scratch, "cut.bin")
            cut_size = ends[k - 1] if k else 0
            # Also cut inside the next value, where one byte of it is there.
            for size in (cut_size, cut_size + 1):
                open(cut, "wb").write(data[:size])
                result = run("attr-load", "bin", cut)
                check(result.returncode == 1 and
                      "ERROR: Could not load ProbeObject, stream not open or at end" in result.stderr,
                      "cut at %d: %d %r" % (size, result.returncode, result.stderr))
                loaded = dump_lines(result.stdout)
                for i, (name, _, in_file, _) in enumerate(ATTRIBUTES):
                    done = in_file and file_names.index(name) < k
                    check(loaded[i] == (reference[i] if done else fresh[i]),
                          "cut at %d: %s is %r" % (size, name, loaded[i]))

    for failure in failures:
        print("FAIL:", failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
