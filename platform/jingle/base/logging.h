// The kit's log: LOG(LS_INFO) << "text"; lines at or above the minimum
// severity go to standard error (the debug output) and to an optional sink,
// with an optional timestamp and thread id in front.
#ifndef KIT_BASE_LOGGING_H_
#define KIT_BASE_LOGGING_H_

#include <sstream>
#include <string>

namespace talk_base {

enum LoggingSeverity {
  LS_SENSITIVE,
  LS_VERBOSE,
  LS_INFO,
  LS_WARNING,
  LS_ERROR,
  // Above every severity: nothing is logged.
  LS_NONE = 8,
  INFO = LS_INFO,
  WARNING = LS_WARNING,
  LERROR = LS_ERROR,
};

// Called on the logging thread, under the log's lock: a sink must not log.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void OnLogMessage(LoggingSeverity severity, const std::string& line) = 0;
};

class LogMessage {
 public:
  // `err` (an errno value, 0 for none) is described at the end of the line.
  LogMessage(const char* file, int line, LoggingSeverity sev, int err = 0);
  ~LogMessage();
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;

  std::ostream& stream() { return print_stream_; }

  static bool Loggable(LoggingSeverity sev);

  // Minimum severities: of the debug output (standard error), of the sink,
  // and of the context (file and line in front of the message).
  static void LogToDebug(int min_sev);
  static void LogToSink(LogSink* sink, int min_sev);
  static void LogContext(int min_sev);
  static void LogThreads(bool on = true);
  static void LogTimestamps(bool on = true);
  static int GetMinLogSeverity();

 private:
  LoggingSeverity severity_;
  int err_;
  std::ostringstream print_stream_;
};

// Swallows the stream expression when the severity is off.
class LogMessageVoidify {
 public:
  void operator&(std::ostream&) {}
};

}  // namespace talk_base

#define LOG_SEVERITY_PRECONDITION(sev) \
  !(talk_base::LogMessage::Loggable(sev)) ? (void)0 : talk_base::LogMessageVoidify() &

#define LOG(sev)                                  \
  LOG_SEVERITY_PRECONDITION(talk_base::sev)       \
  talk_base::LogMessage(__FILE__, __LINE__, talk_base::sev).stream()
#define LOG_V(sev)                          \
  LOG_SEVERITY_PRECONDITION(sev)            \
  talk_base::LogMessage(__FILE__, __LINE__, sev).stream()
#define LOG_F(sev) LOG(sev) << __FUNCTION__ << ": "
#define LOG_ERR(sev)                         \
  LOG_SEVERITY_PRECONDITION(talk_base::sev)  \
  talk_base::LogMessage(__FILE__, __LINE__, talk_base::sev, errno).stream()

#endif  // KIT_BASE_LOGGING_H_
