#!/usr/bin/env python3
"""Judges the render path script API and the graphics value types through script_runner (its graphics test build).

Usage: check_graphics.py RUNNER DATA_FOLDER

renderpath.as runs with --call-all t_ --json; every row is predicted from a transcription of the default tables of
the render target and command (format 0, clear depth 1.0 and stencil 0 where the records once had no value), of
the copy, index and tag rules, and of the enumerations. --registered must hold the six enumerations with exactly
their values in order (the texture unit aliases included), the three clear constants, the value types with the
flags their C++ records really have (constructor, destructor, assignment and copy: they own strings and variants),
"RenderPath" as a plain reference type with the listed methods ("RemoveRenderTargts" misspelt), and no
registration error. Assigning a clear constant must not compile.

values.as: the parameter, animation, technique and ray records with their defaults and constructors (the bias and
cascade factors defaulted, the key frame's identity rotation in w, x, y, z order), copies that stay independent,
every type returned by value by a native (and taken by value where the script engine can), the technique's reference count held once and dropped, and a
ray result whose node and drawable read null once destroyed. --registered: each value type's flags follow its C++
record (bytewise copies for the parameter records, with the float-register flag for the 12-byte bias;
constructors, destructor, assignment and copy for those that own a variant, a technique or weak references).
"""
import json
import os
import re
import subprocess
import sys

FAILURES = []

AS_OBJ_REF, AS_OBJ_VALUE, AS_OBJ_POD = 0x1, 0x2, 0x8
APP_CLASS_C = 0x100 | 0x200
APP_CLASS_CDAK = 0x100 | 0x200 | 0x400 | 0x800 | 0x1000
ALLFLOATS = 1 << 17
VALUE_FLAGS = {
    "BiasParameters": AS_OBJ_VALUE | AS_OBJ_POD | APP_CLASS_C | ALLFLOATS,
    "CascadeParameters": AS_OBJ_VALUE | AS_OBJ_POD | APP_CLASS_C,
    "FocusParameters": AS_OBJ_VALUE | AS_OBJ_POD | APP_CLASS_C,
    "RayQueryResult": AS_OBJ_VALUE | APP_CLASS_CDAK,
    "AnimationKeyFrame": AS_OBJ_VALUE | APP_CLASS_C,
    "AnimationTriggerPoint": AS_OBJ_VALUE | APP_CLASS_CDAK,
    "TechniqueEntry": AS_OBJ_VALUE | APP_CLASS_CDAK,
}
VALUE_PROPERTIES = {
    "BiasParameters": ["float constantBias", "float slopeScaledBias", "float normalOffset"],
    "CascadeParameters": ["float split1", "float split2", "float split3", "float split4", "float fadeStart",
                          "float biasAutoAdjust"],
    "FocusParameters": ["bool focus", "bool nonUniform", "bool autoSize", "float quantize", "float minView"],
    "RayQueryResult": ["Vector3 position", "Vector3 normal", "Vector2 textureUV", "float distance", "uint subObject"],
    "AnimationKeyFrame": ["float time", "Vector3 position", "Quaternion rotation", "Vector3 scale"],
    "AnimationTriggerPoint": ["float time", "Variant data"],
    "TechniqueEntry": ["int qualityLevel", "float lodDistance"],
}
VAR_NONE, VAR_INT, VAR_STRING = 0, 1, 9

