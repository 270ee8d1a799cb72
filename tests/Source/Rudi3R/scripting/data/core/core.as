// The core script values, one group per function; the checker recomputes every expectation on its own.

uint seed = 12345;
uint NextRandom()
{
    seed = seed * 1103515245 + 12345;
    return (seed >> 8) & 0xffffff;
}

// Texts of printable bytes (both letter cases, no '|'), each with its hash value and hash text.
String[]@ t_hash_texts()
{
    String[] rows;
    for (uint i = 0; i < 1000; ++i)
    {
        String text;
        uint length = NextRandom() % 24;
        for (uint k = 0; k < length; ++k)
        {
            uint8 c = 32 + NextRandom() % 95;
            if (c == 124)
                c = 65;
            text += " ";
            text[text.length - 1] = c;
        }
        StringHash hash(text);
        rows.Push(text + "|" + hash.value + "|" + hash.ToString());
    }
    return rows;
}

String[]@ t_hash_cases()
{
    StringHash abc("abc");
    StringHash all(0xffffffff);
    StringHash one(1);
    StringHash sum = all + StringHash(2);
    StringHash added("abc");
    added += StringHash(1);
    StringHash copy(abc);
    StringHash none;
    return {"abc=" + abc.value, "ABC=" + StringHash("ABC").value, "text=" + abc.ToString(),
            "fromUInt=" + (StringHash(807794786) == abc), "cmp=" + all.opCmp(one), "cmpBack=" + one.opCmp(all),
            "greater=" + (all > one), "sum=" + sum.value, "added=" + added.value, "copy=" + (copy == abc),
            "none=" + none.value, "noneText=" + none.ToString()};
}

String Row(const String&in name, const Variant&in v)
{
    return name + "|" + v.typeName + "|" + int(v.type) + "|" + v.GetInt() + "|" + v.GetUInt() + "|" +
           v.GetFloat() + "|" + v.GetDouble() + "|" + v.ToString();
}

// name|typeName|type|GetInt|GetUInt|GetFloat|GetDouble|ToString
String[]@ t_variant_rows()
{
    return {Row("uintMax", Variant(uint(0xffffffff))), Row("float1.5", Variant(1.5f)), Row("doubleNeg1.5", Variant(-1.5)),
            Row("int2", Variant(2)), Row("hash", Variant(StringHash("abc"))), Row("bool", Variant(true)),
            Row("none", Variant()), Row("string", Variant("12")), Row("vector3", Variant("Vector3", "1 2 3")),
            Row("vector3lower", Variant("vector3", "1 2 3")), Row("unknownName", Variant("Vector9", "1 2 3")),
            Row("typeValue", Variant(VAR_INTVECTOR2, "4 5")), Row("negFloat", Variant(-2.75f)),
            Row("assignedUInt", Variant(0) = uint(3000000000))};
}

String[]@ t_variant_cases()
{
    Variant f2(2.0f);
    Variant v4(Vector4(1, 2, 3, 4));
    Variant v3(Vector3(1, 2, 3));
    Variant h(StringHash("abc"));
    Variant i(int(807794786));
    Variant empty;
    Variant ints(5);
    String[] names = {"a", "b"};
    Variant sv(names);
    bool before = sv == names;
    names[1] = "c";
    bool after = sv == names;
    Variant vv(Array<Variant> = {Variant(1), Variant("x")});
    Array<Variant>@ back = vv.GetVariantVector();
    back[0] = 7;
    Color c4 = v4.GetColor();
    Color c3 = v3.GetColor();
    VariantMap m;
    m["x"] = 1;
    Variant mv(m);
    Variant q(Quaternion());
    Variant m3(Matrix3());
    RefCounted@ nothing = null;
    return {"float2EqInt2=" + (f2 == 2), "v4color=" + c4.r + " " + c4.g + " " + c4.b + " " + c4.a,
            "v3color=" + c3.r + " " + c3.g + " " + c3.b + " " + c3.a, "hashEqInt=" + (h == i),
            "hashEqHash=" + (h == StringHash("abc")), "intEqHash=" + (i == StringHash("abc")),
            "emptyGetEmpty=" + empty.empty, "emptyZero=" + empty.zero, "intStringVector=" + ints.GetStringVector().length,
            "svBefore=" + before, "svAfter=" + after, "vvLength=" + vv.GetVariantVector().length,
            "vvCopyIndependent=" + (vv.GetVariantVector()[0] == 1), "vvEqual=" + (vv == Array<Variant> = {Variant(1), Variant("x")}),
            "mapInVariant=" + mv.GetVariantMap()["x"].GetInt(), "quatZero=" + q.zero, "matrixZero=" + m3.zero,
            "vector3Of=" + v3.GetVector3().ToString(), "nullPtr=" + (Variant(nothing).GetPtr() is null),
            "ptrType=" + Variant(nothing).typeName};
}

