// The face recognizer's worker on a 30 fps camera stream, and its image
// reduction, each beside an anchor measured in the same run:
//   stream: a 6-second pan over astronaut.png (the crop the face tests make
//     with ffmpeg, here with OpenCV) at 640 x 480, handed to the worker at
//     30 fps as the capture buffer does: each frame handed in, then its
//     result asked for with a 100 ms deadline. Reported: frames analysed per
//     second and the request's waits (p50, p99); anchor: the cascade and
//     dlib's predictor called directly on every frame at the analysed
//     320 x 240, as frames per second the stream lets through (at most 30);
//     goal: ours / anchor >= 1.0;
//   reduction: ResizeYPlaneIfRequired of a 1280 x 720 frame to 320 x 180
//     beside cv::resize (INTER_LINEAR) of the same plane; goal: anchor time /
//     ours >= 1.0.
//
//   face_worker_bench [--image PATH] [--seconds S] [--rounds N]
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "base/timeutils.h"
#include "facerec/face_recognizer.h"
#include "facerec/face_recognizer_async.h"
#include "facerec/y_plane.h"
#include "frame/video_frame.h"
#include "system_wrappers/critical_section_wrapper.h"

namespace {

constexpr int kW = 640, kH = 480, kFps = 30;
constexpr int kAW = 320, kAH = 240;
constexpr uint32_t kWaitMs = 100;
constexpr char kDefaultImage[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
constexpr char kUsage[] = "usage: face_worker_bench [--image PATH] [--seconds S] [--rounds N]\n";

using Clock = std::chrono::steady_clock;

// The cores this process may run on (taskset narrows them).
int Cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return static_cast<int>(std::thread::hardware_concurrency());
  return CPU_COUNT(&set);
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
  return v[i];
}

// Frame k of the pan: crop 400 x 300 at (56 + 40 sin(2 pi t / 4),
// 10 + 8 sin(2 pi t / 3)), scaled to 640 x 480, grey.
cv::Mat PanFrame(const cv::Mat& photo, int k) {
  const double t = static_cast<double>(k) / kFps;
  const int x = static_cast<int>(56 + 40 * std::sin(2 * M_PI * t / 4));
  const int y = static_cast<int>(10 + 8 * std::sin(2 * M_PI * t / 3));
  cv::Mat out;
  cv::resize(photo(cv::Rect(x, y, 400, 300)), out, cv::Size(kW, kH), 0, 0, cv::INTER_LINEAR);
  return out;
}

void ToFrame(const cv::Mat& grey, webrtc::VideoFrame& f) {
  const uint32_t luma = static_cast<uint32_t>(grey.cols * grey.rows);
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, grey.cols, grey.rows);
  f.VerifyAndAllocate(size);
  f.SetLength(size);
  f.SetWidth(grey.cols);
  f.SetHeight(grey.rows);
  f.SetType(webrtc::kVideoI420);
  std::memcpy(f.Buffer(), grey.data, luma);
  std::memset(f.Buffer() + luma, 128, size - luma);
}

struct Floor {
  cv::CascadeClassifier cascade;
  dlib::shape_predictor predictor;

  // The cascade on the whole image and the predictor on its first face.
  bool Analyse(const cv::Mat& img) {
    std::vector<cv::Rect> faces;
    const int minSize = static_cast<int>(0.15 * img.rows);
    cascade.detectMultiScale(img, faces, 1.1, 3, 0, cv::Size(minSize, minSize));
    if (faces.empty()) return false;
    const cv::Rect& r = faces[0];
    const dlib::cv_image<unsigned char> view(img);
    const dlib::full_object_detection s =
        predictor(view, dlib::rectangle(r.x, r.y, r.x + r.width - 1, r.y + r.height - 1));
    return s.num_parts() == 68;
  }
};

struct StreamFigures {
  double analysedPerSecond = 0;
  double waitP50 = 0, waitP99 = 0;
  int timeouts = 0;  // requests answered with an older frame's result
  int faces = 0;
};

