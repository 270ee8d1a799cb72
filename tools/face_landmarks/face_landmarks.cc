// dlib's own HOG face detector and its 68-point shape predictor on the luma
// of every frame of a y4m stream (4:2:0), outside the face kit: the judge of
// where a face and its nose are. Prints one line per frame:
//   FRAME FACES X30 Y30                       (or, with --box,)
//   FRAME FACES X30 Y30 LEFT TOP RIGHT BOTTOM
// with FACES the detector's count, X30 Y30 the predictor's landmark 30 (the
// nose tip) on the best face and the box the detector gave that face; -1
// for each without a face.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

namespace {

constexpr char kUsage[] = "usage: face_landmarks [--box] PREDICTOR.dat STREAM.y4m\n";

// "YUV4MPEG2 W640 H480 ...": the size; false for anything else.
bool ReadHeader(FILE* in, long* w, long* h) {
  char line[256];
  if (!std::fgets(line, sizeof line, in) || std::strncmp(line, "YUV4MPEG2 ", 10) != 0) return false;
  *w = *h = 0;
  for (char* t = std::strtok(line + 10, " \n"); t; t = std::strtok(nullptr, " \n")) {
    if (t[0] == 'W') *w = std::atol(t + 1);
    if (t[0] == 'H') *h = std::atol(t + 1);
    if (t[0] == 'C' && std::strncmp(t, "C420", 4) != 0) return false;
  }
  return *w > 0 && *h > 0 && *w <= 8192 && *h <= 8192;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (std::find(args.begin(), args.end(), "--help") != args.end()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  const bool box = !args.empty() && args[0] == "--box";
  if (box) args.erase(args.begin());
  if (args.size() != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  FILE* in = std::fopen(args[1].c_str(), "rb");
  long w = 0, h = 0;
  if (!in || !ReadHeader(in, &w, &h)) {
    std::fprintf(stderr, "face_landmarks: %s is not a 4:2:0 y4m stream\n", args[1].c_str());
    return 1;
  }
  dlib::shape_predictor predictor;
  try {
    dlib::deserialize(args[0]) >> predictor;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "face_landmarks: %s is not a shape predictor: %s\n", args[0].c_str(), e.what());
    return 1;
  }
  dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  const size_t luma = static_cast<size_t>(w * h);
  const size_t chroma = 2 * static_cast<size_t>(((w + 1) / 2) * ((h + 1) / 2));
  std::vector<unsigned char> bytes(luma + chroma);
  char tag[256];
  for (long n = 0; std::fgets(tag, sizeof tag, in); ++n) {
    if (std::strncmp(tag, "FRAME", 5) != 0 || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) {
      std::fprintf(stderr, "face_landmarks: frame %ld is short\n", n);
      return 1;
    }
    dlib::array2d<unsigned char> img(h, w);
    for (long y = 0; y < h; ++y) std::memcpy(&img[y][0], &bytes[static_cast<size_t>(y * w)], static_cast<size_t>(w));
    std::vector<dlib::rect_detection> found;
    detector(img, found, 0.0);
    if (found.empty()) {
      std::printf(box ? "%ld 0 -1 -1 -1 -1 -1 -1\n" : "%ld 0 -1 -1\n", n);
      continue;
    }
    const auto best = std::max_element(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return a.detection_confidence < b.detection_confidence;
    });
    const dlib::full_object_detection shape = predictor(img, best->rect);
    std::printf("%ld %zu %ld %ld", n, found.size(), shape.part(30).x(), shape.part(30).y());
    if (box)
      std::printf(" %ld %ld %ld %ld", best->rect.left(), best->rect.top(), best->rect.right(), best->rect.bottom());
    std::printf("\n");
  }
  return 0;
}
