#include "host/output_capture.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#include <sanitizer/common_interface_defs.h>
#define PPHOST_SANITIZED 1
#endif

namespace pphost {

namespace {

// The capture running now. A library that ends the process with exit() on a
// fatal error writes why to standard error first, into the pipe, and exit()
// does not wait for the readers: at exit the capture hands the streams back
// and lets the readers copy what the pipes still hold to the saved standard
// error.
std::atomic<OutputCapture*> g_running{nullptr};

void HandBackAtExit() {
  if (OutputCapture* capture = g_running.exchange(nullptr)) capture->handBack();
}

}  // namespace

bool OutputCapture::start(bool echo, std::function<void()> onLine) {
  static const bool registered = std::atexit(HandBackAtExit) == 0;
  (void)registered;
  echo_ = echo;
  onLine_ = std::move(onLine);
  std::fflush(stdout);
  std::fflush(stderr);
  savedOut_ = dup(1);
  savedErr_ = dup(2);
  int outPipe[2], errPipe[2];
  if (savedOut_ < 0 || savedErr_ < 0 || pipe(outPipe) != 0) return false;
  if (pipe(errPipe) != 0) return false;
  dup2(outPipe[1], 1);
  dup2(errPipe[1], 2);
  close(outPipe[1]);
  close(errPipe[1]);
  // Line buffering keeps each plug-in line whole and in order on its stream.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  out_ = fdopen(savedOut_, "w");
  err_ = fdopen(savedErr_, "w");
  setvbuf(out_, nullptr, _IOLBF, 0);
  setvbuf(err_, nullptr, _IOLBF, 0);
#ifdef PPHOST_SANITIZED
  // A crash report must reach the terminal even when the process dies
  // before the reader threads could copy it.
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(savedErr_)));
#endif
  readers_[0] = std::thread(&OutputCapture::reader, this, outPipe[0], false);
  readers_[1] = std::thread(&OutputCapture::reader, this, errPipe[0], true);
  g_running = this;
  return true;
}

void OutputCapture::handBack() {
  {
    // What the pipes still hold is the process's last words: copied even by
    // a capture that does not echo (the lines it read before stay unechoed).
    std::lock_guard<std::mutex> lock(mutex_);
    echo_ = true;
  }
  giveStreamsBack();
  std::fflush(err_);
}

void OutputCapture::giveStreamsBack() {
  std::fflush(stdout);
  std::fflush(stderr);
  // Pointing 1 and 2 back at the saved streams closes the pipes' last write
  // ends, so the readers see the end of their input.
  dup2(savedOut_, 1);
  dup2(savedErr_, 2);
  for (auto& t : readers_)
    if (t.joinable()) t.join();
}

void OutputCapture::stop() {
  OutputCapture* self = this;
  g_running.compare_exchange_strong(self, nullptr);
  if (savedOut_ < 0) return;
  giveStreamsBack();
#ifdef PPHOST_SANITIZED
  __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(2)));
#endif
  std::fflush(out_);
  std::fflush(err_);
  fclose(out_);
  fclose(err_);
  out_ = stdout;
  err_ = stderr;
  savedOut_ = savedErr_ = -1;
}

void OutputCapture::reader(int fd, bool fromStderr) {
  pthread_setname_np(pthread_self(), "pphost.out");
  std::string pending;
  char buf[65536];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    // Only the new bytes can hold a line end: a long line is scanned once,
    // not again on every read.
    size_t scanFrom = pending.size();
    pending.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = pending.find('\n', scanFrom)) != std::string::npos; start = scanFrom = nl + 1) {
      std::string text = pending.substr(start, nl - start);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (echo_) std::fprintf(err_, "%s %s\n", fromStderr ? "plugin!" : "plugin|", text.c_str());
        lines_.push_back(OutputLine{fromStderr, std::move(text)});
      }
      if (onLine_) onLine_();
    }
    pending.erase(0, start);
  }
  if (!pending.empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (echo_) std::fprintf(err_, "%s %s\n", fromStderr ? "plugin!" : "plugin|", pending.c_str());
    lines_.push_back(OutputLine{fromStderr, pending});
  }
  close(fd);
}

size_t OutputCapture::lineCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_.size();
}

bool OutputCapture::line(size_t index, OutputLine* out) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (index >= lines_.size()) return false;
  *out = lines_[index];
  return true;
}

}  // namespace pphost
