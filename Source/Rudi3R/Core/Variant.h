#pragma once

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Math/Rect.h"
#include "Rudi3R/Math/StringHash.h"

#include <cstdint>

namespace Rudi3R
{

class VectorBuffer;

/// The variant types; the numbers are the type byte of a variant in binary streams.
enum VariantType
{
    VAR_NONE = 0,
    VAR_INT,
    VAR_BOOL,
    VAR_FLOAT,
    VAR_VECTOR2,
    VAR_VECTOR3,
    VAR_VECTOR4,
    VAR_QUATERNION,
    VAR_COLOR,
    VAR_STRING,
    VAR_BUFFER,
    VAR_VOIDPTR,
    VAR_RESOURCEREF,
    VAR_RESOURCEREFLIST,
    VAR_VARIANTVECTOR,
    VAR_VARIANTMAP,
    VAR_INTRECT,
    VAR_INTVECTOR2,
    VAR_PTR,
    VAR_MATRIX3,
    VAR_MATRIX3X4,
    VAR_MATRIX4,
    VAR_DOUBLE,
    VAR_STRINGVECTOR,
    MAX_VAR_TYPES
};

/// A reference to a resource: its type's hash and its name.
struct ResourceRef
{
    ResourceRef() {}
    ResourceRef(StringHash type, const String& name = String::EMPTY) : type_(type), name_(name) {}
    bool operator==(const ResourceRef& rhs) const { return type_ == rhs.type_ && name_ == rhs.name_; }
    bool operator!=(const ResourceRef& rhs) const { return !(*this == rhs); }

    StringHash type_;
    String name_;
};

/// References to resources of one type.
struct ResourceRefList
{
    ResourceRefList() {}
    ResourceRefList(StringHash type, const StringVector& names = StringVector()) : type_(type), names_(names) {}
    bool operator==(const ResourceRefList& rhs) const { return type_ == rhs.type_ && names_ == rhs.names_; }
    bool operator!=(const ResourceRefList& rhs) const { return !(*this == rhs); }

    StringHash type_;
    StringVector names_;
};

class Variant;
typedef Vector<Variant> VariantVector;
typedef HashMap<StringHash, Variant> VariantMap;

/// The engine's tagged value: one of 24 types. Small values live in place; the three matrix types in a heap matrix
/// the variant owns. A Ptr is held weakly: the variant never keeps an object alive.
class Variant
{
public:
    Variant() : type_(VAR_NONE) {}
    Variant(const Variant& value) : type_(VAR_NONE) { *this = value; }
    template <class T> Variant(const T& value) : type_(VAR_NONE) { *this = value; }
    Variant(const char* value) : type_(VAR_NONE) { *this = String(value); }
    Variant(VariantType type, const String& value) : type_(VAR_NONE) { FromString(type, value); }
    Variant(const String& type, const String& value) : type_(VAR_NONE) { FromString(type, value); }
    ~Variant() { SetType(VAR_NONE); }

    void Clear() { SetType(VAR_NONE); }
    /// Frees the held value and prepares an empty one of the new type; nothing happens for the same type.
    void SetType(VariantType newType);

