// STUN transactions: a request is built once, sent, resent on a timer over
// unreliable transports, and matched with its response by transaction id.
// Timers are the kit's delayed messages, so a test clock drives them.
//
// Lives on the thread given to the manager: every call, timer and signal
// happens there.
#ifndef PLATFORM_JINGLE_NET_STUNREQUEST_H_
#define PLATFORM_JINGLE_NET_STUNREQUEST_H_

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "base/messagehandler.h"
#include "base/sigslot.h"
#include "net/stun.h"

namespace talk_base {
class Thread;
}

namespace cricket {

class StunRequest;

class StunRequestManager {
 public:
  explicit StunRequestManager(talk_base::Thread* thread);
  ~StunRequestManager();  // deletes the requests still waiting

  // Takes the request, builds its message and sends it now (or after
  // `delay_ms`).
  void Send(StunRequest* request);
  void SendDelayed(StunRequest* request, int delay_ms);
  // Forgets (and deletes) every request of the manager.
  void Clear();
  bool HasRequestOfType(int type) const;
  bool empty() const { return requests_.empty(); }

  // Hands a response to its request. Returns true when the message answered
  // a waiting request (which is then deleted); a response that fails the
  // request's integrity check is dropped and leaves the request waiting.
  bool CheckResponse(const uint8_t* data, size_t size);

  // Over a reliable transport (TCP) a request is sent once and only its
  // overall time-out runs.
  void set_reliable(bool reliable) { reliable_ = reliable; }
  bool reliable() const { return reliable_; }
  // First retransmission time-out, doubled after every send (RFC 5389 RTO).
  void set_initial_rto_ms(int ms) { initial_rto_ms_ = ms; }
  int initial_rto_ms() const { return initial_rto_ms_; }
  // Sends in all (Rc), and the last wait as a multiple of the RTO (Rm).
  void set_max_sends(int n) { max_sends_ = n; }
  int max_sends() const { return max_sends_; }
  static const int kDefaultInitialRtoMs = 500;
  static const int kDefaultMaxSends = 7;
  static const int kLastWaitFactor = 16;

  talk_base::Thread* thread() const { return thread_; }

  // Every (re)transmission of a request: the bytes to put on the wire. The
  // handler must not clear or delete the manager.
  sigslot::signal3<const void*, size_t, StunRequest*> SignalSendPacket;

 private:
  friend class StunRequest;
  void Remove(StunRequest* request);

  talk_base::Thread* thread_;
  bool reliable_ = false;
  int initial_rto_ms_ = kDefaultInitialRtoMs;
  int max_sends_ = kDefaultMaxSends;
  std::map<std::string, StunRequest*> requests_;
};

class StunRequest : public talk_base::MessageHandler {
 public:
  StunRequest();
  ~StunRequest() override;

  // Process-wide traffic-mark switch: when on, every request gets a
  // STUN_ATTR_TRAFFIC_MARK attribute before all its others when it is first
  // built, so MESSAGE-INTEGRITY covers it. Set from any thread.
  static std::atomic<bool> enable_traffic_mark_;
  // The 32-bit marker the deployment's servers expect; a setting.
  static std::atomic<uint32_t> traffic_mark_value_;

  const std::string& id() const { return msg_.transaction_id(); }
  int type() const { return msg_.type(); }
  const StunMessage& msg() const { return msg_; }
  // Milliseconds since the first send.
  int Elapsed() const;
  int sends() const { return sends_; }

 protected:
  // Adds the type and attributes (and integrity) of the request. The
  // transaction id is already set.
  virtual void Prepare(StunMessage* request) = 0;
  // Checks a response before it is accepted (integrity under the right
  // key). The default accepts everything.
  virtual bool ValidateResponse(const uint8_t* data, size_t size, const StunMessage& response) {
    return true;
  }
  virtual void OnResponse(const StunMessage& response) {}
  virtual void OnErrorResponse(const StunMessage& response) {}
  virtual void OnTimeout() {}
  virtual void OnSent() {}

  StunRequestManager* manager() const { return manager_; }

 private:
  friend class StunRequestManager;
  void Construct();
  void OnMessage(talk_base::Message* msg) override;
  void SendNow();

  StunRequestManager* manager_ = nullptr;
  StunMessage msg_;
  std::string bytes_;
  int sends_ = 0;
  int rto_ms_ = 0;
  uint32_t first_sent_ = 0;
};

// A Binding request to a STUN server (no credentials). The callback gets 0
// and the mapped address, or the server's error code (-1: no answer, -2: an
// answer without an address).
class StunBindingRequest : public StunRequest {
 public:
  typedef std::function<void(int error, const talk_base::SocketAddress& mapped)> Callback;
  explicit StunBindingRequest(Callback done) : done_(std::move(done)) {}

 protected:
  void Prepare(StunMessage* request) override;
  void OnResponse(const StunMessage& response) override;
  void OnErrorResponse(const StunMessage& response) override;
  void OnTimeout() override;

 private:
  Callback done_;
};

}  // namespace cricket

#endif  // PLATFORM_JINGLE_NET_STUNREQUEST_H_
