// The statistics uploader's face toward the collector: it takes ended call
// records, holds them until they are delivered or given up, and reports
// those back. It keeps the client string, the endpoint list and the proxy
// settings for its uploads.
//
// Thread: lives on the collector's "callstat" thread; every call and its
// signal run there (KIT_RUN_ON).
// Lifetime: owned by the collector; deleting it abandons what it holds (the
// records stay in the collector's backup until delivered).
// This build keeps the records pending: nothing is sent anywhere.
#pragma once

#include <string>
#include <vector>

#include "base/refcount.h"
#include "base/sigslot.h"
#include "call_stat/call_record.h"

namespace talk_base {
class Thread;
}

namespace voip {
namespace call_stat {

using RecordList = std::vector<talk_base::scoped_refptr<CallRecord>>;

class Publisher {
 public:
  explicit Publisher(talk_base::Thread* thread) : thread_(thread) {}
  virtual ~Publisher() = default;

  void SetClientString(const std::string& client);
  void SetPublishAddresses(const std::string& addresses);
  void SetProxy(voip::ProxyType type, const std::string& address, const std::string& user,
                const std::string& password);
  // Takes the records for upload (a record given again replaces its earlier
  // place: a rated call goes out once more with its score).
  void Publish(const RecordList& records);

  // Records delivered, or given up as too old after a failed attempt.
  sigslot::signal1<const RecordList&, sigslot::single_threaded> SignalPublished;

  const RecordList& pending() const { return pending_; }
  const std::string& client() const { return client_; }
  const std::string& addresses() const { return addresses_; }

 private:
  talk_base::Thread* const thread_;
  RecordList pending_;
  std::string client_;
  std::string addresses_;
  voip::ProxyType proxy_type_ = voip::ProxyType_None;
  std::string proxy_address_, proxy_user_, proxy_password_;
};

}  // namespace call_stat
}  // namespace voip
