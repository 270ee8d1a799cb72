// kit_demo [--hold]
//
// Makes "voip.w", "network" and "voip.net" message-queue threads and a
// "v.h264e.sw.3" worker through the role factory, prints one JSON line
// {"event":"ready",...} once they run and (with --hold) waits for a line on
// stdin, so that their names can be inspected from outside. It then floods
// "network" with posted messages from two threads, makes sent calls, runs
// delayed messages in virtual time with a Clear, reads a socket pair through
// a dispatcher on "network", and prints {"event":"done",...}. Exit status 0
// when every check held.
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/msgdata.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "system_wrappers/event_wrapper.h"
#include "system_wrappers/thread_factory.h"

namespace {

using talk_base::Message;
using talk_base::MessageHandler;
using talk_base::MsgData;
using talk_base::MsgDataWithResult;
using talk_base::Thread;

const int kSenders = 2;
const int kPerSender = 50000;

// Lives on "network": checks that each sender's messages come once, in order.
class Sink : public MessageHandler {
 public:
  enum { MSG_ITEM = 1, MSG_SUM = 2 };
  void OnMessage(Message* msg) override {
    if (msg->message_id == MSG_ITEM) {
      auto* d = static_cast<MsgData<int, int>*>(msg->pdata);
      int sender = d->p1, seq = d->p2;
      if (seq < next_[sender])
        ++duplicates;
      else if (seq > next_[sender])
        ++out_of_order;
      next_[sender] = seq + 1;
      if (++received == kSenders * kPerSender)
        all_in.Set();
    } else if (msg->message_id == MSG_SUM) {
      auto* d = static_cast<MsgDataWithResult<int, int, int>*>(msg->pdata);
      d->result = d->p1 + d->p2;
      sum_on_network = Thread::Current() && Thread::Current()->name() == "#network";
    }
    talk_base::ReleaseMsgData(msg->pdata);
  }
  int received = 0;
  int duplicates = 0;
  int out_of_order = 0;
  bool sum_on_network = false;
  talk_base::Event all_in{true, false};

 private:
  int next_[kSenders] = {};
};

// Lives on each sending thread.
class Flooder : public MessageHandler {
 public:
  Flooder(Thread* target, Sink* sink) : target_(target), sink_(sink) {}
  void OnMessage(Message* msg) override {
    auto* d = static_cast<MsgData<int>*>(msg->pdata);
    if (msg->message_id == 1) {
      for (int i = 0; i < kPerSender; ++i)
        target_->Post(sink_, Sink::MSG_ITEM, new MsgData<int, int>(true, d->p1, i));
    } else {
      // A sent call from one kit thread to another.
      MsgDataWithResult<int, int, int> s(false, d->p1, 1000);
      target_->Send(sink_, Sink::MSG_SUM, &s);
      nested_result = s.result;
    }
    talk_base::ReleaseMsgData(msg->pdata);
  }
  int nested_result = 0;

 private:
  Thread* target_;
  Sink* sink_;
};

class Timers : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    fired.push_back(msg->message_id);
    fired_at.push_back(talk_base::TimeMillis64());
    event.Set();
  }
  std::vector<uint32_t> fired;
  std::vector<int64_t> fired_at;
  talk_base::Event event{false, false};
};

class PairReader : public talk_base::Dispatcher {
 public:
  explicit PairReader(int fd) : fd_(fd) {}
  uint32_t GetRequestedEvents() override { return talk_base::DE_READ; }
  void OnPreEvent(uint32_t) override {}
  void OnEvent(uint32_t ff, int) override {
    char buf[512];
    ssize_t n = read(fd_, buf, sizeof(buf));
    if (n > 0)
      bytes += static_cast<int>(n);
    on_network = Thread::Current() && Thread::Current()->name() == "#network";
    if (bytes >= expected)
      done.Set();
  }
  int GetDescriptor() override { return fd_; }
  bool IsDescriptorClosed() override { return false; }
  int bytes = 0;
  int expected = 0;
  bool on_network = false;
  talk_base::Event done{true, false};

 private:
  int fd_;
};

class Call : public MessageHandler {
 public:
  explicit Call(std::function<void()> fn) : fn_(std::move(fn)) {}
  void OnMessage(Message*) override { fn_(); }

 private:
  std::function<void()> fn_;
};

bool EncoderLoop(void* obj) {
  // Stands in for an encoder pool worker: waits for work that never comes.
  static_cast<webrtc::EventWrapper*>(obj)->Wait(10);
  return true;
}

std::string JsonList(const std::vector<uint32_t>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i)
    s += (i ? "," : "") + std::to_string(v[i]);
  return s + "]";
}

}  // namespace