    Variant& operator=(const Variant& rhs);
    Variant& operator=(int rhs);
    Variant& operator=(unsigned rhs) { return *this = (int)rhs; }
    Variant& operator=(const StringHash& rhs) { return *this = (int)rhs.Value(); }
    Variant& operator=(bool rhs);
    Variant& operator=(float rhs);
    Variant& operator=(double rhs);
    Variant& operator=(const Vector2& rhs) { return Store(VAR_VECTOR2, rhs); }
    Variant& operator=(const Vector3& rhs) { return Store(VAR_VECTOR3, rhs); }
    Variant& operator=(const Vector4& rhs) { return Store(VAR_VECTOR4, rhs); }
    Variant& operator=(const Quaternion& rhs) { return Store(VAR_QUATERNION, rhs); }
    Variant& operator=(const Color& rhs) { return Store(VAR_COLOR, rhs); }
    Variant& operator=(const IntRect& rhs) { return Store(VAR_INTRECT, rhs); }
    Variant& operator=(const IntVector2& rhs) { return Store(VAR_INTVECTOR2, rhs); }
    Variant& operator=(const String& rhs) { return Store(VAR_STRING, rhs); }
    Variant& operator=(const char* rhs) { return *this = String(rhs); }
    Variant& operator=(const PODVector<unsigned char>& rhs) { return Store(VAR_BUFFER, rhs); }
    /// A Buffer of the stream's bytes; the stream's position plays no part. Defined with the stream (I/O library).
    Variant& operator=(const VectorBuffer& rhs);
    Variant& operator=(void* rhs);
    Variant& operator=(RefCounted* rhs);
    Variant& operator=(const ResourceRef& rhs) { return Store(VAR_RESOURCEREF, rhs); }
    Variant& operator=(const ResourceRefList& rhs) { return Store(VAR_RESOURCEREFLIST, rhs); }
    Variant& operator=(const VariantVector& rhs) { return Store(VAR_VARIANTVECTOR, rhs); }
    Variant& operator=(const StringVector& rhs) { return Store(VAR_STRINGVECTOR, rhs); }
    Variant& operator=(const VariantMap& rhs);
    Variant& operator=(const Matrix3& rhs);
    Variant& operator=(const Matrix3x4& rhs);
    Variant& operator=(const Matrix4& rhs);
    template <class T> Variant& operator=(const SharedPtr<T>& rhs) { return *this = static_cast<RefCounted*>(rhs.Get()); }
    template <class T> Variant& operator=(const WeakPtr<T>& rhs) { return *this = static_cast<RefCounted*>(rhs.Get()); }

    /// A Buffer of the bytes; a null pointer counts as no bytes.
    void SetBuffer(const void* data, unsigned size);
    /// The value parsed from text as the type's text form; see the parsers of the text conversions.
    void FromString(VariantType type, const char* value);
    void FromString(VariantType type, const String& value) { FromString(type, value.CString()); }
    void FromString(const char* type, const char* value) { FromString(GetTypeFromName(type), value); }
    void FromString(const String& type, const String& value) { FromString(GetTypeFromName(type), value.CString()); }

