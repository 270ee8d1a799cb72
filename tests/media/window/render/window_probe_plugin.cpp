// A plug-in for the call-window tests: each element is a window record as the
// plug-in instance fills it (context, drawing loop, size, removal fields),
// and page commands drive the real render factory, render module, device
// proxy and draw thread on it from a thread standing in for the engine
// worker:
//  - "window_add" / "window_remove": one window paced on the element, with
//    the removal handshake of the instance; every step of the draw cycle is
//    taken from the media trace and reported as "window_steps";
//  - "stress": three producers deliver numbered frames for "a", "b" and
//    "@preview" into the windows of elements 1 and 2 while the engine thread
//    adds and removes frame callbacks, render streams and whole windows;
//    recording drawing streams check that each paint draws each stream at
//    most once, back to front, and only the newest frame; "stress_done"
//    reports the counts.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "corvane/system_objects.h"
#include "platform/ppapi/cpp/completion_callback.h"
#include "platform/ppapi/cpp/core.h"
#include "platform/ppapi/cpp/graphics_3d.h"
#include "platform/ppapi/cpp/graphics_3d_client.h"
#include "platform/ppapi/cpp/instance.h"
#include "platform/ppapi/cpp/message_loop.h"
#include "platform/ppapi/cpp/module.h"
#include "platform/ppapi/cpp/var.h"
#include "platform/ppapi/gles2/gl2ppapi.h"
#include "system_wrappers/trace.h"
#include "window/render/drawing_thread.h"
#include "window/render/render_mgr.h"
#include "window/render/video_render_module.h"

namespace {

using nlohmann::json;

std::atomic<int> g_seq{0};
class ProbeInstance;
std::mutex g_instancesMutex;
std::map<int, ProbeInstance*> g_instances;  // by element number (1, 2, ...)

// ---- checks made while drawing (stress)

std::atomic<long> g_paints{0}, g_draws{0}, g_newDraws{0}, g_failures{0};
std::mutex g_failureMutex;
std::string g_firstFailure;

void Fail(const std::string& what) {
  if (g_failures++ == 0) {
    std::lock_guard<std::mutex> lock(g_failureMutex);
    g_firstFailure = what;
  }
}

uint32_t SeqOf(const webrtc::VideoFrame& frame) {
  uint32_t seq = 0;
  if (frame.Length() >= 4) std::memcpy(&seq, frame.Buffer(), 4);
  return seq;
}

// One peer shown in one window: a frame callback and a render stream, as the
// channel render of a window is. Its z-order is unique, which is how the
// recording streams find it again.
class TestChannel : public webrtc::ViEFrameCallback, public webrtc::VideoRenderFeedback {
 public:
  TestChannel(webrtc::VideoRenderModule& module, const std::string& peer, uint32_t z);
  ~TestChannel() override;

  void DeliverVideoFrameI420(webrtc::VideoFrame& frame) override {
    const uint32_t seq = SeqOf(frame);
    if (sink_) sink_->RenderFrame(frame);
    delivered_ = seq;  // after the frame is in the slot
  }
  bool OnDrawingFrameDataUpdate(int, webrtc::VideoFrame&, webrtc::VideoFrame&, bool&) override {
    // What had surely reached the slot before this paint takes from it.
    markBeforeTake_ = delivered_.load();
    return false;
  }
  void OnDrawingFramePositionsUpdate(int, const renderUpdateIn&, std::vector<renderUpdateOut>& out) override {
    renderUpdateOut placement;
    placement.rect = webrtc::rectF{0.0f, 0.5f, 0.0f, 0.5f};
    placement.z = z_;
    out.push_back(placement);
  }
  // Called by the recording stream, on the draw thread.
  void Drawn(const webrtc::VideoFrame& frame, bool newFrame) {
    const uint32_t seq = SeqOf(frame);
    if (newFrame) {
      ++g_newDraws;
      if (seq < markBeforeTake_) Fail(peer_ + ": drew frame " + std::to_string(seq) + " while " +
                                      std::to_string(markBeforeTake_) + " was already waiting");
      if (drawnAny_ && seq <= lastDrawn_) Fail(peer_ + ": frame " + std::to_string(seq) + " drawn again as new");
    } else if (!drawnAny_ || seq != lastDrawn_) {
      Fail(peer_ + ": an old frame that is not the last drawn one");
    }
    lastDrawn_ = seq;
    drawnAny_ = true;
  }
  const std::string& peer() const { return peer_; }