ENUMS = [
    ("BlendMode", [("BLEND_REPLACE", 0), ("BLEND_ADD", 1), ("BLEND_MULTIPLY", 2), ("BLEND_ALPHA", 3),
                   ("BLEND_ADDALPHA", 4), ("BLEND_PREMULALPHA", 5), ("BLEND_INVDESTALPHA", 6),
                   ("BLEND_SUBTRACT", 7), ("BLEND_SUBTRACTALPHA", 8)]),
    ("CubeMapFace", [("FACE_POSITIVE_X", 0), ("FACE_NEGATIVE_X", 1), ("FACE_POSITIVE_Y", 2),
                     ("FACE_NEGATIVE_Y", 3), ("FACE_POSITIVE_Z", 4), ("FACE_NEGATIVE_Z", 5)]),
    ("RenderCommandType", [("CMD_NONE", 0), ("CMD_CLEAR", 1), ("CMD_SCENEPASS", 2), ("CMD_QUAD", 3),
                           ("CMD_FORWARDLIGHTS", 4), ("CMD_LIGHTVOLUMES", 5), ("CMD_RENDERUI", 6),
                           ("CMD_SENDEVENT", 7)]),
    ("RenderCommandSortMode", [("SORT_FRONTTOBACK", 0), ("SORT_BACKTOFRONT", 1)]),
    ("RenderTargetSizeMode", [("SIZE_ABSOLUTE", 0), ("SIZE_VIEWPORTDIVISOR", 1), ("SIZE_VIEWPORTMULTIPLIER", 2)]),
    ("TextureUnit", [("TU_DIFFUSE", 0), ("TU_ALBEDOBUFFER", 0), ("TU_NORMAL", 1), ("TU_NORMALBUFFER", 1),
                     ("TU_SPECULAR", 2), ("TU_EMISSIVE", 3), ("TU_ENVIRONMENT", 4), ("TU_LIGHTRAMP", 8),
                     ("TU_LIGHTSHAPE", 9), ("TU_SHADOWMAP", 10), ("TU_CUSTOM1", 6), ("TU_CUSTOM2", 7),
                     ("TU_VOLUMEMAP", 5), ("TU_FACESELECT", 11), ("TU_INDIRECTION", 12), ("TU_DEPTHBUFFER", 13),
                     ("TU_LIGHTBUFFER", 14), ("TU_ZONE", 15), ("MAX_MATERIAL_TEXTURE_UNITS", 8),
                     ("MAX_TEXTURE_UNITS", 16)]),
]
UNIT = {name: value for name, value in ENUMS[5][1]}
FACE = {name: value for name, value in ENUMS[1][1]}
COMMAND = {name: value for name, value in ENUMS[2][1]}

TARGET_PROPERTIES = ["String name", "String tag", "uint format", "Vector2 size", "RenderTargetSizeMode sizeMode",
                     "bool enabled", "bool cubemap", "bool filtered", "bool sRGB", "bool persistent"]
COMMAND_PROPERTIES = ["String tag", "RenderCommandType type", "RenderCommandSortMode sortMode", "String pass",
                      "String metadata", "uint clearFlags", "Color clearColor", "float clearDepth",
                      "uint clearStencil", "BlendMode blendMode", "bool enabled", "bool useFogColor",
                      "bool markToStencil", "bool vertexLights", "bool useLitBase", "String vertexShaderName",
                      "String pixelShaderName", "String vertexShaderDefines", "String pixelShaderDefines",
                      "String eventName"]
PATH_METHODS = ["RenderPath@ Clone()", "bool Load(XMLFile@)", "bool Append(XMLFile@)",
                "void SetEnabled(const String&in, bool)", "void ToggleEnabled(const String&in)",
                "void AddRenderTarget(const RenderTargetInfo&in)", "void RemoveRenderTarget(uint)",
                "void RemoveRenderTarget(const String&in)", "void RemoveRenderTargts(const String&in)",
                "void AddCommand(const RenderPathCommand&in)", "void InsertCommand(uint, const RenderPathCommand&in)",
                "void RemoveCommand(uint)", "void RemoveCommands(const String&in)", "uint get_numRenderTargets() const",
                "void set_renderTargets(uint, const RenderTargetInfo&in)",
                "const RenderTargetInfo& get_renderTargets(uint) const", "uint get_numCommands() const",
                "void set_commands(uint, const RenderPathCommand&in)",
                "const RenderPathCommand& get_commands(uint) const",
                "void set_shaderParameters(const String&in, const Variant&in)",
                "const Variant& get_shaderParameters(const String&in) const"]
ERRORS = ["t_err_command_index", "t_err_target_index", "t_err_texture_unit_set", "t_err_texture_unit_get",
          "t_err_output_face_set", "t_err_set_output_face"]


def fail(what):
    FAILURES.append(what)


