// effect_quad_probe: mask_render_cli's frame mode with one more effect class, "test_quad" (test_quad_effect.h),
// which the product table does not hold.
//
//   effect_quad_probe --assets DIR --mask MASK --in IN.png --out OUT.png --effects LIST.json
//                     [--frames N] [--frame-step MS] [--camera-location N] [--dump-render-path]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame_mode.h"
#include "render/rudi3r_mask_render_impl.h"
#include "test_quad_effect.h"

using namespace Rudi3R;

namespace {

const char kUsage[] =
    "usage: effect_quad_probe --assets DIR --mask MASK --in IN.png --out OUT.png --effects LIST.json\n"
    "                         [--frames N] [--frame-step MS] [--camera-location N] [--dump-render-path]\n";

}  // namespace

int main(int argc, char** argv) {
  FrameOptions options;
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
  return RunFrameMode(options);
}
