/*
 * Supplies sound samples from 16-bit PCM, read from a WAV file or a memory block, as mono blocks
 * at the rate the caller asks for. A factory finds where the samples start and end in a stream;
 * ReadData2 then moves them chunk by chunk through a mono mixdown into a resampler and pulls
 * finished blocks out. Counts of samples in and out tell when the sound is over, and Rewind clears
 * them for another pass. The MP3 functions at the end yield bytes, rate and channels, the values
 * the memory factory takes.
 */
#include "soundmgr/wav_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/bytereader.h"
#include "minimp3/minimp3.h"

namespace voip2 {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// Room for the fields read below: 2+2+4+4+2+2 bytes.
constexpr unsigned kFmtMinBytes = 16;

int16_t Clamp16(int v) { return static_cast<int16_t>(std::min(32767, std::max(-32768, v))); }

}  // namespace

WavReader::WavReader(bool loop) : loop_(loop) {}

WavReader::~WavReader() = default;

// The unique_ptr frees a reader whose setup fails; on success the caller owns the raw pointer.
WavReader* WavReader::CreateWavReader(bool loop, const std::string& file) {
  std::unique_ptr<WavReader> reader(new WavReader(loop));
  return reader->InitFromFile(file) ? reader.release() : nullptr;
}

WavReader* WavReader::CreateWavReader(bool loop, const void* data, unsigned size, unsigned rate, unsigned channels) {
  std::unique_ptr<WavReader> reader(new WavReader(loop));
  return reader->InitFromMemory(data, size, rate, channels) ? reader.release() : nullptr;
}

// Loops because one Read may give less than asked; zero bytes counts as failure, or the loop could
// spin forever.
bool WavReader::ReadExactly(uint8_t* out, size_t n) {
  size_t have = 0;
  while (have < n) {
    size_t got = 0;
    if (stream_->Read(out + have, n - have, &got, nullptr) != talk_base::SR_SUCCESS || got == 0)
      return false;
    have += got;
  }
  return true;
}

// Takes 64 bits because a chunk size plus its pad can pass 32: 0xFFFFFFFF + 1 is refused here
// instead of wrapping to 0.
bool WavReader::Skip(uint64_t bytes) {
  size_t at = 0;
  if (!stream_->GetPosition(&at))
    return false;
  if (bytes > 0xFFFFFFFFu)
    return false;
  return stream_->SetPosition(at + static_cast<size_t>(bytes));
}

