// The worker's posting, sending and tracing helpers, shared by the source
// files that define Voip2Impl handlers. Include only from those files.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/msgdata.h"
#include "base/thread.h"
#include "base/threadcheck.h"
#include "engine/voip2_impl.h"
#include "signalling/session_alloc_prms.h"
#include "signalling/session_guid.h"

namespace voip2 {

HandlerTrace* CurrentHandlerTrace();

namespace impl_detail {

template <class... P>
using Payload = talk_base::MsgData<std::decay_t<P>...>;

// Argument formatting for the handler trace.
inline void fmt(std::ostream& os, const std::string& s) { os << s; }
inline void fmt(std::ostream& os, const char* s) { os << (s ? s : ""); }
inline void fmt(std::ostream& os, bool b) { os << (b ? 1 : 0); }
inline void fmt(std::ostream& os, float f) { os << f; }
inline void fmt(std::ostream& os, const void* p) { os << (p ? "ptr" : "null"); }
inline void fmt(std::ostream& os, const std::shared_ptr<webrtc::VideoFrame>& p) {
  if (p)
    os << p->Width() << 'x' << p->Height();
  else
    os << "null";
}
inline void fmt(std::ostream& os, const im::SessionGuid& g) { os << g.ToString(); }
inline void fmt(std::ostream& os, const im::SessionAllocPrms& a) {
  os << "alloc(" << a.guid.ToString() << ',' << a.pstnPeer << ",stun=" << a.stunAddresses.size()
     << ",udp=" << a.udpRelayAddresses.size() << ",tcp=" << a.tcpRelayAddresses.size() << ')';
}
inline void fmt(std::ostream& os, const WindowSettings& w) {
  os << "settings(hidePreview=" << w.hidePreview << ",previewOnly=" << w.previewOnly
     << ",aspectMode=" << w.themeTable[0].aspectMode << ")";
}
template <typename T>
inline void fmt(std::ostream& os, const std::vector<T>& v) {
  os << '[';
  for (size_t i = 0; i < v.size(); ++i) {
    if (i)
      os << ',';
    os << +v[i];
  }
  os << ']';
}
template <typename T, typename = std::enable_if_t<std::is_arithmetic_v<T> || std::is_enum_v<T>>>
inline void fmt(std::ostream& os, T v) {
  if constexpr (std::is_enum_v<T>)
    os << static_cast<long long>(v);
  else
    os << +v;
}
template <typename T>
inline void fmt(std::ostream& os, T* p) {
  fmt(os, static_cast<const void*>(p));
}

}  // namespace impl_detail

// Small helpers the call-flow files share.
namespace flow {

inline voip::call_stat::CallStatInt* Stat() { return voip::call_stat::CallStatInt::Get(); }

// Bounds on what a peer's offer or conference records control. Beyond them
// the list is cut or the time-out shortened, each logged.
constexpr size_t kMaxOfferMembers = 32;
constexpr unsigned kMaxOfferTimeoutSec = 300;

inline SoundEvent Sound(int code) { return static_cast<SoundEvent>(code); }
inline webrtc::ChannelStatus Channel(int code) { return static_cast<webrtc::ChannelStatus>(code); }

// The statistics record of the call a message of `peer` under `guid` belongs to.
inline int CallIdFromGuid(const std::string& peer, const im::SessionGuid& guid) {
  auto* stat = Stat();
  return stat ? stat->CallIdFromGuid(peer, guid.data(), im::SessionGuid::kSize) : -1;
}

}  // namespace flow

template <typename... A>
inline void Voip2Impl::trace(const char* name, const A&... args) {
  HandlerTrace* t = CurrentHandlerTrace();
  if (!t)
    return;
  std::ostringstream os;
  os << name << '(';
  bool first = true;
  ((os << (first ? "" : ","), impl_detail::fmt(os, args), first = false), ...);
  os << ')';
  t->HandlerReached(os.str());
}

template <typename... P, typename... A>
inline void Voip2Impl::post(talk_base::Thread* thread, uint32_t id, void (Voip2Impl::*fn)(P...), A&&... args) {
  if (!thread)
    return;
  thread->Post(this, id, new impl_detail::Payload<P...>(true, std::forward<A>(args)...));
}

template <typename... P, typename... A>
inline void Voip2Impl::send(uint32_t id, void (Voip2Impl::*fn)(P...), A&&... args) {
  // Without a running worker there is nobody to answer; results keep their defaults.
  if (!workerRunning_)
    return;
  flushMessageQueue(workerThread_.get());
  impl_detail::Payload<P...> payload(false, std::forward<A>(args)...);
  workerThread_->Send(this, id, &payload);
}

// The handler the message list gives an id, as a type: a message is posted
// with the payload of the handler that will run it, or it does not compile.
template <uint32_t Id>
struct MessageHandlerOf;
#define VOIP2_MESSAGE_HANDLER_OF(name, number, handler) \
  template <>                                           \
  struct MessageHandlerOf<name> {                       \
    using type = decltype(&Voip2Impl::handler);         \
  };
VOIP2_WORKER_MESSAGES(VOIP2_MESSAGE_HANDLER_OF)
#undef VOIP2_MESSAGE_HANDLER_OF

#define VOIP2_CHECK_MESSAGE(id, fn) \
  static_assert(std::is_same_v<decltype(fn), MessageHandlerOf<id>::type>, "message posted with another handler's arguments")

// Posts message `id` (running `fn`) to `thread`.
#define POST_MESSAGE(thread, id, fn, ...) \
  do {                                    \
    VOIP2_CHECK_MESSAGE(id, fn);          \
    post(thread, id, fn, ##__VA_ARGS__);  \
  } while (0)

// Runs the body on the worker, or hops there (posting, so the call returns at once).
#define ON_WORKER_OR_POST(id, fn, ...)                                                   \
  do {                                                                                   \
    if (!onWorker()) {                                                                   \
      POST_MESSAGE(workerRunning_ ? workerThread_.get() : nullptr, id, fn, ##__VA_ARGS__); \
      return;                                                                            \
    }                                                                                    \
    KIT_RUN_ON(workerThread_.get());                                                     \
  } while (0)

// Runs the body on the worker, or drains the worker and waits for the body there.
#define ON_WORKER_OR_SEND(id, fn, ...) \
  do {                                 \
    VOIP2_CHECK_MESSAGE(id, fn);       \
    if (!onWorker()) {                 \
      send(id, fn, ##__VA_ARGS__);     \
      return;                          \
    }                                  \
  } while (0)

// Reports to the application run on the signal thread; until StartSignaling
// they wait in its queue.
#define ON_SIGNAL_OR_POST(id, fn, ...)                           \
  do {                                                           \
    if (!onSignal()) {                                           \
      POST_MESSAGE(signalThread_.get(), id, fn, ##__VA_ARGS__);  \
      return;                                                    \
    }                                                            \
  } while (0)

}  // namespace voip2
