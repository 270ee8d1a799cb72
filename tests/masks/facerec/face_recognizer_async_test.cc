// The face recognizer worker on "m.facerec": which frames it analyses, which
// kept result a request gets and when it waits, on the kit's clock held
// still by the test (so a deadline is only ever reached by waiting it out in
// real time, and "at once" means well before it).
#include "facerec/face_recognizer_async.h"

#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/event.h"
#include "base/flush.h"
#include "base/msgdata.h"
#include "base/thread.h"
#include "facekit/worker_threads.h"
#include "shared_model.h"
#include "support/fake_clock.h"
#include "system_wrappers/critical_section_wrapper.h"

namespace {

using mask::FaceRecognizerAsyncImpl;
using Clock = std::chrono::steady_clock;

// A deadline no correct request reaches: a request that waits for it fails
// the "at once" bound below by a wide margin.
constexpr uint32_t kFarMs = 3000;
constexpr int kAtOnceMs = 2000;

const auto* const kShared = ::testing::AddGlobalTestEnvironment(new SharedFaceModel);

// The detector's thread pool ends before the program does, as it does at the
// plug-in's end, rather than in the thread library's own exit-time teardown.
class EndPoolAtExit : public ::testing::Environment {
 public:
  void TearDown() override { facekit::EndWorkerThreads(); }
};
const auto* const kEndPool = ::testing::AddGlobalTestEnvironment(new EndPoolAtExit);

int CountTasks(const std::string& name) {
  int n = 0;
  DIR* dir = opendir("/proc/self/task");
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
    std::string line;
    std::getline(comm, line);
    n += line == name;
  }
  closedir(dir);
  return n;
}

// Answers the flush of a test: once it ran, everything queued before it on
// the worker's thread has run too.
class Sync : public talk_base::MessageHandler {
 public:
  void OnMessage(talk_base::Message* msg) override { talk_base::CompleteFlush(msg); }
};

// Holds the worker's thread until opened.
class Gate : public talk_base::MessageHandler {
 public:
  void OnMessage(talk_base::Message*) override { open_.Wait(talk_base::Event::kForever); }
  void Open() { open_.Set(); }

 private:
  talk_base::Event open_{true, false};
};

class FaceRecognizerAsyncTest : public ::testing::Test {
 protected:
  void SetUp() override {
    renderLock_.reset(webrtc::CriticalSectionWrapper::CreateCriticalSection());
    std::string error;
    worker_ = FaceRecognizerAsyncImpl::CreateFaceRecognizerAsync(FACE_MODEL_DIR, renderLock_.get(), &error);
    ASSERT_NE(worker_, nullptr) << error;
    const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, 320, 240);
    ASSERT_EQ(frame_.VerifyAndAllocate(size), 0);
    frame_.SetLength(size);
    frame_.SetWidth(320);
    frame_.SetHeight(240);
    std::mt19937 random(7);
    for (uint32_t i = 0; i < size; ++i) frame_.Buffer()[i] = static_cast<uint8_t>(100 + random() % 16);
  }
  void TearDown() override {
    if (worker_) worker_->DestroySelf();
  }

  // Whether the worker had taken the frame submitted before.
  bool Submit(uint32_t ts) {
    frame_.SetCaptureTimeMs(ts);
    return worker_->UpdateFaceRecognizer(frame_, 320, 240);
  }
  void Settle() { talk_base::PostAndWait(*worker_->thread(), &sync_, 0); }
  void Kept(const std::vector<uint32_t>& timestamps) {
    for (uint32_t ts : timestamps) {
      Submit(ts);
      Settle();
    }
  }
  uint32_t Now() const { return talk_base::Time(); }

  struct Answer {
    bool found;
    uint32_t ts;
    int ms;  // real time the request took
  };
  Answer Request(uint32_t ts, uint32_t waitMs) {
    mask::FaceDetectResult result;
    const auto start = Clock::now();
    const bool found = worker_->GetFaceDetectResult(result, ts, Now() + waitMs);
    const int ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
    EXPECT_TRUE(!found || result.valid);
    return {found, result.timestamp, ms};
  }

  talk_base::ScopedFakeClock clock_{int64_t{1000} * talk_base::kNumNanosecsPerSec};
  std::unique_ptr<webrtc::CriticalSectionWrapper> renderLock_;
  FaceRecognizerAsyncImpl* worker_ = nullptr;
  webrtc::VideoFrame frame_{webrtc::kVideoI420};
  Sync sync_;
};

