// The frame mode of mask_render_cli: a PNG picture through the mask renderer's thread proxy as an I420 camera frame
// and back to a PNG.
#ifndef TOOLS_MASK_RENDER_CLI_FRAME_MODE_H_
#define TOOLS_MASK_RENDER_CLI_FRAME_MODE_H_

#include <string>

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
};

// 0 when the picture was drawn and written; prints the load status and the
// output size.
int RunFrameMode(const FrameOptions& options);

#endif  // TOOLS_MASK_RENDER_CLI_FRAME_MODE_H_
