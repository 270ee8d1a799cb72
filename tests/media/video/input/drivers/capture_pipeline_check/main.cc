// capture_pipeline_check: the camera input from the outside.
//
//   capture_pipeline_check --id ID --size WxH --fps F --frames N --out-dir DIR
//                          [--aspect WxH] [--monochrome]
//                          [--still-at K] [--timeout-ms T]
//                          [--mask-engine DIR [--detect-faces] [--mask PATH [--dot POI] [--effects FILE]]]
//
// Captures through the input manager (camera on "v.capturer", capture
// buffer) until the render sink has N frames, and writes what the three
// sinks received to DIR/render.y4m, DIR/encoder.y4m and DIR/recording.y4m.
// The encoder's area is that of the --size request, whatever size the camera
// gives. --still-at K hands the K-th camera frame (from 0) on as a still
// image. Prints "<sink> <n> <w>x<h>[ still]" per frame and at the end
// "delivered render=<n> encoder=<n> recording=<n> stills=<n>". Exits 1 when
// the camera failed or the frames did not come within the time-out.
//
// --mask-engine DIR gives the capture buffer the masks library's face
// recognizer and initialises the mask engine on DIR (its "model" and
// "asset"); --detect-faces has every frame analysed without a mask, --mask
// loads one (the path of its mask.json), and --dot adds the renderer's red
// test dot at a point of interest of the face ("nose") to it once loaded; --effects adds the effect list of a JSON
// file to it (printed as "effects: ok, N in the list"). The mask observer's reports are printed as
// "mask_model <ok> <text>", "mask_render <ok>", "mask_load <status> <path>"
// and "faces <n>", and each encoder frame's face result as
// "face <n> <capture ms> <result ms> <valid> <faces> <x> <y>": landmark 30
// (the nose tip) of the first face in the frame's pixels, -1 -1 without one.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "base/event.h"
#include "capture/video_capture.h"
#include "facerec/face_recognizer_async.h"
#include "input/vie_input_manager.h"
#include "render/rudi3r_mask_render_proxy.h"
#include "frame_mode.h"
#include "test_dot.h"

namespace {

class Y4mSink : public webrtc::ViEFrameCallback, public webrtc::ViERecordingCallback {
 public:
  Y4mSink(const std::string& name, const std::string& path, unsigned wanted, talk_base::Event* done,
          bool faces = false)
      : name_(name), file_(std::fopen(path.c_str(), "wb")), wanted_(wanted), done_(done), faces_(faces) {}
  ~Y4mSink() override {
    if (file_) std::fclose(file_);
  }
  bool Ok() const { return file_ != nullptr; }
  void DeliverVideoFrameI420(webrtc::VideoFrame& frame) override { Write(frame); }
  void RecordVideoFrameI420(webrtc::VideoFrame& frame) override { Write(frame); }
  unsigned Count() {
    std::lock_guard<std::mutex> l(mutex_);
    return count_;
  }
  unsigned Stills() {
    std::lock_guard<std::mutex> l(mutex_);
    return stills_;
  }

 private:
  void Write(const webrtc::VideoFrame& frame) {
    std::lock_guard<std::mutex> l(mutex_);
    const uint32_t w = frame.Width(), h = frame.Height();
    const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
    std::printf("%s %u %ux%u%s\n", name_.c_str(), count_, w, h, frame.Still() ? " still" : "");
    if (frame.Still()) ++stills_;
    if (faces_) PrintFace(frame);
    if (frame.Length() >= size && (count_ == 0 || (w == width_ && h == height_))) {
      if (count_ == 0) std::fprintf(file_, "YUV4MPEG2 W%u H%u F30:1 Ip A1:1 C420jpeg\n", w, h);
      width_ = w;
      height_ = h;
      std::fprintf(file_, "FRAME\n");
      std::fwrite(frame.Buffer(), 1, size, file_);
    }
    if (++count_ == wanted_ && done_) done_->Set();
  }

  void PrintFace(const webrtc::VideoFrame& frame) const {
    const mask::FaceDetectResult* r = frame.FaceResult();
    float x = -1, y = -1;
    unsigned faces = r ? r->num_faces_detected() : 0;
    if (faces > 0) {
      for (const mask::FaceDetectResult::FaceData& face : r->faces) {
        const mask::RenderingParameters& rp = face.rendering_parameters;
        if (!face.detected || rp.image_width <= 0 || rp.image_height <= 0) continue;
        // The analysed image is the frame's picture, reduced.
        x = face.landmarks.points[30].x * static_cast<float>(frame.Width()) / static_cast<float>(rp.image_width);
        y = face.landmarks.points[30].y * static_cast<float>(frame.Height()) / static_cast<float>(rp.image_height);
        break;
      }
    }
    std::printf("face %u %u %u %d %u %.2f %.2f\n", count_, frame.CaptureTimeMs(), r ? r->timestamp : 0u,
                r && r->valid ? 1 : 0, faces, x, y);
  }

