// The capture buffer and the input manager on a real "v.capturer" thread,
// with doubles of the face recognizer and the mask renderer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"
#include "base/thread.h"
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "input/vie_capture_buffer.h"
#include "input/vie_input_manager.h"
#include "system_wrappers/thread_factory.h"

namespace webrtc {
namespace {

// An I420 frame whose every luma byte is `tag` and whose chroma is 200.
void MakeFrame(VideoFrame& f, uint32_t w, uint32_t h, uint8_t tag, uint32_t timeMs = 0, bool still = false) {
  const uint32_t size = CalcBufferSize(kVideoI420, w, h);
  std::vector<uint8_t> bytes(size, 200);
  std::fill(bytes.begin(), bytes.begin() + w * h, tag);
  f.SetVideoData(size, bytes.data());
  f.SetType(kVideoI420);
  f.SetWidth(w);
  f.SetHeight(h);
  f.SetCaptureTimeMs(timeMs);
  f.SetStill(still);
}

struct Seen {
  std::string sink;
  uint32_t width, height;
  uint8_t tag;
  bool still;
  bool greyChroma;
};

// Every sink writes into one log, so their order shows.
class Sinks : public ViEFrameCallback, public ViERecordingCallback {
 public:
  class One : public ViEFrameCallback {
   public:
    One(Sinks& log, const char* name) : log_(log), name_(name) {}
    void DeliverVideoFrameI420(VideoFrame& f) override { log_.Add(name_, f); }

   private:
    Sinks& log_;
    const char* name_;
  };
  void DeliverVideoFrameI420(VideoFrame&) override {}
  void RecordVideoFrameI420(VideoFrame& f) override { Add("recording", f); }
  void Add(const char* name, const VideoFrame& f) {
    if (delayMs) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    const uint32_t luma = f.Width() * f.Height();
    const bool grey = f.Length() > luma && f.Buffer()[luma] == 128 && f.Buffer()[f.Length() - 1] == 128;
    std::lock_guard<std::mutex> l(mutex_);
    seen_.push_back({name, f.Width(), f.Height(), f.Length() ? f.Buffer()[0] : uint8_t{0}, f.Still(), grey});
  }
  std::vector<Seen> Take() {
    std::lock_guard<std::mutex> l(mutex_);
    return std::move(seen_);
  }
  One render{*this, "render"};
  One encoder{*this, "encoder"};
  int delayMs = 0;

