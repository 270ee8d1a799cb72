#include "base/thread.h"

#include <cerrno>
#include <cstdio>
#include <time.h>

#include "base/timeutils.h"

namespace talk_base {

namespace {
thread_local Thread* t_current = nullptr;
const size_t kKernelNameMax = 15;
}  // namespace

ThreadManager* ThreadManager::Instance() {
  static ThreadManager instance;
  return &instance;
}

Thread* ThreadManager::CurrentThread() { return t_current; }

void ThreadManager::SetCurrent(Thread* thread) { t_current = thread; }

Thread::Thread(SocketServer* ss) : MessageQueue(ss) {}

Thread::~Thread() {
  Stop();
  ReleaseAllSends();
  if (wrapped_)
    UnwrapCurrent();
}

Thread* Thread::Current() { return ThreadManager::CurrentThread(); }

bool Thread::IsCurrent() const { return ThreadManager::CurrentThread() == this; }

bool Thread::SleepMs(int millis) {
  timespec ts;
  ts.tv_sec = millis / 1000;
  ts.tv_nsec = (millis % 1000) * 1000000L;
  while (nanosleep(&ts, &ts) != 0) {
    if (errno != EINTR)
      return false;
  }
  return true;
}

bool Thread::SetName(const std::string& name, const void* obj) {
  if (running())
    return false;
  name_ = name;
  if (obj) {
    char buf[32];
    snprintf(buf, sizeof(buf), " 0x%p", obj);
    name_ += buf;
  }
  return true;
}

bool Thread::Start(Runnable* runnable) {
  if (running() || wrapped_)
    return false;
  Restart();
  runnable_ = runnable;
  running_.store(true, std::memory_order_release);
  int err = pthread_create(&thread_, nullptr, PreRun, this);
  if (err != 0) {
    running_.store(false, std::memory_order_release);
    fprintf(stderr, "%s:%d: cannot start thread \"%s\" (error %d)\n", __FILE__, __LINE__,
            name_.c_str(), err);
    return false;
  }
  return true;
}

void* Thread::PreRun(void* pv) {
  Thread* thread = static_cast<Thread*>(pv);
  ThreadManager::SetCurrent(thread);
  if (!thread->name_.empty())
    pthread_setname_np(pthread_self(), thread->name_.substr(0, kKernelNameMax).c_str());
  if (thread->runnable_)
    thread->runnable_->Run(thread);
  else
    thread->Run();
  // Nobody will handle what is still waiting; let its senders go.
  {
    CritScope cs(&thread->crit_);
    thread->fStop_ = true;
  }
  thread->ReleaseAllSends();
  ThreadManager::SetCurrent(nullptr);
  return nullptr;
}

void Thread::Run() { ProcessMessages(kForever); }

void Thread::Join() {
  if (!running() || IsCurrent())
    return;
  pthread_join(thread_, nullptr);
  running_.store(false, std::memory_order_release);
}

void Thread::Stop() {
  Quit();
  Join();
}

bool Thread::ProcessMessages(int cms) {
  const int64_t end = cms == kForever ? 0 : TimeMillis64() + cms;
  int next = cms;
  while (true) {
    Message msg;
    if (!Get(&msg, next))
      return !IsQuitting();
    Dispatch(&msg);
    if (cms != kForever) {
      int64_t left = end - TimeMillis64();
      if (left <= 0)
        return true;
      next = static_cast<int>(left);
    }
  }
}

void Thread::Send(MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  if (!phandler) {
    fprintf(stderr, "%s:%d: message %u sent without a handler, ignored\n", __FILE__, __LINE__, id);
    return;
  }
  if (IsCurrent()) {
    Message msg(phandler, id, pdata);
    msg.ts_posted = Time();
    phandler->OnMessage(&msg);
    return;
  }
  Thread* current = Thread::Current();
  SendRecord rec;
  rec.msg = Message(phandler, id, pdata);
  rec.msg.ts_posted = Time();
  rec.source = current;
  {
    CritScope cs(&crit_);
    if (fStop_)
      return;
    sendlist_.push_back(&rec);
    has_sends_.store(true, std::memory_order_release);
    // Under the lock: the moment it is released this thread may be
    // destroyed (and its wake-up descriptor closed) by another one; the
    // destructor takes the lock before it tears anything down, and from then
    // on only our record, which it releases, is touched.
    ss_->WakeUp();
  }
  if (!current) {
    rec.event.Wait(Event::kForever);
    return;
  }
  while (!rec.done.load(std::memory_order_acquire)) {
    current->ReceiveSends();
    if (rec.done.load(std::memory_order_acquire))
      break;
    current->socketserver()->Wait(kForever, false);
  }
  // The wake-up that ended our wait may have been meant for the queue too.
  current->socketserver()->WakeUp();
}

size_t Thread::pending_sends() {
  CritScope cs(&crit_);
  return sendlist_.size();
}

void Thread::ReleaseAllSends() { ClearSends(nullptr, MQID_ANY); }

bool Thread::WrapCurrent() {
  if (running() || wrapped_)
    return false;
  if (ThreadManager::CurrentThread() && ThreadManager::CurrentThread() != this)
    return false;
  thread_ = pthread_self();
  wrapped_ = true;
  ThreadManager::SetCurrent(this);
  return true;
}

void Thread::UnwrapCurrent() {
  if (!wrapped_)
    return;
  if (ThreadManager::CurrentThread() == this)
    ThreadManager::SetCurrent(nullptr);
  wrapped_ = false;
}

AutoThread::AutoThread(SocketServer* ss) : Thread(ss) {
  if (!ThreadManager::CurrentThread())
    WrapCurrent();
}

AutoThread::~AutoThread() {
  Stop();
  UnwrapCurrent();
}

}  // namespace talk_base
