// Typed values through the engine's binary streams, driven by text lines so a script can compare the bytes with
// an encoder of its own. Numbers are read with the C library (exact for the "%.9g" / "%.17g" texts scripts write).
#include "stream_cases.h"

#include "Rudi3R/IO/VectorBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// Parses numbers separated by white space until strtod consumes nothing, which leaves end equal to
// text. "1 2 3" gives three numbers, while "1,2" gives only the 1, since a comma stops the parse.
std::vector<double> Numbers(const char* text)
{
    std::vector<double> numbers;
    char* end = nullptr;
    for (double value = strtod(text, &end); end != text; value = strtod(text, &end))
    {
        numbers.push_back(value);
        text = end;
    }
    return numbers;
}

// Numbers missing from a line read as 0, so "vector3 1 2" writes (1, 2, 0).
float F(const std::vector<double>& n, unsigned i) { return i < n.size() ? (float)n[i] : 0.0f; }

PODVector<unsigned char> HexBytes(const char* text)
{
    PODVector<unsigned char> bytes;
    unsigned value;
    int used;
    // %n stores how many characters this call consumed, leading spaces included, and is not
    // counted in sscanf's result. Spaces between bytes are optional: "0aff 1" gives the bytes 0a,
    // ff and 01. The first text that is not hex ends the list.
    while (sscanf(text, " %2x%n", &value, &used) == 1)
    {
        bytes.Push((unsigned char)value);
        text += used;
    }
    return bytes;
}

// One value type as the line scripts name it. write parses the line's text and puts the value in a
// stream; copy reads such a value from one stream and writes it to another. Both return whether
// the write succeeded.
struct Kind
{
    const char* name;
    std::function<bool(Serializer&, const char*)> write;
    // The text is there for types whose reader needs a parameter from the script; only
    // packedvector3 uses it.
    std::function<bool(Deserializer&, Serializer&, const char*)> copy;
};

// Integers are parsed with base 0, so scripts may give them in decimal or with a 0x prefix. A new
// type needs its name, a write and a copy here; write may be null, as for variantmap, if it has no
// text form, but copy is called without a test.
const Kind kinds[] = {
    {"vle", [](Serializer& s, const char* t) { return s.WriteVLE((unsigned)strtoul(t, nullptr, 0)); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteVLE(d.ReadVLE()); }},
    {"int", [](Serializer& s, const char* t) { return s.WriteInt((int)strtol(t, nullptr, 0)); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteInt(d.ReadInt()); }},
    {"uint", [](Serializer& s, const char* t) { return s.WriteUInt((unsigned)strtoul(t, nullptr, 0)); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteUInt(d.ReadUInt()); }},
    {"int64", [](Serializer& s, const char* t) { return s.WriteInt64(strtoll(t, nullptr, 0)); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteInt64(d.ReadInt64()); }},
    {"short", [](Serializer& s, const char* t) { return s.WriteShort((short)strtol(t, nullptr, 0)); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteShort(d.ReadShort()); }},
    {"ubyte", [](Serializer& s, const char* t) { return s.WriteUByte((unsigned char)strtoul(t, nullptr, 0)); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteUByte(d.ReadUByte()); }},
    {"bool", [](Serializer& s, const char* t) { return s.WriteBool(atoi(t) != 0); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteBool(d.ReadBool()); }},
    {"float", [](Serializer& s, const char* t) { return s.WriteFloat(strtof(t, nullptr)); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteFloat(d.ReadFloat()); }},
    {"double", [](Serializer& s, const char* t) { return s.WriteDouble(strtod(t, nullptr)); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteDouble(d.ReadDouble()); }},
    {"string", [](Serializer& s, const char* t) { return s.WriteString(t); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteString(d.ReadString()); }},
    {"fileid", [](Serializer& s, const char* t) { return s.WriteFileID(t); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteFileID(d.ReadFileID()); }},
    {"netid", [](Serializer& s, const char* t) { return s.WriteNetID((unsigned)strtoul(t, nullptr, 0)); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteNetID(d.ReadNetID()); }},
    {"stringhash", [](Serializer& s, const char* t) { return s.WriteStringHash(StringHash(t)); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteStringHash(d.ReadStringHash()); }},
    {"vector3",
     [](Serializer& s, const char* t) { auto n = Numbers(t); return s.WriteVector3(Vector3(F(n, 0), F(n, 1), F(n, 2))); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteVector3(d.ReadVector3()); }},
    {"quaternion",
     [](Serializer& s, const char* t) {
         auto n = Numbers(t);
         return s.WriteQuaternion(Quaternion(F(n, 0), F(n, 1), F(n, 2), F(n, 3)));
     },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteQuaternion(d.ReadQuaternion()); }},
    {"packedvector3",
     [](Serializer& s, const char* t) {
         // The fourth number is the largest absolute coordinate that the packing is scaled to, as
         // in "packedvector3 1 2 3 10".
         auto n = Numbers(t);
         return s.WritePackedVector3(Vector3(F(n, 0), F(n, 1), F(n, 2)), F(n, 3));
     },
     [](Deserializer& d, Serializer& s, const char* t) {
         // That limit is not taken from the stream, so a copy script has to repeat it, as in
         // "packedvector3 10". Reading and writing must use the same limit to keep the scale.
         float max = strtof(t, nullptr);
         return s.WritePackedVector3(d.ReadPackedVector3(max), max);
     }},
    {"packedquaternion",
     [](Serializer& s, const char* t) {
         auto n = Numbers(t);
         return s.WritePackedQuaternion(Quaternion(F(n, 0), F(n, 1), F(n, 2), F(n, 3)));
     },
     [](Deserializer& d, Serializer& s, const char*) { return s.WritePackedQuaternion(d.ReadPackedQuaternion()); }},
    {"buffer", [](Serializer& s, const char* t) { return s.WriteBuffer(HexBytes(t)); },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteBuffer(d.ReadBuffer()); }},
    // "variant TYPE TEXT": the variant of the type named, parsed from its text form.
    {"variant",
     [](Serializer& s, const char* t) {
         std::string text = t;
         size_t space = text.find(' ');
         std::string type = text.substr(0, space);
         // Everything after the first space belongs to the value, so "Vector3 1 2 3" splits into
         // "Vector3" and "1 2 3". Without a space the whole text is the type and the value is
         // empty; npos needs its own case because npos + 1 wraps to 0.
         std::string value = space == std::string::npos ? std::string() : text.substr(space + 1);
         return s.WriteVariant(Variant(String(type.c_str()), String(value.c_str())));
     },
     [](Deserializer& d, Serializer& s, const char*) { return s.WriteVariant(d.ReadVariant()); }},
    {"variantmap", nullptr, [](Deserializer& d, Serializer& s, const char*) { return s.WriteVariantMap(d.ReadVariantMap()); }},
};

