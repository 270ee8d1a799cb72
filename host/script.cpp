#include "host/script.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <sstream>

namespace pphost {
namespace {

constexpr int kDefaultWaitMs = 5000;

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
  size_t space = rest.find_first_of(" \t");
  std::string w = rest.substr(0, space);
  rest = space == std::string::npos ? std::string() : trim(rest.substr(space));
  return w;
}

// A trailing number on the line is a time-out in milliseconds.
int trailingTimeout(std::string& rest, int fallback) {
  size_t space = rest.find_last_of(" \t");
  if (space == std::string::npos) return fallback;
  std::string last = rest.substr(space + 1);
  if (!isNumber(last) || last.size() > 7) return fallback;
  rest = trim(rest.substr(0, space));
  return std::stoi(last);
}

// Words separated by blanks; single quotes keep blanks inside one word.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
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
  if (!isNumber(text) || text.size() > 6) return false;
  *instance = std::stoi(text);
  return *instance > 0;
}

// JSON text, with an optional trailing time-out.
bool jsonWithTimeout(std::string rest, nlohmann::json* value, int* timeout_ms, bool needTimeout) {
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
  std::string text;
  while (std::getline(input, text)) {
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
      at += captures_.at(name).size();
    }
  }
  return out;
}

bool ScriptPlayer::line(const std::string& text) {
  std::string rest = trim(text);
  if (rest.empty() || rest[0] == '#') return true;
  const std::string command = word(rest);
  PP_Instance instance = 0;

  auto needInstance = [&]() {
    if (parseInstance(word(rest), &instance)) return true;
    error(command + ": instance number expected");
    return false;
  };

  if (command == "quit") return false;
  if (command == "create") {
    if (!needInstance()) return true;
    if (!host_.createInstance(instance, words(rest))) error("create " + std::to_string(instance) + " refused");
  } else if (command == "destroy") {
    if (needInstance() && !host_.destroyInstance(instance)) error("no instance " + std::to_string(instance));
  } else if (command == "view") {
    if (!needInstance()) return true;
    auto size = words(rest);
    if (size.size() != 2 || !isNumber(size[0]) || !isNumber(size[1]) || size[0].size() > 5 || size[1].size() > 5)
      return error("view: width and height expected"), true;
    if (!host_.changeView(instance, std::stoi(size[0]), std::stoi(size[1])))
      error("no instance " + std::to_string(instance));
  } else if (command == "handshake" || command == "raw") {
    if (needInstance() && !host_.sendText(instance, rest)) error("no instance " + std::to_string(instance));
  } else if (command == "rawvar") {
    if (!needInstance()) return true;
    PP_Var var;
    if (rest == "int") var = makeIntVar(5);
    else if (rest == "bool") var = makeBoolVar(true);
    else if (rest == "null") var = makeNullVar();
    else if (rest == "double") var = makeDoubleVar(2.5);
    else return error("rawvar: int, bool, null or double expected"), true;
    if (!host_.sendVar(instance, var, "<" + rest + ">")) error("no instance " + std::to_string(instance));
  } else if (command == "call" || command == "voipdata") {
    if (!needInstance()) return true;
    std::string payload = rest;
    if (command == "voipdata") payload = nlohmann::json{{"command", "voip_data"}, {"data", rest}}.dump();
    long long seq;
    call(instance, payload, 0, &seq);
  } else if (command == "callwait" || command == "callwait-none") {
    if (!needInstance()) return true;
    nlohmann::json payload;
    int timeout = kDefaultWaitMs;
    if (!jsonWithTimeout(rest, &payload, &timeout, command == "callwait-none"))
      return error(command + ": JSON payload" + (command == "callwait" ? "" : " and time-out") + " expected"), true;
    long long seq;
    if (!call(instance, payload.dump(), 1, &seq)) return true;
    nlohmann::json reply;
    bool got = waitReply(seq, timeout, &reply);
    if (command == "callwait") {
      if (got) std::fprintf(host_.out(), "reply %lld: %s\n", seq, reply.dump().c_str());
      expectation(got, "no reply to " + payload.dump() + " within " + std::to_string(timeout) + " ms");
    } else {
      expectation(!got, "unexpected reply to " + payload.dump() + ": " + reply.dump());
    }
  } else if (command == "reply") {
    std::string seqText = word(rest);
    nlohmann::json payload;
    int unused = 0;
    if (!isNumber(seqText) || seqText.size() > 6 || !jsonWithTimeout(rest, &payload, &unused, false))
      return error("reply: sequence number and JSON expected"), true;
    long long seq = std::stoll(seqText);
    PP_Instance to = 0;
    {
      std::lock_guard<std::mutex> lock(host_.messagesMutex());
      for (auto& m : host_.messages())
        if (m.out && m.envelope.ok && m.envelope.type == 1 && m.envelope.seq == seq) to = m.instance;
    }
    if (!to) return error("reply: the plug-in sent no request " + seqText), true;
    host_.sendText(to, makeEnvelope(2, seq, payload), 2, seq);
  } else if (command == "autoreply") {
    std::string name = word(rest);
    nlohmann::json payload;
    int unused = 0;
    if (name.empty() || !jsonWithTimeout(rest, &payload, &unused, false))
      return error("autoreply: command and JSON expected"), true;
    host_.setAutoReply(name, payload);
  } else if (command == "expect-page") {
    int timeout = trailingTimeout(rest, kDefaultWaitMs);
    auto patterns = words(rest);
    if (patterns.empty()) return error("expect-page: pattern expected"), true;
    expectation(expectPage(patterns, timeout), "no page message matches " + rest);
  } else if (command == "expect-page-exact") {
    int timeout = kDefaultWaitMs;
    expectation(expectPageExact(rest, timeout), "no page message is exactly " + rest);
  } else if (command == "expect-out") {
    int timeout = trailingTimeout(rest, kDefaultWaitMs);
    if (rest.size() >= 2 && rest.front() == '\'' && rest.back() == '\'') rest = rest.substr(1, rest.size() - 2);
    expectation(expectOut(rest, timeout), "no plug-in line matches " + rest);
  } else if (command == "expect-quiet") {
    int timeout = trailingTimeout(rest, 300);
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
  } else if (command == "capture") {
    auto args = words(rest);
    if (args.size() != 3) return error("capture: NAME COMMAND POINTER expected"), true;
    expectation(capture(args[0], args[1], args[2]), "capture " + rest + " found nothing");
  } else if (command == "sleep") {
    if (!isNumber(rest) || rest.size() > 7) return error("sleep: milliseconds expected"), true;
    host_.pump(std::stoi(rest), nullptr);
  } else if (command == "dump") {
    if (!needInstance()) return true;
    std::string why;
    if (rest.empty()) return error("dump: file expected"), true;
    if (!host_.dumpSurface(instance, rest, &why)) error("dump: " + why);
  } else if (command == "lose-context") {
    if (needInstance() && !host_.loseContext(instance)) error("instance has no live context");
  } else if (command == "input") {
    if (!needInstance()) return true;
    bool handled = false;
    if (!host_.inputEvent(instance, &handled)) return error("no instance " + std::to_string(instance)), true;
    expectation(handled, "input event not handled");
  } else if (command == "wait-account" || command == "wait-account-gone") {
    int timeout = trailingTimeout(rest, kDefaultWaitMs);
    MessengerRelay* relay = host_.relay();
    if (!relay) return error(command + ": no messenger (--messenger-serve or --messenger-connect)"), true;
    if (rest.empty()) return error(command + ": account expected"), true;
    bool present = command == "wait-account";
    expectation(host_.pump(timeout, [&] { return relay->knows(rest) == present; }),
                rest + (present ? " did not reach the messenger" : " did not leave the messenger") + " within " +
                    std::to_string(timeout) + " ms");
  } else if (command == "expect-relay") {
    int timeout = trailingTimeout(rest, kDefaultWaitMs);
    if (!host_.relay()) return error("expect-relay: no messenger"), true;
    if (rest.size() >= 2 && rest.front() == '\'' && rest.back() == '\'') rest = rest.substr(1, rest.size() - 2);
    expectation(expectRelay(rest, timeout), "no messenger line matches " + rest);
  } else if (command == "messenger-deliver") {
    std::string to = word(rest);
    if (!host_.relay()) return error("messenger-deliver: no messenger"), true;
    if (to.empty() || rest.empty()) return error("messenger-deliver: account and text expected"), true;
    host_.relay()->deliverTo(to, rest + "\n");
  } else if (command == "stats") {
    std::fprintf(host_.out(), "%s", host_.swapStats().c_str());
  } else {
    error("unknown command " + command);
  }
  return true;
}

