/*
 * Plays a test script against the host, one line at a time. run() puts captured values in place of
 * $NAME, and line() splits off the command word and calls its handler from a table, passing a Line
 * whose text shrinks as the parsing helpers take words and time-outs from it. Handlers that wait
 * run the host's loop through pump() with a test that searches what has been recorded so far and
 * marks what it matched, so one entry meets one expectation. Failures are counted and reported
 * under the line number, and the script goes on after them.
 */
#include "host/script.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <regex>
#include <sstream>

namespace pphost {
namespace {

constexpr int kDefaultWaitMs = 5000;
// How long the host serves between two looks for the next line of a page fed
// line by line.
constexpr int kIdleServeMs = 10;

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

bool isNumber(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Splits off the first word.
std::string word(std::string& rest) {
  rest = trim(rest);
  // From "1 640 480" this gives "1" and leaves "640 480". Without a blank, find_first_of returns
  // npos, substr takes the whole text and the rest ends up empty.
  size_t space = rest.find_first_of(" \t");
  std::string w = rest.substr(0, space);
  rest = space == std::string::npos ? std::string() : trim(rest.substr(space));
  return w;
}

// A trailing number on the line is a time-out in milliseconds.
int trailingTimeout(std::string& rest, int fallback) {
  // The number needs a blank before it: "ready 800" gives 800 and leaves "ready", while "800"
  // alone stays text and gets the fallback.
  size_t space = rest.find_last_of(" \t");
  if (space == std::string::npos) return fallback;
  std::string last = rest.substr(space + 1);
  // Seven digits at most keep stoi within range; a longer number stays part of the text.
  if (!isNumber(last) || last.size() > 7) return fallback;
  rest = trim(rest.substr(0, space));
  return std::stoi(last);
}

// Words separated by blanks; single quotes keep blanks inside one word.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  // The flag "any" marks that a word has begun, even an empty one: a '' b gives three words, the
  // second empty, while a run of blanks adds none. The quotes themselves are dropped, and one left
  // open runs to the end of the text.
  bool quoted = false, any = false;
  for (char c : text) {
    if (c == '\'') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) out.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) out.push_back(current);
  return out;
}

bool parseInstance(const std::string& text, PP_Instance* instance) {
  // Six digits at most keep stoi in range. Zero is refused below because it stands for no
  // instance, as in the search in cmdReply().
  if (!isNumber(text) || text.size() > 6) return false;
  *instance = std::stoi(text);
  return *instance > 0;
}

// JSON text, with an optional trailing time-out.
bool jsonWithTimeout(std::string rest, nlohmann::json* value, int* timeout_ms, bool needTimeout) {
  // The whole text is tried first, so a payload with blanks in it is not cut at its last one. If
  // it parses, no time-out was given: timeout_ms keeps the caller's value, and the line is refused
  // where a time-out is required. {"a":1} 300 fails here, then parses below as {"a":1} with 300.
  try {
    *value = nlohmann::json::parse(rest);
    return !needTimeout;
  } catch (const std::exception&) {
  }
  int t = trailingTimeout(rest, -1);
  if (t < 0) return false;
  try {
    *value = nlohmann::json::parse(rest);
  } catch (const std::exception&) {
    return false;
  }
  *timeout_ms = t;
  return true;
}

}  // namespace

void ScriptPlayer::expectation(bool ok, const std::string& what) {
  if (ok) {
    ++passed_;
    return;
  }
  ++failed_;
  host_.fail("line " + std::to_string(lineNo_) + ": " + what);
}

void ScriptPlayer::error(const std::string& what) {
  ++failed_;
  host_.fail("line " + std::to_string(lineNo_) + ": " + what);
}

void ScriptPlayer::run(std::istream& input) {
  ScriptInput lines(input);
  run(lines);
}

void ScriptPlayer::run(ScriptInput& input) {
  std::string text;
  for (;;) {
    ScriptInput::Status status = input.next(&text);
    if (status == ScriptInput::kEnd) break;
    if (status == ScriptInput::kPending) {
      // The page has not sent its next line yet: keep the plug-in and the
      // messenger going meanwhile.
      host_.pump(kIdleServeMs, nullptr);
      continue;
    }
    // Blank lines and comments count too, so reported numbers match the script's own. A pending
    // look has already gone back to the top of the loop and is not counted.
    ++lineNo_;
    if (!line(substitute(text))) break;
    host_.pump(0, nullptr);
  }
}