 private:
  webrtc::VideoRenderModule& module_;
  std::string peer_;
  uint32_t z_;
  uint32_t streamId_;
  webrtc::VideoRenderCallback* sink_;
  std::atomic<uint32_t> delivered_{0};
  uint32_t markBeforeTake_ = 0;  // draw thread
  uint32_t lastDrawn_ = 0;       // draw thread
  bool drawnAny_ = false;        // draw thread
};

std::mutex g_channelsMutex;
std::map<uint32_t, TestChannel*> g_channels;  // by z

TestChannel::TestChannel(webrtc::VideoRenderModule& module, const std::string& peer, uint32_t z)
    : module_(module), peer_(peer), z_(z), streamId_(webrtc::RenderFactory::IncreaseGlobalRenderCounter()) {
  {
    std::lock_guard<std::mutex> lock(g_channelsMutex);
    g_channels[z_] = this;
  }
  sink_ = module_.AddIncomingRenderStream(streamId_, this, peer);
  if (!sink_) Fail("stream id " + std::to_string(streamId_) + " refused");
}

TestChannel::~TestChannel() {
  // No paint uses the stream once it is deleted (the paint holds the
  // module's streams lock), so the registry entry may go after it.
  module_.DeleteIncomingRenderStream(streamId_);
  std::lock_guard<std::mutex> lock(g_channelsMutex);
  g_channels.erase(z_);
}

// Paints of one draw thread: placements must come back to front.
thread_local uint32_t t_lastZ = 0;
thread_local bool t_inPaint = false;

class RecordingDevice : public webrtc::VideoRenderDevice {
 public:
  intptr_t DrawBegin(void*, unsigned, unsigned) override {
    ++g_paints;
    t_inPaint = true;
    t_lastZ = UINT32_MAX;
    return 1;
  }
  void DrawEnd() override { t_inPaint = false; }
  void SetPostRenderEffectParams(const std::string&) override {}
};

class RecordingStream : public webrtc::VideoRenderStream {
 public:
  bool DrawImage(void*, const webrtc::VideoFrame& frame, bool newFrame,
                 const webrtc::VideoRenderFeedback::renderUpdateOut& placement, float, float) override {
    ++g_draws;
    if (!t_inPaint) Fail("drawn outside a paint");
    if (placement.z >= t_lastZ) Fail("placements not back to front");
    t_lastZ = placement.z;
    std::lock_guard<std::mutex> lock(g_channelsMutex);
    auto it = g_channels.find(placement.z);
    if (it == g_channels.end()) {
      Fail("drawn for a channel that is gone");
      return false;
    }
    it->second->Drawn(frame, newFrame);
    return true;
  }
};

webrtc::VideoRenderStream* MakeRecordingStream() { return new RecordingStream(); }
webrtc::VideoRenderDevice* MakeRecordingDevice() { return new RecordingDevice(); }

// ---- showing a frame from a file (snapshots)

// One frame placed as the page asks: where, turned, mirrored, rounded.
class ShowItem : public webrtc::VideoRenderFeedback {
 public:
  explicit ShowItem(const json& request) {
    const json rect = request.value("rect", json::array({0.0, 1.0, 0.0, 1.0}));
    placement_.rect = webrtc::rectF{rect[0].get<float>(), rect[1].get<float>(), rect[2].get<float>(),
                                    rect[3].get<float>()};
    placement_.rotation = request.value("rotation", 0);
    placement_.cornerRadius = request.value("radius", 0);
    placement_.z = 1;
  }
  void OnDrawingFramePositionsUpdate(int, const renderUpdateIn&, std::vector<renderUpdateOut>& out) override {
    out.push_back(placement_);
    std::lock_guard<std::mutex> lock(mutex_);
    ++placed_;
    cv_.notify_all();
  }
  // Waits until the frame has been placed in `paints` more paints.
  bool WaitPaints(int paints) {
    std::unique_lock<std::mutex> lock(mutex_);
    const int until = placed_ + paints;
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return placed_ >= until; });
  }

 private:
  renderUpdateOut placement_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int placed_ = 0;
};