class Marker : ScriptObject
{
    int value = 17;
}
class Plain
{
}

String[]@ t_variant_script_object()
{
    Marker@ marker = Marker();
    Variant held(marker);
    Variant assigned;
    assigned = marker;
    Marker@ back = cast<Marker>(held.GetScriptObject());
    bool same = back is marker && cast<Marker>(assigned.GetScriptObject()) is marker;
    ScriptObject@ noObject = null;
    Variant plain(noObject);
    @back = null;
    @marker = null;
    // The object is gone now: both variants must read null rather than the freed memory.
    return {"same=" + same, "goneHeld=" + (held.GetScriptObject() is null),
            "goneAssigned=" + (assigned.GetScriptObject() is null), "heldType=" + held.typeName,
            "nullHandle=" + plain.typeName, "engineNull=" + (Variant(3).GetScriptObject() is null)};
}

// Key order of a map next to the operations that made it; the checker replays them on a dict.
String[]@ t_variant_map_order()
{
    VariantMap m;
    String[] ops = {"+Alpha", "+beta", "+Gamma", "+alpha", "-BETA", "+delta", "+Beta", "-missing", "+GAMMA"};
    for (uint i = 0; i < ops.length; ++i)
    {
        String key = ops[i].Substring(1);
        if (ops[i][0] == 43)
            m[key] = int(i);
        else
            m.Erase(key);
    }
    String[] rows;
    Array<StringHash>@ keys = m.keys;
    Array<Variant>@ values = m.values;
    for (uint i = 0; i < keys.length; ++i)
        rows.Push("" + keys[i].value + "=" + values[i].GetInt());
    VariantMap copied(m);
    VariantMap assigned;
    assigned = m;
    String copyOrder;
    String assignOrder;
    for (uint i = 0; i < copied.keys.length; ++i)
        copyOrder += " " + copied.keys[i].value;
    for (uint i = 0; i < assigned.keys.length; ++i)
        assignOrder += " " + assigned.keys[i].value;
    rows.Push("copy" + copyOrder);
    rows.Push("assign" + assignOrder);
    return rows;
}

bool ReadThroughConst(const VariantMap&in m)
{
    return m["unset"].empty;
}

String[]@ t_variant_map_cases()
{
    VariantMap m;
    m["Speed"] = 2.5f;
    m["speed"] = 3.5f;
    bool containsBefore = m.Contains("unset");
    bool emptyRead = ReadThroughConst(m);
    uint lengthAfterConst = m.length;
    bool containsAfter = m.Contains("unset");
    m[StringHash("byHash")] = 9;
    bool hashContains = m.Contains(StringHash("BYHASH"));
    bool erased = m.Erase(StringHash("byhash"));
    bool erasedAgain = m.Erase("byhash");
    m.Clear();
    return {"speed=" + m.length, "containsBefore=" + containsBefore, "constRead=" + emptyRead,
            "lengthAfterConst=" + lengthAfterConst, "containsAfter=" + containsAfter, "hashContains=" + hashContains,
            "erased=" + erased, "erasedAgain=" + erasedAgain};
}

String[]@ t_refs()
{
    ResourceRef r("Texture2D", "a.png");
    ResourceRef copy(r);
    ResourceRef none;
    ResourceRefList list;
    list.type = StringHash("Material");
    list.Resize(2);
    list.names[0] = "m0";
    list.names[1] = "m1";
    list.Resize(4);
    String grown = list.names[0] + "," + list.names[1] + "," + list.names[2] + "," + list.names[3];
    ResourceRefList other(list);
    bool listEqual = other == list;
    other.names[3] = "x";
    bool listChanged = other == list;
    uint grownLength = list.length;
    list.Resize(0);
    Variant vr(r);
    Variant vl(other);
    return {"refType=" + r.type.value, "refName=" + r.name, "refEqual=" + (copy == r), "noneType=" + none.type.value,
            "noneName=" + none.name, "grown=" + grown, "grownLength=" + grownLength, "listEqual=" + listEqual,
            "listChanged=" + listChanged, "emptied=" + list.empty, "variantRef=" + vr.GetResourceRef().name,
            "variantList=" + vl.GetResourceRefList().names[3], "variantRefType=" + vr.typeName};
}

