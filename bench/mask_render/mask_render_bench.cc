// mask_render_bench [--display-required]
//
// 1. LoadMask + ClearMask of a textured mask (its loader script, its render path and a 1024 x 1024 PNG that the
//    load fetches through the cache) from an UPAK mask.pak beside the same mask loose: median of 20 cycles each,
//    interleaved; goal pak / loose <= 1.1. After 100 further cycles of the packed mask the cache holds what it holds
//    with no mask loaded.
// 2. ProcessFrame through the thread proxy at 640 x 480 with the test dot at the nose (300 frames, p50 and p95)
//    beside a raw GL 3.2 core program on a context of the same kind doing the three uploads, one quad, glReadPixels
//    and libyuv's ABGRToI420 (300 frames), and beside libyuv's I420Copy of the same picture (the CPU's floor for
//    handing the picture on); goals p50 <= 20 ms and <= 1.2 times the raw program. The frames' stages on the
//    renderer's thread (upload, draw, read back, convert) are printed.
// Needs an X display (xvfb-run -a).
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/StbImage.h"
#include "face/face_nodes.h"
#include "frame/video_frame.h"
#include "frame_mode.h"
#include "raw_gl_frame.h"
#include "render/opengl_context_linux.h"
#include "frame/mask_frame_account.h"
#include "render/rudi3r_mask_render_impl.h"

#include <libyuv/planar_functions.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double Now() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Percentile(std::vector<double> v, unsigned p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * p / 100)];
}

void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

bool WriteNoisePng(const fs::path& path, int size) {
  std::vector<unsigned char> pixels((size_t)size * size * 4);
  std::mt19937 random(5);
  for (unsigned char& p : pixels)
    p = (unsigned char)random();
  int length = 0;
  unsigned char* png = Rudi3R::StbEncodePNG(pixels.data(), size, size, 4, length);
  if (!png)
    return false;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write((const char*)png, length);
  Rudi3R::StbFree(png);
  return true;
}

// The renderer's stages of the frames drawn: mean milliseconds a frame of each.
void PrintStages(const webrtc::FrameStageTotals& stages) {
  printf("stages on m.rudi, mean a frame:");
  for (int i = (int)webrtc::FrameStage::kUpload; i <= (int)webrtc::FrameStage::kColourFilter; ++i)
    printf(" %s %.2f ms (%u)", webrtc::FrameStageTotals::Name((webrtc::FrameStage)i),
           stages.frames[i] ? stages.ms[i] / stages.frames[i] : 0.0, stages.frames[i]);
  printf("\n");
}

class NoReports : public mask::Rudi3RMaskRenderImplObserver {
 public:
  void OnRudi_DrawInterrupted(bool) override {}
};

int LoadClear(const fs::path& work) {
  fs::path loose = work / "loose", packed = work / "packed", content = work / "content";
  WriteText(content / "ScriptEngine/Load.as",
            "namespace MaskEngine { void LoadMask(String d) { } void UnloadMask() { } }\n");
  std::ifstream initPass(fs::path(ASSETS) / "RenderPaths/init_pass.xml");
  WriteText(content / "RenderPaths/init_pass.xml", std::string(std::istreambuf_iterator<char>(initPass), {}));
  if (!WriteNoisePng(content / "Textures/mask.png", 1024))
    return 1;
  // The description is read through the cache, so the package holds it too; the catalogue reads the loose copy.
  WriteText(content / "mask.json", "{\"num_faces\": 1}");
  fs::copy(content, loose, fs::copy_options::recursive);
  WriteText(packed / "mask.json", "{\"num_faces\": 1}");
  std::string command = "/usr/bin/python3 " + std::string(MKPAK) + " --format UPAK " + (packed / "mask.pak").string() +
                        " " + content.string();
  if (system(command.c_str()) != 0)
    return 1;

  NoReports reports;
  Rudi3R::SharedPtr<Rudi3R::Context> context(new Rudi3R::Context());
  auto* renderer = new mask::Rudi3RMaskRenderImpl(context, reports);
  if (!renderer->Init(ASSETS, true)) {
    fprintf(stderr, "mask_render_bench: the renderer did not start (no display?)\n");
    return 1;
  }
  renderer->ClearMask();
  unsigned assetsOnly = renderer->GetNumCachedResources();
  auto* cache = context->GetSubsystem<Rudi3R::ResourceCache>();
  auto cycle = [&](const fs::path& folder) {
    double start = Now();
    mask::MaskProp props;
    bool loaded = renderer->LoadMask((folder / "mask.json").string(), props);
    bool textured = cache->GetResource<Rudi3R::Texture2D>("Textures/mask.png") != nullptr;
    renderer->ClearMask();
    return loaded && textured ? Now() - start : -1.0;
  };
  std::vector<double> pak, dir;
  for (int i = 0; i < 20; ++i) {
    // Alternating which goes first in a round keeps either from always meeting a warm cache.
    double a = i % 2 ? cycle(loose) : cycle(packed);
    double b = i % 2 ? cycle(packed) : cycle(loose);
    (i % 2 ? dir : pak).push_back(a);
    (i % 2 ? pak : dir).push_back(b);
    if (a < 0 || b < 0) {
      fprintf(stderr, "mask_render_bench: a cycle failed\n");
      return 1;
    }
  }
  for (int i = 0; i < 100; ++i)
    cycle(packed);
  unsigned after = renderer->GetNumCachedResources();
  double ratio = Median(pak) / Median(dir);
  printf("load+clear textured mask: mask.pak %.2f ms, loose %.2f ms (median of 20): pak/loose %.2f (goal <= 1.1)\n",
         Median(pak), Median(dir), ratio);
  printf("cached resources after 100 more cycles: %u, with no mask loaded: %u (%s)\n", after, assetsOnly,
         after == assetsOnly ? "equal" : "DIFFERENT");
  renderer->ReleaseRef();
  return after == assetsOnly ? 0 : 1;
}