bool LoadFrame(const json& request, webrtc::VideoFrame& frame, std::string& why) {
  static const std::map<std::string, webrtc::VideoType> kTypes = {
      {"i420", webrtc::kVideoI420}, {"nv12", webrtc::kVideoNV12}, {"rgba", webrtc::kVideoARGB},
      {"rgb24", webrtc::kVideoRGB24}, {"rgba4444", webrtc::kVideoARGB4444}};
  const auto type = kTypes.find(request.value("type", ""));
  if (type == kTypes.end()) return why = "unknown type", false;
  std::ifstream in(request.value("file", ""), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.empty()) return why = "empty file", false;
  frame.SetType(type->second);
  if (frame.SetVideoData(static_cast<uint32_t>(bytes.size()), bytes.data()) != 0) return why = "too large", false;
  frame.SetWidth(request.value("width", 0u));
  frame.SetHeight(request.value("height", 0u));
  frame.SetKindTwoSource(request.value("mirror", false));
  return true;
}

// ---- the draw cycle's steps from the media trace

class StepRecorder : public webrtc::TraceCallback {
 public:
  void Print(webrtc::TraceLevel, const char* message, int length) override {
    const std::string line(message, static_cast<size_t>(length));
    const size_t at = line.find("draw: ");
    const size_t t = line.rfind(" t=");
    if (at == std::string::npos || t == std::string::npos || t < at) return;
    std::lock_guard<std::mutex> lock(mutex_);
    steps_.push_back({line.substr(at + 6, t - at - 6), std::stoll(line.substr(t + 3))});
  }
  json Steps() {
    std::lock_guard<std::mutex> lock(mutex_);
    json out = json::array();
    for (auto& s : steps_) out.push_back({s.first, s.second});
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, long long>> steps_;
};

// ---- a thread standing in for the engine worker

class Worker {
 public:
  Worker() : thread_([this] { run(); }) {}
  ~Worker() {
    post(nullptr);
    thread_.join();
  }
  void post(std::function<void()> job) {
    std::lock_guard<std::mutex> lock(mutex_);
    jobs_.push_back(std::move(job));
    cv_.notify_all();
  }

 private:
  void run() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.erase(jobs_.begin());
      }
      if (!job) return;
      job();
    }
  }
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::function<void()>> jobs_;
  std::thread thread_;
};

class ProbeInstance : public pp::Instance, public pp::Graphics3DClient {
 public:
  explicit ProbeInstance(PP_Instance instance) : pp::Instance(instance), pp::Graphics3DClient(this), factory_(this) {
    record_.renderFps = 23;
    record_.viewSize = &size_;
    record_.messageLoop = &loop_;
  }

  ~ProbeInstance() override {
    if (worker_) worker_->post([this] {
        hide();
        window_.reset();
      });
    worker_.reset();
    factory_.CancelAll();
    {
      std::lock_guard<std::mutex> lock(g_instancesMutex);
      g_instances.erase(number_);
    }
    delete loop_;
    glTerminatePPAPI();
  }

  bool Init(uint32_t, const char*[], const char*[]) override {
    return glInitializePPAPI(pp::Module::Get()->get_browser_interface()) == GL_TRUE;
  }

  void DidChangeView(const pp::Rect& position, const pp::Rect&) override {
    if (position.IsEmpty()) return;
    {
      pp::AutoLock lock(record_.contextLock);
      size_ = position.size();
    }
    if (context_.is_null()) makeContext(0);
  }

  void Graphics3DContextLost() override {
    {
      pp::AutoLock lock(record_.contextLock);
      record_.context = nullptr;
    }
    context_ = pp::Graphics3D();
    // A new surface a little later, as a browser would give one.
    if (recreate_) pp::Module::Get()->core()->CallOnMainThread(300, factory_.NewCallback(&ProbeInstance::makeContext));
  }

