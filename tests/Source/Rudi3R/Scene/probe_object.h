/*
 * Gives serialization tests one object that pushes many value types through the same save and load
 * paths. RegisterObject ties each attribute either to a field, written in place, or to a getter
 * and setter pair. FillProbe then sets values chosen to be hard to carry through text or binary,
 * and a test can compare the public fields after a round trip. The field initializers and the
 * defaults in RegisterObject must agree, and a change to the order of registration changes the
 * binary layout.
 */
#pragma once

// A test-only serializable type with one in-place attribute of every supported type, an enumeration held as a byte,
// and accessor attributes of both traits and of an enumeration. Its registration order is the order the oracle
// scripts decode binary blocks in (tests/Source/Rudi3R/Scene/attr_block.py keeps the same table).

#include "Rudi3R/Scene/Serializable.h"

namespace probe
{

// A fixed underlying type: the enum accessor passes any integer through unchecked.
enum Shade : int
{
    // The values double as indices into ShadeNames, so both lists must keep the same order.
    SHADE_ALPHA = 0,
    SHADE_BETA,
    SHADE_GAMMA,
};

// The list ends with a null pointer because no length is passed along with it. It is static, so
// the pointer given to the attribute table stays valid after the call.
inline const char** ShadeNames()
{
    static const char* names[] = {"Alpha", "Beta", "Gamma", nullptr};
    return names;
}

class ProbeObject : public Rudi3R::Serializable
{
    RUDI3R_OBJECT(ProbeObject, Rudi3R::Serializable)

public:
    explicit ProbeObject(Rudi3R::Context* context) : Rudi3R::Serializable(context) {}

