// Binary streams: the byte encodings as one table, variants of every type round-tripped, line reading, memory
// streams, LZ4 streams, and truncated or damaged streams (bounded counts, bounded nesting, zero-filled values).
#include "Rudi3R/IO/Compression.h"
#include "Rudi3R/IO/MemoryBuffer.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

// Copies the whole buffer whatever its position, so that vectors can be compared by content and
// printed by gtest on a mismatch.
std::vector<unsigned char> Bytes(const VectorBuffer& buffer)
{
    return std::vector<unsigned char>(buffer.GetData(), buffer.GetData() + buffer.GetSize());
}

}

// A VLE number is stored in groups of seven bits, lowest first, with the high bit saying that
// another byte follows: 128 has seven zero bits and then a one, giving 0x80, 0x01. The fourth byte
// has no such flag and carries eight bits. File IDs are padded with spaces or cut to four bytes,
// and a net ID keeps its three low bytes.
TEST(StreamTest, Encodings)
{
    struct Case
    {
        const char* what;
        std::function<bool(Serializer&)> write;
        // The packed rows hold 16-bit numbers, low byte first. With a limit of 1, the vector (1,
        // -2, 0.5) becomes 32767, -32766 and 16384: -2 is first clamped to -1, and the values fit
        // scaling by 32767, adding one half and dropping the fraction, so -32767 + 0.5 ends as
        // -32766. The quaternion's -1 gives the same 0x02, 0x80.
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"VLE 0", [](Serializer& s) { return s.WriteVLE(0); }, {0x00}},
        {"VLE 127", [](Serializer& s) { return s.WriteVLE(127); }, {0x7f}},
        {"VLE 128", [](Serializer& s) { return s.WriteVLE(128); }, {0x80, 0x01}},
        {"VLE 16383", [](Serializer& s) { return s.WriteVLE(16383); }, {0xff, 0x7f}},
        {"VLE 16384", [](Serializer& s) { return s.WriteVLE(16384); }, {0x80, 0x80, 0x01}},
        {"VLE 2097151", [](Serializer& s) { return s.WriteVLE(2097151); }, {0xff, 0xff, 0x7f}},
        {"VLE 2097152", [](Serializer& s) { return s.WriteVLE(2097152); }, {0x80, 0x80, 0x80, 0x01}},
        {"VLE max", [](Serializer& s) { return s.WriteVLE(0xffffffffu); }, {0xff, 0xff, 0xff, 0xff}},
        {"FileID AB", [](Serializer& s) { return s.WriteFileID("AB"); }, {0x41, 0x42, 0x20, 0x20}},
        {"FileID ABCDE", [](Serializer& s) { return s.WriteFileID("ABCDE"); }, {0x41, 0x42, 0x43, 0x44}},
        {"empty string", [](Serializer& s) { return s.WriteString(String()); }, {0x00}},
        {"string cut at zero", [](Serializer& s) { return s.WriteString(String("a\0b", 3)); }, {0x61, 0x00}},
        {"line", [](Serializer& s) { return s.WriteLine(String("a\0b", 3)); }, {0x61, 0x00, 0x62, 0x0d, 0x0a}},
        {"NetID", [](Serializer& s) { return s.WriteNetID(0x12345678u); }, {0x78, 0x56, 0x34}},
        {"bool", [](Serializer& s) { return s.WriteBool(true); }, {0x01}},
        {"short", [](Serializer& s) { return s.WriteShort(-2); }, {0xfe, 0xff}},
        {"float", [](Serializer& s) { return s.WriteFloat(1.0f); }, {0x00, 0x00, 0x80, 0x3f}},
        {"empty map", [](Serializer& s) { return s.WriteVariantMap(VariantMap()); }, {0x00}},
        {"empty vector", [](Serializer& s) { return s.WriteVariantVector(VariantVector()); }, {0x00}},
        {"Ptr variant", [](Serializer& s) { return s.WriteVariant(Variant((RefCounted*)nullptr)); }, {18, 0, 0, 0, 0}},
        {"packed -1", [](Serializer& s) { return s.WritePackedQuaternion(Quaternion(-1.0f, 0.0f, 0.0f, 0.0f)); },
         {0x02, 0x80, 0, 0, 0, 0, 0, 0}},
        {"packed vector", [](Serializer& s) { return s.WritePackedVector3(Vector3(1.0f, -2.0f, 0.5f), 1.0f); },
         {0xff, 0x7f, 0x02, 0x80, 0x00, 0x40}},
        {"resource ref", [](Serializer& s) { return s.WriteResourceRef(ResourceRef(StringHash(7u), "a")); },
         {7, 0, 0, 0, 'a', 0}},
    };
    // Each row gets a fresh buffer, so its bytes are compared from the start and a failure names
    // just that row.
    for (const Case& c : cases)
    {
        VectorBuffer buffer;
        EXPECT_TRUE(c.write(buffer)) << c.what;
        EXPECT_EQ(c.bytes, Bytes(buffer)) << c.what;
    }

    // Four bytes hold 7 + 7 + 7 + 8 = 29 bits, so the three top bits of 0xffffffff are lost and
    // 0x1fffffff comes back. Larger values do not survive this encoding.
    VectorBuffer vle;
    vle.WriteVLE(0xffffffffu);
    // Writing leaves the position behind the last byte; without this rewind there would be nothing
    // to read.
    vle.Seek(0);
    EXPECT_EQ(0x1fffffffu, vle.ReadVLE());
    VectorBuffer id;
    // The padding is part of the stored ID and is not stripped on reading.
    id.WriteFileID("AB");
    id.Seek(0);
    EXPECT_STREQ("AB  ", id.ReadFileID().CString());
    const unsigned char netIdBytes[] = {0x78, 0x56, 0x34};
    MemoryBuffer netId(netIdBytes, 3u);
    // Only three bytes are stored, so the 0x12 written in the table row above is gone and the top
    // byte reads as zero.
    EXPECT_EQ(0x345678u, netId.ReadNetID());
    const unsigned char boolBytes[] = {0x7f};
    MemoryBuffer boolByte(boolBytes, 1u);
    // Any nonzero byte counts as true here, not just the 1 that WriteBool stores.
    EXPECT_TRUE(boolByte.ReadBool());

    // Lines end at LF, CR LF or a lone CR; the byte after a lone CR starts the next line.
    const unsigned char lines[] = {0x61, 0x0d, 0x0a, 0x62, 0x0d, 0x63, 0x0a, 0x64, 0x0d};
    // The bytes are a CR LF, b CR, c LF, d CR. After b the reader has to look at the next byte to
    // rule out CR LF, and finding "c" it must leave that byte for the next line. The last CR has
    // no byte behind it and still ends its line.
    MemoryBuffer lineStream(lines, (unsigned)sizeof lines);
    for (const char* expected : {"a", "b", "c", "d"})
        EXPECT_STREQ(expected, lineStream.ReadLine().CString());
    EXPECT_TRUE(lineStream.IsEof());
}

