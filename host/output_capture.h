// Takes over the process's standard output and error before the plug-in is
// loaded, so every line the plug-in prints can be matched by the script and
// never mixes with the host's own report, which goes to the saved streams.
#ifndef CORVANE_HOST_OUTPUT_CAPTURE_H_
#define CORVANE_HOST_OUTPUT_CAPTURE_H_

#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pphost {

struct OutputLine {
  bool fromStderr;
  std::string text;
};

class OutputCapture {
 public:
  // `echo`: also copy each captured line to the saved standard error.
  bool start(bool echo, std::function<void()> onLine);
  // Gives the streams back (so late sanitizer reports reach the terminal).
  void stop();
  // At exit() while capturing: gives the streams back and copies every line
  // the pipes still hold to the saved standard error; leaves the saved
  // streams open for whatever else runs at exit.
  void handBack();

  // The host's own output and error streams.
  FILE* out() const { return out_; }
  FILE* err() const { return err_; }

  size_t lineCount();
  bool line(size_t index, OutputLine* out);

 private:
  void reader(int fd, bool fromStderr);
  // Flushes, points 1 and 2 back at the saved streams and waits for the
  // readers to reach the pipes' end.
  void giveStreamsBack();

  FILE* out_ = stdout;
  FILE* err_ = stderr;
  int savedOut_ = -1;
  int savedErr_ = -1;
  bool echo_ = false;
  std::function<void()> onLine_;
  std::thread readers_[2];
  std::mutex mutex_;
  std::vector<OutputLine> lines_;
};

}  // namespace pphost

#endif
