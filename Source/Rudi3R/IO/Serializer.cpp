#include "Rudi3R/IO/Serializer.h"

namespace Rudi3R
{

bool Serializer::WritePackedVector3(const Vector3& value, float maxAbsCoord)
{
    float scale = 32767.0f / maxAbsCoord;
    short coords[3];
    const float* components = value.Data();
    for (unsigned i = 0; i < 3; ++i)
        coords[i] = (short)(Clamp(components[i], -maxAbsCoord, maxAbsCoord) * scale + 0.5f);
    return Write(coords, sizeof coords) == sizeof coords;
}

bool Serializer::WritePackedQuaternion(const Quaternion& value)
{
    Quaternion normalized = value.Normalized();
    short components[4];
    for (unsigned i = 0; i < 4; ++i)
    {
        float c = normalized.Data()[i];
        if (c < -1.0f)
            components[i] = -32766;
        else if (c > 1.0f)
            components[i] = 32767;
        else
            components[i] = (short)(c * 32767.0f + 0.5f);
    }
    return Write(components, sizeof components) == sizeof components;
}

bool Serializer::WriteString(const String& value)
{
    // Up to the first zero byte: a string with an embedded zero is cut there.
    const char* chars = value.CString();
    unsigned length = (unsigned)strlen(chars);
    return Write(chars, length + 1) == length + 1;
}

bool Serializer::WriteFileID(const String& value)
{
    char id[4] = {' ', ' ', ' ', ' '};
    for (unsigned i = 0; i < value.Length() && i < 4; ++i)
        id[i] = value[i];
    return Write(id, 4) == 4;
}

bool Serializer::WriteVLE(unsigned value)
{
    unsigned char data[4];
    unsigned size;
    if (value < 0x80)
    {
        data[0] = (unsigned char)value;
        size = 1;
    }
    else if (value < 0x4000)
    {
        data[0] = (unsigned char)((value & 0x7f) | 0x80);
        data[1] = (unsigned char)(value >> 7);
        size = 2;
    }
    else if (value < 0x200000)
    {
        data[0] = (unsigned char)((value & 0x7f) | 0x80);
        data[1] = (unsigned char)(((value >> 7) & 0x7f) | 0x80);
        data[2] = (unsigned char)(value >> 14);
        size = 3;
    }
    else
    {
        data[0] = (unsigned char)((value & 0x7f) | 0x80);
        data[1] = (unsigned char)(((value >> 7) & 0x7f) | 0x80);
        data[2] = (unsigned char)(((value >> 14) & 0x7f) | 0x80);
        data[3] = (unsigned char)(value >> 21);
        size = 4;
    }
    return Write(data, size) == size;
}

bool Serializer::WriteBuffer(const PODVector<unsigned char>& value)
{
    bool success = WriteVLE(value.Size());
    if (value.Size())
        success &= Write(value.Buffer(), value.Size()) == value.Size();
    return success;
}

bool Serializer::WriteResourceRef(const ResourceRef& value)
{
    bool success = WriteStringHash(value.type_);
    success &= WriteString(value.name_);
    return success;
}

bool Serializer::WriteResourceRefList(const ResourceRefList& value)
{
    bool success = WriteStringHash(value.type_);
    success &= WriteVLE(value.names_.Size());
    for (const String& name : value.names_)
        success &= WriteString(name);
    return success;
}

bool Serializer::WriteStringVector(const StringVector& value)
{
    bool success = WriteVLE(value.Size());
    for (const String& item : value)
        success &= WriteString(item);
    return success;
}

bool Serializer::WriteVariant(const Variant& value)
{
    bool success = WriteUByte((unsigned char)value.GetType());
    success &= WriteVariantData(value);
    return success;
}

bool Serializer::WriteVariantData(const Variant& value)
{
    switch (value.GetType())
    {
    case VAR_NONE: return true;
    case VAR_INT: return WriteInt(value.GetInt());
    case VAR_BOOL: return WriteBool(value.GetBool());
    case VAR_FLOAT: return WriteFloat(value.GetFloat());
    case VAR_VECTOR2: return WriteVector2(value.GetVector2());
    case VAR_VECTOR3: return WriteVector3(value.GetVector3());
    case VAR_VECTOR4: return WriteVector4(value.GetVector4());
    case VAR_QUATERNION: return WriteQuaternion(value.GetQuaternion());
    case VAR_COLOR: return WriteColor(value.GetColor());
    case VAR_STRING: return WriteString(value.GetString());
    case VAR_BUFFER: return WriteBuffer(value.GetBuffer());
    // Pointers are not written: four zero bytes stand for a null pointer.
    case VAR_VOIDPTR:
    case VAR_PTR: return WriteUInt(0);
    case VAR_RESOURCEREF: return WriteResourceRef(value.GetResourceRef());
    case VAR_RESOURCEREFLIST: return WriteResourceRefList(value.GetResourceRefList());
    case VAR_VARIANTVECTOR: return WriteVariantVector(value.GetVariantVector());
    case VAR_STRINGVECTOR: return WriteStringVector(value.GetStringVector());
    case VAR_VARIANTMAP: return WriteVariantMap(value.GetVariantMap());
    case VAR_INTRECT: return WriteIntRect(value.GetIntRect());
    case VAR_INTVECTOR2: return WriteIntVector2(value.GetIntVector2());
    case VAR_MATRIX3: return WriteMatrix3(value.GetMatrix3());
    case VAR_MATRIX3X4: return WriteMatrix3x4(value.GetMatrix3x4());
    case VAR_MATRIX4: return WriteMatrix4(value.GetMatrix4());
    case VAR_DOUBLE: return WriteDouble(value.GetDouble());
    default: return false;
    }
}

bool Serializer::WriteVariantVector(const VariantVector& value)
{
    bool success = WriteVLE(value.Size());
    for (const Variant& item : value)
        success &= WriteVariant(item);
    return success;
}

bool Serializer::WriteVariantMap(const VariantMap& value)
{
    bool success = WriteVLE(value.Size());
    for (VariantMap::ConstIterator i = value.Begin(); i != value.End(); ++i)
    {
        success &= WriteStringHash(i->first_);
        success &= WriteVariant(i->second_);
    }
    return success;
}

bool Serializer::WriteLine(const String& value)
{
    bool success = Write(value.CString(), value.Length()) == value.Length();
    success &= WriteUByte(13);
    success &= WriteUByte(10);
    return success;
}

}
