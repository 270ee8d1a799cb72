// mask_proxy_probe ASSETS MASK_JSON
//
// Runs the thread proxy's scenarios and prints one "name: value" line each (values JSON):
//   threads_during, threads_after       threads named "#m.rudi" while a renderer lives, and after it is gone
//   bad_assets_null, bad_assets_threads Create over a folder without assets, and the threads it leaves
//   statuses                            [path index, status] of A, then B, C, D queued while "m.rudi" is busy
//   cleared                             RudiMaskCleared reports after one ClearMaskAsync
//   untouched_nv12, untouched_short     an NV12 frame and a short I420 frame come back byte for byte
//   frame1_steps, frame2_steps, older_steps   the "TimeStep" of each "Update" a frame caused
//   invalid_faces                       the face nodes' enabled flags during a frame with an invalid result
//   mode_changed_untouched, next_size   a frame whose "Update" handler changed the device mode, and the next one
//   gestures                            "MouseEvent"s the mask heard for gestures 10, 13 and 12
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/Scene/Component.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "base/event.h"
#include "frame/video_frame.h"
#include "render/mask_events.h"
#include "render/rudi3r_mask_render_proxy.h"
#include "test_dot.h"

#include <dirent.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace {

int CountRenderThreads() {
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  while (dirent* entry = tasks ? readdir(tasks) : nullptr) {
    if (entry->d_name[0] == '.')
      continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    count += name == "#m.rudi";
  }
  if (tasks)
    closedir(tasks);
  return count;
}

// Records, on "m.rudi", what each frame's "Update" carries and sees; changes the device mode when asked.
class Recorder : public Component {
  RUDI3R_OBJECT(Recorder, Component)

 public:
  explicit Recorder(Context* context) : Component(context) {
    SubscribeToEvent(E_UPDATE, RUDI3R_HANDLER(Recorder, HandleUpdate));
    SubscribeToEvent(mask::E_MOUSEEVENT, RUDI3R_HANDLER(Recorder, HandleMouse));
  }
  std::vector<std::string> gestures;
  std::vector<double> steps;
  std::vector<bool> faces;
  bool changeMode = false;

 private:
  void HandleMouse(StringHash, VariantMap& data) {
    Vector2 at = data[mask::MouseEvent::P_POSITION].GetVector2();
    gestures.push_back(std::string(data[mask::MouseEvent::P_EVENT].GetString().CString()) + "@" +
                       std::to_string((int)at.x_) + "," + std::to_string((int)at.y_));
  }
  void HandleUpdate(StringHash, VariantMap& data) {
    steps.push_back(data[Update::P_TIMESTEP].GetDouble());
    faces.clear();
    for (const char* name : {"Face", "Face1"}) {
      Node* node = GetScene() ? GetScene()->GetChild(name) : nullptr;
      faces.push_back(node && node->IsEnabled());
    }
    if (changeMode) {
      changeMode = false;
      // As a script's device control would: the drawable and the mode both change.
      Graphics* graphics = GetSubsystem<Graphics>();
      graphics->GetWindow()->width_ = 320;
      graphics->GetWindow()->height_ = 240;
      graphics->SetMode(320, 240);
    }
  }
};

class Reports : public mask::Rudi3RMaskRenderObserver {
 public:
  void RudiMaskLoadStatusChanged(const std::string& path, mask::RudiMaskLoadStatus status,
                                 const mask::MaskProp*) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      statuses.push_back({path, (int)status});
    }
    if (hold) {
      hold = false;
      busy.Set();
      release.Wait(talk_base::Event::kForever);
    }
    mask::Rudi3RMaskRenderImpl* impl = proxy ? proxy->GetImplOnRenderThread() : nullptr;
    if (status == mask::RudiMaskLoaded && impl && impl->GetScene()) {
      recorder = new Recorder(impl->GetContext());
      impl->GetScene()->AddComponent(recorder, 0, LOCAL);
      // Where nothing is drawn the frame keeps the camera's bytes: a drawn frame shows by this square.
      AddTestSquare(impl, 20.0f);
    }
  }
  void RudiMaskCleared() override { ++cleared; }

  mask::Rudi3RMaskRenderThreadProxy* proxy = nullptr;
  std::mutex mutex;
  std::vector<std::pair<std::string, int>> statuses;
  int cleared = 0;
  bool hold = false;
  talk_base::Event busy{false, false};
  talk_base::Event release{false, false};
  WeakPtr<Recorder> recorder;
};

void FillFrame(webrtc::VideoFrame& frame, webrtc::VideoType type, uint32_t width, uint32_t height, uint32_t length,
               uint32_t timestamp) {
  frame.VerifyAndAllocate(length);
  frame.SetLength(length);
  frame.SetType(type);
  frame.SetWidth(width);
  frame.SetHeight(height);
  frame.SetTimeStamp(timestamp);
  for (uint32_t i = 0; i < length; ++i)
    frame.Buffer()[i] = (uint8_t)(i * 7 + 3);
}

bool Untouched(mask::Rudi3RMaskRender* renderer, webrtc::VideoType type, uint32_t length, uint32_t timestamp,
               const mask::FaceDetectResult& result) {
  webrtc::VideoFrame frame(type);
  FillFrame(frame, type, 640, 480, length, timestamp);
  std::vector<uint8_t> before(frame.Buffer(), frame.Buffer() + length);
  renderer->ProcessFrame(&frame, &result, 0);
  return frame.Width() == 640 && frame.Height() == 480 && frame.Type() == type && frame.Length() == length &&
         !memcmp(before.data(), frame.Buffer(), length);
}