std::string ScriptPlayer::substitute(const std::string& text) const {
  std::string out = text;
  // Longest names first, so $ab is not taken for $a followed by "b".
  std::vector<std::string> names;
  for (auto& c : captures_) names.push_back(c.first);
  std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return a.size() > b.size(); });
  for (const std::string& name : names) {
    const std::string key = "$" + name;
    for (size_t at = 0; (at = out.find(key, at)) != std::string::npos;) {
      out.replace(at, key.size(), captures_.at(name));
      // Goes on behind the inserted value: one that holds its own $NAME would otherwise be found
      // and replaced again without end.
      at += captures_.at(name).size();
    }
  }
  return out;
}

// One script line being played: its command word and what follows it.
struct ScriptPlayer::Line {
  std::string command;
  std::string rest;
  PP_Instance instance = 0;
};

// Takes the instance number off the front of the rest, so the handler is left with its own
// arguments. It reports a failure itself, which is why handlers just return when it gives false.
bool ScriptPlayer::needInstance(Line& l) {
  if (parseInstance(word(l.rest), &l.instance)) return true;
  error(l.command + ": instance number expected");
  return false;
}

void ScriptPlayer::noInstance(PP_Instance instance) { error("no instance " + std::to_string(instance)); }

// The script commands by name; each handler reports its own errors and
// expectations. "quit" is the one command that ends the script.
const std::map<std::string, ScriptPlayer::Handler>& ScriptPlayer::commands() {
  // Paired commands share a handler that compares the command word to tell them apart, as
  // cmdCall(), cmdCallWait() and cmdWaitAccount() do. Another name for one of these takes the
  // branch of whichever word is not compared.
  static const std::map<std::string, Handler> table = {
      {"create", &ScriptPlayer::cmdCreate},
      {"destroy", &ScriptPlayer::cmdDestroy},
      {"view", &ScriptPlayer::cmdView},
      {"handshake", &ScriptPlayer::cmdRaw},
      {"raw", &ScriptPlayer::cmdRaw},
      {"rawvar", &ScriptPlayer::cmdRawVar},
      {"call", &ScriptPlayer::cmdCall},
      {"voipdata", &ScriptPlayer::cmdCall},
      {"callwait", &ScriptPlayer::cmdCallWait},
      {"callwait-none", &ScriptPlayer::cmdCallWait},
      {"reply", &ScriptPlayer::cmdReply},
      {"autoreply", &ScriptPlayer::cmdAutoReply},
      {"expect-page", &ScriptPlayer::cmdExpectPage},
      {"expect-page-exact", &ScriptPlayer::cmdExpectPageExact},
      {"expect-out", &ScriptPlayer::cmdExpectOut},
      {"expect-quiet", &ScriptPlayer::cmdExpectQuiet},
      {"capture", &ScriptPlayer::cmdCapture},
      {"sleep", &ScriptPlayer::cmdSleep},
      {"dump", &ScriptPlayer::cmdDump},
      {"wait-shown", &ScriptPlayer::cmdWaitShown},
      {"lose-context", &ScriptPlayer::cmdLoseContext},
      {"input", &ScriptPlayer::cmdInput},
      {"wait-file", &ScriptPlayer::cmdWaitFile},
      {"wait-account", &ScriptPlayer::cmdWaitAccount},
      {"wait-account-gone", &ScriptPlayer::cmdWaitAccount},
      {"expect-relay", &ScriptPlayer::cmdExpectRelay},
      {"messenger-deliver", &ScriptPlayer::cmdMessengerDeliver},
      {"stats", &ScriptPlayer::cmdStats},
  };
  return table;
}

bool ScriptPlayer::line(const std::string& text) {
  Line l;
  l.rest = trim(text);
  if (l.rest.empty() || l.rest[0] == '#') return true;
  l.command = word(l.rest);
  // Tested before the table because false from here is what ends run(). An unknown command counts
  // as a failure but returns true, so the lines after it still play.
  if (l.command == "quit") return false;
  auto it = commands().find(l.command);
  if (it == commands().end()) {
    error("unknown command " + l.command);
    return true;
  }
  (this->*(it->second))(l);
  return true;
}

void ScriptPlayer::cmdCreate(Line& l) {
  if (needInstance(l) && !host_.createInstance(l.instance, words(l.rest)))
    error("create " + std::to_string(l.instance) + " refused");
}

