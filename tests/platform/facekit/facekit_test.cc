/*
 * Exercises the face library from its text readers up to the pose fit, using shipped files from
 * FACE_MODEL_DIR and small ones written into temporary directories. Loader tests start from input
 * known to load, break it by hand, by cutting or by seeded random bytes, and then look at both the
 * refusal and the state left behind. The predictor is compared with dlib on the same file and
 * pixels, and the pose fit with landmarks projected from a known pose. Model vertices lie in
 * planes, x first, then y, then z, so coordinate a of vertex i is at a * n + i.
 */
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include <dlib/array2d.h>
#include <dlib/image_processing/shape_predictor.h>
#include <gtest/gtest.h>

#include "Rudi3R/Math/Quaternion.h"
#include "Rudi3R/Math/Vector3.h"
#include "facekit/desc_reader.h"
#include "facekit/face_detector.h"
#include "facekit/landmark_tracker.h"
#include "facekit/morphable_model.h"
#include "facekit/pose_fit.h"
#include "facekit/shape_predictor.h"

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string rather than an
// error, so a test that depends on the content has to check for it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// mkdtemp replaces the X's in place, so the pattern must be a writable array and not a pointer to
// a literal. A new directory per call keeps tests from overwriting each other's files; if none can
// be made, they share /tmp.
std::string TempDir() {
  char pattern[] = "/tmp/facekit_test_XXXXXX";
  const char* dir = mkdtemp(pattern);
  return dir ? dir : "/tmp";
}

// Replaces any earlier content. The stream is closed on return, so a loader called next reads the
// finished text; the loops below rely on this when they rewrite one path again and again.
void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The model file's generation sections are consistent: every index names a
// vertex, and a loaded model has the landmark vertices.
void ExpectConsistent(const vl::FaceModel& m) {
  const int n = m.getVertexCount();
  // A failed ASSERT leaves only this helper, and the calling test goes on. It must stop here
  // because the checks below take n as the bound for the indices.
  ASSERT_GE(n, vl::kLandmarkCount);
  ASSERT_EQ(m.vertices().size(), 3u * n);
  for (const auto& p : m.showPointMap()) EXPECT_LT(p.second, static_cast<uint32_t>(n)) << p.first;
  for (uint32_t t : m.triangles()) EXPECT_LT(t, static_cast<uint32_t>(n));
}

TEST(FaceModel, TheShippedMeanFaceHasTwoGenerationsSharingTheLandmarks) {
  vl::MorphableModel current;
  vl::MorphableModel_old old;
  ASSERT_TRUE(current.load(FACE_MODEL_DIR "/mmodel_desc.txt")) << current.error();
  ASSERT_TRUE(old.load(FACE_MODEL_DIR "/mmodel_desc.txt")) << old.error();
  EXPECT_EQ(current.getVertexCount(), 77);
  EXPECT_EQ(old.getVertexCount(), 72);
  ExpectConsistent(current);
  ExpectConsistent(old);
  // The two generations have different plane lengths, so the same landmark has different offsets:
  // y of landmark 0 is at 77 in the current model and at 72 in the old one. The values must be
  // equal exactly, not just close.
  for (int a = 0; a < 3; ++a) {
    for (int i = 0; i < vl::kLandmarkCount; ++i) {
      EXPECT_EQ(current.vertices()[a * 77 + i], old.vertices()[a * 72 + i]);
    }
  }
  EXPECT_FALSE(current.triangles().empty());
  // The nose tip stands out towards the viewer; the face's right eye is on
  // the left of the picture.
  const auto& map = current.showPointMap();
  // With 77 vertices the planes start at 0 for x, 77 for y and 154 for z. A smaller z is nearer to
  // the viewer.
  const auto& v = current.vertices();
  EXPECT_LT(v[2 * 77 + map.at("NoseTip")], v[2 * 77 + map.at("RightEyeOuterCorner")]);
  EXPECT_LT(v[map.at("RightEyeOuterCorner")], v[map.at("LeftEyeOuterCorner")]);
  EXPECT_LT(v[77 + map.at("Forehead_1")], v[77 + map.at("Chin")]);  // y down
}

