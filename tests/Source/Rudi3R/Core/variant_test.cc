// Variant: type names, the text forms both ways, the getter conversions, equality and zero rules, deep copies, and
// weak holding of objects. Also run under valgrind (rudi3r_objects_valgrind_test).
#include "Rudi3R/Core/Variant.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

using namespace Rudi3R;

namespace
{

// Checks Variant through tables of values and expected results: text forms, getter conversions,
// equality and zero rules, then storage, copies and weak object references. The tables fix where
// the rules differ, since a getter may convert between types that equality keeps apart. The last
// test watches storage addresses and reference counts, so the order of its assignments and resets
// matters. Thing adds nothing to RefCounted and only serves as an object to point at.
class Thing : public RefCounted
{
};

PODVector<unsigned char> Bytes(std::initializer_list<unsigned char> bytes)
{
    PODVector<unsigned char> ret;
    for (unsigned char b : bytes)
        ret.Push(b);
    return ret;
}

}

TEST(VariantTest, NamesAndTextForms)
{
    EXPECT_EQ(VAR_VECTOR3, Variant::GetTypeFromName("vector3"));
    EXPECT_EQ(VAR_NONE, Variant::GetTypeFromName("Vector5"));
    EXPECT_EQ(VAR_STRINGVECTOR, Variant::GetTypeFromName("StringVector"));
    EXPECT_STREQ("Matrix3x4", Variant::GetTypeName(VAR_MATRIX3X4).CString());
    // A type number outside the known range gives an empty name.
    EXPECT_STREQ("", Variant::GetTypeName((VariantType)99).CString());

    Variant v("Float", "1.5");
    EXPECT_TRUE(v == 1.5f);
    // An unknown type name empties the variant; the earlier float does not survive.
    v.FromString("Unknown", "1");
    EXPECT_EQ(VAR_NONE, v.GetType());

    // A resource reference needs exactly two non-empty parts; otherwise the previous type and value stay.
    v.FromString(VAR_RESOURCEREF, "Texture2D;Textures/a.png");
    EXPECT_TRUE(v == ResourceRef(StringHash("Texture2D"), "Textures/a.png"));
    v = 5;
    // One part, three parts and no parts: each must leave the 5 in place.
    for (const char* text : {"Texture2D", "a;b;c", ""})
    {
        v.FromString(VAR_RESOURCEREF, text);
        EXPECT_TRUE(v == 5) << text;
    }
    // Empty parts between semicolons are dropped before counting, which leaves exactly two here.
    v.FromString(VAR_RESOURCEREF, ";;Model;;Models/Box.mdl;");
    EXPECT_TRUE(v == ResourceRef(StringHash("Model"), "Models/Box.mdl"));
    // In a list the empty part after the semicolon counts as a name, giving one empty name. A list
    // whose names are all empty is still zero.
    v.FromString(VAR_RESOURCEREFLIST, "Material;");
    EXPECT_EQ(1u, v.GetResourceRefList().names_.Size());
    EXPECT_TRUE(v.IsZero());
    v.FromString(VAR_RESOURCEREFLIST, "Material");
    EXPECT_EQ(StringHash("Material"), v.GetResourceRefList().type_);
    EXPECT_EQ(0u, v.GetResourceRefList().names_.Size());

    struct Text
    {
        Variant value;
        const char* text;
    } texts[] = {
        {Variant(0.5f), "0.5"},
        {Variant(0.1), "0.1"},
        {Variant(false), "false"},
        {Variant(-7), "-7"},
        {Variant(VariantMap()), ""},
        {Variant(Bytes({0, 10, 255})), "0 10 255"},
        {Variant((void*)&texts), "0"},
        {Variant(Vector3(1.5f, -2.0f, 1e-7f)), "1.5 -2 1e-07"},
        {Variant(Matrix3::IDENTITY), "1 0 0 0 1 0 0 0 1"},
        {Variant(ResourceRef(StringHash("Model"), "a")), ""},
    };
    for (const Text& t : texts)
    {
        EXPECT_STREQ(t.text, t.value.ToString().CString()) << t.value.GetTypeName().CString();
        // Types with a text form read their own text back.
        if (t.value.GetType() != VAR_VOIDPTR && t.value.GetType() != VAR_VARIANTMAP &&
            t.value.GetType() != VAR_RESOURCEREF)
        {
            // Rebuilds the value from its type and text. The three types left out write a fixed
            // "0" or an empty text, from which the value cannot be recovered.
            EXPECT_TRUE(t.value == Variant(t.value.GetType(), t.value.ToString())) << t.value.GetTypeName().CString();
        }
    }

    // The number of elements picks the type: 1 gives a float, 3 a Vector3, 12 a Matrix3x4, while 5
    // fits none.
    EXPECT_EQ(VAR_FLOAT, ToVectorVariant("2").GetType());
    EXPECT_EQ(VAR_VECTOR3, ToVectorVariant("1 2 3").GetType());
    EXPECT_EQ(VAR_MATRIX3X4, ToVectorVariant("1 0 0 0 0 1 0 0 0 0 1 0").GetType());
    EXPECT_EQ(VAR_NONE, ToVectorVariant("1 2 3 4 5").GetType());
}