void ScriptPlayer::cmdDestroy(Line& l) {
  if (needInstance(l) && !host_.destroyInstance(l.instance)) noInstance(l.instance);
}

void ScriptPlayer::cmdView(Line& l) {
  if (!needInstance(l)) return;
  auto size = words(l.rest);
  if (size.size() != 2 || !isNumber(size[0]) || !isNumber(size[1]) || size[0].size() > 5 || size[1].size() > 5)
    return error("view: width and height expected");
  if (!host_.changeView(l.instance, std::stoi(size[0]), std::stoi(size[1]))) noInstance(l.instance);
}

void ScriptPlayer::cmdRaw(Line& l) {
  if (needInstance(l) && !host_.sendText(l.instance, l.rest)) noInstance(l.instance);
}

void ScriptPlayer::cmdRawVar(Line& l) {
  if (!needInstance(l)) return;
  // Lambdas without captures turn into plain function pointers, so the table holds makers, and a
  // var is built only once its kind is known and it is about to be sent.
  static const std::map<std::string, PP_Var (*)()> kinds = {
      {"int", [] { return makeIntVar(5); }},
      {"bool", [] { return makeBoolVar(true); }},
      {"null", [] { return makeNullVar(); }},
      {"double", [] { return makeDoubleVar(2.5); }},
  };
  auto kind = kinds.find(l.rest);
  if (kind == kinds.end()) return error("rawvar: int, bool, null or double expected");
  if (!host_.sendVar(l.instance, kind->second(), "<" + l.rest + ">")) noInstance(l.instance);
}

void ScriptPlayer::cmdCall(Line& l) {
  if (!needInstance(l)) return;
  std::string payload = l.rest;
  // The rest of the line goes in as a JSON string, not as an object: voipdata 1 {"a":1} sends
  // {"command":"voip_data","data":"{\"a\":1}"}.
  if (l.command == "voipdata") payload = nlohmann::json{{"command", "voip_data"}, {"data", l.rest}}.dump();
  long long seq;
  call(l.instance, payload, kEnvelopeMessage, &seq);
}

void ScriptPlayer::cmdCallWait(Line& l) {
  if (!needInstance(l)) return;
  // callwait-none succeeds by waiting out its time-out without a reply, so its line must name one;
  // callwait ends at the reply and may fall back on the default.
  const bool wantReply = l.command == "callwait";
  nlohmann::json payload;
  int timeout = kDefaultWaitMs;
  if (!jsonWithTimeout(l.rest, &payload, &timeout, !wantReply))
    return error(l.command + ": JSON payload" + (wantReply ? "" : " and time-out") + " expected");
  long long seq;
  if (!call(l.instance, payload.dump(), kEnvelopeRequest, &seq)) return;
  nlohmann::json reply;
  bool got = waitReply(seq, timeout, &reply);
  if (wantReply) {
    if (got) std::fprintf(host_.out(), "reply %lld: %s\n", seq, reply.dump().c_str());
    expectation(got, "no reply to " + payload.dump() + " within " + std::to_string(timeout) + " ms");
  } else {
    expectation(!got, "unexpected reply to " + payload.dump() + ": " + reply.dump());
  }
}

void ScriptPlayer::cmdReply(Line& l) {
  std::string seqText = word(l.rest);
  nlohmann::json payload;
  int unused = 0;
  if (!isNumber(seqText) || seqText.size() > 6 || !jsonWithTimeout(l.rest, &payload, &unused, false))
    return error("reply: sequence number and JSON expected");
  long long seq = std::stoll(seqText);
  // Finds which instance asked, since the line gives the sequence number alone. The loop does not
  // stop at a match: if two instances used the same number, the later request gets the reply. Zero
  // left over means that none was found.
  PP_Instance to = 0;
  {
    std::lock_guard<std::mutex> lock(host_.messagesMutex());
    for (auto& m : host_.messages())
      if (m.out && m.envelope.ok && m.envelope.type == kEnvelopeRequest && m.envelope.seq == seq) to = m.instance;
  }
  if (!to) return error("reply: the plug-in sent no request " + seqText);
  host_.sendText(to, makeEnvelope(kEnvelopeReply, seq, payload), kEnvelopeReply, seq);
}

void ScriptPlayer::cmdAutoReply(Line& l) {
  std::string name = word(l.rest);
  nlohmann::json payload;
  int unused = 0;
  if (name.empty() || !jsonWithTimeout(l.rest, &payload, &unused, false))
    return error("autoreply: command and JSON expected");
  host_.setAutoReply(name, payload);
}

