#!/usr/bin/python3
"""The resource script API through script_runner, judged from outside.

Usage: check_resource.py RUNNER DECLARATIONS RESOURCE_SCRIPT

- The registry (--registered) against the checked-in declaration lists, as check_io.py judges the I/O types.
- The behaviours resource.as checks for itself (t_ functions), the JSON index refusals among them.
- XPath selections and string values against xmllint --xpath on a fixture document.
- A JSON tree built by the script, saved, against Python's json (kinds, order, values); a file Python wrote, read
  by the script field by field.
- Images the script loads and saves as PNG, BMP and TGA against their ImageMagick-made source (compare -metric AE).
- The cache: folders listed in priority order, GetExistingResource null until GetResource loads, the misspelt
  read-only setting, an unstored result set's one error line.
- The sandbox: with folders registered, AddResourceDir("/"), GetFile("/etc/passwd") and a PNG saved outside the
  scratch folder each fail with one error line; the scratch folder takes the save.
"""
import collections
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_io  # noqa: E402
from check_io import call_global, check_script_calls, fail, run  # noqa: E402

FIXTURE = """<?xml version="1.0"?>
<mask name="demo">
  <effect type="patch" order="2"><texture>a.png</texture></effect>
  <effect type="model" order="1"><texture>b.png</texture><texture>c.png</texture></effect>
  <light kind="point" range="4.5"/>
  <light kind="spot" range="10"/>
  <note>plain <b>bold</b> tail</note>
</mask>
"""
QUERIES = ["effect", "//texture", "effect[@type='model']/texture", "light[@range > 5]", "*", "note", "nothing",
           "effect[2]", "//effect[texture='a.png']"]


def calls(runner, script, declaration, *args, options=()):
    command = [*options, "--file", script, "--call", declaration]
    for arg in args:
        command += ["--arg", arg]
    return run(runner, *command, "--json")


def xmllint(path, expression):
    done = subprocess.run(["xmllint", "--xpath", expression, path], capture_output=True, text=True)
    # xmllint exits 10 for an empty node set and prints "XPath set is empty" on standard error.
    return done.stdout.rstrip("\n") if done.returncode == 0 else ""


def check_xpath(runner, script, work):
    path = os.path.join(work, "fixture.xml")
    with open(path, "w") as out:
        out.write(FIXTURE)
    # The queries are relative to the root element, as the script asks them of it.
    with open(os.path.join(work, "queries.as"), "w") as out:
        with open(script) as source:
            out.write(source.read())
        out.write("\nvoid RunQueries(const String&in path)\n{\n    Array<String> q = {%s};\n    Queries(path, q);\n}\n"
                  % ", ".join(json.dumps(q) for q in QUERIES))
    done = calls(runner, os.path.join(work, "queries.as"), "void RunQueries(const String&in)", "string:" + path)
    got = call_global(done, "void RunQueries(const String&in)", "found") or []
    for index, query in enumerate(QUERIES):
        absolute = "/mask/" + query if not query.startswith("/") else query
        want = [xmllint(path, "count(%s)" % absolute), xmllint(path, "name((%s)[1])" % absolute),
                xmllint(path, "string((%s)[1])" % absolute)]
        have = got[3 * index:3 * index + 3]
        if [have[0] if have else None] != [want[0]] or have[1:] != want[1:]:
            fail("XPath %s: count, first name, string %r; xmllint %r" % (query, have, want))


def flatten(value, path, out):
    if value is None:
        out.append((path, 0, ""))
    elif isinstance(value, bool):
        out.append((path, 1, "true" if value else "false"))
    elif isinstance(value, (int, float)):
        out.append((path, 2, float(value)))
    elif isinstance(value, str):
        out.append((path, 3, value))
    elif isinstance(value, list):
        out.append((path, 4, ""))
        for i, item in enumerate(value):
            flatten(item, "%s/%d" % (path, i), out)
    else:
        out.append((path, 5, ""))
        for key, item in value.items():
            flatten(item, path + "/" + key, out)
    return out


def same_flat(name, got, want):
    parsed = []
    for entry in got or []:
        # script_runner writes a String's bytes one character each.
        entry = entry.encode("latin-1").decode("utf-8")
        path, kind, text = entry.split("|", 2)
        parsed.append((path, int(kind), float(text) if kind == "2" else text))
    ok = len(parsed) == len(want)
    for (gp, gk, gv), (wp, wk, wv) in zip(parsed, want):
        if gp != wp or gk != wk or (gk == 2 and abs(gv - wv) > 1e-6 * max(1.0, abs(wv))) or (gk != 2 and gv != wv):
            ok = False
    if not ok:
        fail("%s: %r, want %r" % (name, parsed, want))


def check_json(runner, script, work):
    path = os.path.join(work, "saved.json")
    done = calls(runner, script, "void SaveJSON(const String&in)", "string:" + path)
    if call_global(done, "void SaveJSON(const String&in)", "succeeded") is not True:
        fail("the script could not save its JSON tree")
        return
    with open(path) as saved:
        text = saved.read()
    tree = json.loads(text, object_pairs_hook=collections.OrderedDict)
    want = collections.OrderedDict([("name", "mask"), ("count", 3), ("ratio", 0.25), ("on", True), ("off", None),
                                    ("list", [1, "two", collections.OrderedDict([("z", -1.5)])]),
                                    ("last", 4000000000)])
    if flatten(tree, "", []) != flatten(want, "", []):
        fail("saved JSON reads as %r" % tree)
    if "\n  \"name\"" not in text:
        fail("saved JSON is not indented by two spaces: %r" % text[:60])
    written = collections.OrderedDict([("zeta", [True, False, None, "s\u00e9", -0.125, 1e300]),
                                       ("alpha", collections.OrderedDict([("k", "v"), ("n", 12345678901)])),
                                       ("empty", []), ("obj", {})])
    path = os.path.join(work, "python.json")
    with open(path, "w") as out:
        json.dump(written, out)
    done = calls(runner, script, "void ReadJSON(const String&in)", "string:" + path)
    same_flat("Python's JSON read by the script", call_global(done, "void ReadJSON(const String&in)", "found"),
              flatten(written, "", []))


