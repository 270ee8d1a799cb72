"""The core script API's declarations as the script interface declares them, in registration order, and the check of
script_runner --registered against them: value-type flags and sizes of the C++ types, enumerations, the 28
Variant constructors and 82 methods, the VariantMap, reference, spline, attribute, weak-handle, timer and time
members, and the global functions of the core step in order.

Declarations are compared as the script engine writes them back: "@+" as "@", "Array<T>" as "T[]", a reference
without a direction as "&inout", and a default "VariantMap()" as "VariantMap ( )".
"""
import re

AS_VALUE, AS_POD, AS_APP_CLASS, AS_C, AS_D, AS_A, AS_K, AS_ALLINTS = 2, 8, 256, 512, 1024, 2048, 4096, 65536
CDAK = AS_VALUE | AS_APP_CLASS | AS_C | AS_D | AS_A | AS_K
FLAGS = {"StringHash": AS_VALUE | AS_POD | AS_APP_CLASS | AS_C | AS_ALLINTS, "Timer": AS_VALUE | AS_POD | AS_APP_CLASS |
         AS_C | AS_ALLINTS, "Variant": CDAK, "VariantMap": CDAK, "ResourceRef": CDAK, "ResourceRefList": CDAK,
         "Spline": CDAK, "AttributeInfo": CDAK, "WeakHandle": CDAK}

VARIANT_TYPES = ["NONE", "INT", "BOOL", "FLOAT", "VECTOR2", "VECTOR3", "VECTOR4", "QUATERNION", "COLOR", "STRING",
                 "BUFFER", "VOIDPTR", "RESOURCEREF", "RESOURCEREFLIST", "VARIANTVECTOR", "VARIANTMAP", "INTRECT",
                 "INTVECTOR2", "PTR", "MATRIX3", "MATRIX3X4", "MATRIX4", "DOUBLE", "STRINGVECTOR"]
INTERPOLATION = ["BEZIER_CURVE", "CATMULL_ROM_CURVE", "LINEAR_CURVE", "CATMULL_ROM_FULL_CURVE"]

# The argument types of the constructors, assignments and comparisons, in registration order.
VALUE_ARGS = ["int", "uint", "const StringHash&in", "bool", "float", "double", "const Vector2&in", "const Vector3&in",
              "const Vector4&in", "const Quaternion&in", "const Color&in", "const String&in", "const ResourceRef&in",
              "const ResourceRefList&in", "const Array<Variant>@+", "const Array<String>@+", "const VariantMap&in",
              "const IntRect&in", "const IntVector2&in", "RefCounted@+", "ScriptObject@+", "const Matrix3&in",
              "const Matrix3x4&in", "const Matrix4&in"]
VARIANT_CONSTRUCTORS = (["Variant()", "Variant(const Variant&in)"] + ["Variant(%s)" % a for a in VALUE_ARGS] +
                        ["Variant(const String&in, const String&in)", "Variant(VariantType, const String&in)"])
ARRAY_ARGS = ("const Array<Variant>@+", "const Array<String>@+")
VARIANT_METHODS = (
    ["void Clear()"] + ["Variant& opAssign(%s)" % a for a in ["const Variant&in"] + VALUE_ARGS] +
    ["bool opEquals(%s)%s" % (a, "" if a in ARRAY_ARGS else " const") for a in ["const Variant&in"] + VALUE_ARGS] +
    ["int GetInt() const", "uint GetUInt() const", "StringHash GetStringHash() const", "bool GetBool() const",
     "float GetFloat() const", "double GetDouble() const", "const Vector2& GetVector2() const",
     "const Vector3& GetVector3() const", "const Vector4& GetVector4() const", "const Quaternion& GetQuaternion() const",
     "const Color& GetColor() const", "const String& GetString() const", "const ResourceRef& GetResourceRef() const",
     "const ResourceRefList& GetResourceRefList() const", "Array<Variant>@ GetVariantVector() const",
     "Array<String>@ GetStringVector() const", "const VariantMap& GetVariantMap() const",
     "const IntRect& GetIntRect() const", "const IntVector2& GetIntVector2() const", "RefCounted@+ GetPtr() const",
     "ScriptObject@+ GetScriptObject() const", "const Matrix3& GetMatrix3() const",
     "const Matrix3x4& GetMatrix3x4() const", "const Matrix4& GetMatrix4() const",
     "void FromString(const String&in, const String&in)", "void FromString(VariantType, const String&in)",
     "String ToString() const", "bool get_zero() const", "bool get_empty() const", "VariantType get_type() const",
     "String get_typeName() const"])

