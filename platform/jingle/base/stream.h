// Byte streams of the kit: a file opened for reading or writing and a block
// of memory, behind one interface that reads, writes and seeks.
//
// Files are opened only when the path names a regular file (or, for
// writing, names nothing yet): a FIFO or a device node would block the
// opener or never end, and the callers read application-chosen paths.
//
// No locks: a stream belongs to whoever made it, and its owner serialises
// every call.
#ifndef KIT_BASE_STREAM_H_
#define KIT_BASE_STREAM_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace talk_base {

enum StreamResult { SR_ERROR, SR_SUCCESS, SR_BLOCK, SR_EOS };

class StreamInterface {
 public:
  virtual ~StreamInterface() = default;
  // SR_SUCCESS with at least one byte read, SR_EOS at the end, SR_ERROR on
  // failure (`error` then holds errno or -1). `read` and `error` may be null.
  virtual StreamResult Read(void* buffer, size_t length, size_t* read, int* error) = 0;
  virtual StreamResult Write(const void* data, size_t length, size_t* written, int* error) = 0;
  virtual bool GetPosition(size_t* position) const = 0;
  virtual bool SetPosition(size_t position) = 0;
  virtual bool GetSize(size_t* size) const = 0;
  virtual void Close() = 0;
};

class FileStream : public StreamInterface {
 public:
  FileStream() = default;
  ~FileStream() override;
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // `mode` as fopen's; false (with errno in `error`) when the file cannot be
  // opened or is not a regular file.
  bool Open(const std::string& path, const char* mode, int* error);

  StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t length, size_t* written, int* error) override;
  bool GetPosition(size_t* position) const override;
  bool SetPosition(size_t position) override;
  bool GetSize(size_t* size) const override;
  void Close() override;

 private:
  FILE* file_ = nullptr;
};

// Owns its bytes; reads end at the end of what was written.
class MemoryStream : public StreamInterface {
 public:
  MemoryStream() = default;
  MemoryStream(const void* data, size_t length);

  StreamResult Read(void* buffer, size_t length, size_t* read, int* error) override;
  StreamResult Write(const void* data, size_t length, size_t* written, int* error) override;
  bool GetPosition(size_t* position) const override;
  // Only within the bytes held.
  bool SetPosition(size_t position) override;
  bool GetSize(size_t* size) const override;
  void Close() override {}

 private:
  std::vector<unsigned char> bytes_;
  size_t position_ = 0;
};

class Filesystem {
 public:
  // fopen of a regular file (or, for writing, a new one); null otherwise,
  // with errno set.
  static FILE* OpenFilePortable(const std::string& path, const char* mode);
};

}  // namespace talk_base

#endif  // KIT_BASE_STREAM_H_