 private:
  std::mutex mutex_;
  std::vector<Seen> seen_;
};

// Holds the thread until released, so frames pile up behind it.
class Gate : public talk_base::MessageHandler {
 public:
  void OnMessage(talk_base::Message*) override {
    entered.Set();
    open.Wait(talk_base::Event::kForever);
  }
  talk_base::Event entered{false, false};
  talk_base::Event open{true, false};
};

class Events : public ViEMaskObserver {
 public:
  void MaskModelInitStatusChanged(bool ok, const std::string& text) override {
    Add("model " + std::to_string(ok) + (text.empty() ? "" : " text"));
  }
  void MaskRenderInitStatusChanged(bool ok) override { Add("render " + std::to_string(ok)); }
  void MaskLoadStatusChanged(const std::string& path, mask::RudiMaskLoadStatus s, const std::string& name) override {
    Add("status '" + path + "' " + std::to_string(s) + (name.empty() ? "" : " " + name));
  }
  void MaskPropsChanged(const mask::MaskProp& p) override {
    Add("props faces=" + std::to_string(p.numFaces) + " flag=" + std::to_string(p.flag));
  }
  void FaceDetectorResultChanged(unsigned faces) override { Add("faces " + std::to_string(faces)); }
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> l(mutex_);
    log_.push_back(e);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> l(mutex_);
    return std::move(log_);
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> log_;
};

// Shared by the doubles: what the mask engine was asked.
struct MaskLog {
  void Add(const std::string& e) {
    std::lock_guard<std::mutex> l(mutex);
    calls.push_back(e);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> l(mutex);
    return std::move(calls);
  }
  // The recognizer's answers to updates in turn: whether it had taken the
  // frame before (false once they run out).
  bool TakenAnswer() {
    std::lock_guard<std::mutex> l(mutex);
    if (taken.empty()) return false;
    const bool answer = taken.front();
    taken.pop_front();
    return answer;
  }
  std::vector<uint32_t> Asked() {
    std::lock_guard<std::mutex> l(mutex);
    return std::move(asked);
  }
  std::mutex mutex;
  std::vector<std::string> calls;
  std::deque<bool> taken;
  // The frame times results were asked for.
  std::vector<uint32_t> asked;
  std::atomic<unsigned> faces{1};
  std::atomic<bool> answer{true};
};

class FakeRecognizer : public mask::FaceRecognizerAsync {
 public:
  explicit FakeRecognizer(MaskLog& log) : log_(log) {}
  bool UpdateFaceRecognizer(const VideoFrame& f, uint32_t w, uint32_t h) override {
    log_.Add("update " + std::to_string(w) + "x" + std::to_string(h));
    return log_.TakenAnswer();
  }
  bool GetFaceDetectResult(mask::FaceDetectResult& r, uint32_t frameTimeMs, uint32_t deadlineMs) override {
    // The wait the buffer asked for, to 10 ms: a busy machine (or a sanitizer)
    // may let a millisecond pass between the deadline and this call.
    const int32_t left = static_cast<int32_t>(deadlineMs - talk_base::Time());
    log_.Add("wait " + std::to_string((left + 5) / 10 * 10));
    {
      std::lock_guard<std::mutex> l(log_.mutex);
      log_.asked.push_back(frameTimeMs);
    }
    if (!log_.answer) return false;
    r.valid = true;
    r.faces.assign(2, {});
    for (unsigned i = 0; i < log_.faces && i < 2; ++i) r.faces[i].detected = true;
    return true;
  }
  void SetNumFaces(int32_t n) override { log_.Add("numFaces " + std::to_string(n)); }
  void SetFaceModelVersion(int32_t v) override { log_.Add("version " + std::to_string(v)); }
  void InvalidateBuffers() override { log_.Add("invalidate"); }
  void Draw_mark(VideoFrame&, const mask::FaceDetectResult&) override {}
  void DestroySelf() override {
    log_.Add("recognizer destroyed");
    delete this;
  }

 private:
  MaskLog& log_;
};

class FakeRenderer : public mask::Rudi3RMaskRender {
 public:
  FakeRenderer(MaskLog& log, mask::Rudi3RMaskRenderObserver* observer) : observer_(observer), log_(log) {}
  ~FakeRenderer() override { log_.Add("renderer deleted"); }
  void LoadMaskAsync(const std::string& path) override { log_.Add("load " + path); }
  void ClearMaskAsync() override { log_.Add("clear"); }
  bool LoadMask(const std::string& path, mask::MaskProp*) override {
    log_.Add("load and wait " + path);
    return false;
  }
  void ClearMask() override { log_.Add("clear and wait"); }
  void ProcessFrame(VideoFrame* f, const mask::FaceDetectResult* r, uint32_t area) override {
    log_.Add("draw area=" + std::to_string(area) + " faces=" + std::to_string(r ? r->num_faces_detected() : 99));
  }
  void NotifyMouseEvent(MouseEvent e, float, float) override { log_.Add("mouse " + std::to_string(e)); }
  mask::Rudi3RMaskRenderObserver* observer_;