  void HandleMessage(const pp::Var& message) override {
    const json command = json::parse(message.AsString(), nullptr, false);
    if (!command.is_object()) return;
    const std::string name = command.value("command", "");
    if (name == "element") {
      number_ = command.value("number", 0);
      std::lock_guard<std::mutex> lock(g_instancesMutex);
      g_instances[number_] = this;
    } else if (name == "window_add") {
      worker().post([this] { windowAdd(); });
    } else if (name == "window_remove") {
      worker().post([this] { windowRemove(); });
    } else if (name == "no_new_context") {
      recreate_ = false;
    } else if (name == "window_drop") {
      worker().post([this] { windowDrop(); });
    } else if (name == "show") {
      worker().post([this, command] { show(command); });
    } else if (name == "stress") {
      const double seconds = command.value("seconds", 1.5);
      worker().post([this, seconds] { stress(seconds); });
    }
  }

  voip::SystemObjects& record() { return record_; }
  pp::MessageLoop* newLoop() {
    delete loop_;
    loop_ = new pp::MessageLoop(this);
    return loop_;
  }

 private:
  Worker& worker() {
    if (!worker_) worker_ = std::make_unique<Worker>();
    return *worker_;
  }

  void report(const json& payload) {
    PostMessage(pp::Var(json::array({0, ++g_seq, payload.dump()}).dump()));
  }

  void makeContext(int32_t) {
    const int32_t attributes[] = {
        PP_GRAPHICS3DATTRIB_ALPHA_SIZE, 8, PP_GRAPHICS3DATTRIB_BLUE_SIZE, 8, PP_GRAPHICS3DATTRIB_GREEN_SIZE, 8,
        PP_GRAPHICS3DATTRIB_RED_SIZE, 8, PP_GRAPHICS3DATTRIB_DEPTH_SIZE, 0, PP_GRAPHICS3DATTRIB_STENCIL_SIZE, 0,
        PP_GRAPHICS3DATTRIB_SAMPLES, 0, PP_GRAPHICS3DATTRIB_SAMPLE_BUFFERS, 0, PP_GRAPHICS3DATTRIB_WIDTH,
        size_.width(), PP_GRAPHICS3DATTRIB_HEIGHT, size_.height(), PP_GRAPHICS3DATTRIB_NONE};
    pp::Graphics3D context(this, attributes);
    if (context.is_null() || !BindGraphics(context)) {
      report({{"command", "probe_no_context"}});
      return;
    }
    pp::AutoLock lock(record_.contextLock);
    context_ = context;
    record_.context = &context_;
  }

  // Engine thread.
  void windowAdd() {
    webrtc::Trace::CreateTrace();
    webrtc::Trace::SetLevelFilter(webrtc::kTraceTimer);
    webrtc::Trace::SetTraceCallback(&steps_);
    newLoop();
    window_.reset(webrtc::RenderFactory::CreateRenderFactory(&record_, nullptr, nullptr));
    report({{"command", "window_added"}, {"ok", window_ != nullptr}});
  }

  // Engine thread: the instance's removal handshake, then the engine's removal.
  void windowRemove() {
    std::promise<void> confirmed;
    removeConfirmed_ = &confirmed;
    loop_->PostWork(factory_.NewCallback(&ProbeInstance::prepareRemove));
    confirmed.get_future().wait();
    window_.reset();
    webrtc::TraceDrawStep("window removed");
    webrtc::Trace::SetTraceCallback(nullptr);
    webrtc::Trace::ReturnTrace();
    report({{"command", "window_steps"}, {"steps", steps_.Steps()}});
  }