TEST(StreamTest, VariantsOfEveryTypeRoundTrip)
{
    VariantMap inner;
    inner[StringHash("k")] = String("v");
    StringVector names;
    names.Push("a");
    // The empty name and the zero byte pushed below would get lost in a format that took either as
    // the end of the list.
    names.Push("");
    PODVector<unsigned char> bytes;
    bytes.Push(0);
    bytes.Push(255);
    // Pointer values are left out because they do not come back equal; they are checked separately
    // below.
    std::vector<Variant> values = {
        Variant(), Variant(-5), Variant(true), Variant(1.5f), Variant(Vector2(1, 2)), Variant(Vector3(1, 2, 3)),
        Variant(Vector4(1, 2, 3, 4)), Variant(Quaternion(0.5f, 0.5f, 0.5f, 0.5f)), Variant(Color(0.1f, 0.2f, 0.3f)),
        Variant(String("text")), Variant(bytes), Variant(ResourceRef(StringHash("Model"), "Models/Box.mdl")),
        Variant(ResourceRefList(StringHash("Material"), names)), Variant(VariantVector{Variant(1), Variant("x")}),
        Variant(inner), Variant(IntRect(1, 2, 3, 4)), Variant(IntVector2(-1, 9)),
        Variant(Matrix3(1, 2, 3, 4, 5, 6, 7, 8, 9)), Variant(Matrix3x4::IDENTITY), Variant(Matrix4::IDENTITY * 2.0f),
        Variant(0.125), Variant(names)};
    // All values share one buffer, back to back. A type that read more or fewer bytes than it
    // wrote would shift every value after it, and the final end check catches a wrong length in
    // the last one.
    VectorBuffer buffer;
    for (const Variant& value : values)
        EXPECT_TRUE(buffer.WriteVariant(value)) << value.GetTypeName().CString();
    buffer.Seek(0);
    for (const Variant& value : values)
    {
        Variant read = buffer.ReadVariant();
        EXPECT_TRUE(read == value) << value.GetTypeName().CString() << ": " << read.ToString().CString();
    }
    EXPECT_TRUE(buffer.IsEof());

    // Pointers of either kind come back as a null VoidPtr.
    VectorBuffer pointers;
    // An address means nothing once read back from a stream, so the type survives and the value
    // does not.
    pointers.WriteVariant(Variant((void*)&buffer));
    pointers.Seek(0);
    Variant pointer = pointers.ReadVariant();
    EXPECT_EQ(VAR_VOIDPTR, pointer.GetType());
    EXPECT_EQ(nullptr, pointer.GetVoidPtr());
    // An unknown type byte reads as empty and leaves its data unread.
    const unsigned char unknown[] = {99, 1, 2, 3};
    MemoryBuffer unknownStream(unknown, 4u);
    EXPECT_TRUE(unknownStream.ReadVariant().IsEmpty());
    // Only the type byte has been consumed. The reader cannot know how long the data of an unknown
    // type is, so a caller cannot simply go on to the next value.
    EXPECT_EQ(1u, unknownStream.GetPosition());
    // Every type byte, known or not, with a few bytes of data behind it (the sanitizer build checks the casts).
    for (unsigned type = 0; type < 256; ++type)
    {
        // The 2 serves as a small count or as the low byte of a number, depending on the type.
        // Larger types, such as a Matrix4 with its 64 bytes, run out of data and must still report
        // their own type.
        const unsigned char bytes[] = {(unsigned char)type, 2, 0, 0, 0, 'a', 'b', 0};
        MemoryBuffer stream(bytes, (unsigned)sizeof bytes);
        Variant read = stream.ReadVariant();
        // Bytes from MAX_VAR_TYPES up give an empty variant, and VAR_PTR is the one known type
        // that comes back as another.
        VariantType expected = type < MAX_VAR_TYPES ? (VariantType)type : VAR_NONE;
        EXPECT_EQ(expected == VAR_PTR ? VAR_VOIDPTR : expected, read.GetType()) << type;
    }
    // The double negation asks for true: an empty variant has no data to write, and that counts as
    // success.
    EXPECT_FALSE(buffer.WriteVariantData(Variant()) == false);
}