TEST(VariantTest, GetterConversions)
{
    // Fractions are cut toward zero, and bool and string variants read as 0 instead of being
    // converted. Out-of-range numbers clamp for int, but the unsigned results match clamping to 64
    // bits and keeping the low 32: 4294967303 gives 7, 1e30 gives 0xffffffff and -1e30 gives 0.
    struct Case
    {
        Variant value;
        int asInt;
        unsigned asUInt;
        float asFloat;
    } cases[] = {
        {Variant(-2.7f), -2, 0xfffffffeu, -2.7f},
        {Variant(2.9f), 2, 2u, 2.9f},
        {Variant(true), 0, 0u, 0.0f},
        {Variant(3), 3, 3u, 3.0f},
        {Variant(-1), -1, 0xffffffffu, -1.0f},
        {Variant(String("12")), 0, 0u, 0.0f},
        {Variant(NAN), 0, 0u, NAN},
        {Variant(1e30f), INT_MAX, 0xffffffffu, 1e30f},
        {Variant(-1e30), INT_MIN, 0u, -1e30f},
        {Variant(1e300), INT_MAX, 0xffffffffu, INFINITY},
        {Variant(4294967296.0 + 7.0), INT_MAX, 7u, 4294967303.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.asInt, c.value.GetInt()) << c.value.ToString().CString();
        EXPECT_EQ(c.asUInt, c.value.GetUInt()) << c.value.ToString().CString();
        // The hash getter passes the stored number through as the hash value, with the same
        // conversion as GetUInt.
        EXPECT_EQ(c.asUInt, c.value.GetStringHash().Value()) << c.value.ToString().CString();
        // NaN never compares equal, so EXPECT_EQ would fail even on the right result.
        if (std::isnan(c.asFloat))
            EXPECT_TRUE(std::isnan(c.value.GetFloat()));
        else
            EXPECT_EQ(c.asFloat, c.value.GetFloat()) << c.value.ToString().CString();
    }
    EXPECT_EQ(Color(0.1f, 0.2f, 0.3f, 0.4f), Variant(Vector4(0.1f, 0.2f, 0.3f, 0.4f)).GetColor());
    EXPECT_EQ(Color::WHITE, Variant().GetColor());
    // A Vector2 is not widened: a getter for an unrelated type returns its neutral value, here
    // zero, and identity or white for others.
    EXPECT_EQ(Vector3::ZERO, Variant(Vector2(1.0f, 2.0f)).GetVector3());
    EXPECT_EQ(Quaternion::IDENTITY, Variant(5).GetQuaternion());
    EXPECT_EQ(Matrix4::IDENTITY, Variant(5).GetMatrix4());
    EXPECT_TRUE(Variant(5).GetString().Empty());
    EXPECT_EQ(3.0, Variant(3).Get<double>());
}

