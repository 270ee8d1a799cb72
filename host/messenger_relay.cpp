/*
 * Carries signalling messages between accounts over TCP, one JSON object a line. The serving side
 * learns each client's account from its "hello" and routes every record to the account in its
 * "user_id"; a connecting side sends its records there and passes "deliver" lines to deliver_. One
 * background thread accepts, reads and handles lines, while login(), send() and deliverTo() write
 * from their callers' threads. mutex_ guards the connection list and the log, each writeMutex one
 * socket's writes and closing, and routeMutex_ the order of routed batches.
 */
#include "host/messenger_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

namespace pphost {
namespace {

// A line longer than this is no signalling message; the connection that sent
// it is dropped rather than buffered without end.
constexpr size_t kMaxLine = 1 << 20;

// Splits at the last colon and needs text on both sides, so ":80" and "host:" are refused. The
// host must be a numeric IPv4 address, since inet_pton() resolves no names.
bool parseAddress(const std::string& address, sockaddr_in* out, std::string* error) {
  size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= address.size()) {
    *error = "address must be HOST:PORT, got \"" + address + "\"";
    return false;
  }
  std::string host = address.substr(0, colon), port = address.substr(colon + 1);
  // The length and digit tests come first so that std::stoi cannot throw: five digits give at most
  // 99999. Of those values 65536 and above are refused, while 0 is accepted.
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }) ||
      std::stoi(port) > 65535) {
    *error = "bad port \"" + port + "\"";
    return false;
  }
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = htons(static_cast<uint16_t>(std::stoi(port)));
  if (inet_pton(AF_INET, host.c_str(), &out->sin_addr) != 1) {
    *error = "bad IPv4 address \"" + host + "\"";
    return false;
  }
  return true;
}

// Reads errno, so it must be called before close() or another call can change it.
std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Each message is one short line: without this a line written while the
// previous one waits for its (delayed) acknowledgement is held back for tens
// of milliseconds, which the call's set-up would count as signalling time.
void noDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// Names a message in the log: its type and GUID.
void describe(const nlohmann::json& m, std::string* type, std::string* guid) {
  // A missing or non-string type becomes "?" and such a GUID "-", so a log line keeps the same
  // number of words.
  auto t = m.find("type");
  auto g = m.find("sessionGuid");
  *type = t != m.end() && t->is_string() ? t->get<std::string>() : "?";
  *guid = g != m.end() && g->is_string() ? g->get<std::string>() : "-";
}

