// The face tests' second outside oracle: dlib's own HOG face detector on a
// raw 8-bit grey picture. Prints one line per face, best first:
//   SCORE X Y WIDTH HEIGHT
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <dlib/image_processing/frontal_face_detector.h>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: hog_oracle WIDTH HEIGHT GREY_FILE\n");
    return 2;
  }
  const long w = std::atol(argv[1]), h = std::atol(argv[2]);
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return 2;
  std::ifstream in(argv[3], std::ios::binary);
  std::vector<unsigned char> bytes(static_cast<size_t>(w * h));
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    std::fprintf(stderr, "hog_oracle: short file\n");
    return 1;
  }
  dlib::array2d<unsigned char> img(h, w);
  for (long y = 0; y < h; ++y) {
    for (long x = 0; x < w; ++x) img[y][x] = bytes[static_cast<size_t>(y * w + x)];
  }
  dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
  std::vector<dlib::rect_detection> found;
  detector(img, found, 0.0);
  std::sort(found.begin(), found.end(), [](const dlib::rect_detection& a, const dlib::rect_detection& b) {
    return a.detection_confidence > b.detection_confidence;
  });
  for (const dlib::rect_detection& d : found) {
    std::printf("%.4f %ld %ld %lu %lu\n", d.detection_confidence, d.rect.left(), d.rect.top(), d.rect.width(),
                d.rect.height());
  }
  return 0;
}
