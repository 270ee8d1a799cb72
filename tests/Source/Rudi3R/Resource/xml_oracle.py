#!/usr/bin/python3
"""The engine's XML files against xmllint and Python's XML libraries.

A derived file that inherits the base and patches it (every add placement, replace, remove, attribute add, text and
CDATA joining, and the failures) is loaded through the resource cache and saved: xmllint finds the output
well-formed, Python's C14N canonicaliser finds it equal to the expected document written by hand, and for every
patch the node our XPath selects first in the base is the node xmllint's XPath selects. The element forms of
variants are read by ElementTree. Inheritance chains resolve, cycles and missing parents fail with the engine's
line, and hostile documents (truncated, deeply nested, huge attributes, damaged bytes) are refused or loaded without
a crash.
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

TOOL = sys.argv[1]
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "xml")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, errors="replace")


def xmllint(*args):
    return subprocess.run(["xmllint", *args], capture_output=True, text=True, errors="replace")


def canonical(path):
    return ET.canonicalize(from_file=path, strip_text=True)


def xmllint_select(path, sel):
    """xmllint's first selected node described as xml-select describes ours."""
    first = "(%s)[1]" % sel

    def number(expr):
        out = xmllint("--xpath", expr, path)
        return int(float(out.stdout.strip())) if out.returncode == 0 else None

    def element_index(node):
        return number("count(%s/preceding::*) + count(%s/ancestor::*)" % (node, node))

    count = number("count(%s)" % sel)
    if not count:
        return "none"
    if number("count(%s/self::*)" % first) == 1:
        return "element %d" % element_index(first)
    if number("count(%s/parent::*)" % first) == 1 and number("count(%s/self::text())" % first) == 0:
        name = xmllint("--xpath", "name(%s)" % first, path).stdout.strip()
        return "attribute %d %s" % (element_index(first + "/parent::*"), name)
    return "text %d" % element_index(first + "/parent::*")