bool WavReader::InitFromFile(const std::string& file) {
  resampler_ = std::make_unique<webrtc::Resampler>();
  auto fileStream = std::make_unique<talk_base::FileStream>();
  if (!fileStream->Open(file, "rb", nullptr))
    return false;
  stream_ = std::move(fileStream);

  uint8_t header[12];
  if (!ReadExactly(header, sizeof header))
    return false;
  talk_base::ByteReader riff(header, sizeof header);
  std::string id, form;
  uint32_t riffSize = 0;
  riff.ReadString(&id, 4);
  // Read only to step to the form; the sound's bounds come from the data chunk and the file size.
  riff.ReadUInt32LE(&riffSize);
  riff.ReadString(&form, 4);
  if (id != "RIFF" || form != "WAVE")
    return false;

  bool haveFmt = false, haveData = false;
  uint16_t bits = 0;
  uint32_t dataBytes = 0;
  // Stops with the stream just past the data chunk's header, so the position taken afterwards is
  // the first sample.
  for (int i = 0; i < kMaxChunks && !haveData; ++i) {
    uint8_t chunkHeader[8];
    if (!ReadExactly(chunkHeader, sizeof chunkHeader))
      return false;
    talk_base::ByteReader ch(chunkHeader, sizeof chunkHeader);
    std::string chunkId;
    uint32_t size = 0;
    ch.ReadString(&chunkId, 4);
    ch.ReadUInt32LE(&size);
    // RIFF keeps chunks at even offsets: an odd size is followed by a pad byte.
    const uint32_t pad = size & 1;
    if (chunkId == "fmt ") {
      if (size < kFmtMinBytes)
        return false;
      uint8_t fmt[kFmtMinBytes];
      if (!ReadExactly(fmt, sizeof fmt))
        return false;
      talk_base::ByteReader f(fmt, sizeof fmt);
      uint16_t tag = 0, channels = 0, align = 0;
      uint32_t rate = 0, byteRate = 0;
      f.ReadUInt16LE(&tag);
      f.ReadUInt16LE(&channels);
      f.ReadUInt32LE(&rate);
      f.ReadUInt32LE(&byteRate);
      f.ReadUInt16LE(&align);
      f.ReadUInt16LE(&bits);
      if (tag != kFormatPcm && tag != kFormatExtensible)
        return false;
      channels_ = channels;
      rate_ = rate;
      haveFmt = true;
      // Steps over what follows the 16 bytes read: a size of 18 leaves 2 to skip.
      if (!Skip(uint64_t(size) - kFmtMinBytes + pad))
        return false;
    } else if (chunkId == "data") {
      if (!haveFmt)
        return false;
      dataBytes = size;
      haveData = true;
    } else if (!Skip(uint64_t(size) + pad)) {
      return false;
    }
  }
  if (!haveData)
    return false;
  if (channels_ == 0 || channels_ > 2 || bits != 16)
    return false;
  if (rate_ < webrtc::Resampler::kMinRate || rate_ > webrtc::Resampler::kMaxRate)
    return false;
  size_t at = 0;
  if (!stream_->GetPosition(&at) || at > 0xFFFFFFFFu)
    return false;
  dataStart_ = static_cast<unsigned>(at);
  // A header that claims more than the file holds ends where the file does.
  size_t fileSize = 0;
  // Summed in 64 bits so that a huge claimed size cannot wrap to an end before the start.
  uint64_t end = uint64_t(dataStart_) + dataBytes;
  if (stream_->GetSize(&fileSize) && end > fileSize)
    end = fileSize;
  dataEnd_ = static_cast<unsigned>(std::min<uint64_t>(end, 0xFFFFFFFFu));
  return true;
}

bool WavReader::InitFromMemory(const void* data, unsigned size, unsigned rate, unsigned channels) {
  resampler_ = std::make_unique<webrtc::Resampler>();
  rate_ = rate;
  channels_ = channels;
  dataStart_ = 0;
  dataEnd_ = size;
  if (channels > 2 || channels == 0 || !data)
    return false;
  stream_ = std::make_unique<talk_base::MemoryStream>(data, size);
  return true;
}

// Zeroing outRate_ makes the next ReadData2 reset the resampler, which drops samples left from the
// previous pass.
void WavReader::Rewind() {
  if (stream_)
    stream_->SetPosition(dataStart_);
  outRate_ = 0;
  sourceEnded_ = false;
  samplesIn_ = 0;
  samplesOut_ = 0;
}