def text(value):
    """A number or flag as the script's String concatenation writes it (%g for floats, true/false)."""
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, float):
        return "%g" % value
    return str(value)


def default_command():
    return {"tag": "", "type": COMMAND["CMD_NONE"], "sortMode": 0, "pass": "", "metadata": "", "clearFlags": 0,
            "clearColor": (1.0, 1.0, 1.0, 1.0), "clearDepth": 1.0, "clearStencil": 0, "blendMode": 0,
            "enabled": True, "useFogColor": False, "markToStencil": False, "vertexLights": False, "useLitBase": True,
            "vertexShaderName": "", "pixelShaderName": "", "vertexShaderDefines": "", "pixelShaderDefines": "",
            "eventName": "", "depthStencilName": "", "outputs": [], "textureNames": [""] * 16, "parameter": None}


def default_target():
    return {"name": "", "tag": "", "format": 0, "size": (0.0, 0.0), "sizeMode": 0, "enabled": True,
            "cubemap": False, "filtered": False, "sRGB": False, "persistent": False}


def command_rows(c, prefix=""):
    rows = {}
    for key, value in c.items():
        if key in ("clearColor", "size"):
            rows[key] = ",".join(text(v) for v in value)
        elif key == "outputs":
            rows["numOutputs"] = str(len(value))
            rows[key] = ",".join("%s@%d" % output for output in value)
        elif key == "textureNames":
            rows[key] = ",".join(value)
        elif key == "parameter":
            rows[key] = "" if value is None else text(value)
        else:
            rows[key] = text(value)
    return {prefix + k: v for k, v in rows.items()}


def filled():
    c = default_command()
    names = [""] * 16
    names[UNIT["TU_DIFFUSE"]], names[UNIT["TU_ZONE"]] = "viewport", "zone"
    c.update(tag="Blur", type=COMMAND["CMD_QUAD"], pass_="base", textureNames=names, parameter=1.5,
             outputs=[("blurh", FACE["FACE_NEGATIVE_Y"]), ("blurv", FACE["FACE_POSITIVE_X"])],
             clearColor=(0.25, 0.5, 0.75, 1.0))
    c["pass"] = c.pop("pass_")
    return c


def rows_of(result):
    return dict(item.split("=", 1) for item in result)


def expect(name, got, want):
    if got is None:
        fail("%s: no result" % name)
        return
    got = rows_of(got)
    for key, value in want.items():
        if got.get(key) != value:
            fail("%s %s: got %r, want %r" % (name, key, got.get(key), value))
    for key in got.keys() - want.keys():
        fail("%s: unexpected row %s" % (name, key))


def check_calls(results):
    expect("t_command_defaults", results.get("t_command_defaults"), command_rows(default_command()))
    expect("t_target_defaults", results.get("t_target_defaults"), command_rows(default_target()))

    source = filled()
    built = filled()
    built["textureNames"] = list(built["textureNames"])
    built["textureNames"][UNIT["TU_DIFFUSE"]] = "changed"
    built.update(parameter=9.0, outputs=[("other", FACE["FACE_POSITIVE_Z"]), built["outputs"][1]])
    assigned = filled()
    assigned.update(parameter=None, outputs=assigned["outputs"][:1])
    want = command_rows(source, "source.")
    want.update(command_rows(built, "built."))
    want.update(command_rows(assigned, "assigned."))
    expect("t_command_copies", results.get("t_command_copies"), want)

    target = default_target()
    target.update(name="blurh", tag="Blur", size=(2.0, 4.0), sizeMode=1, filtered=True)
    copy = dict(target, name="other", filtered=False)
    want = command_rows(target, "source.")
    want.update(command_rows(copy, "copy."))
    expect("t_target_copies", results.get("t_target_copies"), want)

    expect("t_path_edits", results.get("t_path_edits"),
           {"numCommands": "2", "numRenderTargets": "1", "tags": "B,B", "readTag": "changed"})
    expect("t_path_tags", results.get("t_path_tags"),
           {"afterSet": "false,false,false,true", "afterToggle": "true,true", "left": "0,1,Other"})
    expect("t_path_clone", results.get("t_path_clone"),
           {"cloneRefs": "1", "counts": "1,2", "cloneTag": "Blur", "sourceTag": "", "madeRefs": "1"})
    expect("t_path_file", results.get("t_path_file"),
           {"appendNull": "false", "load": "true", "counts": "2,3", "target": "blurv,1,true",
            "quad": "%d,viewport,blurh" % COMMAND["CMD_QUAD"], "append": "true,6", "loadNull": "false,0"})
    expect("t_enum_aliases", results.get("t_enum_aliases"),
           {"diffuse": "true", "normal": "true", "limits": "8,16", "clear": "1,2,4"})
    untouched = default_command()
    untouched["outputs"] = [("a", FACE["FACE_NEGATIVE_X"])]
    expect("t_out_of_range_writes_nothing", results.get("t_out_of_range_writes_nothing"), command_rows(untouched))


