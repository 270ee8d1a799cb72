// Where the page script's lines come from: a stream that always has its next
// line at hand (a script file, a test's text), or a descriptor such as
// standard input, fed line by line by whoever drives the host. A descriptor
// is polled, never waited on, so the host keeps serving the plug-in and the
// messenger while the next line has not come yet. Main thread only.
#ifndef CORVANE_HOST_SCRIPT_INPUT_H_
#define CORVANE_HOST_SCRIPT_INPUT_H_

#include <cstddef>
#include <istream>
#include <string>

namespace pphost {

class ScriptInput {
 public:
  enum Status { kLine, kPending, kEnd };
  // A line longer than this is handed on in pieces of this size (the player
  // refuses them), so a feed without line ends cannot grow the host.
  static constexpr size_t kMaxLine = 1 << 20;

  explicit ScriptInput(std::istream& stream) : stream_(&stream) {}
  // The descriptor stays open; the caller owns it.
  explicit ScriptInput(int fd) : fd_(fd) {}

  // kLine with the next line (without its line end); kPending when no whole
  // line has arrived yet; kEnd once the input ended and every line was taken.
  Status next(std::string* line);

 private:
  bool takeLine(std::string* line);

  std::istream* stream_ = nullptr;
  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
};

}  // namespace pphost

#endif