int main(int argc, char** argv) {
  bool hold = argc > 1 && strcmp(argv[1], "--hold") == 0;
  bool ok = true;

  std::unique_ptr<Thread> worker(webrtc::CreateLibjingleThread("voip.w"));
  std::unique_ptr<Thread> network(webrtc::CreateLibjingleThread("network"));
  std::unique_ptr<Thread> voipnet(webrtc::CreateLibjingleThread("voip.net"));
  std::unique_ptr<webrtc::EventWrapper> work(webrtc::EventWrapper::Create());
  std::unique_ptr<webrtc::ThreadWrapper> encoder(
      webrtc::CreateWebrtcThread(EncoderLoop, work.get(), "v.h264e.sw.3"));
  bool unknown_null = webrtc::CreateLibjingleThread("worker") == nullptr &&
                      webrtc::CreateWebrtcThread(EncoderLoop, nullptr, "audio") == nullptr;
  if (!worker || !network || !voipnet || !encoder) {
    printf("{\"event\":\"error\",\"what\":\"factory refused a known role\"}\n");
    return 1;
  }
  unsigned int encoder_tid = 0;
  if (!worker->Start() || !network->Start() || !voipnet->Start() || !encoder->Start(encoder_tid)) {
    printf("{\"event\":\"error\",\"what\":\"cannot start threads\"}\n");
    return 1;
  }
  printf("{\"event\":\"ready\",\"pid\":%d,\"threads\":[\"%s\",\"%s\",\"%s\",\"#v.h264e.sw.3\"]}\n",
         static_cast<int>(getpid()), worker->name().c_str(), network->name().c_str(),
         voipnet->name().c_str());
  fflush(stdout);
  if (hold) {
    std::string line;
    std::getline(std::cin, line);
  }

  // Flood "network" from "voip.w" and "voip.net".
  Sink sink;
  Flooder from_worker(network.get(), &sink), from_voipnet(network.get(), &sink);
  worker->Post(&from_worker, 1, new MsgData<int>(true, 0));
  voipnet->Post(&from_voipnet, 1, new MsgData<int>(true, 1));
  bool all_in = sink.all_in.Wait(120000);
  ok = ok && all_in;

  // Sent calls: from this (non-kit) thread, and from one kit thread to another.
  MsgDataWithResult<int, int, int> direct(false, 20, 22);
  network->Send(&sink, Sink::MSG_SUM, &direct);
  MsgData<int> relay(false, 7);
  worker->Send(&from_worker, 2, &relay);
  int nested = from_worker.nested_result;

  // Dispatcher on "network" reading a socket pair.
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM, 0, fds);
  PairReader reader(fds[0]);
  reader.expected = 4096;
  bool registered = false;
  Call add([&] { registered = Thread::Current()->socketserver()->Add(&reader); });
  network->Send(&add);
  std::string chunk(1024, 'z');
  for (int i = 0; i < 4; ++i)
    ok = ok && write(fds[1], chunk.data(), chunk.size()) == 1024;
  bool read_all = reader.done.Wait(10000);
  Call remove([&] { Thread::Current()->socketserver()->Remove(&reader); });
  network->Send(&remove);
  close(fds[0]);
  close(fds[1]);

  // Delayed messages in virtual time, on "voip.net".
  Timers timers;
  std::vector<uint32_t> order;
  bool cleared_fired;
  {
    talk_base::ScopedFakeClock clock(1000 * talk_base::kNumNanosecsPerMillisec);
    voipnet->PostDelayed(5000, &timers, 5000);
    voipnet->PostDelayed(50, &timers, 50);
    voipnet->PostDelayed(10, &timers, 10);
    voipnet->PostDelayed(7000, &timers, 7000);
    clock.AdvanceTimeMillis(10);
    timers.event.Wait(10000);
    clock.AdvanceTimeMillis(40);
    timers.event.Wait(10000);
    voipnet->Clear(&timers, 5000);
    clock.AdvanceTimeMillis(7000);
    timers.event.Wait(10000);
    Call fence([] {});
    voipnet->Send(&fence);
    order = timers.fired;
    cleared_fired = false;
    for (uint32_t id : order)
      cleared_fired = cleared_fired || id == 5000;
  }

  encoder->Stop();
  voipnet->Stop();
  network->Stop();
  worker->Stop();

  bool order_ok = order == std::vector<uint32_t>{10, 50, 7000};
  ok = ok && sink.received == kSenders * kPerSender && sink.duplicates == 0 &&
       sink.out_of_order == 0 && direct.result == 42 && sink.sum_on_network && nested == 1007 &&
       registered && read_all && reader.on_network && order_ok && !cleared_fired && unknown_null;
  printf("{\"event\":\"done\",\"received\":%d,\"expected\":%d,\"duplicates\":%d,"
         "\"out_of_order\":%d,\"send_result\":%d,\"nested_send_result\":%d,"
         "\"dispatcher_bytes\":%d,\"dispatcher_on_network\":%s,\"delayed_order\":%s,"
         "\"cleared_fired\":%s,\"unknown_roles_null\":%s,\"ok\":%s}\n",
         sink.received, kSenders * kPerSender, sink.duplicates, sink.out_of_order, direct.result,
         nested, reader.bytes, reader.on_network ? "true" : "false", JsonList(order).c_str(),
         cleared_fired ? "true" : "false", unknown_null ? "true" : "false", ok ? "true" : "false");
  return ok ? 0 : 1;
}