  const std::string name_;
  FILE* file_;
  const unsigned wanted_;
  talk_base::Event* done_;
  const bool faces_;
  std::mutex mutex_;
  unsigned count_ = 0;
  unsigned stills_ = 0;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
};

// Between the camera module and the capturer: marks one frame as a still.
class StillMarker : public webrtc::VideoCaptureModuleObserver {
 public:
  StillMarker(webrtc::VideoCaptureModuleObserver& next, long stillAt) : next_(next), stillAt_(stillAt) {}
  void OnVideoCaptureModuleStateChanged(webrtc::VideoCaptureState state) override {
    next_.OnVideoCaptureModuleStateChanged(state);
  }
  void OnVideoCaptureModuleFrame(webrtc::VideoFrame& frame) override {
    if (seen_++ == stillAt_) frame.SetStill(true);
    next_.OnVideoCaptureModuleFrame(frame);
  }
  void OnVideoCaptureModuleError(const std::string& text) override { next_.OnVideoCaptureModuleError(text); }
  void OnVideoCapturePOIStateChanged(bool on, float x, float y) override {
    next_.OnVideoCapturePOIStateChanged(on, x, y);
  }

 private:
  webrtc::VideoCaptureModuleObserver& next_;
  const long stillAt_;
  long seen_ = 0;
};

class MaskReports : public webrtc::ViEMaskObserver {
 public:
  void MaskModelInitStatusChanged(bool ok, const std::string& text) override {
    std::printf("mask_model %d %s\n", ok ? 1 : 0, text.c_str());
  }
  void MaskRenderInitStatusChanged(bool ok) override { std::printf("mask_render %d\n", ok ? 1 : 0); }
  void MaskLoadStatusChanged(const std::string& path, mask::RudiMaskLoadStatus status, const std::string&) override {
    std::printf("mask_load %d %s\n", static_cast<int>(status), path.c_str());
  }
  void MaskPropsChanged(const mask::MaskProp&) override {}
  void FaceDetectorResultChanged(unsigned faces) override { std::printf("faces %u\n", faces); }
};

// Between the renderer and the capture buffer: adds the test dot and the
// effect list to each mask loaded, on "m.rudi", before the load is reported
// on.
class DotReports : public mask::Rudi3RMaskRenderObserver {
 public:
  DotReports(const std::string& poi, const std::string& effects) : poi_(poi), effects_(effects) {}
  mask::Rudi3RMaskRender* Create(const std::string& assets, bool flag, mask::Rudi3RMaskRenderObserver* next) {
    next_ = next;
    proxy_ = new mask::Rudi3RMaskRenderThreadProxy(this);
    if (!proxy_->Init(assets, flag)) {
      delete proxy_;
      proxy_ = nullptr;
    }
    return proxy_;
  }
  void RudiMaskLoadStatusChanged(const std::string& mask, mask::RudiMaskLoadStatus status,
                                 const mask::MaskProp* props) override {
    if (status == mask::RudiMaskLoaded && !poi_.empty())
      std::printf("dot %d\n", AddTestDot(proxy_->GetImplOnRenderThread(), poi_) ? 1 : 0);
    if (status == mask::RudiMaskLoaded && !effects_.empty())
      AddEffectList(proxy_->GetImplOnRenderThread(), effects_, mask::ProductEffectClasses());
    next_->RudiMaskLoadStatusChanged(mask, status, props);
  }
  void RudiMaskCleared() override { next_->RudiMaskCleared(); }

 private:
  const std::string poi_;
  const std::string effects_;
  mask::Rudi3RMaskRenderObserver* next_ = nullptr;
  mask::Rudi3RMaskRenderThreadProxy* proxy_ = nullptr;
};

// The masks library's mask engine, its renderer's frames dotted when asked.
mask::MaskEngineFactories MaskEngine(DotReports* dot) {
  mask::MaskEngineFactories masks = mask::WithFaceRecognizerAsync(mask::MaskEngineFactories::Unavailable());
  masks.renderer = [dot](const std::string& assets, bool flag, mask::Rudi3RMaskRenderObserver* observer) {
    return dot ? dot->Create(assets, flag, observer) : mask::Rudi3RMaskRender::Create(assets, flag, observer);
  };
  return masks;
}

class StateObserver : public webrtc::ViECapturerObserver {
 public:
  explicit StateObserver(talk_base::Event* done) : done_(done) {}
  void ViECapturerStateChanged(const std::string&, webrtc::VideoCaptureState state, unsigned ms) override {
    std::printf("state %d %u\n", static_cast<int>(state), ms);
    if (state == webrtc::kVideoCaptureFailed) {
      failed_ = true;
      done_->Set();
    }
  }
  void ViECapturerError(const std::string&, const std::string& text) override {
    std::printf("error %s\n", text.c_str());
  }
  bool Failed() const { return failed_; }

