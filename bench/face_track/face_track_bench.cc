// The face recognizer's frame steps beside their floors, same images, same
// run, one thread:
//   full search: Update on a frame that searches the whole image, beside the
//     cascade's detectMultiScale on the analysed image plus one run of dlib's
//     predictor on the face found (goal: ours at most 1.2 x the floor);
//   tracking: Update on a frame that only follows the face, beside
//     calcOpticalFlowPyrLK of the 68 points plus one predictor run (goal:
//     at most 1.2 x);
//   the whole pan: 30 Updates from a reset, beside the cascade and the
//     predictor on every frame (goal: ours at least 1.0 x faster).
// The pan moves astronaut.png by 2 pixels a frame at 640 x 480, reduced to
// the analysed 320 x 240 for both sides. Figures are medians of the steps
// (each of ours timed right beside its floor) and of the rounds' pans.
//
//   face_track_bench [--image PATH] [--rounds N]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>
#include <opencv2/video/tracking.hpp>

#include "facerec/face_recognizer.h"
#include "frame/video_frame.h"

namespace {

constexpr int kW = 640, kH = 480, kFrames = 30;
// The analysed size.
constexpr int kAW = 320, kAH = 240;
constexpr char kDefaultImage[] = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The floors: the outside libraries called directly.
struct Floor {
  cv::CascadeClassifier cascade;
  dlib::shape_predictor predictor;

