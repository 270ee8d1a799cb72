/*
 * Packs and unpacks data as single LZ4 blocks, with a small header of two sizes when streams are
 * used. The stream functions build on the raw block functions, and the vector buffer functions
 * wrap the stream ones with rewinding and a cleared result on failure. Unpacking avoids copies
 * where it can: it reads straight from in-memory sources and writes straight to the end of a
 * vector buffer.
 */
#include "Rudi3R/IO/Compression.h"

#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"

#include <lz4.h>
#include <lz4hc.h>

#include <cstdint>

namespace Rudi3R
{

unsigned EstimateCompressBound(unsigned srcSize)
{
    // 0 stands for a source too large for LZ4, and CompressStream takes it as a failure. The limit
    // fits an int, so the cast keeps the value.
    return srcSize > (unsigned)LZ4_MAX_INPUT_SIZE ? 0 : (unsigned)LZ4_compressBound((int)srcSize);
}

unsigned CompressData(void* dest, const void* src, unsigned srcSize)
{
    if (!dest || !src || !srcSize || srcSize > (unsigned)LZ4_MAX_INPUT_SIZE)
        return 0;
    // The capacity passed is the worst case and not a measured size, so dest must really be that
    // large: 1000 source bytes need 1000 + 1000 / 255 + 16 = 1019.
    int packed = LZ4_compress_HC((const char*)src, (char*)dest, (int)srcSize, LZ4_compressBound((int)srcSize),
                                 LZ4HC_CLEVEL_DEFAULT);
    return packed > 0 ? (unsigned)packed : 0;
}

int DecompressData(void* dest, const void* src, unsigned srcSize, unsigned destSize)
{
    if (!dest || !src || !destSize)
        return 0;
    // Checked before the casts below, which could turn larger sizes into negative ints.
    if (srcSize > (unsigned)LZ4_MAX_INPUT_SIZE || destSize > (unsigned)LZ4_MAX_INPUT_SIZE)
        return -1;
    int produced = LZ4_decompress_safe((const char*)src, (char*)dest, (int)srcSize, (int)destSize);
    // A block that decodes cleanly but comes out short also fails: 90 bytes where 100 were
    // promised gives -1.
    return produced == (int)destSize ? produced : -1;
}

bool CompressStream(Serializer& dest, Deserializer& src)
{
    unsigned srcSize = src.GetRemaining();
    if (!srcSize)
        return dest.WriteUInt(0) && dest.WriteUInt(0);
    unsigned bound = EstimateCompressBound(srcSize);
    if (!bound)
        return false;
    PODVector<unsigned char> input;
    input.Resize(srcSize);
    PODVector<unsigned char> output;
    output.Resize(bound);
    if (src.Read(input.Buffer(), srcSize) != srcSize)
        return false;
    unsigned packed = CompressData(output.Buffer(), input.Buffer(), srcSize);
    if (!packed)
        return false;
    // The header is written only once packing has succeeded, so the earlier failures leave dest
    // untouched. The &= form still runs the later writes after one has failed.
    bool success = dest.WriteUInt(srcSize);
    success &= dest.WriteUInt(packed);
    success &= dest.Write(output.Buffer(), packed) == packed;
    return success;
}

namespace
{

/// The unread bytes of a stream that holds them in memory, or null.
const unsigned char* InMemory(Deserializer& src)
{
    // Points into the buffer's own storage at its current position, so it holds only while that
    // storage is neither resized nor freed.
    if (MemoryBuffer* memory = dynamic_cast<MemoryBuffer*>(&src))
        return memory->GetData() + memory->GetPosition();
    if (VectorBuffer* vector = dynamic_cast<VectorBuffer*>(&src))
        return vector->GetData() + vector->GetPosition();
    return nullptr;
}

}

bool DecompressStream(Serializer& dest, Deserializer& src)
{
    if (src.IsEof())
        return false;
    unsigned unpackedSize = src.ReadUInt();
    unsigned packedSize = src.ReadUInt();
    // Either size being 0 means there is no block to decode: the call succeeds, writes nothing and
    // has consumed only the header.
    if (!unpackedSize || !packedSize)
        return true;
    // Neither size can exceed what the stream holds or what one block can describe (LZ4 expands at most 255:1).
    if (packedSize > src.GetRemaining() || unpackedSize / 255u > packedSize + 16u)
        return false;
    // A block already in memory is decoded where it lies, and one appended to a vector buffer is decoded straight
    // into its storage; other streams go through buffers of their own.
    PODVector<unsigned char> input;
    const unsigned char* packed = InMemory(src);
    // The pointer was taken at the old position, so the stream can move past the block now; it
    // stays there even if decoding fails.
    if (packed)
        src.Seek(src.GetPosition() + packedSize);
    else
    {
        input.Resize(packedSize);
        if (src.Read(input.Buffer(), packedSize) != packedSize)
            return false;
        packed = input.Buffer();
    }

    VectorBuffer* vector = dynamic_cast<VectorBuffer*>(&dest);
    // Direct decoding is for appending only; elsewhere Write must overwrite at the position. A
    // buffer that is its own source is excluded too, since resizing it could move the packed bytes
    // being read.
    if (vector && static_cast<Deserializer*>(vector) != &src && vector->GetPosition() == vector->GetSize())
    {
        unsigned start = vector->GetSize();
        // Added in 64 bits because the buffer size is 32 bits wide and the sum could wrap.
        if ((uint64_t)start + unpackedSize > 0xffffffffu)
            return false;
        vector->Resize(start + unpackedSize);
        // The storage pointer is fetched after the resize, which may have moved it.
        if (DecompressData(vector->GetModifiableData() + start, packed, packedSize, unpackedSize) < 0)
        {
            // Cuts off the partly decoded bytes, so a failure leaves the buffer at its former
            // length.
            vector->Resize(start);
            return false;
        }
        vector->Seek(start + unpackedSize);
        return true;
    }

    PODVector<unsigned char> output;
    output.Resize(unpackedSize);
    if (DecompressData(output.Buffer(), packed, packedSize, unpackedSize) < 0)
        return false;
    return dest.Write(output.Buffer(), unpackedSize) == unpackedSize;
}

VectorBuffer CompressVectorBuffer(VectorBuffer& src)
{
    VectorBuffer ret;
    // The whole buffer is packed whatever its position was, and the caller's position is not
    // restored.
    src.Seek(0);
    // Failure shows as an empty buffer. An empty source is different: it packs to the eight bytes
    // of the header.
    if (!CompressStream(ret, src))
        ret.Clear();
    ret.Seek(0);
    return ret;
}

VectorBuffer DecompressVectorBuffer(VectorBuffer& src)
{
    VectorBuffer ret;
    src.Seek(0);
    // An empty result can mean a failure or a stream whose sizes are 0; callers who must tell them
    // apart need DecompressStream.
    if (!DecompressStream(ret, src))
        ret.Clear();
    ret.Seek(0);
    return ret;
}

}