TEST(FaceModel, RefusesBrokenFilesWithTheLine) {
  const std::string head = "face-model 1\n";
  std::string vertices;
  // 68 is the landmark count, the smallest number of vertices a generation may have. Index 67 is
  // therefore the last one allowed, and the case with point 68 is one past it.
  for (int i = 0; i < 68; ++i) vertices += "v " + std::to_string(i) + " 1 2\n";
  const std::string good = head + "generation current 68\n" + vertices + "point NoseTip 30\ntri 0 1 2\nend\n";
  vl::MorphableModel ok;
  // The unbroken text must load first; otherwise the cases below could fail for a reason they
  // share instead of the one each names.
  ASSERT_TRUE(ok.loadText(good)) << ok.error();
  struct Case {
    const char* what;
    // A std::string because one text contains a NUL: it is built with an explicit length of 13,
    // the 12 characters of the header and the NUL, where a plain literal would end before it.
    std::string text;
  } cases[] = {
      {"no header", "generation current 68\n" + vertices + "end\n"},
      {"other format", "face-model 2\ngeneration current 68\n" + vertices + "end\n"},
      {"no such generation", head + "generation old 68\n" + vertices + "end\n"},
      {"too few vertices", head + "generation current 69\n" + vertices + "end\n"},
      {"too many vertices", head + "generation current 67\n" + vertices + "end\n"},
      {"fewer than the landmarks", head + "generation current 3\nv 0 0 0\nv 0 0 0\nv 0 0 0\nend\n"},
      {"count above the limit", head + "generation current 65536\nend\n"},
      {"point past the vertices", head + "generation current 68\n" + vertices + "point NoseTip 68\nend\n"},
      {"negative index", head + "generation current 68\n" + vertices + "tri 0 -1 2\nend\n"},
      {"point named twice", head + "generation current 68\n" + vertices + "point A 1\npoint A 2\nend\n"},
      {"not a number", head + "generation current 68\n" + vertices + "v 1 2 x\nend\n"},
      {"infinite", head + "generation current 68\nv inf 0 0\n" + vertices + "end\n"},
      {"number with a tail", head + "generation current 68x\n" + vertices + "end\n"},
      {"no end", head + "generation current 68\n" + vertices},
      {"generation twice", good + "generation current 68\n" + vertices + "end\n"},
      {"unknown line", head + "generation current 68\n" + vertices + "colour red\nend\n"},
      {"text with a NUL", std::string("face-model 1\0", 13)},
  };
  for (const Case& c : cases) {
    vl::MorphableModel m;
    EXPECT_FALSE(m.loadText(c.text)) << c.what;
    EXPECT_FALSE(m.error().empty()) << c.what;
    // A refused text must leave no vertices behind, even when the bad line comes after 68 good
    // ones.
    EXPECT_EQ(m.getVertexCount(), 0) << c.what;
  }
  vl::MorphableModel m;
  EXPECT_FALSE(m.loadText(head + "generation current 68\n" + vertices + "point NoseTip 99\nend\n"));
  EXPECT_NE(m.error().find("line 71"), std::string::npos) << m.error();
}

TEST(FaceModel, TruncatedOrCorruptedFilesLoadConsistentlyOrNotAtAll) {
  const std::string text = ReadFile(FACE_MODEL_DIR "/mmodel_desc.txt");
  ASSERT_GT(text.size(), 1000u);
  // Either outcome is accepted for a cut text; what is not accepted is a model that loads with an
  // index outside its vertices. The step of 13 lets the cuts fall at varying places within the
  // lines.
  for (size_t cut = 0; cut < text.size(); cut += 13) {
    vl::MorphableModel m;
    if (m.loadText(text.substr(0, cut))) ExpectConsistent(m);
  }
  // The fixed seed makes a failing round repeatable. A byte may be replaced by itself or hit
  // twice, so a changed text can still be good, and loading is not treated as an error.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    std::string bad = text;
    for (int k = 0; k < 4; ++k) bad[random() % bad.size()] = static_cast<char>(random() % 256);
    vl::MorphableModel_old m;
    if (m.loadText(bad)) ExpectConsistent(m);
  }
}