// A peer's text as one log word: control bytes as \xNN, at most 64 bytes.
std::string logWord(const std::string& text) {
  // A space is escaped too, as it separates the words of a log line: "a b" becomes "a\x20b". The
  // limit counts input bytes, so 64 control bytes give 256 characters. Bytes from 0x80 up pass
  // unchanged.
  std::string out;
  for (size_t i = 0; i < text.size() && i < 64; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f || c == ' ') {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The conference records a message carries in its signalling data, each
// with the member it names ("invitedPeer=carol addMe").
std::string conferenceRecords(const std::string& text) {
  std::string out;
  try {
    const nlohmann::json parsed = nlohmann::json::parse(text);
    // A single record is wrapped in an array so that one loop serves both forms.
    for (const nlohmann::json& message : parsed.is_array() ? parsed : nlohmann::json::array({parsed})) {
      auto data = message.is_object() ? message.find("signaling_data") : message.end();
      if (!message.is_object() || data == message.end() || !data->is_string()) continue;
      // The signalling data is JSON held inside a JSON string, hence the second parse. If it
      // throws, the scan ends and the records found so far are still returned, as the result only
      // feeds the log.
      const nlohmann::json records = nlohmann::json::parse(data->get<std::string>());
      if (!records.is_object()) continue;
      for (const char* key : {"addMe", "invitedPeer", "acceptedPeer", "removePeer"}) {
        auto record = records.find(key);
        if (record == records.end()) continue;
        out += std::string(" ") + key;
        auto email = record->is_object() ? record->find("email") : record->end();
        if (record->is_object() && email != record->end() && email->is_string())
          out += "=" + logWord(email->get<std::string>());
      }
    }
  } catch (const std::exception&) {
  }
  return out;
}

std::string relayLine(const std::string& what, const std::string& from, const RelayedMessage& m) {
  // Gives lines such as "RELAY alice->bob invite G1 addMe=carol". Each conference record brings
  // its own leading space, so a message without one leaves no trailing blank.
  return what + " " + from + "->" + m.to + " " + m.type + " " + m.guid + conferenceRecords(m.text);
}

}  // namespace

// Splits the data into one message for each usable record and turns the addressing round: from
// "alice", a record with "user_id" "bob" goes to bob with "user_id" set to alice. A record without
// a recipient adds an error and does not stop the rest. An empty array gives neither messages nor
// errors.
std::vector<RelayedMessage> routeNativeMessages(const std::string& from, const std::string& data,
                                                std::vector<std::string>* errors) {
  std::vector<RelayedMessage> out;
  nlohmann::json doc;
  try {
    doc = nlohmann::json::parse(data);
  } catch (const std::exception& e) {
    errors->push_back(std::string("data is not JSON: ") + e.what());
    return out;
  }
  std::vector<nlohmann::json> messages;
  if (doc.is_array()) {
    for (auto& m : doc) messages.push_back(m);
  } else {
    messages.push_back(doc);
  }
  for (auto& m : messages) {
    auto to = m.is_object() ? m.find("user_id") : m.end();
    if (!m.is_object() || to == m.end() || !to->is_string() || to->get<std::string>().empty()) {
      errors->push_back("message without a recipient (\"user_id\"): " +
                        m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
      continue;
    }
    RelayedMessage r;
    // The recipient is copied out first because the next line overwrites the same member with the
    // sender.
    r.to = to->get<std::string>();
    m["user_id"] = from;
    describe(m, &r.type, &r.guid);
    // Same form as the engine writes: compact, keys in byte order, one line feed.
    r.text = m.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    out.push_back(std::move(r));
  }
  return out;
}

MessengerRelay::MessengerRelay(Deliver deliver, Log log) : deliver_(std::move(deliver)), log_(std::move(log)) {}

MessengerRelay::~MessengerRelay() { stop(); }

// Takes mutex_, which is not recursive, so no caller may hold it. The callback runs after the
// unlock and can therefore call logLines() or knows().
void MessengerRelay::log(const std::string& line) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logLines_.push_back(line);
  }
  if (log_) log_(line);
}

std::vector<std::string> MessengerRelay::logLines() {
  std::lock_guard<std::mutex> lock(mutex_);
  return logLines_;
}

// A connected side knows just the account that welcomed it. The serving side knows its own account
// once login() has run, and a client's once its "hello" was accepted.
bool MessengerRelay::knows(const std::string& account) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!serving_) return welcomed_ == account;
  if (account == account_) return loggedIn_;
  return std::any_of(connections_.begin(), connections_.end(),
                     [&](const std::shared_ptr<Connection>& c) { return c->account == account; });
}

bool MessengerRelay::bindListener(const std::string& address, std::string* error) {
  sockaddr_in addr;
  if (!parseAddress(address, &addr, error)) return false;
  listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The comma operator sets the error text and then returns false; the other short failure returns
  // work the same way.
  if (listenFd_ < 0) return *error = errnoText("socket"), false;
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(listenFd_, 8) != 0) {
    *error = errnoText(("cannot listen on " + address).c_str());
    return false;
  }
  // Reads back the bound address, because for port 0 the system has picked the port and port_ must
  // hold the real one.
  socklen_t len = sizeof addr;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  return true;
}

bool MessengerRelay::serve(const std::string& account, const std::string& address, std::string* error) {
  if (thread_.joinable()) return *error = "the relay runs already", false;
  if (account.empty()) return *error = "an account is needed to serve", false;
  account_ = account;
  serving_ = true;
  if (!bindListener(address, error) || pipe2(wakePipe_, O_CLOEXEC) != 0) {
    // bindListener() fills in the error on each of its failures, so an empty text means that the
    // pipe failed.
    if (error->empty()) *error = errnoText("pipe");
    return false;
  }
  // The thread starts last: it reads the listener and the pipe without a lock, so both must be set
  // before it runs.
  thread_ = std::thread([this] { run(); });
  log("RELAY serving " + account + " on port " + std::to_string(port_));
  return true;
}