  // Engine thread: the frame of the file is drawn by the window's real
  // drawing stream; "shown" comes once it has been painted and swapped.
  // "frames" new copies of it are delivered, one per paint, and "paints"
  // more paints are left to draw it again as an old frame.
  void show(const json& request) {
    webrtc::VideoFrame frame;
    std::string why;
    if (!LoadFrame(request, frame, why)) {
      report({{"command", "show_failed"}, {"why", why}});
      return;
    }
    const bool trace = request.value("trace", false);
    if (trace) {
      webrtc::Trace::CreateTrace();
      webrtc::Trace::SetLevelFilter(webrtc::kTraceTimer);
      webrtc::Trace::SetTraceCallback(&steps_);
    }
    if (!window_) {
      newLoop();
      window_.reset(webrtc::RenderFactory::CreateRenderFactory(&record_, nullptr, nullptr));
    }
    if (!window_) {
      report({{"command", "show_failed"}, {"why", "no window"}});
      return;
    }
    if (item_) window_->Module().DeleteIncomingRenderStream(itemStream_);
    item_ = std::make_unique<ShowItem>(request);
    itemStream_ = static_cast<unsigned>(webrtc::RenderFactory::IncreaseGlobalRenderCounter());
    webrtc::VideoRenderCallback* sink = window_->Module().AddIncomingRenderStream(itemStream_, item_.get(), "show");
    const int frames = request.value("frames", 1);
    for (int i = 0; i < frames && sink; ++i) {
      webrtc::VideoFrame copy;
      copy.CopyFrame(frame);
      sink->RenderFrame(copy);
      item_->WaitPaints(1);
    }
    // Two more paints: the last one drawn has surely been swapped.
    const bool painted = sink && item_->WaitPaints(2 + request.value("paints", 0));
    json steps = json::array();
    if (trace) {
      webrtc::Trace::SetTraceCallback(nullptr);
      webrtc::Trace::ReturnTrace();
      steps = steps_.Steps();
    }
    report({{"command", painted ? "shown" : "show_failed"}, {"why", painted ? "" : "not painted"}, {"steps", steps}});
  }

  void hide() {
    if (item_ && window_) window_->Module().DeleteIncomingRenderStream(itemStream_);
    item_.reset();
  }

  // Engine thread: the window goes without the instance's hand-off (as when
  // the engine is destroyed), whatever state its surface is in.
  void windowDrop() {
    const auto start = std::chrono::steady_clock::now();
    window_.reset();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    webrtc::Trace::SetTraceCallback(nullptr);
    webrtc::Trace::ReturnTrace();
    report({{"command", "window_dropped"}, {"ms", ms.count()}, {"steps", steps_.Steps()}});
  }

  // Draw thread: as the instance does it.
  void prepareRemove(int32_t) {
    record_.removeRequested = true;
    removeCallback_ = factory_.NewCallback(&ProbeInstance::removeConfirmedOnDrawThread);
    record_.removeCallback = &removeCallback_;
  }
  void removeConfirmedOnDrawThread(int32_t) {
    record_.removeRequested = false;
    removeConfirmed_->set_value();
  }

  void stress(double seconds);

  int number_ = 0;
  pp::CompletionCallbackFactory<ProbeInstance, pp::ThreadSafeThreadTraits> factory_;
  pp::Graphics3D context_;
  pp::Size size_;
  pp::MessageLoop* loop_ = nullptr;
  voip::SystemObjects record_;
  pp::CompletionCallback removeCallback_;
  std::promise<void>* removeConfirmed_ = nullptr;
  std::unique_ptr<webrtc::RenderFactory> window_;
  StepRecorder steps_;
  std::unique_ptr<Worker> worker_;
  bool recreate_ = true;  // main thread
  std::unique_ptr<ShowItem> item_;  // engine thread
  unsigned itemStream_ = 0;
};

// ---- stress, on the engine thread of element 1

struct StressWindow {
  ProbeInstance* element;
  std::unique_ptr<webrtc::RenderFactory> factory;
  std::vector<std::unique_ptr<TestChannel>> channels;
};

const char* const kPeers[] = {"a", "b", "@preview"};

