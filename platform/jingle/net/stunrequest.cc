#include "net/stunrequest.h"

#include <vector>

#include "base/logging.h"
#include "base/thread.h"
#include "base/timeutils.h"

namespace cricket {

namespace {
const uint32_t kMsgSend = 1;
const uint32_t kMsgTimeout = 2;
}  // namespace

std::atomic<bool> StunRequest::enable_traffic_mark_{false};
std::atomic<uint32_t> StunRequest::traffic_mark_value_{0};

StunRequestManager::StunRequestManager(talk_base::Thread* thread) : thread_(thread) {}

StunRequestManager::~StunRequestManager() { Clear(); }

void StunRequestManager::Send(StunRequest* request) { SendDelayed(request, 0); }

void StunRequestManager::SendDelayed(StunRequest* request, int delay_ms) {
  request->manager_ = this;
  request->Construct();
  requests_[request->id()] = request;
  if (delay_ms > 0)
    thread_->PostDelayed(delay_ms, request, kMsgSend);
  else
    request->SendNow();
}

void StunRequestManager::Remove(StunRequest* request) {
  auto it = requests_.find(request->id());
  if (it != requests_.end() && it->second == request) requests_.erase(it);
}

void StunRequestManager::Clear() {
  std::map<std::string, StunRequest*> doomed;
  doomed.swap(requests_);
  for (auto& kv : doomed) {
    kv.second->manager_ = nullptr;
    delete kv.second;
  }
}

bool StunRequestManager::HasRequestOfType(int type) const {
  for (const auto& kv : requests_)
    if (kv.second->type() == type) return true;
  return false;
}

bool StunRequestManager::CheckResponse(const uint8_t* data, size_t size) {
  StunMessage response;
  if (!response.Read(data, size)) return false;
  auto it = requests_.find(response.transaction_id());
  if (it == requests_.end()) return false;
  StunRequest* request = it->second;
  bool success = response.type() == GetStunSuccessResponseType(request->type());
  bool error = response.type() == GetStunErrorResponseType(request->type());
  if (!success && !error) return false;
  // A response we cannot fully understand is no answer (RFC 5389 7.3.3):
  // the request keeps waiting for a good one.
  if (!response.GetUnknownComprehensionRequired().empty()) return false;
  if (!request->ValidateResponse(data, size, response)) return false;
  requests_.erase(it);
  request->manager_ = nullptr;
  if (success)
    request->OnResponse(response);
  else
    request->OnErrorResponse(response);
  delete request;
  return true;
}

StunRequest::StunRequest() { msg_.GenerateTransactionID(); }

StunRequest::~StunRequest() {
  if (manager_) manager_->Remove(this);
}

void StunRequest::Construct() {
  if (!bytes_.empty()) return;
  if (enable_traffic_mark_.load()) {
    msg_.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_TRAFFIC_MARK, traffic_mark_value_.load()));
  }
  Prepare(&msg_);
  bytes_ = msg_.ToBytes();
  if (bytes_.empty())
    LOG(LS_ERROR) << "stun: " << StunMessageTypeName(msg_.type()) << " too long to send";
}

int StunRequest::Elapsed() const {
  return sends_ ? talk_base::TimeSince(first_sent_) : 0;
}

void StunRequest::SendNow() {
  if (!manager_) return;
  if (sends_ == 0) {
    first_sent_ = talk_base::Time();
    rto_ms_ = manager_->initial_rto_ms();
  }
  ++sends_;
  // A request that could not be built is never sent; it just times out.
  if (!bytes_.empty()) manager_->SignalSendPacket(bytes_.data(), bytes_.size(), this);
  // The packet handler may have cleared the manager.
  if (!manager_) return;
  OnSent();
  if (!manager_) return;
  talk_base::Thread* thread = manager_->thread();
  if (manager_->reliable()) {
    int total = 0;
    for (int i = 0, rto = manager_->initial_rto_ms(); i < manager_->max_sends() - 1; ++i, rto *= 2) total += rto;
    thread->PostDelayed(total + manager_->initial_rto_ms() * StunRequestManager::kLastWaitFactor, this,
                        kMsgTimeout);
  } else if (sends_ >= manager_->max_sends()) {
    thread->PostDelayed(manager_->initial_rto_ms() * StunRequestManager::kLastWaitFactor, this,
                        kMsgTimeout);
  } else {
    thread->PostDelayed(rto_ms_, this, kMsgSend);
    rto_ms_ *= 2;
  }
}

void StunRequest::OnMessage(talk_base::Message* msg) {
  if (msg->message_id == kMsgSend) {
    SendNow();
    return;
  }
  if (msg->message_id == kMsgTimeout && manager_) {
    manager_->Remove(this);
    manager_ = nullptr;
    OnTimeout();
    delete this;
  }
}

void StunBindingRequest::Prepare(StunMessage* request) {
  request->SetType(STUN_BINDING_REQUEST);
  request->AddFingerprint();
}

void StunBindingRequest::OnResponse(const StunMessage& response) {
  const StunAddressAttribute* mapped = response.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
  if (!mapped) mapped = response.GetAddress(STUN_ATTR_MAPPED_ADDRESS);
  if (!mapped || mapped->family() != STUN_ADDRESS_IPV4) {
    done_(-2, talk_base::SocketAddress());
    return;
  }
  done_(0, mapped->GetAddress());
}

void StunBindingRequest::OnErrorResponse(const StunMessage& response) {
  int code = response.GetErrorCodeValue();
  done_(code ? code : -2, talk_base::SocketAddress());
}

void StunBindingRequest::OnTimeout() { done_(-1, talk_base::SocketAddress()); }

}  // namespace cricket