bool MessengerRelay::connect(const std::string& account, const std::string& address, std::string* error) {
  if (thread_.joinable()) return *error = "the relay runs already", false;
  if (account.empty()) return *error = "an account is needed to connect", false;
  account_ = account;
  sockaddr_in addr;
  if (!parseAddress(address, &addr, error)) return false;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return *error = errnoText("socket"), false;
  // The leading :: selects the socket call instead of this class's own connect().
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    *error = errnoText(("cannot connect to " + address).c_str());
    close(fd);
    return false;
  }
  noDelay(fd);
  if (pipe2(wakePipe_, O_CLOEXEC) != 0) {
    close(fd);
    return *error = errnoText("pipe"), false;
  }
  auto c = std::make_shared<Connection>();
  c->fd = fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The connection is held twice: the list is what the thread polls, and server_ is what send(),
    // login() and deliverTo() write to.
    connections_.push_back(c);
    server_ = c;
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { run(); });
  log("RELAY " + account + " connected to port " + std::to_string(port_));
  return true;
}

void MessengerRelay::login() {
  // The exchange lets just the first call through, so one "hello" at most is sent. On the serving
  // side logging in sends nothing; it makes knows() answer true for the own account.
  if (loggedIn_.exchange(true)) return;
  if (serving_) {
    log("RELAY " + account_ + " logged in");
    return;
  }
  std::shared_ptr<Connection> server;
  {
    // The pointer is copied under the lock and used after it. writeLine() can block on a slow
    // peer, and log() takes mutex_ itself.
    std::lock_guard<std::mutex> lock(mutex_);
    server = server_;
  }
  if (!server || !writeLine(server, nlohmann::json{{"op", "hello"}, {"account", account_}}.dump()))
    log("RELAY cannot log in: no messenger connection");
}

void MessengerRelay::stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  char byte = 0;
  // The byte is not read back, so the pipe stays readable and poll() returns at once, whether the
  // thread is already waiting or about to.
  if (write(wakePipe_[1], &byte, 1) < 0) {
    // The thread also ends when its poll fails; nothing more to do.
  }
  // Joining before the sockets are closed keeps run() from polling a descriptor that has been
  // closed and given out again. A thread cannot join itself, so stop() must not be called from a
  // callback that runs on the relay thread.
  thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& c : connections_) {
    // The one place that holds both locks, mutex_ first. Code that takes them in the opposite
    // order could deadlock with it.
    std::lock_guard<std::mutex> write(c->writeMutex);
    close(c->fd);
    c->dropped = true;
  }
  connections_.clear();
  server_.reset();
  if (listenFd_ >= 0) close(listenFd_);
  listenFd_ = -1;
  for (int& fd : wakePipe_) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

