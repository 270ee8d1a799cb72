/*
 * Builds typed values from the raw bytes a stream delivers through Read. Fixed-size values cut off
 * by the end of the stream are completed with zero bytes, and element counts are checked against
 * the bytes left before containers are sized. Variants recurse through vectors and maps, which
 * share one depth counter. Since no error is returned, a caller who must notice truncated data has
 * to check the stream itself.
 */
#include "Rudi3R/IO/Deserializer.h"

namespace Rudi3R
{

void Deserializer::ReadZeroFilled(void* dest, unsigned size)
{
    // If 16 bytes are wanted and 10 arrive, the last 6 are cleared. The callers pass uninitialised
    // arrays and depend on this.
    unsigned got = Read(dest, size);
    if (got < size)
        memset(static_cast<unsigned char*>(dest) + got, 0, size - got);
}

IntRect Deserializer::ReadIntRect()
{
    int values[4];
    ReadZeroFilled(values, sizeof values);
    return IntRect(values[0], values[1], values[2], values[3]);
}

IntVector2 Deserializer::ReadIntVector2()
{
    int values[2];
    ReadZeroFilled(values, sizeof values);
    return IntVector2(values[0], values[1]);
}

Rect Deserializer::ReadRect()
{
    float values[4];
    ReadZeroFilled(values, sizeof values);
    return Rect(values[0], values[1], values[2], values[3]);
}

BoundingBox Deserializer::ReadBoundingBox()
{
    float values[6];
    ReadZeroFilled(values, sizeof values);
    // The first three floats are the minimum corner, the next three the maximum.
    return BoundingBox(Vector3(values), Vector3(values + 3));
}

unsigned Deserializer::ReadNetID()
{
    // Three bytes go into a four-byte value, and starting from 0 keeps the remaining byte defined.
    // On a little-endian machine the bytes 1, 2, 3 give 1 + 512 + 196608 = 197121.
    unsigned value = 0;
    Read(&value, 3);
    return value;
}

Vector3 Deserializer::ReadPackedVector3(float maxAbsCoord)
{
    // maxAbsCoord must equal the value used for packing, as it sets the scale: with 100, a stored
    // 32767 reads as 100 and 16384 as about 50.002.
    float invV = maxAbsCoord / 32767.0f;
    short coords[3];
    ReadZeroFilled(coords, sizeof coords);
    return Vector3(coords[0] * invV, coords[1] * invV, coords[2] * invV);
}

Quaternion Deserializer::ReadPackedQuaternion()
{
    short coords[4];
    ReadZeroFilled(coords, sizeof coords);
    const float q = 1.0f / 32767.0f;
    Quaternion ret(coords[0] * q, coords[1] * q, coords[2] * q, coords[3] * q);
    // Rounding each component to 16 bits leaves the length slightly off 1, which this corrects.
    ret.Normalize();
    return ret;
}

// The zero byte is consumed but not returned. A stream that ends first yields the characters read
// so far, without any sign of the missing terminator.
String Deserializer::ReadString()
{
    String ret;
    while (!IsEof())
    {
        char c = (char)ReadUByte();
        if (!c)
            break;
        ret += c;
    }
    return ret;
}

String Deserializer::ReadFileID()
{
    char id[4];
    ReadZeroFilled(id, 4);
    // The length is given because the four bytes have no terminating zero.
    return String(id, 4);
}

// The low seven bits come first, and a set top bit announces another byte: 0xAC 0x02 gives 44 + (2
// << 7) = 300. The fourth byte has no such flag and counts whole, so the largest value has 21 + 8
// = 29 bits.
unsigned Deserializer::ReadVLE()
{
    unsigned char byte = ReadUByte();
    unsigned ret = byte & 0x7f;
    if (byte < 0x80)
        return ret;
    byte = ReadUByte();
    ret |= ((unsigned)(byte & 0x7f)) << 7;
    if (byte < 0x80)
        return ret;
    byte = ReadUByte();
    ret |= ((unsigned)(byte & 0x7f)) << 14;
    if (byte < 0x80)
        return ret;
    byte = ReadUByte();
    ret |= ((unsigned)byte) << 21;
    return ret;
}

unsigned Deserializer::ReadCount()
{
    unsigned count = ReadVLE();
    // Every element takes at least one byte: a larger count can only come from a damaged or hostile stream.
    if (count > GetRemaining())
    {
        // Moving to the end keeps the bytes after a bad count from being read as other values. A
        // count of 1000 with 20 bytes left ends here and returns 0.
        Seek(GetSize());
        return 0;
    }
    return count;
}

PODVector<unsigned char> Deserializer::ReadBuffer()
{
    PODVector<unsigned char> ret;
    unsigned size = ReadCount();
    // ReadCount has already limited the size to the bytes left, so a false length cannot cause a
    // huge allocation.
    ret.Resize(size);
    if (size)
        ReadZeroFilled(ret.Buffer(), size);
    return ret;
}

ResourceRef Deserializer::ReadResourceRef()
{
    ResourceRef ret;
    ret.type_ = ReadStringHash();
    ret.name_ = ReadString();
    return ret;
}

ResourceRefList Deserializer::ReadResourceRefList()
{
    ResourceRefList ret;
    ret.type_ = ReadStringHash();
    unsigned count = ReadCount();
    // Each name takes at least its zero byte, which is why the one-byte minimum in ReadCount suits
    // this list.
    ret.names_.Resize(count);
    for (unsigned i = 0; i < count; ++i)
        ret.names_[i] = ReadString();
    return ret;
}

StringVector Deserializer::ReadStringVector()
{
    StringVector ret;
    unsigned count = ReadCount();
    ret.Resize(count);
    for (unsigned i = 0; i < count; ++i)
        ret[i] = ReadString();
    return ret;
}

Variant Deserializer::ReadVariant()
{
    // A byte past the known types is no VariantType at all: it reads as empty and leaves the data after it unread.
    unsigned type = ReadUByte();
    if (type >= MAX_VAR_TYPES)
        return Variant();
    // The type byte is consumed by now; the overload reads only the value, and also serves callers
    // who know the type from elsewhere.
    return ReadVariant((VariantType)type);
}

Variant Deserializer::ReadVariant(VariantType type)
{
    switch (type)
    {
    case VAR_INT: return Variant(ReadInt());
    case VAR_BOOL: return Variant(ReadBool());
    case VAR_FLOAT: return Variant(ReadFloat());
    case VAR_VECTOR2: return Variant(ReadVector2());
    case VAR_VECTOR3: return Variant(ReadVector3());
    case VAR_VECTOR4: return Variant(ReadVector4());
    case VAR_QUATERNION: return Variant(ReadQuaternion());
    case VAR_COLOR: return Variant(ReadColor());
    case VAR_STRING: return Variant(ReadString());
    case VAR_BUFFER: return Variant(ReadBuffer());
    // Pointers come back as null void pointers.
    case VAR_VOIDPTR:
    case VAR_PTR:
        // The stored four bytes mean nothing to this process, but they must be skipped so that the
        // next value starts at the right place.
        ReadUInt();
        return Variant((void*)nullptr);
    case VAR_RESOURCEREF: return Variant(ReadResourceRef());
    case VAR_RESOURCEREFLIST: return Variant(ReadResourceRefList());
    case VAR_VARIANTVECTOR: return Variant(ReadVariantVector());
    case VAR_STRINGVECTOR: return Variant(ReadStringVector());
    case VAR_VARIANTMAP: return Variant(ReadVariantMap());
    case VAR_INTRECT: return Variant(ReadIntRect());
    case VAR_INTVECTOR2: return Variant(ReadIntVector2());
    case VAR_MATRIX3: return Variant(ReadMatrix3());
    case VAR_MATRIX3X4: return Variant(ReadMatrix3x4());
    case VAR_MATRIX4: return Variant(ReadMatrix4());
    case VAR_DOUBLE: return Variant(ReadDouble());
    // A type without a case above consumes no bytes and gives an empty variant.
    default: return Variant();
    }
}

VariantVector Deserializer::ReadVariantVector()
{
    VariantVector ret;
    // Nesting beyond the limit (only a hostile stream goes that deep) reads as empty instead of exhausting the stack.
    if (variantDepth_ >= MAX_VARIANT_DEPTH)
    {
        // The nested data is not parsed, so its end is unknown; skipping to the end of the stream
        // avoids reading it as something else.
        Seek(GetSize());
        return ret;
    }
    // Counted in a member because the recursion runs through ReadVariant and may alternate between
    // vectors and maps. Each path that increments it must decrement it again, or later reads on
    // this stream would reach the limit too early.
    ++variantDepth_;
    unsigned count = ReadCount();
    ret.Resize(count);
    for (unsigned i = 0; i < count; ++i)
        ret[i] = ReadVariant();
    --variantDepth_;
    return ret;
}

VariantMap Deserializer::ReadVariantMap()
{
    VariantMap ret;
    // The same limit and counter as for vectors, so a map inside a vector counts as two levels.
    if (variantDepth_ >= MAX_VARIANT_DEPTH)
    {
        Seek(GetSize());
        return ret;
    }
    ++variantDepth_;
    unsigned count = ReadCount();
    for (unsigned i = 0; i < count; ++i)
    {
        // The key gets its own statement because it precedes the value in the stream; in one
        // expression the value could be read first. A repeated key keeps the last value.
        StringHash key = ReadStringHash();
        ret[key] = ReadVariant();
    }
    --variantDepth_;
    return ret;
}

// Accepts LF, CR and CR LF as line ends and returns none of them. An empty result may be a blank
// line or the end of the stream, which IsEof tells apart.
String Deserializer::ReadLine()
{
    String ret;
    while (!IsEof())
    {
        char c = (char)ReadUByte();
        if (c == 10)
            break;
        if (c == 13)
        {
            if (!IsEof())
            {
                char next = (char)ReadUByte();
                // After a lone CR the byte just read belongs to the next line and is given back:
                // "ab", CR, "cd" reads as "ab" and then "cd".
                if (next != 10)
                    Seek(position_ - 1);
            }
            break;
        }
        ret += c;
    }
    return ret;
}

}
