/*
 * Decodes a whole MP3, held in memory or first read there from a file, to 16-bit PCM in a malloc
 * buffer. decode_file_mp3 gathers the bytes and passes them to decode_buffer_mp3, which lets
 * mpg123 pull them through MemoryRead and MemorySeek. The PCM grows in a vector in steps of 64
 * KiB, and the output parameters are written only once everything has succeeded. The one state
 * shared between calls is the library's one-time initialisation.
 */
#include "minimp3/minimp3.h"

#include <mpg123.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// call_once makes concurrent first calls wait for one mpg123_init; a failure is remembered and not
// retried.
bool LibraryReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
  return ready;
}

struct Handle {
  mpg123_handle* h = nullptr;
  ~Handle() {
    if (h)
      mpg123_delete(h);
  }
};

}  // namespace

// The data as a seekable stream: mpg123 then reads it as it reads a file
// (frame by frame, length known from the stream's own headers) rather than
// through its feeder's buffer chain.
namespace {

struct MemoryInput {
  const unsigned char* data;
  size_t size;
  size_t pos;
};

mpg123_ssize_t MemoryRead(void* handle, void* buf, size_t count) {
  auto* in = static_cast<MemoryInput*>(handle);
  // MemorySeek keeps pos within size, so the subtraction can't wrap. At the end n is 0, which the
  // library takes as end of input.
  const size_t n = std::min(count, in->size - in->pos);
  std::memcpy(buf, in->data + in->pos, n);
  in->pos += n;
  return static_cast<mpg123_ssize_t>(n);
}

off_t MemorySeek(void* handle, off_t offset, int whence) {
  auto* in = static_cast<MemoryInput*>(handle);
  const off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<off_t>(in->pos)
                                                                 : static_cast<off_t>(in->size);
  const off_t to = base + offset;
  // A target equal to the size is allowed, as the end of the data; a refused seek leaves pos where
  // it was.
  if (to < 0 || to > static_cast<off_t>(in->size))
    return -1;
  in->pos = static_cast<size_t>(to);
  return to;
}

}  // namespace

int decode_buffer_mp3(const void* data, size_t size, short** buffer, size_t* bytes, int* rate, int* channels) {
  if (!data || size == 0 || !buffer || !bytes || !rate || !channels)
    return MP3_ERR_ARGUMENT;
  if (size > kMaxMp3Bytes)
    return MP3_ERR_TOO_LARGE;
  if (!LibraryReady())
    return MP3_ERR_DECODER;
  Handle dec;
  int err = MPG123_OK;
  dec.h = mpg123_new(nullptr, &err);
  if (!dec.h)
    return MP3_ERR_DECODER;
  mpg123_param(dec.h, MPG123_ADD_FLAGS, MPG123_QUIET, 0.);
  // 16-bit signed output at the stream's own rate and channel count.
  mpg123_format_none(dec.h);
  const long* rates = nullptr;
  size_t rateCount = 0;
  mpg123_rates(&rates, &rateCount);
  for (size_t i = 0; i < rateCount; ++i)
    mpg123_format(dec.h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  MemoryInput input{static_cast<const unsigned char*>(data), size, 0};
  if (mpg123_replace_reader_handle(dec.h, MemoryRead, MemorySeek, nullptr) != MPG123_OK ||
      mpg123_open_handle(dec.h, &input) != MPG123_OK)
    return MP3_ERR_DECODER;

  std::vector<unsigned char> pcm;
  long streamRate = 0;
  int streamChannels = 0;
  constexpr size_t kStep = 1 << 16;
  for (;;) {
    // Decoded straight into the result's tail.
    const size_t at = pcm.size();
    if (at + kStep > kMaxPcmBytes + kStep)
      return MP3_ERR_TOO_LARGE;
    pcm.resize(at + kStep);
    size_t got = 0;
    const int r = mpg123_read(dec.h, pcm.data() + at, kStep, &got);
    // Trimmed before r is looked at, so bytes delivered along with MPG123_DONE are kept.
    pcm.resize(at + got);
    if (pcm.size() > kMaxPcmBytes)
      return MP3_ERR_TOO_LARGE;
    if (r == MPG123_NEW_FORMAT) {
      long fr = 0;
      int ch = 0, enc = 0;
      mpg123_getformat(dec.h, &fr, &ch, &enc);
      if (streamRate != 0 && (fr != streamRate || ch != streamChannels))
        return MP3_ERR_FORMAT_CHANGE;
      streamRate = fr;
      streamChannels = ch;
      // The whole length, when the stream's headers tell it.
      const off_t samples = mpg123_length(dec.h);
      // Only saves regrowth. One second of 44100 Hz stereo reserves 44100 * 2 * 2 + 65536 = 241936
      // bytes; the extra step covers the resize made before each read.
      if (samples > 0 && static_cast<uint64_t>(samples) * 2 * ch <= kMaxPcmBytes)
        pcm.reserve(static_cast<size_t>(samples) * 2 * static_cast<size_t>(ch) + kStep);
      continue;
    }
    // Running out of input counts as the end, so a cut-off stream yields what was decoded so far.
    if (r == MPG123_DONE || r == MPG123_NEED_MORE)
      break;
    if (r != MPG123_OK)
      return MP3_ERR_CORRUPT;
  }
  if (pcm.empty() || streamRate <= 0 || streamChannels <= 0)
    return MP3_ERR_NO_AUDIO;
  // Whole sample frames only.
  pcm.resize(pcm.size() / (2 * static_cast<size_t>(streamChannels)) * 2 * static_cast<size_t>(streamChannels));
  // Stereo frames take 4 bytes, so a total of 3 bytes rounds down to nothing.
  if (pcm.empty())
    return MP3_ERR_NO_AUDIO;
  void* out = std::malloc(pcm.size());
  if (!out)
    return MP3_ERR_TOO_LARGE;
  std::memcpy(out, pcm.data(), pcm.size());
  *buffer = static_cast<short*>(out);
  *bytes = pcm.size();
  *rate = static_cast<int>(streamRate);
  *channels = streamChannels;
  return MP3_OK;
}

int decode_file_mp3(FILE* file, short** buffer, size_t* bytes, int* rate, int* channels) {
  if (!file)
    return MP3_ERR_ARGUMENT;
  std::vector<unsigned char> data;
  unsigned char chunk[65536];
  for (;;) {
    const size_t got = std::fread(chunk, 1, sizeof chunk, file);
    if (got == 0)
      break;
    if (data.size() + got > kMaxMp3Bytes)
      return MP3_ERR_TOO_LARGE;
    data.insert(data.end(), chunk, chunk + got);
  }
  // fread returns 0 both at the end and on an error; ferror tells them apart.
  if (std::ferror(file))
    return MP3_ERR_READ;
  // An empty file gives size 0 and comes back as MP3_ERR_ARGUMENT.
  return decode_buffer_mp3(data.data(), data.size(), buffer, bytes, rate, channels);
}
