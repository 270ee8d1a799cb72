/*
 * Drives the log macros into a collecting sink and checks which lines arrive and what is added to
 * them. The settings are static calls on LogMessage, so they act beyond the statement that makes
 * them and the test has to switch them back itself.
 */
#include "base/logging.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace talk_base {
namespace {

class Collect : public LogSink {
 public:
  void OnLogMessage(LoggingSeverity sev, const std::string& line) override {
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

// Counts calls of Expensive, which shows whether a gated statement evaluates its arguments.
int evaluated = 0;
int Expensive() {
  ++evaluated;
  return 1;
}

TEST(LoggingTest, SeverityGatesLinesAndTheirArguments) {
  Collect sink;
  LogMessage::LogToDebug(LS_NONE);
  LogMessage::LogToSink(&sink, LS_WARNING);
  LogMessage::LogContext(LS_ERROR);
  evaluated = 0;
  LOG(LS_INFO) << "quiet " << Expensive();
  EXPECT_EQ(evaluated, 0);  // an off severity does not even format
  LOG(LS_WARNING) << "careful " << 7;
  // Set right before the macro, since a call in between could change errno; ENOENT is the 2
  // expected in the line.
  errno = ENOENT;
  LOG_ERR(LS_ERROR) << "open";
  LogMessage::LogThreads(true);
  LogMessage::LogTimestamps(true);
  LOG(LS_WARNING) << "stamped";
  LogMessage::LogThreads(false);
  LogMessage::LogTimestamps(false);
  // Detached before the last error, so the count below stays at three.
  LogMessage::LogToSink(nullptr, LS_NONE);
  LOG(LS_ERROR) << "nobody listens";

  ASSERT_EQ(sink.lines.size(), 3u);
  EXPECT_EQ(sink.lines[0], "careful 7\n");
  EXPECT_NE(sink.lines[1].find("logging_test.cc:"), std::string::npos);  // context for errors
  EXPECT_NE(sink.lines[1].find("open: [2] "), std::string::npos);
  EXPECT_EQ(sink.lines[2].front(), '[');
  EXPECT_NE(sink.lines[2].find("stamped"), std::string::npos);
  // Severity 8 (as the engine sets it) is above everything.
  LogMessage::LogToDebug(8);
  EXPECT_FALSE(LogMessage::Loggable(LS_ERROR));
  LogMessage::LogToDebug(LS_WARNING);
}

}  // namespace
}  // namespace talk_base
