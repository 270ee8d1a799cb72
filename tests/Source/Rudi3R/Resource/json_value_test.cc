// JSONValue: kinds and number types, reads without conversion, array and object editing with member order, values
// taken from the target's own tree, and the JSON forms of variants.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "log_capture.h"
#include "stand_in_resources.h"
#include "variant_samples.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// Returns the member names in their stored order. GetFields logs an error for a value that is not
// an object, which would show up in an active log capture.
std::vector<std::string> Fields(const JSONValue& value)
{
    std::vector<std::string> ret;
    for (const String& name : value.GetFields())
        ret.push_back(name.CString());
    return ret;
}

}

TEST(JSONValueTest, KindsNumberTypesAndReads)
{
    JSONValue v;
    EXPECT_TRUE(v.IsNull());
    v = 5;
    EXPECT_EQ(JSON_NUMBER, v.GetValueType());
    EXPECT_EQ(JSONNUM_INT, v.GetNumberType());
    EXPECT_FLOAT_EQ(5.0f, v.GetFloat());
    // Reads convert between number types but not between kinds: a number read as a bool is false
    // and read as a string is empty.
    EXPECT_FALSE(v.GetBool());
    EXPECT_STREQ("", v.GetString().CString());
    v = 5u;
    EXPECT_EQ(JSONNUM_UINT, v.GetNumberType());
    v = 0.5f;
    EXPECT_EQ(JSONNUM_REAL, v.GetNumberType());
    v = "12";
    // Text is not parsed as a number, so "12" reads as 0.
    EXPECT_EQ(0, v.GetInt());
    // A null pointer gives an empty string, not a null value. The cast selects the string
    // assignment.
    v = (const char*)nullptr;
    EXPECT_TRUE(v.IsString());
    EXPECT_TRUE(v.GetString().Empty());
    v = true;
    EXPECT_EQ(0, v.GetInt());

    // Truncation toward zero, the 64-bit route of GetUInt, and the ends of the range instead of undefined casts.
    struct Case
    {
        double number;
        int asInt;
        // GetUInt converts to 64 bits and keeps the low 32. So -2.9 becomes -2 and then
        // 4294967294, and 4294967303 becomes 7. 1e300 stops at the largest 64-bit integer, whose
        // low bits are all ones, and -1e300 at the smallest, whose low bits are zero.
        unsigned asUInt;
    } cases[] = {
        {2.9, 2, 2u},
        {-2.9, -2, 4294967294u},
        {-1.0, -1, 4294967295u},
        {4294967296.0 + 7, INT_MAX, 7u},
        {1e300, INT_MAX, 0xffffffffu},
        {-1e300, INT_MIN, 0u},
        {NAN, 0, 0u},
    };
    for (const Case& c : cases)
    {
        v = c.number;
        EXPECT_EQ(c.asInt, v.GetInt()) << c.number;
        EXPECT_EQ(c.asUInt, v.GetUInt()) << c.number;
    }
    // Packs the kind and the number type into one integer, so a single comparison covers both.
    EXPECT_EQ(JSON_NULL << 16 | JSONNUM_NONE, JSONValue().GetValueType() << 16 | JSONValue().GetNumberType());
    // Pins the numeric values of the enums: an entry inserted in front of these fails here.
    EXPECT_EQ(3, JSON_STRING);
    EXPECT_EQ(5, JSON_OBJECT);
    EXPECT_EQ(3, JSONNUM_REAL);
}