METHODS = {
    "VariantMap": ["VariantMap& opAssign(const VariantMap&in)", "Variant& opIndex(const String&in)",
                   "const Variant& opIndex(const String&in) const", "Variant& opIndex(StringHash)",
                   "const Variant& opIndex(StringHash) const", "bool Contains(const String&in) const",
                   "bool Erase(const String&in)", "bool Contains(StringHash) const", "bool Erase(StringHash)",
                   "void Clear()", "uint get_length() const", "Array<StringHash>@ get_keys() const",
                   "Array<Variant>@ get_values() const"],
    "StringHash": ["StringHash& opAssign(const StringHash&in)", "StringHash& opAddAssign(const StringHash&in)",
                   "bool opEquals(const StringHash&in) const", "int opCmp(const StringHash&in) const",
                   "StringHash opAdd(const StringHash&in) const", "String ToString() const", "uint get_value()"],
    "ResourceRef": ["ResourceRef& opAssign(const ResourceRef&in)", "bool opEquals(const ResourceRef&in) const"],
    "ResourceRefList": ["ResourceRefList& opAssign(const ResourceRefList&in)",
                        "bool opEquals(const ResourceRefList&in) const", "void Resize(uint)", "uint get_length() const",
                        "bool get_empty() const", "void set_names(uint, const String&in) const",
                        "const String& get_names(uint) const"],
    "Spline": ["Spline& opAssign(const Spline&in)", "bool opEquals(const Spline&in) const",
               "InterpolationMode get_interpolationMode() const", "void set_interpolationMode(InterpolationMode)",
               "Array<Variant>@ get_knots() const", "void set_knots(Array<Variant>@+)", "Variant get_knot(uint) const",
               "void set_knot(uint, const Variant&in)", "void AddKnot(const Variant&in)",
               "void AddKnot(const Variant&in, uint)", "void RemoveKnot()", "void RemoveKnot(uint)", "void Clear()",
               "Variant GetPoint(float)"],
    "AttributeInfo": ["AttributeInfo& opAssign(const AttributeInfo&in)", "Array<String>@ get_enumNames() const"],
    "WeakHandle": ["WeakHandle& opAssign(const WeakHandle&in)", "WeakHandle& opAssign(RefCounted@+)",
                   "RefCounted@+ Get() const", "int get_refs() const", "int get_weakRefs() const",
                   "bool get_expired() const"],
    "Timer": ["uint GetMSec(bool)", "void Reset()"],
}
CONSTRUCTORS = {
    "StringHash": ["StringHash()", "StringHash(const StringHash&in)", "StringHash(const String&in)", "StringHash(uint)"],
    "VariantMap": ["VariantMap()", "VariantMap(const VariantMap&in)"],
    "ResourceRef": ["ResourceRef()", "ResourceRef(const ResourceRef&in)", "ResourceRef(const String&in, const String&in)"],
    "ResourceRefList": ["ResourceRefList()", "ResourceRefList(const ResourceRefList&in)"],
    "Spline": ["Spline()", "Spline(InterpolationMode)", "Spline(Array<Variant>@+, InterpolationMode = BEZIER_CURVE)",
               "Spline(const Spline&in)"],
    "AttributeInfo": ["AttributeInfo()", "AttributeInfo(const AttributeInfo&in)"],
    "WeakHandle": ["WeakHandle()", "WeakHandle(const WeakHandle&in)", "WeakHandle(RefCounted@+)"],
    "Timer": ["Timer()"],
}
PROPERTIES = {"ResourceRef": ["StringHash type", "String name"], "ResourceRefList": ["StringHash type"],
              "AttributeInfo": ["VariantType type", "String name", "Variant defaultValue", "uint mode"]}
TIME_METHODS = ["uint get_frameNumber() const", "float get_timeStep() const", "float get_elapsedTime()",
                "uint get_systemTime() const", "uint get_timeSinceEpoch() const", "String get_timeStamp() const"]
STRING_METHODS = ["Array<String>@ Split(uint8, bool keepEmptyStrings = false) const",
                  "void Join(String[]&, const String&in)", "bool ToBool() const", "float ToFloat() const",
                  "double ToDouble() const", "int ToInt(int base = 10) const", "uint ToUInt(int base = 10) const",
                  "Color ToColor() const", "IntRect ToIntRect() const", "IntVector2 ToIntVector2() const",
                  "Quaternion ToQuaternion() const", "Vector2 ToVector2() const", "Vector3 ToVector3() const",
                  "Vector4 ToVector4(bool allowMissingCoords = false) const", "Variant ToVectorVariant() const",
                  "Matrix3 ToMatrix3() const", "Matrix3x4 ToMatrix3x4() const", "Matrix4 ToMatrix4() const"]
