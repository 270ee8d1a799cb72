#pragma once

// The one place the image codecs of stb_image and stb_image_write are compiled (with a bound on the dimensions a
// file may declare), behind plain functions so that nothing else includes their implementation. Stateless apart
// from stb_image's per-thread failure reason.

namespace Rudi3R
{

/// Largest width or height stb_image accepts from a file.
static const int STB_MAX_IMAGE_SIDE = 16384;

/// Decodes any format stb_image reads to 8-bit components, rows top to bottom, keeping the file's component count.
/// Null on failure (StbFailureReason says why). Release with StbFree.
unsigned char* StbDecode(const unsigned char* data, unsigned size, int& width, int& height, int& components);
/// Walks a PNG's chunks through a bounds-checked reader before any decoder sees them: the signature, IHDR first (13
/// bytes, sides 1 to STB_MAX_IMAGE_SIDE, a bit depth the colour type allows, known methods), every chunk's length
/// within the file and its CRC, a first IDAT that holds data, and IEND after the image data. Null when the file
/// passes, else why not. Data after IEND is not read.
const char* CheckPNGChunks(const unsigned char* data, unsigned size);
/// Why the last decode on this thread failed; empty when stb_image gave no reason.
const char* StbFailureReason();
/// PNG in memory, rows packed; null on failure. Release with StbFree.
unsigned char* StbEncodePNG(const unsigned char* pixels, int width, int height, int components, int& length);
/// Write a file; true on success.
bool StbWriteBMP(const char* fileName, int width, int height, int components, const unsigned char* pixels);
bool StbWriteTGA(const char* fileName, int width, int height, int components, const unsigned char* pixels);
void StbFree(void* data);

}
