#pragma once

#include "Rudi3R/Core/Variant.h"
#include "Rudi3R/Math/BoundingBox.h"

namespace Rudi3R
{

/// Input stream: Read and Seek, the position and size, and the typed readers matching Serializer's writers. Bytes a
/// truncated stream cannot deliver read as zero; a count-prefixed reader refuses a count larger than the bytes left
/// (every element takes at least one byte) and returns an empty value; variants nest at most MAX_VARIANT_DEPTH deep.
class Deserializer
{
public:
    /// Nesting of vectors and maps inside variants beyond this reads as an empty variant.
    static const unsigned MAX_VARIANT_DEPTH = 32;

    Deserializer() : position_(0), size_(0) {}
    explicit Deserializer(unsigned size) : position_(0), size_(size) {}
    virtual ~Deserializer() {}

    virtual unsigned Read(void* dest, unsigned size) = 0;
    virtual unsigned Seek(unsigned position) = 0;
    virtual const String& GetName() const { return String::EMPTY; }
    virtual unsigned GetChecksum() { return 0; }
    virtual bool IsEof() const { return position_ >= size_; }

    unsigned GetPosition() const { return position_; }
    unsigned GetSize() const { return size_; }
    unsigned GetRemaining() const { return size_ > position_ ? size_ - position_ : 0; }

    int ReadInt() { return ReadRaw<int>(); }
    long long ReadInt64() { return ReadRaw<long long>(); }
    short ReadShort() { return ReadRaw<short>(); }
    signed char ReadByte() { return ReadRaw<signed char>(); }
    unsigned ReadUInt() { return ReadRaw<unsigned>(); }
    unsigned long long ReadUInt64() { return ReadRaw<unsigned long long>(); }
    unsigned short ReadUShort() { return ReadRaw<unsigned short>(); }
    unsigned char ReadUByte() { return ReadRaw<unsigned char>(); }
    bool ReadBool() { return ReadUByte() != 0; }
    float ReadFloat() { return ReadRaw<float>(); }
    double ReadDouble() { return ReadRaw<double>(); }
    IntRect ReadIntRect();
    IntVector2 ReadIntVector2();
    Rect ReadRect();
    Vector2 ReadVector2() { return ReadFloats<Vector2, 2>(); }
    Vector3 ReadVector3() { return ReadFloats<Vector3, 3>(); }
    Vector4 ReadVector4() { return ReadFloats<Vector4, 4>(); }
    Quaternion ReadQuaternion() { return ReadFloats<Quaternion, 4>(); }
    Color ReadColor() { return ReadFloats<Color, 4>(); }
    Matrix3 ReadMatrix3() { return ReadFloats<Matrix3, 9>(); }
    Matrix3x4 ReadMatrix3x4() { return ReadFloats<Matrix3x4, 12>(); }
    Matrix4 ReadMatrix4() { return ReadFloats<Matrix4, 16>(); }
    BoundingBox ReadBoundingBox();
    StringHash ReadStringHash() { return StringHash(ReadUInt()); }
    unsigned ReadNetID();
    Vector3 ReadPackedVector3(float maxAbsCoord);
    Quaternion ReadPackedQuaternion();
    String ReadString();
    String ReadFileID();
    unsigned ReadVLE();
    PODVector<unsigned char> ReadBuffer();
    ResourceRef ReadResourceRef();
    ResourceRefList ReadResourceRefList();
    StringVector ReadStringVector();
    Variant ReadVariant();
    Variant ReadVariant(VariantType type);
    VariantVector ReadVariantVector();
    VariantMap ReadVariantMap();
    /// Up to LF, CR LF or a lone CR.
    String ReadLine();

protected:
    unsigned position_;
    unsigned size_;

private:
    /// Reads into zeroed storage, so what the stream cannot deliver is zero.
    void ReadZeroFilled(void* dest, unsigned size);
    template <class T> T ReadRaw()
    {
        T value;
        ReadZeroFilled(&value, sizeof value);
        return value;
    }
    template <class T, unsigned N> T ReadFloats()
    {
        float values[N];
        ReadZeroFilled(values, sizeof values);
        return T(values);
    }
    /// The count read, or 0 (and nothing more read) when the bytes left cannot hold that many elements.
    unsigned ReadCount();

    unsigned variantDepth_ = 0;
};

}
