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
//    reports the counts;
//  - "channel": a real channel render of one peer on the element's window,
//    with window settings, statuses, avatars, glow, fades and frames as the
//    command gives them and an observer that answers a fixed viewport;
//    "channel_shown" comes once the picture has been painted;
//  - "render_window": a real render window with themes and peers as the
//    command gives them, fed through its frame callbacks;
//    "render_window_shown" once painted, with its observer's notifications;
//  - "channel_bench": the channel render's paint work timed beside anchors
//    on the element's context (channel_bench.cpp), for the benchmark.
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

#include "window/render/system_objects.h"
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
#include "base/timeutils.h"
#include "support/fake_clock.h"
#include "channel_bench.h"
#include "window/render/channel_render.h"
#include "window/render/drawing_thread.h"
#include "window/render/layoutmgr.h"
#include "window/render/window_render.h"
#include "window/render/render_mgr.h"
#include "window/render/video_render_device_opengl_postfilter.h"
#include "window/render/video_render_module.h"
#include "window/render/visual_effect_render.h"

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
    placement_.visible = !request.value("hidden", false);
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

// ---- a channel render on the window (its settings, observer, state)

// Solid pictures handed over as bitmap records, as the application would.
class Pictures {
 public:
  const voip2::Bitmap* Solid(const json& spec) {
    const uint32_t w = spec.at(0).get<uint32_t>(), h = spec.at(1).get<uint32_t>();
    const json rgba = spec.at(2);
    const uint32_t pixel = rgba.at(0).get<uint32_t>() | rgba.at(1).get<uint32_t>() << 8 |
                           rgba.at(2).get<uint32_t>() << 16 | rgba.at(3).get<uint32_t>() << 24;
    pixels_.emplace_back(static_cast<size_t>(w) * h, pixel);
    bitmaps_.push_back(std::make_unique<voip2::Bitmap>(
        voip2::Bitmap{pixels_.back().data(), static_cast<int32_t>(w), static_cast<int32_t>(h), 4ull * w * h}));
    return bitmaps_.back().get();
  }
  void Frame(const json& spec, webrtc::VideoFrame& frame) {
    const voip2::Bitmap* b = Solid(spec);
    frame.SetType(webrtc::kVideoARGB);
    frame.SetVideoData(static_cast<uint32_t>(b->length), static_cast<const uint8_t*>(b->pixels));
    frame.SetWidth(static_cast<uint32_t>(b->width));
    frame.SetHeight(static_cast<uint32_t>(b->height));
  }

 private:
  std::vector<std::vector<uint32_t>> pixels_;
  std::vector<std::unique_ptr<voip2::Bitmap>> bitmaps_;
};

std::unique_ptr<voip2::WindowSettingsInternal> MakeSettings(const json& request) {
  auto settings = std::make_unique<voip2::WindowSettings>();
  std::memset(settings.get(), 0, sizeof(voip2::WindowSettings));
  Pictures pictures;
  voip2::WindowThemeSettings& theme = settings->themes[0];
  const json images = request.value("status_images", json::array());
  for (size_t k = 0; k < images.size() && k < voip2::kThemeImageCount; ++k)
    if (!images[k].is_null()) theme.images[k] = pictures.Solid(images[k]);
  const json avatar = request.value("avatar_box", json::array({0, 0}));
  theme.avatarWidth = avatar.at(0).get<uint32_t>();
  theme.avatarHeight = avatar.at(1).get<uint32_t>();
  const json second = request.value("second_box", json::array({0, 0}));
  theme.secondItemWidth = second.at(0).get<uint32_t>();
  theme.secondItemHeight = second.at(1).get<uint32_t>();
  const json margins = request.value("margins", json::array({0, 0, 0, 0}));
  theme.marginTop = margins.at(0).get<uint32_t>();
  theme.marginBottom = margins.at(1).get<uint32_t>();
  theme.marginLeft = margins.at(2).get<uint32_t>();
  theme.marginRight = margins.at(3).get<uint32_t>();
  theme.avatarVerticalShift = request.value("shift", 0);
  settings->layoutFlags = request.value("layout_flags", 0u);
  settings->glowRadius = request.value("glow_radius", 0u);
  settings->videoBorderWidth = request.value("video_border", 0u);
  settings->avatarBorderWidth = request.value("avatar_border", 0u);
  // The decoded copy takes the pictures before they go.
  return std::make_unique<voip2::WindowSettingsInternal>(*settings);
}

