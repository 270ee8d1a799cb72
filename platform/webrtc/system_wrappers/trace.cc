/*
 * Formats trace lines and hands them to one process-wide file and callback. The settings sit in a
 * single state object whose mutex each public call takes, directly or through another call. Add
 * checks the filter and the sinks, formats without the lock, then takes it again to write.
 * CreateTrace and ReturnTrace count users just to decide when the file closes; Add does not look
 * at that count.
 */
#include "system_wrappers/trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "base/timeutils.h"
#include "system_wrappers/thread_wrapper.h"

namespace webrtc {

namespace {

struct TraceState {
  std::mutex mutex;
  int users = 0;
  uint32_t filter = kTraceDefault;
  FILE* file = nullptr;
  std::string file_name;
  unsigned file_counter = 0;
  TraceCallback* callback = nullptr;
  uint64_t lines = 0;
};

TraceState& State() {
  static TraceState* state = new TraceState;  // outlives every thread
  return *state;
}

// Expects a single level bit; a combined mask such as kTraceDefault gives an empty name.
const char* LevelName(TraceLevel level) {
  switch (level) {
    case kTraceStateInfo: return "STATEINFO";
    case kTraceWarning: return "WARNING";
    case kTraceError: return "ERROR";
    case kTraceCritical: return "CRITICAL";
    case kTraceApiCall: return "APICALL";
    case kTraceModuleCall: return "MODULECALL";
    case kTraceMemory: return "MEMORY";
    case kTraceTimer: return "TIMER";
    case kTraceStream: return "STREAM";
    case kTraceDebug: return "DEBUG";
    case kTraceInfo: return "DEBUGINFO";
    default: return "";
  }
}

}  // namespace

void Trace::CreateTrace() {
  TraceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.users;
}

void Trace::ReturnTrace() {
  TraceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The check for a positive count keeps a surplus call from driving it below zero. Filter,
  // callback and file name stay as they are.
  if (s.users > 0 && --s.users == 0 && s.file) {
    fclose(s.file);
    s.file = nullptr;
  }
}

int32_t Trace::SetLevelFilter(uint32_t filter) {
  TraceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.filter = filter;
  return 0;
}

void Trace::EnableTrace(uint32_t filter, bool enable) {
  // Switching off overwrites the filter, so the old mask must be passed again to switch back on.
  SetLevelFilter(enable ? filter : static_cast<uint32_t>(kTraceNone));
}

int32_t Trace::LevelFilter(uint32_t& filter) {
  TraceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  filter = s.filter;
  return 0;
}

int32_t Trace::SetTraceFile(const char* file_name, bool add_file_counter) {
  TraceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The old file is closed first, so if opening the new one fails, there is no trace file.
  if (s.file) {
    fclose(s.file);
    s.file = nullptr;
  }
  s.file_name.clear();
  if (!file_name || !*file_name)
    return 0;
  std::string name = file_name;
  if (add_file_counter) {
    std::string::size_type dot = name.rfind('.');
    std::string counter = "_" + std::to_string(s.file_counter++);
    // A dot followed by a slash belongs to a directory: with the counter at 0, "logs.d/trace"
    // becomes "logs.d/trace_0", while "trace.txt" becomes "trace_0.txt".
    if (dot == std::string::npos || name.find('/', dot) != std::string::npos)
      name += counter;
    else
      name.insert(dot, counter);
  }
  int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0)
    return -1;
  s.file = fdopen(fd, "w");
  if (!s.file) {
    close(fd);
    return -1;
  }
  s.file_name = name;
  return 0;
}

int32_t Trace::TraceFile(char file_name[1024]) {
  TraceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  snprintf(file_name, 1024, "%s", s.file_name.c_str());
  return 0;
}

int32_t Trace::SetTraceCallback(TraceCallback* callback) {
  TraceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.callback = callback;
  return 0;
}

void Trace::Add(TraceLevel level, TraceModule module, int32_t id, const char* msg, ...) {
  TraceState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!(s.filter & level) || (!s.file && !s.callback))
      return;
  }
  char text[1024];
  va_list args;
  va_start(args, msg);
  vsnprintf(text, sizeof(text), msg ? msg : "", args);
  va_end(args);
  char line[1200];
  int64_t ms = talk_base::TimeMillis64();
  // Hours wrap at 24: 3,723,004 ms prints as 01:02:03:004.
  int len = snprintf(line, sizeof(line), "(%02d:%02d:%02d:%03d |%5u) %-10s %5d; %5d; %s\n",
                     static_cast<int>(ms / 3600000 % 24), static_cast<int>(ms / 60000 % 60),
                     static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000),
                     ThreadWrapper::GetThreadId(), LevelName(level), static_cast<int>(module),
                     static_cast<int>(id), text);
  if (len < 0)
    return;
  // snprintf reports the length the full line would have had, so it is cut to what the buffer
  // holds.
  if (len >= static_cast<int>(sizeof(line)))
    len = sizeof(line) - 1;
  // File and callback may have changed while unlocked, so both are tested again.
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file) {
    fwrite(line, 1, static_cast<size_t>(len), s.file);
    fflush(s.file);
  }
  // Print runs under the mutex, which is not recursive, so a callback must not call Trace
  // functions.
  if (s.callback)
    s.callback->Print(level, line, len);
  ++s.lines;
}

uint64_t Trace::LinesWritten() {
  TraceState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lines;
}

}  // namespace webrtc
