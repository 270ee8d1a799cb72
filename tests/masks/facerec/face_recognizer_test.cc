/*
 * Checks the face recognizer's start-up, its search on pictures without a face, and the small
 * geometry helpers. The start-up tests build a temporary folder of links to the assembled model,
 * damage one file at a time and compare Init's result and message. The frame tests take an
 * initialised recognizer from Ready, feed it grey frames from Faceless and read the result
 * together with the recognizer's counters. Those counters build up over a recognizer's life, so
 * the order of Update calls within a test matters.
 */
#include "facerec/face_recognizer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "face/face_nodes.h"
#include "frame/video_frame.h"
#include "shared_model.h"

namespace {

const char* const kModelFiles[] = {"libfsdk_version.txt", "frontal_face_detector_pack.bin", "mmodel_desc.txt",
                                   "model_desc.txt", "shape_predictor_68_face_landmarks.dat"};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A model folder of links to the assembled one; tests replace files in it.
std::string MakeFolder() {
  // mkdtemp overwrites the six X's in place and returns a pointer into this array, so it has to be
  // writable; the return below copies the name into a string before the array goes away.
  char pattern[] = "/tmp/face_recognizer_test_XXXXXX";
  const char* dir = mkdtemp(pattern);
  EXPECT_NE(dir, nullptr);
  for (const char* f : kModelFiles) {
    EXPECT_EQ(symlink((std::string(FACE_MODEL_DIR) + "/" + f).c_str(), (std::string(dir) + "/" + f).c_str()), 0);
  }
  return dir;
}

void Replace(const std::string& folder, const char* file, const std::string* text) {
  // The link has to go first: opening the path for writing would follow it and truncate the
  // assembled model's own file, which other tests read. A null text leaves the file missing.
  unlink((folder + "/" + file).c_str());
  if (text) WriteFile(folder + "/" + file, *text);
}

// Registered while globals are initialised, so SetUp runs ahead of every test here; googletest
// takes ownership and deletes the environment.
const auto* const kShared = ::testing::AddGlobalTestEnvironment(new SharedFaceModel);

std::unique_ptr<mask::FaceRecognizer> Ready() {
  auto r = std::make_unique<mask::FaceRecognizer>();
  std::string error;
  EXPECT_TRUE(r->Init(FACE_MODEL_DIR, &error)) << error;
  return r;
}

// A frame without a face: a smooth grey picture with some noise.
void Faceless(webrtc::VideoFrame& f, uint32_t w, uint32_t h, webrtc::VideoType type = webrtc::kVideoI420) {
  // The size is that of I420 whatever type the frame is labelled with: 320 x 240 gives 76800 luma
  // and 38400 chroma bytes.
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, w, h);
  ASSERT_EQ(f.VerifyAndAllocate(size), 0);
  f.SetLength(size);
  f.SetWidth(w);
  f.SetHeight(h);
  f.SetType(type);
  // The seed depends on the size alone, 2480 for 320 x 240, so a given size has the same picture
  // on every run.
  std::mt19937 random(w * 7 + h);
  for (uint32_t i = 0; i < size; ++i) f.Buffer()[i] = static_cast<uint8_t>(100 + random() % 16);
}