    int GetInt() const;
    unsigned GetUInt() const;
    StringHash GetStringHash() const { return StringHash(GetUInt()); }
    bool GetBool() const { return type_ == VAR_BOOL ? As<bool>() : false; }
    float GetFloat() const;
    double GetDouble() const;
    const Vector2& GetVector2() const { return type_ == VAR_VECTOR2 ? As<Vector2>() : Vector2::ZERO; }
    const Vector3& GetVector3() const { return type_ == VAR_VECTOR3 ? As<Vector3>() : Vector3::ZERO; }
    const Vector4& GetVector4() const { return type_ == VAR_VECTOR4 ? As<Vector4>() : Vector4::ZERO; }
    const Quaternion& GetQuaternion() const { return type_ == VAR_QUATERNION ? As<Quaternion>() : Quaternion::IDENTITY; }
    /// A held Color, or a held Vector4 read as r, g, b, a; else white.
    const Color& GetColor() const
    {
        return type_ == VAR_COLOR || type_ == VAR_VECTOR4 ? As<Color>() : Color::WHITE;
    }
    const String& GetString() const { return type_ == VAR_STRING ? As<String>() : String::EMPTY; }
    const PODVector<unsigned char>& GetBuffer() const
    {
        return type_ == VAR_BUFFER ? As<PODVector<unsigned char>>() : emptyBuffer;
    }
    /// A stream over a copy of the Buffer, positioned at its start; empty for other types.
    VectorBuffer GetVectorBuffer() const;
    /// The VoidPtr's pointer, or the Ptr's object while it exists; else null.
    void* GetVoidPtr() const;
    /// The Ptr's object while it exists; else null (a VoidPtr gives null).
    RefCounted* GetPtr() const { return type_ == VAR_PTR ? As<WeakPtr<RefCounted>>().Get() : nullptr; }
    const ResourceRef& GetResourceRef() const { return type_ == VAR_RESOURCEREF ? As<ResourceRef>() : emptyResourceRef; }
    const ResourceRefList& GetResourceRefList() const
    {
        return type_ == VAR_RESOURCEREFLIST ? As<ResourceRefList>() : emptyResourceRefList;
    }
    const VariantVector& GetVariantVector() const;
    const StringVector& GetStringVector() const
    {
        return type_ == VAR_STRINGVECTOR ? As<StringVector>() : emptyStringVector;
    }
    const VariantMap& GetVariantMap() const;
    const IntRect& GetIntRect() const { return type_ == VAR_INTRECT ? As<IntRect>() : IntRect::ZERO; }
    const IntVector2& GetIntVector2() const { return type_ == VAR_INTVECTOR2 ? As<IntVector2>() : IntVector2::ZERO; }
    const Matrix3& GetMatrix3() const { return type_ == VAR_MATRIX3 ? *HeapAs<Matrix3>() : Matrix3::IDENTITY; }
    const Matrix3x4& GetMatrix3x4() const { return type_ == VAR_MATRIX3X4 ? *HeapAs<Matrix3x4>() : Matrix3x4::IDENTITY; }
    const Matrix4& GetMatrix4() const { return type_ == VAR_MATRIX4 ? *HeapAs<Matrix4>() : Matrix4::IDENTITY; }
    /// The getter of a type by template argument.
    template <class T> T Get() const;

    VariantType GetType() const { return type_; }
    String GetTypeName() const { return GetTypeName(type_); }
    bool IsEmpty() const { return type_ == VAR_NONE; }
    /// The type's neutral value (zero, empty, identity, white, null) as the table of zero values gives it.
    bool IsZero() const;
    String ToString() const;

    /// A VoidPtr or Ptr variant compares its pointer with the other's Get<void*> whatever the other's type;
    /// otherwise the types must match and the values compare equal (floats exactly: NaN unequal, 0 equals -0).
    bool operator==(const Variant& rhs) const;
    bool operator!=(const Variant& rhs) const { return !(*this == rhs); }
    bool operator==(int rhs) const { return type_ == VAR_INT && As<int>() == rhs; }
    bool operator==(unsigned rhs) const { return type_ == VAR_INT && (unsigned)As<int>() == rhs; }
    bool operator==(const StringHash& rhs) const { return type_ == VAR_INT && (unsigned)As<int>() == rhs.Value(); }
    bool operator==(bool rhs) const { return type_ == VAR_BOOL && As<bool>() == rhs; }
    bool operator==(float rhs) const { return type_ == VAR_FLOAT && As<float>() == rhs; }
    bool operator==(double rhs) const { return type_ == VAR_DOUBLE && As<double>() == rhs; }
    bool operator==(const Vector2& rhs) const { return type_ == VAR_VECTOR2 && As<Vector2>() == rhs; }
    bool operator==(const Vector3& rhs) const { return type_ == VAR_VECTOR3 && As<Vector3>() == rhs; }
    bool operator==(const Vector4& rhs) const { return type_ == VAR_VECTOR4 && As<Vector4>() == rhs; }
    bool operator==(const Quaternion& rhs) const { return type_ == VAR_QUATERNION && As<Quaternion>() == rhs; }
    bool operator==(const Color& rhs) const { return type_ == VAR_COLOR && As<Color>() == rhs; }
    bool operator==(const IntRect& rhs) const { return type_ == VAR_INTRECT && As<IntRect>() == rhs; }
    bool operator==(const IntVector2& rhs) const { return type_ == VAR_INTVECTOR2 && As<IntVector2>() == rhs; }
    bool operator==(const String& rhs) const { return type_ == VAR_STRING && As<String>() == rhs; }
    bool operator==(const PODVector<unsigned char>& rhs) const;
    bool operator==(const VectorBuffer& rhs) const;
    bool operator==(const ResourceRef& rhs) const { return type_ == VAR_RESOURCEREF && As<ResourceRef>() == rhs; }
    bool operator==(const ResourceRefList& rhs) const
    {
        return type_ == VAR_RESOURCEREFLIST && As<ResourceRefList>() == rhs;
    }
    bool operator==(const VariantMap& rhs) const;
    bool operator==(const Matrix3& rhs) const { return type_ == VAR_MATRIX3 && *HeapAs<Matrix3>() == rhs; }
    bool operator==(const Matrix3x4& rhs) const { return type_ == VAR_MATRIX3X4 && *HeapAs<Matrix3x4>() == rhs; }
    bool operator==(const Matrix4& rhs) const { return type_ == VAR_MATRIX4 && *HeapAs<Matrix4>() == rhs; }
    bool operator==(void* rhs) const;
    bool operator==(RefCounted* rhs) const { return *this == static_cast<void*>(rhs); }
    template <class T> bool operator!=(const T& rhs) const { return !(*this == rhs); }

