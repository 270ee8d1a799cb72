// The frame mode of mask_render_cli: a PNG picture through the mask renderer's thread proxy as an I420 camera frame
// and back to a PNG.
#ifndef TOOLS_MASK_RENDER_CLI_FRAME_MODE_H_
#define TOOLS_MASK_RENDER_CLI_FRAME_MODE_H_

#include <functional>
#include <string>
#include <vector>

#include "effects/effect_factory.h"
#include "frame/face_detect_result.h"

namespace Rudi3R {
class Context;
}
namespace mask {
class Rudi3RMaskRenderImpl;
}

struct FrameOptions {
  std::string assets;
  std::string mask;   // the mask folder (its mask.json is loaded)
  std::string in;     // PNG
  std::string face;   // face result JSON (see face_json.h); none: an invalid result
  std::string out;    // PNG
  std::string dot;    // point of interest for the test dot, or empty
  unsigned maxArea = 0;
  unsigned rotation = 0;
  unsigned faceAngle = 0;
  unsigned location = 0;
  unsigned frames = 1;
  unsigned timestamp = 1000;
  unsigned frameStep = 33;  // milliseconds between the frames' timestamps
  std::string effects;      // effect list JSON added right after the load, or empty
  bool dumpRenderPath = false;  // print the default render path after the load and its effects
  // The classes the effect list's names select; null: the product's.
  const Rudi3R::Vector<mask::EffectClass>* effectClasses = nullptr;
  // When set, called on the renderer's thread right after the load (and the effect list).
  std::function<void(mask::Rudi3RMaskRenderImpl*)> onLoaded;
  // When set, the face result used instead of --face's file.
  const mask::FaceDetectResult* result = nullptr;
  // When set, receives each ProcessFrame's duration in milliseconds.
  std::vector<double>* times = nullptr;
};

// Adds the effect list of a JSON file (a list, or an object holding "effect_list") to the loaded mask, on the
// renderer's thread; prints how many effects the list holds.
bool AddEffectList(mask::Rudi3RMaskRenderImpl* renderer, const std::string& file,
                   const Rudi3R::Vector<mask::EffectClass>& classes);

// The default render path's targets and commands, as a render path file, on stdout.
void DumpRenderPath(mask::Rudi3RMaskRenderImpl* impl);

// 0 when the picture was drawn and written; prints the load status and the
// output size.
int RunFrameMode(const FrameOptions& options);

#endif  // TOOLS_MASK_RENDER_CLI_FRAME_MODE_H_