void ProbeInstance::stress(double seconds) {
  webrtc::VideoRenderStream::SetVideoRenderStreamMaker(&MakeRecordingStream);
  webrtc::SetVideoRenderDeviceMaker(&MakeRecordingDevice);
  std::vector<ProbeInstance*> elements;
  {
    std::lock_guard<std::mutex> lock(g_instancesMutex);
    for (auto& e : g_instances) elements.push_back(e.second);
  }
  layout::RenderMgr routing;
  std::atomic<bool> producing{true};
  std::vector<std::thread> producers;
  std::atomic<long> delivered{0};
  for (const char* peer : kPeers) {
    producers.emplace_back([&routing, &producing, &delivered, peer] {
      uint32_t seq = 0;
      webrtc::VideoFrame frame(webrtc::kVideoI420);
      while (producing) {
        ++seq;
        frame.SetType(webrtc::kVideoI420);
        frame.VerifyAndAllocate(24);
        frame.SetLength(24);
        frame.SetWidth(4);
        frame.SetHeight(4);
        std::memcpy(frame.Buffer(), &seq, 4);
        routing.RenderVideoFrameI420(peer, frame);
        ++delivered;
        // The camera is slower than the paints, so its frames are drawn again
        // as old ones between new ones.
        std::this_thread::sleep_for(std::chrono::milliseconds(std::string(peer) == "@preview" ? 90 : 3));
      }
    });
  }

  std::mt19937 random(7);
  uint32_t nextZ = 1;
  std::vector<StressWindow> windows;
  auto addChannel = [&](StressWindow& w, const std::string& peer) {
    auto channel = std::make_unique<TestChannel>(w.factory->Module(), peer, nextZ++);
    routing.RegisterRenderFrameCallback(peer, channel.get());
    w.channels.push_back(std::move(channel));
  };
  auto dropChannel = [&](StressWindow& w, size_t k) {
    routing.DeregisterRenderFrameCallback(w.channels[k]->peer(), w.channels[k].get());
    w.channels.erase(w.channels.begin() + static_cast<long>(k));
  };
  auto openWindow = [&](ProbeInstance* element) {
    StressWindow w{element, nullptr, {}};
    element->newLoop();
    w.factory.reset(webrtc::RenderFactory::CreateRenderFactory(&element->record(), nullptr, nullptr));
    if (!w.factory) {
      Fail("a window could not be made");
      return;
    }
    for (const char* peer : kPeers) addChannel(w, peer);
    windows.push_back(std::move(w));
  };
  auto closeWindow = [&](size_t k) {
    while (!windows[k].channels.empty()) dropChannel(windows[k], 0);
    windows.erase(windows.begin() + static_cast<long>(k));
  };

  for (ProbeInstance* element : elements) openWindow(element);
  long windowsMade = static_cast<long>(windows.size()), callbackChanges = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (std::chrono::steady_clock::now() < end && !windows.empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 60));
    StressWindow& w = windows[random() % windows.size()];
    switch (random() % 4) {
      case 0: {  // a window goes and comes back
        ProbeInstance* element = w.element;
        closeWindow(static_cast<size_t>(&w - windows.data()));
        openWindow(element);
        ++windowsMade;
        break;
      }
      default: {  // a peer leaves the window and comes back
        if (w.channels.empty()) break;
        const size_t k = random() % w.channels.size();
        const std::string peer = w.channels[k]->peer();
        dropChannel(w, k);
        addChannel(w, peer);
        callbackChanges += 2;
        break;
      }
    }
  }
  producing = false;
  for (auto& t : producers) t.join();
  while (!windows.empty()) closeWindow(0);
  webrtc::RenderFactory::ResetGlobalRenderCounter();
  webrtc::VideoRenderStream::SetVideoRenderStreamMaker(nullptr);
  webrtc::SetVideoRenderDeviceMaker(nullptr);
  std::string first;
  {
    std::lock_guard<std::mutex> lock(g_failureMutex);
    first = g_firstFailure;
  }
  report({{"command", "stress_done"},
          {"paints", g_paints.load()},
          {"draws", g_draws.load()},
          {"new_draws", g_newDraws.load()},
          {"delivered", delivered.load()},
          {"windows", windowsMade},
          {"callback_changes", callbackChanges},
          {"failures", g_failures.load()},
          {"first_failure", first}});
}

class ProbeModule : public pp::Module {
 public:
  pp::Instance* CreateInstance(PP_Instance instance) override { return new ProbeInstance(instance); }
};

}  // namespace

namespace pp {
Module* CreateModule() { return new ProbeModule(); }
}  // namespace pp