TEST(DescReader, NamesOnlyFilesBesideTheDescription) {
  EXPECT_EQ(vl::FileBeside("/m/model_desc.txt", "p.dat"), "/m/p.dat");
  EXPECT_EQ(vl::FileBeside("model_desc.txt", "p.dat"), "./p.dat");
  // An empty result is the refusal. Names with a slash are refused along with the dot names, so a
  // description cannot lead to a file in another directory.
  for (const char* name : {"", ".", "..", "../p.dat", "/etc/passwd", "a/b"}) {
    EXPECT_EQ(vl::FileBeside("/m/model_desc.txt", name), "") << name;
  }
  float f = 0;
  long l = 0;
  EXPECT_TRUE(vl::ParseFloat("-1.5", &f));
  EXPECT_EQ(f, -1.5f);
  // The whole text has to be one finite float. The C function strtof would take the leading space,
  // \"nan\" and \"inf\", and would stop quietly before the x; 1e99 is beyond the range of a float.
  for (const char* bad : {"", "1.5x", "nan", "inf", "1e99", " 1"}) EXPECT_FALSE(vl::ParseFloat(bad, &f)) << bad;
  // The limits are inclusive bounds of 0 and 8 here, so 9 is refused; the next number has 20
  // digits and does not fit a 64-bit long at all.
  EXPECT_FALSE(vl::ParseInt("9", 0, 8, &l));
  EXPECT_FALSE(vl::ParseInt("99999999999999999999", 0, 1L << 40, &l));
}

TEST(LandmarkTracker, RefusesDescriptionsThatDoNotHoldTogether) {
  const std::string dir = TempDir();
  // The face model beside each description; no predictor is ever read.
  WriteFile(dir + "/mmodel_desc.txt", ReadFile(FACE_MODEL_DIR "/mmodel_desc.txt"));
  struct Case {
    const char* what;
    const char* text;
    // A part of the expected message, which shows that the load failed for the intended reason. In
    // the last case the predictor is missing too, yet the message must be about the face model:
    // the description names itself as one.
    const char* says;
  } cases[] = {
      {"not a description", "predictor p.dat\nface_model mmodel_desc.txt\n", "not a tracker description"},
      {"a path outside", "landmark-tracker 1\npredictor ../p.dat\nface_model mmodel_desc.txt\n",
       "not a file name beside"},
      {"no face model", "landmark-tracker 1\npredictor p.dat\n", "names no predictor or no face model"},
      {"named twice", "landmark-tracker 1\npredictor p.dat\npredictor q.dat\n", "unexpected 'predictor'"},
      {"missing predictor", "landmark-tracker 1\npredictor p.dat\nface_model mmodel_desc.txt\n",
       "cannot find predictor"},
      {"broken face model", "landmark-tracker 1\npredictor p.dat\nface_model model_desc.txt\n", "face model"},
  };
  for (const Case& c : cases) {
    WriteFile(dir + "/model_desc.txt", c.text);
    vl::LandmarkTracker tracker;
    EXPECT_FALSE(tracker.load(dir + "/model_desc.txt")) << c.what;
    EXPECT_NE(tracker.error().find(c.says), std::string::npos) << c.what << ": " << tracker.error();
    vl::Landmarks l{};
    // After a failed load, update must answer false, here even with empty images.
    EXPECT_FALSE(tracker.update(vl::ImageView(), l, vl::ImageView())) << c.what;
  }
  vl::LandmarkTracker tracker;
  EXPECT_FALSE(tracker.load(dir + "/nothing_here.txt"));
  // A predictor that is not one.
  WriteFile(dir + "/p.dat", "not a predictor at all");
  // Now p.dat exists and the face model is good, so the load gets past finding the predictor and
  // has to fail on reading it.
  WriteFile(dir + "/model_desc.txt", "landmark-tracker 1\npredictor p.dat\nface_model mmodel_desc.txt\n");
  EXPECT_FALSE(tracker.load(dir + "/model_desc.txt"));
  EXPECT_NE(tracker.error().find("cannot read predictor"), std::string::npos) << tracker.error();
}

