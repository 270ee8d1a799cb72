/*
 * Builds one log line over the life of a LogMessage: the constructor writes the optional prefixes,
 * and the destructor appends the error text and newline, then delivers the line to stderr and the
 * sink, each by its own threshold. The settings are atomics read without a lock, while g_sink is
 * guarded by g_sink_mutex.
 */
#include "base/logging.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "base/timeutils.h"

namespace talk_base {

namespace {

std::atomic<int> g_dbg_sev{LS_WARNING};
std::atomic<int> g_sink_sev{LS_NONE};
std::atomic<int> g_ctx_sev{LS_INFO};
std::atomic<bool> g_threads{false};
std::atomic<bool> g_timestamps{false};
std::mutex g_sink_mutex;
LogSink* g_sink = nullptr;

const char* BaseName(const char* file) {
  const char* slash = strrchr(file, '/');
  return slash ? slash + 1 : file;
}

}  // namespace

LogMessage::LogMessage(const char* file, int line, LoggingSeverity sev, int err)
    : severity_(sev), err_(err) {
  if (g_timestamps) {
    uint32_t ms = TimeDiff(Time(), StartTime());
    char buf[32];
    // Seconds and milliseconds since the start: 12345 ms prints as [012:345].
    snprintf(buf, sizeof(buf), "[%03u:%03u] ", ms / 1000, ms % 1000);
    print_stream_ << buf;
  }
  if (g_threads)
    print_stream_ << "[" << static_cast<long>(syscall(SYS_gettid)) << "] ";
  if (sev >= g_ctx_sev)
    print_stream_ << BaseName(file) << ":" << line << ": ";
}

LogMessage::~LogMessage() {
  if (err_ != 0) {
    char buf[128];
    // This form of strerror_r may return a static string and leave buf unused, so only the
    // returned pointer is printed.
    const char* text = strerror_r(err_, buf, sizeof(buf));
    print_stream_ << ": [" << err_ << "] " << text;
  }
  print_stream_ << "\n";
  const std::string line = print_stream_.str();
  if (severity_ >= g_dbg_sev)
    fputs(line.c_str(), stderr);
  if (severity_ >= g_sink_sev) {
    // Held during the callback so that LogToSink cannot swap the sink in the middle of it;
    // OnLogMessage must therefore not call LogToSink, as the mutex is not recursive.
    std::lock_guard<std::mutex> lock(g_sink_mutex);
    if (g_sink)
      g_sink->OnLogMessage(severity_, line);
  }
}

bool LogMessage::Loggable(LoggingSeverity sev) { return sev >= GetMinLogSeverity(); }

void LogMessage::LogToDebug(int min_sev) { g_dbg_sev = min_sev; }

void LogMessage::LogToSink(LogSink* sink, int min_sev) {
  std::lock_guard<std::mutex> lock(g_sink_mutex);
  g_sink = sink;
  g_sink_sev = sink ? min_sev : static_cast<int>(LS_NONE);
}

void LogMessage::LogContext(int min_sev) { g_ctx_sev = min_sev; }
void LogMessage::LogThreads(bool on) { g_threads = on; }
void LogMessage::LogTimestamps(bool on) { g_timestamps = on; }

int LogMessage::GetMinLogSeverity() {
  int dbg = g_dbg_sev, sink = g_sink_sev;
  // The lower threshold decides, since a message is worth building if either destination takes it.
  return dbg < sink ? dbg : sink;
}

}  // namespace talk_base
