// The messenger's routing rules and what it does with bad or hostile lines
// from a connection; the two-process exchange is messenger_relay.sh.
#include "host/messenger_relay.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <nlohmann/json.hpp>
#include <thread>

namespace pphost {
namespace {

TEST(RouteNativeMessages, RecipientFromUserIdWhichThenNamesTheSender) {
  struct Case {
    const char* data;
    std::vector<std::string> to;    // recipients, in order
    std::vector<std::string> text;  // what each gets
    size_t errors;
  } cases[] = {
      {R"({"type":"invite","user_id":"bob","sessionGuid":"ab","video":false})", {"bob"},
       {"{\"sessionGuid\":\"ab\",\"type\":\"invite\",\"user_id\":\"alice\",\"video\":false}\n"}, 0},
      // An array keeps its order; the element without a recipient is reported, the others go.
      {R"([{"type":"accept","user_id":"bob"},{"type":"x"},{"type":"decline","user_id":"carol"}])", {"bob", "carol"},
       {"{\"type\":\"accept\",\"user_id\":\"alice\"}\n", "{\"type\":\"decline\",\"user_id\":\"alice\"}\n"}, 1},
      {R"({"type":"invite","user_id":""})", {}, {}, 1},
      {R"({"type":"invite","user_id":7})", {}, {}, 1},
      {R"("text")", {}, {}, 1},
      {"not json", {}, {}, 1},
      {"", {}, {}, 1},
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    auto out = routeNativeMessages("alice", c.data, &errors);
    ASSERT_EQ(out.size(), c.to.size()) << c.data;
    for (size_t i = 0; i < out.size(); ++i) {
      EXPECT_EQ(out[i].to, c.to[i]) << c.data;
      EXPECT_EQ(out[i].text, c.text[i]) << c.data;
    }
    EXPECT_EQ(errors.size(), c.errors) << c.data;
  }
}

// A raw client of a serving relay, speaking the line protocol by hand.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    timeval timeout{5, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  }
  ~RawClient() { close(fd_); }
  bool connected() const { return connected_; }
  void write(const std::string& text) { ASSERT_EQ(::send(fd_, text.data(), text.size(), MSG_NOSIGNAL), (ssize_t)text.size()); }
  void writeSome(const std::string& text) { (void)::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
  // The next line, or empty at the end of the stream or after the time-out.
  std::string readLine() {
    for (;;) {
      size_t nl = inbox_.find('\n');
      if (nl != std::string::npos) {
        std::string line = inbox_.substr(0, nl);
        inbox_.erase(0, nl + 1);
        return line;
      }
      char buffer[4096];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return std::string();
      inbox_.append(buffer, static_cast<size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string inbox_;
};

class ServingRelay : public ::testing::Test {
 protected:
  void SetUp() override {
    relay_ = std::make_unique<MessengerRelay>(
        [this](const std::string& text) {
          std::lock_guard<std::mutex> lock(mutex_);
          delivered_.push_back(text);
          changed_.notify_all();
        },
        [this](const std::string&) {
          std::lock_guard<std::mutex> lock(mutex_);
          changed_.notify_all();
        });
    std::string error;
    ASSERT_TRUE(relay_->serve("alice", "127.0.0.1:0", &error)) << error;
    ASSERT_NE(relay_->port(), 0);
  }
  // The relay's thread calls back into the members below; it stops first.
  void TearDown() override { relay_.reset(); }

  bool waitFor(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] {
      lock.unlock();
      bool d = done();
      lock.lock();
      return d;
    });
  }
  bool logged(const std::string& text) {
    for (auto& l : relay_->logLines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  std::unique_ptr<MessengerRelay> relay_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> delivered_;
};

TEST_F(ServingRelay, ConnectionSpeaksOnlyAsItsOwnAccount) {
  RawClient bob(relay_->port());
  ASSERT_TRUE(bob.connected());
  // Nothing is taken before hello.
  bob.write(R"({"op":"send","from":"bob","data":"{\"type\":\"invite\",\"user_id\":\"alice\"}"})" "\n");
  bob.write(R"({"op":"hello","account":"bob"})" "\n");
  EXPECT_EQ(nlohmann::json::parse(bob.readLine()), (nlohmann::json{{"op", "welcome"}, {"account", "alice"}}));
  EXPECT_TRUE(relay_->knows("bob"));
  // Garbage and unknown lines are logged and skipped; the connection lives on.
  bob.write("{not json\n[1,2]\n");
  // A line claiming to come from someone else is taken as bob's.
  bob.write(R"({"op":"send","from":"carol","data":"{\"type\":\"accept\",\"user_id\":\"alice\"}"})" "\n");
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(mutex_);
    return !delivered_.empty();
  }));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ASSERT_EQ(delivered_.size(), 1u);
    EXPECT_EQ(delivered_[0], "{\"type\":\"accept\",\"user_id\":\"bob\"}\n");
  }
  EXPECT_TRUE(logged("refused \"send\" before hello"));
  EXPECT_TRUE(logged("bad line from bob"));
  EXPECT_TRUE(logged("unknown op \"\" from bob"));
  EXPECT_TRUE(logged("bob sent as \"carol\"; taken as bob"));

  // A second hello for a taken account is refused and closes that connection.
  RawClient other(relay_->port());
  other.write(R"({"op":"hello","account":"bob"})" "\n");
  EXPECT_EQ(other.readLine(), "");
  EXPECT_TRUE(relay_->knows("bob"));

