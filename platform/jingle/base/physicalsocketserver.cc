#include "base/physicalsocketserver.h"

#include <cerrno>
#include <cstdio>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace talk_base {

namespace {

uint32_t EpollEventsFor(uint32_t requested) {
  uint32_t events = 0;
  if (requested & (DE_READ | DE_ACCEPT))
    events |= EPOLLIN;
  if (requested & (DE_WRITE | DE_CONNECT))
    events |= EPOLLOUT;
  if (requested & DE_CLOSE)
    events |= EPOLLRDHUP;
  return events;
}

int PendingSocketError(int fd) {
  int err = 0;
  socklen_t len = sizeof(err);
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
    return 0;  // not a socket: nothing more to say than "closed"
  return err;
}

}  // namespace

PhysicalSocketServer::PhysicalSocketServer() {
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (epoll_fd_ < 0 || wake_fd_ < 0) {
    fprintf(stderr, "%s:%d: socket server: cannot create epoll/eventfd (errno %d)\n", __FILE__,
            __LINE__, errno);
    return;
  }
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, wake_fd_, &ev);
}

PhysicalSocketServer::~PhysicalSocketServer() {
  if (epoll_fd_ >= 0)
    close(epoll_fd_);
  if (wake_fd_ >= 0)
    close(wake_fd_);
}

bool PhysicalSocketServer::Add(Dispatcher* dispatcher) {
  if (!dispatcher || !valid())
    return false;
  int fd = dispatcher->GetDescriptor();
  if (fd < 0)
    return false;
  CritScope cs(&crit_);
  for (const auto& kv : entries_) {
    if (kv.second.dispatcher == dispatcher)
      return true;
  }
  entries_[next_key_++] = Entry{dispatcher, fd, 0};
  // Interest is installed by the next wait; make a running one notice.
  WakeUp();
  return true;
}

void PhysicalSocketServer::Remove(Dispatcher* dispatcher) {
  CritScope cs(&crit_);
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    if (it->second.dispatcher != dispatcher)
      continue;
    if (it->second.epoll_events != 0)
      epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, it->second.fd, nullptr);
    entries_.erase(it);
    return;
  }
}

size_t PhysicalSocketServer::dispatcher_count() {
  CritScope cs(&crit_);
  return entries_.size();
}

void PhysicalSocketServer::WakeUp() {
  if (wake_fd_ < 0)
    return;
  if (wake_pending_.exchange(true))
    return;
  uint64_t one = 1;
  // A full counter already guarantees a wake-up, so EAGAIN is fine.
  ssize_t n = write(wake_fd_, &one, sizeof(one));
  (void)n;
}

void PhysicalSocketServer::DrainWake() {
  uint64_t value;
  ssize_t n = read(wake_fd_, &value, sizeof(value));
  (void)n;
  // Cleared only after the read: a WakeUp racing with us either sees the
  // flag clear and writes again, or its caller's work is already visible to
  // the queue check that follows every wait.
  wake_pending_.store(false);
}

void PhysicalSocketServer::RefreshInterest() {
  CritScope cs(&crit_);
  for (auto& kv : entries_) {
    Entry& e = kv.second;
    // Read the descriptor again: a dispatcher may have reopened it.
    int fd = e.dispatcher->GetDescriptor();
    uint32_t want = fd >= 0 ? EpollEventsFor(e.dispatcher->GetRequestedEvents()) : 0;
    if (fd != e.fd && e.epoll_events != 0) {
      epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, e.fd, nullptr);
      e.epoll_events = 0;
    }
    e.fd = fd;
    if (want == e.epoll_events)
      continue;
    epoll_event ev{};
    ev.events = want;
    ev.data.u64 = kv.first;
    // With no interest the descriptor leaves the set, or hang-ups would be
    // reported (and the wait end) over and over.
    if (want == 0) {
      epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, e.fd, nullptr);
    } else if (e.epoll_events == 0) {
      if (epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, e.fd, &ev) != 0)
        want = 0;
    } else {
      epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, e.fd, &ev);
    }
    e.epoll_events = want;
  }
}

void PhysicalSocketServer::Deliver(uint64_t key, uint32_t revents) {
  Dispatcher* d;
  uint32_t requested;
  {
    CritScope cs(&crit_);
    auto it = entries_.find(key);
    if (it == entries_.end())
      return;  // removed by an earlier callback of this round
    d = it->second.dispatcher;
  }
  requested = d->GetRequestedEvents();
  uint32_t ff = 0;
  int err = 0;
  bool readable = revents & (EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP);
  bool writable = revents & (EPOLLOUT | EPOLLERR);
  if (readable) {
    bool closed = (requested & DE_CLOSE) &&
                  ((revents & (EPOLLHUP | EPOLLERR | EPOLLRDHUP)) || d->IsDescriptorClosed());
    if (closed) {
      ff |= DE_CLOSE;
      err = PendingSocketError(d->GetDescriptor());
    } else if (requested & DE_ACCEPT) {
      ff |= DE_ACCEPT;
    } else if (requested & DE_READ) {
      ff |= DE_READ;
    }
  }
  if (writable) {
    if (requested & DE_CONNECT)
      ff |= DE_CONNECT;
    else if (requested & DE_WRITE)
      ff |= DE_WRITE;
  }
  if (ff == 0)
    return;
  d->OnPreEvent(ff);
  d->OnEvent(ff, err);
}

bool PhysicalSocketServer::Wait(int cms, bool process_io) {
  if (!valid())
    return false;
  int timeout = cms < 0 ? -1 : cms;
  if (!process_io) {
    pollfd p{wake_fd_, POLLIN, 0};
    int n = poll(&p, 1, timeout);
    if (n < 0 && errno != EINTR)
      return false;
    if (n > 0)
      DrainWake();
    return true;
  }
  RefreshInterest();
  epoll_event events[64];
  int n = epoll_wait(epoll_fd_, events, 64, timeout);
  if (n < 0)
    return errno == EINTR;
  std::vector<std::pair<uint64_t, uint32_t>> ready;
  ready.reserve(n);
  for (int i = 0; i < n; ++i) {
    if (events[i].data.u64 == 0)
      DrainWake();
    else
      ready.emplace_back(static_cast<uint64_t>(events[i].data.u64),
                         static_cast<uint32_t>(events[i].events));
  }
  for (const auto& r : ready)
    Deliver(r.first, r.second);
  return true;
}

}  // namespace talk_base