    static String GetTypeName(VariantType type);
    /// Compared without regard to case; None for a name not in the table.
    static VariantType GetTypeFromName(const String& typeName);
    static VariantType GetTypeFromName(const char* typeName);

    static const Variant EMPTY;
    static const PODVector<unsigned char> emptyBuffer;
    static const ResourceRef emptyResourceRef;
    static const ResourceRefList emptyResourceRefList;
    static const VariantMap emptyVariantMap;
    static const VariantVector emptyVariantVector;
    static const StringVector emptyStringVector;

    /// Bytes and alignment every held value gets.
    static constexpr unsigned VALUE_SIZE = 4 * sizeof(void*);
    static constexpr unsigned VALUE_ALIGNMENT = alignof(void*);

private:
    // The script engine keeps value objects on its own stack in 4-byte steps, so a variant cannot count on its own
    // address being 8-byte aligned. The held value sits at the first VALUE_ALIGNMENT boundary inside the storage,
    // found from the variant's own address: every copy constructs the value anew, so a variant is never moved by
    // its bytes (no relocation by bytes is declared for it).
    void* Storage() const
    {
        uintptr_t address = reinterpret_cast<uintptr_t>(storage_);
        return reinterpret_cast<void*>((address + VALUE_ALIGNMENT - 1) & ~(uintptr_t)(VALUE_ALIGNMENT - 1));
    }
    template <class T> T& As() { return *static_cast<T*>(Storage()); }
    template <class T> const T& As() const { return *static_cast<const T*>(Storage()); }
    template <class T> T* HeapAs() const { return static_cast<T*>(As<void*>()); }
    template <class T> Variant& Store(VariantType type, const T& value)
    {
        // Only a variant holding a list or map can own the value (as one of its elements or names): then the value
        // is copied out before the old contents go. Otherwise it is copied once, so nested values cost one copy per
        // level.
        if (type_ == VAR_VARIANTVECTOR || type_ == VAR_VARIANTMAP || type_ == VAR_STRINGVECTOR ||
            type_ == VAR_RESOURCEREFLIST || type_ == VAR_RESOURCEREF)
        {
            T copy(value);
            SetType(type);
            As<T>() = copy;
            return *this;
        }
        SetType(type);
        As<T>() = value;
        return *this;
    }

    VariantType type_;
    unsigned char storage_[VALUE_SIZE + VALUE_ALIGNMENT - alignof(VariantType)];
};

/// By element count: 1 Float, 2 Vector2, 3 Vector3, 4 Vector4, 9 Matrix3, 12 Matrix3x4, 16 Matrix4; else empty.
Variant ToVectorVariant(const char* source);
Variant ToVectorVariant(const String& source);

}
