// The messenger service between two host programs: carries the native
// signalling messages each page gets from its plug-in ("voip_data") to the
// page of the account they name, the way the real messenger does.
//
// One host serves (it is its own page's messenger and listens on loopback for
// others), the others connect. Framing is one JSON object a line over TCP:
//   client -> service  {"op":"hello","account":A}         once the page has set its account
//                      {"op":"send","from":F,"data":D}      D as the plug-in posted it
//                      {"op":"deliver-to","to":A,"data":T}  T delivered as it is (tests)
//   service -> client  {"op":"welcome","account":A}          the serving account
//                      {"op":"deliver","data":T}
//
// In a native message "user_id" names the other party: the recipient when the
// engine writes it, the sender when it reads it. So the service takes the
// recipient from "user_id" and puts the sender there before delivering.
//
// Threads: the socket work runs on the relay's own thread ("pphost.relay");
// the public calls may come from any thread. Deliveries to this host's page
// go through the `Deliver` callback, from either thread, in the order each
// sender sent them.
#ifndef CORVANE_HOST_MESSENGER_RELAY_H_
#define CORVANE_HOST_MESSENGER_RELAY_H_

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pphost {

// One message on its way: who gets which text.
struct RelayedMessage {
  std::string to;
  std::string text;  // compact JSON, keys in ascending order, one line feed at the end
  std::string type;
  std::string guid;
};

// Splits what a page posted (one native message or an array of them) into the
// messages to deliver, "user_id" rewritten to `from`. Messages that cannot be
// relayed are described in `errors`; the others still go.
std::vector<RelayedMessage> routeNativeMessages(const std::string& from, const std::string& data,
                                                std::vector<std::string>* errors);

class MessengerRelay {
 public:
  using Deliver = std::function<void(const std::string& text)>;
  using Log = std::function<void(const std::string& line)>;

  MessengerRelay(Deliver deliver, Log log);
  ~MessengerRelay();

  // "HOST:PORT"; port 0 picks a free one (see port()).
  bool serve(const std::string& account, const std::string& address, std::string* error);
  bool connect(const std::string& account, const std::string& address, std::string* error);
  void stop();

  int port() const { return port_; }
  bool serving() const { return serving_; }
  const std::string& account() const { return account_; }

  // The own page has set its account: from now on others can reach it
  // (connected: the hello goes out; serving: the own account counts as
  // present).
  void login();

  // The own page's plug-in posted this "voip_data".
  void send(const std::string& from, const std::string& data);
  // Delivers `text` to `to` unchanged, as the service would on its own
  // (a "missed" decline, say).
  void deliverTo(const std::string& to, const std::string& text);
  // The service answers each invite with a "ringing" to the caller.
  void setRinging(bool on) { ringing_ = on; }

  // Serving: accounts connected now (the own one included). Connected: the
  // serving account once welcomed.
  bool knows(const std::string& account);
  // Every line this relay logged, in order.
  std::vector<std::string> logLines();

 private:
  struct Connection {
    int fd = -1;
    std::string account;
    std::string inbox;
    std::mutex writeMutex;  // also guards fd once the connection is dropped
    bool dropped = false;
  };

  bool bindListener(const std::string& address, std::string* error);
  void run();
  void readFrom(const std::shared_ptr<Connection>& c);
  void handleLine(const std::shared_ptr<Connection>& c, const std::string& line);
  void route(const std::string& from, const std::string& data);
  void deliver(const std::string& to, const std::string& text, const std::string& what);
  bool writeLine(const std::shared_ptr<Connection>& c, const std::string& line);
  void log(const std::string& line);
  void dropConnection(const std::shared_ptr<Connection>& c);

  Deliver deliver_;
  Log log_;
  std::string account_;
  bool serving_ = false;
  std::atomic<bool> ringing_{false};
  std::atomic<bool> loggedIn_{false};
  int port_ = 0;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  std::mutex mutex_;  // connections_, welcomed_, logLines_
  std::vector<std::shared_ptr<Connection>> connections_;
  std::shared_ptr<Connection> server_;  // connected mode
  std::string welcomed_;
  std::vector<std::string> logLines_;
  // Keeps one sender's messages in order when the own page and a connection
  // route at the same time.
  std::mutex routeMutex_;
};

}  // namespace pphost

#endif
