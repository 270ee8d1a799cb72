#include "frame/face_detect_result.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mask
