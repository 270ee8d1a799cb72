// Whole-stream MP3 decoding to interleaved 16-bit PCM (libmpg123 behind the
// two calls the sound files use).
//
// Both calls return 0 and a buffer from malloc (the caller frees it) with
// its length in bytes and the stream's sample rate and channel count, or a
// non-zero code from the list below and nothing to free. A stream whose
// rate or channel count changes part-way is refused rather than played at
// the wrong speed. Input is capped (kMaxMp3Bytes), and so is the PCM it may
// expand to (kMaxPcmBytes): a sound is seconds, not hours.
//
// Thread-safe: every call has its own decoder.
#ifndef PLATFORM_MINIMP3_MINIMP3_H_
#define PLATFORM_MINIMP3_MINIMP3_H_

#include <cstddef>
#include <cstdio>

enum Mp3Error {
  MP3_OK = 0,
  MP3_ERR_ARGUMENT = 1,      // null or empty input
  MP3_ERR_DECODER = 2,       // the decoder could not be made
  MP3_ERR_NO_AUDIO = 3,      // no MP3 frame in the data
  MP3_ERR_CORRUPT = 4,       // the decoder gave up on the data
  MP3_ERR_FORMAT_CHANGE = 5, // rate or channels changed part-way
  MP3_ERR_TOO_LARGE = 6,     // input or output over its cap
  MP3_ERR_READ = 7,          // the file could not be read
};

constexpr size_t kMaxMp3Bytes = 32u << 20;
constexpr size_t kMaxPcmBytes = 256u << 20;

int decode_buffer_mp3(const void* data, size_t size, short** buffer, size_t* bytes, int* rate, int* channels);
// Reads the rest of `file` (which stays open) and decodes it.
int decode_file_mp3(FILE* file, short** buffer, size_t* bytes, int* rate, int* channels);

#endif  // PLATFORM_MINIMP3_MINIMP3_H_
