/*
 * Holds the last error, its message and the initialised flag behind one mutex, which each accessor
 * takes for itself.
 */
#include "voe/statistics.h"

#include <cstdio>

namespace webrtc {
namespace voe {

int Statistics::SetInitialized() {
  std::lock_guard<std::mutex> lock(mutex_);
  initialized_ = true;
  return 0;
}

int Statistics::SetUnInitialized() {
  std::lock_guard<std::mutex> lock(mutex_);
  initialized_ = false;
  return 0;
}

bool Statistics::Initialized() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return initialized_;
}

int Statistics::SetLastError(int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_error_ = error;
  return 0;
}

// The kept message is not touched, so LastMessage may still describe an earlier error than
// LastError.
int Statistics::SetLastError(int error, TraceLevel /*level*/) { return SetLastError(error); }

int Statistics::SetLastError(int error, TraceLevel /*level*/, const char* message) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Stored directly, since calling the one-argument form here would lock the same non-recursive
  // mutex twice.
  last_error_ = error;
  std::snprintf(message_, sizeof(message_), "%s (error=%d)", message ? message : "", error);
  return 0;
}

int Statistics::LastError() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_error_;
}

std::string Statistics::LastMessage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return message_;
}

}  // namespace voe
}  // namespace webrtc