TEST(JSONValueTest, ArrayEditing)
{
    JSONValue v("text");
    // Push turns a value of another kind into an array and drops what it held, so the size is 1
    // and not 2.
    v.Push(1);
    ASSERT_TRUE(v.IsArray());
    EXPECT_EQ(1u, v.Size());

    JSONValue none;
    // Unlike Push, these three leave a null value as it is.
    none.Insert(0, 1);
    none.Erase(0);
    none.Pop();
    EXPECT_TRUE(none.IsNull());

    JSONValue a;
    a.Push(0);
    a.Push(1);
    a.Push(2);
    // A position past the end appends, which gives 0, 1, 2, 3. The next insertion puts -1 in
    // front.
    a.Insert(100, 3);
    a.Insert(0, -1);
    ASSERT_EQ(5u, a.Size());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(i - 1, a[i].GetInt());
    // Positions 2 to 6 would be needed but the array ends at 4. The whole call is ignored instead
    // of being cut to what is there.
    a.Erase(2, 5);
    EXPECT_EQ(5u, a.Size());
    a.Erase(1, 0);
    EXPECT_EQ(5u, a.Size());
    // Removes the elements 0 and 1, which leaves -1, 2, 3.
    a.Erase(1, 2);
    ASSERT_EQ(3u, a.Size());
    EXPECT_EQ(-1, a[0u].GetInt());
    EXPECT_EQ(2, a[1u].GetInt());
    EXPECT_EQ(3, a[2u].GetInt());
    a.Pop();
    EXPECT_EQ(2u, a.Size());
    a.Resize(4);
    EXPECT_TRUE(a[3u].IsNull());
    a.Clear();
    EXPECT_TRUE(a.IsArray());
    EXPECT_EQ(0u, a.Size());

    JSONValue number(7);
    // Clear empties arrays and objects but leaves a number untouched.
    number.Clear();
    EXPECT_EQ(7, number.GetInt());
    EXPECT_EQ(0u, number.Size());
    // The cast selects the read-only subscript, which answers with null and leaves the number a
    // number.
    EXPECT_TRUE(static_cast<const JSONValue&>(number)[0u].IsNull());
    EXPECT_TRUE(number.IsNumber());
}

// Growing an array leaves every element as its copy would be: scalars with their number types (a float's note too),
// strings and nested arrays with storage sized to their contents, objects with their members and buckets.
TEST(JSONValueTest, ArrayGrowthLeavesElementsAsTheirCopies)
{
    JSONValue array;
    array.Resize(7);
    array[0u] = true;
    array[1u] = 2.5f;
    array[2u] = 3000000000u;
    array[3u] = "sized";
    array[4u] = "roomy";
    // GetString gives read-only access, so the cast is needed to reserve more room than the text
    // uses.
    const_cast<String&>(array[4u].GetString()).Reserve(64);
    // Four pushes and a pop leave three elements in storage grown for more, which a copy would
    // trim.
    array[5u].Push(1);
    array[5u].Push(2);
    array[5u].Push(3);
    array[5u].Push(4);
    array[5u].Pop();
    for (int i = 0; i < 40; ++i)
        array[6u][String(i)] = i;
    // Erasing 35 of the 40 members leaves "35" to "39" but does not shrink the bucket table.
    for (int i = 0; i < 35; ++i)
        array[6u].Erase(String(i));
    // These checks confirm the surplus storage before the array grows. Without it, the trimmed
    // sizes expected below would prove nothing.
    ASSERT_EQ(64u, array[4u].GetString().Capacity());
    ASSERT_EQ(5u, array[5u].GetArrayItems().Capacity());
    ASSERT_EQ(16u, array[6u].GetObjectMembers().NumBuckets());

    // A hundred pushes onto seven elements make the array move to larger storage. The last value,
    // 99, lands at index 106.
    for (int i = 0; i < 100; ++i)
        array.Push(JSONValue(i));
    EXPECT_TRUE(array[0u].GetBool());
    EXPECT_TRUE(array[1u].IsSetFromFloat());
    EXPECT_EQ(2.5, array[1u].GetDouble());
    EXPECT_EQ(JSONNUM_UINT, array[2u].GetNumberType());
    EXPECT_EQ(3000000000u, array[2u].GetUInt());
    EXPECT_EQ(String("sized"), array[3u].GetString());
    EXPECT_EQ(8u, array[3u].GetString().Capacity());
    EXPECT_EQ(String("roomy"), array[4u].GetString());
    EXPECT_EQ(8u, array[4u].GetString().Capacity()) << "a copy sizes the text's buffer";
    EXPECT_EQ(3u, array[5u].Size());
    EXPECT_EQ(3u, array[5u].GetArrayItems().Capacity()) << "a copy sizes the array to its elements";
    EXPECT_EQ(3, array[5u][2u].GetInt());
    EXPECT_EQ((Vector<String>{"35", "36", "37", "38", "39"}), array[6u].GetFields());
    EXPECT_EQ(8u, array[6u].GetObjectMembers().NumBuckets()) << "a copy counts buckets for five members";
    EXPECT_EQ(99, array[106u].GetInt());
}