StreamFigures RunStream(mask::FaceRecognizerAsyncImpl& worker, std::vector<webrtc::VideoFrame>& frames,
                        uint32_t firstTs) {
  StreamFigures out;
  std::set<uint32_t> analysed;
  std::vector<double> waits;
  const auto start = Clock::now();
  mask::FaceDetectResult result;
  for (size_t k = 0; k < frames.size(); ++k) {
    std::this_thread::sleep_until(start + std::chrono::microseconds(static_cast<int64_t>(k) * 1000000 / kFps));
    const uint32_t ts = firstTs + static_cast<uint32_t>(k * 1000 / kFps);
    frames[k].SetCaptureTimeMs(ts);
    worker.UpdateFaceRecognizer(frames[k], kW, kH);
    const auto t0 = Clock::now();
    const bool got = worker.GetFaceDetectResult(result, ts, talk_base::Time() + kWaitMs);
    waits.push_back(Ms(Clock::now() - t0));
    if (!got) continue;
    analysed.insert(result.timestamp);
    if (result.timestamp != ts) ++out.timeouts;
    out.faces += result.num_faces_detected() > 0;
  }
  const double seconds = Ms(Clock::now() - start) / 1000.0;
  out.analysedPerSecond = static_cast<double>(analysed.size()) / seconds;
  out.waitP50 = Percentile(waits, 0.5);
  out.waitP99 = Percentile(waits, 0.99);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::string image = kDefaultImage;
  int seconds = 6, rounds = 3;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (!std::strcmp(argv[i], "--image") && i + 1 < argc) {
      image = argv[++i];
    } else if (!std::strcmp(argv[i], "--seconds") && i + 1 < argc) {
      seconds = std::max(1, std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  const cv::Mat photo = cv::imread(image, cv::IMREAD_GRAYSCALE);
  if (photo.empty() || photo.cols < 500 || photo.rows < 320) {
    std::fprintf(stderr, "face_worker_bench: cannot use %s\n", image.c_str());
    return 1;
  }
  const int count = seconds * kFps;
  std::vector<webrtc::VideoFrame> frames(count);
  std::vector<cv::Mat> analysed(count);
  for (int k = 0; k < count; ++k) {
    const cv::Mat grey = PanFrame(photo, k);
    ToFrame(grey, frames[k]);
    cv::resize(grey, analysed[k], cv::Size(kAW, kAH), 0, 0, cv::INTER_LINEAR);
  }

  std::unique_ptr<webrtc::CriticalSectionWrapper> renderLock(webrtc::CriticalSectionWrapper::CreateCriticalSection());
  std::string error;
  mask::FaceRecognizerAsyncImpl* worker =
      mask::FaceRecognizerAsyncImpl::CreateFaceRecognizerAsync(FACE_MODEL_DIR, renderLock.get(), &error);
  if (!worker) {
    std::fprintf(stderr, "face_worker_bench: %s\n", error.c_str());
    return 1;
  }
  Floor floor;
  {
    cv::FileStorage fs(std::string(FACE_MODEL_DIR) + mask::kFaceDetectorFile,
                       cv::FileStorage::READ | cv::FileStorage::FORMAT_XML);
    floor.cascade.read(fs.getFirstTopLevelNode());
    dlib::deserialize(std::string(FACE_MODEL_DIR) + "/shape_predictor_68_face_landmarks.dat") >> floor.predictor;
  }

  // Rounds alternate ours and the anchor, so load that changes during the
  // run weighs on both.
  std::vector<double> oursRate, floorRate, floorMs, p50, p99;
  int timeouts = 0, faces = 0, floorFaces = 0;
  uint32_t ts = 1000;
  for (int round = 0; round < rounds; ++round) {
    const StreamFigures s = RunStream(*worker, frames, ts);
    ts += static_cast<uint32_t>(count * 1000 / kFps) + 1000;
    oursRate.push_back(s.analysedPerSecond);
    p50.push_back(s.waitP50);
    p99.push_back(s.waitP99);
    timeouts += s.timeouts;
    faces += s.faces;
    const auto t0 = Clock::now();
    for (const cv::Mat& img : analysed) floorFaces += floor.Analyse(img);
    const double perFrame = Ms(Clock::now() - t0) / count;
    floorMs.push_back(perFrame);
    floorRate.push_back(std::min<double>(kFps, 1000.0 / perFrame));
  }
  worker->DestroySelf();

  // The reduction: one 1280 x 720 Y plane to 320 x 180, ours beside
  // cv::resize, alternating, many times.
  webrtc::VideoFrame big, reduced;
  {
    cv::Mat grey;
    cv::resize(photo, grey, cv::Size(1280, 720), 0, 0, cv::INTER_LINEAR);
    ToFrame(grey, big);
  }
  const cv::Mat plane(720, 1280, CV_8U, big.Buffer());
  cv::Mat cvOut;
  std::vector<double> oursResize, cvResize;
  for (int i = 0; i < 2000; ++i) {
    auto t0 = Clock::now();
    const webrtc::VideoFrame& r = mask::ResizeYPlaneIfRequired(big, reduced, 1280, 720);
    oursResize.push_back(Ms(Clock::now() - t0));
    if (r.Width() != 320 || r.Height() != 180) {
      std::fprintf(stderr, "face_worker_bench: reduced to %ux%u\n", r.Width(), r.Height());
      return 1;
    }
    t0 = Clock::now();
    cv::resize(plane, cvOut, cv::Size(320, 180), 0, 0, cv::INTER_LINEAR);
    cvResize.push_back(Ms(Clock::now() - t0));
  }

  const double ours = Percentile(oursRate, 0.5), anchor = Percentile(floorRate, 0.5);
  const double rOurs = Percentile(oursResize, 0.5), rCv = Percentile(cvResize, 0.5);
  std::printf("face worker on a %d fps 640x480 pan of %d frames, %d rounds, %d cores\n", kFps, count, rounds,
              Cores());
  std::printf("faces in the results: ours %d of %d, anchor %d of %d\n", faces, count * rounds, floorFaces,
              count * rounds);
  std::printf("%-22s %10s %10s %8s  %s\n", "figure", "ours", "anchor", "ratio", "goal");
  std::printf("%-22s %10.1f %10.1f %8.2f  ours/anchor >= 1.0 (cascade + predictor on every frame)\n",
              "frames analysed / s", ours, anchor, anchor > 0 ? ours / anchor : 0);
  std::printf("%-22s %10s %10.2f\n", "anchor ms per frame", "-", Percentile(floorMs, 0.5));
  std::printf("%-22s %10.2f %10s\n", "request wait p50 ms", Percentile(p50, 0.5), "-");
  std::printf("%-22s %10.2f %10s\n", "request wait p99 ms", Percentile(p99, 0.5), "-");
  std::printf("%-22s %10d %10s\n", "older results given", timeouts, "-");
  std::printf("%-22s %10.4f %10.4f %8.2f  anchor/ours >= 1.0 (cv::resize INTER_LINEAR)\n", "1280x720->320x180 ms",
              rOurs, rCv, rOurs > 0 ? rCv / rOurs : 0);
  return 0;
}