TEST(LandmarkTracker, TruncatedOrCorruptedDescriptionsAreRefused) {
  const std::string dir = TempDir();
  WriteFile(dir + "/mmodel_desc.txt", ReadFile(FACE_MODEL_DIR "/mmodel_desc.txt"));
  // No predictor beside it: every description fails, the question is how.
  const std::string text = "# a tracker\nlandmark-tracker 1\npredictor p.dat\nface_model mmodel_desc.txt\n";
  // The bound includes the full length, so the uncut description is tried as well; it is refused
  // because p.dat does not exist.
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    WriteFile(dir + "/model_desc.txt", text.substr(0, cut));
    vl::LandmarkTracker tracker;
    EXPECT_FALSE(tracker.load(dir + "/model_desc.txt")) << cut;
    EXPECT_FALSE(tracker.error().empty()) << cut;
  }
  std::mt19937 random(11);
  for (int round = 0; round < 200; ++round) {
    std::string bad = text;
    for (int k = 0; k < 3; ++k) bad[random() % bad.size()] = static_cast<char>(random() % 256);
    WriteFile(dir + "/model_desc.txt", bad);
    vl::LandmarkTracker tracker;
    // Changes that hit only the comment line leave a well-formed description, but the missing
    // predictor still makes the load fail, so the expectation does not depend on where the bytes
    // fall.
    EXPECT_FALSE(tracker.load(dir + "/model_desc.txt"));
  }
}

TEST(FaceDetector, LoadsOnlyACascadeAndAnswersNothingWithoutOne) {
  const std::string dir = TempDir();
  WriteFile(dir + "/garbage.bin", "<?xml version=\"1.0\"?>\n<opencv_storage><x>1</x></opencv_storage>\n");
  WriteFile(dir + "/truncated.bin", ReadFile(FACE_MODEL_DIR "/frontal_face_detector_pack.bin").substr(0, 5000));
  vl::FaceDetector detector;
  EXPECT_FALSE(detector.load(dir + "/garbage.bin"));
  EXPECT_FALSE(detector.load(dir + "/truncated.bin"));
  EXPECT_FALSE(detector.load(dir + "/missing.bin"));
  std::vector<uint8_t> grey(320 * 240, 128);
  // Starts with three entries so that the check for an empty list shows detect clears old results
  // even when no cascade is loaded.
  std::vector<vl::Rect> rects(3);
  EXPECT_EQ(detector.detect(vl::ImageView(grey.data(), 320, 240), &rects, 1, 0, true), 0);
  EXPECT_TRUE(rects.empty());
  ASSERT_TRUE(detector.load(FACE_MODEL_DIR "/frontal_face_detector_pack.bin"));
  EXPECT_EQ(detector.detect(vl::ImageView(grey.data(), 320, 240), &rects, 1, 3, true), 0);  // no orientation 3
  EXPECT_EQ(detector.detect(vl::ImageView(grey.data(), 320, 240), &rects, 0, 0, true), 0);
  detector.setMinFaceSizeFactor(2.0f);
  // The factor reads back as 1, so a value of 2 is not stored as given.
  EXPECT_EQ(detector.minFaceSizeFactor(), 1.0f);
}

