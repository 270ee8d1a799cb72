// video_capture_check: the camera layer from the outside.
//
//   video_capture_check --list
//       prints "device <index> <name>|<unique id>" per camera and
//       "capability <w>x<h> <fps> <raw type>" per capability of each
//   video_capture_check --id ID --size WxH --fps F --frames N --out FILE.y4m [--timeout-ms T]
//       captures N frames through the capturer (thread "v.capturer") and
//       writes them as y4m (4:2:0); prints "state <state> <ms>" per report,
//       "frame <n> <w>x<h> <capture ms>" per frame and at the end
//       "captured <n>". Exits 1 when the camera failed or no frame came
//       within the time-out (default 10000 ms).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "base/event.h"
#include "base/thread.h"
#include "capture/vie_capturer.h"
#include "system_wrappers/thread_factory.h"

namespace {

// Receives the capturer's reports and frames and turns them into lines on stdout and a y4m file.
// Frames are counted under mutex_; done_ is set either when the wanted count is reached or when
// the camera reports failure, and Wait tells the two apart by failed_. The FILE stays the caller's
// to close.
class Sink : public webrtc::ViECapturerObserver, public webrtc::ViECapturerFrameCallback {
 public:
  Sink(FILE* out, unsigned wanted) : out_(out), wanted_(wanted) {}
  void ViECapturerStateChanged(const std::string&, webrtc::VideoCaptureState state, unsigned ms) override {
    std::printf("state %d %u\n", static_cast<int>(state), ms);
    std::fflush(stdout);
    if (state == webrtc::kVideoCaptureFailed) {
      failed_ = true;
      done_.Set();
    }
  }
  void ViECapturerError(const std::string&, const std::string& text) override {
    std::printf("error %s\n", text.c_str());
  }
  void OnCameraFrame(webrtc::VideoFrame& frame, bool first) override {
    std::lock_guard<std::mutex> l(mutex_);
    // Frames that arrive after the last wanted one are dropped, so the file holds at most wanted_
    // pictures and done_ is not set a second time from here.
    if (count_ >= wanted_) return;
    const uint32_t w = frame.Width(), h = frame.Height();
    const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
    // A buffer shorter than a full 4:2:0 picture is skipped without being counted; 640x480 needs
    // 460800 bytes.
    if (frame.Length() < size) return;
    // The stream header goes out once, before the first FRAME line, because its size is known only
    // when a picture has come.
    if (count_ == 0) std::fprintf(out_, "YUV4MPEG2 W%u H%u F30:1 Ip A1:1 C420\n", w, h);
    std::fprintf(out_, "FRAME\n");
    std::fwrite(frame.Buffer(), 1, size, out_);
    std::printf("frame %u %ux%u %u%s\n", count_, w, h, frame.CaptureTimeMs(), first ? " first" : "");
    if (++count_ == wanted_) done_.Set();
  }
  // Failure sets the same event as success, so a broken camera ends the wait at once instead of
  // using up the time-out.
  bool Wait(int ms) { return done_.Wait(ms) && !failed_; }
  unsigned Count() {
    std::lock_guard<std::mutex> l(mutex_);
    return count_;
  }

 private:
  FILE* out_;
  const unsigned wanted_;
  std::mutex mutex_;
  unsigned count_ = 0;
  bool failed_ = false;
  talk_base::Event done_{true, false};
};

int List() {
  std::unique_ptr<webrtc::CaptureDeviceInfo> info(
      webrtc::VideoCaptureModule::CreateDeviceInfo(webrtc::kVideoCaptureDeviceCamera));
  const uint32_t n = info->GetNumberOfDevices();
  for (uint32_t i = 0; i < n; ++i) {
    char name[256] = {0}, id[1024] = {0};
    // A device that can't be read is left out but keeps its index, so the printed indexes may have
    // gaps.
    if (info->GetDeviceUniqueId(i, name, sizeof(name), id, sizeof(id)) != 0) continue;
    std::printf("device %u %s|%s\n", i, name, id);
    const int32_t caps = info->GetNumberOfCapabilities(id);
    for (int32_t c = 0; c < caps; ++c) {
      webrtc::VideoCaptureCapability cap;
      if (info->GetCapability(id, static_cast<uint32_t>(c), cap) == 0) {
        std::printf("capability %dx%d %d %d\n", cap.width, cap.height, cap.maxFPS, cap.rawType);
      }
    }
  }
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: video_capture_check --list\n"
               "       video_capture_check --id ID --size WxH --fps F --frames N --out FILE.y4m [--timeout-ms T]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string id, size, out;
  unsigned fps = 30, frames = 30;
  int timeoutMs = 10000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Takes the next argument and moves i past it. An option at the end of the line yields an
    // empty string, which atoi turns into 0.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--list") return List();
    if (a == "--id") id = value();
    else if (a == "--size") size = value();
    else if (a == "--fps") fps = static_cast<unsigned>(std::atoi(value().c_str()));
    else if (a == "--frames") frames = static_cast<unsigned>(std::atoi(value().c_str()));
    else if (a == "--out") out = value();
    else if (a == "--timeout-ms") timeoutMs = std::atoi(value().c_str());
    else return Usage();
  }
  unsigned w = 0, h = 0;
  // Both numbers must parse: "640x480" gives 2, while "640" gives 1 and ends in the usage text.
  if (id.empty() || out.empty() || frames == 0 || std::sscanf(size.c_str(), "%ux%u", &w, &h) != 2) return Usage();
  FILE* file = std::fopen(out.c_str(), "wb");
  if (!file) return 1;
  std::unique_ptr<talk_base::Thread> thread(webrtc::CreateLibjingleThread("v.capturer"));
  thread->Start();
  Sink sink(file, frames);
  // The sink is passed twice, once as state observer and once as frame callback.
  webrtc::ViECapturer* capturer = webrtc::ViECapturer::CreateViECapture(sink, id.c_str(), *thread, &sink,
                                                                         webrtc::kVideoCaptureDeviceCamera);
  capturer->StartCapture(w, h, fps);
  const bool ok = sink.Wait(timeoutMs);
  // The capturer is stopped and destroyed before its thread stops, and the file is closed after
  // that, since OnCameraFrame writes to it.
  capturer->StopCapture();
  webrtc::ViECapturer::DestroyViECapture(capturer);
  thread->Stop();
  std::fclose(file);
  std::printf("captured %u\n", sink.Count());
  // A run that times out part way still prints the number of frames written, but exits 1.
  return ok ? 0 : 1;
}