// Fills `out` with `length` samples, feeding chunks until Pull has enough. The block that sets
// `ended` is still full, with silence after the sound; false means no usable block.
bool WavReader::ReadData2(short* out, unsigned length, unsigned rate, bool& ended) {
  ended = false;
  if (!stream_ || !resampler_)
    return false;
  // A new rate in mid-sound restarts the converter and both counts but leaves the stream where it
  // is, so the sound goes on and the counts cover only the rest.
  if (rate != outRate_) {
    outRate_ = rate;
    sourceEnded_ = false;
    samplesIn_ = 0;
    samplesOut_ = 0;
    if (resampler_->Reset(static_cast<int>(rate_), static_cast<int>(rate), webrtc::kResamplerAsynchronous) != 0) {
      // Makes the next call try Reset again.
      outRate_ = 0;
      return false;
    }
  }
  uint8_t chunk[kChunkBytes];
  while (resampler_->Pull(out, length) != 0) {
    size_t gathered = 0;
    // Taken before reading, so the pass that meets the end still counts its real samples; only
    // later passes, all zeros, go uncounted.
    const bool padding = sourceEnded_;
    if (padding) {
      std::memset(chunk, 0, sizeof chunk);
      gathered = sizeof chunk;
    }
    while (!sourceEnded_ && gathered < sizeof chunk) {
      size_t got = 0;
      const talk_base::StreamResult r = stream_->Read(chunk + gathered, sizeof chunk - gathered, &got, nullptr);
      if (r == talk_base::SR_EOS) {
        sourceEnded_ = true;
        break;
      }
      if (r != talk_base::SR_SUCCESS)
        return false;
      size_t at = 0;
      if (!stream_->GetPosition(&at) || at < got)
        return false;
      // With dataEnd_ 1000, a read of 400 bytes ending at 1100 started at 700, so 300 are kept.
      if (at >= dataEnd_) {
        // Only what lies before the data end: trailing chunks are not sound.
        const size_t start = at - got;
        got = start < dataEnd_ ? dataEnd_ - start : 0;
        sourceEnded_ = true;
      }
      if (got == 0 && !sourceEnded_)
        return false;  // a stream that gives nothing and no end
      gathered += got;
    }
    const unsigned frame = 2 * channels_;
    // An incomplete last frame is dropped: 7 stereo bytes give one frame. Nothing carries over to
    // the next pass, so kChunkBytes must be a multiple of 4.
    const size_t frames = gathered / frame;
    mono_.resize(frames);
    talk_base::ByteReader pcm(chunk, frames * frame);
    for (size_t i = 0; i < frames; ++i) {
      uint16_t left = 0, right = 0;
      pcm.ReadUInt16LE(&left);
      if (channels_ == 2) {
        pcm.ReadUInt16LE(&right);
        // The sides are added, not averaged, hence the clamp: 20000 + 20000 gives 32767.
        mono_[i] = Clamp16(int(int16_t(left)) + int(int16_t(right)));
      } else {
        mono_[i] = static_cast<int16_t>(left);
      }
    }
    if (!padding)
      samplesIn_ += frames;
    resampler_->Insert(mono_.data(), mono_.size());
  }
  samplesOut_ += length;
  // The data has run out when this block reaches past the last real sample
  // as converted, not when the source is first found empty: the converter
  // still holds the sound's last few milliseconds then.
  if (sourceEnded_) {
    // Rounded up: 1000 samples from 44100 to 48000 Hz make 1089, so with blocks of 480 the third,
    // reaching 1440, is the last. Empty data ends with the first block.
    const uint64_t soundOut = (samplesIn_ * outRate_ + rate_ - 1) / rate_;
    ended = samplesOut_ >= soundOut;
  }
  return true;
}

namespace {

// Takes over the decoder's buffer and frees it on both paths. Samples are appended to `pcm`, whose
// earlier content stays; on failure the outputs are untouched.
bool TakeDecoded(int result, short* buffer, size_t bytes, int rate, int channels, std::vector<char>& pcm,
                 unsigned& outRate, unsigned& outChannels) {
  if (result != MP3_OK || !buffer) {
    std::free(buffer);
    return false;
  }
  const char* p = reinterpret_cast<const char*>(buffer);
  pcm.insert(pcm.end(), p, p + bytes);
  outRate = static_cast<unsigned>(rate);
  outChannels = static_cast<unsigned>(channels);
  std::free(buffer);
  return true;
}

}  // namespace

bool sound_decoder(const std::string& file, std::vector<char>& pcm, unsigned& rate, unsigned& channels) {
  FILE* f = talk_base::Filesystem::OpenFilePortable(file, "rb");
  if (!f)
    return false;
  // Starts null so that TakeDecoded can free it even if the decoder allocated nothing.
  short* buffer = nullptr;
  size_t bytes = 0;
  int r = 0, ch = 0;
  const int result = decode_file_mp3(f, &buffer, &bytes, &r, &ch);
  std::fclose(f);
  return TakeDecoded(result, buffer, bytes, r, ch, pcm, rate, channels);
}

bool sound_decoder(const char* data, unsigned size, std::vector<char>& pcm, unsigned& rate, unsigned& channels) {
  short* buffer = nullptr;
  size_t bytes = 0;
  int r = 0, ch = 0;
  const int result = decode_buffer_mp3(data, size, &buffer, &bytes, &r, &ch);
  return TakeDecoded(result, buffer, bytes, r, ch, pcm, rate, channels);
}

}  // namespace voip2