    static void RegisterObject(Rudi3R::Context* context)
    {
        using namespace Rudi3R;
        context->RegisterFactory<ProbeObject>();
        // The default of 7 is deliberately matched by the initializer of int_. As it is not zero,
        // a reset that merely cleared memory would show up.
        RUDI3R_ATTRIBUTE("Int", VAR_INT, int_, 7, AM_DEFAULT);
        RUDI3R_ATTRIBUTE("Bool", VAR_BOOL, bool_, true, AM_FILE);
        RUDI3R_ATTRIBUTE("Float", VAR_FLOAT, float_, 0.5f, AM_DEFAULT);
        RUDI3R_ATTRIBUTE("Double", VAR_DOUBLE, double_, 0.0, AM_FILE);
        RUDI3R_ATTRIBUTE("Vector2", VAR_VECTOR2, vector2_, Vector2::ZERO, AM_FILE);
        RUDI3R_ATTRIBUTE("Vector3", VAR_VECTOR3, vector3_, Vector3::ZERO, AM_FILE);
        RUDI3R_ATTRIBUTE("Vector4", VAR_VECTOR4, vector4_, Vector4::ZERO, AM_FILE);
        RUDI3R_ATTRIBUTE("Quaternion", VAR_QUATERNION, quaternion_, Quaternion::IDENTITY, AM_FILE);
        RUDI3R_ATTRIBUTE("Color", VAR_COLOR, color_, Color::WHITE, AM_FILE);
        RUDI3R_ATTRIBUTE("IntRect", VAR_INTRECT, intRect_, IntRect::ZERO, AM_FILE);
        RUDI3R_ATTRIBUTE("IntVector2", VAR_INTVECTOR2, intVector2_, IntVector2::ZERO, AM_FILE);
        RUDI3R_ATTRIBUTE("String", VAR_STRING, string_, String::EMPTY, AM_FILE);
        RUDI3R_ATTRIBUTE("Buffer", VAR_BUFFER, buffer_, PODVector<unsigned char>(), AM_FILE);
        // The default carries a resource type with no name, and resourceRef_ starts with the same
        // type, so an untouched field compares equal to it.
        RUDI3R_ATTRIBUTE("ResourceRef", VAR_RESOURCEREF, resourceRef_, ResourceRef(StringHash("XMLFile")), AM_FILE);
        RUDI3R_ATTRIBUTE("ResourceRefList", VAR_RESOURCEREFLIST, resourceRefList_,
                         ResourceRefList(StringHash("XMLFile")), AM_FILE);
        RUDI3R_ATTRIBUTE("VariantVector", VAR_VARIANTVECTOR, variantVector_, Variant::emptyVariantVector, AM_FILE);
        RUDI3R_ATTRIBUTE("VariantMap", VAR_VARIANTMAP, variantMap_, Variant::emptyVariantMap, AM_FILE);
        RUDI3R_ATTRIBUTE("StringVector", VAR_STRINGVECTOR, stringVector_, Variant::emptyStringVector, AM_FILE);
        // This one goes straight to a byte field, while "Mood" below goes through accessors on a
        // field of the enum type itself.
        RUDI3R_ENUM_ATTRIBUTE("Shade", shade_, ShadeNames(), SHADE_ALPHA, AM_FILE);
        RUDI3R_ACCESSOR_ATTRIBUTE("Flag", GetFlag, SetFlag, bool, false, AM_FILE);
        RUDI3R_ACCESSOR_ATTRIBUTE("Count", GetCount, SetCount, int, 0, AM_DEFAULT);
        RUDI3R_ACCESSOR_ATTRIBUTE("Mask", GetMask, SetMask, unsigned, 0u, AM_FILE);
        RUDI3R_ACCESSOR_ATTRIBUTE("Scale", GetScale, SetScale, float, 1.0f, AM_FILE);
        RUDI3R_ACCESSOR_ATTRIBUTE("Position", GetPosition, SetPosition, Vector3, Vector3::ZERO, AM_FILE);
        RUDI3R_ACCESSOR_ATTRIBUTE("Tint", GetTint, SetTint, Color, Color::WHITE, AM_FILE);
        // The mixed form is for a getter that returns by value and a setter that takes a const
        // reference. "Position" and "Tint" above use references both ways.
        RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Label", GetLabel, SetLabel, String, String::EMPTY, AM_FILE);
        RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Basis", GetBasis, SetBasis, Matrix3, Matrix3::IDENTITY, AM_FILE);
        // The default is SHADE_BETA, which is 1, so a value lost and read as zero turns up as
        // Alpha and not as the default.
        RUDI3R_ENUM_ACCESSOR_ATTRIBUTE("Mood", GetMood, SetMood, Shade, ShadeNames(), SHADE_BETA, AM_FILE);
        // Left out of every file, and reset only by hand.
        RUDI3R_ATTRIBUTE("Scratch", VAR_INT, scratch_, 0, AM_NET | AM_NOEDIT);
        RUDI3R_ATTRIBUTE("Target", VAR_INT, target_, 0, AM_FILE | AM_NODEID);
    }

    bool GetFlag() const { return flag_; }
    void SetFlag(bool value) { flag_ = value; }
    int GetCount() const { return count_; }
    void SetCount(int value) { count_ = value; }
    unsigned GetMask() const { return mask_; }
    void SetMask(unsigned value) { mask_ = value; }
    float GetScale() const { return scale_; }
    void SetScale(float value) { scale_ = value; }
    const Rudi3R::Vector3& GetPosition() const { return position_; }
    void SetPosition(const Rudi3R::Vector3& value) { position_ = value; }
    const Rudi3R::Color& GetTint() const { return tint_; }
    void SetTint(const Rudi3R::Color& value) { tint_ = value; }
    Rudi3R::String GetLabel() const { return label_; }
    void SetLabel(const Rudi3R::String& value) { label_ = value; }
    Rudi3R::Matrix3 GetBasis() const { return basis_; }
    void SetBasis(const Rudi3R::Matrix3& value) { basis_ = value; }
    Shade GetMood() const { return mood_; }
    void SetMood(Shade value) { mood_ = value; }