def check_images(runner, script, work):
    source = os.path.join(work, "source.png")
    subprocess.run(["convert", "-size", "13x7", "gradient:red-blue", "-depth", "8", "-type", "TrueColor", source],
                   check=True)
    prefix = os.path.join(work, "saved")
    done = calls(runner, script, "void SaveImages(const String&in, const String&in)", "string:" + source,
                 "string:" + prefix)
    if call_global(done, "void SaveImages(const String&in, const String&in)", "succeeded") is not True:
        fail("the script could not load and save the image")
        return
    for extension in ("png", "bmp", "tga"):
        # A TGA stores its rows bottom-up and says so; compare itself looks at the rows as stored.
        saved = prefix + "." + extension
        if extension == "tga":
            subprocess.run(["convert", saved, "-auto-orient", prefix + "-tga.png"], check=True)
            saved = prefix + "-tga.png"
        compare = subprocess.run(["compare", "-metric", "AE", source, saved, "null:"], capture_output=True, text=True)
        if compare.stderr.strip() != "0":
            fail("%s differs from its source in %s pixels" % (extension, compare.stderr.strip()))


def error_lines(done):
    return [line for line in (done.stdout + done.stderr).splitlines() if line.startswith("ERROR: ")]


def check_cache(runner, script, work):
    five, one = os.path.join(work, "five"), os.path.join(work, "one")
    for folder in (five, one):
        os.makedirs(folder, exist_ok=True)
    with open(os.path.join(one, "doc.xml"), "w") as out:
        out.write("<doc/>")
    declaration = "void CacheTable(const String&in, const String&in)"
    done = calls(runner, script, declaration, "string:" + five, "string:" + one)
    dirs = call_global(done, declaration, "found")
    if dirs != [one + "/", five + "/"]:
        fail("resourceDirs %r, want the priority-1 folder first" % dirs)
    if call_global(done, declaration, "succeeded") is not True:
        fail("cache table: %s" % done.stdout[-2000:])
    for line in ("bool b = cache.searchPackagesFirst;", "cache.seachPackagesFirst = true;"):
        if run(runner, "--line", line).returncode == 0:
            fail("'%s' compiled" % line)
    done = calls(runner, script, "void UnstoredResultSet()")
    want = "ERROR: Could not return result at index: 0. Most probably this is caused by the XPathResultSet not " \
           "being stored in a lhs variable."
    if call_global(done, "void UnstoredResultSet()", "succeeded") is not True or error_lines(done) != [want]:
        fail("unstored result set logged %r" % error_lines(done))


def check_sandbox(runner, script, work):
    root = os.path.join(work, "sandbox")
    mask, scratch = os.path.join(root, "mask"), os.path.join(root, "scratch")
    for folder in (mask, scratch):
        os.makedirs(folder, exist_ok=True)
    local = os.path.join(mask, "resource.as")
    options = ("--allow-path", mask, "--scratch-dir", scratch)
    cases = [("return cache.AddResourceDir(\"/\");", False),
             ("return cache.GetFile(\"/etc/passwd\") !is null;", False),
             ("return cache.AddPackageFile(\"/etc/passwd\");", False),
             ("Image i; i.SetSize(2, 2, 3); return i.SavePNG(\"%s/out.png\");" % root, False),
             ("Image i; i.SetSize(2, 2, 3); return i.SaveTGA(\"%s/out.tga\");" % mask, False),
             ("Image i; i.SetSize(2, 2, 3); return i.SavePNG(\"%s/out.png\");" % scratch, True),
             ("return cache.AddResourceDir(\"%s\");" % mask, True)]
    for statement, succeeds in cases:
        with open(script) as source, open(local, "w") as out:
            out.write(source.read())
            out.write("\nbool Try() { %s }\nvoid Attempt() { succeeded = Try(); }\n" % statement)
        done = run(runner, *options, "--file", local, "--call", "void Attempt()", "--json", cwd=mask)
        if call_global(done, "void Attempt()", "succeeded") is not succeeds:
            fail("sandbox: %s did not %s" % (statement, "succeed" if succeeds else "fail"))
        if len(error_lines(done)) != (0 if succeeds else 1):
            fail("sandbox: %s logged %r" % (statement, error_lines(done)))
    if os.path.exists(os.path.join(root, "out.png")) or os.path.exists(os.path.join(mask, "out.tga")):
        fail("sandbox: an image was written outside the scratch folder")
    if not os.path.exists(os.path.join(scratch, "out.png")):
        fail("sandbox: the scratch folder did not take the image")


def main():
    runner, declarations, script = (os.path.abspath(a) for a in sys.argv[1:4])
    check_io.check_registry(runner, declarations)
    check_script_calls(runner, script)
    with tempfile.TemporaryDirectory() as work:
        check_xpath(runner, script, work)
        check_json(runner, script, work)
        check_images(runner, script, work)
        check_cache(runner, script, work)
        check_sandbox(runner, script, work)
    print("%d failures" % len(check_io.FAILURES))
    return 1 if check_io.FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