// Runs one kind per input line; 1 when a line names no kind or a value could not be written.
int EachLine(const std::function<bool(const Kind&, const char*)>& run)
{
    std::string line;
    unsigned number = 0;
    while (std::getline(std::cin, line))
    {
        ++number;
        size_t space = line.find(' ');
        std::string name = line.substr(0, space);
        // The text points into line, so it is valid only until the next line is read. It keeps
        // further spaces, which matters for strings. An empty line has an empty name, matches no
        // kind and fails.
        const char* text = space == std::string::npos ? "" : line.c_str() + space + 1;
        const Kind* kind = nullptr;
        for (const Kind& k : kinds)
            if (name == k.name)
                kind = &k;
        // The first failing line ends the run. Values from earlier lines are already in the
        // caller's buffer, but both callers then return without writing their output file.
        if (!kind || !run(*kind, text))
        {
            fprintf(stderr, "line %u: cannot handle \"%s\"\n", number, line.c_str());
            return 1;
        }
    }
    return 0;
}

bool Save(const VectorBuffer& buffer, const char* path)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return false;
    bool ok = fwrite(buffer.GetData(), 1, buffer.GetSize(), file) == buffer.GetSize();
    // Closing flushes the remaining data, so its result counts as well, and it happens even after
    // a short write.
    return fclose(file) == 0 && ok;
}

}

int StreamWrite(const char* out)
{
    VectorBuffer buffer;
    // The test of kind.write turns a kind without a writer into an ordinary failed line; calling
    // an empty std::function would throw.
    int result = EachLine([&](const Kind& kind, const char* text) { return kind.write && kind.write(buffer, text); });
    return result ? result : (Save(buffer, out) ? 0 : 1);
}

int StreamCopy(const char* in, const char* out)
{
    FILE* file = fopen(in, "rb");
    if (!file)
        return 1;
    PODVector<unsigned char> bytes;
    unsigned char chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, file)) > 0;)
        for (size_t i = 0; i < got; ++i)
            bytes.Push(chunk[i]);
    fclose(file);
    VectorBuffer source(bytes), copy;
    // source keeps its read position from line to line, and the kinds come only from the script.
    // The lines must therefore name the types in the order in which the values were stored.
    int result = EachLine([&](const Kind& kind, const char* text) { return kind.copy(source, copy, text); });
    // Bytes left over mean that the script described fewer values than the input holds, which
    // counts as a failure even though each line succeeded.
    if (!result && !source.IsEof())
    {
        fprintf(stderr, "%u bytes left unread\n", source.GetSize() - source.GetPosition());
        result = 1;
    }
    return result ? result : (Save(copy, out) ? 0 : 1);
}
