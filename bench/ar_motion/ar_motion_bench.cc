// The AR environment's motion estimate per 640x480 frame pair, beside the
// usual outside way of getting the same answer: corners found by OpenCV's
// goodFeaturesToTrack, tracked by calcOpticalFlowPyrLK and fitted by
// estimateAffinePartial2D. Both run on one thread over the same pairs in the
// same process; the ratio is OpenCV's time over ours (above 1: we are
// faster). Each warp's estimate error against the applied warp is printed
// for both.
//
//   ar_motion_bench [--image PATH] [--rounds N]
//
// The picture defaults to astronaut.png of python3-skimage when installed,
// else a generated texture; it is cropped to 4:3 and scaled to 640x480.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "ar/ar_environment.h"
#include "frame/video_frame.h"

namespace {

// Picture crops to a fixed 4:3 and then scales to this size, so another aspect ratio here would
// stretch the picture.
constexpr int kW = 640, kH = 480;
constexpr char kDefaultImage[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

// Maps a point of the first picture to the second about the image centre: x2 - c = scale * (x1 -
// c) + d, in pixels. Warped applies it and PrintError inverts it.
struct Warp {
  const char* label;
  double scale, dx, dy;
};
const Warp kWarps[] = {
    {"shift 8,-4", 1.0, 8, -4},
    {"shift 12,0", 1.0, 12, 0},
    {"scale 1.04", 1.04, 0, 0},
    {"scale 0.96 shift -6,5", 0.96, -6, 5},
};

// Inverse of x2 = s x1 + d about the centre: the direction both estimates
// are reported in.
struct Estimate {
  // The defaults are the identity, which is also what OpenCv returns when its fit fails.
  double scale = 1, tx = 0, ty = 0;
};

cv::Mat Picture(const std::string& path) {
  cv::Mat img = cv::imread(path, cv::IMREAD_GRAYSCALE);
  if (img.empty()) {
    std::printf("picture: generated texture (%s not readable)\n", path.c_str());
    img.create(kH, kW, CV_8U);
    // The three waves add up to at most 115 either side of 128, so the values stay within 13 to
    // 243 and the cast to a byte cannot wrap.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x)
        img.at<uint8_t>(y, x) = static_cast<uint8_t>(128 + 50 * std::sin(x * 0.21 + y * 0.05) +
                                                     40 * std::cos(y * 0.17 - x * 0.07) +
                                                     25 * std::sin(x * y * 0.002));
    return img;
  }
  std::printf("picture: %s\n", path.c_str());
  // Takes the largest centred 4:3 part. A 512x512 picture gives ch = min(512, 384) = 384 and cw =
  // 512, cut from row 64; a 1920x1080 one gives 1440x1080, cut from column 240.
  const int ch = std::min(img.rows, img.cols * 3 / 4), cw = ch * 4 / 3;
  cv::Mat cropped = img(cv::Rect((img.cols - cw) / 2, (img.rows - ch) / 2, cw, ch));
  cv::Mat out;
  cv::resize(cropped, out, cv::Size(kW, kH), 0, 0, cv::INTER_CUBIC);
  return out;
}

cv::Mat Warped(const cv::Mat& src, const Warp& w) {
  const double cx = kW / 2.0, cy = kH / 2.0;
  // The translation holds the centre still under scaling before the shift is added. For scale 1.04
  // it is 320 - 332.8 = -12.8, so x = 320 maps to 332.8 - 12.8 = 320.
  const cv::Mat m = (cv::Mat_<double>(2, 3) << w.scale, 0, cx - w.scale * cx + w.dx, 0, w.scale,
                     cy - w.scale * cy + w.dy);
  cv::Mat out;
  // Without the WARP_INVERSE_MAP flag, m is taken as the map from source to result. Replicating
  // the border fills uncovered strips with edge pixels, so no black bar adds a false strong edge
  // for the trackers.
  cv::warpAffine(src, out, m, src.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
  return out;
}

void ToFrame(const cv::Mat& grey, webrtc::VideoFrame& frame) {
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, kW, kH);
  frame.VerifyAndAllocate(size);
  frame.SetLength(size);
  frame.SetType(webrtc::kVideoI420);
  frame.SetWidth(kW);
  frame.SetHeight(kH);
  // Copied row by row because a Mat may pad its rows, while the Y plane is packed at kW bytes per
  // row.
  for (int y = 0; y < kH; ++y) std::memcpy(frame.Buffer() + y * kW, grey.ptr(y), kW);
  // U and V follow the Y plane; 128 is their neutral value, so the frame is grey.
  std::memset(frame.Buffer() + kW * kH, 128, size - kW * kH);
}

// One environment serves all rounds, so Shutdown comes before each pair. The same m goes to both
// calls and is read only after the second, when the environment has been given both frames. All
// three calls fall inside the time main measures.
Estimate Ours(mask::AR_environment& env, const webrtc::VideoFrame& a, const webrtc::VideoFrame& b) {
  env.Shutdown();
  global_motion_affine_t m{};
  env.GetPoseAREnvironment(a, m);
  env.GetPoseAREnvironment(b, m);
  return {m.a00, m.a02, m.a12};
}

// Corner search, tracking and fit are all repeated on each call, so the measured time covers the
// whole path from two pictures to a motion.
Estimate OpenCv(const cv::Mat& a, const cv::Mat& b) {
  std::vector<cv::Point2f> corners, tracked, from, to;
  cv::goodFeaturesToTrack(a, corners, 200, 0.01, 8);
  std::vector<uint8_t> status;
  std::vector<float> err;
  cv::calcOpticalFlowPyrLK(a, b, corners, tracked, status, err);
  for (size_t i = 0; i < corners.size(); ++i) {
    // A point lost by the tracker has no usable position in b; skipping it keeps from and to
    // paired index by index.
    if (!status[i]) continue;
    // The fit runs from b back to a, which gives the inverse motion that Estimate holds: a shift
    // of 8,-4 should come out near -8,4.
    from.push_back(tracked[i]);
    to.push_back(corners[i]);
  }
  const cv::Mat m = cv::estimateAffinePartial2D(from, to);
  if (m.empty()) return {};
  // Centre-relative, as ours.
  const double cx = kW / 2.0, cy = kH / 2.0;
  const double a00 = m.at<double>(0, 0), a01 = m.at<double>(0, 1), a10 = m.at<double>(1, 0),
               a11 = m.at<double>(1, 1);
  // OpenCV's matrix works from the top left corner. Moving the origin to the centre c turns the
  // translation t into A*c + t - c: for a pure scale of 1/1.04, t is about 12.31 and 307.69 +
  // 12.31 - 320 gives 0.
  return {a00, a00 * cx + a01 * cy + m.at<double>(0, 2) - cx, a10 * cx + a11 * cy + m.at<double>(1, 2) - cy};
}

// Sorts its own copy, so the caller's order is kept. v must not be empty; with an even count the
// upper of the two middle values is taken, such as index 200 of 400.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void PrintError(const char* who, const Estimate& e, const Warp& w) {
  // Inverting x2 = s x1 + d gives x1 = x2 / s - d / s. For scale 0.96 and shift -6,5 the expected
  // answer is scale 1.0417 and shift 6.25,-5.208.
  const double s = 1 / w.scale, tx = -w.dx / w.scale, ty = -w.dy / w.scale;
  std::printf("  %-7s scale %.4f (error %+.4f)  shift %7.3f,%7.3f (error %.3f px)\n", who, e.scale,
              e.scale - s, e.tx, e.ty, std::hypot(e.tx - tx, e.ty - ty));
}

}  // namespace