// A small predictor of dlib's own making: levels of random trees over random
// pixels, written by dlib. Its parts are what the predictor is made of, so a
// test can break one before writing it.
struct PredictorParts {
  // One column of x, y pairs, two numbers per point, in coordinates relative to the face box,
  // where 0 and 1 are its edges.
  dlib::matrix<float, 0, 1> initial;
  std::vector<std::vector<dlib::impl::regression_tree>> forests;
  // Indexed by level, then by pixel. The splits of a level's trees refer to positions in that
  // level's list, so an index must stay below its length.
  std::vector<std::vector<dlib::vector<float, 2>>> pixels;
};

// The same seed gives the same parts, which lets a test build them again to compare with what was
// loaded from the file.
PredictorParts RandomPredictor(unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  PredictorParts p;
  const int points = 7, levels = 3, trees = 20, depth = 3, features = 50;
  p.initial.set_size(2 * points);
  for (long i = 0; i < p.initial.size(); ++i) p.initial(i) = 0.1f + 0.8f * unit(random);
  for (int level = 0; level < levels; ++level) {
    p.forests.emplace_back();
    p.pixels.emplace_back();
    // Positions run from -0.1 to 1.1, so some pixels are sampled outside the face box.
    for (int f = 0; f < features; ++f) p.pixels.back().emplace_back(1.2f * unit(random) - 0.1f, 1.2f * unit(random) - 0.1f);
    for (int t = 0; t < trees; ++t) {
      dlib::impl::regression_tree tree;
      // A complete tree of depth 3 has 7 splits and 8 leaves. Each leaf holds 14 numbers, an x and
      // a y for the 7 points.
      for (int n = 0; n < (1 << depth) - 1; ++n) {
        // The two pixel indices and the threshold for the difference of their grey values.
        // Thresholds from -50 to 50 let the image decide the branch taken.
        tree.splits.push_back({static_cast<unsigned long>(random() % features),
                               static_cast<unsigned long>(random() % features), 100.0f * unit(random) - 50.0f});
      }
      for (int n = 0; n < (1 << depth); ++n) {
        dlib::matrix<float, 0, 1> leaf(2 * points);
        for (long i = 0; i < leaf.size(); ++i) leaf(i) = 0.1f * unit(random) - 0.05f;
        tree.leaf_values.push_back(leaf);
      }
      p.forests.back().push_back(tree);
    }
  }
  return p;
}

// Returns the path so that the call can stand inside Load. The stream is closed before the caller
// gets the path, so the file is complete by then.
std::string Written(const PredictorParts& p, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  dlib::serialize(dlib::shape_predictor(p.initial, p.forests, p.pixels), out);
  return path;
}

// Boxes inside, across the border of and far outside a noisy image; the
// points of both predictors on each.
void ExpectDlibsPoints(const dlib::shape_predictor& theirs, const vl::ShapePredictor& ours, unsigned seed) {
  // The loop below reads both results with one index, so unequal point counts must end the
  // comparison here.
  ASSERT_EQ(static_cast<unsigned long>(ours.parts()), theirs.num_parts());
  std::mt19937 random(seed);
  dlib::array2d<unsigned char> image(180, 240);
  for (long r = 0; r < image.nr(); ++r) {
    // A slope with noise on top: neighbouring pixels differ, so sampling one pixel off can change
    // a branch and with it the points.
    for (long c = 0; c < image.nc(); ++c) image[r][c] = static_cast<unsigned char>((r * 3 + c * 5 + random() % 64) % 256);
  }
  const vl::ImageView view(&image[0][0], static_cast<int>(image.nc()), static_cast<int>(image.nr()), vl::kImageGrey8,
                           static_cast<int>(image.width_step()));
  // Edges are left, top, right, bottom and belong to the box, as in dlib: 40 to 167 is 128 pixels
  // wide, and 0, 0, 239, 179 covers the whole 240 by 180 image.
  const dlib::rectangle boxes[] = {{40, 30, 167, 157}, {0, 0, 239, 179}, {-60, 100, 80, 240}, {500, 500, 600, 600},
                                   {100, 20, 131, 51}};
  std::vector<long> xy(2 * ours.parts());
  for (const dlib::rectangle& box : boxes) {
    const dlib::full_object_detection shape = theirs(image, box);
    ours.Predict(view, box.left(), box.top(), box.right(), box.bottom(), xy.data());
    for (int i = 0; i < ours.parts(); ++i) {
      // The points are whole pixels and must be equal, so the rounding has to agree with dlib's as
      // well as the arithmetic.
      EXPECT_EQ(xy[2 * i], shape.part(i).x()) << box << " point " << i;
      EXPECT_EQ(xy[2 * i + 1], shape.part(i).y()) << box << " point " << i;
    }
  }
}