 private:
  MaskLog& log_;
};

mask::MaskEngineFactories Doubles(MaskLog& log, FakeRenderer** made = nullptr, bool recognizer = true) {
  mask::MaskEngineFactories f;
  f.recognizer = [&log, recognizer](const std::string& folder, CriticalSectionWrapper* lock, std::string* error) {
    log.Add("create recognizer " + folder + (lock ? " locked" : ""));
    if (!recognizer) *error = "no model";
    return recognizer ? new FakeRecognizer(log) : nullptr;
  };
  f.renderer = [&log, made](const std::string& folder, bool, mask::Rudi3RMaskRenderObserver* observer) {
    log.Add("create renderer " + folder);
    auto* r = new FakeRenderer(log, observer);
    if (made) *made = r;
    return r;
  };
  return f;
}

class CaptureBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    thread_.reset(CreateLibjingleThread("v.capturer"));
    ASSERT_TRUE(thread_->Start());
  }
  void TearDown() override {
    buffer_.reset();
    thread_->Stop();
  }
  void Make(ViEMaskObserver* observer = nullptr, mask::MaskEngineFactories f = mask::MaskEngineFactories::Unavailable()) {
    buffer_.reset(new ViECaptureBuffer(*thread_, observer, 100, std::move(f)));
    buffer_->SetRecordingSink(&sinks_);
    buffer_->SetRenderSink(&sinks_.render);
    buffer_->SetEncoderSink(&sinks_.encoder);
  }
  void Push(uint32_t w, uint32_t h, uint8_t tag, bool still = false, bool first = false, uint32_t timeMs = 0) {
    VideoFrame f(kVideoI420);
    MakeFrame(f, w, h, tag, timeMs, still);
    buffer_->PushCameraFrame(f, first);
  }
  // A delivery re-posts its processing message behind what was queued, so
  // a frame pushed during processing may be handled after one flush.
  void Flush() {
    buffer_->flushMessageQueue();
    buffer_->flushMessageQueue();
  }

  std::unique_ptr<talk_base::Thread> thread_;
  Sinks sinks_;
  ViECaptureBufferPtr buffer_;
};

// What each sink receives, by camera size, encoder area and aspect.
TEST_F(CaptureBufferTest, SinksGetTheirSizesInOrder) {
  struct Case {
    uint32_t w, h, area, arW, arH;
    uint32_t renderW, renderH, encW, encH;
  } cases[] = {
      {1280, 720, 640 * 480, 0, 0, 1280, 720, 640, 360},    // the nearest scale, 1/2
      {1280, 720, 1280 * 720, 0, 0, 1280, 720, 1280, 720},  // above 0.9 x area: the exact size, a copy
      {1280, 720, 0, 0, 0, 1280, 720, 1280, 720},           // no limit
      {640, 480, 0, 16, 9, 640, 360, 640, 360},             // aspect crop first
      {1280, 720, 1000 * 560, 0, 0, 1280, 720, 998, 562},   // exact size: 997.8 x 561.3 rounded up to even
      {640, 480, 640 * 480 * 95 / 100, 0, 0, 640, 480, 624, 468},
  };
  Make();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " area " + std::to_string(c.area));
    buffer_->SetMaxAreas(c.area, 0);
    buffer_->SetAspectRatio(c.arW, c.arH);
    Push(c.w, c.h, 7);
    Flush();
    const auto seen = sinks_.Take();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].sink, "recording");
    EXPECT_EQ(seen[1].sink, "render");
    EXPECT_EQ(seen[2].sink, "encoder");
    EXPECT_EQ(seen[0].width, c.renderW);
    EXPECT_EQ(seen[1].width, c.renderW);
    EXPECT_EQ(seen[1].height, c.renderH);
    EXPECT_EQ(seen[2].width, c.encW);
    EXPECT_EQ(seen[2].height, c.encH);
    EXPECT_EQ(seen[2].tag, 7);
  }
}

TEST_F(CaptureBufferTest, StillReachesOnlyTheRenderSinkAndIsNeverReplaced) {
  Make();
  buffer_->EnableMonochromeMode(true);
  Gate gate;
  thread_->Post(&gate, 0);
  gate.entered.Wait(talk_base::Event::kForever);
  Push(320, 240, 1, /*still=*/true);
  Push(320, 240, 2);  // waits behind the still: dropped
  gate.open.Set();
  Flush();
  Push(320, 240, 3);
  Push(320, 240, 4);  // an ordinary pending frame gives way
  Flush();
  const auto seen = sinks_.Take();
  ASSERT_GE(seen.size(), 4u);
  EXPECT_EQ(seen[0].sink, "render");
  EXPECT_TRUE(seen[0].still);
  EXPECT_EQ(seen[0].tag, 1);
  EXPECT_FALSE(seen[0].greyChroma) << "stills keep their colour";
  for (size_t i = 1; i < seen.size(); ++i) {
    EXPECT_NE(seen[i].tag, 2);
    EXPECT_FALSE(seen[i].still);
    EXPECT_TRUE(seen[i].greyChroma) << seen[i].sink;
  }
  EXPECT_EQ(seen.back().tag, 4);
}