 private:
  talk_base::Event* done_;
  std::atomic<bool> failed_{false};
};

int Usage() {
  std::fprintf(stderr,
               "usage: capture_pipeline_check --id ID --size WxH --fps F --frames N --out-dir DIR\n"
               "         [--aspect WxH] [--monochrome] [--still-at K] [--timeout-ms T]\n"
               "         [--mask-engine DIR [--detect-faces] [--mask PATH [--dot POI] [--effects FILE]]]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string id, size, aspect, dir, maskEngine, maskPath, dotPoi, effects;
  bool detectFaces = false;
  unsigned fps = 30, frames = 30;
  long stillAt = -1;
  bool monochrome = false;
  int timeoutMs = 15000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--id") id = value();
    else if (a == "--size") size = value();
    else if (a == "--fps") fps = static_cast<unsigned>(std::atoi(value().c_str()));
    else if (a == "--frames") frames = static_cast<unsigned>(std::atoi(value().c_str()));
    else if (a == "--out-dir") dir = value();
    else if (a == "--aspect") aspect = value();
    else if (a == "--monochrome") monochrome = true;
    else if (a == "--still-at") stillAt = std::atol(value().c_str());
    else if (a == "--timeout-ms") timeoutMs = std::atoi(value().c_str());
    else if (a == "--mask-engine") maskEngine = value();
    else if (a == "--detect-faces") detectFaces = true;
    else if (a == "--mask") maskPath = value();
    else if (a == "--dot") dotPoi = value();
    else if (a == "--effects") effects = value();
    else return Usage();
  }
  unsigned w = 0, h = 0, aw = 0, ah = 0;
  if (id.empty() || dir.empty() || frames == 0 || std::sscanf(size.c_str(), "%ux%u", &w, &h) != 2) return Usage();
  if (!aspect.empty() && std::sscanf(aspect.c_str(), "%ux%u", &aw, &ah) != 2) return Usage();
  if (maskEngine.empty() && (detectFaces || !maskPath.empty())) return Usage();
  if (maskPath.empty() && (!dotPoi.empty() || !effects.empty())) return Usage();

  talk_base::Event done(true, false);
  Y4mSink render("render", dir + "/render.y4m", frames, &done);
  Y4mSink encoder("encoder", dir + "/encoder.y4m", 0, nullptr, !maskEngine.empty());
  Y4mSink recording("recording", dir + "/recording.y4m", 0, nullptr);
  if (!render.Ok() || !encoder.Ok() || !recording.Ok()) return 1;
  StateObserver observer(&done);
  MaskReports maskReports;
  std::unique_ptr<DotReports> dot;
  if (!dotPoi.empty() || !effects.empty()) dot = std::make_unique<DotReports>(dotPoi, effects);
  std::unique_ptr<StillMarker> marker;
  int rc = 1;
  {
    webrtc::ViEInputManager input(maskEngine.empty() ? mask::MaskEngineFactories::Unavailable()
                                                     : MaskEngine(dot.get()));
    input.SetModuleFactoryForTesting(
        [&](webrtc::VideoCaptureModuleObserver& next, const char* device, webrtc::VideoCaptureDeviceType type) {
          marker = std::make_unique<StillMarker>(next, stillAt);
          return webrtc::VideoCaptureModule::CreateVideoCaptureModule(*marker, device, type, false);
        });
    if (!input.InitializeInputManager(maskEngine.empty() ? nullptr : &maskReports)) return 1;
    if (!maskEngine.empty()) {
      input.CapDev_InitializeMaskEngine(maskEngine);
      input.CapDev_SetAlwaysDetectFacePresence(detectFaces);
      if (!maskPath.empty()) input.CapDev_LoadMask(maskPath);
      // Sent after them: the engine is made before the camera starts.
      std::string model, asset, active;
      bool flag = false;
      input.CapDev_GetActiveMask(model, asset, active, flag);
    }
    input.CapDev_SetRenderSink(&render);
    input.CapDev_SetEncoderSink(&encoder);
    input.CapDev_SetRecordingSink(&recording);
    input.CapDev_SetAspectRatio(aw, ah);
    input.CapDev_EnableMonochromeMode(monochrome);
    if (input.CapDev_Create(id.c_str(), observer) != 0) {
      std::printf("no such camera %s\n", id.c_str());
      return 1;
    }
    if (input.CapDev_StartCapture(w, h, fps, 0) != 0) return 1;
    const bool arrived = done.Wait(timeoutMs) && !observer.Failed();
    input.CapDev_StopCapture();
    input.CapDev_Destroy();
    input.CapDev_SetRenderSink(nullptr);
    input.CapDev_SetEncoderSink(nullptr);
    input.CapDev_SetRecordingSink(nullptr);
    rc = arrived ? 0 : 1;
  }
  std::printf("delivered render=%u encoder=%u recording=%u stills=%u\n", render.Count(), encoder.Count(),
              recording.Count(), render.Stills());
  return rc;
}