TEST(VariantTest, EqualityAndZero)
{
    // The left side's type decides how the comparison runs, which is why swapping a null pointer
    // and 0 changes the result. Floats compare by value, so both zeros are equal and NaN is not.
    struct Case
    {
        Variant lhs, rhs;
        bool equal;
    } cases[] = {
        {Variant(0.0f), Variant(-0.0f), true},
        {Variant(NAN), Variant(NAN), false},
        {Variant(1), Variant(1.0f), false},
        {Variant(Bytes({1, 0, 2})), Variant(Bytes({1, 0, 2})), true},
        {Variant(Bytes({1, 0, 2})), Variant(Bytes({1, 0, 3})), false},
        {Variant((void*)nullptr), Variant(0), true},   // a pointer variant compares pointers, whatever the other is
        {Variant(0), Variant((void*)nullptr), false},
        {Variant(String("a")), Variant("a"), true},
        {Variant(Matrix3::IDENTITY), Variant(Matrix3::IDENTITY), true},
        {Variant(), Variant(), true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.equal, c.lhs == c.rhs) << c.lhs.GetTypeName().CString() << " " << c.lhs.ToString().CString();

    // The difference lies behind a zero byte, so a comparison that stopped at zero would miss it.
    EXPECT_FALSE(Variant(Bytes({1, 0, 2})) == Bytes({1, 0, 3}));
    // Integers, unsigned numbers and hashes share the integer type, so 5 equals all three forms; a
    // float 5 does not.
    EXPECT_TRUE(Variant(5) == StringHash(5u));
    EXPECT_TRUE(Variant(5) == 5u);
    EXPECT_FALSE(Variant(5.0f) == 5);
    // GetColor accepts a Vector4, yet equality keeps the two types apart even when all four
    // numbers match.
    EXPECT_FALSE(Variant(Vector4(1.0f, 1.0f, 1.0f, 1.0f)) == Color::WHITE);
    EXPECT_FALSE(Variant(Color::WHITE) == Vector4(1.0f, 1.0f, 1.0f, 1.0f));

    VariantMap a, b;
    a[StringHash("x")] = 1;
    a[StringHash("y")] = String("two");
    b[StringHash("y")] = String("two");
    b[StringHash("x")] = 1;
    // The maps were filled in opposite orders, so equality must not depend on insertion order.
    EXPECT_TRUE(Variant(a) == b);
    b[StringHash("z")] = true;
    // Everything in a is also in b, so only a check of the size or of both directions finds the
    // extra key.
    EXPECT_FALSE(Variant(a) == b);
    StringVector ab, ba;
    ab.Push("a");
    ab.Push("b");
    ba.Push("b");
    ba.Push("a");
    // Unlike map entries, the names in a list must match in order.
    EXPECT_FALSE(Variant(ResourceRefList(StringHash("T"), ab)) == ResourceRefList(StringHash("T"), ba));

    // Zero means the type's neutral value, not all bits clear: identity and white count as zero,
    // while black and the all-zero Matrix3x4 do not.
    struct Zero
    {
        Variant value;
        bool zero;
    } zeros[] = {
        {Variant(), true}, {Variant(0), true}, {Variant(false), true}, {Variant(true), false},
        {Variant(Quaternion::IDENTITY), true}, {Variant(Color::WHITE), true}, {Variant(Color::BLACK), false},
        {Variant(Matrix3x4::IDENTITY), true}, {Variant(Matrix3x4::ZERO), false}, {Variant(String()), true},
        {Variant(ResourceRefList()), true}, {Variant(IntRect(0, 0, 1, 0)), false},
    };
    for (const Zero& z : zeros)
        EXPECT_EQ(z.zero, z.value.IsZero()) << z.value.GetTypeName().CString();
}

TEST(VariantTest, CopiesStorageAndWeakObjects)
{
    // Matrix storage is reused for the same type and freed for another.
    Variant m(Matrix4::IDENTITY);
    const Matrix4* storage = &m.GetMatrix4();
    m = Variant(Matrix4::ZERO);
    EXPECT_EQ(storage, &m.GetMatrix4());
    EXPECT_EQ(Matrix4::ZERO, m.GetMatrix4());
    // From here on the matrix behind storage is gone, so that pointer must not be read again.
    m = 3;
    EXPECT_TRUE(m == 3);

    // Copies are deep, and a map copy iterates in the source's order.
    VariantMap map;
    // Keys fall from 1000 to 961, so insertion order and ascending key order differ. Each value
    // nests a vector with a string, which makes the copy go several levels deep.
    for (int i = 0; i < 40; ++i)
        map[StringHash((unsigned)(1000 - i))] = VariantVector{Variant(i), Variant(String("s") + String(i))};
    Variant original(map);
    Variant copy(original);
    EXPECT_TRUE(original == copy);
    VariantMap::ConstIterator j = copy.GetVariantMap().Begin();
    for (VariantMap::ConstIterator i = map.Begin(); i != map.End(); ++i, ++j)
        EXPECT_EQ(i->first_, j->first_);

    // Assigning an element of a variant's own vector to it.
    Variant nested(VariantVector{Variant(String("inner text long enough for the heap")), Variant(2)});
    // The source lives inside the vector that this assignment destroys, so its value has to be
    // secured first. The long text keeps the string on the heap, where a late read would touch
    // freed memory.
    nested = nested.GetVariantVector()[0];
    EXPECT_TRUE(nested == String("inner text long enough for the heap"));

    // A Ptr holds its object weakly: gone objects read as null and zero.
    Thing* thing = new Thing();
    SharedPtr<Thing> holder(thing);
    Variant ptr(static_cast<RefCounted*>(thing));
    // Storing the pointer must not raise the strong count, or the variant would keep the object
    // alive.
    EXPECT_EQ(1, holder.Refs());
    EXPECT_EQ(thing, ptr.GetPtr());
    EXPECT_FALSE(ptr.IsZero());
    Variant ptrCopy(ptr);
    EXPECT_EQ(2, holder.WeakRefs());
    ptrCopy = ptr;
    // Assigning over a held pointer gives back the old weak reference as it takes the new one;
    // otherwise the count would reach 3.
    EXPECT_EQ(2, holder.WeakRefs());
    // Drops the only strong reference, which destroys the object while both variants still hold
    // weak ones. The raw thing pointer dangles from here on.
    holder.Reset();
    EXPECT_EQ(nullptr, ptr.GetPtr());
    EXPECT_EQ(nullptr, ptr.Get<void*>());
    EXPECT_TRUE(ptr.IsZero());
    EXPECT_TRUE(ptr == (void*)nullptr);
    ptr.Clear();
    ptrCopy.Clear();  // the last weak reference frees the record

    Variant buffer;
    // Null data with a non-zero size must not be read: the type still becomes a buffer, but an
    // empty one.
    buffer.SetBuffer(nullptr, 5);
    EXPECT_EQ(VAR_BUFFER, buffer.GetType());
    EXPECT_EQ(0u, buffer.GetBuffer().Size());
}
