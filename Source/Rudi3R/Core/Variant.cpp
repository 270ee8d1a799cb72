/*
 * Implements a value that holds one of many types in one fixed block of storage. SetType is the
 * hub: it destroys the held value and constructs an empty one of the new type, and assignments go
 * through it so that type_ and the storage agree. Strings, containers and weak pointers are built
 * inside the storage, while the three matrix types live on the heap with their pointer in the
 * storage. Getters look at type_ before they touch the storage and answer a mismatch with a
 * neutral value. FromString and ToString connect this to the text parsers.
 */
#include "Rudi3R/Core/Variant.h"

#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Core/ValueParsers.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

namespace Rudi3R
{

// Placement new in SetType checks no size, so a type that outgrew the storage would overwrite what
// follows it. These asserts turn that into a build error.
static_assert(sizeof(VariantMap) <= Variant::VALUE_SIZE, "a VariantMap fits the variant's storage");
static_assert(sizeof(ResourceRefList) <= Variant::VALUE_SIZE, "a ResourceRefList fits the variant's storage");
static_assert(alignof(VariantMap) <= Variant::VALUE_ALIGNMENT && alignof(WeakPtr<RefCounted>) <= Variant::VALUE_ALIGNMENT &&
                  alignof(double) <= Variant::VALUE_ALIGNMENT && alignof(String) <= Variant::VALUE_ALIGNMENT,
              "every held value is placed at the variant's value alignment");
// Values such as double may need more than the 4 bytes the variant itself guarantees, so the place
// of the value can differ from one variant to another. Take the address from Storage() or As, and
// do not assume a common offset.
static_assert(alignof(Variant) == 4, "a variant lives wherever the script engine places a value (4-byte steps)");
static_assert(sizeof(Quaternion) == sizeof(Color), "Color and Vector4 share the storage layout");

// Shared fallbacks: getters that return a reference hand these out when the type does not match,
// so the reference stays valid after the call.
const Variant Variant::EMPTY;
const PODVector<unsigned char> Variant::emptyBuffer;
const ResourceRef Variant::emptyResourceRef;
const ResourceRefList Variant::emptyResourceRefList;
const VariantMap Variant::emptyVariantMap;
const VariantVector Variant::emptyVariantVector;
const StringVector Variant::emptyStringVector;

namespace
{

// The order must follow the numbers of VariantType: GetTypeName indexes with the type, and
// GetTypeFromName casts the found index back. The assert below checks the count but not the order,
// so a new type needs its name at the matching place. The null ends the search.
const char* typeNames[] = {"None", "Int", "Bool", "Float", "Vector2", "Vector3", "Vector4", "Quaternion", "Color",
                           "String", "Buffer", "VoidPtr", "ResourceRef", "ResourceRefList", "VariantVector",
                           "VariantMap", "IntRect", "IntVector2", "Ptr", "Matrix3", "Matrix3x4", "Matrix4",
                           "Double", "StringVector", nullptr};
static_assert(sizeof typeNames / sizeof typeNames[0] == MAX_VAR_TYPES + 1, "one name per type and the end marker");

}

// Setting the type already held keeps the value, so this does not serve to clear a variant. A real
// change ends the old value, and references or pointers into it become invalid. After a change to
// a plain type the storage holds no meaningful value until the caller writes one.
void Variant::SetType(VariantType newType)
{
    if (type_ == newType)
        return;

    // Values placed in the storage need an explicit destructor call, since the storage itself
    // knows nothing of them; matrices are deleted as heap objects. A new type that owns something
    // needs a case here and in the switch below.
    switch (type_)
    {
    case VAR_STRING: As<String>().~String(); break;
    case VAR_BUFFER: As<PODVector<unsigned char>>().~PODVector<unsigned char>(); break;
    case VAR_RESOURCEREF: As<ResourceRef>().~ResourceRef(); break;
    case VAR_RESOURCEREFLIST: As<ResourceRefList>().~ResourceRefList(); break;
    case VAR_VARIANTVECTOR: As<VariantVector>().~VariantVector(); break;
    case VAR_STRINGVECTOR: As<StringVector>().~StringVector(); break;
    case VAR_VARIANTMAP: As<VariantMap>().~VariantMap(); break;
    case VAR_PTR: As<WeakPtr<RefCounted>>().~WeakPtr<RefCounted>(); break;
    case VAR_MATRIX3: delete HeapAs<Matrix3>(); break;
    case VAR_MATRIX3X4: delete HeapAs<Matrix3x4>(); break;
    case VAR_MATRIX4: delete HeapAs<Matrix4>(); break;
    default: break;
    }

    type_ = newType;

    // Constructs a real empty object, so that the assignments which follow, such as As<T>() =
    // value, work on a live object and not on raw bytes.
    switch (type_)
    {
    case VAR_STRING: new (Storage()) String(); break;
    case VAR_BUFFER: new (Storage()) PODVector<unsigned char>(); break;
    case VAR_RESOURCEREF: new (Storage()) ResourceRef(); break;
    case VAR_RESOURCEREFLIST: new (Storage()) ResourceRefList(); break;
    case VAR_VARIANTVECTOR: new (Storage()) VariantVector(); break;
    case VAR_STRINGVECTOR: new (Storage()) StringVector(); break;
    case VAR_VARIANTMAP: new (Storage()) VariantMap(); break;
    case VAR_PTR: new (Storage()) WeakPtr<RefCounted>(); break;
    case VAR_MATRIX3: As<void*>() = new Matrix3(); break;
    case VAR_MATRIX3X4: As<void*>() = new Matrix3x4(); break;
    case VAR_MATRIX4: As<void*>() = new Matrix4(); break;
    default: break;
    }
}

Variant& Variant::operator=(const Variant& rhs)
{
    if (&rhs == this)
        return *this;
    // The source may be an element of this variant's own vector or map, which the type change would destroy.
    if (type_ == VAR_VARIANTVECTOR || type_ == VAR_VARIANTMAP)
    {
        // Takes the source out first, clears, then assigns again. The type is VAR_NONE by then, so
        // the second call does not enter this branch. With v = v.GetVariantVector()[0] the element
        // would otherwise be gone before it was read.
        Variant copy(rhs);
        SetType(VAR_NONE);
        return *this = copy;
    }
    // The static type of each As<T>() picks the matching assignment overload, which sets the type
    // and takes over the value.
    switch (rhs.type_)
    {
    case VAR_STRING: return *this = rhs.As<String>();
    case VAR_BUFFER: return *this = rhs.As<PODVector<unsigned char>>();
    case VAR_RESOURCEREF: return *this = rhs.As<ResourceRef>();
    case VAR_RESOURCEREFLIST: return *this = rhs.As<ResourceRefList>();
    case VAR_VARIANTVECTOR: return *this = rhs.As<VariantVector>();
    case VAR_STRINGVECTOR: return *this = rhs.As<StringVector>();
    case VAR_VARIANTMAP: return *this = rhs.As<VariantMap>();
    case VAR_PTR:
    {
        // Same object and record: nothing; otherwise share the source's weak reference.
        WeakPtr<RefCounted> copy(rhs.As<WeakPtr<RefCounted>>());
        SetType(VAR_PTR);
        As<WeakPtr<RefCounted>>() = copy;
        return *this;
    }
    case VAR_MATRIX3: return *this = *rhs.HeapAs<Matrix3>();
    case VAR_MATRIX3X4: return *this = *rhs.HeapAs<Matrix3x4>();
    case VAR_MATRIX4: return *this = *rhs.HeapAs<Matrix4>();
    default:
        // Reached by the types without a destructor, VAR_NONE included. A type that owns memory
        // must get its own case above, or two variants would own the same block after the byte
        // copy.
        SetType(rhs.type_);
        // Plain values only: the two variants may hold them at different offsets.
        memcpy(Storage(), rhs.Storage(), VALUE_SIZE);
        return *this;
    }
}

Variant& Variant::operator=(int rhs)
{
    // SetType comes before the write in these assignments: it first ends a held string, container
    // or matrix, whose memory would leak if the bytes were simply overwritten.
    SetType(VAR_INT);
    As<int>() = rhs;
    return *this;
}

Variant& Variant::operator=(bool rhs)
{
    SetType(VAR_BOOL);
    As<bool>() = rhs;
    return *this;
}

Variant& Variant::operator=(float rhs)
{
    SetType(VAR_FLOAT);
    As<float>() = rhs;
    return *this;
}

Variant& Variant::operator=(double rhs)
{
    SetType(VAR_DOUBLE);
    As<double>() = rhs;
    return *this;
}

Variant& Variant::operator=(void* rhs)
{
    SetType(VAR_VOIDPTR);
    // Stores the bare address: the variant neither owns the target nor notices when it is
    // destroyed.
    As<void*>() = rhs;
    return *this;
}

Variant& Variant::operator=(RefCounted* rhs)
{
    SetType(VAR_PTR);
    // Held weakly, so the variant does not keep the object alive; once the object is destroyed,
    // GetVoidPtr gives null.
    As<WeakPtr<RefCounted>>() = rhs;
    return *this;
}

Variant& Variant::operator=(const VariantMap& rhs)
{
    // Assigning a variant its own map, as in v = v.GetVariantMap(), ends here without touching it.
    if (type_ == VAR_VARIANTMAP && &As<VariantMap>() == &rhs)
        return *this;
    return Store(VAR_VARIANTMAP, rhs);
}

Variant& Variant::operator=(const Matrix3& rhs)
{
    // rhs may be the matrix this variant holds, or lie in a container it holds, which SetType
    // would destroy; hence the copy first. If the variant already holds a Matrix3, SetType does
    // nothing and the existing heap block is reused.
    Matrix3 copy(rhs);
    SetType(VAR_MATRIX3);
    *HeapAs<Matrix3>() = copy;
    return *this;
}

Variant& Variant::operator=(const Matrix3x4& rhs)
{
    // Copied before SetType for the same reason as in the Matrix3 overload.
    Matrix3x4 copy(rhs);
    SetType(VAR_MATRIX3X4);
    *HeapAs<Matrix3x4>() = copy;
    return *this;
}

Variant& Variant::operator=(const Matrix4& rhs)
{
    Matrix4 copy(rhs);
    SetType(VAR_MATRIX4);
    *HeapAs<Matrix4>() = copy;
    return *this;
}

void Variant::SetBuffer(const void* data, unsigned size)
{
    // A null pointer with a size counts as no data and gives an empty buffer.
    if (size && !data)
        size = 0;
    // The bytes are gathered in a local vector before the variant changes, so data may point into
    // the buffer this variant holds. memcpy is skipped for size 0 because it requires valid
    // pointers even then.
    PODVector<unsigned char> bytes;
    bytes.Resize(size);
    if (size)
        memcpy(bytes.Buffer(), data, size);
    *this = bytes;
}

void Variant::FromString(VariantType type, const char* value)
{
    // The return type of each parser picks the assignment overload and with it the new type.
    // Unusable text still sets the type, with the parser's neutral value: "abc" as VAR_INT gives
    // 0, "1 0" as VAR_COLOR gives white. VAR_RESOURCEREF is the exception.
    switch (type)
    {
    case VAR_INT: *this = ToInt(value); break;
    case VAR_BOOL: *this = ToBool(value); break;
    case VAR_FLOAT: *this = ToFloat(value); break;
    case VAR_DOUBLE: *this = ToDouble(value); break;
    case VAR_VECTOR2: *this = ToVector2(value); break;
    case VAR_VECTOR3: *this = ToVector3(value); break;
    // Called without allowMissingCoords, so fewer than four elements give the zero vector.
    case VAR_VECTOR4: *this = ToVector4(value); break;
    case VAR_QUATERNION: *this = ToQuaternion(value); break;
    case VAR_COLOR: *this = ToColor(value); break;
    case VAR_INTRECT: *this = ToIntRect(value); break;
    case VAR_INTVECTOR2: *this = ToIntVector2(value); break;
    case VAR_MATRIX3: *this = ToMatrix3(value); break;
    case VAR_MATRIX3X4: *this = ToMatrix3x4(value); break;
    case VAR_MATRIX4: *this = ToMatrix4(value); break;
    case VAR_STRING: *this = String(value); break;
    case VAR_BUFFER:
    {
        PODVector<unsigned char> bytes;
        StringToBuffer(bytes, value);
        *this = bytes;
        break;
    }
    // Addresses are not read from text; both pointer types become null whatever the text says,
    // which matches the "0" that ToString writes for them.
    case VAR_VOIDPTR: *this = (void*)nullptr; break;
    case VAR_PTR: *this = (RefCounted*)nullptr; break;
    case VAR_RESOURCEREF:
    {
        // Exactly two non-empty parts; anything else keeps the previous type and value.
        StringVector values = String::Split(value, ';');
        // "Material;Box.xml" stores the hash of "Material" and the name "Box.xml".
        if (values.Size() == 2)
            *this = ResourceRef(StringHash(values[0]), values[1]);
        break;
    }
    case VAR_RESOURCEREFLIST:
    {
        StringVector values = String::Split(value, ';', true);
        ResourceRefList list;
        // The first part gives the type and the others become names in their order, so
        // "Material;a;b" holds two names. Unlike the single reference, the list is assigned in
        // every case, empty if the text yields no parts.
        if (values.Size() >= 1)
        {
            list.type_ = StringHash(values[0]);
            for (unsigned i = 1; i < values.Size(); ++i)
                list.names_.Push(values[i]);
        }
        *this = list;
        break;
    }
    // Vectors and maps of variants and string vectors have no text form here and leave the variant
    // empty, as does an unknown type.
    default: SetType(VAR_NONE); break;
    }
}

int Variant::GetInt() const
{
    // Int, float and double convert into each other in the numeric getters; every other type, bool
    // included, gives 0.
    switch (type_)
    {
    case VAR_INT: return As<int>();
    case VAR_FLOAT: return TruncateToInt(As<float>());
    case VAR_DOUBLE: return TruncateToInt(As<double>());
    default: return 0;
    }
}

unsigned Variant::GetUInt() const
{
    switch (type_)
    {
    // Reinterprets the stored int modulo 2^32, so -1 reads as 4294967295.
    case VAR_INT: return (unsigned)As<int>();
    case VAR_FLOAT: return TruncateToUInt(As<float>());
    case VAR_DOUBLE: return TruncateToUInt(As<double>());
    default: return 0;
    }
}

float Variant::GetFloat() const
{
    switch (type_)
    {
    case VAR_FLOAT: return As<float>();
    case VAR_DOUBLE:
        // Narrowing beyond the float range is undefined: saturate to the infinities as IEEE rounding would.
        if (As<double>() > FLT_MAX)
            return HUGE_VALF;
        if (As<double>() < -FLT_MAX)
            return -HUGE_VALF;
        // NaN passes both range tests and stays NaN.
        return (float)As<double>();
    // Floats hold whole numbers exactly up to 2^24, so 16777217 comes back as 16777216.
    case VAR_INT: return (float)As<int>();
    default: return 0.0f;
    }
}

double Variant::GetDouble() const
{
    switch (type_)
    {
    case VAR_DOUBLE: return As<double>();
    case VAR_FLOAT: return (double)As<float>();
    case VAR_INT: return (double)As<int>();
    default: return 0.0;
    }
}

void* Variant::GetVoidPtr() const
{
    if (type_ == VAR_VOIDPTR)
        return As<void*>();
    // Gives null once the object is gone, so an expired reference looks like a null pointer to
    // callers and to operator==.
    if (type_ == VAR_PTR)
        return As<WeakPtr<RefCounted>>().Get();
    return nullptr;
}

const VariantVector& Variant::GetVariantVector() const
{
    // The reference points into this variant and lasts until its value is replaced or its type
    // changes.
    return type_ == VAR_VARIANTVECTOR ? As<VariantVector>() : emptyVariantVector;
}

const VariantMap& Variant::GetVariantMap() const
{
    return type_ == VAR_VARIANTMAP ? As<VariantMap>() : emptyVariantMap;
}

// These forward to the named getters and share their conversions and fallbacks. They return by
// value: Get<VariantMap>() copies the whole map, while GetVariantMap() gives a reference.
template <> int Variant::Get<int>() const { return GetInt(); }
template <> unsigned Variant::Get<unsigned>() const { return GetUInt(); }
template <> StringHash Variant::Get<StringHash>() const { return GetStringHash(); }
template <> bool Variant::Get<bool>() const { return GetBool(); }
template <> float Variant::Get<float>() const { return GetFloat(); }
template <> double Variant::Get<double>() const { return GetDouble(); }
template <> Vector2 Variant::Get<Vector2>() const { return GetVector2(); }
template <> Vector3 Variant::Get<Vector3>() const { return GetVector3(); }
template <> Vector4 Variant::Get<Vector4>() const { return GetVector4(); }
template <> Quaternion Variant::Get<Quaternion>() const { return GetQuaternion(); }
template <> Color Variant::Get<Color>() const { return GetColor(); }
template <> String Variant::Get<String>() const { return GetString(); }
template <> IntRect Variant::Get<IntRect>() const { return GetIntRect(); }
template <> IntVector2 Variant::Get<IntVector2>() const { return GetIntVector2(); }
template <> PODVector<unsigned char> Variant::Get<PODVector<unsigned char>>() const { return GetBuffer(); }
template <> void* Variant::Get<void*>() const { return GetVoidPtr(); }
template <> RefCounted* Variant::Get<RefCounted*>() const { return GetPtr(); }
template <> Matrix3 Variant::Get<Matrix3>() const { return GetMatrix3(); }
template <> Matrix3x4 Variant::Get<Matrix3x4>() const { return GetMatrix3x4(); }
template <> Matrix4 Variant::Get<Matrix4>() const { return GetMatrix4(); }
template <> ResourceRef Variant::Get<ResourceRef>() const { return GetResourceRef(); }
template <> ResourceRefList Variant::Get<ResourceRefList>() const { return GetResourceRefList(); }
template <> VariantVector Variant::Get<VariantVector>() const { return GetVariantVector(); }
template <> StringVector Variant::Get<StringVector>() const { return GetStringVector(); }
template <> VariantMap Variant::Get<VariantMap>() const { return GetVariantMap(); }

bool Variant::IsZero() const
{
    // Tests for the neutral value of the type, which is not numerically zero for all: quaternions
    // and matrices compare with the identity, colours with white. A matrix full of zeros is thus
    // not "zero".
    switch (type_)
    {
    case VAR_INT: return As<int>() == 0;
    case VAR_BOOL: return As<bool>() == false;
    case VAR_FLOAT: return As<float>() == 0.0f;
    case VAR_DOUBLE: return As<double>() == 0.0;
    case VAR_VECTOR2: return As<Vector2>() == Vector2::ZERO;
    case VAR_VECTOR3: return As<Vector3>() == Vector3::ZERO;
    case VAR_VECTOR4: return As<Vector4>() == Vector4::ZERO;
    case VAR_QUATERNION: return As<Quaternion>() == Quaternion::IDENTITY;
    case VAR_COLOR: return As<Color>() == Color::WHITE;
    case VAR_STRING: return As<String>().Empty();
    case VAR_BUFFER: return As<PODVector<unsigned char>>().Empty();
    case VAR_VOIDPTR: return As<void*>() == nullptr;
    // The name alone decides; a reference with a type but no name counts as zero.
    case VAR_RESOURCEREF: return As<ResourceRef>().name_.Empty();
    case VAR_RESOURCEREFLIST:
    {
        // Zero when no name has text, so a list without names and a list of empty names are alike.
        for (const String& name : As<ResourceRefList>().names_)
        {
            if (!name.Empty())
                return false;
        }
        return true;
    }
    case VAR_VARIANTVECTOR: return As<VariantVector>().Empty();
    case VAR_STRINGVECTOR: return As<StringVector>().Empty();
    case VAR_VARIANTMAP: return As<VariantMap>().Empty();
    case VAR_INTRECT: return As<IntRect>() == IntRect::ZERO;
    case VAR_INTVECTOR2: return As<IntVector2>() == IntVector2::ZERO;
    // An expired reference counts as zero too.
    case VAR_PTR: return As<WeakPtr<RefCounted>>().Get() == nullptr;
    case VAR_MATRIX3: return *HeapAs<Matrix3>() == Matrix3::IDENTITY;
    case VAR_MATRIX3X4: return *HeapAs<Matrix3x4>() == Matrix3x4::IDENTITY;
    case VAR_MATRIX4: return *HeapAs<Matrix4>() == Matrix4::IDENTITY;
    // VAR_NONE ends here.
    default: return true;
    }
}

String Variant::ToString() const
{
    switch (type_)
    {
    case VAR_INT: return String(As<int>());
    case VAR_BOOL: return String(As<bool>());
    case VAR_FLOAT: return String(As<float>());
    case VAR_DOUBLE: return String(As<double>());
    case VAR_VECTOR2: return As<Vector2>().ToString();
    case VAR_VECTOR3: return As<Vector3>().ToString();
    case VAR_VECTOR4: return As<Vector4>().ToString();
    case VAR_QUATERNION: return As<Quaternion>().ToString();
    case VAR_COLOR: return As<Color>().ToString();
    case VAR_INTRECT: return As<IntRect>().ToString();
    case VAR_INTVECTOR2: return As<IntVector2>().ToString();
    case VAR_MATRIX3: return HeapAs<Matrix3>()->ToString();
    case VAR_MATRIX3X4: return HeapAs<Matrix3x4>()->ToString();
    case VAR_MATRIX4: return HeapAs<Matrix4>()->ToString();
    case VAR_STRING: return As<String>();
    case VAR_BUFFER:
    {
        // Written as decimal bytes, the form StringToBuffer reads back: the bytes 1 and 20 become
        // "1 20".
        const PODVector<unsigned char>& buffer = As<PODVector<unsigned char>>();
        String ret;
        BufferToString(ret, buffer.Buffer(), buffer.Size());
        return ret;
    }
    case VAR_VOIDPTR:
    case VAR_PTR: return "0";
    // Resource references, lists, vectors and maps give empty text, as does an empty variant.
    // FromString does read resource references, so their text must be built elsewhere.
    default: return String::EMPTY;
    }
}

bool Variant::operator==(const Variant& rhs) const
{
    // Pointers are compared by address before the types are, so a VAR_VOIDPTR and a VAR_PTR to the
    // same object are equal.
    if (type_ == VAR_VOIDPTR || type_ == VAR_PTR)
        return GetVoidPtr() == rhs.GetVoidPtr();
    if (type_ != rhs.type_)
        return false;
    // Both sides hold the same type from here on, so type_ alone says how to read rhs. Numbers of
    // different types have already been told apart: int 1 does not equal float 1.
    switch (type_)
    {
    case VAR_NONE: return true;
    case VAR_INT: return As<int>() == rhs.As<int>();
    case VAR_BOOL: return As<bool>() == rhs.As<bool>();
    // IEEE comparison: NaN differs from itself, so a variant holding it does not equal its own
    // copy.
    case VAR_FLOAT: return As<float>() == rhs.As<float>();
    case VAR_DOUBLE: return As<double>() == rhs.As<double>();
    case VAR_VECTOR2: return As<Vector2>() == rhs.As<Vector2>();
    case VAR_VECTOR3: return As<Vector3>() == rhs.As<Vector3>();
    case VAR_VECTOR4: return As<Vector4>() == rhs.As<Vector4>();
    case VAR_QUATERNION: return As<Quaternion>() == rhs.As<Quaternion>();
    case VAR_COLOR: return As<Color>() == rhs.As<Color>();
    case VAR_STRING: return As<String>() == rhs.As<String>();
    case VAR_BUFFER: return *this == rhs.As<PODVector<unsigned char>>();
    case VAR_RESOURCEREF: return As<ResourceRef>() == rhs.As<ResourceRef>();
    case VAR_RESOURCEREFLIST: return As<ResourceRefList>() == rhs.As<ResourceRefList>();
    case VAR_VARIANTVECTOR: return As<VariantVector>() == rhs.As<VariantVector>();
    case VAR_STRINGVECTOR: return As<StringVector>() == rhs.As<StringVector>();
    case VAR_VARIANTMAP: return As<VariantMap>() == rhs.As<VariantMap>();
    case VAR_INTRECT: return As<IntRect>() == rhs.As<IntRect>();
    case VAR_INTVECTOR2: return As<IntVector2>() == rhs.As<IntVector2>();
    // Compares the matrices, not the stored pointers, which differ between variants.
    case VAR_MATRIX3: return *HeapAs<Matrix3>() == *rhs.HeapAs<Matrix3>();
    case VAR_MATRIX3X4: return *HeapAs<Matrix3x4>() == *rhs.HeapAs<Matrix3x4>();
    case VAR_MATRIX4: return *HeapAs<Matrix4>() == *rhs.HeapAs<Matrix4>();
    default: return true;
    }
}

bool Variant::operator==(const PODVector<unsigned char>& rhs) const
{
    if (type_ != VAR_BUFFER)
        return false;
    const PODVector<unsigned char>& buffer = As<PODVector<unsigned char>>();
    // Equal sizes are established first, which keeps memcmp inside both buffers. Two empty buffers
    // are equal without calling it, as their pointers need not be valid.
    return buffer.Size() == rhs.Size() && (!rhs.Size() || memcmp(buffer.Buffer(), rhs.Buffer(), rhs.Size()) == 0);
}

bool Variant::operator==(const VariantMap& rhs) const
{
    return type_ == VAR_VARIANTMAP && As<VariantMap>() == rhs;
}

bool Variant::operator==(void* rhs) const
{
    if (type_ == VAR_VOIDPTR)
        return As<void*>() == rhs;
    if (type_ == VAR_PTR)
        return As<WeakPtr<RefCounted>>().Get() == rhs;
    return false;
}

String Variant::GetTypeName(VariantType type)
{
    // The cast turns a negative value into a large one, so a single comparison covers both ends of
    // the table.
    return (unsigned)type < MAX_VAR_TYPES ? String(typeNames[type]) : String::EMPTY;
}

VariantType Variant::GetTypeFromName(const String& typeName)
{
    return GetTypeFromName(typeName.CString());
}

VariantType Variant::GetTypeFromName(const char* typeName)
{
    // The search ignores case by default: "float" finds "Float" at index 3, which is the type's
    // number. An unknown name gives VAR_NONE.
    return (VariantType)GetStringListIndex(typeName, typeNames, VAR_NONE);
}

Variant ToVectorVariant(const char* source)
{
    Variant ret;
    // The element count alone picks the type. Four numbers give a Vector4, not a colour or
    // quaternion, and a count without a case, such as 0 or 5, leaves the result empty.
    switch (CountElements(source))
    {
    case 1: ret.FromString(VAR_FLOAT, source); break;
    case 2: ret.FromString(VAR_VECTOR2, source); break;
    case 3: ret.FromString(VAR_VECTOR3, source); break;
    case 4: ret.FromString(VAR_VECTOR4, source); break;
    case 9: ret.FromString(VAR_MATRIX3, source); break;
    case 12: ret.FromString(VAR_MATRIX3X4, source); break;
    case 16: ret.FromString(VAR_MATRIX4, source); break;
    default: break;
    }
    return ret;
}

Variant ToVectorVariant(const String& source)
{
    return ToVectorVariant(source.CString());
}

}