mask::FaceDetectResult DotFace() {
  std::vector<std::string> names;
  for (const mask::PoiIndex& row : mask::poiIndexes)
    for (const char* name : {row.first, row.second})
      if (name && std::find(names.begin(), names.end(), name) == names.end())
        names.push_back(name);
  mask::FaceDetectResult result;
  result.valid = true;
  result.vertex_count = (int32_t)names.size();
  result.faces.resize(1);
  mask::FaceDetectResult::FaceData& face = result.faces[0];
  face.detected = true;
  face.rendering_parameters.left = -2;
  face.rendering_parameters.right = 2;
  face.rendering_parameters.bottom = -1.5f;
  face.rendering_parameters.top = 1.5f;
  size_t n = names.size();
  face.vertices.assign(3 * n, 0.5f);
  for (size_t i = 0; i < n; ++i) {
    result.poi_map[names[i]] = (uint32_t)i;
    face.vertices[i] = 0.01f * i - 0.3f;
    face.vertices[n + i] = 0.02f * i - 0.4f;
  }
  return result;
}

int Frames(const fs::path& work) {
  const int width = 640, height = 480, frames = 300;
  fs::path picture = work / "picture.png";
  {
    std::vector<unsigned char> pixels((size_t)width * height * 4);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        unsigned char* p = &pixels[((size_t)y * width + x) * 4];
        p[0] = (unsigned char)x, p[1] = (unsigned char)y, p[2] = (unsigned char)(x ^ y), p[3] = 255;
      }
    int length = 0;
    unsigned char* png = Rudi3R::StbEncodePNG(pixels.data(), width, height, 4, length);
    std::ofstream(picture, std::ios::binary).write((const char*)png, length);
    Rudi3R::StbFree(png);
  }
  WriteText(work / "empty/mask.json", "{}");
  mask::FaceDetectResult face = DotFace();
  std::vector<double> ours;
  FrameOptions options;
  options.assets = ASSETS;
  options.mask = (work / "empty").string();
  options.in = picture.string();
  options.dot = "nose";
  options.frames = frames;
  options.result = &face;
  options.times = &ours;
  webrtc::TakeFrameStages();
  if (RunFrameMode(options) != 0 || ours.size() != (size_t)frames)
    return 1;
  const webrtc::FrameStageTotals stages = webrtc::TakeFrameStages();

  mask::OpenGlContextLinux glContext;
  RawGlFrame raw;
  if (!glContext.Init() || !raw.Init(width, height)) {
    fprintf(stderr, "mask_render_bench: the raw GL program did not start\n");
    return 1;
  }
  std::vector<uint8_t> i420(webrtc::CalcBufferSize(webrtc::kVideoI420, width, height), 128);
  std::vector<double> anchor;
  for (int i = 0; i < frames; ++i) {
    double start = Now();
    raw.Draw(i420);
    anchor.push_back(Now() - start);
  }
  std::vector<uint8_t> copy(i420.size());
  std::vector<double> cpu;
  for (int i = 0; i < frames; ++i) {
    double start = Now();
    libyuv::I420Copy(i420.data(), width, i420.data() + width * height, width / 2,
                     i420.data() + width * height * 5 / 4, width / 2, copy.data(), width,
                     copy.data() + width * height, width / 2, copy.data() + width * height * 5 / 4, width / 2, width,
                     height);
    cpu.push_back(Now() - start);
  }
  double p50 = Percentile(ours, 50), p95 = Percentile(ours, 95);
  double rawP50 = Percentile(anchor, 50), rawP95 = Percentile(anchor, 95);
  printf("ProcessFrame 640x480 with the dot (300 frames): p50 %.2f ms, p95 %.2f ms (goal p50 <= 20 ms)\n", p50, p95);
  printf("raw GL uploads + quad + glReadPixels + ABGRToI420 (300 frames): p50 %.2f ms, p95 %.2f ms\n", rawP50, rawP95);
  printf("libyuv I420Copy of the same picture (300 frames): p50 %.3f ms: ours / copy at p50 %.1f\n",
         Percentile(cpu, 50), p50 / Percentile(cpu, 50));
  printf("ours / raw at p50: %.2f (goal <= 1.2)\n", p50 / rawP50);
  PrintStages(stages);
  return 0;
}

}  // namespace

int main() {
  // Errors only: a failed cycle says why.
  mask::Rudi3RMaskRender_SetupLogging(1, "");
  cpu_set_t cpus;
  sched_getaffinity(0, sizeof cpus, &cpus);
  printf("cores: %d\n", CPU_COUNT(&cpus));
  fs::path work = fs::temp_directory_path() / ("mask_render_bench_" + std::to_string(getpid()));
  fs::create_directories(work);
  int code = LoadClear(work);
  if (!code)
    code = Frames(work);
  fs::remove_all(work);
  return code;
}