TEST(StreamTest, MemoryStreams)
{
    VectorBuffer vector;
    unsigned char ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    vector.Write(ten, 10);
    // Writing ten bytes from position 4 overwrites six and appends four, giving 4 + 10 = 14.
    // Seeking past the end stops at the end.
    vector.Seek(4);
    vector.Write(ten, 10);
    EXPECT_EQ(14u, vector.GetSize());
    EXPECT_EQ(14u, vector.GetPosition());
    EXPECT_EQ(14u, vector.Seek(100));
    vector.Seek(2);
    // A write of no bytes returns 0 and leaves the position alone.
    EXPECT_EQ(0u, vector.Write(ten, 0));
    EXPECT_EQ(2u, vector.GetPosition());
    vector.Seek(8);
    // Shrinking below the position pulls it back to the new end, from 8 to 3, so that it never
    // points outside the data.
    vector.Resize(3);
    EXPECT_EQ(3u, vector.GetPosition());

    MemoryBuffer five(ten, 5u);
    // Ten bytes are asked for but the source holds five; the buffer shrinks to what was really
    // read and starts at position 0.
    VectorBuffer partial(five, 10);
    EXPECT_EQ(5u, partial.GetSize());
    EXPECT_EQ(0u, partial.GetPosition());

    unsigned char four[4] = {0, 0, 0, 0};
    MemoryBuffer fixed(four, 4u);
    // From position 2 of 4 there is room for two of the six bytes. A fixed buffer never grows, so
    // callers have to look at the returned count.
    fixed.Seek(2);
    EXPECT_EQ(2u, fixed.Write(ten, 6));
    EXPECT_EQ(0, fixed.Read(four, 1));
    EXPECT_TRUE(fixed.IsEof());
    // A null pointer makes the size 0 whatever size is claimed, which keeps later reads from
    // touching it.
    EXPECT_EQ(0u, MemoryBuffer((void*)nullptr, 10u).GetSize());
    const unsigned char constant[4] = {1, 2, 3, 4};
    // Wrapping constant data makes the stream read-only: the write reports 0 bytes and the array
    // stays as it was.
    MemoryBuffer readOnly(constant, 4u);
    EXPECT_EQ(0u, readOnly.Write(ten, 2));
    EXPECT_EQ(1, constant[0]);
}

