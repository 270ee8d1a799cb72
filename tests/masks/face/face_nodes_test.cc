/*
 * Checks how face slots and points of interest are named, and how a name or an index is turned
 * into a position on a detected face. The lookups run on a made-up model whose coordinates reveal
 * the vertex and axis they came from, so a wrong index or a mixed-up axis shows in the numbers.
 * The failure cases each spoil one thing in a copy of that good result.
 */
#include "face/face_nodes.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace mask {
namespace {

// A valid one-slot result over a model whose vertex i is (i, 100 + i, 200 + i)
// and whose map names every model point of the table.
FaceDetectResult ModelResult() {
  FaceDetectResult r;
  std::set<std::string> points;
  for (const PoiIndex& row : poiIndexes) {
    points.insert(row.first);
    // The second name is null for a point that rests on a single vertex. The set removes names
    // shared by several rows, so each one gets one vertex.
    if (row.second) points.insert(row.second);
  }
  r.vertex_count = static_cast<int32_t>(points.size());
  uint32_t i = 0;
  for (const std::string& p : points) r.poi_map[p] = i++;
  FaceDetectResult::FaceData slot;
  slot.detected = true;
  // Coordinates are stored by axis: all x values, then all y, then all z. Vertex 2 is therefore
  // (2, 102, 202).
  for (int axis = 0; axis < 3; ++axis)
    for (int v = 0; v < r.vertex_count; ++v) slot.vertices.push_back(axis * 100.0f + v);
  r.faces = {slot};
  r.valid = true;
  return r;
}

TEST(FaceNodes, NodeNames) {
  EXPECT_STREQ("Face", FACE_NODE_NAME(0).CString());
  EXPECT_STREQ("Face1", FACE_NODE_NAME(1).CString());
  EXPECT_STREQ("Face12", FACE_NODE_NAME(12).CString());
}

TEST(FaceNodes, IndexSpaceNamesEveryPointOnce) {
  const struct {
    int index;
    const char* name;
  } cases[] = {{0, "right_eye"}, {35, "nose_bridge"}, {36, "RightEyeOuterCorner"}, {37, "RightEyeInnerCorner"},
               {40, "Forehead_1"}, {43, "LeftLipCorner"}, {46, "LowerLipRight"}, {47, "LowerLipLeft"},
               {48, nullptr}, {-1, nullptr}};
  for (const auto& c : cases) {
    const char* name = PointOfInterestName(c.index);
    if (!c.name)
      EXPECT_EQ(nullptr, name) << c.index;
    else
      EXPECT_STREQ(c.name, name) << c.index;
  }
  std::set<std::string> names;
  // Building a string from null is undefined, so every index below the size must have a name.
  // Equal counts afterwards prove that no name repeats.
  for (int i = 0; i < kPoiIndexSpaceSize; ++i) names.insert(PointOfInterestName(i));
  EXPECT_EQ(static_cast<size_t>(kPoiIndexSpaceSize), names.size());
}

TEST(FaceNodes, PointsByName) {
  const FaceDetectResult r = ModelResult();
  auto vertex = [&](const char* point) {
    const float i = static_cast<float>(r.poi_map.at(point));
    // Lookups return y with its sign turned, so the expected value does the same.
    return Rudi3R::Vector3(i, -(100 + i), 200 + i);
  };
  Rudi3R::Vector3 p;
  ASSERT_TRUE(GetPointOfInterestByName(r, 0, "mouth", p));
  // A point with two vertices lies halfway between them.
  EXPECT_EQ((vertex("RightLipCorner") + vertex("LeftLipCorner")) * 0.5f, p);
  ASSERT_TRUE(GetPointOfInterestByName(r, 0, "NoseTip", p)) << "a model point name";
  EXPECT_EQ(vertex("NoseTip"), p);
  ASSERT_TRUE(GetPointOfInterestByName(r, 0, "nose", p));
  EXPECT_EQ(vertex("NoseTip"), p);

  Rudi3R::String name("unchanged");
  ASSERT_TRUE(GetPointOfInterestByIdx(r, 0, 47, name, p));
  EXPECT_STREQ("LowerLipLeft", name.CString());
  EXPECT_EQ(vertex("LowerLipLeft"), p);
}

TEST(FaceNodes, FailedLookupsChangeNothing) {
  const FaceDetectResult good = ModelResult();
  FaceDetectResult invalid = good;
  invalid.valid = false;
  FaceDetectResult undetected = good;
  undetected.faces[0].detected = false;
  FaceDetectResult noSecond = good;
  noSecond.poi_map.erase("LeftLipCorner");
  FaceDetectResult outside = good;
  // The count itself is the first index outside the model.
  outside.poi_map["RightLipCorner"] = static_cast<uint32_t>(good.vertex_count);
  FaceDetectResult shortVertices = good;
  // Three floats would do for one vertex, but not for this model.
  shortVertices.faces[0].vertices.resize(3);
  FaceDetectResult noCount = good;
  noCount.vertex_count = 0;

  const struct {
    const char* what;
    const FaceDetectResult* result;
    unsigned face;
    const char* name;
  } cases[] = {{"invalid result", &invalid, 0, "nose"},      {"undetected slot", &undetected, 0, "nose"},
               {"no such slot", &good, 1, "nose"},           {"unknown name", &good, 0, "ears"},
               {"missing second point", &noSecond, 0, "mouth"}, {"index past the model", &outside, 0, "mouth"},
               {"too few vertices", &shortVertices, 0, "nose"}, {"no vertex count", &noCount, 0, "nose"}};
  for (const auto& c : cases) {
    // A recognisable value, so that any write by a failed lookup shows.
    Rudi3R::Vector3 p(7, 8, 9);
    EXPECT_FALSE(GetPointOfInterestByName(*c.result, c.face, c.name, p)) << c.what;
    EXPECT_EQ(Rudi3R::Vector3(7, 8, 9), p) << c.what;
  }

  Rudi3R::String name("unchanged");
  Rudi3R::Vector3 p(7, 8, 9);
  EXPECT_FALSE(GetPointOfInterestByIdx(good, 0, 48, name, p));
  EXPECT_FALSE(GetPointOfInterestByIdx(good, 0, -1, name, p));
  EXPECT_FALSE(GetPointOfInterestByIdx(undetected, 0, 4, name, p));
  EXPECT_STREQ("unchanged", name.CString());
  EXPECT_EQ(Rudi3R::Vector3(7, 8, 9), p);
}

}  // namespace
}  // namespace mask