  // The own page's message reaches bob rewritten.
  relay_->send("alice", R"({"type":"ringing","user_id":"bob","sessionGuid":"ff"})");
  auto line = nlohmann::json::parse(bob.readLine());
  EXPECT_EQ(line["op"], "deliver");
  EXPECT_EQ(line["data"], "{\"sessionGuid\":\"ff\",\"type\":\"ringing\",\"user_id\":\"alice\"}\n");
}

// A client's injected record names its own account as sender, whatever it
// wrote: mallory cannot deliver alice a decline "from bob". Text that is no
// record at all is refused.
TEST_F(ServingRelay, InjectedRecordsComeFromTheirConnection) {
  RawClient mallory(relay_->port());
  mallory.write(R"({"op":"hello","account":"mallory"})" "\n");
  mallory.readLine();
  const struct {
    const char* data;
    const char* delivered;  // null: refused
  } cases[] = {
      {R"({\"type\":\"decline\",\"user_id\":\"bob\",\"sessionGuid\":\"g\"})",
       "{\"sessionGuid\":\"g\",\"type\":\"decline\",\"user_id\":\"mallory\"}\n"},
      {R"([{\"type\":\"decline\",\"user_id\":\"bob\"},{\"type\":\"ringing\"}])",
       "[{\"type\":\"decline\",\"user_id\":\"mallory\"},{\"type\":\"ringing\",\"user_id\":\"mallory\"}]\n"},
      {"not json", nullptr},
      {"[]", nullptr},
      {"[1]", nullptr},
  };
  size_t expected = 0;
  for (const auto& c : cases) {
    mallory.write(std::string(R"({"op":"deliver-to","to":"alice","data":")") + c.data + "\"}\n");
    if (c.delivered) ++expected;
  }
  // A last good one, so everything before it has been handled.
  mallory.write(R"({"op":"deliver-to","to":"alice","data":"{}"})" "\n");
  ASSERT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> lock(mutex_);
    return delivered_.size() == expected + 1;
  }));
  std::lock_guard<std::mutex> lock(mutex_);
  size_t at = 0;
  for (const auto& c : cases) {
    if (c.delivered) EXPECT_EQ(delivered_[at++], c.delivered);
  }
  EXPECT_EQ(delivered_.back(), "{\"user_id\":\"mallory\"}\n");
  EXPECT_TRUE(logged("refused deliver-to from mallory"));
}

TEST_F(ServingRelay, EndlessLineDropsTheConnection) {
  RawClient bob(relay_->port());
  bob.write(R"({"op":"hello","account":"bob"})" "\n");
  bob.readLine();
  std::string chunk(64 * 1024, 'x');
  // The relay may close before all of it is sent; send errors are expected.
  for (int i = 0; i < 20; ++i) bob.writeSome(chunk);
  EXPECT_TRUE(waitFor([&] { return !relay_->knows("bob"); }));
  EXPECT_TRUE(logged("connection dropped"));
}

TEST(MessengerRelay, ConnectedRelayDeliversBothWays) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> atAlice, atBob;
  auto keep = [&](std::vector<std::string>* into) {
    return [&, into](const std::string& text) {
      std::lock_guard<std::mutex> lock(mutex);
      into->push_back(text);
      changed.notify_all();
    };
  };
  auto wake = [&](const std::string&) {
    std::lock_guard<std::mutex> lock(mutex);
    changed.notify_all();
  };
  MessengerRelay alice(keep(&atAlice), wake), bob(keep(&atBob), wake);
  std::string error;
  ASSERT_TRUE(alice.serve("alice", "127.0.0.1:0", &error)) << error;
  ASSERT_TRUE(bob.connect("bob", "127.0.0.1:" + std::to_string(alice.port()), &error)) << error;
  EXPECT_FALSE(alice.knows("alice")) << "present only once its page has set the account";
  alice.login();
  bob.login();
  std::unique_lock<std::mutex> lock(mutex);
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] {
    lock.unlock();
    bool both = alice.knows("bob") && bob.knows("alice");
    lock.lock();
    return both;
  }));
  lock.unlock();
  for (int i = 0; i < 50; ++i)
    bob.send("bob", R"({"type":"transport_msg","user_id":"alice","signaling_data":")" + std::to_string(i) + "\"}");
  alice.send("alice", R"({"type":"accept","user_id":"bob"})");
  alice.deliverTo("bob", "{\"type\":\"decline\",\"subtype\":\"missed\",\"user_id\":\"alice\"}\n");
  lock.lock();
  ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(5), [&] { return atAlice.size() == 50 && atBob.size() == 2; }));
  for (int i = 0; i < 50; ++i)
    EXPECT_EQ(atAlice[i], "{\"signaling_data\":\"" + std::to_string(i) + "\",\"type\":\"transport_msg\",\"user_id\":\"bob\"}\n");
  EXPECT_EQ(atBob[0], "{\"type\":\"accept\",\"user_id\":\"alice\"}\n");
  EXPECT_EQ(atBob[1], "{\"type\":\"decline\",\"subtype\":\"missed\",\"user_id\":\"alice\"}\n");
  lock.unlock();
  bob.stop();
  alice.stop();
}

TEST(MessengerRelay, RefusesBadAddressesAndMissingService) {
  MessengerRelay relay([](const std::string&) {}, nullptr);
  std::string error;
  EXPECT_FALSE(relay.serve("alice", "127.0.0.1", &error));
  EXPECT_NE(error.find("HOST:PORT"), std::string::npos) << error;
  MessengerRelay other([](const std::string&) {}, nullptr);
  EXPECT_FALSE(other.serve("alice", "localhost:99999", &error));
  MessengerRelay client([](const std::string&) {}, nullptr);
  // A port nobody listens on: bind one, learn it, close it.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  EXPECT_FALSE(client.connect("bob", "127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), &error));
  EXPECT_NE(error.find("cannot connect"), std::string::npos) << error;
}

}  // namespace
}  // namespace pphost
