/*
 * Checks how a face result and its slots are counted, invalidated and copied, and where fields of
 * its two raw records lie in memory. Small builders make the inputs, and byte patterns stand in
 * for record contents so that a kept record can be told from a copied one. The assignments under
 * test go into destinations that already hold data, because what survives there depends on the
 * source's valid flag and, slot by slot, on its detected flag.
 */
#include "frame/face_detect_result.h"

#include <gtest/gtest.h>

#include <cstring>

namespace mask {
namespace {

FaceDetectResult::FaceData Slot(bool detected, std::vector<float> vertices) {
  FaceDetectResult::FaceData slot;
  slot.detected = detected;
  slot.vertices = std::move(vertices);
  return slot;
}

FaceDetectResult TwoFaces() {
  FaceDetectResult r;
  r.valid = true;
  r.timestamp = 1234;
  r.vertex_count = 1;
  r.face_model_version = 1;
  r.poi_map = {{"nose", 0}};
  r.faces = {Slot(true, {1, 2, 3}), Slot(true, {4, 5, 6})};
  return r;
}

TEST(FaceDetectResult, CountsOnlyDetectedSlotsOfAValidResult) {
  FaceDetectResult r;
  EXPECT_EQ(0u, r.num_faces_detected());
  r.faces = {Slot(true, {}), Slot(false, {}), Slot(true, {})};
  EXPECT_EQ(0u, r.num_faces_detected()) << "not valid yet";
  r.valid = true;
  EXPECT_EQ(2u, r.num_faces_detected());
  r.Invalidate();
  EXPECT_EQ(0u, r.num_faces_detected());
  // Raising valid again by hand separates the two causes of a zero count: a cleared valid flag
  // alone would let the two slots count again here.
  r.valid = true;
  EXPECT_EQ(0u, r.num_faces_detected()) << "Invalidate clears every detected flag";
  EXPECT_EQ(3u, r.faces.size()) << "slots are kept";
}

TEST(FaceDetectResult, CopyingAnInvalidResultKeepsOlderDataUndetected) {
  FaceDetectResult dst = TwoFaces();
  FaceDetectResult invalid;
  invalid.timestamp = 99;
  dst = invalid;
  EXPECT_FALSE(dst.valid);
  // The source's 99 is not taken over, so after such a copy the timestamp still belongs to the
  // older data that was kept.
  EXPECT_EQ(1234u, dst.timestamp);
  ASSERT_EQ(2u, dst.faces.size());
  EXPECT_FALSE(dst.faces[0].detected);
  EXPECT_FALSE(dst.faces[1].detected);
  EXPECT_EQ((std::vector<float>{4, 5, 6}), dst.faces[1].vertices);
  EXPECT_EQ(1u, dst.poi_map.count("nose"));
}

TEST(FaceDetectResult, CopyingAValidResultTakesItsSlotsAndMap) {
  FaceDetectResult dst = TwoFaces();
  FaceDetectResult src;
  src.valid = true;
  src.timestamp = 7;
  src.vertex_count = 2;
  src.faces = {Slot(false, {})};
  dst = src;
  EXPECT_TRUE(dst.valid);
  EXPECT_EQ(7u, dst.timestamp);
  EXPECT_EQ(2, dst.vertex_count);
  // The source left this at its default, and that 0 replaces the 1 from TwoFaces.
  EXPECT_EQ(0, dst.face_model_version);
  EXPECT_TRUE(dst.poi_map.empty()) << "an empty map replaces the old one";
  ASSERT_EQ(1u, dst.faces.size());
  EXPECT_FALSE(dst.faces[0].detected);
  EXPECT_TRUE(dst.faces[0].vertices.empty()) << "an undetected source slot empties the vertices";
  EXPECT_EQ(0u, dst.num_faces_detected());

  FaceDetectResult copy(TwoFaces());
  EXPECT_EQ(2u, copy.num_faces_detected());
  EXPECT_EQ((std::vector<float>{1, 2, 3}), copy.faces[0].vertices);
}

// Fills a record with a byte pattern no default or partial copy reproduces.
template <typename Record>
Record Pattern(uint8_t seed) {
  Record r;
  uint8_t bytes[sizeof(Record)];
  // The step 7 shares no factor with 256, so the bytes repeat only after 256 positions. Seed 3
  // gives 3, 10, 17 and seed 5 gives 5, 12, 19, so two small seeds differ at every byte.
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
  std::memcpy(&r, bytes, sizeof r);
  return r;
}

// Compares bits rather than values, since patterned floats may be NaN, which never equals itself
// under ==.
template <typename Record>
bool SameBytes(const Record& a, const Record& b) {
  return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

TEST(FaceDetectResult, SlotRecordsFollowTheDetectedFlag) {
  FaceDetectResult::FaceData fresh;
  EXPECT_EQ(0, fresh.landmarks.box.x);
  EXPECT_EQ(0, fresh.landmarks.box.width);

  FaceDetectResult::FaceData src = Slot(true, {1, 2, 3});
  src.landmarks = Pattern<Landmarks>(3);
  src.rendering_parameters = Pattern<RenderingParameters>(5);
  FaceDetectResult::FaceData dst(src);
  EXPECT_TRUE(SameBytes(src.landmarks, dst.landmarks));
  EXPECT_TRUE(SameBytes(src.rendering_parameters, dst.rendering_parameters));

  FaceDetectResult::FaceData undetected = Slot(false, {9});
  undetected.landmarks = Pattern<Landmarks>(11);
  undetected.rendering_parameters = Pattern<RenderingParameters>(13);
  // At this point dst holds src's records, so patterns 11 and 13 would show up below if they were
  // copied.
  dst = undetected;
  EXPECT_FALSE(dst.detected);
  EXPECT_TRUE(dst.vertices.empty());
  EXPECT_TRUE(SameBytes(src.landmarks, dst.landmarks)) << "an undetected source keeps this slot's records";
  EXPECT_TRUE(SameBytes(src.rendering_parameters, dst.rendering_parameters));

  FaceDetectResult valid;
  valid.valid = true;
  valid.faces = {undetected, src};
  FaceDetectResult whole = TwoFaces();
  whole.faces[0].landmarks = Pattern<Landmarks>(17);
  whole = valid;
  EXPECT_TRUE(SameBytes(Pattern<Landmarks>(17), whole.faces[0].landmarks)) << "slot 0 undetected in the source";
  EXPECT_TRUE(whole.faces[0].vertices.empty());
  EXPECT_TRUE(SameBytes(src.rendering_parameters, whole.faces[1].rendering_parameters));
}

TEST(FaceDetectResult, RecordFieldsSitAtTheKitOffsets) {
  Landmarks lm;
  lm.points[67].y = 1.5f;
  lm.box = {1, 2, 3, 4};
  lm.confidence = 0.25f;
  uint8_t bytes[Landmarks::kSize];
  std::memcpy(bytes, &lm, sizeof bytes);
  float f;
  int32_t i;
  // Points take 8 bytes with y in the second half, so point 67 has its y at 540 and the box
  // follows at 544.
  std::memcpy(&f, bytes + 67 * 8 + 4, 4);
  EXPECT_EQ(1.5f, f);
  std::memcpy(&i, bytes + 544 + 12, 4);
  EXPECT_EQ(4, i);
  std::memcpy(&f, bytes + 588, 4);
  EXPECT_EQ(0.25f, f);

  RenderingParameters rp;
  rp.left = -2;
  rp.right = 3;
  rp.bottom = 1;
  rp.top = 5;
  rp.rotation_z = 0.5f;
  // Width is right minus left, 3 - (-2) = 5, and height is top minus bottom, 5 - 1 = 4.
  EXPECT_EQ(5.0f, rp.window_width());
  EXPECT_EQ(4.0f, rp.window_height());
  EXPECT_EQ(0.5f, rp.roll());
}

TEST(FaceDetectResult, VerticesArePlanar) {
  FaceDetectResult::FaceData slot = Slot(true, {10, 11, 20, 21, 30, 31});
  float v[3] = {-1, -1, -1};
  // With a count of 2 the values lie as 10 11, 20 21, 30 31, so vertex 1 is read from indexes 1, 3
  // and 5.
  ASSERT_TRUE(slot.Vertex(2, 1, v));
  EXPECT_EQ(11, v[0]);
  EXPECT_EQ(21, v[1]);
  EXPECT_EQ(31, v[2]);
  EXPECT_FALSE(slot.Vertex(2, 2, v));
  EXPECT_FALSE(slot.Vertex(3, 0, v)) << "fewer values than the count claims";
  EXPECT_FALSE(slot.Vertex(0, 0, v));
  EXPECT_EQ(11, v[0]) << "a failed read leaves the output";
}

}  // namespace
}  // namespace mask