TEST_F(FaceRecognizerAsyncTest, TwoFramesBeforeTheWorkerRunsGiveOneAnalysis) {
  Gate gate;
  worker_->thread()->Post(&gate, 0);
  Submit(100);
  Submit(133);
  gate.Open();
  Settle();
  // Had 100 been analysed it would be the nearest to itself.
  const Answer a = Request(100, kFarMs);
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.ts, 133u);
  EXPECT_LT(a.ms, kAtOnceMs);
  // One result only: a later request falls back to it.
  const Answer b = Request(166, 0);
  EXPECT_TRUE(b.found);
  EXPECT_EQ(b.ts, 133u);
}

// What lets the capture buffer keep the frame being analysed instead of a
// newer one: a frame replaced before the worker ran was not taken, one the
// worker picked up was, until an invalidation drops it.
TEST_F(FaceRecognizerAsyncTest, AnUpdateSaysWhetherTheFrameBeforeWasTaken) {
  Gate gate;
  worker_->thread()->Post(&gate, 0);
  EXPECT_FALSE(Submit(100)) << "nothing came before";
  EXPECT_FALSE(Submit(133)) << "100 was replaced unanalysed";
  gate.Open();
  Settle();
  EXPECT_TRUE(Submit(166)) << "133 was analysed";
  Settle();
  worker_->InvalidateBuffers();
  Settle();
  EXPECT_FALSE(Submit(200)) << "an invalidation drops what was taken";
}

TEST_F(FaceRecognizerAsyncTest, RequestsAgainstKeptResults) {
  struct Case {
    const char* what;
    std::vector<uint32_t> kept;  // submitted in this order, one at a time
    uint32_t requested;
    uint32_t waitMs;  // deadline: now + this
    uint32_t expected;
    bool waits;  // the request sits out its deadline
  } cases[] = {
      {"older than all: the oldest at once", {100, 200, 300}, 50, kFarMs, 100, false},
      {"an exact match at once", {100, 200, 300}, 200, kFarMs, 200, false},
      {"between: the nearer newer one at once", {100, 200, 300}, 160, kFarMs, 200, false},
      {"newer than all: the newest older one at the deadline", {100, 200, 300}, 400, 150, 300, true},
      {"nearest is older: waited for", {100, 200}, 140, 150, 100, true},
      {"a tie goes to the older", {100, 200}, 150, 100, 100, true},
      {"a sixth result drops the oldest", {100, 200, 300, 400, 500, 600}, 50, kFarMs, 200, false},
      // 65536 ms is where a squared 32-bit difference wraps to 0.
      {"70 s back is not near", {71000 - 65536, 70900}, 71000, 100, 70900, true},
      {"across the wrap: the nearer one before it", {0xFFFFFF00u, 0x100}, 0xFFFFFFF0u, 100, 0xFFFFFF00u, true},
      {"across the wrap: the nearer one after it, at once", {0xFFFFFF00u, 0x100}, 0x10, kFarMs, 0x100, false},
      {"across the wrap: an older one is still older", {0xFFFFFFA0u}, 0x10, 100, 0xFFFFFFA0u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    Kept(c.kept);
    const Answer a = Request(c.requested, c.waitMs);
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.ts, c.expected);
    if (c.waits) {
      EXPECT_GE(a.ms, static_cast<int>(c.waitMs) - 10);
    } else {
      EXPECT_LT(a.ms, kAtOnceMs);
    }
  }
}

TEST_F(FaceRecognizerAsyncTest, AWaitEndsWithTheAwaitedResultAndDropsOlderOnes) {
  Kept({100, 200});
  // Deadline far ahead: only the new result can end the wait in time.
  auto waiting = std::async(std::launch::async, [&] { return Request(300, 60000); });
  // A result older than the awaited one does not end it.
  Submit(250);
  Settle();
  EXPECT_NE(waiting.wait_for(std::chrono::milliseconds(100)), std::future_status::ready);
  Submit(300);
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const Answer a = waiting.get();
  EXPECT_TRUE(a.found);
  EXPECT_EQ(a.ts, 300u);
  // What was older than the awaited result went with its arrival.
  const Answer b = Request(100, kFarMs);
  EXPECT_EQ(b.ts, 300u);
  EXPECT_LT(b.ms, kAtOnceMs);
}