void ScriptPlayer::cmdExpectPage(Line& l) {
  // Taken off before the patterns are split, so expect-page took 300 waits up to 300 ms for
  // "took". Quotes keep the number in the pattern: the last piece of 'took 300' ends in a quote
  // and is no number.
  int timeout = trailingTimeout(l.rest, kDefaultWaitMs);
  auto patterns = words(l.rest);
  if (patterns.empty()) return error("expect-page: pattern expected");
  expectation(expectPage(patterns, timeout), "no page message matches " + l.rest);
}

void ScriptPlayer::cmdExpectPageExact(Line& l) {
  // The whole rest is compared, a trailing number included, so this command takes no time-out of
  // its own and uses the default.
  expectation(expectPageExact(l.rest, kDefaultWaitMs), "no page message is exactly " + l.rest);
}

// A pattern may stand in single quotes to keep its spaces at the ends.
static std::string unquote(const std::string& s) {
  if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') return s.substr(1, s.size() - 2);
  return s;
}

void ScriptPlayer::cmdExpectOut(Line& l) {
  int timeout = trailingTimeout(l.rest, kDefaultWaitMs);
  l.rest = unquote(l.rest);
  expectation(expectOut(l.rest, timeout), "no plug-in line matches " + l.rest);
}

void ScriptPlayer::cmdExpectQuiet(Line& l) {
  int timeout = trailingTimeout(l.rest, 300);
  // Both counts are taken before the pump and compared after it, so output from earlier lines does
  // not matter, while one new plug-in line or recorded message fails the check.
  size_t lines = host_.capture().lineCount();
  size_t messages;
  {
    std::lock_guard<std::mutex> lock(host_.messagesMutex());
    messages = host_.messages().size();
  }
  host_.pump(timeout, nullptr);
  std::lock_guard<std::mutex> lock(host_.messagesMutex());
  expectation(host_.capture().lineCount() == lines && host_.messages().size() == messages,
              "the plug-in was not quiet");
}

void ScriptPlayer::cmdCapture(Line& l) {
  auto args = words(l.rest);
  if (args.size() != 3) return error("capture: NAME COMMAND POINTER expected");
  expectation(capture(args[0], args[1], args[2]), "capture " + l.rest + " found nothing");
}

void ScriptPlayer::cmdSleep(Line& l) {
  if (!isNumber(l.rest) || l.rest.size() > 7) return error("sleep: milliseconds expected");
  host_.pump(std::stoi(l.rest), nullptr);
}

void ScriptPlayer::cmdWaitFile(Line& l) {
  const int timeout = trailingTimeout(l.rest, kDefaultWaitMs);
  if (l.rest.empty()) return error("wait-file: path expected");
  // Nothing wakes the loop when a file appears: look again every 50 ms.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout);
  bool there;
  // The file is looked for before the clock is read, so a time-out of 0 still gets one look, and a
  // file that appears during the last pump still counts.
  while (!(there = access(l.rest.c_str(), F_OK) == 0) && std::chrono::steady_clock::now() < end)
    host_.pump(50, nullptr);
  expectation(there, l.rest + " did not appear within " + std::to_string(timeout) + " ms");
}

void ScriptPlayer::cmdDump(Line& l) {
  if (!needInstance(l)) return;
  std::string why;
  if (l.rest.empty()) return error("dump: file expected");
  if (!host_.dumpSurface(l.instance, l.rest, &why)) error("dump: " + why);
}

void ScriptPlayer::cmdWaitShown(Line& l) {
  if (!needInstance(l)) return;
  const int timeout = trailingTimeout(l.rest, kDefaultWaitMs);
  const PP_Instance instance = l.instance;
  expectation(host_.pump(timeout, [&] { return host_.areaFlushes(instance) > 0; }),
              "the 2D area of " + std::to_string(instance) + " showed nothing within " + std::to_string(timeout) +
                  " ms");
}

void ScriptPlayer::cmdLoseContext(Line& l) {
  if (needInstance(l) && !host_.loseContext(l.instance)) error("instance has no live context");
}

void ScriptPlayer::cmdInput(Line& l) {
  if (!needInstance(l)) return;
  bool handled = false;
  if (!host_.inputEvent(l.instance, &handled)) return noInstance(l.instance);
  expectation(handled, "input event not handled");
}