// A visual effect's context from {"period", "image": [w, h], "drawn": [w, h],
// "offset": [x, y], "samples", "colours": [...], "scales": [...]}; tables
// shorter than samples repeat their last entry.
void FillEffectContext(const json& spec, voip::VisualEffectContext& context) {
  std::memset(&context, 0, sizeof(context));
  context.period = spec.value("period", 0u);
  const json image = spec.value("image", json::array({0, 0}));
  context.imageWidth = image.at(0).get<uint32_t>();
  context.imageHeight = image.at(1).get<uint32_t>();
  const json drawn = spec.value("drawn", json::array({0, 0}));
  context.drawnWidth = drawn.at(0).get<uint32_t>();
  context.drawnHeight = drawn.at(1).get<uint32_t>();
  const json offset = spec.value("offset", json::array({0, 0}));
  context.xOffset = offset.at(0).get<int32_t>();
  context.yOffset = offset.at(1).get<int32_t>();
  context.samples = spec.value("samples", 0u);
  const json colours = spec.value("colours", json::array({0u}));
  const json scales = spec.value("scales", json::array({0.0}));
  for (uint32_t i = 0; i < voip::kMaxEffectSamples; ++i) {
    context.colours[i] = colours.at(std::min<size_t>(i, colours.size() - 1)).get<uint32_t>();
    context.scales[i] = scales.at(std::min<size_t>(i, scales.size() - 1)).get<float>();
  }
}

class ChannelProbe : public webrtc::ChannelRenderObserver {
 public:
  explicit ChannelProbe(const json& request) {
    const json v = request.value("viewport", json::array({0.0, 1.0, 0.0, 1.0}));
    rect_ = webrtc::rectF{v[0].get<float>(), v[1].get<float>(), v[2].get<float>(), v[3].get<float>()};
    pad_ = request.value("pad", 0.0f);
    hovered_ = request.value("hovered", false);
  }
  void onChannelUpdated(const std::string&, unsigned, unsigned, unsigned, unsigned,
                        webrtc::VideoContent_Type) override {}
  bool onChannelDraw(const std::string&, webrtc::zhrect& r, bool& scaled, float& pad) override {
    r.rect = rect_;
    r.z = 100;
    r.hovered = hovered_;
    scaled = false;
    pad = pad_;
    return true;
  }
  void onChannelHaveFrames(const std::string&, bool have) override {
    std::lock_guard<std::mutex> lock(mutex_);
    haveFrames_.push_back(have);
  }
  void onUpdateRenderFlags(const std::string&, const webrtc::RenderFlags&) override {}
  json HaveFrames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return haveFrames_;
  }

 private:
  webrtc::rectF rect_;
  float pad_ = 0.0f;
  bool hovered_ = false;
  std::mutex mutex_;
  std::vector<bool> haveFrames_;
};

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
    if (steps_.back().first == "swap done") ++swaps_;
    cv_.notify_all();
  }
  // Waits until `more` swaps beyond those seen so far have completed.
  bool WaitSwaps(int more) {
    std::unique_lock<std::mutex> lock(mutex_);
    const long until = swaps_ + more;
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return swaps_ >= until; });
  }
  json Steps() {
    std::lock_guard<std::mutex> lock(mutex_);
    json out = json::array();
    for (auto& s : steps_) out.push_back({s.first, s.second});
    return out;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  long swaps_ = 0;
  std::vector<std::pair<std::string, long long>> steps_;
};

