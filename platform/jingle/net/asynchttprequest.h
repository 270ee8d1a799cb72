// One plain-HTTP GET done off the caller's thread: the connection (directly,
// or tunnelled through an HTTP CONNECT or SOCKS5 proxy), the request and the
// reading of the answer's status run on a worker thread of the request's own;
// the outcome is reported on the thread that called Start.
//
// Thread: made, set up, started, released and destroyed on one kit thread;
// SignalWorkDone is emitted there, after the worker has ended.
// Lifetime: made with new and never deleted by its owner: after (or in)
// SignalWorkDone the owner calls Release (deleted once the signal has
// returned); an owner that
// loses interest before then calls Destroy (the worker is stopped and
// joined, no signal follows). Release before the end deletes the request
// once its worker ends, without a signal.
// Owns: the worker thread and its socket. The proxy password is kept in
// memory only to answer the proxy and never logged.
// Errors: response_code() is the status the server (or a proxy on the way)
// answered with; 0 when no answer came, error() then says why (ETIMEDOUT,
// EHOSTUNREACH for a name that does not resolve, ECONNREFUSED, EACCES for
// refused proxy credentials, EPROTO for an answer that is not HTTP).
#ifndef PLATFORM_JINGLE_NET_ASYNCHTTPREQUEST_H_
#define PLATFORM_JINGLE_NET_ASYNCHTTPREQUEST_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "base/messagehandler.h"
#include "base/sigslot.h"
#include "net/proxyinfo.h"

namespace talk_base {

class Thread;

class AsyncHttpRequest : public MessageHandler {
 public:
  // Longest answer header read; a longer one counts as EPROTO.
  static constexpr size_t kMaxResponseHeader = 16 * 1024;
  static constexpr int kDefaultTimeoutMs = 30000;

  explicit AsyncHttpRequest(const std::string& user_agent);

  // Set up before Start.
  void set_host(const std::string& host) { host_ = host; }
  void set_port(uint16_t port) { port_ = port; }
  // The path with its query, sent as it stands.
  void set_path(const std::string& path) { path_ = path; }
  // The whole exchange, connection and proxy included, must end within it.
  void set_timeout(int ms) { timeout_ms_ = ms; }
  void set_proxy(const ProxyInfo& proxy) { proxy_ = proxy; }

  const std::string& host() const { return host_; }
  uint16_t port() const { return port_; }
  const std::string& path() const { return path_; }
  const std::string& user_agent() const { return user_agent_; }
  int timeout() const { return timeout_ms_; }
  const ProxyInfo& proxy() const { return proxy_; }

  // Starts the work; the calling kit thread gets SignalWorkDone. Once only.
  virtual void Start();
  void Release();
  void Destroy();

  // Valid in and after SignalWorkDone.
  int response_code() const { return response_code_; }
  int error() const { return error_; }

  sigslot::signal1<AsyncHttpRequest*, sigslot::single_threaded> SignalWorkDone;

  void OnMessage(Message* msg) override;

 protected:
  ~AsyncHttpRequest() override;
  // Ends the work with this outcome: posts the completion to the starting
  // thread. The worker calls it; a stand-in that does no network work may
  // call it from Start.
  void Finish(int response_code, int error);
  Thread* origin() const { return origin_; }

 private:
  // The worker's body.
  void DoWork();
  // 0 with the answer's status in `code`, or an errno value.
  int Exchange(int* code);
  // Waits for `events` on `fd` (or the stop pipe) until the deadline: 0, or
  // ETIMEDOUT / ECANCELED.
  int Wait(int fd, short events);
  int64_t MsLeft() const;

  const std::string user_agent_;
  std::string host_;
  uint16_t port_ = 80;
  std::string path_ = "/";
  int timeout_ms_ = kDefaultTimeoutMs;
  ProxyInfo proxy_;

  Thread* origin_ = nullptr;
  std::thread worker_;
  int stop_pipe_[2] = {-1, -1};
  int64_t deadline_ms_ = 0;
  int response_code_ = 0;
  int error_ = 0;
  bool started_ = false;
  bool finished_ = false;   // the completion message was handled
  bool released_ = false;
  bool in_signal_ = false;
};

}  // namespace talk_base

#endif  // PLATFORM_JINGLE_NET_ASYNCHTTPREQUEST_H_