void ScriptPlayer::cmdWaitAccount(Line& l) {
  int timeout = trailingTimeout(l.rest, kDefaultWaitMs);
  MessengerRelay* relay = host_.relay();
  if (!relay) return error(l.command + ": no messenger (--messenger-serve or --messenger-connect)");
  if (l.rest.empty()) return error(l.command + ": account expected");
  const bool present = l.command == "wait-account";
  const std::string account = l.rest;
  // One test serves both commands: wait-account wants knows() to be true, wait-account-gone wants
  // it false, which an account that was never there meets as well.
  expectation(host_.pump(timeout, [&] { return relay->knows(account) == present; }),
              account + (present ? " did not reach the messenger" : " did not leave the messenger") + " within " +
                  std::to_string(timeout) + " ms");
}

void ScriptPlayer::cmdExpectRelay(Line& l) {
  int timeout = trailingTimeout(l.rest, kDefaultWaitMs);
  if (!host_.relay()) return error("expect-relay: no messenger");
  l.rest = unquote(l.rest);
  expectation(expectRelay(l.rest, timeout), "no messenger line matches " + l.rest);
}

void ScriptPlayer::cmdMessengerDeliver(Line& l) {
  std::string to = word(l.rest);
  if (!host_.relay()) return error("messenger-deliver: no messenger");
  if (to.empty() || l.rest.empty()) return error("messenger-deliver: account and text expected");
  // Adds the line feed that ends a relayed message, which a script line cannot carry itself.
  host_.relay()->deliverTo(to, l.rest + "\n");
}

void ScriptPlayer::cmdStats(Line&) { std::fprintf(host_.out(), "%s", host_.swapStats().c_str()); }

bool ScriptPlayer::call(PP_Instance instance, const std::string& json, int type, long long* seq) {
  nlohmann::json payload;
  try {
    // Parsed before a sequence number is drawn, so a bad payload uses none up. The number goes
    // back through seq because cmdCallWait() needs it to pick out its reply.
    payload = nlohmann::json::parse(json);
  } catch (const std::exception& e) {
    error(std::string("payload is not JSON: ") + e.what());
    return false;
  }
  *seq = host_.nextPageSeq();
  if (!host_.sendText(instance, makeEnvelope(type, *seq, payload), type, *seq)) {
    error("no instance " + std::to_string(instance));
    return false;
  }
  return true;
}

bool ScriptPlayer::waitReply(long long seq, int timeout_ms, nlohmann::json* reply) {
  // Each look goes through the messages from the first, so a reply recorded before the wait began
  // is found too. One already consumed, by an earlier expect-page for instance, is passed over.
  return host_.pump(timeout_ms, [&] {
    std::lock_guard<std::mutex> lock(host_.messagesMutex());
    for (auto& m : host_.messages()) {
      if (!m.out || m.consumed || !m.envelope.ok || m.envelope.type != kEnvelopeReply || m.envelope.seq != seq) continue;
      m.consumed = true;
      *reply = m.envelope.payload;
      return true;
    }
    return false;
  });
}

bool ScriptPlayer::expectPage(const std::vector<std::string>& patterns, int timeout_ms) {
  std::vector<std::regex> regexes;
  try {
    for (auto& p : patterns) regexes.emplace_back(p);
  } catch (const std::regex_error& e) {
    error(std::string("bad pattern: ") + e.what());
    return false;
  }
  return host_.pump(timeout_ms, [&] {
    std::lock_guard<std::mutex> lock(host_.messagesMutex());
    for (auto& m : host_.messages()) {
      if (!m.out || m.consumed) continue;
      // The patterns must all be found in the same message, in whatever order: the patterns a and
      // b match a log line "b then a", but not two messages holding one each.
      bool all = std::all_of(regexes.begin(), regexes.end(),
                             [&](const std::regex& r) { return std::regex_search(m.logLine, r); });
      if (all) {
        m.consumed = true;
        return true;
      }
    }
    return false;
  });
}

bool ScriptPlayer::expectPageExact(const std::string& text, int timeout_ms) {
  return host_.pump(timeout_ms, [&] {
    std::lock_guard<std::mutex> lock(host_.messagesMutex());
    for (auto& m : host_.messages()) {
      if (!m.out || m.consumed || m.raw != text) continue;
      m.consumed = true;
      return true;
    }
    return false;
  });
}

