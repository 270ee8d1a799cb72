#include "host/script_input.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace pphost {

bool ScriptInput::takeLine(std::string* line) {
  size_t end = buffer_.find('\n');
  if (end == std::string::npos) {
    if (buffer_.size() >= kMaxLine) end = kMaxLine;
    else if (eof_ && !buffer_.empty()) end = buffer_.size();  // the last line may lack its line end
    else return false;
  }
  line->assign(buffer_, 0, end);
  buffer_.erase(0, end < buffer_.size() && buffer_[end] == '\n' ? end + 1 : end);
  return true;
}

ScriptInput::Status ScriptInput::next(std::string* line) {
  if (stream_) return std::getline(*stream_, *line) ? kLine : kEnd;
  if (takeLine(line)) return kLine;
  if (eof_) return kEnd;
  // Read what has come, without waiting for more.
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    char chunk[4096];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // end of input, or an input that cannot be read: no more lines either way
      eof_ = true;
      break;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
    if (buffer_.find('\n') != std::string::npos || buffer_.size() >= kMaxLine) break;
  }
  if (takeLine(line)) return kLine;
  return eof_ ? kEnd : kPending;
}

}  // namespace pphost
