// The renderer proofs' test dot: one red billboard of 10 pixels on the
// loaded mask's face node that follows a point of interest of face 0, so
// that where the renderer places content can be measured on its frames.
#ifndef TOOLS_MASK_RENDER_CLI_TEST_DOT_H_
#define TOOLS_MASK_RENDER_CLI_TEST_DOT_H_

#include <string>

namespace mask {
class Rudi3RMaskRenderImpl;
}

// On "m.rudi", right after a load was reported: adds the dot for the point
// of interest `poi` (a name of the face-node table, "nose" for the tip of
// the nose) to the renderer's scene. False when there is no face node.
bool AddTestDot(mask::Rudi3RMaskRenderImpl* impl, const std::string& poi);

// On "m.rudi", after a load: a red square of `size` pixels in the middle of
// the picture, a scene child of its own (no face needed). False without a
// scene.
bool AddTestSquare(mask::Rudi3RMaskRenderImpl* impl, float size);

#endif  // TOOLS_MASK_RENDER_CLI_TEST_DOT_H_