// Routes frames to the render window's frame callbacks and keeps its
// notifications.
class WindowObserver : public layout::RenderMgr {
 public:
  void NotifyFrameSizeChanged(void*, float aspect) override { Add({"frame_size", aspect}); }
  void NotifyVideoStreamChanged(void*, const std::string& peer, bool have) override {
    Add({"video_stream", peer, have});
  }
  void NotifyPreviewCornerChanged(void*, unsigned corner) override { Add({"preview_corner", corner}); }
  void NotifyMouseTap(void*, const std::string& peer, int32_t tap, int32_t area) override {
    Add({"tap", peer, tap, area});
  }
  void NotifyButtonPressed(void*, const std::string& peer, int32_t type) override { Add({"button", peer, type}); }
  void NotifyCameraZoomChanged(void*, float zoom) override { Add({"zoom", zoom}); }
  json Log() {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

 private:
  void Add(const json& entry) {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.push_back(entry);
  }
  std::mutex mutex_;
  json log_ = json::array();
};

class NullLayoutObserver : public layout::LayoutMgrObserver {
 public:
  void NotifyMouseTap(void*, const std::string&, voip2::MouseTap, voip2::ViewArea) override {}
  void NotifyButtonPressed(void*, const std::string&, voip::ButtonType) override {}
  void NotifyFrameSizeChanged(void*, float) override {}
  void NotifyVideoStreamChanged(void*, const std::string&, bool) override {}
  void NotifyPointOfInterestTap(void*, float, float) override {}
  void NotifyCameraZoomChanged(void*, float) override {}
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
        layout_.reset();
        renderWindow_.reset();
        windowObserver_.reset();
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
    } else if (name == "channel") {
      worker().post([this, command] { channel(command); });
    } else if (name == "render_window") {
      worker().post([this, command] { renderWindowScene(command); });
    } else if (name == "render_window_step") {
      worker().post([this, command] { renderWindowStep(command); });
    } else if (name == "layout") {
      worker().post([this, command] { layoutScene(command); });
    } else if (name == "show_many") {
      worker().post([this, command] { showMany(command); });
    } else if (name == "blur_programs") {
      worker().post([this, command] { blurPrograms(command); });
    } else if (name == "effect_frames") {
      worker().post([this, command] { effectFrames(command); });
    } else if (name == "channel_bench") {
      worker().post([this, command] { channelBench(command); });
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
    if (request.contains("effect")) window_->SetPostRenderEffectParams(request["effect"].get<std::string>());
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

  // Engine thread: the request's "items" drawn by the window's own drawing
  // streams, each at its "rect" ({"file", "type", "width", "height"} frames,
  // new each paint, or {"solid": {"size", "pixel"}} images given once), for
  // "paints" paints; the draw cycle's steps come back with "many_shown".
  void showMany(const json& request) {
    webrtc::Trace::CreateTrace();
    webrtc::Trace::SetLevelFilter(webrtc::kTraceTimer);
    webrtc::Trace::SetTraceCallback(&steps_);
    if (!window_) {
      newLoop();
      window_.reset(webrtc::RenderFactory::CreateRenderFactory(&record_, nullptr, nullptr));
    }
    if (!window_) return report({{"command", "many_failed"}, {"why", "no window"}});
    struct Shown {
      std::unique_ptr<ShowItem> item;
      unsigned stream;
      webrtc::VideoRenderCallback* sink;
      std::unique_ptr<webrtc::VideoFrame> frame = std::make_unique<webrtc::VideoFrame>();
      bool video;
    };
    std::vector<Shown> shown;
    Pictures pictures;
    std::string why;
    for (const json& spec : request.value("items", json::array())) {
      Shown s;
      s.item = std::make_unique<ShowItem>(spec);
      s.stream = static_cast<unsigned>(webrtc::RenderFactory::IncreaseGlobalRenderCounter());
      s.sink = window_->Module().AddIncomingRenderStream(s.stream, s.item.get(), "many");
      s.video = !spec.contains("solid");
      if (s.video && !LoadFrame(spec, *s.frame, why)) return report({{"command", "many_failed"}, {"why", why}});
      if (!s.video) {
        const json solid = spec["solid"];
        pictures.Frame(json::array({solid.at("size").at(0), solid.at("size").at(1),
                                    json::array({solid.at("pixel").get<uint32_t>() & 0xFF,
                                                 solid.at("pixel").get<uint32_t>() >> 8 & 0xFF,
                                                 solid.at("pixel").get<uint32_t>() >> 16 & 0xFF,
                                                 solid.at("pixel").get<uint32_t>() >> 24})}),
                       *s.frame);
        webrtc::VideoFrame copy;
        copy.CopyFrame(*s.frame);
        if (s.sink) s.sink->RenderFrame(copy);
      }
      shown.push_back(std::move(s));
    }
    for (int i = 0; i < request.value("paints", 1) && !shown.empty(); ++i) {
      for (Shown& s : shown) {
        if (!s.video || !s.sink) continue;
        webrtc::VideoFrame copy;
        copy.CopyFrame(*s.frame);
        s.sink->RenderFrame(copy);
      }
      shown.front().item->WaitPaints(1);
    }
    const bool painted = !shown.empty() && shown.front().item->WaitPaints(2);
    for (Shown& s : shown) window_->Module().DeleteIncomingRenderStream(s.stream);
    webrtc::Trace::SetTraceCallback(nullptr);
    webrtc::Trace::ReturnTrace();
    report({{"command", painted ? "many_shown" : "many_failed"}, {"steps", steps_.Steps()}});
  }

  void hide() {
    if (item_ && window_) window_->Module().DeleteIncomingRenderStream(itemStream_);
    item_.reset();
    dropChannel();
  }

  void dropChannel() {
    if (channel_) {
      channel_->StopVideoRender();
      webrtc::RenderFactory::DestroyChildRenderer(channel_);
    }
    channel_ = nullptr;
    channelSettings_.reset();
    channelProbe_.reset();
  }

  // Engine thread: a render window on this element with the request's themes,
  // its peers added in order (live, with video, connected) and their frames
  // delivered through the window's frame callbacks; then, optionally, a
  // theme change and more frames. "render_window_shown" carries the
  // observer's notifications.
  void renderWindowScene(const json& request) {
    webrtc::Trace::CreateTrace();
    webrtc::Trace::SetLevelFilter(webrtc::kTraceTimer);
    webrtc::Trace::SetTraceCallback(&steps_);
    renderWindow_.reset();
    newLoop();
    // The kit's clock stands still where the request puts it, so that fades
    // show one moment however slowly the window paints.
    if (request.contains("clock_ms")) {
      SceneClock().SetTimeNanos(request.value("clock_ms", 0ll) * talk_base::kNumNanosecsPerMillisec);
      talk_base::SetClockForTesting(&SceneClock());
      SceneClockSet() = true;
    }
    auto raw = std::make_unique<voip2::WindowSettings>();
    std::memset(raw.get(), 0, sizeof(*raw));
    const json themes = request.value("themes", json::array());
    for (size_t t = 0; t < themes.size() && t < voip2::kThemeCount; ++t) {
      voip2::WindowThemeTableEntry& e = raw->themeTable[t];
      e.layoutType = themes[t].value("layout", 0);
      e.gridType = themes[t].value("grid", 0u);
      e.stripSize = themes[t].value("strip_size", 0u);
      e.stripFraction = themes[t].value("strip_fraction", 0.0f);
      e.aspectMode = themes[t].value("aspect_mode", 0);
      e.hoverHighlight = themes[t].value("hover_highlight", 0);
    }
    raw->avatarBorderWidth = request.value("avatar_border", 0u);
    raw->layoutFlags = request.value("layout_flags", 0u);
    // Decorations: solid pictures {"size": [w, h], "pixel": 32-bit value}.
    std::vector<std::vector<uint32_t>> pictures;
    std::vector<std::unique_ptr<voip2::Bitmap>> bitmaps;
    auto picture = [&](const json& p) {
      const int w = p.at("size").at(0).get<int>(), h = p.at("size").at(1).get<int>();
      pictures.emplace_back(static_cast<size_t>(w) * h, p.at("pixel").get<uint32_t>());
      bitmaps.push_back(std::make_unique<voip2::Bitmap>(
          voip2::Bitmap{pictures.back().data(), w, h, pictures.back().size() * 4u}));
      return bitmaps.back().get();
    };
    for (const json& b : request.value("button_images", json::array()))
      raw->imageGroups[b.at("type").get<int>() & 1][b.value("state", 0) & 3] = picture(b);
    const json statusImages = request.value("status_images", json::array());
    for (size_t k = 0; k < statusImages.size() && k < voip2::kThemeImageCount; ++k)
      if (!statusImages[k].is_null()) raw->themes[0].images[k] = picture(statusImages[k]);
    if (request.contains("effect")) {
      raw->themes[0].visualEffectEnabled = 1;
      FillEffectContext(request["effect"], raw->themes[0].visualEffects[0]);
    }
    const json avatarBox = request.value("avatar_box", json::array({0, 0}));
    raw->themes[0].avatarWidth = avatarBox.at(0).get<uint32_t>();
    raw->themes[0].avatarHeight = avatarBox.at(1).get<uint32_t>();
    if (request.contains("logo")) {
      raw->themes[0].logoImage = picture(request["logo"]);
      raw->themes[0].logoValue = request["logo"].value("flags", 0);
    }
    windowObserver_ = std::make_unique<WindowObserver>();
    renderWindow_.reset(webrtc::RenderWindow::CreateRenderWindow(&record_, *windowObserver_,
                                                                 voip2::WindowSettingsInternal(*raw), &record_));
    if (!renderWindow_) return report({{"command", "render_window_failed"}, {"why", "no window"}});
    sceneFrames_.clear();
    std::string why;
    const json peers = request.value("peers", json::array());
    for (const json& peer : peers) {
      const std::string name = peer.at(0).get<std::string>();
      // A peer without a frame file sends no video.
      if (!peer.at(1).is_null()) {
        sceneFrames_.emplace_back(name, std::make_unique<webrtc::VideoFrame>());
        if (!LoadFrame(peer.at(1), *sceneFrames_.back().second, why))
          return report({{"command", "render_window_failed"}, {"why", why}});
      }
      renderWindow_->AddPeer(name, false);
      // [name, frame, {"status", "connected"}]: connected unless said.
      const json state = peer.size() > 2 ? peer[2] : json::object();
      renderWindow_->SetChannelStatus(name, webrtc::ChannelStatus(state.value("status", 7)), false, true,
                                      state.value("connected", true));
    }
    for (const json& b : request.value("buttons", json::array()))
      renderWindow_->AddButton(b.at(0).get<int32_t>(), b.at(1).get<int32_t>(), b.size() > 2 ? b[2].get<int>() : 0,
                               b.size() > 3 ? b[3].get<int>() : 0);
    if (request.value("hover", false)) {
      // The pointer over the first peer, as the render view hands it.
      const auto v = renderWindow_->Viewports();
      if (!v.empty()) {
        const webrtc::rectF t = v.begin()->second.target;
        pp::Size size;
        {
          pp::AutoLock lock(record_.contextLock);
          size = size_;
        }
        const int x = static_cast<int>((t.x0 + t.x1) / 2 * size.width()), y = static_cast<int>((t.y0 + t.y1) / 2 * size.height());
        renderWindow_->HandleMouseEvent(&record_, webrtc::kMouseOver, x, y, x, y, 0.0f);
      }
    }
    deliverScene(request.value("paints", 4));
    if (request.contains("then_theme")) {
      renderWindow_->SetTheme(request["then_theme"].get<int32_t>(), false, false);
      deliverScene(4);
    }
    bool painted = steps_.WaitSwaps(3);
    // On the real clock the peers' tiles grow into their places over the
    // animation's time, however slowly the window paints: shown means
    // settled (or 10 s gone), and painted again after.
    if (painted && !SceneClockSet()) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (SceneMoving() && std::chrono::steady_clock::now() < until) deliverScene(1);
      deliverScene(2);
      painted = steps_.WaitSwaps(2);
    }
    webrtc::Trace::SetTraceCallback(nullptr);
    webrtc::Trace::ReturnTrace();
    report({{"command", painted ? "render_window_shown" : "render_window_failed"},
            {"scene", request.value("scene", "")},
            {"steps", request.value("trace_steps", false) ? steps_.Steps() : json::array()},
            {"notifications", windowObserver_->Log()},
            {"animation", renderWindow_->AnimationRunning()},
            {"viewports", sceneViewports()}});
  }