def joined(*values):
    return ",".join(text(v) for v in values)


def check_values(results):
    expect("t_parameter_records", results.get("t_parameter_records"), {
        "biasDefault": joined(0.0, 0.0, 0.0), "biasTwo": joined(0.25, 2.0, 0.0), "biasThree": joined(0.25, 2.0, 0.5),
        "biasCopy": joined(1.0, 2.0, 3.0), "biasByValue": joined(1.0, 3.0, 8.0),
        "cascadeDefault": joined(0.0, 0.0, 0.0, 0.0, 0.0, 1.0), "cascadeFive": joined(1.0, 2.0, 3.0, 4.0, 0.5, 1.0),
        "cascadeSix": joined(1.0, 2.0, 3.0, 4.0, 0.5, 0.25),
        "cascadeByValue": joined(5.0, 6.0, 7.0, 8.0, 0.75, 2.0),
        "focusDefault": joined(False, False, False, 0.0, 0.0), "focusCopy": joined(True, False, True, 0.5, 3.0)})

    def key(time, position, rotation, scale):
        return "|".join([text(time), joined(*position), joined(*rotation), joined(*scale)])

    kept = key(1.5, (1.0, 2.0, 3.0), (0.5, 0.5, 0.5, 0.5), (1.0, 1.0, 1.0))
    expect("t_animation_records", results.get("t_animation_records"), {
        "keyDefault": key(0.0, (0.0, 0.0, 0.0), (1.0, 0.0, 0.0, 0.0), (1.0, 1.0, 1.0)), "keyCopy": kept,
        "keyByValue": kept, "pointDefault": joined(0.0, VAR_NONE), "pointCopy": joined(0.5, "footstep", VAR_STRING),
        "pointSource": "7", "pointAfter": "footstep", "pointByValue": "footstep"})
    expect("t_technique_entry", results.get("t_technique_entry"), {
        "default": joined(True, 0, 0.0), "held": "1", "again": "1", "copy": joined(True, 2, 10.5, 2),
        "assigned": "3", "echoed": joined(True, 2, 4), "cleared": joined(True, 0)})
    expect("t_ray_result", results.get("t_ray_result"), {
        "default": joined(True, True, 0.0, 0.0, 0.0, 0.0, 0),
        "hit": joined(True, True, 1.0, 2.0, 3.0, 4.5, 7, True), "afterDestroy": joined(True, True, True, 4.5)})
    expect("t_render_records_by_value", results.get("t_render_records_by_value"), {
        "target": joined("blurh", 2.0, 3.0, True), "command": joined("Blur", "zone", 2.5, "out", FACE["FACE_POSITIVE_Z"])})


def check_value_registry(types):
    for name, flags in VALUE_FLAGS.items():
        t = types.get(name)
        if not t:
            fail("%s not registered" % name)
            continue
        if t["flags"] != flags:
            fail("%s flags %#x, want %#x" % (name, t["flags"], flags))
        if t["properties"] != VALUE_PROPERTIES[name]:
            fail("%s properties %r" % (name, t["properties"]))


def normalise(declaration):
    return re.sub(r"\s+", " ", declaration.replace("@+", "@")).strip()


