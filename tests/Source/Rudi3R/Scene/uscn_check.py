#!/usr/bin/python3
"""Scene files checked from outside.

The engine saves a seeded 200-node scene (transforms, tags, variables, fixture components referring to nodes, a
local branch, one component of an unregistered type, named by its hash only) as binary, XML and JSON. xmllint and Python's json accept the
text forms; a reader of the binary "USCN" layout written here from the record tables (node record: ID, attribute
block, VLE count of VLE-sized component records, VLE child count, children; the node and scene attribute tables)
finds the same tree, IDs, names, tags, positions, components and ID counters as the XML and JSON. Loading and
saving each file again gives the same bytes (cmp).

The reader is also a module: other checkers import it (Reader, str_hash, the attribute tables) to read the records
of their own scenes.

usage: uscn_check.py RUDI3R_CHECK
"""
import json
import os
import struct
import subprocess
import sys
import tempfile

failures = []

VARIANT_TYPES = ["None", "Int", "Bool", "Float", "Vector2", "Vector3", "Vector4", "Quaternion", "Color", "String",
                 "Buffer", "VoidPtr", "ResourceRef", "ResourceRefList", "VariantVector", "VariantMap", "IntRect",
                 "IntVector2", "Ptr", "Matrix3", "Matrix3x4", "Matrix4", "Double", "StringVector"]
FIXED = {"Int": "i", "Bool": "B", "Float": "f", "Vector2": "2f", "Vector3": "3f", "Vector4": "4f", "Quaternion": "4f",
         "Color": "4f", "IntRect": "4i", "IntVector2": "2i", "Matrix3": "9f", "Matrix3x4": "12f", "Matrix4": "16f",
         "Double": "d"}
SCENE_ATTRIBUTES = [("Name", "String"), ("Time Scale", "Float"), ("Smoothing Constant", "Float"),
                    ("Snap Threshold", "Float"), ("Elapsed Time", "Float"), ("Next Replicated Node ID", "Int"),
                    ("Next Replicated Component ID", "Int"), ("Next Local Node ID", "Int"),
                    ("Next Local Component ID", "Int"), ("Variables", "VariantMap"), ("Variable Names", "String")]
NODE_ATTRIBUTES = [("Is Enabled", "Bool"), ("Name", "String"), ("Tags", "StringVector"), ("Position", "Vector3"),
                   ("Rotation", "Quaternion"), ("Scale", "Vector3"), ("Variables", "VariantMap")]


def check(condition, message):
    if not condition:
        failures.append(message)


def str_hash(text):
    h = 0
    for byte in text.encode():
        h = (h * 65599 + (byte + 32 if 65 <= byte <= 90 else byte)) & 0xFFFFFFFF
    return h


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        size = struct.calcsize("<" + fmt)
        values = struct.unpack_from("<" + fmt, self.data, self.pos)
        self.pos += size
        return values

    def vle(self):
        value, shift = 0, 0
        for i in range(4):
            (byte,) = self.take("B")
            if i == 3:
                return value | (byte << 21)
            value |= (byte & 0x7F) << shift
            if byte < 0x80:
                return value
            shift += 7

    def string(self):
        end = self.data.index(b"\0", self.pos)
        text = self.data[self.pos:end].decode()
        self.pos = end + 1
        return text

    def value(self, kind):
        if kind in FIXED:
            values = self.take(FIXED[kind])
            return values[0] if len(values) == 1 else list(values)
        if kind == "String":
            return self.string()
        if kind == "StringVector":
            return [self.string() for _ in range(self.vle())]
        if kind == "Buffer":
            return list(self.take("%dB" % self.vle()))
        if kind == "ResourceRef":
            return (self.take("I")[0], self.string())
        if kind == "VariantMap":
            out = {}
            for _ in range(self.vle()):
                key = self.take("I")[0]
                element = VARIANT_TYPES[self.take("B")[0]]
                out[key] = self.value(element)
            return out
        raise ValueError(kind)

    def node(self, attributes):
        node = {"id": self.take("I")[0]}
        node.update({name: self.value(kind) for name, kind in attributes})
        node["components"] = []
        # Each component's whole record: type hash, ID, attribute block.
        node["records"] = []
        for _ in range(self.vle()):
            size = self.vle()
            record = self.data[self.pos:self.pos + size]
            self.pos += size
            type_hash, component_id = struct.unpack_from("<II", record)
            node["components"].append((type_hash, component_id))
            node["records"].append(record)
        node["children"] = [self.node(NODE_ATTRIBUTES) for _ in range(self.vle())]
        return node