TEST(JSONValueTest, ObjectMembersKeepTheirOrder)
{
    JSONValue o;
    o.Set("b", 1);
    o.Set("a", 2);
    // Setting an existing name changes its value in place, so "b" stays in front of "a".
    o.Set("b", 3);
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), Fields(o));
    EXPECT_EQ(3, o.Get("b").GetInt());
    EXPECT_FALSE(o.Contains("B"));

    // Get never adds; the read-only subscript appends a null member.
    const JSONValue& c = o;
    // c refers to o itself, so whatever the read-only subscript adds through c appears in o.
    EXPECT_TRUE(c.Get("x").IsNull());
    EXPECT_FALSE(o.Contains("x"));
    EXPECT_TRUE(c["x"].IsNull());
    EXPECT_TRUE(o.Contains("x"));
    EXPECT_EQ((std::vector<std::string>{"b", "a", "x"}), Fields(o));

    EXPECT_TRUE(o.Erase("a"));
    EXPECT_FALSE(o.Erase("a"));
    EXPECT_EQ((std::vector<std::string>{"b", "x"}), Fields(o));
    // An erased name that is added again goes to the end, not back to its old position.
    o["a"] = 4;
    EXPECT_EQ((std::vector<std::string>{"b", "x", "a"}), Fields(o));

    std::string walked;
    for (ConstJSONObjectIterator it = c.Begin(); it != c.End(); ++it)
        walked += it->first_.CString();
    EXPECT_EQ("bxa", walked);

    JSONValue number(1);
    // Erase, the read-only subscript and the read-only iterators all accept a number without
    // changing its kind.
    EXPECT_FALSE(number.Erase("a"));
    const JSONValue& constNumber = number;
    EXPECT_TRUE(constNumber["a"].IsNull());
    EXPECT_TRUE(number.IsNumber());
    EXPECT_TRUE(constNumber.Begin() == constNumber.End());
    // The writable Begin does change the kind: it turns the number into an object.
    number.Begin();
    EXPECT_TRUE(number.IsObject());

    LogCapture log;
    EXPECT_TRUE(JSONValue(2).GetFields().Empty());
    EXPECT_EQ((std::vector<std::string>{"ERROR: JSONValue is not a object"}), log.lines());

    // Copies are deep.
    JSONValue copy(o);
    copy["b"] = "changed";
    EXPECT_EQ(3, o["b"].GetInt());
    JSONValue& self = o;
    // Assigning a value to itself has to keep its three members, so they must not be released
    // before they are read.
    o = self;
    EXPECT_EQ(3u, o.GetObjectMembers().Size());
}

