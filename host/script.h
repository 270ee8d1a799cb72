// Plays the page from a line script: each line one command (see pphost
// --help), found by name in the player's command table. Expectations count
// as passed or failed; errors count as failed.
#ifndef CORVANE_HOST_SCRIPT_H_
#define CORVANE_HOST_SCRIPT_H_

#include <istream>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/script_input.h"

namespace pphost {

class ScriptPlayer {
 public:
  explicit ScriptPlayer(Host& host) : host_(host) {}

  // Runs until the end of the input or "quit", serving the plug-in and the
  // messenger while a fed input has no next line yet.
  void run(ScriptInput& input);
  void run(std::istream& input);
  int passed() const { return passed_; }
  int failed() const { return failed_; }

 private:
  struct Line;
  using Handler = void (ScriptPlayer::*)(Line&);
  static const std::map<std::string, Handler>& commands();

  bool line(const std::string& text);
  bool needInstance(Line& l);
  void noInstance(PP_Instance instance);
  void cmdCreate(Line& l);
  void cmdDestroy(Line& l);
  void cmdView(Line& l);
  void cmdRaw(Line& l);
  void cmdRawVar(Line& l);
  void cmdCall(Line& l);
  void cmdCallWait(Line& l);
  void cmdReply(Line& l);
  void cmdAutoReply(Line& l);
  void cmdExpectPage(Line& l);
  void cmdExpectPageExact(Line& l);
  void cmdExpectOut(Line& l);
  void cmdExpectQuiet(Line& l);
  void cmdCapture(Line& l);
  void cmdSleep(Line& l);
  void cmdWaitFile(Line& l);
  void cmdDump(Line& l);
  void cmdWaitShown(Line& l);
  void cmdLoseContext(Line& l);
  void cmdInput(Line& l);
  void cmdWaitAccount(Line& l);
  void cmdExpectRelay(Line& l);
  void cmdMessengerDeliver(Line& l);
  void cmdStats(Line& l);
  std::string substitute(const std::string& text) const;
  void expectation(bool ok, const std::string& what);
  void error(const std::string& what);

  bool call(PP_Instance instance, const std::string& json, int type, long long* seq);
  bool waitReply(long long seq, int timeout_ms, nlohmann::json* reply);
  bool expectPage(const std::vector<std::string>& patterns, int timeout_ms);
  bool expectPageExact(const std::string& text, int timeout_ms);
  bool expectOut(const std::string& pattern, int timeout_ms);
  bool capture(const std::string& name, const std::string& command, const std::string& pointer);
  bool expectRelay(const std::string& pattern, int timeout_ms);

  Host& host_;
  int lineNo_ = 0;
  int passed_ = 0;
  int failed_ = 0;
  std::vector<bool> outConsumed_;
  std::vector<bool> relayConsumed_;
  std::map<std::string, std::string> captures_;
};

}  // namespace pphost

#endif
