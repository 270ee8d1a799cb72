/*
 * Reads and writes WAV files over stdio. The reader walks the chunks up to the samples, keeps the
 * format it met on the way, and then hands out no more bytes than the data chunk declares. The
 * writer puts a fixed-size header first, appends samples behind it, and rewrites the header after
 * each write and on close, so its sizes follow the file's growth. Both build on small
 * little-endian helpers that work byte by byte, whatever the machine's own byte order.
 */
#include "file/wav_file.h"

#include <cstdio>
#include <cstring>
#include <sys/types.h>

namespace webrtc {
namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
// The data chunk must be among this many chunks after the RIFF header; it bounds the walk through
// a file made of tiny chunks.
constexpr int kMaxChunks = 20;
constexpr uint32_t kFmtSize = 16;
// cbSize, valid bits, channel mask and the sub-format GUID.
constexpr uint32_t kExtensionSize = 24;
// The sub-format GUID of PCM: the format code, then a fixed tail.
constexpr uint8_t kPcmSubFormat[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                       0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Little-endian fields of a piece already read from the file; every read
// checks what is left.
class LeReader {
 public:
  LeReader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool U16(uint16_t* v) {
    // pos_ never passes n_, so the unsigned difference cannot wrap.
    if (n_ - pos_ < 2) return false;
    *v = static_cast<uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t* v) {
    uint16_t lo, hi;
    // Checks all four bytes before taking any, so a failed read moves nothing and leaves `*v` as
    // it was.
    if (n_ - pos_ < 4 || !U16(&lo) || !U16(&hi)) return false;
    *v = lo | (static_cast<uint32_t>(hi) << 16);
    return true;
  }
  bool Bytes(uint8_t* out, size_t len) {
    if (n_ - pos_ < len) return false;
    std::memcpy(out, p_ + pos_, len);
    pos_ += len;
    return true;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
};

// Appends little-endian fields to a caller's buffer. It checks no bounds: the buffer must hold
// everything that is put in.
class LeWriter {
 public:
  explicit LeWriter(uint8_t* p) : p_(p) {}
  void Tag(const char* four) { for (int i = 0; i < 4; ++i) p_[pos_++] = static_cast<uint8_t>(four[i]); }
  // Takes 32 bits but keeps the low 16, which lets callers pass products without a cast.
  void U16(uint32_t v) {
    p_[pos_++] = static_cast<uint8_t>(v);
    p_[pos_++] = static_cast<uint8_t>(v >> 8);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  size_t Size() const { return pos_; }

 private:
  uint8_t* p_;
  size_t pos_ = 0;
};

bool ReadExactly(FILE* f, void* buf, size_t n) { return std::fread(buf, 1, n, f) == n; }

// Moves forward over `n` bytes; a skip past the end shows as the next short
// read.
bool Skip(FILE* f, uint64_t n) { return fseeko(f, static_cast<off_t>(n), SEEK_CUR) == 0; }

bool PathFits(const char* path) {
  // The limit leaves out the terminator, for which the path_ buffers have one byte more, so
  // copying an accepted path never cuts it.
  return path && std::strlen(path) <= static_cast<size_t>(kMaxWavPathLength);
}

// Writes the 44-byte header for a file of `fileSize` bytes and returns to
// the current position.
bool writeWavHeader(FILE* f, uint32_t rate, uint32_t channels, uint32_t bits, uint64_t fileSize,
                    bool isFloat) {
  uint8_t header[kWavHeaderSize];
  LeWriter w(header);
  w.Tag("RIFF");
  // RIFF counts what follows its own tag and size field. A file of 1004 bytes gets 996 here and
  // 960 as its data size.
  w.U32(static_cast<uint32_t>(fileSize - 8));
  w.Tag("WAVE");
  w.Tag("fmt ");
  w.U32(kFmtSize);
  w.U16(isFloat ? kFormatFloat : kFormatPcm);
  w.U16(channels);
  w.U32(rate);
  // Bytes per second, then bytes per sample frame: 48000 Hz, 2 channels and 16 bits give 192000
  // and 4.
  w.U32(bits * channels * rate / 8);
  w.U16(bits * channels / 8);
  w.U16(bits);
  w.Tag("data");
  w.U32(static_cast<uint32_t>(fileSize - kWavHeaderSize));

  // The caller goes on appending from here, so the position is restored even when writing the
  // header failed.
  const off_t here = ftello(f);
  if (here < 0 || fseeko(f, 0, SEEK_SET) != 0) return false;
  const bool written = std::fwrite(header, 1, w.Size(), f) == w.Size();
  // Seeking flushes the stream: the header reaches the file with the data.
  return fseeko(f, here, SEEK_SET) == 0 && written;
}

class WavReaderImpl : public WavReader {
 public:
  ~WavReaderImpl() override { CloseFile(); }

  int Read(void* buf, int len) override {
    if (!file_) return -1;
    if (len <= 0 || !buf) return 0;
    const size_t want = static_cast<size_t>(len);
    // Stops at the end of the declared data, so chunks behind it are not returned as sound. With
    // 100 bytes left, a request for 480 gives 100 and the next one 0.
    const size_t n = want < data_left_ ? want : static_cast<size_t>(data_left_);
    const size_t got = std::fread(buf, 1, n, file_);
    data_left_ -= got;
    return static_cast<int>(got);
  }
  bool IsOpened() const override { return file_ != nullptr; }
  int GetSampleRateHz() const override { return rate_; }
  int GetNumChannels() const override { return channels_; }
  int GetBitsPerSample() const override { return bits_; }
  uint32_t DataSizeInBytes() const override { return data_size_; }

  int OpenFile(const char* path) override {
    // Checked before closing: a path that is refused leaves the file already open untouched, while
    // a failed open or a bad header leaves none open.
    if (!PathFits(path)) return -1;
    CloseFile();
    file_ = std::fopen(path, "rb");
    if (!file_) return -1;
    std::snprintf(path_, sizeof(path_), "%s", path);
    if (ReadHeader()) return 0;
    CloseFile();
    return -1;
  }

  int CloseFile() override {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    path_[0] = '\0';
    // The format and data size are not reset, so their getters keep the last file's values after a
    // close.
    data_left_ = 0;
    return 0;
  }

 private:
  bool ReadHeader() {
    uint8_t riff[12];
    if (!ReadExactly(file_, riff, sizeof(riff))) return false;
    // Bytes 4 to 7, the RIFF size, are not compared with anything; the chunk sizes alone guide the
    // walk.
    if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;

    bool haveFmt = false;
    for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
      uint8_t head[8];
      if (!ReadExactly(file_, head, sizeof(head))) return false;
      LeReader r(head + 4, 4);
      uint32_t size = 0;
      r.U32(&size);
      // RIFF pads odd chunks to an even length.
      const uint64_t padded = static_cast<uint64_t>(size) + (size & 1);
      if (std::memcmp(head, "fmt ", 4) == 0) {
        if (!ReadFormat(size)) return false;
        // ReadFormat has consumed exactly `size` bytes, so only the padding is left: one byte for
        // a size of 17, none for 16.
        if (!Skip(file_, padded - size)) return false;
        haveFmt = true;
      } else if (std::memcmp(head, "data", 4) == 0) {
        // Samples without a known format are of no use, so "fmt " has to come before "data".
        if (!haveFmt) return false;
        data_size_ = size;
        // The file now stands at the first sample, where Read goes on.
        data_left_ = size;
        return true;
      } else if (!Skip(file_, padded)) {
        return false;
      }
    }
    return false;
  }

  // Reads the format chunk's body and accepts integer PCM only, tagged directly or through the
  // extensible form. On success the file stands at the end of the body, whatever extra bytes it
  // had; on failure the position is undefined and the caller gives up the file.
  bool ReadFormat(uint32_t size) {
    if (size < kFmtSize) return false;
    uint8_t body[kFmtSize + kExtensionSize];
    if (!ReadExactly(file_, body, kFmtSize)) return false;
    LeReader r(body, kFmtSize);
    uint16_t tag, channels, blockAlign, bits;
    uint32_t rate, byteRate;
    // The byte rate and block alignment are read only to get past them; they are not checked
    // against the other fields.
    if (!r.U16(&tag) || !r.U16(&channels) || !r.U32(&rate) || !r.U32(&byteRate) ||
        !r.U16(&blockAlign) || !r.U16(&bits)) {
      return false;
    }
    uint32_t consumed = kFmtSize;
    if (tag == kFormatExtensible) {
      // Extensible says what its samples are only in the sub-format: take
      // PCM alone (a float file hides here too).
      if (size < kFmtSize + kExtensionSize) return false;
      if (!ReadExactly(file_, body + kFmtSize, kExtensionSize)) return false;
      LeReader ext(body + kFmtSize, kExtensionSize);
      uint16_t cbSize, validBits;
      uint32_t mask;
      uint8_t guid[16];
      if (!ext.U16(&cbSize) || !ext.U16(&validBits) || !ext.U32(&mask) || !ext.Bytes(guid, 16)) {
        return false;
      }
      if (std::memcmp(guid, kPcmSubFormat, sizeof(guid)) != 0) return false;
      consumed += kExtensionSize;
    } else if (tag != kFormatPcm) {
      // Float files end here too, so a file written after SetFormat(true) is not one this reader
      // opens.
      return false;
    }
    if (channels == 0 || rate == 0 || bits == 0) return false;
    // The getter returns an int, so a larger rate is capped instead of turning negative.
    rate_ = static_cast<int>(rate > 0x7FFFFFFF ? 0x7FFFFFFF : rate);
    channels_ = channels;
    bits_ = bits;
    // Cannot wrap: `size` was checked to cover what was consumed, 16 bytes or 40 for extensible.
    return Skip(file_, size - consumed);
  }

  FILE* file_ = nullptr;
  char path_[kMaxWavPathLength + 1] = {};
  int rate_ = 0;
  int channels_ = 0;
  int bits_ = 0;
  uint32_t data_size_ = 0;
  uint64_t data_left_ = 0;
};

class WavWriterImpl : public WavWriter {
 public:
  ~WavWriterImpl() override { CloseFile(); }

  // Appends the samples and brings the header up to date. A failure of either closes the file, so
  // later writes with a non-negative length return false until it is opened again. A negative
  // length is ignored, and zero only refreshes the header.
  bool Write(const void* data, int len) override {
    if (len < 0) return true;
    if (!file_) return false;
    const size_t n = static_cast<size_t>(len);
    if (n > 0 && (!data || std::fwrite(data, 1, n, file_) != n)) {
      CloseFile();
      return false;
    }
    if (!WriteHeader()) {
      CloseFile();
      return false;
    }
    return true;
  }

  bool IsOpened() const override { return file_ != nullptr; }
  // The setters only store values. They take effect with the next header written, so they may come
  // after OpenFile too, and the samples already in the file are not converted.
  void SetSampleRateHz(uint32_t rate) override { rate_ = rate; }
  void SetNumChannels(uint32_t channels) override { channels_ = channels; }
  void SetBitsPerSample(uint32_t bits) override { bits_ = bits; }
  void SetFormat(bool isFloat) override { float_ = isFloat; }

  int OpenFile(const char* path) override {
    if (!PathFits(path)) return -1;
    CloseFile();
    file_ = std::fopen(path, "wb");
    if (!file_) return -1;
    std::snprintf(path_, sizeof(path_), "%s", path);
    // The header writer returns to where it began, here the start, so the position is moved behind
    // the header before samples come. Flushing makes a file that cannot be written fail now, not
    // at the first Write.
    if (!WriteHeader() || fseeko(file_, kWavHeaderSize, SEEK_SET) != 0 || std::fflush(file_) != 0) {
      CloseFile();
      return -1;
    }
    return 0;
  }

  int CloseFile() override {
    if (!file_) return 0;
    // Picks up a format set since the last Write; it has to come before fclose, while the position
    // still tells the size.
    WriteHeader();
    std::fclose(file_);
    file_ = nullptr;
    path_[0] = '\0';
    return 0;
  }

 private:
  bool WriteHeader() {
    // Samples are only ever appended, so after a write the position equals the file's size.
    const off_t size = ftello(file_);
    if (size < 0) return false;
    return writeWavHeader(file_, rate_, channels_, bits_, static_cast<uint64_t>(size), float_);
  }

  FILE* file_ = nullptr;
  char path_[kMaxWavPathLength + 1] = {};
  uint32_t rate_ = 0;
  uint32_t channels_ = 0;
  uint32_t bits_ = 0;
  bool float_ = false;
};

}  // namespace

std::unique_ptr<WavReader> WavReader::Create() { return std::make_unique<WavReaderImpl>(); }
std::unique_ptr<WavWriter> WavWriter::Create() { return std::make_unique<WavWriterImpl>(); }

}  // namespace webrtc