// Values that live inside the target's own tree are read before the target changes (under ASan any read of freed
// memory fails the test).
TEST(JSONValueTest, ValuesFromTheTargetsOwnTree)
{
    JSONValue root;
    root["list"].Push("first");
    root["list"].Push(JSONValue());
    root["list"][1u]["deep"] = "kept";

    JSONValue a = root;
    // The source is a member of the target. Releasing the target's old contents first would
    // destroy the source before it is copied.
    a = a["list"];
    ASSERT_TRUE(a.IsArray());
    EXPECT_STREQ("kept", a[1u]["deep"].GetString().CString());

    JSONValue b = root;
    b = b["list"][1u]["deep"];
    EXPECT_STREQ("kept", b.GetString().CString());

    JSONValue c = root;
    // Here the source is a string owned by the tree that the assignment discards.
    c = c["list"][0u].GetString();
    EXPECT_STREQ("first", c.GetString().CString());

    // Pushing an element or a grandchild while the array grows.
    JSONValue d;
    d.Push(JSONValue());
    d[0u]["x"] = "grand";
    // The argument lives inside an element of d, and some of these pushes move the elements to new
    // storage while it is still needed.
    for (int i = 0; i < 40; ++i)
        d.Push(d[0u]["x"]);
    for (int i = 0; i < 40; ++i)
        d.Insert(1, d[0u]);
    // One original, 40 pushed strings and 40 inserted copies of the object make 81. The strings
    // were shifted to the end, so index 80 holds the last one.
    EXPECT_EQ(81u, d.Size());
    EXPECT_STREQ("grand", d[80u].GetString().CString());
    EXPECT_STREQ("grand", d[1u]["x"].GetString().CString());

    JSONValue e;
    e["k"]["name"] = "v";
    // Push turns e from an object into an array, which discards the member being pushed. The copy
    // has to be made first.
    e.Push(e["k"]);
    ASSERT_EQ(1u, e.Size());
    EXPECT_STREQ("v", e[0u]["name"].GetString().CString());

    JSONValue f;
    f.Push("member");
    // Both the name and the value come from the array that Set replaces with an object.
    f.Set(f[0u].GetString(), f[0u]);
    EXPECT_STREQ("member", f["member"].GetString().CString());
}

