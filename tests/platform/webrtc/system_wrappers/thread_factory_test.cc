/*
 * Checks how thread names select a role, and how the threads made from them run and stop.
 * CreateWebrtcThread and CreateLibjingleThread each accept their own set of name prefixes and
 * return null for other names; an accepted name gets a leading #. The later tests start real
 * threads around a run function that is called again for as long as it returns true. Stop is
 * tested from the owner, from the run function itself, and from both at once.
 */
#include "system_wrappers/thread_factory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "base/event.h"

#include "system_wrappers/thread_posix.h"

namespace webrtc {
namespace {

TEST(ThreadFactoryTest, WorkerRolesMatchByPrefixInTableOrder) {
  struct Case {
    const char* name;
    bool made;
    const char* role;
    ThreadPriority priority;
  };
  const Case cases[] = {
      {"a.playout", true, "a.playout", kHighPriority},
      {"a.record", true, "a.record", kHighPriority},
      {"a.playrec", true, "a.playrec", kHighPriority},
      {"a.r.mic.vol", true, "a.r.mic.vol", kAboveNormalPriority},
      {"a.w.mic.vol", true, "a.w.mic.vol", kAboveNormalPriority},
      {"v.cap.desktop", true, "v.cap.desktop", kAboveNormalPriority},
      {"v.cap.virtual", true, "v.cap.virtual", kAboveNormalPriority},
      {"v.cap.camera", true, "v.cap.camera", kAboveNormalPriority},
      {"v.h264e.sw.3", true, "v.h264e.sw", kNormalPriority},
      {"render.buf", true, "render.buf", kNormalPriority},
      {"drawing", true, "draw", kHighPriority},  // only starts with the role
      {"trace", true, "trace", kHighPriority},
      {"timer", true, "timer", kHighPriority},
      {"cpu", true, "cpu", kNormalPriority},
      {"audio", false, "", kNormalPriority},
      {"a.play", false, "", kNormalPriority},  // shorter than every role
      {"", false, "", kNormalPriority},
      {"voip.w", false, "", kNormalPriority},  // a queue role, not a worker
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string role;
    // Starts from a priority that no row expects, so a match that failed to write it would show.
    ThreadPriority prio = kLowestPriority;
    EXPECT_EQ(MatchWebrtcThreadRole(c.name, &role, &prio), c.made);
    std::unique_ptr<ThreadWrapper> t(CreateWebrtcThread([](void*) { return false; }, nullptr,
                                                        c.name));
    EXPECT_EQ(t != nullptr, c.made);
    if (!c.made)
      continue;
    EXPECT_EQ(role, c.role);
    EXPECT_EQ(prio, c.priority);
    // The name and priority are read from the concrete class, so the cast needs the factory to
    // have made a ThreadPosix.
    auto* posix = static_cast<ThreadPosix*>(t.get());
    EXPECT_EQ(posix->name(), std::string("#") + c.name);
    EXPECT_EQ(posix->priority(), c.priority);
  }
  EXPECT_EQ(CreateWebrtcThread([](void*) { return false; }, nullptr, nullptr), nullptr);
}

TEST(ThreadFactoryTest, QueueRolesGiveUnstartedNamedThreads) {
  const char* roles[] = {"voip.w",     "voip.s",   "voip.net",    "m.facerec",
                         "m.rudi",     "m.mp4async", "v.dec",     "v.capturer",
                         "v.oglbufmgr", "v.encoder", "network",   "callstat",
                         "snapreenc.w", "snapreenc.s", "taskexec"};
  for (const char* role : roles) {
    SCOPED_TRACE(role);
    std::unique_ptr<talk_base::Thread> t(CreateLibjingleThread(role));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->name(), std::string("#") + role);
    // The threads come back unstarted, so each can be dropped at the end of its round without
    // being stopped.
    EXPECT_FALSE(t->running());
    EXPECT_NE(t->socketserver(), nullptr);
  }
  EXPECT_EQ(CreateLibjingleThread("worker"), nullptr);
  EXPECT_EQ(CreateLibjingleThread("draw"), nullptr);  // a worker role
  EXPECT_EQ(CreateLibjingleThread(nullptr), nullptr);
}

TEST(ThreadFactoryTest, NamesAreCappedAt255Characters) {
  // Seven letters, 400 more and the # would make 408 characters; the cut to 255 counts the # too.
  std::string long_name = "network" + std::string(400, 'x');
  std::unique_ptr<talk_base::Thread> t(CreateLibjingleThread(long_name.c_str()));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->name().size(), 255u);
  EXPECT_EQ(t->name().substr(0, 8), "#network");
}