def check_registry(runner):
    done = subprocess.run([runner, "--registered"], capture_output=True, text=True, timeout=120)
    registry = json.loads(done.stdout)
    enums = {e["name"]: [(v["name"], v["value"]) for v in e["values"]] for e in registry["enums"]}
    for name, values in ENUMS:
        if enums.get(name) != values:
            fail("enumeration %s: %r, want %r" % (name, enums.get(name), values))
    order = [e["name"] for e in registry["enums"] if e["name"] in dict(ENUMS)]
    if order != [name for name, _ in ENUMS]:
        fail("enumerations registered in the order %s" % order)
    constants = {g["declaration"] for g in registry["globalProperties"]}
    for name in ("CLEAR_COLOR", "CLEAR_DEPTH", "CLEAR_STENCIL"):
        if "const uint " + name not in constants:
            fail("no constant %s" % name)
    types = {t["name"]: t for t in registry["objectTypes"]}
    for name, properties in (("RenderTargetInfo", TARGET_PROPERTIES), ("RenderPathCommand", COMMAND_PROPERTIES)):
        t = types.get(name)
        if not t:
            fail("%s not registered" % name)
            continue
        if t["flags"] != AS_OBJ_VALUE | APP_CLASS_CDAK:
            fail("%s flags %#x, want VALUE and the application class flags CDAK (%#x)"
                 % (name, t["flags"], AS_OBJ_VALUE | APP_CLASS_CDAK))
        if t["properties"] != properties:
            fail("%s properties %r" % (name, t["properties"]))
        behaviours = sorted(b["behaviour"] for b in t["behaviours"])
        if behaviours != ["CONSTRUCT", "CONSTRUCT", "DESTRUCT"]:
            fail("%s behaviours %r" % (name, behaviours))
    check_value_registry(types)
    path = types.get("RenderPath", {})
    if path.get("flags") != AS_OBJ_REF:
        fail("RenderPath flags %r, want a plain reference type" % path.get("flags"))
    methods = [normalise(m) for m in path.get("methods", [])]
    missing = [m for m in PATH_METHODS if normalise(m) not in methods]
    if missing:
        fail("RenderPath lacks %s" % missing)
    if [normalise(f) for f in path.get("factories", [])] != ["RenderPath@ RenderPath()"]:
        fail("RenderPath factories %r" % path.get("factories"))
    messages = [m for m in registry["messages"] if "is not available" not in m["text"]]
    if registry["registrationErrors"] or messages:
        fail("registration reported %d errors: %r" % (registry["registrationErrors"], messages))


def run_script(runner, data, name):
    script = os.path.join(data, name)
    done = subprocess.run([runner, "--resource-dir", data, "--file", script, "--call-all", "t_", "--json"],
                          capture_output=True, text=True, timeout=120)
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        raise SystemExit("script_runner failed on %s (%d):\n%s%s" % (name, done.returncode, done.stdout[-3000:],
                                                                     done.stderr[-3000:]))
    return {c["decl"].split("(")[0].split()[-1]: c for c in json.loads(lines[-1])["call_all"]}


def main():
    runner, data = sys.argv[1], sys.argv[2]
    calls = run_script(runner, data, "renderpath.as")
    calls.update(run_script(runner, data, "values.as"))
    results = {name: c.get("result") for name, c in calls.items() if c["state"] == "finished"}
    for name, call in calls.items():
        if name in ERRORS:
            if call.get("state") != "exception" or call.get("exception") != "Index out of bounds":
                fail("%s: want the exception 'Index out of bounds', got %r" % (name, call))
        elif call["state"] != "finished":
            fail("%s did not finish: %r" % (name, call))
    if sorted(set(ERRORS) - set(calls)):
        fail("not called: %s" % sorted(set(ERRORS) - set(calls)))
    check_calls(results)
    check_values(results)
    check_registry(runner)
    compiled = subprocess.run([runner, "--line", "CLEAR_COLOR = 2"], capture_output=True, text=True, timeout=60)
    if compiled.returncode != 1:
        fail("assigning CLEAR_COLOR: exit %d, want 1 (no compile)" % compiled.returncode)
    for line in FAILURES[:40]:
        print("FAIL", line)
    print("%d failures over %d calls" % (len(FAILURES), len(calls)))
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