std::string Steps(const std::vector<double>& steps) {
  std::string text = "[";
  for (size_t i = 0; i < steps.size(); ++i)
    text += (i ? ", " : "") + std::to_string(steps[i]);
  return text + "]";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: mask_proxy_probe ASSETS MASK_JSON\n");
    return 2;
  }
  std::string assets = argv[1], mask = argv[2];
  setvbuf(stdout, nullptr, _IOLBF, 0);

  mask::Rudi3RMaskRender* bad = mask::Rudi3RMaskRender::Create("/nonexistent-mask-assets", true, nullptr);
  printf("bad_assets_null: %s\nbad_assets_threads: %d\n", bad ? "false" : "true", CountRenderThreads());
  delete bad;

  Reports reports;
  auto* proxy = new mask::Rudi3RMaskRenderThreadProxy(&reports);
  reports.proxy = proxy;
  if (!proxy->Init(assets, true)) {
    printf("init: failed\n");
    return 1;
  }
  printf("threads_during: %d\n", CountRenderThreads());

  // "m.rudi" is held in the report of the first load while three more are queued.
  reports.hold = true;
  proxy->LoadMaskAsync(mask + "?A");
  reports.busy.Wait(talk_base::Event::kForever);
  proxy->LoadMaskAsync(mask + "?B");
  proxy->LoadMaskAsync(mask + "?C");
  proxy->LoadMaskAsync(mask);
  reports.release.Set();
  proxy->ClearMask();  // sent: everything queued before has run
  printf("statuses: [");
  for (size_t i = 0; i < reports.statuses.size(); ++i)
    printf("%s[%s, %d]", i ? ", " : "", reports.statuses[i].first == mask ? "\"D\"" :
           ("\"" + reports.statuses[i].first.substr(reports.statuses[i].first.size() - 1) + "\"").c_str(),
           reports.statuses[i].second);
  printf("]\n");

  proxy->ClearMaskAsync();
  proxy->ClearMask();
  printf("cleared: %d\n", reports.cleared);

  proxy->LoadMaskAsync(mask);
  mask::FaceDetectResult invalid;
  invalid.faces.resize(2);
  uint32_t i420 = webrtc::CalcBufferSize(webrtc::kVideoI420, 640, 480);
  printf("untouched_nv12: %s\n", Untouched(proxy, webrtc::kVideoNV12, i420, 1000, invalid) ? "true" : "false");
  printf("untouched_short: %s\n", Untouched(proxy, webrtc::kVideoI420, i420 - 1, 1000, invalid) ? "true" : "false");

  auto frame = [&](uint32_t timestamp) {
    webrtc::VideoFrame f(webrtc::kVideoI420);
    FillFrame(f, webrtc::kVideoI420, 640, 480, i420, timestamp);
    if (reports.recorder)
      reports.recorder->steps.clear();
    proxy->ProcessFrame(&f, &invalid, 0);
    return reports.recorder ? reports.recorder->steps : std::vector<double>();
  };
  printf("frame1_steps: %s\n", Steps(frame(2000)).c_str());
  printf("frame2_steps: %s\n", Steps(frame(2033)).c_str());
  printf("older_steps: %s\n", Steps(frame(1500)).c_str());
  printf("invalid_faces: [%s, %s]\n", reports.recorder && reports.recorder->faces[0] ? "true" : "false",
         reports.recorder && reports.recorder->faces[1] ? "true" : "false");

  if (reports.recorder)
    reports.recorder->changeMode = true;
  printf("mode_changed_untouched: %s\n", Untouched(proxy, webrtc::kVideoI420, i420, 1600, invalid) ? "true" : "false");
  webrtc::VideoFrame next(webrtc::kVideoI420);
  FillFrame(next, webrtc::kVideoI420, 640, 480, i420, 1700);
  std::vector<uint8_t> before(next.Buffer(), next.Buffer() + i420);
  proxy->ProcessFrame(&next, &invalid, 0);
  printf("next_size: [%u, %u]\nnext_drawn: %s\n", next.Width(), next.Height(),
         memcmp(before.data(), next.Buffer(), i420) ? "true" : "false");

  // Gestures are posted; the sent frame after them lets them through first.
  proxy->NotifyMouseEvent(10, 1.0f, 2.0f);
  proxy->NotifyMouseEvent(13, 3.0f, 4.0f);
  proxy->NotifyMouseEvent(12, 5.0f, 6.0f);
  Untouched(proxy, webrtc::kVideoNV12, i420, 1800, invalid);
  printf("gestures: [");
  for (size_t g = 0; reports.recorder && g < reports.recorder->gestures.size(); ++g)
    printf("%s\"%s\"", g ? ", " : "", reports.recorder->gestures[g].c_str());
  printf("]\n");

  // While drawing is interrupted: loads are cancelled, clears wait for the next drawn frame, frames pass.
  proxy->OnRudi_DrawInterrupted(true);
  size_t reported = reports.statuses.size();
  int clearedBefore = reports.cleared;
  proxy->LoadMaskAsync(mask);
  proxy->ClearMaskAsync();
  bool untouched = Untouched(proxy, webrtc::kVideoI420, i420, 1900, invalid);
  printf("interrupted_status: %d\ninterrupted_cleared: %d\ninterrupted_untouched: %s\n",
         reports.statuses.size() > reported ? reports.statuses.back().second : -1, reports.cleared - clearedBefore,
         untouched ? "true" : "false");
  // Drawing again: the owed clear runs first, so there is no mask left to draw.
  proxy->OnRudi_DrawInterrupted(false);
  printf("resumed_untouched: %s\n", Untouched(proxy, webrtc::kVideoI420, i420, 2000, invalid) ? "true" : "false");

  delete proxy;
  printf("threads_after: %d\n", CountRenderThreads());
  return 0;
}