bool MessengerRelay::writeLine(const std::shared_ptr<Connection>& c, const std::string& line) {
  std::string framed = line + "\n";
  // Held for the whole line, so lines written by two threads cannot mix. The same lock covers
  // closing, so `dropped` is tested before the descriptor can be closed and reused.
  std::lock_guard<std::mutex> lock(c->writeMutex);
  if (c->dropped) return false;
  size_t done = 0;
  while (done < framed.size()) {
    // send() may take part of the data, so the loop goes on from `done`. MSG_NOSIGNAL turns a
    // write to a closed peer into an error return instead of a SIGPIPE that would end the process.
    ssize_t n = ::send(c->fd, framed.data() + done, framed.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void MessengerRelay::send(const std::string& from, const std::string& data) {
  if (serving_) {
    route(from, data);
    return;
  }
  std::shared_ptr<Connection> server;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    server = server_;
  }
  std::vector<std::string> errors;
  // Parsed here for the log only; the line carries the data as given, and the serving side does
  // the routing. With two records of which one lacks a recipient, the log gets one refusal and,
  // once the write succeeds, one SENT line.
  auto messages = routeNativeMessages(from, data, &errors);
  for (auto& e : errors) log("RELAY refused from " + from + ": " + e);
  if (!server || !writeLine(server, nlohmann::json{{"op", "send"}, {"from", from}, {"data", data}}.dump())) {
    log("RELAY lost " + std::to_string(messages.size()) + " message(s) from " + from + ": no messenger connection");
    return;
  }
  for (auto& m : messages) log(relayLine("SENT", from, m));
}

// On the serving side the text goes out exactly as given, with no check or change of sender. From
// a connected side it passes through asSentBy() at the server, which puts the client's account
// into each record.
void MessengerRelay::deliverTo(const std::string& to, const std::string& text) {
  if (serving_) {
    deliver(to, text, "RELAY injected ->" + to);
    return;
  }
  std::shared_ptr<Connection> server;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    server = server_;
  }
  if (!server || !writeLine(server, nlohmann::json{{"op", "deliver-to"}, {"to", to}, {"data", text}}.dump()))
    log("RELAY lost an injected message for " + to + ": no messenger connection");
}

void MessengerRelay::route(const std::string& from, const std::string& data) {
  // Both the relay thread and callers of send() route, and the lock keeps each batch together.
  // Delivery to the own account runs inside it, so while serving the deliver callback must not
  // call send() directly; that would lock the same mutex twice.
  std::lock_guard<std::mutex> order(routeMutex_);
  std::vector<std::string> errors;
  auto messages = routeNativeMessages(from, data, &errors);
  for (auto& e : errors) log("RELAY refused from " + from + ": " + e);
  for (auto& m : messages) {
    deliver(m.to, m.text, relayLine("RELAY", from, m));
    // Answers in the recipient's name: if alice invites bob with GUID G1, alice gets a "ringing"
    // from bob with G1. It follows the invite under the same lock and is sent whether or not the
    // invite found its recipient.
    if (ringing_ && m.type == "invite") {
      RelayedMessage ring{from, nlohmann::json{{"type", "ringing"}, {"user_id", m.to}, {"sessionGuid", m.guid}}.dump() + "\n",
                          "ringing", m.guid};
      deliver(from, ring.text, relayLine("RELAY", m.to, ring));
    }
  }
}

void MessengerRelay::deliver(const std::string& to, const std::string& text, const std::string& what) {
  if (to == account_) {
    // Logged before the callback, so the delivery stands in the log ahead of whatever the callback
    // sets off. For a remote account the line is written after the attempt, when its outcome is
    // known.
    log(what);
    deliver_(text);
    return;
  }
  std::shared_ptr<Connection> target;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& c : connections_)
      if (c->account == to) target = c;
  }
  if (!target) {
    log(what + ": no such account here, dropped");
    return;
  }
  // The text ends in a line feed of its own. As a JSON string value it is escaped, so the framed
  // message still takes one line on the wire.
  if (!writeLine(target, nlohmann::json{{"op", "deliver"}, {"data", text}}.dump(-1, ' ', false,
                                                                                nlohmann::json::error_handler_t::replace))) {
    log(what + ": connection lost, dropped");
    return;
  }
  log(what);
}

// `data` (one native record or an array of them) with every record's
// "user_id" set to `sender`, compact with sorted keys and a line feed.
static bool asSentBy(const std::string& sender, const std::string& data, std::string* out) {
  nlohmann::json records;
  try {
    records = nlohmann::json::parse(data);
  } catch (const std::exception&) {
    return false;
  }
  // All or nothing: one element that is not an object, as in [{}, 5], refuses the whole text, and
  // the caller's output stays untouched.
  auto stamp = [&](nlohmann::json& r) {
    if (!r.is_object()) return false;
    r["user_id"] = sender;
    return true;
  };
  if (records.is_array()) {
    // An empty array would pass the loop below without a single record to stamp, so it is refused
    // here.
    if (records.empty()) return false;
    for (auto& r : records)
      if (!stamp(r)) return false;
  } else if (!stamp(records)) {
    return false;
  }
  *out = records.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return true;
}