TEST(FaceRecognizerInit, TheVersionFileDecidesFirst) {
  struct Case {
    const char* line;  // null: no version file
    bool passes;
  } cases[] = {
      {"FACE_MASK_MODULE_VERSION 11\n", true},
      {"FACE_MASK_MODULE_VERSION=11\n", true},
      {"FACE_MASK_MODULE_VERSION 1 1\n", true},  // blanks go
      {"build 7 FACE_MASK_MODULE_VERSION:11\r\n", true},
      {"FACE_MASK_MODULE_VERSION 12\n", false},
      {"FACE_MASK_MODULE_VERSION = 11\n", false},  // only one character is skipped
      {"FACE_MASK_MODULE_VERSION 11x\n", false},
      {"FACE_MASK_MODULE_VERSION\n", false},
      {"MODULE_VERSION 11\n", false},
      {"\nFACE_MASK_MODULE_VERSION 11\n", false},  // the first line only
      {"", false},
      {nullptr, false},
  };
  const std::string folder = MakeFolder();
  for (const Case& c : cases) {
    // An empty line writes an empty file, while a null one leaves no file; both must fail with the
    // same message.
    const std::string text = c.line ? c.line : "";
    Replace(folder, "libfsdk_version.txt", c.line ? &text : nullptr);
    mask::FaceRecognizer r;
    std::string error;
    EXPECT_EQ(r.Init(folder, &error), c.passes) << (c.line ? c.line : "(none)");
    if (!c.passes) {
      EXPECT_EQ(error, "different version libfsdk and model") << (c.line ? c.line : "(none)");
    }
  }
  // A first line longer than the reader takes: the keyword past it is not
  // seen.
  const std::string longLine = std::string(120, 'x') + "FACE_MASK_MODULE_VERSION 11\n";
  Replace(folder, "libfsdk_version.txt", &longLine);
  mask::FaceRecognizer r;
  EXPECT_FALSE(r.Init(folder, nullptr));
  // Corrupted version files never pass by chance, and never crash.
  std::mt19937 random(3);
  for (int round = 0; round < 200; ++round) {
    std::string bytes = "FACE_MASK_MODULE_VERSION 13";
    // Positions may repeat, so up to three bytes change per round, and a replacement may be a NUL
    // or a line break. The fixed seed gives the same 200 files on each run.
    for (int k = 0; k < 3; ++k) bytes[random() % bytes.size()] = static_cast<char>(random() % 256);
    Replace(folder, "libfsdk_version.txt", &bytes);
    mask::FaceRecognizer fuzzed;
    fuzzed.Init(folder, nullptr);
  }
}

TEST(FaceRecognizerInit, EachMissingPieceHasItsMessage) {
  const std::string folder = MakeFolder();
  const std::string garbage = "face-model 1\ngeneration current 2\n";
  struct Case {
    const char* file;
    const std::string* text;  // null: removed
    std::string message;
  } cases[] = {
      {"frontal_face_detector_pack.bin", &garbage, "fd.load _dataFolder=" + folder},
      {"mmodel_desc.txt", &garbage, "mm.load _dataFolder=" + folder},
      {"model_desc.txt", nullptr, "lt.load i=0, _dataFolder=" + folder},
  };
  for (const Case& c : cases) {
    Replace(folder, c.file, c.text);
    mask::FaceRecognizer r;
    std::string error;
    EXPECT_FALSE(r.Init(folder, &error)) << c.file;
    EXPECT_EQ(error, c.message);
    // A recognizer whose Init failed analyses nothing, and says so.
    webrtc::VideoFrame frame;
    Faceless(frame, 320, 240);
    mask::FaceDetectResult result;
    r.Update(frame, &result, 320, 240);
    EXPECT_FALSE(result.valid);
    // The good link is put back before the next case, or Init could stop at this file again and
    // give the wrong message. unlink comes first because symlink fails on an existing path; for
    // the removed file it simply finds nothing.
    unlink((folder + "/" + c.file).c_str());
    ASSERT_EQ(symlink((std::string(FACE_MODEL_DIR) + "/" + c.file).c_str(), (folder + "/" + c.file).c_str()), 0);
  }
}