  // Engine thread: pointer events as the render view hands them ([event, x,
  // y, x2, y2, scale]; "click" and "zoom" the page's through the engine),
  // then the clock moved on and the window painted again;
  // "render_window_stepped" carries the notifications so far.
  void renderWindowStep(const json& request) {
    if (!renderWindow_) return report({{"command", "render_window_failed"}, {"why", "no window"}});
    webrtc::Trace::CreateTrace();
    webrtc::Trace::SetLevelFilter(webrtc::kTraceTimer);
    webrtc::Trace::SetTraceCallback(&steps_);
    for (const json& st : request.value("status", json::array()))
      renderWindow_->SetChannelStatus(st.at(0).get<std::string>(), webrtc::ChannelStatus(st.at(1).get<int32_t>()),
                                      false, true, st.at(2).get<bool>());
    for (const json& e : request.value("mouse", json::array())) {
      if (e.at(0).is_string() && e.at(0) == "click") {
        renderWindow_->ExternalMouseEventClick(e.at(1).get<int>(), e.at(2).get<int>());
      } else if (e.at(0).is_string() && e.at(0) == "zoom") {
        renderWindow_->ExternalMouseEventZoom(e.at(1).get<int>(), e.at(2).get<int>(), e.at(3).get<float>());
      } else {
        auto arg = [&e](size_t i) { return e.size() > i ? e[i].get<int>() : 0; };
        renderWindow_->HandleMouseEvent(&record_, e.at(0).get<int32_t>(), arg(1), arg(2), arg(3), arg(4),
                                        e.size() > 5 ? e[5].get<float>() : 0.0f);
      }
    }
    SceneClock().AdvanceTimeMillis(request.value("advance_ms", 0));
    deliverScene(2);
    const bool painted = steps_.WaitSwaps(3);
    webrtc::Trace::SetTraceCallback(nullptr);
    webrtc::Trace::ReturnTrace();
    report({{"command", painted ? "render_window_stepped" : "render_window_failed"},
            {"step", request.value("step", "")},
            {"notifications", windowObserver_->Log()},
            {"animation", renderWindow_->AnimationRunning()},
            {"viewports", sceneViewports()}});
  }