TEST(StreamTest, CompressedStreams)
{
    VectorBuffer empty;
    VectorBuffer packedEmpty = CompressVectorBuffer(empty);
    // A packed block starts with two 32-bit sizes, unpacked and then packed. For empty input both
    // are zero and nothing follows, hence eight zero bytes.
    EXPECT_EQ(std::vector<unsigned char>(8, 0), Bytes(packedEmpty));
    EXPECT_EQ(0u, DecompressVectorBuffer(packedEmpty).GetSize());
    unsigned char scratch[16];
    EXPECT_EQ(0u, CompressData(scratch, scratch, 0));

    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(3);
    // One byte, a short run, and a size above the 65535 bytes that an LZ4 match can reach back.
    // Every seventh byte is random among repeating letters, so the data has both literals and
    // matches.
    for (unsigned size : {1u, 100u, 70000u})
    {
        VectorBuffer source;
        for (unsigned i = 0; i < size; ++i)
            source.WriteUByte((unsigned char)(i % 7 == 0 ? random() : 'a' + i % 5));
        VectorBuffer packed = CompressVectorBuffer(source);
        VectorBuffer unpacked = DecompressVectorBuffer(packed);
        EXPECT_EQ(Bytes(source), Bytes(unpacked)) << size;
    }

    // Only the data behind the position is compressed.
    VectorBuffer middle;
    middle.WriteUInt(0x11111111u);
    middle.WriteUInt(0x22222222u);
    // Four of the eight bytes lie behind the position, which is why the first header number below
    // is 4.
    middle.Seek(4);
    VectorBuffer packed;
    EXPECT_TRUE(CompressStream(packed, middle));
    packed.Seek(0);
    EXPECT_EQ(4u, packed.ReadUInt());

    // A header claiming more packed bytes than the stream holds, and a damaged block, both fail.
    VectorBuffer lying;
    // The header promises 100 bytes unpacked from 1000 packed ones, while only four bytes follow
    // it.
    lying.WriteUInt(100);
    lying.WriteUInt(1000);
    lying.WriteUInt(0);
    lying.Seek(0);
    VectorBuffer out;
    EXPECT_FALSE(DecompressStream(out, lying));
    VectorBuffer source;
    for (int i = 0; i < 1000; ++i)
        source.WriteUByte((unsigned char)(i * 7));
    VectorBuffer good = CompressVectorBuffer(source);
    std::vector<unsigned char> damaged = Bytes(good);
    // Starting at 8 keeps both header sizes intact, so the failure has to come from the packed
    // data itself.
    for (size_t i = 8; i < damaged.size(); i += 3)
        damaged[i] ^= 0x5a;
    VectorBuffer bad(damaged.data(), (unsigned)damaged.size());
    VectorBuffer badOut;
    EXPECT_FALSE(DecompressStream(badOut, bad));
    EXPECT_EQ(0u, badOut.GetSize());

    // Two blocks read one after the other from memory, appended behind bytes already there; a damaged block leaves
    // them as they were; a destination positioned inside its bytes is overwritten there.
    std::vector<unsigned char> twice = Bytes(good);
    // CompressVectorBuffer takes the whole buffer whatever its position: the expected bytes below
    // contain both numbers, although CompressStream above started at the second.
    std::vector<unsigned char> second = Bytes(CompressVectorBuffer(middle));
    twice.insert(twice.end(), second.begin(), second.end());
    MemoryBuffer blocks(twice.data(), (unsigned)twice.size());
    VectorBuffer joined;
    // This leaves the position at 4, the end of the buffer, so the first block is appended there
    // and the second behind it.
    joined.WriteUInt(7);
    EXPECT_TRUE(DecompressStream(joined, blocks));
    EXPECT_TRUE(DecompressStream(joined, blocks));
    // Each call consumed exactly its own block, header included, which lets blocks follow each
    // other without a separator.
    EXPECT_TRUE(blocks.IsEof());
    std::vector<unsigned char> expected = {7, 0, 0, 0};
    std::vector<unsigned char> sourceBytes = Bytes(source);
    expected.insert(expected.end(), sourceBytes.begin(), sourceBytes.end());
    expected.insert(expected.end(), {0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x22, 0x22});
    EXPECT_EQ(expected, Bytes(joined));
    // The earlier failed attempt has already read from this stream, so it must be rewound to meet
    // the damaged block again.
    bad.Seek(0);
    EXPECT_FALSE(DecompressStream(joined, bad));
    EXPECT_EQ(expected, Bytes(joined));
    // The buffer holds 4 + 1000 + 8 = 1012 bytes. Unpacking 1000 bytes at position 2 fills 2 to
    // 1001, inside the old data, so the size does not change.
    joined.Seek(2);
    blocks.Seek(0);
    EXPECT_TRUE(DecompressStream(joined, blocks));
    EXPECT_EQ(expected.size(), joined.GetSize());
    EXPECT_EQ(Bytes(source)[0], Bytes(joined)[2]);
}