bool ScriptPlayer::call(PP_Instance instance, const std::string& json, int type, long long* seq) {
  nlohmann::json payload;
  try {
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
  return host_.pump(timeout_ms, [&] {
    std::lock_guard<std::mutex> lock(host_.messagesMutex());
    for (auto& m : host_.messages()) {
      if (!m.out || m.consumed || !m.envelope.ok || m.envelope.type != 2 || m.envelope.seq != seq) continue;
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
    relayConsumed_.resize(lines.size(), false);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (relayConsumed_[i] || !std::regex_search(lines[i], regex)) continue;
      relayConsumed_[i] = true;
      return true;
    }
    return false;
  });
}

// A JSON pointer into the last page message with that "command"; a segment
// that lands on a string holding JSON goes on inside that text.
bool ScriptPlayer::capture(const std::string& name, const std::string& command, const std::string& pointer) {
  nlohmann::json value;
  {
    std::lock_guard<std::mutex> lock(host_.messagesMutex());
    auto& all = host_.messages();
    auto it = std::find_if(all.rbegin(), all.rend(), [&](const PageMessage& m) {
      return m.out && m.envelope.payload.is_object() && m.envelope.payload.value("command", "") == command;
    });
    if (it == all.rend()) return false;
    value = it->envelope.payload;
  }
  std::stringstream segments(pointer);
  std::string segment;
  std::getline(segments, segment, '/');  // the empty text before the first '/'
  while (std::getline(segments, segment, '/')) {
    if (value.is_string()) {
      try {
        value = nlohmann::json::parse(value.get<std::string>());
      } catch (const std::exception&) {
        return false;
      }
    }
    if (value.is_object() && value.contains(segment)) {
      value = value[segment];
    } else if (value.is_array() && isNumber(segment) && segment.size() < 9 && std::stoul(segment) < value.size()) {
      value = value[std::stoul(segment)];
    } else {
      return false;
    }
  }
  captures_[name] = value.is_string() ? value.get<std::string>() : value.dump();
  std::fprintf(host_.out(), "captured %s = %s\n", name.c_str(), captures_[name].c_str());
  return true;
}

}  // namespace pphost
