// mask_effects_bench
//
// ProcessFrame through the thread proxy at 640 x 480 with four quads showing a 2 x 2 atlas animated at 10 fps (the
// test-only "test_quad" effect with an effect texture, each in its own merged unlit pass) beside the same four
// quads as plain textured billboards of one set with no effect (the mask renderer's main passes), 300 frames each,
// in alternating rounds of 100; prints the medians and their ratio (goal <= 1.05) and the core count.
// Then the colour filter: the median frame time with an inverting look-up table beside the same frames without the
// filter gives its added time per frame, against a raw GL 3.2 core program drawing the same filtered frame at the
// least (three uploads, one quad converting to RGB and looking each channel up in the table, glReadPixels, libyuv's
// ABGRToI420; goal: our filtered frame <= 1.2 times it) and against ffmpeg's lutrgb applying the same table to as
// many 640 x 480 frames (-benchmark, one thread, user time per frame; goal: added <= 4 times it). The filtered
// frames' stages on the renderer's thread are printed.
// Needs an X display (xvfb-run -a) and ffmpeg.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/BillboardSet.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/StbImage.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "frame/video_frame.h"
#include "frame_mode.h"
#include "raw_gl_frame.h"
#include "render/opengl_context_linux.h"
#include "frame/mask_frame_account.h"
#include "render/rudi3r_mask_render_impl.h"
#include "test_quad_effect.h"

namespace fs = std::filesystem;
using namespace Rudi3R;

namespace {

const float kPositions[4][2] = {{-160, 120}, {160, 120}, {-160, -120}, {160, -120}};

bool WritePng(const fs::path& path, int width, int height, const unsigned char (*cells)[3], int columns) {
  std::vector<unsigned char> pixels((size_t)width * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const int cell = columns ? (y * 2 / height) * columns + x * columns / width : 0;
      unsigned char* p = &pixels[((size_t)y * width + x) * 4];
      for (int c = 0; c < 3; ++c) p[c] = cells[cell][c];
      p[3] = 255;
    }
  int length = 0;
  unsigned char* png = StbEncodePNG(pixels.data(), width, height, 4, length);
  if (!png) return false;
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary).write((const char*)png, length);
  StbFree(png);
  return true;
}

// The plain comparison: one billboard set of four quads with the atlas as an ordinary texture.
void AddPlainQuads(mask::Rudi3RMaskRenderImpl* impl) {
  auto* cache = impl->GetContext()->GetSubsystem<ResourceCache>();
  SharedPtr<Material> material(new Material(impl->GetContext()));
  material->SetTechnique(0, cache->GetResource<Technique>("Techniques/DiffUnlitAlpha.xml"));
  material->SetTexture(TU_DIFFUSE, cache->GetResource<Texture2D>("Textures/atlas.png"));
  Node* node = impl->GetScene()->CreateChild("plain");
  node->SetPosition(Vector3(0.0f, 0.0f, 10.0f));
  auto* set = node->CreateComponent<BillboardSet>();
  set->SetMaterial(material);
  set->SetNumBillboards(4);
  set->SetSorted(false);
  set->SetFaceCameraMode(FC_NONE);
  for (unsigned i = 0; i < 4; ++i) {
    Billboard* quad = set->GetBillboard(i);
    quad->position_ = Vector3(kPositions[i][0], kPositions[i][1], 0.0f);
    quad->size_ = Vector2(64.0f, 64.0f);
    quad->enabled_ = true;
  }
  set->Commit();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Frame times of a run after its first (doubly drawn) frame.
bool Run(FrameOptions options, std::vector<double>& into) {
  std::vector<double> times;
  options.times = &times;
  if (RunFrameMode(options) != 0) return false;
  into.insert(into.end(), times.begin() + 1, times.end());
  return true;
}

// ffmpeg's lutrgb inverting `frames` copies of a 640 x 480 picture on one thread: user seconds per frame, in ms.
double LutrgbMs(const fs::path& work, int frames) {
  std::vector<unsigned char> picture(640 * 480 * 3);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = (unsigned char)(i * 7 + i / 1920);
  std::ofstream(work / "frame.rgb", std::ios::binary).write((const char*)picture.data(), (std::streamsize)picture.size());
  // One frame on disk, read again and again: the frames are the same either way.
  const std::string command = "ffmpeg -nostdin -hide_banner -threads 1 -filter_threads 1 -benchmark -stream_loop " +
                              std::to_string(frames - 1) + " -f rawvideo -pix_fmt rgb24 -s 640x480 -i " +
                              (work / "frame.rgb").string() +
                              " -vf lutrgb=r=negval:g=negval:b=negval -f null - 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1.0;
  char line[512];
  double utime = -1.0;
  while (fgets(line, sizeof line, pipe))
    if (const char* at = strstr(line, "utime=")) utime = atof(at + 6);
  pclose(pipe);
  return utime < 0 ? -1.0 : utime * 1000.0 / frames;
}

}  // namespace

