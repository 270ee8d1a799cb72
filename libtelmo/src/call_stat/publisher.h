// The statistics uploader: it takes ended call records from the collector,
// packs as many as fit into one upload request, and sends it as one plain
// HTTP GET to one endpoint of its list. After a success it reports the
// delivered records back and sends the next batch at once; after a failure
// it tries the next endpoint after a delay that doubles from 10 s to 12 h,
// and gives up records of the failed batch that have become too old.
//
// Thread: lives on the collector's "callstat" thread; every call, its
// messages and its signal run there (KIT_RUN_ON). The HTTP exchange runs on
// the request's own worker thread and reports back here.
// Lifetime: owned by the collector; deleting it drops a request in flight
// without a report (the records stay in the collector's backup until
// delivered).
// Owns: at most one request in flight, the reused request message and
// payload buffer, and shared references to the pending records.
// Privacy: the request carries its id in clear beside the data the id keys,
// so the payload is hidden from a casual look only. The proxy password is
// held for the proxy alone and never logged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/messagehandler.h"
#include "base/refcount.h"
#include "base/sigslot.h"
#include "call_stat/call_record.h"
#include "call_stat/pb/publish_req.pb.h"
#include "net/proxyinfo.h"

namespace talk_base {
class AsyncHttpRequest;
class Thread;
}  // namespace talk_base

namespace voip {
namespace call_stat {

using RecordList = std::vector<talk_base::scoped_refptr<CallRecord>>;

class Publisher : public sigslot::has_slots<sigslot::single_threaded>, public talk_base::MessageHandler {
 public:
  // The "data" parameter's size limit; a batch's request is at most three
  // quarters of it (6069 bytes) serialised, unless it holds one record.
  static constexpr size_t kDataLimit = 8092;
  static constexpr size_t kBatchLimit = kDataLimit * 3 / 4;
  static constexpr int kFirstRetryMs = 10000;
  static constexpr int kMaxRetryMs = 43200000;
  static constexpr int kTimeoutMs = 15000;
  static const char kUserAgent[];

  // Makes the HTTP request of one upload (tests put a stand-in here).
  using RequestFactory = std::function<talk_base::AsyncHttpRequest*(const std::string& user_agent)>;

  explicit Publisher(talk_base::Thread* thread);
  ~Publisher() override;

  void SetClientString(const std::string& client);
  // Entries "host:port" or "host" (port 80) split at ';', empty ones left out.
  void SetPublishAddresses(const std::string& addresses);
  // Types 1 and 2 tunnel through an HTTP CONNECT proxy, 3 and 4 through
  // SOCKS5 (with the user and password when given); others use none.
  void SetProxy(voip::ProxyType type, const std::string& address, const std::string& user,
                const std::string& password);
  // Used as the request id only when no random bytes can be had: 16
  // lowercase hexadecimal digits (anything else is refused, false).
  bool SetFallbackRequestId(const std::string& id);
  // Takes the records for upload. A record already waiting moves to the end
  // (it goes out once, with its newest content); one now travelling is
  // queued once more, so what changed since it left goes out too.
  void Publish(const RecordList& records);
  // Sends now unless a request is in flight.
  void OnResend();

  // Records delivered, or given up as too old after a failed attempt.
  sigslot::signal1<const RecordList&, sigslot::single_threaded> SignalPublished;

  const RecordList& pending() const { return pending_; }
  const std::string& client() const { return client_; }
  const std::vector<std::string>& addresses() const { return addresses_; }
  const talk_base::ProxyInfo& proxy() const { return proxy_; }
  bool busy() const { return request_ != nullptr; }
  int retry_delay_ms() const { return retry_delay_ms_; }
  size_t address_index() const { return address_index_; }

  void SetRequestFactoryForTesting(RequestFactory factory) { factory_ = std::move(factory); }

  void OnMessage(talk_base::Message* msg) override;

 private:
  enum { kMsgRequestDone = 1, kMsgPublish = 2 };

  void PostPublishIfIdle();
  void DoPublish();
  void PreparePublishRequest();
  talk_base::AsyncHttpRequest* MakeHttpRequest();
  // Fills the batch from the pending list and `out` with the encoded
  // request. False when the payload could not be made.
  bool SerializeAndEncrypt(std::string& out, size_t limit, const std::string& id);
  void OnSignalWorkDone(talk_base::AsyncHttpRequest* request);
  void OnHttpRequestDone();
  // Removes the first pending occurrence of `record`.
  void RemoveFirstPending(const CallRecord* record);

  talk_base::Thread* const thread_;
  talk_base::AsyncHttpRequest* request_ = nullptr;
  talk_base::ProxyInfo proxy_;
  std::string client_;
  std::vector<std::string> addresses_;
  size_t address_index_ = 0;
  int retry_delay_ms_ = kFirstRetryMs;
  std::string fallback_id_;
  std::unique_ptr<voip_stat_proto::VoipStatPublishRequest> message_;
  RecordList pending_;
  RecordList batch_;
  // The batch's request was over the limit (a single record sent alone).
  bool batch_oversize_ = false;
  std::string payload_;
  RequestFactory factory_;
};

}  // namespace call_stat
}  // namespace voip