TEST(ShapePredictor, GivesDlibsPointsToTheBit) {
  const std::string dir = TempDir();
  const std::string path = Written(RandomPredictor(5), dir + "/small.dat");
  dlib::shape_predictor theirs;
  std::ifstream in(path, std::ios::binary);
  dlib::deserialize(theirs, in);
  vl::ShapePredictor ours;
  std::string error;
  ASSERT_TRUE(ours.Load(path, &error)) << error;
  ExpectDlibsPoints(theirs, ours, 1);
  // The mean is the predictor's initial shape.
  const PredictorParts parts = RandomPredictor(5);
  ASSERT_EQ(ours.mean().size(), static_cast<size_t>(parts.initial.size()));
  for (long i = 0; i < parts.initial.size(); ++i) EXPECT_EQ(ours.mean()[i], parts.initial(i));

  // And the 68-point model the trackers run.
  const std::string shipped = FACE_MODEL_DIR "/shape_predictor_68_face_landmarks.dat";
  // Both predictors already hold the small model, so this also checks that a second load replaces
  // the first.
  std::ifstream model(shipped, std::ios::binary);
  dlib::deserialize(theirs, model);
  ASSERT_TRUE(ours.Load(shipped, &error)) << error;
  EXPECT_EQ(ours.parts(), vl::kLandmarkCount);
  ExpectDlibsPoints(theirs, ours, 2);
}

TEST(ShapePredictor, RefusesForestsDlibWouldReadPast) {
  const std::string dir = TempDir();
  struct Case {
    const char* what;
    // Changes the parts before dlib writes them, so the file itself is readable and only its
    // content is wrong. Lambdas without captures convert to this pointer.
    void (*breakIt)(PredictorParts&);
    const char* says;
  } cases[] = {
      {"a node past the pixels", [](PredictorParts& p) { p.forests[1][3].splits[2].idx2 = 50; },
       "compares pixels the cascade does not have"},
      {"a leaf short", [](PredictorParts& p) { p.forests[2][0].leaf_values.pop_back(); }, "not complete"},
      {"trees of two depths",
       [](PredictorParts& p) {
         // One split and two leaves make a complete tree of depth 1, so it is the mismatch with
         // the other trees' depth 3 that must be refused.
         auto& t = p.forests[0][7];
         t.splits.resize(1);
         t.leaf_values.resize(2);
       },
       "of one depth"},
      {"a leaf of another shape", [](PredictorParts& p) { p.forests[0][1].leaf_values[4].set_size(6); },
       "not a shape of the predictor's points"},
  };
  for (const Case& c : cases) {
    // Fresh parts for each case, so one case's damage does not carry over to the next.
    PredictorParts parts = RandomPredictor(9);
    c.breakIt(parts);
    vl::ShapePredictor ours;
    std::string error;
    EXPECT_FALSE(ours.Load(Written(parts, dir + "/broken.dat"), &error)) << c.what;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.what << ": " << error;
    EXPECT_TRUE(ours.empty()) << c.what;
  }
  // Cut anywhere, the file is refused; nothing is predicted from it.
  const std::string whole = ReadFile(Written(RandomPredictor(9), dir + "/whole.dat"));
  // The bound leaves out the full length, since the whole file is a valid predictor and would
  // load.
  for (size_t cut = 0; cut < whole.size(); cut += 97) {
    WriteFile(dir + "/cut.dat", whole.substr(0, cut));
    vl::ShapePredictor ours;
    std::string error;
    EXPECT_FALSE(ours.Load(dir + "/cut.dat", &error)) << cut;
    EXPECT_NE(error.find("cannot read predictor"), std::string::npos) << cut << ": " << error;
    // Marks the output so that a write by Predict would show. With no model loaded it must leave
    // the array alone.
    long xy[2] = {-1, -1};
    uint8_t pixel = 0;
    ours.Predict(vl::ImageView(&pixel, 1, 1), 0, 0, 1, 1, xy);
    EXPECT_EQ(xy[0], -1) << cut;
  }
  vl::ShapePredictor ours;
  std::string error;
  EXPECT_FALSE(ours.Load(dir + "/missing.dat", &error));
}

