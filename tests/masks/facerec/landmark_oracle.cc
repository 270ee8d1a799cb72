// The face tests' landmark oracle, outside the face kit: dlib's own HOG face
// detector and its 68-point shape predictor on the luma of every frame of a
// y4m stream (4:2:0). Prints one line per frame:
//   FRAME FACES X30 Y30
// with FACES the detector's count and X30 Y30 the predictor's landmark 30
// (the nose tip) on the best face, -1 -1 without one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>

namespace {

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
  if (argc != 3) {
    std::fprintf(stderr, "usage: landmark_oracle PREDICTOR.dat STREAM.y4m\n");
    return 2;
  }
  FILE* in = std::fopen(argv[2], "rb");
  long w = 0, h = 0;
  if (!in || !ReadHeader(in, &w, &h)) {
    std::fprintf(stderr, "landmark_oracle: %s is not a 4:2:0 y4m stream\n", argv[2]);
    return 1;
  }
  dlib::shape_predictor predictor;
  dlib::deserialize(argv[1]) >> predictor;
  dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  const size_t luma = static_cast<size_t>(w * h);
  const size_t chroma = 2 * static_cast<size_t>(((w + 1) / 2) * ((h + 1) / 2));
  std::vector<unsigned char> bytes(luma + chroma);
  char tag[256];
  for (long n = 0; std::fgets(tag, sizeof tag, in); ++n) {
    if (std::strncmp(tag, "FRAME", 5) != 0 || std::fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) {
      std::fprintf(stderr, "landmark_oracle: frame %ld is short\n", n);
      return 1;
    }
    dlib::array2d<unsigned char> img(h, w);
    for (long y = 0; y < h; ++y) std::memcpy(&img[y][0], &bytes[static_cast<size_t>(y * w)], static_cast<size_t>(w));
    std::vector<dlib::rect_detection> found;
    detector(img, found, 0.0);
    if (found.empty()) {
      std::printf("%ld 0 -1 -1\n", n);
      continue;
    }
    const auto best = std::max_element(found.begin(), found.end(), [](const auto& a, const auto& b) {
      return a.detection_confidence < b.detection_confidence;
    });
    const dlib::full_object_detection shape = predictor(img, best->rect);
    std::printf("%ld %zu %ld %ld\n", n, found.size(), shape.part(30).x(), shape.part(30).y());
  }
  return 0;
}