// Truncations and byte mutations of a stream holding every kind of container: reading never runs past the data,
// never allocates for counts the stream cannot hold, and never recurses without bound.
TEST(StreamTest, DamagedStreams)
{
    VariantMap map;
    map[StringHash("list")] = VariantVector{Variant(1), Variant(String("two")), Variant(Matrix4::IDENTITY)};
    map[StringHash("names")] = ResourceRefList(StringHash("T"), StringVector{"a", "b"});
    map[StringHash("bytes")] = PODVector<unsigned char>();
    VectorBuffer good;
    good.WriteVariantMap(map);
    std::vector<unsigned char> bytes = Bytes(good);
    std::mt19937 random(8);
    // Runs from an empty stream to the complete one, both included, so each possible end of data
    // is tried once.
    for (unsigned cut = 0; cut <= bytes.size(); ++cut)
    {
        MemoryBuffer truncated(bytes.data(), cut);
        truncated.ReadVariantMap();
        EXPECT_LE(truncated.GetPosition(), cut);
    }
    // Each round overwrites up to three bytes, possibly a type, a count or plain data. The decoded
    // result is not compared, since a changed byte may still form a valid map.
    for (int round = 0; round < 2000; ++round)
    {
        std::vector<unsigned char> mutated = bytes;
        for (int i = 0; i < 3; ++i)
            mutated[random() % mutated.size()] = (unsigned char)random();
        MemoryBuffer stream(mutated.data(), (unsigned)mutated.size());
        stream.ReadVariantMap();
        EXPECT_LE(stream.GetPosition(), stream.GetSize());
    }

    // A huge count in a tiny stream gives an empty result at once.
    const unsigned char hugeCount[] = {0xff, 0xff, 0xff, 0xff, 1, 2};
    // The four 0xff bytes decode to a count of 0x1fffffff, over 536 million, with two bytes behind
    // it. Comparing the count with the remaining bytes avoids an allocation of half a gigabyte.
    MemoryBuffer huge(hugeCount, (unsigned)sizeof hugeCount);
    EXPECT_EQ(0u, huge.ReadBuffer().Size());
    // Vectors nested far deeper than any scene stops at the depth limit.
    std::vector<unsigned char> nested;
    // Each pair opens a vector with one element, which is again a vector. One call per level would
    // need 100000 nested calls, enough to threaten the stack; the outermost value still comes back
    // as a vector.
    for (int i = 0; i < 100000; ++i)
    {
        nested.push_back(VAR_VARIANTVECTOR);
        nested.push_back(1);
    }
    MemoryBuffer deep(nested.data(), (unsigned)nested.size());
    EXPECT_EQ(VAR_VARIANTVECTOR, deep.ReadVariant().GetType());
    // A truncated value reads its missing bytes as zero.
    const unsigned char half[] = {0x00, 0x00, 0x80};
    // The bytes 00 00 80 fill the three low places and the missing fourth counts as zero, giving
    // 0x00800000.
    MemoryBuffer shortFloat(half, 3u);
    EXPECT_EQ(0x00800000u, (unsigned)shortFloat.ReadUInt());
}