    int int_ = 7;
    bool bool_ = true;
    float float_ = 0.5f;
    double double_ = 0.0;
    Rudi3R::Vector2 vector2_;
    Rudi3R::Vector3 vector3_;
    Rudi3R::Vector4 vector4_;
    Rudi3R::Quaternion quaternion_;
    Rudi3R::Color color_;
    Rudi3R::IntRect intRect_;
    Rudi3R::IntVector2 intVector2_;
    Rudi3R::String string_;
    Rudi3R::PODVector<unsigned char> buffer_;
    Rudi3R::ResourceRef resourceRef_{Rudi3R::StringHash("XMLFile")};
    Rudi3R::ResourceRefList resourceRefList_{Rudi3R::StringHash("XMLFile")};
    Rudi3R::VariantVector variantVector_;
    Rudi3R::VariantMap variantMap_;
    Rudi3R::StringVector stringVector_;
    unsigned char shade_ = SHADE_ALPHA;
    bool flag_ = false;
    int count_ = 0;
    unsigned mask_ = 0;
    float scale_ = 1.0f;
    Rudi3R::Vector3 position_;
    Rudi3R::Color tint_;
    Rudi3R::String label_;
    Rudi3R::Matrix3 basis_ = Rudi3R::Matrix3::IDENTITY;
    Shade mood_ = SHADE_BETA;
    int scratch_ = 0;
    int target_ = 0;
    // Counts the calls to MarkNetworkUpdate, which does nothing else here, so a test can tell how
    // often an update was asked for.
    int networkUpdates_ = 0;

    void MarkNetworkUpdate() override { ++networkUpdates_; }
};

/// Fills every attribute with a value away from its default, except those listed as left at their defaults
/// ("Bool", "Double", "IntRect", "ResourceRefList", "Count", "Mood"), and gives the test table's values.
inline void FillProbe(ProbeObject& probe)
{
    using namespace Rudi3R;
    probe.int_ = -123456;
    // 0.1 has no exact binary form, so a text round trip needs enough digits to get the same float
    // back.
    probe.float_ = 0.1f;
    probe.vector2_ = Vector2(1.5f, -2.25f);
    // Mixes a magnitude that is usually printed with an exponent, a larger number with a fraction,
    // and -1/128, which a float holds exactly.
    probe.vector3_ = Vector3(1e-7f, 12345.5f, -0.0078125f);
    probe.vector4_ = Vector4(1, 2, 3, 4);
    // Four halves make a unit quaternion, since 4 * 0.25 = 1, so normalizing would not change it
    // beyond rounding.
    probe.quaternion_ = Quaternion(0.5f, 0.5f, -0.5f, 0.5f);
    probe.color_ = Color(0.25f, 0.5f, 0.75f, 0.125f);
    // The second number is the largest 32-bit signed integer; one more would overflow.
    probe.intVector2_ = IntVector2(-7, 2147483647);
    // Holds a two-byte UTF-8 letter and the characters that XML or JSON must escape. The space
    // after \xa9 also ends the hex escape, which would otherwise swallow a following hex digit.
    probe.string_ = "caf\xc3\xa9 & <tags> \"quoted\"";
    // The zero comes first, so code treating the buffer as a C string would see it as empty.
    probe.buffer_.Push(0);
    probe.buffer_.Push(255);
    probe.buffer_.Push(17);
    probe.resourceRef_ = ResourceRef(StringHash("XMLFile"), "Masks/face.xml");
    // Three elements of different types, so each one's type has to be stored beside its value.
    VariantVector vector;
    vector.Push(Variant(3));
    vector.Push(Variant("three"));
    vector.Push(Variant(Vector3(1, 2, 3)));
    probe.variantVector_ = vector;
    probe.variantMap_[StringHash("Speed")] = 2.5f;
    probe.variantMap_[StringHash("Name")] = "fox";
    probe.stringVector_.Push("one");
    // The empty string in the middle must survive as an entry; dropping it would leave two strings
    // instead of three.
    probe.stringVector_.Push("");
    probe.stringVector_.Push("three");
    probe.shade_ = SHADE_GAMMA;
    probe.flag_ = true;
    // All 32 bits are set. Seen as a signed int this is -1, and it has to come back as 4294967295.
    probe.mask_ = 4294967295u;
    probe.scale_ = 2.75f;
    probe.position_ = Vector3(10, -20, 30.5f);
    probe.tint_ = Color(1, 0, 0, 0.5f);
    probe.label_ = "label";
    // Nine different numbers, so swapped rows and columns cannot go unnoticed.
    probe.basis_ = Matrix3(1, 2, 3, 4, 5, 6, 7, 8, 9);
    probe.target_ = 42;
}

}