String t_err_refs_name()
{
    ResourceRefList list;
    list.Resize(3);
    return list.names[5];
}

void t_err_refs_set_name()
{
    ResourceRefList list;
    list.names[0] = "x";
}

String[]@ t_refs_copies()
{
    // Ten thousand owned names in arrays and back: the sanitizer's leak check judges the copies.
    ResourceRef[] refs;
    for (uint i = 0; i < 10000; ++i)
        refs.Push(ResourceRef("Model", "model" + i + ".mdl"));
    ResourceRef[] copies = refs;
    ResourceRefList[] lists(100);
    for (uint i = 0; i < lists.length; ++i)
    {
        lists[i].Resize(100);
        lists[i].names[99] = copies[i * 100 + 99].name;
    }
    refs.Resize(0);
    return {"" + copies.length, copies[9999].name, lists[99].names[99]};
}

String[]@ t_strings()
{
    String two = "one  two";
    String[] empty;
    String[] parts = {"a", "b", "c"};
    String joined;
    joined.Join(parts, ", ");
    return {"split=" + two.Split(32).length, "splitKeep=" + two.Split(32, true).length,
            "middle=[" + two.Split(32, true)[1] + "]", "joinEmpty=[" + Join(empty, "-") + "]",
            "join=" + Join(parts, "+"), "joinMethod=" + joined, "hexNeg=" + ToStringHex(-1), "hex=" + ToStringHex(255),
            "alpha256=" + IsAlpha(256), "alphaA=" + IsAlpha(65), "digit=" + IsDigit(48) + IsDigit(58),
            "upper=" + ToUpper(97), "lower=" + ToLower(65), "toBool=" + " yes".ToBool() + "0".ToBool(),
            "toInt=" + "ff".ToInt(16), "toUInt=" + "4294967295".ToUInt(), "toFloat=" + "2.5".ToFloat(),
            "toVector3=" + "1 2 3".ToVector3().ToString(), "toVector4Missing=" + "1 2".ToVector4(true).ToString(),
            "toVectorVariant=" + "1 2 3 4".ToVectorVariant().typeName, "toColor=" + "0.5 0.25 0.75".ToColor().a + " " + "0.5 0.25 0.75".ToColor().g,
            "toIntRect=" + "1 2 3 4".ToIntRect().left + " " + "1 2 3 4".ToIntRect().bottom, "toQuaternion=" + "1 0 0 0".ToQuaternion().ToString()};
}

String[]@ t_file_sizes()
{
    uint64[] sizes = {0, 1, 1023, 1024, 1025, 1536, 1048575, 1048576, 1572864, 1073741823, 1099511627776,
                      1125899906842624, 1152921504606846976, 18446744073709551615};
    String[] rows;
    for (uint i = 0; i < sizes.length; ++i)
        rows.Push(GetFileSizeString(sizes[i]));
    return rows;
}

String[]@ t_process()
{
    SetMiniDumpDir("/tmp/dumps");
    return {"platform=" + GetPlatform(), "arguments=" + GetArguments().length, "miniDump=" + GetMiniDumpDir(),
            "physical=" + GetNumPhysicalCPUs(), "logical=" + GetNumLogicalCPUs(), "console=[" + GetConsoleInput() + "]"};
}

String Point(Spline&in spline, float t)
{
    Variant p = spline.GetPoint(t);
    if (p.type == VAR_FLOAT)
        return "" + p.GetFloat();
    if (p.type == VAR_VECTOR2)
        return p.GetVector2().ToString();
    if (p.type == VAR_VECTOR3)
        return p.GetVector3().ToString();
    return p.typeName;
}