TEST_F(FaceRecognizerAsyncTest, NothingSubmittedOrInvalidatedAnswersFalseAtOnce) {
  Answer a = Request(100, kFarMs);
  EXPECT_FALSE(a.found);
  EXPECT_LT(a.ms, kAtOnceMs);
  Kept({100});
  EXPECT_TRUE(Request(100, kFarMs).found);
  worker_->InvalidateBuffers();
  Settle();
  a = Request(100, kFarMs);
  EXPECT_FALSE(a.found);
  EXPECT_LT(a.ms, kAtOnceMs);
  // A frame submitted but not yet analysed is waited for.
  Gate gate;
  worker_->thread()->Post(&gate, 0);
  Submit(200);
  auto waiting = std::async(std::launch::async, [&] { return Request(200, 60000); });
  gate.Open();
  ASSERT_EQ(waiting.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(waiting.get().ts, 200u);
}

TEST_F(FaceRecognizerAsyncTest, AnalysisWaitsForTheRenderLock) {
  renderLock_->Enter();
  Submit(100);
  const Answer a = Request(100, 200);
  EXPECT_FALSE(a.found);
  renderLock_->Leave();
  Settle();
  EXPECT_TRUE(Request(100, 0).found);
}

TEST_F(FaceRecognizerAsyncTest, RequestsReachTheRecognizerAndUnknownMessagesAreDropped) {
  worker_->SetNumFaces(0);
  worker_->SetFaceModelVersion(1);
  auto payload = std::make_shared<int>(0);
  worker_->thread()->Post(worker_, FaceRecognizerAsyncImpl::kMsgFaceModelVersion + 1,
                          new talk_base::MsgData<std::shared_ptr<int>>(true, payload));
  Kept({100});
  EXPECT_EQ(payload.use_count(), 1);
  mask::FaceDetectResult result;
  ASSERT_TRUE(worker_->GetFaceDetectResult(result, 100, Now()));
  EXPECT_TRUE(result.faces.empty());
  EXPECT_EQ(result.face_model_version, 1);
  worker_->SetNumFaces(2);
  Kept({200});
  ASSERT_TRUE(worker_->GetFaceDetectResult(result, 200, Now()));
  EXPECT_EQ(result.faces.size(), 2u);
  // The debugging hook leaves the frame as it was.
  const std::vector<uint8_t> before(frame_.Buffer(), frame_.Buffer() + frame_.Length());
  worker_->Draw_mark(frame_, result);
  EXPECT_EQ(std::vector<uint8_t>(frame_.Buffer(), frame_.Buffer() + frame_.Length()), before);
}

TEST(FaceRecognizerAsyncThread, NamedInProcfsAndGoneAfterDestroySelf) {
  const int before = CountTasks("#m.facerec");
  std::string error;
  FaceRecognizerAsyncImpl* worker = FaceRecognizerAsyncImpl::CreateFaceRecognizerAsync(FACE_MODEL_DIR, nullptr, &error);
  ASSERT_NE(worker, nullptr) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(CountTasks("#m.facerec"), before + 1);
  worker->DestroySelf();
  EXPECT_EQ(CountTasks("#m.facerec"), before);

  // A folder that does not load gives its reason and leaves no thread.
  worker = FaceRecognizerAsyncImpl::CreateFaceRecognizerAsync("/nonexistent/model", nullptr, &error);
  EXPECT_EQ(worker, nullptr);
  EXPECT_EQ(error, "different version libfsdk and model");
  EXPECT_EQ(CountTasks("#m.facerec"), before);
}

// The detector runs its scales on a pool of threads made on "m.facerec",
// which bear its name and outlive the worker; the plug-in ends them when it
// ends (facekit::EndWorkerThreads).
TEST(FaceRecognizerAsyncThread, TheDetectorsPoolOutlivesTheWorkerUntilEnded) {
  // Also the pool earlier tests made: a pool is made again after an end.
  ASSERT_TRUE(facekit::EndWorkerThreads());
  const int before = CountTasks("#m.facerec");
  std::string error;
  FaceRecognizerAsyncImpl* worker = FaceRecognizerAsyncImpl::CreateFaceRecognizerAsync(FACE_MODEL_DIR, nullptr, &error);
  ASSERT_NE(worker, nullptr) << error;
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, 320, 240);
  webrtc::VideoFrame frame(webrtc::kVideoI420);
  ASSERT_EQ(frame.VerifyAndAllocate(size), 0);
  frame.SetLength(size);
  frame.SetWidth(320);
  frame.SetHeight(240);
  std::fill(frame.Buffer(), frame.Buffer() + size, 120);
  frame.SetCaptureTimeMs(100);
  worker->UpdateFaceRecognizer(frame, 320, 240);
  Sync sync;
  talk_base::PostAndWait(*worker->thread(), &sync, 0);
  worker->DestroySelf();
  cpu_set_t cpus;
  // One processor gives the pool no thread of its own to make.
  if (sched_getaffinity(0, sizeof(cpus), &cpus) == 0 && CPU_COUNT(&cpus) > 1) {
    EXPECT_GT(CountTasks("#m.facerec"), before);
  }
  EXPECT_TRUE(facekit::EndWorkerThreads());
  EXPECT_EQ(CountTasks("#m.facerec"), before);
}

}  // namespace