// Called from readFrom() on the relay thread for each complete line. A connecting side expects
// "welcome" and "deliver"; the serving side expects "hello" first, then "send" or "deliver-to". A
// line that does not parse is logged and skipped, and the connection stays open.
void MessengerRelay::handleLine(const std::shared_ptr<Connection>& c, const std::string& line) {
  nlohmann::json m;
  try {
    m = nlohmann::json::parse(line);
  } catch (const std::exception& e) {
    log("RELAY bad line from " + (c->account.empty() ? std::string("?") : c->account) + ": " + e.what());
    return;
  }
  // A missing member, a non-string value and a line that is no object all read as empty text, so
  // such lines end in the refusing or unknown branches instead of throwing.
  auto text = [&](const char* key) -> std::string {
    auto it = m.is_object() ? m.find(key) : m.end();
    return it != m.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string op = text("op");
  if (!serving_) {
    if (op == "welcome") {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        welcomed_ = text("account");
      }
      log("RELAY welcomed by " + text("account"));
    } else if (op == "deliver" && m.contains("data") && m["data"].is_string()) {
      std::string data = text("data");
      std::vector<std::string> unused;
      auto parsed = routeNativeMessages(account_, data, &unused);  // names the sender for the log
      std::string from = "?";
      try {
        // On delivery "user_id" holds the sender. value() throws when the data is an array, which
        // leaves "?" as the name in the log.
        from = nlohmann::json::parse(data).value("user_id", "?");
      } catch (const std::exception&) {
      }
      for (auto& r : parsed) log("RECEIVED " + from + "->" + account_ + " " + r.type + " " + r.guid);
      // The callback gets the received text itself; the parsed copies, whose "user_id" was
      // overwritten, served the log alone.
      deliver_(data);
    } else {
      log("RELAY unknown line from the messenger: " + line);
    }
    return;
  }
  if (op == "hello") {
    std::string account = text("account");
    // The own account is tested separately because knows() answers false for it until login() has
    // run. A repeated "hello" with the same name finds its own connection and is refused as taken.
    if (account.empty() || account == account_ || knows(account)) {
      log("RELAY refused hello for \"" + account + "\": empty or taken");
      dropConnection(c);
      return;
    }
    {
      // knows() and deliver() may read the account from other threads, so it is written under the
      // lock. This thread is the only one that writes it, which is why its own reads need none.
      std::lock_guard<std::mutex> lock(mutex_);
      c->account = account;
    }
    // The welcome names the serving account, which the client stores in welcomed_ and compares in
    // knows().
    writeLine(c, nlohmann::json{{"op", "welcome"}, {"account", account_}}.dump());
    log("RELAY " + account + " joined");
  } else if (c->account.empty()) {
    log("RELAY refused \"" + op + "\" before hello");
  } else if (op == "send") {
    // The connection's own account is the sender, whatever the line claims.
    if (text("from") != c->account) log("RELAY " + c->account + " sent as \"" + text("from") + "\"; taken as " + c->account);
    route(c->account, text("data"));
  } else if (op == "deliver-to") {
    // What a client injects still comes from its own account: every record's
    // sender ("user_id" on delivery) is rewritten to it, and text that is no
    // record at all is refused.
    std::string data;
    if (!asSentBy(c->account, text("data"), &data)) {
      log("RELAY refused deliver-to from " + c->account + ": not a signalling record");
      return;
    }
    deliver(text("to"), data, "RELAY injected by " + c->account + " ->" + text("to") + conferenceRecords(data));
  } else {
    log("RELAY unknown op \"" + op + "\" from " + c->account);
  }
}