bool ScriptPlayer::expectOut(const std::string& pattern, int timeout_ms) {
  std::regex regex;
  try {
    regex = std::regex(pattern);
  } catch (const std::regex_error& e) {
    error(std::string("bad pattern: ") + e.what());
    return false;
  }
  return host_.pump(timeout_ms, [&] {
    OutputLine line;
    // outConsumed_ runs parallel to the captured lines and grows as they are visited. The capture
    // only appends, so an index keeps meaning the same line from one look, and one command, to the
    // next.
    for (size_t i = 0; host_.capture().line(i, &line); ++i) {
      if (outConsumed_.size() <= i) outConsumed_.resize(i + 1, false);
      if (outConsumed_[i] || !std::regex_search(line.text, regex)) continue;
      outConsumed_[i] = true;
      return true;
    }
    return false;
  });
}

bool ScriptPlayer::expectRelay(const std::string& pattern, int timeout_ms) {
  std::regex regex;
  try {
    regex = std::regex(pattern);
  } catch (const std::regex_error& e) {
    error(std::string("bad pattern: ") + e.what());
    return false;
  }
  return host_.pump(timeout_ms, [&] {
    auto lines = host_.relay()->logLines();
    // The flags are brought to the log's length on every look: with 3 flags and 5 lines, two false
    // ones are added and the marks already set stay.
    relayConsumed_.resize(lines.size(), false);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (relayConsumed_[i] || !std::regex_search(lines[i], regex)) continue;
      relayConsumed_[i] = true;
      return true;
    }
    return false;
  });
}

// A JSON pointer into the last page message with that "command" (or, for
// "reply", the last reply to a request of the page); a segment that lands on
// a string holding JSON goes on inside that text, and a segment FIELD=VALUE on
// an array picks its first object whose FIELD is the text VALUE.
bool ScriptPlayer::capture(const std::string& name, const std::string& command, const std::string& pointer) {
  nlohmann::json value;
  {
    std::lock_guard<std::mutex> lock(host_.messagesMutex());
    auto& all = host_.messages();
    // Searched from the newest message back. The consumed mark is not looked at, so a message that
    // an expect-page has matched can still be captured from.
    auto it = std::find_if(all.rbegin(), all.rend(), [&](const PageMessage& m) {
      if (!m.out) return false;
      if (command == "reply") return m.envelope.ok && m.envelope.type == kEnvelopeReply;
      return m.envelope.payload.is_object() && m.envelope.payload.value("command", "") == command;
    });
    if (it == all.rend()) return false;
    // Copied, so the lock is free again while the pointer is followed.
    value = it->envelope.payload;
  }
  std::stringstream segments(pointer);
  std::string segment;
  std::getline(segments, segment, '/');  // the empty text before the first '/'
  while (std::getline(segments, segment, '/')) {
    // A string is opened only when another segment follows. With {"data":"{\"id\":\"x\"}"} and
    // /data/id, the first turn lands on the string and the second parses it and takes x; /data
    // alone would give the string as it stands.
    if (value.is_string()) {
      try {
        value = nlohmann::json::parse(value.get<std::string>());
      } catch (const std::exception&) {
        return false;
      }
    }
    const size_t equals = segment.find('=');
    // The object test comes first, so a key made of digits or holding "=" is still taken as a key.
    if (value.is_object() && value.contains(segment)) {
      value = value[segment];
    } else if (value.is_array() && isNumber(segment) && segment.size() < 9 && std::stoul(segment) < value.size()) {
      // Eight digits at most keep stoul in range, and the index was compared with the size because
      // operator[] past the end would grow the array with nulls.
      value = value[std::stoul(segment)];
    } else if (value.is_array() && equals != std::string::npos) {
      const std::string field = segment.substr(0, equals), wanted = segment.substr(equals + 1);
      auto found = std::find_if(value.begin(), value.end(), [&](const nlohmann::json& item) {
        // The segment id=7 picks an object whose id is the text "7"; the number 7 does not match.
        return item.is_object() && item.contains(field) && item[field].is_string() && item[field] == wanted;
      });
      if (found == value.end()) return false;
      value = *found;
    } else {
      return false;
    }
  }
  // A string is kept without its quotes, so $NAME puts the bare text into a line; other values are
  // kept as compact JSON. Capturing under the same name again replaces the earlier value.
  captures_[name] = value.is_string() ? value.get<std::string>() : value.dump();
  std::fprintf(host_.out(), "captured %s = %s\n", name.c_str(), captures_[name].c_str());
  return true;
}

}  // namespace pphost
