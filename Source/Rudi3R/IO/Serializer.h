#pragma once

#include "Rudi3R/Core/Variant.h"
#include "Rudi3R/Math/BoundingBox.h"

namespace Rudi3R
{

/// Output stream: one primitive (Write) and the typed writers every binary engine format is built from. Values are
/// little-endian; floats keep their IEEE bit patterns. A writer returns true when every byte it needs was written.
class Serializer
{
public:
    virtual ~Serializer() {}
    /// Writes up to size bytes and returns how many were written.
    virtual unsigned Write(const void* data, unsigned size) = 0;

    bool WriteInt(int value) { return WriteRaw(value); }
    bool WriteInt64(long long value) { return WriteRaw(value); }
    bool WriteShort(short value) { return WriteRaw(value); }
    bool WriteByte(signed char value) { return WriteRaw(value); }
    bool WriteUInt(unsigned value) { return WriteRaw(value); }
    bool WriteUInt64(unsigned long long value) { return WriteRaw(value); }
    bool WriteUShort(unsigned short value) { return WriteRaw(value); }
    bool WriteUByte(unsigned char value) { return WriteRaw(value); }
    bool WriteBool(bool value) { return WriteUByte(value ? 1 : 0); }
    bool WriteFloat(float value) { return WriteRaw(value); }
    bool WriteDouble(double value) { return WriteRaw(value); }
    bool WriteIntRect(const IntRect& value) { return WriteBytes(value.Data(), 16); }
    bool WriteIntVector2(const IntVector2& value) { return WriteBytes(value.Data(), 8); }
    bool WriteRect(const Rect& value) { return WriteBytes(value.min_.Data(), 8) && WriteBytes(value.max_.Data(), 8); }
    bool WriteVector2(const Vector2& value) { return WriteBytes(value.Data(), 8); }
    bool WriteVector3(const Vector3& value) { return WriteBytes(value.Data(), 12); }
    bool WriteVector4(const Vector4& value) { return WriteBytes(value.Data(), 16); }
    bool WriteQuaternion(const Quaternion& value) { return WriteBytes(value.Data(), 16); }
    bool WriteColor(const Color& value) { return WriteBytes(value.Data(), 16); }
    bool WriteMatrix3(const Matrix3& value) { return WriteBytes(value.Data(), 36); }
    bool WriteMatrix3x4(const Matrix3x4& value) { return WriteBytes(value.Data(), 48); }
    bool WriteMatrix4(const Matrix4& value) { return WriteBytes(value.Data(), 64); }
    bool WriteBoundingBox(const BoundingBox& value)
    {
        return WriteBytes(value.min_.Data(), 12) && WriteBytes(value.max_.Data(), 12);
    }
    bool WriteStringHash(const StringHash& value) { return WriteUInt(value.Value()); }
    /// Bits 0 to 23, low byte first.
    bool WriteNetID(unsigned value) { return WriteBytes(&value, 3); }
    /// Each coordinate clamped to +-maxAbsCoord and scaled to a signed 16-bit integer.
    bool WritePackedVector3(const Vector3& value, float maxAbsCoord);
    /// The normalised quaternion, each component as a signed 16-bit integer (w first).
    bool WritePackedQuaternion(const Quaternion& value);
    /// The characters up to the first zero byte, then a zero byte.
    bool WriteString(const String& value);
    /// Four characters, padded with spaces.
    bool WriteFileID(const String& value);
    /// 1 to 4 bytes; bits 29 to 31 are not stored.
    bool WriteVLE(unsigned value);
    bool WriteBuffer(const PODVector<unsigned char>& value);
    bool WriteResourceRef(const ResourceRef& value);
    bool WriteResourceRefList(const ResourceRefList& value);
    bool WriteStringVector(const StringVector& value);
    /// The type byte, then the data.
    bool WriteVariant(const Variant& value);
    /// The data alone; false for an unknown type.
    bool WriteVariantData(const Variant& value);
    bool WriteVariantVector(const VariantVector& value);
    bool WriteVariantMap(const VariantMap& value);
    /// The full string, then CR LF.
    bool WriteLine(const String& value);

private:
    bool WriteBytes(const void* data, unsigned size) { return Write(data, size) == size; }
    template <class T> bool WriteRaw(T value) { return WriteBytes(&value, sizeof value); }
};

}