GLOBALS = [
    "String ToStringHex(int)", "String Join(String[]&, const String&in glue)", "bool IsDigit(uint)",
    "bool IsAlpha(uint)", "uint ToUpper(uint)", "uint ToLower(uint)", "String GetFileSizeString(uint64)",
    "void ErrorDialog(const String&in, const String&in)", "void OpenConsoleWindow()", "String GetConsoleInput()",
    "Array<String>@ GetArguments()", "String GetPlatform()", "uint GetNumPhysicalCPUs()", "uint GetNumLogicalCPUs()",
    "void SetMiniDumpDir(const String&in)", "String GetMiniDumpDir()",
    "void SendEvent(const String&in, VariantMap& eventData = VariantMap())",
    "void SubscribeToEvent(const String&in, const String&in)",
    "void SubscribeToEvent(Object@+, const String&in, const String&in)", "void UnsubscribeFromEvent(const String&in)",
    "void UnsubscribeFromEvent(Object@+, const String&in)", "void UnsubscribeFromEvents(Object@+)",
    "void UnsubscribeFromAllEvents()", "void UnsubscribeFromAllEventsExcept(Array<String>@+)",
    "bool HasSubscribedToEvent(const String&in)", "bool HasAnyObjectSubscribedToEvent(const String&in)",
    "bool HasSubscribedToEvent(Object@+, const String&in)", "void RegisterEventName(const String&in)",
    "Object@+ GetEventSender()", "const String& GetTypeName(StringHash)",
    "void SetGlobalVar(const String&in, Variant&in)", "Variant GetGlobalVar(const String&in)",
    "VariantMap& get_globalVars()", "Time@+ get_time()"]


def normalise(declaration):
    text = declaration.replace("@+", "@").replace("= VariantMap()", "= VariantMap ( )")
    while True:
        changed = re.sub(r"Array<([A-Za-z0-9_]+)>", r"\1[]", text)
        if changed == text:
            break
        text = changed
    # Only parameters take a direction; a returned reference stays as written.
    head, paren, rest = text.partition("(")
    return head + paren + re.sub(r"&(?!in\b|out\b|inout\b)", "&inout", rest)


IO_VARIANT_CONSTRUCTORS = ["Variant(const VectorBuffer&in)"]
IO_VARIANT_METHODS = ["Variant& opAssign(const VectorBuffer&in)", "bool opEquals(const VectorBuffer&in) const",
                      "VectorBuffer GetBuffer() const"]


def check_registry(registry, fail):
    types = {t["name"]: t for t in registry["objectTypes"]}
    enums = {e["name"]: [(v["name"], v["value"]) for v in e["values"]] for e in registry["enums"]}
    if registry.get("registrationErrors"):
        fail("registration errors: %r" % registry["registrationErrors"])
    if enums.get("VariantType") != [("VAR_" + name, i) for i, name in enumerate(VARIANT_TYPES)]:
        fail("VariantType: %r" % enums.get("VariantType"))
    if enums.get("InterpolationMode") != [(name, i) for i, name in enumerate(INTERPOLATION)]:
        fail("InterpolationMode: %r" % enums.get("InterpolationMode"))
    for name, flags in FLAGS.items():
        if name not in types or types[name]["flags"] != flags:
            fail("%s flags: %r, want %d" % (name, types.get(name, {}).get("flags"), flags))
    for name, sizes in (("StringHash", 4), ("Timer", 4)):
        if types.get(name, {}).get("size") != sizes:
            fail("%s size: %r" % (name, types.get(name, {}).get("size")))
    # The I/O step adds the buffer forms to "Variant" after the core step's own.
    constructors = dict(CONSTRUCTORS, Variant=VARIANT_CONSTRUCTORS + IO_VARIANT_CONSTRUCTORS)
    for name, want in constructors.items():
        got = [b["declaration"] for b in types.get(name, {}).get("behaviours", []) if b["behaviour"] == "CONSTRUCT"]
        if got != [normalise(d) for d in want]:
            fail("%s constructors: %r, want %r" % (name, got, [normalise(d) for d in want]))
    for name, want in dict(METHODS, Variant=VARIANT_METHODS + IO_VARIANT_METHODS).items():
        got = types.get(name, {}).get("methods", [])
        if got != [normalise(d) for d in want]:
            first = next((i for i, (g, w) in enumerate(zip(got, map(normalise, want))) if g != w), min(len(got), len(want)))
            fail("%s methods: %d of %d, first difference at %d: %r" % (name, len(got), len(want), first,
                                                                       got[first:first + 1] + want[first:first + 1]))
    for name, want in PROPERTIES.items():
        if types.get(name, {}).get("properties") != want:
            fail("%s properties: %r" % (name, types.get(name, {}).get("properties")))
    time_methods = types.get("Time", {}).get("methods", [])
    if time_methods[-len(TIME_METHODS):] != [normalise(d) for d in TIME_METHODS]:
        fail("Time properties: %r" % time_methods[-len(TIME_METHODS):])
    string_methods = types.get("String", {}).get("methods", [])
    if string_methods[-len(STRING_METHODS):] != [normalise(d) for d in STRING_METHODS]:
        fail("String conversions: %r" % string_methods[-len(STRING_METHODS):])
    functions = [f["declaration"] for f in registry["globalFunctions"]]
    want = [normalise(d) for d in GLOBALS]
    start = functions.index(want[0]) if want[0] in functions else -1
    if start < 0 or functions[start:start + len(want)] != want:
        fail("core global functions: %r" % functions[max(start, 0):max(start, 0) + len(want)])
