#include "net/asyncresolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstdio>
#include <mutex>
#include <thread>

#include "base/logging.h"
#include "base/messagequeue.h"
#include "base/thread.h"

namespace talk_base {

namespace {

const uint32_t kMsgResolved = 1;

struct ResolvedData : public MessageData {
  uint32_t ip = 0;
  int error = 0;
};

int LookUp(const std::string& host, uint32_t* ip) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* result = nullptr;
  int r = getaddrinfo(host.c_str(), nullptr, &hints, &result);
  if (r != 0) return r;
  int error = EAI_NONAME;
  for (addrinfo* a = result; a; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      *ip = ntohl(reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
      error = 0;
      break;
    }
  }
  freeaddrinfo(result);
  return error;
}

}  // namespace

// What the helper thread and the resolver share: the helper posts only while
// the resolver is alive, checked under the lock the destructor takes.
struct AsyncResolver::Shared {
  std::mutex lock;
  AsyncResolver* owner = nullptr;
  Thread* thread = nullptr;
};

AsyncResolver::AsyncResolver() = default;

AsyncResolver::~AsyncResolver() {
  if (shared_) {
    std::lock_guard<std::mutex> guard(shared_->lock);
    shared_->owner = nullptr;
  }
}

void AsyncResolver::Start(const SocketAddress& address) {
  address_ = address;
  Thread* thread = Thread::Current();
  if (!thread || shared_) {
    error_ = EAI_SYSTEM;
    LOG(LS_ERROR) << "resolver: started twice or off a kit thread";
    return;
  }
  if (!address.IsUnresolved()) {
    ResolvedData* data = new ResolvedData();
    data->ip = address.ip();
    thread->Post(this, kMsgResolved, data);
    return;
  }
  shared_ = std::make_shared<Shared>();
  shared_->owner = this;
  shared_->thread = thread;
  std::shared_ptr<Shared> shared = shared_;
  std::string host = address.hostname();
  std::thread([shared, host]() {
    ResolvedData* data = new ResolvedData();
    data->error = LookUp(host, &data->ip);
    std::lock_guard<std::mutex> guard(shared->lock);
    if (!shared->owner) {
      delete data;
      return;
    }
    // The thread may have been destroyed without the resolver (a leak of the
    // owner); post only to a queue that is still alive.
    bool posted = MessageQueueManager::WithLiveQueue(shared->thread, [&]() {
      shared->thread->Post(shared->owner, kMsgResolved, data);
    });
    if (!posted) delete data;
  }).detach();
}

void AsyncResolver::OnMessage(Message* msg) {
  if (msg->message_id != kMsgResolved) return;
  ResolvedData* data = static_cast<ResolvedData*>(msg->pdata);
  error_ = data->error;
  if (!error_) address_.SetResolvedIP(data->ip);
  delete data;
  SignalDone(this);
}

}  // namespace talk_base