int main(int argc, char** argv) {
  std::string image = kDefaultImage;
  int rounds = 100;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) {
      std::printf("usage: ar_motion_bench [--image PATH] [--rounds N]\n");
      return 0;
    }
    if (!std::strcmp(argv[i], "--image") && i + 1 < argc) {
      image = argv[++i];
    } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
      // atoi gives 0 for text that is not a number; the floor of 1 keeps the time lists non-empty
      // for Median.
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: ar_motion_bench [--image PATH] [--rounds N]\n");
      return 2;
    }
  }
  cv::setNumThreads(1);
  std::printf("cores: %u (both run on one thread), rounds: %d\n", std::thread::hardware_concurrency(), rounds);
  const cv::Mat base = Picture(image);
  webrtc::VideoFrame first;
  ToFrame(base, first);

  mask::AR_environment env;
  std::vector<double> ours_ms, cv_ms;
  using Clock = std::chrono::steady_clock;
  for (const Warp& w : kWarps) {
    const cv::Mat moved = Warped(base, w);
    webrtc::VideoFrame second;
    ToFrame(moved, second);
    Estimate ours, theirs;
    // The two methods take turns within a round, so a slow spell of the machine tends to hit both.
    // Times from all warps are pooled, while the printed estimates are those of the last round.
    for (int r = 0; r < rounds; ++r) {
      auto t0 = Clock::now();
      ours = Ours(env, first, second);
      auto t1 = Clock::now();
      theirs = OpenCv(base, moved);
      auto t2 = Clock::now();
      ours_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      cv_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::printf("%s:\n", w.label);
    PrintError("ours", ours, w);
    PrintError("OpenCV", theirs, w);
  }
  const double ours = Median(ours_ms), theirs = Median(cv_ms);
  std::printf("ms per 640x480 pair (median of %zu): ours %.3f, OpenCV %.3f; ratio %.2fx (goal >= 1.0x)\n",
              ours_ms.size(), ours, theirs, theirs / ours);
  return 0;
}
