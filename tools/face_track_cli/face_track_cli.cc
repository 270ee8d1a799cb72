// face_track_cli: the face recognizer over files of raw I420 frames. Each
// file is one sequence, analysed by a recognizer of its own; every frame
// prints one JSON line with the result and the recognizer's counters.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Rudi3R/Math/Quaternion.h"
#include "Rudi3R/Math/Vector3.h"
#include "face/face_nodes.h"
#include "facerec/face_recognizer.h"
#include "frame/video_frame.h"

namespace {

const char kUsage[] =
    "usage: face_track_cli --model DIR [--size WxH] [--faces N] [--version V] [--rotation DEG]\n"
    "                      [--face-angle DEG] [--location L] [--nv12] FILE [OPTIONS FILE]...\n"
    "  Runs the face recognizer over each FILE of raw I420 (or NV12) frames of WxH (default\n"
    "  640x480); options apply to the files after them. Prints\n"
    "  one JSON line per frame: the result's slots (box, 68 landmarks, pose, confidences,\n"
    "  rendering record, vertex count, where the mask renderer draws the nose, eyes, mouth,\n"
    "  forehead and chin in frame pixels), the orientation and size index after the frame, the\n"
    "  detector's minimum face size factor and the recognizer's step counters.\n";

// How one file's frames are made and analysed.
struct Sequence {
  std::string file;
  uint32_t width = 640, height = 480;
  unsigned faces = 1;
  int version = 0;
  unsigned rotation = 0, faceAngle = 0, location = 0;
  bool nv12 = false;
};

// Each entry in files carries a full copy of the settings that held when its name was read; the
// model is shared by all of them.
struct Options {
  std::string model;
  std::vector<Sequence> files;
};

// Accepts a whole decimal number from 0 to max and leaves *out untouched on failure. strtoul takes
// a minus sign and wraps the value, so "-1" becomes the largest unsigned long and is turned away
// by the max test.
bool ParseUnsigned(const char* s, unsigned max, unsigned* out) {
  errno = 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(s, &end, 10);
  // These tests cover, in order, overflow, no digits at all (an empty string included), trailing
  // characters as in "12x", and a value out of range.
  if (errno || end == s || *end || v > max) return false;
  *out = static_cast<unsigned>(v);
  return true;
}

// Keeps one running set of settings and copies it for each file name, so order matters: "--faces 2
// a.yuv --faces 3 b.yuv" analyses a.yuv with 2 faces and b.yuv with 3. Settings carry over until
// changed, and those after the last file have no effect.
bool ParseArgs(int argc, char** argv, Options* options) {
  Sequence current;
  Sequence* o = &current;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that lacks its value matches no branch that needs one and ends in the final else,
    // which refuses the command line.
    const bool hasValue = i + 1 < argc;
    unsigned v = 0;
    if (arg == "--model" && hasValue) {
      options->model = argv[++i];
    } else if (arg == "--size" && hasValue) {
      unsigned w = 0, h = 0;
      char tail = 0;
      // The extra %c detects trailing text: "640x480" converts two items and passes, "640x480p"
      // converts three and "640" only one, and both are refused.
      if (std::sscanf(argv[++i], "%ux%u%c", &w, &h, &tail) != 2 || !w || !h || w > 8192 || h > 8192) return false;
      o->width = w;
      o->height = h;
    } else if (arg == "--faces" && hasValue && ParseUnsigned(argv[i + 1], 16, &v)) {
      // The condition above only peeks at the next argument, so i moves past it here. A value that
      // ParseUnsigned rejects falls through to the final else: "--rotation 360" fails because 359
      // is the limit.
      o->faces = v;
      ++i;
    } else if (arg == "--version" && hasValue && ParseUnsigned(argv[i + 1], 1000, &v)) {
      o->version = static_cast<int>(v);
      ++i;
    } else if (arg == "--rotation" && hasValue && ParseUnsigned(argv[i + 1], 359, &v)) {
      o->rotation = v;
      ++i;
    } else if (arg == "--face-angle" && hasValue && ParseUnsigned(argv[i + 1], 359, &v)) {
      o->faceAngle = v;
      ++i;
    } else if (arg == "--location" && hasValue && ParseUnsigned(argv[i + 1], 3, &v)) {
      o->location = v;
      ++i;
    } else if (arg == "--nv12") {
      o->nv12 = true;
    } else if (!arg.empty() && arg[0] != '-') {
      current.file = arg;
      options->files.push_back(current);
    } else {
      return false;
    }
  }
  return !options->model.empty() && !options->files.empty();
}

// Points of interest printed where the mask renderer draws them.
const char* const kRenderedPoints[] = {"nose", "left_eye", "right_eye", "mouth", "forehead", "chin"};