  void deliverScene(int rounds) {
    for (int i = 0; i < rounds; ++i) {
      for (auto& frame : sceneFrames_) {
        webrtc::VideoFrame copy;
        copy.CopyFrame(*frame.second);
        windowObserver_->RenderVideoFrameI420(frame.first, copy);
      }
      steps_.WaitSwaps(1);
    }
  }

  // The clock of the render window scenes (the kit's clock from the first
  // scene that asks for one on).
  static talk_base::FakeClock& SceneClock() {
    static talk_base::FakeClock clock(1000 * talk_base::kNumNanosecsPerMillisec);
    return clock;
  }
  static std::atomic<bool>& SceneClockSet() {
    static std::atomic<bool> set{false};
    return set;
  }

  bool SceneMoving() {
    for (const auto& v : renderWindow_->Viewports())
      if (v.second.moving) return true;
    return false;
  }

  json sceneViewports() {
    json out = json::object();
    for (const auto& v : renderWindow_->Viewports())
      out[v.first] = {v.second.target.x0, v.second.target.x1, v.second.target.y0, v.second.target.y1};
    return out;
  }

  // Engine thread: the engine's layout manager with this element as its one
  // window, a peer "a" with video, the mask peer and the camera, each
  // delivering frames of its own file; "layout_shown" once painted.
  void layoutScene(const json& request) {
    webrtc::Trace::CreateTrace();
    webrtc::Trace::SetLevelFilter(webrtc::kTraceTimer);
    webrtc::Trace::SetTraceCallback(&steps_);
    layout_.reset();
    newLoop();
    layout_ = std::make_unique<layout::LayoutManagerImpl>(nullLayoutObserver_);
    auto raw = std::make_unique<voip2::WindowSettings>();
    std::memset(raw.get(), 0, sizeof(*raw));
    raw->hidePreview = request.value("hide_preview", false);
    layout_->AddWindow(&record_, voip2::WindowSettingsInternal(*raw));
    layout_->AddPeer("a", true, webrtc::kChannelStatusConnected, nullptr);
    layout_->SetVideoStatus("a", true, true);
    layout_->AddPeer("@zambrel", true, webrtc::kChannelStatusConnected, nullptr);
    layout_->SetCameraEnabled(true);
    std::map<std::string, webrtc::VideoFrame> frames;
    std::string why;
    const json given = request.value("frames", json::object());
    for (const auto& peer : given.items())
      if (!LoadFrame(peer.value(), frames[peer.key()], why)) return report({{"command", "layout_failed"}, {"why", why}});
    for (int i = 0; i < 3; ++i) {
      for (auto& frame : frames) {
        webrtc::VideoFrame copy;
        copy.CopyFrame(frame.second);
        layout_->RenderVideoFrameI420(frame.first, copy);
      }
      steps_.WaitSwaps(1);
    }
    const bool painted = steps_.WaitSwaps(3);
    json peers = layout_->WindowPeers(&record_);
    webrtc::Trace::SetTraceCallback(nullptr);
    webrtc::Trace::ReturnTrace();
    report({{"command", painted ? "layout_shown" : "layout_failed"}, {"peers", peers}});
  }