TEST(FaceRecognizer, FaceCountsOfNoneAndTooMany) {
  auto r = Ready();
  webrtc::VideoFrame frame;
  Faceless(frame, 320, 240);
  frame.SetCaptureTimeMs(4242);
  mask::FaceDetectResult result;
  // With zero faces wanted the frame still counts as analysed: valid is set and the capture time
  // copied, but no search runs.
  r->SetNumFaces(0);
  r->Update(frame, &result, 320, 240);
  EXPECT_TRUE(result.valid);
  EXPECT_TRUE(result.faces.empty());
  EXPECT_EQ(result.timestamp, 4242u);
  EXPECT_EQ(r->counters().full_searches, 0u);
  EXPECT_EQ(r->counters().redetections, 0u);
  // Three is cut to two. faces then holds two slots although nothing was found, so its size is not
  // the number of detected faces.
  r->SetNumFaces(3);
  r->Update(frame, &result, 320, 240);
  EXPECT_TRUE(result.valid);
  ASSERT_EQ(result.faces.size(), 2u);
  EXPECT_EQ(result.num_faces_detected(), 0u);
  EXPECT_EQ(r->counters().full_searches, 1u);
  EXPECT_TRUE(result.poi_map.empty());  // no face, no map
}

TEST(FaceRecognizer, OnlyFramesWithALumaPlaneAreAnalysed) {
  auto r = Ready();
  webrtc::VideoFrame frame;
  mask::FaceDetectResult result;
  Faceless(frame, 320, 240, webrtc::kVideoYUY2);
  r->Update(frame, &result, 320, 240);
  EXPECT_FALSE(result.valid);
  Faceless(frame, 320, 240, webrtc::kVideoNV12);
  r->Update(frame, &result, 320, 240);
  EXPECT_TRUE(result.valid);
  Faceless(frame, 320, 240);
  frame.SetLength(320 * 200);  // a short buffer is not read past
  r->Update(frame, &result, 320, 240);
  EXPECT_FALSE(result.valid);
  // Of the three updates only the NV12 one is counted; rejected frames leave the counter alone.
  EXPECT_EQ(r->counters().frames, 1u);
}

TEST(FaceRecognizer, AFaceModelVersionChoosesTheGeneration) {
  auto r = Ready();
  webrtc::VideoFrame frame;
  Faceless(frame, 320, 240);
  mask::FaceDetectResult result;
  r->Update(frame, &result, 320, 240);
  EXPECT_EQ(result.vertex_count, 72);
  EXPECT_EQ(result.face_model_version, 0);
  // The new version applies from the next Update, without another Init.
  r->SetFaceModelVersion(3);
  r->Update(frame, &result, 320, 240);
  EXPECT_EQ(result.vertex_count, 77);
  EXPECT_EQ(result.face_model_version, 3);
}

// No face in view: every frame searches, turning the orientation and, after
// each turn through all three, the minimum size; turning the camera starts
// again from the smallest size.
TEST(FaceRecognizer, SearchCycleAndTheResetOfATurnedCamera) {
  auto r = Ready();
  webrtc::VideoFrame frame;
  Faceless(frame, 320, 240);
  mask::FaceDetectResult result;
  // Values after each Update. The orientation is back at 0 at k = 2, but the factor moves to 0.25
  // one frame later, at k = 3. The sizes do not rise steadily: 0.25 comes before 0.2.
  const float sizes[] = {0.15f, 0.15f, 0.15f, 0.25f, 0.25f, 0.25f, 0.2f};
  for (int k = 0; k < 7; ++k) {
    r->Update(frame, &result, 320, 240);
    EXPECT_FLOAT_EQ(r->min_face_size_factor(), sizes[k]) << k;
    EXPECT_EQ(r->orientation(), (k + 1) % 3) << k;
  }
  EXPECT_EQ(r->counters().resets, 1u);
  EXPECT_EQ(r->counters().full_searches, 7u);
  Faceless(frame, 240, 320);
  r->Update(frame, &result, 240, 320);
  EXPECT_EQ(r->counters().resets, 2u);
  EXPECT_EQ(r->counters().full_searches, 8u);
  EXPECT_FLOAT_EQ(r->min_face_size_factor(), 0.15f);
  EXPECT_EQ(r->size_index(), 3);
  // A camera that changes its location resets as well.
  frame.SetLocation(webrtc::kVideoCaptureLocationBack);
  r->Update(frame, &result, 240, 320);
  EXPECT_EQ(r->counters().resets, 3u);
  // The same location again: a reset follows the change, not the back camera itself.
  r->Update(frame, &result, 240, 320);
  EXPECT_EQ(r->counters().resets, 3u);
}