int main() {
  const fs::path work = fs::temp_directory_path() / ("mask_effects_bench_" + std::to_string(getpid()));
  const unsigned char grey[1][3] = {{128, 128, 128}};
  const unsigned char cells[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  fs::create_directories(work / "mask");
  std::ofstream(work / "mask" / "mask.json") << "{\"num_faces\": 1}";
  if (!WritePng(work / "in.png", 640, 480, grey, 0) || !WritePng(work / "mask/Textures/atlas.png", 256, 256, cells, 2))
    return 1;
  std::string effects = "[";
  for (unsigned i = 0; i < 4; ++i)
    effects += std::string(i ? ", " : "") + "{\"name\": \"test_quad\", \"position\": [" +
               std::to_string((int)kPositions[i][0]) + ", " + std::to_string((int)kPositions[i][1]) +
               "], \"size\": [128, 128], \"texture\": {\"texture\": \"Textures/atlas.png\", \"animation\": "
               "{\"rows\": 2, \"cols\": 2, \"fps\": 10, \"frames\": 4}}}";
  std::ofstream(work / "effects.json") << effects + "]";

  const Vector<mask::EffectClass> classes = ClassesWithTestQuad();
  std::vector<double> animated, plain;
  FrameOptions base;
  base.assets = ASSETS;
  base.mask = (work / "mask").string();
  base.in = (work / "in.png").string();
  base.frames = 100;
  for (int round = 0; round < 3; ++round) {
    FrameOptions quads = base, billboards = base;
    quads.effects = (work / "effects.json").string();
    quads.effectClasses = &classes;
    billboards.onLoaded = AddPlainQuads;
    if (!Run(quads, animated) || !Run(billboards, plain)) {
      fprintf(stderr, "mask_effects_bench: a run failed\n");
      fs::remove_all(work);
      return 1;
    }
  }

  // The inverting table in the filter's layout: texel i holds 255 - i in every channel.
  std::vector<unsigned char> table(256 * 4);
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 4; ++c) table[4 * i + c] = c == 3 ? 255 : (unsigned char)(255 - i);
  int length = 0;
  unsigned char* png = StbEncodePNG(table.data(), 256, 1, 4, length);
  if (!png) return 1;
  std::ofstream(work / "mask/Textures/invert.png", std::ios::binary).write((const char*)png, length);
  StbFree(png);
  std::ofstream(work / "filter.json") << "[{\"name\": \"color_filter\", \"lut\": \"Textures/invert.png\"}]";
  std::vector<double> filtered, unfiltered;
  webrtc::FrameStageTotals filterStages;
  for (int round = 0; round < 3; ++round) {
    FrameOptions filter = base, none = base;
    filter.effects = (work / "filter.json").string();
    webrtc::TakeFrameStages();
    const bool filterRan = Run(filter, filtered);
    const webrtc::FrameStageTotals stages = webrtc::TakeFrameStages();
    for (int i = 0; i < (int)webrtc::FrameStage::kCount; ++i) {
      filterStages.ms[i] += stages.ms[i];
      filterStages.frames[i] += stages.frames[i];
    }
    if (!filterRan || !Run(none, unfiltered)) {
      fprintf(stderr, "mask_effects_bench: a colour filter run failed\n");
      fs::remove_all(work);
      return 1;
    }
  }
  const double lutrgb = LutrgbMs(work, (int)filtered.size());
  fs::remove_all(work);
  // The raw program on a context of the renderer's kind, the renderers above gone.
  std::vector<double> raw;
  {
    mask::OpenGlContextLinux glContext;
    RawGlFrame frame;
    if (!glContext.Init() || !frame.Init(640, 480, table.data())) {
      fprintf(stderr, "mask_effects_bench: the raw GL program did not start\n");
      return 1;
    }
    std::vector<uint8_t> i420(webrtc::CalcBufferSize(webrtc::kVideoI420, 640, 480), 128);
    for (size_t i = 0; i < filtered.size(); ++i) {
      const auto start = std::chrono::steady_clock::now();
      frame.Draw(i420);
      raw.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  const double a = Median(animated), p = Median(plain);
  cpu_set_t cpus;
  sched_getaffinity(0, sizeof cpus, &cpus);
  printf("cores: %d\n", CPU_COUNT(&cpus));
  printf("640x480 frame, four atlas-animated effect quads: median %.3f ms of %zu; four plain billboards: %.3f ms of "
         "%zu: ratio %.3f (goal <= 1.05)\n",
         a, animated.size(), p, plain.size(), a / p);
  const double added = Median(filtered) - Median(unfiltered);
  printf("colour filter: median %.3f ms with, %.3f ms without (%zu frames each): %.3f ms added per frame; ffmpeg "
         "lutrgb, one thread: %.3f ms per frame: added / lutrgb %.2f (goal <= 4)\n",
         Median(filtered), Median(unfiltered), filtered.size(), added, lutrgb, lutrgb > 0 ? added / lutrgb : -1.0);
  printf("raw GL uploads + quad with the look-up + glReadPixels + ABGRToI420: median %.3f ms: filtered frame / raw "
         "%.2f (goal <= 1.2)\n",
         Median(raw), Median(filtered) / Median(raw));
  printf("colour filter frames' stages on m.rudi, mean a frame:");
  for (int i = (int)webrtc::FrameStage::kUpload; i <= (int)webrtc::FrameStage::kColourFilter; ++i)
    printf(" %s %.2f ms", webrtc::FrameStageTotals::Name((webrtc::FrameStage)i),
           filterStages.frames[i] ? filterStages.ms[i] / filterStages.frames[i] : 0.0);
  printf("\n");
  return 0;
}
