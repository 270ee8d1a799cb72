// effect_quad_probe: mask_render_cli's frame mode with one more effect class, "test_quad" (test_quad_effect.h),
// which the product table does not hold.
//
//   effect_quad_probe --assets DIR --mask MASK --in IN.png --out OUT.png --effects LIST.json
//                     [--frames N] [--frame-step MS] [--camera-location N] [--face FACE.json]
//                     [--mouth MS:OPENED,...] [--dump-render-path]
//
// --mouth sends "MouthTrigger" for face 0 on the renderer's thread from the frames' "Update", once the frames' time
// has reached each MS (OPENED 1 or 0), as a mouth detector would.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Scene/Component.h"
#include "Rudi3R/Scene/Scene.h"
#include "render/mask_events.h"

#include "frame_mode.h"
#include "render/rudi3r_mask_render_impl.h"
#include "test_quad_effect.h"

using namespace Rudi3R;

namespace {

const char kUsage[] =
    "usage: effect_quad_probe --assets DIR --mask MASK --in IN.png --out OUT.png --effects LIST.json\n"
    "                         [--frames N] [--frame-step MS] [--camera-location N] [--face FACE.json]\n"
    "                         [--mouth MS:OPENED,...] [--dump-render-path]\n";

struct MouthReport {
  double at;  // seconds of frame time
  bool opened;
};

// Sends the scheduled mouth reports as the frames' time passes them. A component of the mask's scene, so that the
// scene takes it down with itself on the renderer's thread.
class MouthSender : public Component {
  RUDI3R_OBJECT(MouthSender, Component);

 public:
  MouthSender(Context* context, std::vector<MouthReport> reports) : Component(context), reports_(std::move(reports)) {
    SubscribeToEvent(E_UPDATE, RUDI3R_HANDLER(MouthSender, HandleUpdate));
  }

 private:
  void HandleUpdate(StringHash, VariantMap& data) {
    time_ += data[Update::P_TIMESTEP].GetDouble();
    while (next_ < reports_.size() && reports_[next_].at <= time_ + 1e-9) {
      VariantMap trigger;
      trigger[mask::MouthTrigger::P_NFACE] = 0;
      trigger[mask::MouthTrigger::P_OPENED] = reports_[next_++].opened;
      SendEvent(mask::E_MOUTHTRIGGER, trigger);
    }
  }

  std::vector<MouthReport> reports_;
  size_t next_ = 0;
  double time_ = 0.0;
};

bool ParseMouth(const std::string& text, std::vector<MouthReport>& reports) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    unsigned ms = 0, opened = 0;
    if (sscanf(text.substr(start, end - start).c_str(), "%u:%u", &ms, &opened) != 2) return false;
    reports.push_back(MouthReport{ms / 1000.0, opened != 0});
    start = end + 1;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  FrameOptions options;
  std::vector<MouthReport> mouth;
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--dump-render-path") == 0) {
      options.dumpRenderPath = true;
      continue;
    }
    if (i + 1 >= argc || strncmp(argv[i], "--", 2) != 0) {
      fputs(kUsage, stderr);
      return 2;
    }
    const std::string arg = argv[i], value = argv[++i];
    const unsigned number = (unsigned)strtoul(value.c_str(), nullptr, 10);
    if (arg == "--assets") options.assets = value;
    else if (arg == "--mask") options.mask = value;
    else if (arg == "--in") options.in = value;
    else if (arg == "--out") options.out = value;
    else if (arg == "--effects") options.effects = value;
    else if (arg == "--frames") options.frames = number;
    else if (arg == "--frame-step") options.frameStep = number;
    else if (arg == "--camera-location") options.location = number;
    else if (arg == "--face") options.face = value;
    else if (arg == "--mouth" && ParseMouth(value, mouth)) continue;
    else {
      fputs(kUsage, stderr);
      return 2;
    }
  }
  if (options.assets.empty() || options.mask.empty() || options.in.empty() || !options.frames) {
    fputs(kUsage, stderr);
    return 2;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  mask::Rudi3RMaskRender_SetupLogging(1, std::string());
  const Vector<mask::EffectClass> classes = ClassesWithTestQuad();
  options.effectClasses = &classes;
  if (!mouth.empty())
    options.onLoaded = [&](mask::Rudi3RMaskRenderImpl* impl) {
      impl->GetScene()->AddComponent(new MouthSender(impl->GetContext(), mouth), 0, LOCAL);
    };
  return RunFrameMode(options);
}