  // Engine thread, on an element without a window: the context is free.
  void channelBench(const json& request) {
    pp::Size size;
    PP_Resource context = 0;
    {
      pp::AutoLock lock(record_.contextLock);
      size = size_;
      context = context_.pp_resource();
    }
    if (window_ || !context) {
      report({{"command", "channel_bench_done"}, {"results", json::array()}});
      return;
    }
    glSetCurrentContextPPAPI(context);
    const json results = channel_bench::Run(request, static_cast<unsigned>(size.width()),
                                            static_cast<unsigned>(size.height()));
    glSetCurrentContextPPAPI(0);
    report({{"command", "channel_bench_done"}, {"results", results}});
  }

  // Engine thread, on an element without a window: the blur program of
  // every sigma in "sigmas" is built on the element's context for each
  // varying count in "varyings" (0: what GL reports); the sources go to
  // "folder" as blur_<sigma>_<varyings>.vert/.frag.
  void blurPrograms(const json& request) {
    PP_Resource context = 0;
    {
      pp::AutoLock lock(record_.contextLock);
      context = context_.pp_resource();
    }
    json results = json::array();
    if (!window_ && context) {
      glSetCurrentContextPPAPI(context);
      const std::string folder = request.value("folder", "");
      for (const json& v : request.value("varyings", json::array({0}))) {
        webrtc::OverrideMaxVaryingVectors(v.get<int>());
        const int varyings = webrtc::GetMaxVaryingVectors();
        for (const json& sigma : request.value("sigmas", json::array())) {
          const webrtc::BlurShaderSource source = webrtc::MakeBlurShaderSource(sigma.get<int>(), varyings);
          std::unique_ptr<webrtc::ShaderProgram> program(webrtc::CreateBlurShader(sigma.get<int>()));
          const std::string stem = folder + "/blur_" + std::to_string(sigma.get<int>()) + "_" + std::to_string(v.get<int>());
          std::ofstream(stem + ".vert") << source.vertex;
          std::ofstream(stem + ".frag") << source.fragment;
          results.push_back({{"sigma", sigma}, {"override", v}, {"varyings", varyings}, {"linked", program != nullptr},
                             {"pairs", source.pairs}, {"per_vertex", source.perVertex}});
        }
      }
      webrtc::OverrideMaxVaryingVectors(0);
      glSetCurrentContextPPAPI(0);
    }
    report({{"command", "blur_programs_done"}, {"results", results}});
  }

