#include "base/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <limits>

namespace talk_base {
namespace {

int ErrorCode() { return errno ? errno : -1; }

void SetError(int* error, int value) {
  if (error)
    *error = value;
}

// Opens without blocking (a FIFO's open would wait for a writer), refuses
// anything but a regular file, then hands the descriptor to stdio.
FILE* OpenRegular(const std::string& path, const char* mode) {
  if (path.empty() || !mode || !*mode) {
    errno = EINVAL;
    return nullptr;
  }
  const bool reading = mode[0] == 'r' && !std::strchr(mode, '+');
  int flags = O_CLOEXEC | O_NONBLOCK;
  if (reading) {
    flags |= O_RDONLY;
  } else {
    flags |= std::strchr(mode, '+') ? O_RDWR : O_WRONLY;
    if (mode[0] == 'w' || mode[0] == 'a')
      flags |= O_CREAT;
    if (mode[0] == 'w')
      flags |= O_TRUNC;
    if (mode[0] == 'a')
      flags |= O_APPEND;
  }
  // O_TRUNC is applied only after the check below: a device must not be
  // truncated on the way to being refused.
  const int fd = ::open(path.c_str(), flags & ~O_TRUNC, 0644);
  if (fd < 0)
    return nullptr;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    const int code = errno;
    ::close(fd);
    errno = code;
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return nullptr;
  }
  if ((flags & O_TRUNC) && ::ftruncate(fd, 0) != 0) {
    const int code = errno;
    ::close(fd);
    errno = code;
    return nullptr;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* file = ::fdopen(fd, mode);
  if (!file)
    ::close(fd);
  return file;
}

}  // namespace

FileStream::~FileStream() { Close(); }

bool FileStream::Open(const std::string& path, const char* mode, int* error) {
  Close();
  errno = 0;
  file_ = OpenRegular(path, mode);
  if (!file_)
    SetError(error, ErrorCode());
  return file_ != nullptr;
}

StreamResult FileStream::Read(void* buffer, size_t length, size_t* read, int* error) {
  if (!file_) {
    SetError(error, EBADF);
    return SR_ERROR;
  }
  if (length == 0) {
    if (read)
      *read = 0;
    return SR_SUCCESS;
  }
  const size_t got = std::fread(buffer, 1, length, file_);
  if (read)
    *read = got;
  if (got > 0)
    return SR_SUCCESS;
  if (std::ferror(file_)) {
    SetError(error, ErrorCode());
    std::clearerr(file_);
    return SR_ERROR;
  }
  return SR_EOS;
}

StreamResult FileStream::Write(const void* data, size_t length, size_t* written, int* error) {
  if (!file_) {
    SetError(error, EBADF);
    return SR_ERROR;
  }
  const size_t put = std::fwrite(data, 1, length, file_);
  if (written)
    *written = put;
  if (put < length) {
    SetError(error, ErrorCode());
    return SR_ERROR;
  }
  return SR_SUCCESS;
}

bool FileStream::GetPosition(size_t* position) const {
  if (!file_)
    return false;
  const long at = std::ftell(file_);
  if (at < 0)
    return false;
  if (position)
    *position = static_cast<size_t>(at);
  return true;
}

bool FileStream::SetPosition(size_t position) {
  if (!file_ || position > static_cast<size_t>(std::numeric_limits<long>::max()))
    return false;
  return std::fseek(file_, static_cast<long>(position), SEEK_SET) == 0;
}

bool FileStream::GetSize(size_t* size) const {
  struct stat st;
  if (!file_ || ::fstat(::fileno(file_), &st) != 0)
    return false;
  if (size)
    *size = static_cast<size_t>(st.st_size);
  return true;
}

void FileStream::Close() {
  if (file_)
    std::fclose(file_);
  file_ = nullptr;
}

MemoryStream::MemoryStream(const void* data, size_t length) {
  if (data && length)
    bytes_.assign(static_cast<const unsigned char*>(data), static_cast<const unsigned char*>(data) + length);
}

StreamResult MemoryStream::Read(void* buffer, size_t length, size_t* read, int* error) {
  if (position_ >= bytes_.size()) {
    if (read)
      *read = 0;
    return SR_EOS;
  }
  const size_t n = std::min(length, bytes_.size() - position_);
  if (n)
    std::memcpy(buffer, bytes_.data() + position_, n);
  position_ += n;
  if (read)
    *read = n;
  return SR_SUCCESS;
}

StreamResult MemoryStream::Write(const void* data, size_t length, size_t* written, int* error) {
  if (position_ + length > bytes_.size())
    bytes_.resize(position_ + length);
  if (length)
    std::memcpy(bytes_.data() + position_, data, length);
  position_ += length;
  if (written)
    *written = length;
  return SR_SUCCESS;
}

bool MemoryStream::GetPosition(size_t* position) const {
  if (position)
    *position = position_;
  return true;
}

bool MemoryStream::SetPosition(size_t position) {
  if (position > bytes_.size())
    return false;
  position_ = position;
  return true;
}

bool MemoryStream::GetSize(size_t* size) const {
  if (size)
    *size = bytes_.size();
  return true;
}

FILE* Filesystem::OpenFilePortable(const std::string& path, const char* mode) { return OpenRegular(path, mode); }

}  // namespace talk_base