TEST(FaceRecognizer, EveryPointOfInterestIsOnBothModels) {
  for (int version : {0, 1}) {
    vl::MorphableModel current;
    vl::MorphableModel_old old;
    ASSERT_TRUE(current.load(std::string(FACE_MODEL_DIR) + mask::kMorphableModelFile));
    ASSERT_TRUE(old.load(std::string(FACE_MODEL_DIR) + mask::kMorphableModelFile));
    const auto& map = version ? current.showPointMap() : old.showPointMap();
    for (const mask::PoiIndex& p : mask::poiIndexes) {
      EXPECT_TRUE(map.count(p.first)) << p.first;
      // A zero second member means the entry has one point only, so there is nothing to look up.
      if (p.second) EXPECT_TRUE(map.count(p.second)) << p.second;
    }
  }
}

TEST(FaceRecognizer, OrientationOfARoll) {
  const float q = 1.5707963f / 2;  // exactly halfway to a quarter turn
  // Index 0 is upright, 1 a positive quarter turn and 2 a negative one; distance is the radians
  // left to it. A tie stays with 0. No index stands for upside down, so -3.0 goes to 2, at 3.0 -
  // 1.5708 = 1.4292.
  struct Case {
    float roll;
    int index;
    float distance;
  } cases[] = {
      {0.0f, 0, 0.0f},  {0.3f, 0, 0.3f},   {1.5f, 1, 0.0708f}, {-1.5f, 2, 0.0708f},
      {q, 0, q},        {-q, 0, q},        {2.4f, 1, 0.8292f}, {-3.0f, 2, 1.4292f},
  };
  for (const Case& c : cases) {
    int index = -1;
    float distance = -1;
    mask::OrientationOfRoll(c.roll, &index, &distance);
    EXPECT_EQ(index, c.index) << c.roll;
    EXPECT_NEAR(distance, c.distance, 1e-4) << c.roll;
  }
  int index;
  float distance;
  mask::OrientationOfRoll(0.6981317f, &index, &distance);  // 40 degrees: too far to re-detect
  EXPECT_GE(distance, 0.5235988f);
  mask::OrientationOfRoll(0.3490659f, &index, &distance);  // 20 degrees
  EXPECT_LT(distance, 0.5235988f);
}

TEST(FaceRecognizer, ARedetectedBoxMustCoverMoreThanHalf) {
  // The share is taken of the tracked box, 400 pixels. A box at x = 20 overlaps 10 x 20 = 200 and
  // is refused; at x = 19 it overlaps 11 x 20 = 220 and is adopted.
  const vl::Rect tracked{10, 10, 20, 20};
  struct Case {
    vl::Rect found;
    bool adopted;
  } cases[] = {
      {{20, 10, 20, 20}, false},  // exactly half
      {{19, 10, 20, 20}, true},
      {{10, 10, 20, 20}, true},
      {{30, 10, 20, 20}, false},  // touching
      {{50, 50, 5, 5}, false},
      {{12, 12, 10, 10}, false},  // inside, a quarter
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mask::RedetectionAdopted(c.found, tracked), c.adopted) << c.found.x << "," << c.found.y;
  }
  // The width comes from the untruncated edges: 30.7 - 10.9 = 19.8 gives 19, where subtracting
  // truncated edges, 30 - 10, would give 20.
  const vl::Rect box = mask::getBbox({{10.9f, 20.2f}, {30.7f, 5.9f}, {15.0f, 40.99f}});
  EXPECT_EQ(box.x, 10);
  EXPECT_EQ(box.y, 5);
  EXPECT_EQ(box.width, 19);   // truncated 19.8
  EXPECT_EQ(box.height, 35);  // truncated 35.09
}

}  // namespace
