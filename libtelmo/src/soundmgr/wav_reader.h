// The call sounds' PCM source: a WAV file or raw PCM held in memory, read in
// 10 ms blocks of mono 16-bit samples at whatever rate the voice engine's
// playout runs, converted on demand. At the end of the data it pads with
// silence and says so, so the block in which a sound ends is still whole.
//
// WAV files: RIFF/WAVE, at most kMaxChunks chunks examined before "data",
// "fmt " with format tag 1 (PCM) or 0xFFFE (extensible), 16-bit samples, one
// or two channels; odd-sized chunks are followed by their pad byte. Only
// regular files are opened. Stereo is summed to mono with clamping.
//
// Lifetime: made by the sound manager when a sound is registered and shared
// by every sound event registered with the same file; no lock of its own:
// the sound manager's mutex serialises every call (reads come from the
// voice engine's playout thread).
#ifndef LIBTELMO_SRC_SOUNDMGR_WAV_READER_H_
#define LIBTELMO_SRC_SOUNDMGR_WAV_READER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/stream.h"
#include "resampler/resampler.h"

namespace voip2 {

class WavReader {
 public:
  // Chunks examined for "data" before a file is refused.
  static constexpr int kMaxChunks = 20;
  // Bytes gathered from the source per step of a read.
  static constexpr unsigned kChunkBytes = 512;

  // Null when the file is not a WAV this reader plays.
  static WavReader* CreateWavReader(bool loop, const std::string& file);
  // Over a copy of `size` bytes of 16-bit PCM; null for no data or more than
  // two channels.
  static WavReader* CreateWavReader(bool loop, const void* data, unsigned size, unsigned rate, unsigned channels);

  virtual ~WavReader();

  bool InitFromFile(const std::string& file);
  bool InitFromMemory(const void* data, unsigned size, unsigned rate, unsigned channels);

  // Fills `out` with `length` mono samples at `rate`; `ended` is set when the
  // data ran out in this call (the rest is silence). False on a read error
  // or a rate the converter refuses.
  bool ReadData2(short* out, unsigned length, unsigned rate, bool& ended);
  // Back to the first sample; the next read restarts the converter.
  void Rewind();

  unsigned SampleRate() const { return rate_; }
  unsigned Channels() const { return channels_; }
  // Bytes of PCM between data start and data end.
  unsigned DataBytes() const { return dataEnd_ - dataStart_; }

 private:
  explicit WavReader(bool loop);
  // Moves the stream `bytes` forward.
  bool Skip(uint64_t bytes);
  // Exactly `n` bytes, or false.
  bool ReadExactly(uint8_t* out, size_t n);

  std::unique_ptr<talk_base::StreamInterface> stream_;
  unsigned rate_ = 0;
  unsigned channels_ = 0;
  unsigned dataStart_ = 0;
  unsigned dataEnd_ = 0;
  std::unique_ptr<webrtc::Resampler> resampler_;
  unsigned outRate_ = 0;
  const bool loop_;
  // Since the converter was last started: whether the source is exhausted,
  // mono samples of sound pushed in, samples taken out.
  bool sourceEnded_ = false;
  uint64_t samplesIn_ = 0;
  uint64_t samplesOut_ = 0;
  std::vector<int16_t> mono_;
};

// Decodes a whole MP3 file or MP3 data in memory; appends interleaved 16-bit
// PCM to `pcm` and gives its rate and channel count. False when the file
// cannot be opened (a regular file only) or the data does not decode.
bool sound_decoder(const std::string& file, std::vector<char>& pcm, unsigned& rate, unsigned& channels);
bool sound_decoder(const char* data, unsigned size, std::vector<char>& pcm, unsigned& rate, unsigned& channels);

}  // namespace voip2

#endif  // LIBTELMO_SRC_SOUNDMGR_WAV_READER_H_