TEST(JSONValueTest, VariantForms)
{
    LogCapture log;
    JSONValue v;
    v.SetVariant(Variant(7));
    EXPECT_EQ((std::vector<std::string>{"type", "value"}), Fields(v));
    EXPECT_STREQ("Int", v["type"].GetString().CString());
    EXPECT_EQ(JSONNUM_INT, v["value"].GetNumberType());
    EXPECT_EQ(Variant(7), v.GetVariant());
    // The type name is matched without regard to case, so "int" reads the same as "Int".
    v["type"] = "int";
    EXPECT_EQ(Variant(7), v.GetVariant());
    EXPECT_TRUE(log.lines().empty());

    // Every value form, through the reader with the same type.
    Context* context = new Context();
    // References are written with their type's name, which the context finds from the hash through
    // the registered factory. Material is left unregistered for the check further down.
    context->RegisterFactory<StandIn::Texture2D>();
    for (const auto& sample : VariantSamples())
    {
        const Variant& value = sample.second;
        JSONValue form;
        form.SetVariant(value, context);
        EXPECT_STREQ(value.GetTypeName().CString(), form["type"].GetString().CString());
        // Reading back takes no context, unlike writing: the type name in the text is enough to
        // get the hash.
        Variant back = form.GetVariant();
        EXPECT_EQ(value.GetType(), back.GetType()) << value.GetTypeName().CString();
        EXPECT_TRUE(back == value) << value.GetTypeName().CString();
    }
    EXPECT_TRUE(log.lines().empty());

    JSONValue ref;
    ref.SetVariantValue(ResourceRef(StringHash("Texture2D"), "Textures/Ramp.png"), context);
    EXPECT_STREQ("Texture2D;Textures/Ramp.png", ref.GetString().CString());
    JSONValue list;
    list.SetVariantValue(ResourceRefList(StringHash("Material")), context);
    EXPECT_STREQ("", list.GetString().CString()) << "Material has no factory: its type name is empty";
    // Reset first, because writing into a value that is not null logs a warning and the log has to
    // stay empty up to the failure cases.
    list = JSONValue();
    list.SetVariantValue(ResourceRefList(StringHash("Texture2D")), context);
    EXPECT_STREQ("Texture2D", list.GetString().CString());

    // An empty name reads back as the empty reference; a list keeps empty names.
    JSONValue emptyName("Texture2D;");
    EXPECT_TRUE(emptyName.GetVariantValue(VAR_RESOURCEREF) == ResourceRef());
    // The separator followed by nothing counts as one empty name, so the list has size 1.
    EXPECT_EQ(1u, JSONValue("Material;").GetVariantValue(VAR_RESOURCEREFLIST).GetResourceRefList().names_.Size());
    EXPECT_TRUE(JSONValue(5).GetVariantValue(VAR_RESOURCEREFLIST) == ResourceRefList());

    JSONValue strings;
    strings.Push("a");
    // An element that is not a string reads as an empty string and keeps its place, so the
    // following elements do not shift.
    strings.Push(5);
    strings.Push("c");
    EXPECT_TRUE(strings.GetVariantValue(VAR_STRINGVECTOR) == StringVector({"a", "", "c"}));
    EXPECT_TRUE(JSONValue(5).GetVariantValue(VAR_STRINGVECTOR) == StringVector());
    EXPECT_TRUE(JSONValue("9").GetVariantValue(VAR_INT) == 0);

    // Map members are named by the decimal hash value; a later name with the same number replaces the entry.
    VariantMap map;
    map[StringHash(42u)] = true;
    map[StringHash(4294967295u)] = 1;
    JSONValue mapForm;
    mapForm.SetVariantMap(map);
    EXPECT_EQ((std::vector<std::string>{"42", "4294967295"}), Fields(mapForm));
    EXPECT_STREQ("Bool", mapForm["42"]["type"].GetString().CString());
    EXPECT_TRUE(mapForm["42"]["value"].GetBool());
    EXPECT_TRUE(mapForm.GetVariantMap() == map);
    // "042" reads as decimal 42, the same key as "42", and its later false replaces true. "0x10"
    // stops at the x and gives 0. Four members therefore make three entries.
    mapForm["042"].SetVariant(false);
    mapForm["0x10"].SetVariant(3);
    VariantMap read = mapForm.GetVariantMap();
    EXPECT_EQ(3u, read.Size());
    EXPECT_TRUE(read[StringHash(42u)] == false);
    EXPECT_TRUE(read[StringHash(0u)] == 3);
    EXPECT_TRUE(log.lines().empty());

    // The log lines of the failure table.
    ref = JSONValue();
    ref.SetVariantValue(ResourceRef(StringHash("Texture2D"), "a"), nullptr);
    EXPECT_TRUE(ref.IsNull());
    // Only the middle element needs a context. Its failure leaves that value null, while both
    // neighbours are still written.
    VariantVector mixed{Variant(1), Variant(ResourceRefList(StringHash("Texture2D"))), Variant(2)};
    JSONValue mixedForm;
    mixedForm.SetVariantVector(mixed, nullptr);
    ASSERT_EQ(3u, mixedForm.Size());
    EXPECT_EQ(2, mixedForm[2u]["value"].GetInt());
    EXPECT_TRUE(mixedForm[1u]["value"].IsNull());
    JSONValue notNull(1);
    // A value that is already set draws a warning but is overwritten all the same.
    notNull.SetVariantValue(Variant(2));
    EXPECT_EQ(2, notNull.GetInt());
    // The results are dropped on purpose: these two calls are here for the error line that each
    // one logs.
    JSONValue(1).GetVariantVector();
    JSONValue(1).GetVariantMap();
    EXPECT_EQ((std::vector<std::string>{
                  "ERROR: Context must not be null for ResourceRef",
                  "ERROR: Context must not be null for ResourceRefList",
                  "WARNING: JsonValue is not null",
                  "ERROR: JSONValue is not a array",
                  "ERROR: JSONValue is not a object",
              }),
              log.lines());

    // Writing into an array or object that is already there keeps what it holds.
    JSONValue existing;
    existing.Push(0);
    // Cleared so that the comparison below sees only the warning from the next call.
    log.clear();
    existing.SetVariantValue(Variant(VariantVector{Variant(1)}));
    // The variant is appended after the 0 already in the array instead of replacing it.
    EXPECT_EQ(2u, existing.Size());
    EXPECT_EQ((std::vector<std::string>{"WARNING: JsonValue is not null"}), log.lines());

    delete context;
}