  std::vector<cv::Point2f> Predict(const cv::Mat& img, const cv::Rect& r) const {
    const dlib::cv_image<unsigned char> view(img);
    const dlib::full_object_detection s =
        predictor(view, dlib::rectangle(r.x, r.y, r.x + r.width - 1, r.y + r.height - 1));
    std::vector<cv::Point2f> pts;
    for (unsigned i = 0; i < s.num_parts(); ++i) pts.emplace_back(s.part(i).x(), s.part(i).y());
    return pts;
  }
  bool Search(const cv::Mat& img, std::vector<cv::Point2f>* pts) {
    std::vector<cv::Rect> faces;
    const int minSize = static_cast<int>(0.15 * img.rows);
    cascade.detectMultiScale(img, faces, 1.1, 3, 0, cv::Size(minSize, minSize));
    if (faces.empty()) return false;
    *pts = Predict(img, faces[0]);
    return true;
  }
  void Track(const cv::Mat& prev, const cv::Mat& cur, const std::vector<cv::Point2f>& from,
             std::vector<cv::Point2f>* pts) const {
    std::vector<cv::Point2f> to;
    std::vector<uchar> status;
    std::vector<float> err;
    cv::calcOpticalFlowPyrLK(prev, cur, from, to, status, err, cv::Size(21, 21), 3);
    const cv::Rect box = cv::boundingRect(to);
    *pts = Predict(cur, box);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::string image = kDefaultImage;
  int rounds = 5;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help")) {
      std::printf("usage: face_track_bench [--image PATH] [--rounds N]\n");
      return 0;
    }
    if (!std::strcmp(argv[i], "--image") && i + 1 < argc) {
      image = argv[++i];
    } else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: face_track_bench [--image PATH] [--rounds N]\n");
      return 2;
    }
  }
  cv::Mat photo = cv::imread(image, cv::IMREAD_GRAYSCALE);
  if (photo.empty()) {
    std::fprintf(stderr, "face_track_bench: cannot read %s\n", image.c_str());
    return 1;
  }
  // The photo's top part at 640 wide on a 700-wide canvas, cropped 2 pixels
  // further right each frame.
  cv::Mat scaled;
  cv::resize(photo, scaled, cv::Size(kW, kW * photo.rows / photo.cols), 0, 0, cv::INTER_AREA);
  cv::Mat canvas(kH, 700, CV_8U, cv::Scalar(0));
  scaled(cv::Rect(0, 0, kW, kH)).copyTo(canvas(cv::Rect(30, 0, kW, kH)));
  // Our frames and the floor's images hold the same analysed pixels: the
  // pan reduced to 320 x 240, the size the recognizer analyses, so neither
  // side scales anything.
  std::vector<webrtc::VideoFrame> frames(kFrames);
  std::vector<cv::Mat> analysed(kFrames);
  const uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, kAW, kAH);
  for (int k = 0; k < kFrames; ++k) {
    cv::resize(canvas(cv::Rect(2 * k, 0, kW, kH)), analysed[k], cv::Size(kAW, kAH), 0, 0, cv::INTER_LINEAR);
    webrtc::VideoFrame& f = frames[k];
    f.VerifyAndAllocate(size);
    f.SetLength(size);
    f.SetWidth(kAW);
    f.SetHeight(kAH);
    f.SetType(webrtc::kVideoI420);
    f.SetTimeStamp(3000 * (k + 1));
    std::memcpy(f.Buffer(), analysed[k].data, kAW * kAH);
    std::memset(f.Buffer() + kAW * kAH, 128, size - kAW * kAH);
  }

  mask::FaceRecognizer recognizer;
  std::string error;
  if (!recognizer.Init(FACE_MODEL_DIR, &error)) {
    std::fprintf(stderr, "face_track_bench: %s\n", error.c_str());
    return 1;
  }
  Floor floor;
  {
    cv::FileStorage fs(std::string(FACE_MODEL_DIR) + mask::kFaceDetectorFile,
                       cv::FileStorage::READ | cv::FileStorage::FORMAT_XML);
    floor.cascade.read(fs.getFirstTopLevelNode());
    dlib::deserialize(std::string(FACE_MODEL_DIR) + "/shape_predictor_68_face_landmarks.dat") >> floor.predictor;
  }

  // Each of our steps is timed beside its floor on the same frame, the two
  // one right after the other (the order alternating), so that a machine
  // whose load changes weighs on both alike.
  std::vector<double> oursFull, floorFull, oursTrack, floorTrack, oursPan, floorPan;
  mask::FaceDetectResult result;
  unsigned location = 0;
  int detected = 0;
  bool oursFirst = true;
  auto timed = [](const std::function<void()>& work) {
    const double t0 = NowMs();
    work();
    return NowMs() - t0;
  };
  for (int round = 0; round < rounds; ++round) {
    // The whole pan, from a reset (a camera that moved); beside each of our
    // tracking steps the floor's flow and predictor on the same frame pair.
    location ^= 1;
    double panTotal = 0;
    std::vector<cv::Point2f> pts, next;
    floor.Search(analysed[0], &pts);
    for (int k = 0; k < kFrames; ++k) {
      frames[k].SetLocation(static_cast<webrtc::VideoCaptureDeviceLocation>(location));
      const mask::FaceRecognizerCounters before = recognizer.counters();
      double ours = 0, floorMs = 0;
      auto runOurs = [&] { ours = timed([&] { recognizer.Update(frames[k], &result, kAW, kAH); }); };
      auto runFloor = [&] {
        if (k > 0) floorMs = timed([&] { floor.Track(analysed[k - 1], analysed[k], pts, &next); });
      };
      if (oursFirst) {
        runOurs();
        runFloor();
      } else {
        runFloor();
        runOurs();
      }
      oursFirst = !oursFirst;
      if (k > 0) pts = next;
      panTotal += ours;
      detected += result.num_faces_detected();
      const mask::FaceRecognizerCounters& after = recognizer.counters();
      if (after.full_searches == before.full_searches && after.redetections == before.redetections &&
          after.tracker_begins == before.tracker_begins && k > 0) {
        oursTrack.push_back(ours);
        floorTrack.push_back(floorMs);
      }
    }
    oursPan.push_back(panTotal);
    floorPan.push_back(timed([&] {
      for (int k = 0; k < kFrames; ++k) floor.Search(analysed[k], &pts);
    }));
    // Full searches on every frame (a moved camera each time), each beside
    // the floor's search of the same frame.
    for (int k = 0; k < kFrames; ++k) {
      location ^= 1;
      frames[k].SetLocation(static_cast<webrtc::VideoCaptureDeviceLocation>(location));
      double ours = 0, floorMs = 0;
      auto runOurs = [&] { ours = timed([&] { recognizer.Update(frames[k], &result, kAW, kAH); }); };
      auto runFloor = [&] { floorMs = timed([&] { floor.Search(analysed[k], &pts); }); };
      if (oursFirst) {
        runOurs();
        runFloor();
      } else {
        runFloor();
        runOurs();
      }
      oursFirst = !oursFirst;
      oursFull.push_back(ours);
      floorFull.push_back(floorMs);
    }
  }

  const unsigned cores = std::thread::hardware_concurrency();
  std::printf("face tracking over a %d-frame pan at 320x240, %d rounds, %u cores\n", kFrames,
              rounds, cores);
  std::printf("faces found in the pans: %d of %d frames\n", detected, kFrames * rounds);
  const double of = Median(oursFull), ff = Median(floorFull);
  const double ot = Median(oursTrack), ft = Median(floorTrack);
  const double op = Median(oursPan), fp = Median(floorPan);
  std::printf("%-14s %10s %10s %8s  %s\n", "step", "ours ms", "floor ms", "ratio", "goal");
  std::printf("%-14s %10.2f %10.2f %8.2f  ours/floor <= 1.2 (detectMultiScale + predictor)\n", "full search", of,
              ff, ff > 0 ? of / ff : 0);
  std::printf("%-14s %10.2f %10.2f %8.2f  ours/floor <= 1.2 (calcOpticalFlowPyrLK + predictor)\n", "tracking", ot,
              ft, ft > 0 ? ot / ft : 0);
  std::printf("%-14s %10.2f %10.2f %8.2f  floor/ours >= 1.0 (cascade + predictor every frame)\n", "whole pan", op,
              fp, op > 0 ? fp / op : 0);
  return 0;
}