  // Engine thread: the visual effect's pictures of the request's context
  // ("context": period, image, drawn, offset, samples, colours, scales) at
  // each of "times" (ms), written raw (32-bit pixels) to "folder"/effect_<t>.rgba.
  void effectFrames(const json& request) {
    auto context = std::make_unique<voip::VisualEffectContext>();
    FillEffectContext(request.value("context", json::object()), *context);
    json results = json::array();
    const std::string folder = request.value("folder", "");
    for (const json& t : request.value("times", json::array())) {
      webrtc::VideoFrame frame;
      const bool made = webrtc::VisualEffectRender::calculateAnimationFrame(*context, t.get<unsigned>(), frame);
      if (made)
        std::ofstream(folder + "/effect_" + std::to_string(t.get<unsigned>()) + ".rgba", std::ios::binary)
            .write(reinterpret_cast<const char*>(frame.Buffer()), frame.Length());
      results.push_back({{"t", t}, {"made", made}, {"width", frame.Width()}, {"height", frame.Height()}});
    }
    report({{"command", "effect_frames_done"}, {"results", results}});
  }

  // Engine thread: one peer's channel render, set up as the request says;
  // "channel_shown" once the window painted it "paints" more times.
  void channel(const json& request) {
    if (!window_) {
      newLoop();
      window_.reset(webrtc::RenderFactory::CreateRenderFactory(&record_, nullptr, nullptr));
    }
    if (!window_) {
      report({{"command", "channel_failed"}, {"why", "no window"}});
      return;
    }
    if (item_) window_->Module().DeleteIncomingRenderStream(itemStream_);
    dropChannel();
    // The kit's clock stands still where the request puts it, so that fades
    // and pulses show one moment however slowly the window paints.
    static talk_base::FakeClock clock;
    const bool fakeTime = request.contains("clock_ms");
    if (fakeTime) {
      clock.SetTimeNanos(request.value("clock_ms", 0ll) * talk_base::kNumNanosecsPerMillisec);
      talk_base::SetClockForTesting(&clock);
    }
    channelSettings_ = MakeSettings(request);
    channelProbe_ = std::make_unique<ChannelProbe>(request);
    const std::string peer = request.value("peer", "a");
    channel_ = window_->CreateChildRenderer(peer, *channelSettings_, *channelProbe_);
    if (!channel_ || !channel_->StartVideoRender()) {
      report({{"command", "channel_failed"}, {"why", "not started"}});
      return;
    }
    channel_->SetChannelStatus(webrtc::ChannelStatus(request.value("status", 8)), request.value("audio", false),
                               request.value("video", false), request.value("connected", false));
    Pictures pictures;
    for (const json& avatar : request.value("avatars", json::array())) {
      webrtc::VideoFrame image;
      pictures.Frame(avatar.at("image"), image);
      channel_->SetImageAvatar(image, avatar.at("type").get<int32_t>());
    }
    if (request.contains("glow")) {
      const json glow = request["glow"];
      const json rgba = glow.at("rgba");
      const unsigned char color[4] = {rgba[0].get<unsigned char>(), rgba[1].get<unsigned char>(),
                                      rgba[2].get<unsigned char>(), rgba[3].get<unsigned char>()};
      channel_->SetStatusGlowEffect(color, glow.at("radius").get<unsigned>(), glow.at("softness").get<double>());
    }
    if (request.contains("fade_in")) {
      const json fade = request["fade_in"];
      channel_->FadeIn(fade.at("type").get<int32_t>(), fade.at("ms").get<unsigned>());
      if (fakeTime) clock.AdvanceTimeMillis(fade.value("at", 0));
    }
    // A hidden item counts the paints.
    item_ = std::make_unique<ShowItem>(json{{"hidden", true}});
    itemStream_ = static_cast<unsigned>(webrtc::RenderFactory::IncreaseGlobalRenderCounter());
    webrtc::VideoRenderCallback* ticker = window_->Module().AddIncomingRenderStream(itemStream_, item_.get(), "tick");
    webrtc::VideoFrame tick;
    pictures.Frame(json::array({1, 1, json::array({0, 0, 0, 0})}), tick);
    if (ticker) ticker->RenderFrame(tick);
    webrtc::VideoFrame frame;
    std::string why;
    const bool withFrames = request.contains("frame");
    if (withFrames && !LoadFrame(request["frame"], frame, why)) {
      report({{"command", "channel_failed"}, {"why", why}});
      return;
    }
    for (int i = 0; i < request.value("frames", withFrames ? 3 : 0); ++i) {
      webrtc::VideoFrame copy;
      copy.CopyFrame(frame);
      channel_->DeliverVideoFrameI420(copy);
      item_->WaitPaints(1);
    }
    const bool painted = ticker && item_->WaitPaints(3 + request.value("paints", 0));
    report({{"command", painted ? "channel_shown" : "channel_failed"},
            {"why", painted ? "" : "not painted"},
            {"have_frames", channelProbe_->HaveFrames()},
            {"video_stream", channel_->videoStreamId()}});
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
  NullLayoutObserver nullLayoutObserver_;
  std::unique_ptr<layout::LayoutManagerImpl> layout_;  // engine thread
  std::unique_ptr<WindowObserver> windowObserver_;      // engine thread, with its window
  std::unique_ptr<webrtc::RenderWindow> renderWindow_;
  std::vector<std::pair<std::string, std::unique_ptr<webrtc::VideoFrame>>> sceneFrames_;  // engine thread
  webrtc::ChannelRender* channel_ = nullptr;  // engine thread, with its settings and observer
  std::unique_ptr<voip2::WindowSettingsInternal> channelSettings_;
  std::unique_ptr<ChannelProbe> channelProbe_;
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