// A variant takes a stream's bytes (not its position) as a Buffer and hands back a stream over its own copy.
TEST(StreamTest, VariantHoldsStreamBytes)
{
    struct Case
    {
        std::vector<unsigned char> bytes;
        unsigned position;
        const char* text;
        // Zero here means holding no bytes: the row with a single zero byte expects false.
        bool zero;
    } cases[] = {
        {{}, 0, "", true},
        {{0}, 1, "0", false},
        {{1, 0, 255}, 2, "1 0 255", false},
    };
    for (const Case& c : cases)
    {
        VectorBuffer stream(c.bytes.data(), (unsigned)c.bytes.size());
        stream.Seek(c.position);
        Variant value;
        // Assigning a string first makes the next assignment replace a value of another type
        // instead of filling an empty variant.
        value = String("was a string");
        value = stream;
        EXPECT_EQ(VAR_BUFFER, value.GetType()) << c.text;
        EXPECT_STREQ(c.text, value.ToString().CString());
        EXPECT_EQ(c.zero, value.IsZero()) << c.text;
        EXPECT_TRUE(value == stream) << c.text;
        EXPECT_TRUE(Variant(stream) == value) << c.text;

        VectorBuffer back = value.GetVectorBuffer();
        EXPECT_EQ(c.bytes, Bytes(back)) << c.text;
        // The position set on the source stream is not carried over; the returned stream can be
        // read from its start.
        EXPECT_EQ(0u, back.GetPosition()) << c.text;
        // The returned stream is a copy: writing into it leaves the variant as it was.
        back.WriteUByte(9);
        EXPECT_TRUE(value == stream) << c.text;
        // In the first two rows the position is at the end and the stream grows; in the third it
        // is 2, so 255 becomes 7. Both make it differ from the variant, which kept its own bytes.
        stream.WriteUByte(7);
        EXPECT_FALSE(value == stream) << c.text;
    }

    // Variants of other types give an empty stream and never equal one, even where the contents
    // look alike: a string "1 2" against the bytes 1 and 2, or an empty variant against an empty
    // stream. The last row does hold a buffer, but an empty one, which differs from a single zero
    // byte.
    struct Other
    {
        Variant value;
        VectorBuffer compared;
    } others[] = {
        {Variant(), VectorBuffer()},
        {Variant(String("1 2")), VectorBuffer("\x01\x02", 2u)},
        {Variant(0), VectorBuffer()},
        {Variant(Variant(PODVector<unsigned char>()).GetVectorBuffer()), VectorBuffer("\x00", 1u)},
    };
    for (const Other& o : others)
    {
        EXPECT_EQ(0u, o.value.GetVectorBuffer().GetSize()) << o.value.GetTypeName().CString();
        EXPECT_FALSE(o.value == o.compared) << o.value.GetTypeName().CString();
    }
    EXPECT_TRUE(Variant(VectorBuffer()) == VectorBuffer());
}
