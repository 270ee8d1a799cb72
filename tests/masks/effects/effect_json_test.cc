/*
 * Checks the readers that turn JSON arrays into floats and vectors. ReadFloatVector works on a
 * plain buffer and may leave it partly written, while the vector readers change their target only
 * on success, so a default placed there beforehand survives bad input.
 */
#include "effects/effect_json.h"

#include <gtest/gtest.h>

#include "json_text.h"

namespace mask {
namespace {

using Rudi3R::JSONValue;
using Rudi3R::Vector3;
using Rudi3R::Vector4;

JSONValue Parse(const char* text) { return ParseJsonText(text); }

TEST(EffectJsonTest, FloatVectorReadsUpToCountAndStopsAtANonNumber) {
  float out[3] = {9, 9, 9};
  EXPECT_EQ(ReadFloatVector(Parse("[1, 2, 3, 4]"), out, 3), 3u);
  EXPECT_EQ(out[2], 3.0f);
  float partial[3] = {9, 9, 9};
  // The return value is 0 even though one number was stored, so a caller must not use the buffer
  // after a 0.
  EXPECT_EQ(ReadFloatVector(Parse("[5, \"x\", 7]"), partial, 3), 0u);
  EXPECT_EQ(partial[0], 5.0f);  // stored before the bad element
  EXPECT_EQ(partial[2], 9.0f);
  EXPECT_EQ(ReadFloatVector(Parse("{\"a\": 1}"), out, 3), 0u);
  EXPECT_EQ(ReadFloatVector(Parse("[1]"), out, 3), 1u);
  // Elements past count are never looked at.
  EXPECT_EQ(ReadFloatVector(Parse("[1, 2, null]"), out, 2), 2u);
}

TEST(EffectJsonTest, VectorReadersKeepTheTargetUnlessEnoughNumbers) {
  struct Case {
    const char* json;
    // Permits one missing component, which keeps its old value: [1, 2] gives (1, 2, 7). [1] is
    // still too short.
    bool allowShort;
    bool ok;
    Vector3 expect;
  } cases[] = {
      {"[1, 2]", true, true, Vector3(1, 2, 7)},
      {"[1, 2]", false, false, Vector3(5, 6, 7)},
      {"[1, true, 3]", true, false, Vector3(5, 6, 7)},
      {"[1, 2, 3, 4]", false, true, Vector3(1, 2, 3)},
      {"[1]", true, false, Vector3(5, 6, 7)},
      {"\"1,2,3\"", true, false, Vector3(5, 6, 7)},
  };
  for (const Case& c : cases) {
    Vector3 v(5, 6, 7);
    EXPECT_EQ(ReadVector3(Parse(c.json), v, c.allowShort), c.ok) << c.json;
    EXPECT_EQ(v, c.expect) << c.json;
  }
  Vector4 colour(1, 1, 1, 1);
  // Three numbers set the colour, and the fourth component keeps its 1.
  EXPECT_TRUE(ReadVector4(Parse("[0.5, 0.25, 0]"), colour, true));
  EXPECT_EQ(colour, Vector4(0.5f, 0.25f, 0, 1));
  EXPECT_FALSE(ReadVector4(Parse("[0, 0, 0]"), colour, false));
  EXPECT_EQ(colour, Vector4(0.5f, 0.25f, 0, 1));
  Rudi3R::Vector2 v2(3, 4);
  EXPECT_FALSE(ReadVector2(Parse("[1]"), v2));
  EXPECT_TRUE(ReadVector2(Parse("[1, 2, 3]"), v2));
  EXPECT_EQ(v2, Rudi3R::Vector2(1, 2));
}

}  // namespace
}  // namespace mask