// The pixel of a frame of frameW x frameH at which the renderer draws a
// point of interest of slot j: the face node is scaled by frame size over
// window size, turned by P(-rx) Y(-ry) R(rz), placed at the translation in
// those units, and seen by an orthographic camera flipped to rows top down.
bool RenderedPixel(const mask::FaceDetectResult& r, unsigned j, const char* name, uint32_t frameW, uint32_t frameH,
                   float* x, float* y) {
  Rudi3R::Vector3 p;
  // Fails for a point the result does not have; the caller then leaves that name out of its
  // output.
  if (!mask::GetPointOfInterestByName(r, j, Rudi3R::String(name), p)) return false;
  const mask::RenderingParameters& rp = r.faces[j].rendering_parameters;
  // The window's width and height in the record's own units. Both are divisors below, so an empty
  // window has to be refused first.
  const float ex = rp.right - rp.left, ey = rp.top - rp.bottom;
  if (ex == 0 || ey == 0) return false;
  // Pixels per window unit: a window from -1 to 1 in a frame 640 wide gives 640 / 2 = 320.
  const float sx = frameW / ex, sy = frameH / ey;
  constexpr float kDegrees = 57.29578f;
  // The record's angles are in radians and these constructors take degrees. Rotations do not
  // commute, so the order of the three factors has to stay: the rightmost, about z, acts on the
  // point first.
  const Rudi3R::Quaternion q = Rudi3R::Quaternion(-rp.rotation_x * kDegrees, 0, 0) *
                               Rudi3R::Quaternion(0, -rp.rotation_y * kDegrees, 0) *
                               Rudi3R::Quaternion(0, 0, rp.rotation_z * kDegrees);
  // With a translation_x of 0.25, a window 2 wide and a 640 pixel frame, the offset is 80, so a
  // point at the node's origin lands at x = 320 + 80 = 400. The 500 * sx depth does not affect the
  // result, as only x and y are read, but the point's own z does, because the rotation mixes it
  // into them.
  const Rudi3R::Vector3 world = Rudi3R::Vector3(frameW * rp.translation_x / ex, frameH * rp.translation_y / ey, 500 * sx) +
                                q * Rudi3R::Vector3(p.x_ * sx, p.y_ * sy, p.z_ * sx);
  *x = frameW / 2.0f + world.x_;
  *y = frameH / 2.0f - world.y_;
  return true;
}

void PrintFloats(const float* v, int n) {
  std::printf("[");
  for (int i = 0; i < n; ++i) std::printf(i ? ",%.3f" : "%.3f", v[i]);
  std::printf("]");
}

// Builds one JSON object from several printf calls and ends the line only in the last. An
// undetected slot still prints an entry holding just its flag, so positions in the faces array
// stay equal to slot numbers.
void PrintFrame(size_t sequence, size_t index, const mask::FaceDetectResult& r, const mask::FaceRecognizer& rec,
                uint32_t frameW, uint32_t frameH) {
  const mask::FaceRecognizerCounters& c = rec.counters();
  std::printf("{\"sequence\":%zu,\"frame\":%zu,\"valid\":%s,\"timestamp\":%u,\"vertex_count\":%d,"
              "\"face_model_version\":%d,\"poi_count\":%zu,\"orientation\":%d,\"size_index\":%d,\"factor\":%.3f,",
              sequence, index, r.valid ? "true" : "false", r.timestamp, r.vertex_count, r.face_model_version,
              r.poi_map.size(), rec.orientation(), rec.size_index(), rec.min_face_size_factor());
  // The casts make the arguments match %llu whatever integer type the counters have.
  std::printf("\"counters\":{\"frames\":%llu,\"resets\":%llu,\"full_searches\":%llu,\"redetections\":%llu,"
              "\"redetect_adopted\":%llu,\"tracker_begins\":%llu,\"tracker_updates\":%llu},\"faces\":[",
              static_cast<unsigned long long>(c.frames), static_cast<unsigned long long>(c.resets),
              static_cast<unsigned long long>(c.full_searches), static_cast<unsigned long long>(c.redetections),
              static_cast<unsigned long long>(c.redetect_adopted), static_cast<unsigned long long>(c.tracker_begins),
              static_cast<unsigned long long>(c.tracker_updates));
  for (size_t j = 0; j < r.faces.size(); ++j) {
    const mask::FaceDetectResult::FaceData& f = r.faces[j];
    std::printf("%s{\"detected\":%s", j ? "," : "", f.detected ? "true" : "false");
    if (f.detected) {
      const mask::Landmarks& l = f.landmarks;
      std::printf(",\"box\":[%d,%d,%d,%d],\"landmarks\":", l.box.x, l.box.y, l.box.width, l.box.height);
      // Reads the points as one flat run of x, y pairs, 68 points giving 136 numbers. This depends
      // on each point being just two adjacent floats.
      PrintFloats(&l.points[0].x, 2 * mask::Landmarks::kPointCount);
      std::printf(",\"pose_rotation\":");
      PrintFloats(l.pose_rotation, 3);
      std::printf(",\"pose_position\":");
      PrintFloats(l.pose_position, 3);
      std::printf(",\"raw_confidence\":%.3f,\"confidence\":%.3f,\"rendering\":", l.raw_confidence, l.confidence);
      const mask::RenderingParameters& p = f.rendering_parameters;
      // Prints ten consecutive floats starting at left, so the order and type of the members of
      // RenderingParameters decide what appears here; inserting or moving one changes the output.
      PrintFloats(&p.left, 10);
      std::printf(",\"image_size\":[%d,%d],\"vertices\":%zu,\"rendered\":{", p.image_width, p.image_height,
                  f.vertices.size());
      // Tracks whether a point has been printed, because points can be skipped: if the nose is
      // missing, left_eye has to come out without a leading comma.
      bool first = true;
      for (const char* name : kRenderedPoints) {
        float x, y;
        if (!RenderedPixel(r, static_cast<unsigned>(j), name, frameW, frameH, &x, &y)) continue;
        std::printf("%s\"%s\":[%.2f,%.2f]", first ? "" : ",", name, x, y);
        first = false;
      }
      std::printf("}");
    }
    std::printf("}");
  }
  std::printf("]}\n");
}

}  // namespace

