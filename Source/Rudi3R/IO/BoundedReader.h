#pragma once

// The one reader the binary resource loaders (models, skeletons, animations) parse through: every read is checked
// against the bytes the stream has left, and every count against the bytes its items need at the least, before
// anything is allocated. The first shortfall logs one ERROR naming the stream ("<name> is damaged: <what>") and makes
// the reader fail; later reads return zero and log nothing, so a loader checks Failed() where it must not go on.
// Lives on the stack of one load; the stream outlives it.

#include "Rudi3R/IO/Deserializer.h"
#include "Rudi3R/IO/Log.h"

namespace Rudi3R
{

class BoundedReader
{
public:
    explicit BoundedReader(Deserializer& source, int refusalLevel = LOG_ERROR)
        : source_(source), failed_(false), refusalLevel_(refusalLevel)
    {
    }

    /// Logs "<stream name> is damaged: <what>" once (at the reader's refusal level), and fails the reader.
    bool Refuse(const String& what)
    {
        if (!failed_)
            Log::Write(refusalLevel_, source_.GetName() + " is damaged: " + what);
        failed_ = true;
        return false;
    }
    bool Failed() const { return failed_; }
    bool IsEof() const { return source_.IsEof(); }
    unsigned GetRemaining() const { return source_.GetRemaining(); }
    Deserializer& GetSource() { return source_; }

    /// Whether the stream still holds this many bytes; refuses with what when not.
    bool Has(unsigned long long bytes, const char* what)
    {
        if (failed_)
            return false;
        if (bytes <= source_.GetRemaining())
            return true;
        return Refuse(String(what) + " runs past the end of the data");
    }
    /// Reads exactly size bytes or refuses (dest untouched).
    bool Bytes(void* dest, unsigned long long size, const char* what)
    {
        if (!Has(size, what))
            return false;
        return !size || source_.Read(dest, (unsigned)size) == size || Refuse(String(what) + " could not be read");
    }
    /// A u32 count whose items take at least minItemBytes each; 0 and a refusal when the stream cannot hold them.
    unsigned Count(unsigned minItemBytes, const char* what)
    {
        unsigned count = UInt(what);
        if (failed_ || !Has((unsigned long long)count * minItemBytes, what))
            return 0;
        return count;
    }

    /// The engine's variable-length unsigned: 7 bits a byte while the top bit is set, the fourth byte whole.
    unsigned VLE(const char* what)
    {
        unsigned value = 0;
        for (unsigned shift = 0; shift < 28 && !failed_; shift += 7)
        {
            unsigned char byte = UByte(what);
            if (shift == 21 || byte < 0x80)
                return value | ((unsigned)(shift == 21 ? byte : byte & 0x7f) << shift);
            value |= (unsigned)(byte & 0x7f) << shift;
        }
        return value;
    }
    unsigned UInt(const char* what) { return Raw<unsigned>(what); }
    /// A VLE count whose items take at least minItemBytes each; 0 and a refusal when the stream cannot hold them.
    unsigned VLECount(unsigned minItemBytes, const char* what)
    {
        unsigned count = VLE(what);
        if (failed_ || !Has((unsigned long long)count * minItemBytes, what))
            return 0;
        return count;
    }
    float Float(const char* what) { return Raw<float>(what); }
    unsigned char UByte(const char* what) { return Raw<unsigned char>(what); }
    Vector3 ReadVector3(const char* what) { return Floats<Vector3, 3>(what); }
    Quaternion ReadQuaternion(const char* what) { return Floats<Quaternion, 4>(what); }
    Matrix3x4 ReadMatrix3x4(const char* what) { return Floats<Matrix3x4, 12>(what); }
    BoundingBox ReadBoundingBox(const char* what)
    {
        float values[6] = {};
        Bytes(values, sizeof values, what);
        return BoundingBox(Vector3(values[0], values[1], values[2]), Vector3(values[3], values[4], values[5]));
    }
    /// Bytes up to a zero byte; a stream that ends before the zero byte is refused.
    String ReadString(const char* what)
    {
        String value;
        while (!failed_)
        {
            if (source_.IsEof())
            {
                Refuse(String(what) + " has no terminating zero");
                break;
            }
            char c = (char)source_.ReadUByte();
            if (!c)
                break;
            value += c;
        }
        return value;
    }

private:
    template <class T> T Raw(const char* what)
    {
        T value{};
        Bytes(&value, sizeof value, what);
        return value;
    }
    template <class T, unsigned N> T Floats(const char* what)
    {
        float values[N] = {};
        Bytes(values, sizeof values, what);
        return T(values);
    }

    Deserializer& source_;
    bool failed_;
    int refusalLevel_;
};

}