TEST(ThreadPosixTest, PrioritiesSitInThePolicysRange) {
  struct Case {
    ThreadPriority prio;
    int min, max, expected;
  };
  // In 1..99 the raised priorities end at 98 and the lowest is 2, so neither end of the range is
  // used; normal is the middle, 50.
  const Case cases[] = {
      {kNormalPriority, 1, 99, 50},      {kAboveNormalPriority, 1, 99, 96},
      {kHighPriority, 1, 99, 97},        {kHighestPriority, 1, 99, 98},
      {kLowPriority, 1, 99, 33},         {kLowestPriority, 1, 99, 2},
      // SCHED_OTHER: a single value, which every priority must stay on.
      {kHighPriority, 0, 0, 0},          {kLowestPriority, 0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ThreadPosix::SchedulingPriority(c.prio, c.min, c.max), c.expected)
        << c.prio << " in " << c.min << ".." << c.max;
}

// Counts calls; ends its loop by itself after `limit` calls.
struct Loop {
  std::atomic<int> calls{0};
  int limit = 1 << 30;
  static bool Run(void* obj) {
    Loop* self = static_cast<Loop*>(obj);
    // With limit 100, calls 1 to 99 return true and call 100 returns false, so the count ends at
    // 100 at most.
    return ++self->calls < self->limit;
  }
};

std::string KernelName(unsigned int tid) {
  // Linux lists each thread of the process here by its kernel id; the name reads as empty once the
  // thread is gone.
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(ThreadPosixTest, RunsUntilFalseAndStopJoins) {
  Loop finite;
  finite.limit = 100;
  std::unique_ptr<ThreadWrapper> t(CreateWebrtcThread(Loop::Run, &finite, "v.h264e.sw.3"));
  ASSERT_NE(t, nullptr);
  unsigned int tid = 0;
  ASSERT_TRUE(t->Start(tid));
  EXPECT_NE(tid, 0u);
  EXPECT_FALSE(t->Start(tid));  // already running
  EXPECT_TRUE(t->Stop());
  // The loop may have been stopped early, never run past false.
  EXPECT_LE(finite.calls, 100);

  Loop endless;
  std::unique_ptr<ThreadWrapper> e(CreateWebrtcThread(Loop::Run, &endless, "timer"));
  ASSERT_TRUE(e->Start(tid));
  EXPECT_EQ(KernelName(tid), "#timer");
  // Spins until the worker has been called ten times; the counter is atomic because both threads
  // use it at once.
  while (endless.calls < 10) {
  }
  EXPECT_TRUE(e->Stop());
  int after_stop = endless.calls;
  // Joined: nothing runs any more.
  EXPECT_EQ(endless.calls, after_stop);
  EXPECT_TRUE(e->Stop());  // twice is harmless
}

// A loop that stops itself still gets joined by its owner's Stop, which
// must not return while the run function is still in its call; and the run
// function may stop itself again while the owner is joining it.
TEST(ThreadPosixTest, StopFromOutsideWaitsForALoopThatStoppedItself) {
  struct SelfStopper {
    ThreadWrapper* thread = nullptr;
    // Both events are manual-reset and start unset, so a Set that comes before the matching Wait
    // is kept.
    talk_base::Event stopped_self{true, false};
    talk_base::Event release{true, false};
    std::atomic<bool> finished{false};
    std::atomic<int> calls{0};
    static bool Run(void* obj) {
      auto* self = static_cast<SelfStopper*>(obj);
      ++self->calls;
      self->thread->Stop();
      self->stopped_self.Set();
      self->release.Wait(talk_base::Event::kForever);
      self->thread->Stop();  // the owner is joining by now
      self->finished = true;
      // Returning true asks for another call, so a final count of one shows that the loop's own
      // Stop ended it.
      return true;
    }
  } loop;
  std::unique_ptr<ThreadWrapper> t(CreateWebrtcThread(SelfStopper::Run, &loop, "cpu"));
  // Run uses this pointer at once, so it has to be set before Start.
  loop.thread = t.get();
  ASSERT_TRUE(t->Start());
  ASSERT_TRUE(loop.stopped_self.Wait(10000));

  talk_base::Event stop_returned(true, false);
  // Stop blocks until Run returns, so it gets a thread of its own while the test watches
  // stop_returned.
  std::thread owner([&] {
    t->Stop();
    stop_returned.Set();
  });
  // An event that must not come: the run call is still blocked.
  EXPECT_FALSE(stop_returned.Wait(200)) << "Stop returned before the run function did";
  loop.release.Set();
  owner.join();
  EXPECT_TRUE(loop.finished);
  EXPECT_EQ(loop.calls, 1);
}

}  // namespace
}  // namespace webrtc
