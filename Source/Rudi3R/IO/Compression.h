#pragma once

#include "Rudi3R/IO/VectorBuffer.h"

namespace Rudi3R
{

// LZ4 compression. A compressed stream is [unpacked size u32][packed size u32][one LZ4HC block]; an empty source
// is the two sizes 0 and no block. Decoding checks the block against both sizes: damaged or hostile data fails
// instead of reading or writing outside its buffers.

/// The largest packed size CompressData can produce for that many bytes.
unsigned EstimateCompressBound(unsigned srcSize);
/// LZ4HC into dest (EstimateCompressBound bytes); the packed size, 0 for nothing to do.
unsigned CompressData(void* dest, const void* src, unsigned srcSize);
/// Decodes a block of srcSize bytes that must unpack to exactly destSize bytes; the bytes produced, or a negative
/// number for a block that does not.
int DecompressData(void* dest, const void* src, unsigned srcSize, unsigned destSize);
/// Compresses from the source's position to its end.
bool CompressStream(Serializer& dest, Deserializer& src);
bool DecompressStream(Serializer& dest, Deserializer& src);
VectorBuffer CompressVectorBuffer(VectorBuffer& src);
VectorBuffer DecompressVectorBuffer(VectorBuffer& src);

}