void MessengerRelay::dropConnection(const std::shared_ptr<Connection>& c) {
  std::string account;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = std::find(connections_.begin(), connections_.end(), c);
    // A second call for the same connection finds it gone and returns, so the descriptor is closed
    // once.
    if (it == connections_.end()) return;
    connections_.erase(it);
    if (server_ == c) server_.reset();
    account = c->account;
  }
  {
    // Waits for a write in progress before closing. A thread that still holds the shared_ptr sees
    // `dropped` in writeLine() afterwards and does not write to a descriptor number that may have
    // been reused.
    std::lock_guard<std::mutex> lock(c->writeMutex);
    close(c->fd);
    c->dropped = true;
  }
  if (serving_ && !account.empty()) log("RELAY " + account + " left");
  if (!serving_) log("RELAY the messenger closed the connection");
}

void MessengerRelay::readFrom(const std::shared_ptr<Connection>& c) {
  char buffer[16384];
  if (c->dropped) return;
  ssize_t n = recv(c->fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  // Zero means that the peer closed its side; it is handled like a read error.
  if (n <= 0) {
    dropConnection(c);
    return;
  }
  // Only the new bytes can hold a line end: a long line is scanned once.
  size_t scanFrom = c->inbox.size();
  c->inbox.append(buffer, static_cast<size_t>(n));
  size_t start = 0;
  // Takes out each complete line and keeps the rest for the next read. With "ab" waiting and
  // "c\nde" received, the search starts at 2 and finds the line end at 3; "abc" is handled, start
  // becomes 4, and "de" remains.
  for (size_t nl; (nl = c->inbox.find('\n', scanFrom)) != std::string::npos; start = scanFrom = nl + 1) {
    std::string line = c->inbox.substr(start, nl - start);
    if (!line.empty()) handleLine(c, line);
    // Handling a line can drop the connection, as a refused "hello" does; the lines after it in
    // the same read must not be acted on.
    if (c->dropped) return;
  }
  c->inbox.erase(0, start);
  // Tested after the complete lines are removed, so it measures only an unfinished line. The limit
  // is 1048576 bytes.
  if (c->inbox.size() > kMaxLine) {
    log("RELAY a line of more than " + std::to_string(kMaxLine) + " bytes from " +
        (c->account.empty() ? std::string("?") : c->account) + "; connection dropped");
    dropConnection(c);
  }
}

void MessengerRelay::run() {
  pthread_setname_np(pthread_self(), "pphost.relay");
  while (!stopping_) {
    std::vector<pollfd> fds;
    // Runs parallel to the connection part of `fds`. Its shared_ptrs keep a connection valid
    // through this pass even if it is dropped from the list meanwhile.
    std::vector<std::shared_ptr<Connection>> polled;
    fds.push_back({wakePipe_[0], POLLIN, 0});
    if (listenFd_ >= 0) fds.push_back({listenFd_, POLLIN, 0});
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& c : connections_) {
        fds.push_back({c->fd, POLLIN, 0});
        polled.push_back(c);
      }
    }
    // A bounded wait, so connections added by other threads are polled soon.
    int ready = poll(fds.data(), fds.size(), 200);
    if (ready < 0 && errno != EINTR) break;
    // A timeout or an interrupted wait goes back to the loop condition, where stopping_ is tested
    // again.
    if (ready <= 0) continue;
    // Slot 0 is the wake pipe and slot 1 the listener, if there is one. With a listener fds[2]
    // therefore belongs to polled[0], and without one fds[1] does.
    size_t first = 1;
    if (listenFd_ >= 0) {
      first = 2;
      if (fds[1].revents & POLLIN) {
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          timeval timeout{5, 0};  // a client that stops reading cannot stall the service for long
          setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
          noDelay(fd);
          auto c = std::make_shared<Connection>();
          c->fd = fd;
          // A connection accepted here is not in this pass's `fds`; it is polled from the next
          // pass on.
          std::lock_guard<std::mutex> lock(mutex_);
          connections_.push_back(c);
        }
      }
    }
    // Hang-ups and errors are read as well: recv() then reports the end and readFrom() drops the
    // connection. If they were skipped, poll() would return at once for the same socket again and
    // again.
    for (size_t i = first; i < fds.size(); ++i)
      if (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) readFrom(polled[i - first]);
  }
}

}  // namespace pphost