TEST_F(CaptureBufferTest, SinksClearedAndEmptyPendingFramesIgnored) {
  Make();
  buffer_->SetRenderSink(nullptr);
  Push(64, 48, 9);
  Flush();
  auto seen = sinks_.Take();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].sink, "encoder");
  VideoFrame empty(kVideoI420);
  buffer_->PushCameraFrame(empty, false);
  Flush();
  EXPECT_TRUE(sinks_.Take().empty());
}

TEST_F(CaptureBufferTest, MaskEngineReportsInOrder) {
  Events events;
  MaskLog log;
  FakeRenderer* renderer = nullptr;
  Make(&events, Doubles(log, &renderer));
  buffer_->SetMaxAreas(0, 4321);
  buffer_->InitializeMaskEngine("/m");
  Flush();
  EXPECT_EQ(events.Take(), (std::vector<std::string>{"model 1", "render 1"}));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"create recognizer /m/model locked", "create renderer /m/asset"}));
  ASSERT_NE(renderer, nullptr);

  buffer_->LoadMask("/m/cat/mask.json");
  Flush();
  mask::MaskProp props;
  props.numFaces = 2;
  props.faceModelVersion = 3;
  props.name = "Cat";
  mask::MaskProp failed;
  failed.name = "Old";
  renderer->observer_->RudiMaskLoadStatusChanged("/m/cat/mask.json", mask::RudiMaskLoaded, &props);
  renderer->observer_->RudiMaskLoadStatusChanged("/m/old/mask.json", mask::RudiMaskFailed, &failed);
  Flush();
  // The name the load read travels with the status, for the statistics.
  EXPECT_EQ(events.Take(), (std::vector<std::string>{"props faces=2 flag=0", "status '/m/cat/mask.json' 0 Cat",
                                                     "status '/m/old/mask.json' 2 Old"}));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"load /m/cat/mask.json", "invalidate", "numFaces 2", "version 3"}));

  // With a mask loaded: analysed (100 ms wait), the count reported once,
  // the mask drawn; a still waits 300 ms; a capture start reports again.
  Push(64, 48, 1, false, false, 10);
  Push(64, 48, 1, false, false, 10);
  Flush();
  Push(64, 48, 2, true, false, 20);
  Flush();
  Push(64, 48, 3, false, true, 30);
  Flush();
  log.faces = 2;
  Push(64, 48, 4, false, false, 40);
  Flush();
  EXPECT_EQ(events.Take(), (std::vector<std::string>{"faces 1", "faces 1", "faces 2"}));
  std::vector<std::string> waits;
  for (const auto& call : log.Take()) {
    if (call.rfind("wait", 0) == 0) waits.push_back(call);
  }
  ASSERT_GE(waits.size(), 4u);
  EXPECT_EQ(waits[waits.size() - 2 - 1], "wait 300");
  EXPECT_EQ(waits.back(), "wait 100");

  buffer_->NotifyMaskMouseEvent(10, 0.5f, 0.5f);
  buffer_->LoadMask("");
  Flush();
  renderer->observer_->RudiMaskCleared();
  Flush();
  EXPECT_EQ(events.Take(), (std::vector<std::string>{"status '' 0", "props faces=1 flag=1"}));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"mouse 10", "clear", "numFaces 1"}));

  std::string model, asset, active;
  bool flag = true;
  buffer_->LoadMask("/m/dog/mask.json");
  buffer_->GetActiveMask(&model, &asset, &active, &flag);
  EXPECT_EQ(model, "/m/model");
  EXPECT_EQ(asset, "/m/asset");
  EXPECT_EQ(active, "/m/dog/mask.json");
  EXPECT_FALSE(flag);

  buffer_->DestroyMaskEngine();
  Flush();
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"load /m/dog/mask.json", "recognizer destroyed", "renderer deleted"}));
  // A report arriving after the renderer went says "cancelled".
  buffer_->RudiMaskLoadStatusChanged("/m/dog/mask.json", mask::RudiMaskLoaded, nullptr);
  Flush();
  EXPECT_EQ(events.Take(), (std::vector<std::string>{"props faces=1 flag=1", "status '/m/dog/mask.json' 1"}));
}