// The renderer places a face node at (s tx, s ty, .) with scale s and
// rotation P(-rx) Y(-ry) R(rz) in degrees, and the orthographic camera sees
// a point at (W/2 + x, H/2 - y): project the mean face that way and fit it.
TEST(PoseFit, RecoversThePoseTheRendererWouldDraw) {
  vl::MorphableModel model;
  ASSERT_TRUE(model.load(FACE_MODEL_DIR "/mmodel_desc.txt"));
  const int n = model.getVertexCount();
  const float* v = model.vertices().data();
  const int W = 320, H = 240;
  struct Pose {
    // Angles are in radians; tx and ty are in model units and are multiplied by the scale. With s
    // 0.45, tx 30 and ty -20, the face moves 13.5 pixels right and 9 down. The roll of 3.0 turns
    // it almost upside down.
    float rx, ry, rz, s, tx, ty;
  } poses[] = {{0, 0, 0, 0.4f, 0, 0},          {0.2f, -0.3f, 0.1f, 0.45f, 30, -20},
               {-0.1f, 0.25f, 1.5f, 0.5f, -40, 10}, {0.05f, 0.1f, -1.6f, 0.35f, 60, 60},
               {0, 0, 3.0f, 0.4f, 0, 0}};
  constexpr float kDeg = 57.29578f;
  for (const Pose& p : poses) {
    // Rotations do not commute, so the order of the factors and the minus signs on x and y must
    // stay as the renderer has them, or the fit would recover other angles.
    const Rudi3R::Quaternion q = Rudi3R::Quaternion(-p.rx * kDeg, 0, 0) * Rudi3R::Quaternion(0, -p.ry * kDeg, 0) *
                                 Rudi3R::Quaternion(0, 0, p.rz * kDeg);
    vl::Landmark seen[vl::kLandmarkCount];
    for (int i = 0; i < vl::kLandmarkCount; ++i) {
      // The model's y points down and the renderer's up, hence the minus on y; the picture
      // conversion below turns it back. Without a rotation or shift, a point is seen at H/2 + s *
      // y.
      const Rudi3R::Vector3 world =
          Rudi3R::Vector3(p.s * p.tx, p.s * p.ty, 0) + q * (Rudi3R::Vector3(v[i], -v[n + i], v[2 * n + i]) * p.s);
      seen[i] = vl::Landmark{W / 2.0f + world.x_, H / 2.0f - world.y_};
    }
    vl::PoseFit fit;
    ASSERT_TRUE(vl::FitWeakPerspective(seen, vl::kLandmarkCount, v, n, W, H, &fit));
    EXPECT_NEAR(fit.rx, p.rx, 1e-3);
    EXPECT_NEAR(fit.ry, p.ry, 1e-3);
    EXPECT_NEAR(fit.rz, p.rz, 1e-3);
    EXPECT_NEAR(fit.scale, p.s, 1e-4);
    EXPECT_NEAR(fit.tx, p.tx, 1e-2);
    EXPECT_NEAR(fit.ty, p.ty, 1e-2);
    EXPECT_LT(fit.rms, 1e-3);
    vl::RenderingParameters r{};
    // The window grows as the face shrinks: at scale 0.4 it is 320 / 0.4 = 800 wide and 240 / 0.4
    // = 600 high. Top is greater than bottom because y points up.
    vl::FillRenderingParameters(fit, W, H, &r);
    // The renderer's node scale: frame width over the window width.
    EXPECT_NEAR(W / (r.right - r.left), p.s, 1e-4);
    EXPECT_NEAR(H / (r.top - r.bottom), p.s, 1e-4);
    EXPECT_EQ(r.image_width, W);
    EXPECT_EQ(r.image_height, H);
  }
}

