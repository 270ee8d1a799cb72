// "test_quad", an effect class only the tests and benchmarks add to the product's table: one quad drawn with an
// effect texture, so that what the texture shows (atlas cells, UV rows, mirroring, blending) can be read off the
// output picture.
//
// Keys: "texture" (an effect texture description), "pass" (render path file, default
// "RenderPaths/unlit_pass.xml"), "position" [x, y] of the quad's centre and "size" [w, h], in pixels of the frame
// with the origin at its centre and y up. Mask renderer's thread, like every effect.
#ifndef TESTS_MASKS_EFFECTS_TEST_QUAD_EFFECT_H_
#define TESTS_MASKS_EFFECTS_TEST_QUAD_EFFECT_H_

#include "effects/effect_factory.h"

// The product's classes and "test_quad".
Rudi3R::Vector<mask::EffectClass> ClassesWithTestQuad();

#endif  // TESTS_MASKS_EFFECTS_TEST_QUAD_EFFECT_H_
