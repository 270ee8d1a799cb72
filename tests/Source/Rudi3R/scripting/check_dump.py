"""Judges script_runner --dump-api against the script engine's own registry (script_runner --registered).

Usage: check_dump.py RUNNER TESTBED_RUNNER FIXTURE_TREE DECLARATION_LIST...

For both runners (the product's API; the product's API with the binding testbed) the C_HEADER dump must equal, byte
for byte, the text this script makes from the registry by the dump's rules: types, enumerations, functions and
variables in byte-wise name order (equal keys ordered by a transcription of the engine's sort), operators left out,
accessor functions merged into properties with readonly/writeonly marks, the deprecation rule, "&in"/"&out" as "&",
handle marks dropped, "?&" as "void*" and every "T[]" as "Array<T>" on its own. Every method and accessor of the
declaration lists (the format of binding_declarations.txt) must appear in its class block after the same transforms.

The DOXYGEN dump over FIXTURE_TREE: the event page as a transcription of the header scan predicts it, the attribute
page of the script instance without its no-edit attributes, the API page equal to the same rules in Doxygen form;
then Debian's doxygen reads it and its XML index must hold the pages EventList, AttributeList and ScriptAPI.

Hostile trees: with one folder allowed, a source tree of "/" or "../.." and links that lead out of the allowed
folder list nothing; a mode outside the enumeration writes nothing.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_binding_registry import normalise, read_declarations, registered  # noqa: E402

DOXYGEN, C_HEADER = 0, 1
PREAMBLE = ("// Script API header intended to be 'force included' in IDE for AngelScript content assist / code "
            "completion\n\n#define int8 signed char\n#define int16 signed short\n#define int64 long\n"
            "#define uint8 unsigned char\n#define uint16 unsigned short\n#define uint64 unsigned long\n"
            "#define null 0\n")
DEPRECATION_MARK = 'const String&in = "deprecated:'
CONTENTS = [("ScriptAPI_ClassList", "Class list"), ("ScriptAPI_Classes", "Classes"),
            ("ScriptAPI_Enums", "Enumerations"), ("ScriptAPI_GlobalFunctions", "Global functions"),
            ("ScriptAPI_GlobalProperties", "Global properties"), ("ScriptAPI_GlobalConstants", "Global constants")]


def b(text):
    return text.encode("latin-1")


def byte_less(x, y):
    return b(x) < b(y)


def engine_sort(items, less):
    """The engine's sort: Hoare partitions around a median-of-three value down to runs of 16, then one insertion
    pass over everything."""
    a = list(items)

    def partition_all(begin, end):
        while end - begin > 16:
            count = end - begin
            first, mid, last = begin, begin + count // 2, begin + count - 1
            pivot = mid
            if less(a[first], a[mid]) and less(a[last], a[first]):
                pivot = first
            elif less(a[last], a[mid]) and less(a[first], a[last]):
                pivot = last
            value = a[pivot]
            lo, hi = first, first + count
            while True:
                hi -= 1
                while less(value, a[hi]):
                    hi -= 1
                while less(a[lo], value):
                    lo += 1
                if lo < hi:
                    a[lo], a[hi] = a[hi], a[lo]
                    lo += 1
                else:
                    break
            partition_all(begin, hi + 1)
            begin = hi + 1

    partition_all(0, len(a))
    for p in range(1, len(a)):
        temp, q = a[p], p
        if less(temp, a[0]):
            while q > 0:
                a[q] = a[q - 1]
                q -= 1
        else:
            while less(temp, a[q - 1]):
                a[q] = a[q - 1]
                q -= 1
        a[q] = temp
    return a


def property_strings_less(x, y):
    if " " in x and " " in y:
        return byte_less(x[x.index(" "):], y[y.index(" "):])
    return byte_less(x, y)


def arrays_as_templates(text):
    """Each "[]" becomes Array<element>, the element being the word (with template arguments closed right before
    the brackets) in front of it."""
    while "[]" in text:
        end = text.index("[]")
        start = end
        if start and text[start - 1] == ">":
            depth = 0
            while start:
                start -= 1
                depth += {">": 1, "<": -1}.get(text[start], 0)
                if text[start] == "<" and depth == 0:
                    break
            if depth:
                start = end
        m = re.search(r"[A-Za-z0-9]*$", text[:start])
        start = m.start()
        text = text[:start] + "Array<" + text[start:end] + ">" + text[end + 2:]
    return text


def format_row(mode, row, remove_reference=False, separator=";"):
    text = row.replace("&in", "&").replace("&out", "&")
    if remove_reference:
        text = text.replace("&", "")
    if mode == DOXYGEN:
        return "- " + text + "\n"
    text = text.replace("@", "").replace("?&", "void*")
    return arrays_as_templates(text) + separator + "\n"


def deprecated(mode, declaration):
    p = declaration.rfind(DEPRECATION_MARK)
    quote = declaration.find('"', p + len(DEPRECATION_MARK)) if p >= 0 else -1
    close = declaration.find(")", quote) if quote >= 0 else -1
    if close < 0:
        return declaration
    text = declaration[:p] + declaration[close:]
    comma = text.find(", ", max(p - 2, 0))
    if comma >= 0:
        text = text[:comma] + text[comma + 2:]
    return "/* deprecated */\n" + text if mode == C_HEADER else text + " // deprecated"


def merge_accessor(name, declaration, properties):
    info = next((p for p in properties if p["name"] == name[4:]), None)
    if info is None:
        info = {"name": name[4:], "type": "", "get": False, "set": False}
        properties.append(info)
    if "get_" in name:
        info["get"] = True
        words = [w for w in declaration.split(" ") if w]
        if words:
            if words[0] != "const":
                info["type"] = words[0]
            elif len(words) > 1:
                info["type"] = words[1]
        if "()" not in declaration:
            info["type"] += "[]"
        info["type"] = info["type"].replace("&", "")
    if "set_" in name:
        info["set"] = True
        start = declaration.find(",")
        if start < 0:
            start = declaration.find("(")
        end = declaration.find(")", start + 1)
        if not info["type"] and start >= 0 and end >= 0:
            info["type"] = declaration[start + 1:end].replace("const ", "").replace("&in", "").replace("&", "")


def by_name_then_index(entries):
    return sorted(((e["name"], i) for i, e in enumerate(entries)), key=lambda p: (b(p[0]), p[1]))


def api_text(registry, mode):
    """Everything the dump writes from the class list on (C_HEADER: with its preamble first)."""
    dox = mode == DOXYGEN
    out = [] if dox else [PREAMBLE]
    types = by_name_then_index(registry["objectTypes"])
    if dox:
        out.append("\\section ScriptAPI_TableOfContents Table of contents\n")
        out += ['\\ref %s "%s"<br>\n' % entry for entry in CONTENTS]
        out.append("\n\\section ScriptAPI_ClassList Class list\n\n")
        out += ['<a href="#Class_%s"><b>%s</b></a>\n' % (n, n) for n, _ in types]
        out.append("\n\\section ScriptAPI_Classes Classes\n")
    else:
        out.append("\n// Classes\n")

    for name, index in types:
        t = registry["objectTypes"][index]
        if dox:
            out.append('<a name="Class_%s"></a>\n\n### %s\n' % (name, name))
        else:
            out.append("\n%s %s\n{\n" % ("template <class T> class" if name == "Array" else "class", name))
        methods, properties = [], []
        for method, signature in zip(t["methodNames"], t["methodSignatures"]):
            signature = signature.replace("\t", "\\t")
            if "get_" in method or "set_" in method:
                merge_accessor(method, signature, properties)
            elif "::op" not in signature:
                methods.append(deprecated(mode, signature.replace(name + "::", "")))
        properties += [{"name": n, "type": ty, "get": True, "set": True}
                       for n, ty in zip(t["propertyNames"], t["propertyTypes"])]
        methods = engine_sort(methods, property_strings_less)
        properties = engine_sort(properties, lambda x, y: byte_less(x["name"], y["name"]))
        if methods:
            out.append("\nMethods:\n\n" if dox else "// Methods:\n")
            out += [format_row(mode, m) for m in methods]
        if properties:
            out.append("\nProperties:\n\n" if dox else "\n// Properties:\n")
            for p in properties:
                remark = "readonly" if not p["set"] else "writeonly" if not p["get"] else ""
                prefix = ""
                if remark and dox:
                    remark = " // " + remark
                elif remark:
                    prefix, remark = "/* %s */\n" % remark, ""
                out.append(format_row(mode, prefix + p["type"] + " " + p["name"] + remark))
        out.append("\n" if dox else "};\n")

    functions, global_properties = [], []
    for f in registry["globalFunctions"]:
        signature = f["signature"].replace("\t", "\\t")
        if "get_" in f["name"] or "set_" in f["name"]:
            merge_accessor(f["name"], signature, global_properties)
        else:
            functions.append(signature)
    functions = engine_sort(functions, property_strings_less)
    global_properties = engine_sort(global_properties, lambda x, y: byte_less(x["name"], y["name"]))

    out.append("\\section ScriptAPI_Enums Enumerations\n" if dox else "\n// Enumerations\n")
    for name, index in by_name_then_index(registry["enums"]):
        out.append("\n### %s\n\n" % name if dox else "\nenum %s\n{\n" % name)
        out += [format_row(mode, v["name"], False, ",") for v in registry["enums"][index]["values"]]
        out.append("\n" if dox else "};\n")
    out.append("\\section ScriptAPI_GlobalFunctions Global functions\n" if dox else "\n// Global functions\n")
    out += [format_row(mode, f) for f in functions]
    out.append("\\section ScriptAPI_GlobalProperties Global properties\n" if dox else "\n// Global properties\n")
    out += [format_row(mode, p["type"] + " " + p["name"], True) for p in global_properties]
    out.append("\\section ScriptAPI_GlobalConstants Global constants\n" if dox else "\n// Global constants\n")
    variables = engine_sort([g["type"] + " " + g["name"] for g in registry["globalProperties"]],
                            property_strings_less)
    out += [format_row(mode, v, True) for v in variables]
    return "".join(out)


def read_lines(path):
    """A file's lines as the engine's line reader splits them (LF, CR LF or a lone CR)."""
    data = open(path, "rb").read().decode("latin-1")
    lines = re.split(r"\r\n|\r|\n", data)
    return lines[:-1] if lines and lines[-1] == "" else lines


def event_page(tree):
    folder = os.path.join(tree, "Source", "Rudi3R")
    headers = []
    for root, _, files in os.walk(folder):
        for f in files:
            section = f.replace("Events2D", "2DEvents")
            if f.endswith(".h") and section.endswith("Events.h"):
                headers.append((section, os.path.join(root, f)))
    if not headers:
        return ""
    out = ["\n\\page EventList Event list\n"]
    for section, path in sorted(headers, key=lambda h: b(h[0])):
        out.append("\n## %%%s events\n" % section[:section.index("Events.h")])
        for line in read_lines(path):
            if line.startswith("RUDI3R_EVENT"):
                pieces = [p for p in line.split(",") if p]
                if len(pieces) == 2:
                    out.append("\n### %s\n" % pieces[1][:-1].strip())
            if "RUDI3R_PARAM" in line:
                pieces = [p for p in line.split(",") if p]
                if len(pieces) == 2:
                    name = pieces[1].split(")")[0].strip()
                    kind = pieces[1].split("// ", 1)[1] if "// " in pieces[1] else ""
                    if name and kind:
                        out.append("- %%%s : %s\n" % (name, kind))
    out.append("\n")
    return "".join(out)


def run_dump(runner, mode, *extra, cwd=None):
    result = subprocess.run([os.path.abspath(runner), "--dump-api", mode] + list(extra), capture_output=True,
                            timeout=120, cwd=cwd)
    if result.returncode != 0:
        raise SystemExit("%s --dump-api %s exited %d: %s" % (runner, mode, result.returncode, result.stderr[-2000:]))
    return result.stdout.decode("latin-1")


def first_difference(got, want):
    g, w = got.split("\n"), want.split("\n")
    for i in range(max(len(g), len(w))):
        if i >= len(g) or i >= len(w) or g[i] != w[i]:
            return "line %d: dump %r, expected %r" % (i + 1, g[i] if i < len(g) else None, w[i] if i < len(w) else None)
    return "equal"


def class_block(dump, name):
    start = dump.find("\n%s %s\n{\n" % ("template <class T> class" if name == "Array" else "class", name))
    if start < 0:
        return None
    return dump[start:dump.index("\n};\n", start)]


def squash(text):
    """Without whitespace: the lists and the library space declarations differently (default values above all)."""
    return re.sub(r"\s+", "", text)


def without_parameter_name(value):
    value = value.strip()
    if re.search(r"(&(in|out|inout)|[&@\]>+])$", value):
        return value
    m = re.fullmatch(r"(.*[^\w\s])\s*[A-Za-z_]\w*", value) or re.fullmatch(r"(.*\w)\s+[A-Za-z_]\w*", value)
    return m.group(1).strip() if m and m.group(1).strip() != "const" else value


def without_parameter_names(declaration):
    head, paren, rest = declaration.partition("(")
    body, close, tail = rest.rpartition(")")
    params = []
    for param in re.split(r",(?![^(]*\))", body) if body.strip() else []:
        value, eq, default = param.partition("=")
        params.append(without_parameter_name(value) + ("=" + default if eq else ""))
    return head + paren + ",".join(params) + close + tail


def check_declaration_lists(dump, lists, faults):
    checked = 0
    for path in lists:
        for type_name, lines in read_declarations(path).items():
            block = class_block(dump, type_name)
            if block is None:
                faults.append("%s: no class block for %s" % (path, type_name))
                continue
            rows = {squash(r) for r in block.split("\n")}
            for kind, declaration in lines:
                if kind != "method":
                    continue
                function = re.search(r"([A-Za-z_]\w*)\(", declaration).group(1)
                checked += 1
                if function.startswith("op"):
                    continue
                if "get_" in function or "set_" in function:
                    if not any(re.search(r"\s%s;$" % re.escape(function[4:]), r) for r in block.split("\n")):
                        faults.append("%s: %s has no property %s" % (path, type_name, function[4:]))
                    continue
                row = format_row(C_HEADER, deprecated(C_HEADER, without_parameter_names(declaration)))
                if squash(row.rstrip("\n").split("\n")[-1]) not in rows:
                    faults.append("%s: %s lacks %s (as %r)" % (path, type_name, declaration, row))
    return checked


def check_c_header(runner, lists, faults):
    dump = run_dump(runner, "C_HEADER")
    want = api_text(registered(runner), C_HEADER)
    if dump != want:
        faults.append("%s C_HEADER differs from the registry, %s" % (runner, first_difference(dump, want)))
    return dump


def check_doxygen(runner, fixture, work, faults):
    registry = registered(runner)
    dump = run_dump(runner, "DOXYGEN", "--source-tree", fixture, "--allowed-path", fixture)
    opening = "namespace Rudi3R\n{\n\n/**\n"
    events = event_page(fixture)
    for text in ("## %Core events\n", "\n### Update\n", "- %TimeStep : float\n", "## %Bar2D events\n"):
        if text not in events:
            raise SystemExit("the fixture tree no longer gives %r" % text)
    api_marker = "\n\\page ScriptAPI Scripting API\n\n"
    if not dump.startswith(opening + events + "\n\\page AttributeList Attribute list\n"):
        faults.append("DOXYGEN opening and event page, %s" % first_difference(dump[:len(opening + events) + 40],
                                                                          opening + events))
    if not dump.endswith(api_marker + api_text(registry, DOXYGEN) + "*/\n\n}\n"):
        got = dump[dump.find(api_marker):]
        faults.append("DOXYGEN API page, %s" % first_difference(got, api_marker + api_text(registry, DOXYGEN)
                                                               + "*/\n\n}\n"))
    attributes = dump[dump.find("\\page AttributeList"):dump.find(api_marker)]
    script_instance = attributes.partition("\n### ScriptInstance\n")[2].partition("\n\n")[0]
    if "- %Is %Enabled : bool" not in script_instance.split("\n"):
        faults.append("attribute page: ScriptInstance without '- %%Is %%Enabled : bool': %r" % script_instance)
    for hidden in ("Delayed Method Calls", "Script Data", "Script Network Data"):
        if "%" + hidden.replace(" ", " %") in attributes:
            faults.append("attribute page lists the no-edit attribute %s" % hidden)
    classes = re.findall(r"\n### (\S+)\n", attributes)
    if classes != sorted(classes, key=b) or len(classes) < 2:
        faults.append("attribute page classes not in byte order or missing: %s" % classes)

    # Doxygen reads the pages as its users will.
    api = os.path.join(work, "api.h")
    open(api, "wb").write(b(dump))
    open(os.path.join(work, "Doxyfile"), "w").write(
        "INPUT = api.h\nOUTPUT_DIRECTORY = out\nGENERATE_HTML = NO\nGENERATE_LATEX = NO\nGENERATE_XML = YES\n"
        "QUIET = YES\nWARN_LOGFILE = warnings.txt\n")
    result = subprocess.run(["doxygen", "Doxyfile"], cwd=work, capture_output=True, text=True, timeout=300)
    if result.returncode != 0:
        faults.append("doxygen exited %d: %s" % (result.returncode, result.stderr[-2000:]))
        return
    index = ET.parse(os.path.join(work, "out", "xml", "index.xml")).getroot()
    pages = {c.findtext("name") for c in index.findall("compound") if c.get("kind") == "page"}
    for page in ("EventList", "AttributeList", "ScriptAPI"):
        if page not in pages:
            faults.append("doxygen's index has no page %s (pages %s)" % (page, sorted(pages)))


def check_hostile(runner, fixture, work, faults):
    """One folder allowed: nothing outside it is listed, whether named, reached by ".." or by a link."""
    allowed = os.path.join(work, "allowed")
    outside = os.path.join(work, "outside")
    shutil.copytree(fixture, os.path.join(work, "tree"))
    os.makedirs(os.path.join(allowed, "Source", "Rudi3R"))
    os.makedirs(os.path.join(outside, "Secret"))
    open(os.path.join(outside, "Secret", "LeakEvents.h"), "w").write("RUDI3R_EVENT(E_LEAK, Leak)\n")
    os.symlink(os.path.join(outside, "Secret"), os.path.join(allowed, "Source", "Rudi3R", "Linked"))
    os.symlink(os.path.join(outside, "Secret", "LeakEvents.h"),
               os.path.join(allowed, "Source", "Rudi3R", "FileEvents.h"))
    shutil.copytree(os.path.join(fixture, "Source", "Rudi3R", "Core"), os.path.join(allowed, "Source", "Rudi3R",
                                                                                   "Core"))
    deep = os.path.join(work, "tree", "a", "b")
    os.makedirs(deep)
    runner_dir = os.path.dirname(os.path.abspath(runner))
    cases = [
        ("/", ["--allowed-path", runner_dir], deep),
        ("../..", ["--allowed-path", runner_dir], deep),
        ("../..", ["--allowed-path", deep], deep),
        (os.path.join(work, "tree"), ["--allowed-path", runner_dir], deep),
    ]
    for tree, extra, cwd in cases:
        dump = run_dump(runner, "DOXYGEN", "--source-tree", tree, *extra, cwd=cwd)
        if "\\page EventList" in dump or "RUDI3R" in dump:
            faults.append("source tree %r allowed %s: read %r" % (tree, extra[1], dump[:200]))
    # Inside the allowed folder its own headers are read, the links leading out are not followed.
    dump = run_dump(runner, "DOXYGEN", "--source-tree", allowed, "--allowed-path", allowed)
    if "## %Core events" not in dump or "Leak" in dump or "%File events" in dump:
        faults.append("allowed folder with links out: %r" % dump[:400])
    if run_dump(runner, "7") != "":
        faults.append("mode 7 wrote something")


def main():
    if len(sys.argv) < 4:
        raise SystemExit(__doc__)
    runner, testbed, fixture = sys.argv[1:4]
    lists = sys.argv[4:]
    fixture = os.path.abspath(fixture)
    faults = []
    check_c_header(runner, [], faults)
    checked = check_declaration_lists(check_c_header(testbed, lists, faults), lists, faults)
    with tempfile.TemporaryDirectory() as work:
        check_doxygen(runner, fixture, work, faults)
    with tempfile.TemporaryDirectory() as work:
        check_hostile(runner, fixture, work, faults)
    if faults:
        print("\n".join(faults))
        return 1
    print("C_HEADER of both runners as the registry gives it; %d listed declarations found; DOXYGEN pages read by "
          "doxygen; nothing outside the allowed folder read" % checked)
    return 0


if __name__ == "__main__":
    sys.exit(main())