def main():
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out.xml")
        result = run("xml-load", FIXTURES, "Derived.xml", out)
        check(result.returncode == 0, "derived file did not load: " + result.stderr)
        if result.returncode == 0:
            check(xmllint("--noout", out).returncode == 0, "xmllint finds the output not well-formed")
            check(canonical(out) == canonical(os.path.join(FIXTURES, "expected.xml")),
                  "output differs from expected.xml:\n" + open(out).read())
            with open(out, "rb") as f:
                raw = f.read()
            check(raw.startswith(b'<?xml version="1.0"?>\n<renderpath name="base">\n\t<command '),
                  "declaration, root attributes or tab indentation: %r" % raw[:80])
            check(not raw.startswith(b"\xef\xbb\xbf"), "byte-order mark")
            lines = result.stdout + result.stderr
            for message in ["XMLFiles used for patching should only use 'add', 'replace' or 'remove' elements.",
                            "XML Patch failed calling Add due to not selecting a node, name attribute was selected.",
                            "XML Patch failed with bad select: /renderpath/nothing.",
                            "XML Patch failed with bad select: //[.",
                            "XML Patch failed due to node not having a sel attribute.",
                            "XML Patch failed calling Add due to attempting to add non text to an attribute for @lang."]:
                check(message in lines, "missing log line: " + message)

        # Each patch's selector picks the node xmllint picks in the base.
        base = os.path.join(FIXTURES, "Base.xml")
        for patch in ET.parse(os.path.join(FIXTURES, "Derived.xml")).getroot():
            sel = patch.get("sel")
            if sel is None:
                continue
            ours = run("xml-select", base, sel).stdout.strip()
            theirs = xmllint_select(base, sel)
            check(ours == theirs, "selector %s: ours %r, xmllint %r" % (sel, ours, theirs))
        check(run("xml-select", base, "/renderpath/text/text()[2]").stdout.strip() ==
              xmllint_select(base, "/renderpath/text/text()[2]"), "text node selection")

        # A chain of inheritance, a cycle and a missing parent.
        tree = os.path.join(tmp, "tree")
        shutil.copytree(FIXTURES, tree)
        with open(os.path.join(tree, "Chain.xml"), "w") as f:
            f.write('<x inherit="Derived.xml"><add sel="/renderpath" type="@chained">yes</add></x>')
        with open(os.path.join(tree, "Loop1.xml"), "w") as f:
            f.write('<x inherit="./Loop2.xml"/>')
        with open(os.path.join(tree, "Loop2.xml"), "w") as f:
            f.write('<x inherit="./Loop1.xml"/>')
        with open(os.path.join(tree, "Self.xml"), "w") as f:
            f.write('<x inherit="SELF.xml"/>')
        with open(os.path.join(tree, "Orphan.xml"), "w") as f:
            f.write('<x inherit="Missing.xml"/>')
        with open(os.path.join(tree, "Copy.xml"), "w") as f:
            f.write('<copy inherit="Base.xml" extra="dropped"/>')
        copy_out = os.path.join(tmp, "copy.xml")
        result = run("xml-load", tree, "Copy.xml", copy_out)
        check(result.returncode == 0 and canonical(copy_out) == canonical(base),
              "a file that only inherits is an exact copy of its parent")
        chain_out = os.path.join(tmp, "chain.xml")
        result = run("xml-load", tree, "Chain.xml", chain_out)
        check(result.returncode == 0, "chain did not load: " + result.stderr)
        if result.returncode == 0:
            root = ET.parse(chain_out).getroot()
            check(root.get("chained") == "yes" and root.find("list/item[@id='2.5']") is not None, "chain result")
        for name, parent in [("Loop1.xml", "Loop1.xml"), ("Self.xml", "SELF.xml"), ("Orphan.xml", "Missing.xml")]:
            result = run("xml-load", tree, name, os.path.join(tmp, "x.xml"))
            check(result.returncode == 1 and "Could not find inherited XML file: " in result.stdout + result.stderr,
                  "%s: %d %s" % (name, result.returncode, (result.stdout + result.stderr)[-300:]))

        # Variant element forms, read by ElementTree.
        demo = run("xml-variant-demo")
        check(demo.returncode == 0, "variant demo failed")
        values = {e.get("name"): e for e in ET.fromstring(demo.stdout)}
        expected_types = {"none": "None", "int": "Int", "bool": "Bool", "float": "Float", "vector2": "Vector2",
                          "vector3": "Vector3", "vector4": "Vector4", "quaternion": "Quaternion", "color": "Color",
                          "string": "String", "buffer": "Buffer", "voidptr": "VoidPtr", "ref": "ResourceRef",
                          "reflist": "ResourceRefList", "vector": "VariantVector", "map": "VariantMap",
                          "intrect": "IntRect", "intvector2": "IntVector2", "ptr": "Ptr", "matrix3": "Matrix3",
                          "matrix3x4": "Matrix3x4", "matrix4": "Matrix4", "double": "Double",
                          "strings": "StringVector"}
        check({n: e.get("type") for n, e in values.items()} == expected_types, "variant type names")
        expected_values = {"none": "", "int": "-7", "bool": "true", "float": "0.1", "vector2": "1.5 -2",
                           "vector3": "1 2 3", "vector4": "1 2 3 4", "quaternion": "0.5 0.5 0.5 0.5", "color": "1 0.5 0.25 1",
                           "string": 'text <"quoted"> & more', "buffer": "0 17 255", "voidptr": "0",
                           "ref": "Texture2D;Textures/Ramp.png", "reflist": "Texture2D;a.png;;b.png",
                           "intrect": "1 2 3 4", "intvector2": "-5 6", "ptr": "0", "matrix3": "1 2 3 4 5 6 7 8 9",
                           "matrix3x4": "1 2 3 4 5 6 7 8 9 10 11 12",
                           "matrix4": "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", "double": "0.1"}
        for name, value in expected_values.items():
            check(values[name].get("value") == value, "%s value %r" % (name, values[name].get("value")))
        vector = values["vector"]
        check([(v.get("type"), v.get("value")) for v in vector.findall("variant")] ==
              [("Int", "1"), ("VariantVector", None), ("VariantMap", None)], "vector children")
        check(vector.find("variant/variant").attrib == {"type": "String", "value": "inner"}, "nested vector")
        check(vector.findall("variant")[2].find("variant").attrib ==
              {"hash": "1", "type": "ResourceRef", "value": "Texture2D;Textures/Nested.png"}, "nested reference")
        speed = 0
        for c in b"speed":
            speed = (speed * 65599 + c) & 0xffffffff
        check([(v.get("hash"), v.get("type"), v.get("value")) for v in values["map"].findall("variant")] ==
              [("42", "Bool", "true"), (str(speed), "Float", "2.5"), ("4294967295", "String", "last")],
              "map children by decimal hash")
        check(list(values["map"].find("variant").attrib) == ["hash", "type", "value"], "hash before type and value")
        check([s.get("value") for s in values["strings"].findall("string")] == ["x", "", "z"], "string children")

        # Hostile documents: refused or loaded, never a crash; what loads is well-formed when saved.
        hostile = os.path.join(tmp, "hostile")
        os.mkdir(hostile)
        cases = {
            "deep.xml": b"<a>" * 200000 + b"</a>" * 200000,
            "deep_open.xml": b"<a>" * 200000,
            "huge_attribute.xml": b'<a v="' + b"x" * (16 << 20) + b'"/>',
            "many_attributes.xml": b"<a " + b" ".join(b'a%d="%d"' % (i, i) for i in range(5000)) + b"/>",
            "entity.xml": b'<!DOCTYPE a [<!ENTITY e "x">]><a>&e;&e;</a>',
            "bad_utf8.xml": b"<a>\xff\xfe\xc3</a>",
            "deep_variants.xml": b'<a>' + b'<variant type="VariantVector">' * 50000 + b'</variant>' * 50000 + b'</a>',
        }
        derived = open(os.path.join(FIXTURES, "Derived.xml"), "rb").read()
        rng = random.Random(7)
        for i in range(0, len(derived), max(1, len(derived) // 25)):
            cases["cut%04d.xml" % i] = derived[:i].replace(b'inherit="Base.xml"', b"")
        for i in range(40):
            damaged = bytearray(derived.replace(b'inherit="Base.xml"', b""))
            for _ in range(4):
                damaged[rng.randrange(len(damaged))] = rng.randrange(256)
            cases["damaged%02d.xml" % i] = bytes(damaged)
        for name, data in cases.items():
            with open(os.path.join(hostile, name), "wb") as f:
                f.write(data)
        for name in cases:
            saved = os.path.join(tmp, "saved.xml")
            result = run("xml-load", hostile, name, saved)
            check(result.returncode in (0, 1), "%s: exit %d %s" % (name, result.returncode, result.stderr[-300:]))
            if result.returncode == 0 and not name.startswith("damaged"):
                check(xmllint("--noout", "--huge", saved).returncode == 0, name + ": saved text not well-formed")
        check(run("xml-load", hostile, "deep_open.xml", os.path.join(tmp, "s.xml")).returncode == 1,
              "an unclosed document is refused")

    if failures:
        for f in failures[:40]:
            print("FAIL:", f)
        print("%d failures" % len(failures))
        return 1
    print("xml oracle: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
