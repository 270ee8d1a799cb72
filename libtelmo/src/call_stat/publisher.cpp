#include "call_stat/publisher.h"

#include <algorithm>
#include <cstdlib>

#include "base/messagequeue.h"
#include "base/thread.h"
#include "base/threadcheck.h"
#include "call_stat/ucs_time.h"
#include "call_stat/upload_payload.h"
#include "net/asynchttprequest.h"

namespace voip {
namespace call_stat {

const char Publisher::kUserAgent[] = "vpstat";

namespace {

using voip_stat_proto::VoipStatPublishRequest;

// Bytes a record adds to the request: its tag, its length and itself.
size_t RecordCost(const voip_stat_proto::CallRecord& record) {
  size_t len = record.ByteSizeLong();
  size_t varint = 1;
  for (size_t v = len; v >= 0x80; v >>= 7)
    ++varint;
  return 1 + varint + len;
}

bool IsLowerHex16(const std::string& id) {
  return id.size() == 16 &&
         std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// "host:port" (port as strtoul reads it, cut to 16 bits) or "host" (80).
void SplitEntry(const std::string& entry, std::string* host, uint16_t* port) {
  const size_t colon = entry.find(':');
  if (colon == std::string::npos) {
    *host = entry;
    *port = 80;
    return;
  }
  *host = entry.substr(0, colon);
  *port = uint16_t(std::strtoul(entry.c_str() + colon + 1, nullptr, 10));
}

}  // namespace

Publisher::Publisher(talk_base::Thread* thread) : thread_(thread), fallback_id_(kFallbackRequestId) {
  proxy_.autodetect = true;
}

Publisher::~Publisher() {
  if (request_)
    request_->Destroy();
}

void Publisher::SetClientString(const std::string& client) {
  KIT_RUN_ON(thread_);
  client_ = client;
  if (message_)
    message_->mutable_system_info()->set_client(client);
}

void Publisher::SetPublishAddresses(const std::string& addresses) {
  KIT_RUN_ON(thread_);
  addresses_.clear();
  size_t start = 0;
  while (start <= addresses.size()) {
    size_t end = addresses.find(';', start);
    if (end == std::string::npos)
      end = addresses.size();
    if (end > start)
      addresses_.push_back(addresses.substr(start, end - start));
    start = end + 1;
  }
  address_index_ = 0;
  retry_delay_ms_ = kFirstRetryMs;
  PostPublishIfIdle();
}

void Publisher::SetProxy(voip::ProxyType type, const std::string& address, const std::string& user,
                         const std::string& password) {
  KIT_RUN_ON(thread_);
  switch (type) {
    case voip::ProxyType_Https:
    case voip::ProxyType_Https2:
      proxy_.type = talk_base::PROXY_HTTPS;
      break;
    case voip::ProxyType_Socks5:
    case voip::ProxyType_Socks5b:
      proxy_.type = talk_base::PROXY_SOCKS5;
      break;
    default:
      proxy_.type = talk_base::PROXY_NONE;
  }
  proxy_.address.Clear();
  proxy_.address.FromString(address);
  proxy_.username = user;
  proxy_.password = password;
  PostPublishIfIdle();
}

bool Publisher::SetFallbackRequestId(const std::string& id) {
  KIT_RUN_ON(thread_);
  if (!IsLowerHex16(id))
    return false;
  fallback_id_ = id;
  return true;
}

void Publisher::Publish(const RecordList& records) {
  KIT_RUN_ON(thread_);
  for (const auto& record : records) {
    const bool travelling = request_ && std::find(batch_.begin(), batch_.end(), record) != batch_.end();
    if (!travelling) {
      auto same = std::find(pending_.begin(), pending_.end(), record);
      if (same != pending_.end())
        pending_.erase(same);
    }
    pending_.push_back(record);
  }
  retry_delay_ms_ = kFirstRetryMs;
  if (!request_)
    DoPublish();
}

void Publisher::OnResend() {
  KIT_RUN_ON(thread_);
  if (!request_)
    DoPublish();
}

void Publisher::OnMessage(talk_base::Message* msg) {
  KIT_RUN_ON(thread_);
  switch (msg->message_id) {
    case kMsgRequestDone:
      OnHttpRequestDone();
      break;
    case kMsgPublish:
      if (!request_)
        DoPublish();
      break;
    default:
      break;
  }
}

void Publisher::PostPublishIfIdle() {
  if (!addresses_.empty() && !request_ && !pending_.empty())
    thread_->Post(this, kMsgPublish);
}

void Publisher::DoPublish() {
  thread_->Clear(this, kMsgPublish);
  if (pending_.empty() || addresses_.empty())
    return;
  PreparePublishRequest();
  talk_base::AsyncHttpRequest* request = MakeHttpRequest();
  if (!request) {
    // The payload could not be made: counts as a failed attempt.
    request_ = nullptr;
    OnHttpRequestDone();
    return;
  }
  if (address_index_ >= addresses_.size())
    address_index_ = 0;
  std::string host;
  uint16_t port = 80;
  SplitEntry(addresses_[address_index_], &host, &port);
  request->set_host(host);
  request->set_port(port);
  request->set_timeout(kTimeoutMs);
  request->set_proxy(proxy_);
  request->SignalWorkDone.connect(this, &Publisher::OnSignalWorkDone);
  request_ = request;
  request->Start();
}

void Publisher::PreparePublishRequest() {
  if (!message_) {
    message_ = std::make_unique<VoipStatPublishRequest>();
    message_->set_version(VoipStatPublishRequest::CURRENT);
    *message_->mutable_system_info() = MakeSystemInfo(client_);
  }
  message_->set_request_ucs_time(UcsTimeNow());
}

talk_base::AsyncHttpRequest* Publisher::MakeHttpRequest() {
  const std::string id = MakeRequestId(fallback_id_);
  std::string data;
  if (!SerializeAndEncrypt(data, kDataLimit, id))
    return nullptr;
  talk_base::AsyncHttpRequest* request =
      factory_ ? factory_(kUserAgent) : new talk_base::AsyncHttpRequest(kUserAgent);
  request->set_path("/vpstat?id=" + id + "&data=" + data);
  return request;
}

bool Publisher::SerializeAndEncrypt(std::string& out, size_t limit, const std::string& id) {
  batch_.clear();
  auto* records = message_->mutable_records();
  // The longest run of pending records whose request fits, or the first
  // alone. A record queued twice travels once.
  const size_t bound = limit * 3 / 4;
  size_t total = message_->ByteSizeLong();
  for (const auto& record : pending_) {
    if (std::find(batch_.begin(), batch_.end(), record) != batch_.end()) {
      batch_.push_back(record);
      continue;
    }
    const size_t cost = RecordCost(record->record());
    if (!batch_.empty() && total + cost > bound)
      break;
    total += cost;
    batch_.push_back(record);
    records->UnsafeArenaAddAllocated(record->mutable_record());
  }
  batch_oversize_ = message_->ByteSizeLong() > bound;
  payload_.clear();
  payload_.reserve(total + 16);
  message_->AppendToString(&payload_);
  // The records stay their owners'.
  while (!records->empty())
    records->UnsafeArenaReleaseLast();
  return EncodeUploadPayload(id, payload_, &out);
}

void Publisher::OnSignalWorkDone(talk_base::AsyncHttpRequest* request) {
  KIT_RUN_ON(thread_);
  // Handled once the request's signal has returned.
  if (request == request_)
    thread_->Post(this, kMsgRequestDone);
}

void Publisher::RemoveFirstPending(const CallRecord* record) {
  auto it = std::find_if(pending_.begin(), pending_.end(), [record](const auto& r) { return r.get() == record; });
  if (it != pending_.end())
    pending_.erase(it);
}

void Publisher::OnHttpRequestDone() {
  int status = 0;
  if (request_) {
    status = request_->response_code();
    request_->Release();
    request_ = nullptr;
  }
  if (status == 200) {
    retry_delay_ms_ = kFirstRetryMs;
    for (const auto& record : batch_)
      RemoveFirstPending(record.get());
    const RecordList delivered = std::move(batch_);
    batch_.clear();
    SignalPublished(delivered);
    if (!pending_.empty())
      thread_->Post(this, kMsgPublish);
    return;
  }
  RecordList expired;
  for (const auto& record : batch_) {
    if (record->IsTooOld()) {
      expired.push_back(record);
      RemoveFirstPending(record.get());
    }
  }
  // A single record too long for the endpoint must not hold back the rest:
  // it goes behind them.
  if (batch_oversize_ && batch_.size() == 1 && expired.empty() && pending_.size() > 1) {
    auto it = std::find(pending_.begin(), pending_.end(), batch_[0]);
    if (it != pending_.end()) {
      auto record = *it;
      pending_.erase(it);
      pending_.push_back(record);
    }
  }
  if (!expired.empty())
    SignalPublished(expired);
  if (!pending_.empty()) {
    ++address_index_;
    thread_->PostDelayed(retry_delay_ms_, this, kMsgPublish);
    retry_delay_ms_ = std::min(retry_delay_ms_ * 2, kMaxRetryMs);
  }
}

}  // namespace call_stat
}  // namespace voip
