// The voice engine's error record and initialised flag, shared by every
// interface and channel. Each call takes the record's lock for the one read
// or write, so any thread may record an error.
#ifndef MEDIA_VOICE_VOE_STATISTICS_H_
#define MEDIA_VOICE_VOE_STATISTICS_H_

#include <mutex>
#include <string>

#include "voe/voe_errors.h"

namespace webrtc {
namespace voe {

class Statistics {
 public:
  static constexpr size_t kMessageSize = 256;

  explicit Statistics(int instance_id = 0) : instance_id_(instance_id) {}

  int SetInitialized();
  int SetUnInitialized();
  bool Initialized() const;

  // Each stores the code as the last error and returns 0; the third also
  // keeps "<message> (error=<code>)" (at most 255 characters) for
  // diagnostics.
  int SetLastError(int error);
  int SetLastError(int error, TraceLevel level);
  int SetLastError(int error, TraceLevel level, const char* message);
  int LastError() const;
  std::string LastMessage() const;

 private:
  mutable std::mutex mutex_;
  const int instance_id_;
  bool initialized_ = false;
  int last_error_ = 0;
  char message_[kMessageSize] = {};
};

}  // namespace voe
}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_STATISTICS_H_