TEST(PoseFit, TheFittedShapeIsSeenWhereThePointsAre) {
  vl::MorphableModel_old model;
  ASSERT_TRUE(model.load(FACE_MODEL_DIR "/mmodel_desc.txt"));
  const int n = model.getVertexCount();
  const float* v = model.vertices().data();
  const int W = 320, H = 240;
  vl::Landmark seen[vl::kLandmarkCount];
  for (int i = 0; i < vl::kLandmarkCount; ++i) seen[i] = vl::Landmark{160 + 0.4f * v[i], 120 + 0.4f * v[n + i]};
  // Moves points 55 to 59 and 65 to 67 down by 6 pixels and leaves the rest of the mouth where it
  // was.
  for (int i = 48; i < 68; ++i) seen[i].y += (i >= 55 && i <= 59) || i >= 65 ? 6.0f : 0.0f;  // an open mouth
  vl::PoseFit fit;
  ASSERT_TRUE(vl::FitWeakPerspective(seen, vl::kLandmarkCount, v, n, W, H, &fit));
  // One rotation, scale and shift cannot move only some of the points, so the opened mouth must
  // remain as an error of the fit.
  EXPECT_GT(fit.rms, 0.5f);
  std::vector<float> shape(3 * n);
  // The caller provides room for 3 * n floats; the result has the same plane layout as the model.
  vl::FitShape(fit, seen, vl::kLandmarkCount, v, n, W, H, shape.data());
  for (int i = 0; i < vl::kLandmarkCount; ++i) {
    double p[3] = {shape[i], -shape[n + i], shape[2 * n + i]};
    // Projects the fitted shape by hand: rotate, shift, scale, then move to the picture centre.
    // Depth does not affect the position in an orthographic view, so the third row of the rotation
    // is not needed. The points must land on the landmarks, open mouth included.
    const double x = W / 2.0 + fit.scale * (fit.r[0][0] * p[0] + fit.r[0][1] * p[1] + fit.r[0][2] * p[2] + fit.tx);
    const double y = H / 2.0 - fit.scale * (fit.r[1][0] * p[0] + fit.r[1][1] * p[1] + fit.r[1][2] * p[2] + fit.ty);
    EXPECT_NEAR(x, seen[i].x, 1e-3) << i;
    EXPECT_NEAR(y, seen[i].y, 1e-3) << i;
  }
  for (int i = vl::kLandmarkCount; i < n; ++i) {
    EXPECT_EQ(shape[i], v[i]);  // the forehead and cheeks stay the mean face
  }
  vl::PoseFit none;
  // Three points are too few for a fit, and the call must say so instead of returning a pose.
  EXPECT_FALSE(vl::FitWeakPerspective(seen, 3, v, n, W, H, &none));
  vl::Landmark same[vl::kLandmarkCount];
  EXPECT_FALSE(vl::FitWeakPerspective(same, vl::kLandmarkCount, v, n, W, H, &none));  // all at one point
}

}  // namespace
