#include "minimp3/minimp3.h"

#include <mpg123.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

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
  if (mpg123_open_feed(dec.h) != MPG123_OK)
    return MP3_ERR_DECODER;
  if (mpg123_feed(dec.h, static_cast<const unsigned char*>(data), size) != MPG123_OK)
    return MP3_ERR_DECODER;

  std::vector<unsigned char> pcm;
  long streamRate = 0;
  int streamChannels = 0;
  unsigned char chunk[16384];
  for (;;) {
    size_t got = 0;
    const int r = mpg123_read(dec.h, chunk, sizeof chunk, &got);
    if (r == MPG123_NEW_FORMAT) {
      long fr = 0;
      int ch = 0, enc = 0;
      mpg123_getformat(dec.h, &fr, &ch, &enc);
      if (streamRate != 0 && (fr != streamRate || ch != streamChannels))
        return MP3_ERR_FORMAT_CHANGE;
      streamRate = fr;
      streamChannels = ch;
    }
    if (got) {
      if (pcm.size() + got > kMaxPcmBytes)
        return MP3_ERR_TOO_LARGE;
      pcm.insert(pcm.end(), chunk, chunk + got);
    }
    if (r == MPG123_NEED_MORE || r == MPG123_DONE)
      break;
    if (r != MPG123_OK && r != MPG123_NEW_FORMAT)
      return MP3_ERR_CORRUPT;
  }
  if (pcm.empty() || streamRate <= 0 || streamChannels <= 0)
    return MP3_ERR_NO_AUDIO;
  // Whole sample frames only.
  pcm.resize(pcm.size() / (2 * static_cast<size_t>(streamChannels)) * 2 * static_cast<size_t>(streamChannels));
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
  if (std::ferror(file))
    return MP3_ERR_READ;
  return decode_buffer_mp3(data.data(), data.size(), buffer, bytes, rate, channels);
}