int main(int argc, char** argv) {
  // Help is looked for before parsing, so it works in any position and without a model or file.
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  Options options;
  if (!ParseArgs(argc, argv, &options)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::unique_ptr<mask::FaceRecognizer> recognizer;
  for (size_t s = 0; s < options.files.size(); ++s) {
    const Sequence& o = options.files[s];
    // NV12 frames take the same number of bytes as I420, so one size serves both: 640x480 needs
    // 460800 bytes.
    const size_t frameBytes = webrtc::CalcBufferSize(webrtc::kVideoI420, o.width, o.height);
    // The new recognizer is made while the last one lives, so the tracker's
    // predictor is read once for all sequences.
    auto next = std::make_unique<mask::FaceRecognizer>();
    std::string error;
    if (!next->Init(options.model, &error)) {
      std::fprintf(stderr, "face_track_cli: %s\n", error.c_str());
      return 1;
    }
    // The previous recognizer is destroyed here, after the new one has finished Init; moving this
    // assignment above Init would lose the sharing described above.
    recognizer = std::move(next);
    recognizer->SetNumFaces(o.faces);
    recognizer->SetFaceModelVersion(o.version);
    std::ifstream in(o.file, std::ios::binary);
    // An unreadable file ends the whole run, though the lines of earlier sequences have already
    // been printed.
    if (!in) {
      std::fprintf(stderr, "face_track_cli: cannot read %s\n", o.file.c_str());
      return 1;
    }
    std::vector<uint8_t> bytes(frameBytes);
    webrtc::VideoFrame frame;
    // Lives for one file and is handed to Update again for every frame of it, so no result carries
    // over into the next sequence.
    mask::FaceDetectResult result;
    // The read fails on a partial frame as well as at the end, so leftover bytes shorter than a
    // frame are ignored and an empty file prints nothing.
    for (size_t k = 0; in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(frameBytes));
         ++k) {
      frame.SetVideoData(static_cast<uint32_t>(frameBytes), bytes.data());
      frame.SetWidth(o.width);
      frame.SetHeight(o.height);
      frame.SetType(o.nv12 ? webrtc::kVideoNV12 : webrtc::kVideoI420);
      frame.SetRotation(static_cast<uint16_t>(o.rotation));
      frame.SetFaceAngle(static_cast<uint16_t>(o.faceAngle));
      frame.SetLocation(static_cast<webrtc::VideoCaptureDeviceLocation>(o.location));
      // Raw files hold no times, so frames are stamped 33 ms apart, about 30 a second: 33, 66, 99
      // and so on. Counting from k + 1 keeps the first stamp from being zero.
      frame.SetCaptureTimeMs(static_cast<uint32_t>(33 * (k + 1)));
      recognizer->Update(frame, &result, o.width, o.height);
      // Printed after Update, so the orientation, size index and counters include the frame just
      // analysed.
      PrintFrame(s, k, result, *recognizer, o.width, o.height);
    }
    std::fflush(stdout);
  }
  return 0;
}
