/*
 * Builds each log line in a private buffer that the destructor writes out, so the text is complete
 * only when the temporary made by TLOG dies; the threads share just the atomic severity threshold.
 */
#include "log/engine_log.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

namespace voip2 {

namespace {

std::atomic<int> g_min_severity{talk_base::LS_INFO};

// "src/log/a.cc" gives "a.cc"; a name without a slash stays whole.
const char* BaseName(const char* file) {
  const char* slash = std::strrchr(file, '/');
  return slash ? slash + 1 : file;
}

}  // namespace

EngineLogLine::EngineLogLine(const char* file, int line) { text_ << BaseName(file) << ":" << line << ": "; }

EngineLogLine::~EngineLogLine() {
  text_ << "\n";
  const std::string line = text_.str();
  // One write per line, so lines of several threads never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
}

bool EngineLogLine::Loggable(talk_base::LoggingSeverity sev) { return sev >= g_min_severity.load(); }

void EngineLogLine::SetMinSeverity(talk_base::LoggingSeverity sev) { g_min_severity = sev; }

}  // namespace voip2