TEST_F(CaptureBufferTest, DrawsOnlyWithAMaskAndDetectsOnRequest) {
  Events events;
  MaskLog log;
  Make(&events, Doubles(log));
  buffer_->SetAspectRatio(16, 9);
  buffer_->InitializeMaskEngine("/m");
  Push(640, 480, 1);
  Flush();
  events.Take();
  EXPECT_EQ(log.Take().size(), 2u) << "no analysis without a mask or a request";

  buffer_->SetAlwaysDetectFacePresence(true);
  // The setting is applied on the buffer's thread; a frame pushed before that
  // is not analysed.
  Flush();
  log.answer = false;
  Push(640, 480, 1);
  Flush();
  Push(640, 480, 1);
  Flush();
  EXPECT_EQ(events.Take(), (std::vector<std::string>{"faces 0"}));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"update 640x360", "wait 30", "update 640x360", "wait 30"}));
  buffer_.reset();  // its mask engine reports to the doubles' log
}

TEST_F(CaptureBufferTest, MissingFaceModelStopsBeforeTheRenderer) {
  Events events;
  MaskLog log;
  Make(&events, Doubles(log, nullptr, /*recognizer=*/false));
  buffer_->InitializeMaskEngine("/m");
  buffer_->LoadMask("/m/cat/mask.json");  // no renderer: ignored
  Flush();
  EXPECT_EQ(events.Take(), (std::vector<std::string>{"model 0 text"}));
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"create recognizer /m/model locked"}));

  Make(&events);  // the product's factories
  buffer_->InitializeMaskEngine("/m");
  Flush();
  EXPECT_EQ(events.Take(), (std::vector<std::string>{"model 0 text"}));
}

