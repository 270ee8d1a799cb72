// The engine's log: TLOG(LS_WARNING) << "text".
//
// The plug-in turns the kit's own log off (its networking and threading
// chatter), but the engine's lines (calls refused, transports lost, states
// reached) are what a developer reads from a host's standard error, and two
// hosts' tests read them too. They go to standard error as one line each,
// "file:line: text", at or above the engine's minimum severity (info unless
// set). Any thread may log; a line is written whole.
#ifndef TELMO_LOG_ENGINE_LOG_H_
#define TELMO_LOG_ENGINE_LOG_H_

#include <sstream>

#include "base/logging.h"

namespace voip2 {

class EngineLogLine {
 public:
  EngineLogLine(const char* file, int line);
  ~EngineLogLine();
  EngineLogLine(const EngineLogLine&) = delete;
  EngineLogLine& operator=(const EngineLogLine&) = delete;

  std::ostream& stream() { return text_; }

  static bool Loggable(talk_base::LoggingSeverity sev);
  // talk_base::LS_NONE silences the engine; the default is LS_INFO.
  static void SetMinSeverity(talk_base::LoggingSeverity sev);

 private:
  std::ostringstream text_;
};

}  // namespace voip2

#define TLOG(sev)                                                          \
  !voip2::EngineLogLine::Loggable(talk_base::sev) ? (void)0                \
                                                  : talk_base::LogMessageVoidify() & \
      voip2::EngineLogLine(__FILE__, __LINE__).stream()

#endif  // TELMO_LOG_ENGINE_LOG_H_