// mode|knot kind|t|point, over seeded knots.
String[]@ t_spline_points()
{
    String[] rows;
    InterpolationMode[] modes = {BEZIER_CURVE, CATMULL_ROM_CURVE, LINEAR_CURVE, CATMULL_ROM_FULL_CURVE};
    for (uint m = 0; m < modes.length; ++m)
    {
        for (uint count = 2; count <= 6; ++count)
        {
            Variant[] floats;
            Variant[] vectors;
            for (uint k = 0; k < count; ++k)
            {
                floats.Push(Variant(float(NextRandom() % 2001) / 100.0f - 10.0f));
                vectors.Push(Variant(Vector3(float(NextRandom() % 200) / 8.0f, float(NextRandom() % 200) / 8.0f,
                                             float(NextRandom() % 200) / 8.0f)));
            }
            Spline fs(floats, modes[m]);
            Spline vs(vectors, modes[m]);
            for (uint s = 0; s <= 8; ++s)
            {
                float t = float(s) / 8.0f;
                rows.Push("" + int(modes[m]) + "|" + floats[0].GetFloat() + "|f|" + t + "|" + Point(fs, t) + "|" +
                          KnotText(floats));
                rows.Push("" + int(modes[m]) + "|" + floats[0].GetFloat() + "|v|" + t + "|" + Point(vs, t) + "|" +
                          KnotText(vectors));
            }
        }
    }
    return rows;
}

String KnotText(Variant[]@ knots)
{
    String text;
    for (uint k = 0; k < knots.length; ++k)
        text += (k > 0 ? ";" : "") + knots[k].ToString();
    return text;
}

String[]@ t_spline_cases()
{
    Spline vs(Array<Variant> = {Variant(Vector3(1, 2, 3)), Variant(Vector3(4, 5, 6))}, LINEAR_CURVE);
    vs.AddKnot(Variant(1.5f));
    uint afterRefused = vs.knots.length;
    vs.set_knot(0, Variant(2.5f));
    vs.knot[9] = Variant(Vector3(7, 7, 7));
    vs.AddKnot(Variant(Vector3(0, 0, 0)), 99);
    vs.AddKnot(Variant(Vector3(9, 9, 9)), 0);
    Spline mixed;
    Variant[] mixedKnots = {Variant(1.0f), Variant(Vector2(1, 2)), Variant("text")};
    mixed.set_knots(mixedKnots);
    Spline copy(vs);
    bool copyEqual = copy == vs;
    copy.RemoveKnot();
    copy.RemoveKnot(0);
    copy.RemoveKnot(50);
    Spline assigned = copy;
    Spline empty(CATMULL_ROM_CURVE);
    Spline one(Array<Variant> = {Variant(4.0f)});
    vs.Clear();
    return {"afterRefused=" + afterRefused, "first=" + vs.knots.length + "," + copy.knot[0].GetVector3().ToString(),
            "mixed=" + mixed.knots.length, "knotAtCount=" + mixed.knot[3].empty, "copyEqual=" + copyEqual,
            "removed=" + copy.knots.length, "assigned=" + (assigned == copy), "emptyMode=" + int(empty.interpolationMode),
            "emptyPoint=" + empty.GetPoint(0.5f).empty, "onePoint=" + one.GetPoint(0.7f).GetFloat(),
            "defaultMode=" + int(Spline().interpolationMode), "clearedMode=" + int(vs.interpolationMode)};
}

String[]@ t_spline_churn()
{
    // Splines made and dropped in a loop: the leak check at exit judges that their knots went with them.
    uint total = 0;
    for (uint i = 0; i < 2000; ++i)
    {
        Spline s(Array<Variant> = {Variant("a" + i), Variant("b"), Variant("c")});
        Spline t = s;
        total += t.knots.length;
    }
    return {"" + total};
}

class Holder
{
    int pad;
    Variant a;
    uint8 odd;
    Variant b;
    Variant[] list;
}

// Variants at every offset the script engine gives values: locals after odd-sized neighbours, temporaries,
// class members and array elements, each holding a value that needs 8-byte alignment.
String[]@ t_variant_placement()
{
    int i1 = 1;
    Variant local1("text");
    int8 i2 = 2;
    Variant local2(1.25);
    int i3 = 3;
    Variant local3(Array<String> = {"x", "y"});
    VariantMap map;
    map["k"] = local1;
    Variant local4(map);
    Holder holder;
    holder.a = local2;
    holder.b = local4;
    holder.list.Push(local3);
    holder.list.Push(Variant(ResourceRef("Model", "m")));
    Variant[] values = {local1, local2, local3, local4, Variant(Matrix4()), Variant(ResourceRefList())};
    values.Insert(0, Variant(2.5));
    Variant copy = values[3];
    return {local1.GetString(), "" + local2.GetDouble(), local3.GetStringVector()[1],
            local4.GetVariantMap()["k"].GetString(), "" + holder.a.GetDouble(), holder.b.typeName,
            holder.list[1].GetResourceRef().name, "" + values.length, copy.GetStringVector()[0],
            "" + (i1 + i2 + i3), Variant(local2).ToString()};
}