// While the face worker analyses a frame the buffer holds it, rather than
// process a newer one whose analysis has not begun: the frames processed are
// the ones the worker took, each asking for its own result. A still goes
// before the held frames, which give way.
TEST_F(CaptureBufferTest, HoldsTheFrameTheFaceWorkerTook) {
  Events events;
  MaskLog log;
  Make(&events, Doubles(log));
  buffer_->InitializeMaskEngine("/m");
  buffer_->SetAlwaysDetectFacePresence(true);
  Flush();
  struct Step {
    uint32_t timeMs;
    bool still;
    bool previousTaken;  // the worker's answer to the frame's update
  };
  const struct {
    const char* what;
    std::vector<Step> pushed;
    std::vector<uint32_t> processed;
  } cases[] = {
      {"a taken frame is held, one left unanalysed gives way, an older held one too",
       {{10, false, false}, {20, false, true}, {30, false, false}, {40, false, true}},
       {30, 40}},
      {"nothing taken: only the newest", {{10, false, false}, {20, false, false}, {30, false, false}}, {30}},
      {"a still goes first and alone", {{10, false, false}, {20, false, true}, {30, true, true}, {40, false, true}},
       {30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Gate gate;
    thread_->Post(&gate, 0);
    gate.entered.Wait(talk_base::Event::kForever);
    {
      std::lock_guard<std::mutex> l(log.mutex);
      for (const Step& step : c.pushed) log.taken.push_back(step.previousTaken);
    }
    for (const Step& step : c.pushed) Push(64, 48, static_cast<uint8_t>(step.timeMs), step.still, false, step.timeMs);
    gate.open.Set();
    Flush();
    EXPECT_EQ(log.Asked(), c.processed);
    std::vector<uint32_t> rendered;
    for (const auto& seen : sinks_.Take()) {
      if (seen.sink == std::string("render")) rendered.push_back(seen.tag);
    }
    EXPECT_EQ(rendered, c.processed);
  }
  buffer_.reset();  // its mask engine reports to the doubles' log
}

// A camera at 60 fps and a slow sink: the camera never waits and only the
// newest frame is kept, so the sink sees few, increasing frames.
TEST_F(CaptureBufferTest, SlowSinkKeepsOnlyTheNewestFrame) {
  Make();
  sinks_.delayMs = 15;
  std::thread camera([this] {
    for (int i = 1; i <= 60; ++i) {
      Push(160, 120, static_cast<uint8_t>(i));
      std::this_thread::sleep_for(std::chrono::microseconds(16667));
    }
  });
  camera.join();
  Flush();
  std::vector<uint8_t> tags;
  for (const auto& s : sinks_.Take()) {
    if (s.sink == std::string("encoder")) tags.push_back(s.tag);
  }
  ASSERT_FALSE(tags.empty());
  for (size_t i = 1; i < tags.size(); ++i) EXPECT_LT(tags[i - 1], tags[i]);
  EXPECT_LT(tags.size(), 60u) << "older frames give way to newer ones";
  EXPECT_EQ(tags.back(), 60) << "the newest frame is delivered";
}

class InputManagerTest : public ::testing::Test {
 protected:
  Sinks sinks_;
};

// Capture times: the first frame gets the current tick, later ones advance
// by the source's own intervals; a repeated non-still time is dropped.
TEST_F(InputManagerTest, RewritesCaptureTimes) {
  talk_base::ScopedFakeClock clock;
  clock.AdvanceTimeMillis(5000);
  ViEInputManager input;
  ASSERT_TRUE(input.InitializeInputManager(nullptr));
  struct Recorder : ViEFrameCallback {
    void DeliverVideoFrameI420(VideoFrame& f) override {
      std::lock_guard<std::mutex> l(mutex);
      times.push_back(f.CaptureTimeMs());
    }
    std::mutex mutex;
    std::vector<uint32_t> times;
  } render;
  input.CapDev_SetRenderSink(&render);
  Gate gate;
  struct Step {
    uint32_t src;
    bool still;
    int advanceMs;
  } steps[] = {{1000, false, 0}, {1033, false, 40}, {1033, false, 10}, {1033, true, 10}, {0, false, 25}};
  for (const Step& s : steps) {
    clock.AdvanceTimeMillis(s.advanceMs);
    VideoFrame f(kVideoI420);
    MakeFrame(f, 32, 32, 1, s.src, s.still);
    input.OnCameraFrame(f, false);
    // One at a time: the capture buffer keeps only the newest.
    std::string a, b, c;
    bool flag;
    input.CapDev_GetActiveMask(a, b, c, flag);
  }
  input.CapDev_SetRenderSink(nullptr);
  std::lock_guard<std::mutex> l(render.mutex);
  EXPECT_EQ(render.times, (std::vector<uint32_t>{5000, 5033, 5033, 5058}));
}

TEST_F(InputManagerTest, CapturerOperationsNeedACapturer) {
  ViEInputManager input;
  ASSERT_TRUE(input.InitializeInputManager(nullptr));
  EXPECT_EQ(input.CapDev_StartCapture(640, 480, 30, 0), -1);
  EXPECT_EQ(input.CapDev_StillImage(true), -1);
  EXPECT_EQ(input.CapDev_FocusAtPoint(0.5f, 0.5f), -1);
  EXPECT_EQ(input.CapDev_SetZoom(2), -1);
  EXPECT_EQ(input.CapDev_SetFaceAngle(90), -1);
  EXPECT_EQ(input.CapDev_SetDeviceMode(kFlashOff, kTorchOff, false), -1);
  EXPECT_EQ(input.CapDev_SetFocusAndExposureMode(kFocusAuto), -1);
  // The failed start left the encoder area alone: full size still.
  input.CapDev_SetEncoderSink(&sinks_.encoder);
  VideoFrame f(kVideoI420);
  MakeFrame(f, 1280, 720, 1, 100);
  input.OnCameraFrame(f, false);
  std::string a, b, c;
  bool flag;
  input.CapDev_GetActiveMask(a, b, c, flag);
  const auto seen = sinks_.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].width, 1280u);
  input.CapDev_SetEncoderSink(nullptr);
}

}  // namespace
}  // namespace webrtc