def flatten(node, out):
    out.append((node["id"], node.get("Name"), tuple(node.get("Tags") or []),
                tuple(round(x, 4) for x in node.get("Position") or []), tuple(node["components"])))
    for child in node["children"]:
        flatten(child, out)
    return out


def xml_node(element):
    attributes = {a.get("name"): a for a in element.findall("attribute")}
    node = {"id": int(element.get("id")), "children": [xml_node(n) for n in element.findall("node")],
            "components": [(str_hash(c.get("type")), int(c.get("id"))) for c in element.findall("component")]}
    if "Name" in attributes:
        node["Name"] = attributes["Name"].get("value")
    if "Tags" in attributes:
        node["Tags"] = [s.get("value") for s in attributes["Tags"].findall("string")]
    if "Position" in attributes:
        node["Position"] = [float(x) for x in attributes["Position"].get("value").split()]
    return node


def json_node(value):
    attributes = value.get("attributes") or {}
    node = {"id": value["id"], "children": [json_node(c) for c in value["children"]],
            "components": [(str_hash(c["type"]), c["id"]) for c in value["components"]]}
    if "Name" in attributes:
        node["Name"] = attributes["Name"]
    if "Tags" in attributes:
        node["Tags"] = attributes["Tags"]
    if "Position" in attributes:
        node["Position"] = [float(x) for x in attributes["Position"].split()]
    return node


def scene_text_counters(attributes_by_name):
    return [int(attributes_by_name[n]) for n in ("Next Replicated Node ID", "Next Replicated Component ID",
                                                  "Next Local Node ID", "Next Local Component ID")]


def read_scene(data):
    """The scene record of a whole "USCN" file, its nodes' children nested; ValueError when it is not one."""
    if data[:4] != b"USCN":
        raise ValueError("file ID %r" % data[:4])
    reader = Reader(data)
    reader.pos = 4
    scene = reader.node(SCENE_ATTRIBUTES)
    if reader.pos != len(data):
        raise ValueError("%d bytes after the scene record" % (len(data) - reader.pos))
    return scene


def main():
    from lxml import etree

    check_tool = sys.argv[1]
    with tempfile.TemporaryDirectory() as scratch:
        result = subprocess.run([check_tool, "scene-build", "200", "3", scratch], capture_output=True, text=True)
        check(result.returncode == 0, "scene-build failed: %s" % result.stderr)
        paths = {form: os.path.join(scratch, "s." + form) for form in ("bin", "xml", "json")}
        lint = subprocess.run(["xmllint", "--noout", paths["xml"]], capture_output=True, text=True)
        check(lint.returncode == 0, "xmllint refused the XML: " + lint.stderr)

        try:
            binary = read_scene(open(paths["bin"], "rb").read())
        except (ValueError, struct.error) as error:
            check(False, "the binary scene: %s" % error)
            return report()
        root = etree.parse(paths["xml"]).getroot()
        check(root.tag == "scene", "XML root %s" % root.tag)
        document = json.load(open(paths["json"], encoding="utf-8"))

        from_binary = flatten(binary, [])
        from_xml = flatten(xml_node(root), [])
        from_json = flatten(json_node(document), [])
        check(len(from_binary) == 200, "binary tree has %d nodes" % len(from_binary))
        check(from_binary[1:] == from_xml[1:], "XML tree differs: %s" % (set(from_binary) ^ set(from_xml)))
        check(from_binary[1:] == from_json[1:], "JSON tree differs: %s" % (set(from_binary) ^ set(from_json)))
        check(any(c[0] == str_hash("Gizmo") for n in from_binary for c in n[4]), "the unregistered component is missing")

        counters = [binary[n] for n in ("Next Replicated Node ID", "Next Replicated Component ID",
                                        "Next Local Node ID", "Next Local Component ID")]
        xml_attributes = {a.get("name"): a.get("value") for a in root.findall("attribute")}
        check(scene_text_counters(xml_attributes) == counters, "XML counters %s, binary %s" % (
            scene_text_counters(xml_attributes), counters))
        check(scene_text_counters(document["attributes"]) == counters, "JSON counters differ")
        check(binary["Name"] == xml_attributes.get("Name", "") == document["attributes"].get("Name", ""),
              "scene names differ")

        for form, path in paths.items():
            again = os.path.join(scratch, "again." + form)
            result = subprocess.run([check_tool, "scene-resave", form, path, again], capture_output=True, text=True)
            check(result.returncode == 0, "%s resave failed: %s" % (form, result.stderr))
            same = subprocess.run(["cmp", path, again], capture_output=True, text=True)
            check(same.returncode == 0, "%s resave differs: %s" % (form, same.stdout))

    return report()


def report():
    for failure in failures[:30]:
        print("FAIL:", failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
