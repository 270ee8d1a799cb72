// The page message bridge. Every message, both ways, is an envelope: a JSON
// array [call type, sequence number, payload object as JSON text].
//
// Threads: handleMessage runs on the host's main thread; call, callAndWait
// and replies may come from any thread (main, "voip.s", draw threads).
#ifndef CORVANE_NACL_BRIDGE_H_
#define CORVANE_NACL_BRIDGE_H_

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>

#include "corvane/json.h"

namespace pp {
class Instance;
class Var;
}  // namespace pp

enum NaclBridgeCallType : int32_t {
  NaclBridgeCall = 0,         // no reply expected
  NaclBridgeCallAndWait = 1,  // the receiver answers with a reply of the same number
  NaclBridgeReply = 2,        // the answer to a call-and-wait
};

class NaclBridgeListener {
 public:
  virtual void onNaclBridgeMessage(const json& data, bool expectsReply, std::function<void(json&)> reply) = 0;
  virtual void onNaclBridgeReply(const json& message, int seq) = 0;

 protected:
  ~NaclBridgeListener() = default;
};

class NaclBridge {
 public:
  NaclBridge();
  ~NaclBridge();
  NaclBridge(const NaclBridge&) = delete;
  NaclBridge& operator=(const NaclBridge&) = delete;

  void setListener(NaclBridgeListener* listener);
  void unsetListener();

  // Binds the main instance and posts, in order, what was queued meanwhile.
  void setPPInstance(pp::Instance* instance);
  // From now on outgoing messages are queued again.
  void unsetPPInstance();

  void handleMessage(const pp::Var& message);

  // Both throw nlohmann::json::type_error when the payload holds text that is
  // not UTF-8; nothing is sent or queued then.
  void call(const json& payload);
  void callAndWait(const json& payload);

  void _dispatch(const json& payload, int seq, NaclBridgeCallType type);
  int _getNextSeqNumber();

  // For tests: the number of envelopes waiting for the main instance.
  size_t queuedCount();

 private:
  void post(const json& envelope);

  int32_t seq_ = 0;
  NaclBridgeListener* listener_ = nullptr;
  pp::Instance* instance_ = nullptr;
  std::list<json> queue_;
  std::mutex queueLock_;
  std::mutex seqLock_;
};

#endif
