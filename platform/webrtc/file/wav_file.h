// RIFF/WAVE reader and writer for the voice engine's raw PCM files: the
// audio device buffer records captured and played PCM through the writer,
// and the device-less back-end reads its microphone from the reader.
//
// The reader accepts canonical and chunked files (PCM, or the extensible
// format with the PCM sub-format) and stops at the end of the data chunk.
// The writer keeps the 44-byte header valid after every write, so a file cut
// short by a crash still plays up to the last completed write.
//
// Neither is thread-safe: each belongs to the thread that reads or writes
// it (the owner serialises calls). Failures are results, never logged.
#ifndef PLATFORM_WEBRTC_FILE_WAV_FILE_H_
#define PLATFORM_WEBRTC_FILE_WAV_FILE_H_

#include <cstdint>
#include <memory>

namespace webrtc {

class InStream {
 public:
  // Bytes read, possibly short at the end; -1 on failure.
  virtual int Read(void* buf, int len) = 0;
  // Streams that cannot seek answer -1.
  virtual int Rewind() { return -1; }
  virtual ~InStream() = default;
};

class OutStream {
 public:
  virtual bool Write(const void* buf, int len) = 0;
  virtual int Rewind() { return -1; }
  virtual ~OutStream() = default;
};

// Longest path either side accepts, in characters.
constexpr int kMaxWavPathLength = 1023;
// Bytes of the header the writer writes.
constexpr int kWavHeaderSize = 44;

class WavReader : public InStream {
 public:
  static std::unique_ptr<WavReader> Create();

  // Read: bytes of the data chunk read, short or 0 at its end (trailing
  // chunks are not sample data); 0 for a negative length; -1 with no file.
  virtual bool IsOpened() const = 0;
  // The format of the last file opened; 0 before any.
  virtual int GetSampleRateHz() const = 0;
  virtual int GetNumChannels() const = 0;
  virtual int GetBitsPerSample() const = 0;
  // 0 when the file is a WAV file this reader takes, positioned at its
  // first sample; -1 otherwise (any open file is closed first).
  virtual int OpenFile(const char* path) = 0;
  virtual int CloseFile() = 0;
  // The data chunk's own size field.
  virtual uint32_t DataSizeInBytes() const = 0;
};

class WavWriter : public OutStream {
 public:
  static std::unique_ptr<WavWriter> Create();

  // Write: true when every byte and the header for the new size were
  // written (a negative length writes nothing and is true); false with no
  // file. A failed write closes the file, so later writes are false too.
  virtual bool IsOpened() const = 0;
  // Stored only; they reach the header at the next write or close.
  virtual void SetSampleRateHz(uint32_t rate) = 0;
  virtual void SetNumChannels(uint32_t channels) = 0;
  virtual void SetBitsPerSample(uint32_t bits) = 0;
  virtual void SetFormat(bool isFloat) = 0;
  // Creates or truncates the file and writes the header for an empty file
  // (its size fields wrap to 0xFFFFFFF8 and 0xFFFFFFD4 until the first
  // write). 0, or -1 when the path is too long or the header cannot be
  // written.
  virtual int OpenFile(const char* path) = 0;
  // Writes the header for the final size and closes; 0.
  virtual int CloseFile() = 0;
};

}  // namespace webrtc

#endif  // PLATFORM_WEBRTC_FILE_WAV_FILE_H_
