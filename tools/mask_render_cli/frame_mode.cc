/*
 * Runs one still picture through the mask renderer and reports the outcome as text, an exit code
 * and, if asked, a PNG. The picture is decoded to RGBA, converted to I420 for each pass and handed
 * to the render proxy with one face result shared by all passes. An observer receives the load
 * status; once the mask is loaded it adds the test dot and extra effects, calls the caller's hook
 * and prints the render path. What the observer recorded then helps decide the exit code.
 */
#include "frame_mode.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/StbImage.h"
#include "face_json.h"
#include "frame/frame_conversions.h"
#include "frame/video_frame.h"
#include "render/rudi3r_mask_render_impl.h"
#include "render/rudi3r_mask_render_proxy.h"
#include "test_dot.h"

#include <libyuv/convert_argb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

using namespace Rudi3R;

namespace {

// Goes through the text once, character by character, so the ampersand of an inserted entity is
// not escaped again.
std::string XmlText(const Rudi3R::String& text) {
  std::string out;
  for (char c : std::string(text.CString())) {
    switch (c) {
      case '"': out += "&quot;"; break;
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

void DumpRenderPath(mask::Rudi3RMaskRenderImpl* impl) {
  auto* renderer = impl->GetContext()->GetSubsystem<Rudi3R::Renderer>();
  Rudi3R::RenderPath* path = renderer ? renderer->GetDefaultRenderPath() : nullptr;
  if (!path) {
    printf("render path: none\n");
    return;
  }
  printf("<renderpath>\n");
  for (const Rudi3R::RenderTargetInfo& target : path->renderTargets_)
    printf("  <rendertarget name=\"%s\" />\n", XmlText(target.name_).c_str());
  for (const Rudi3R::RenderPathCommand& command : path->commands_) {
    // The name table is indexed only by types inside its range; others print as none.
    const char* type = command.type_ >= Rudi3R::CMD_NONE && command.type_ <= Rudi3R::CMD_SENDEVENT
                           ? Rudi3R::commandTypeNames[command.type_] : "none";
    printf("  <command type=\"%s\" pass=\"%s\" tag=\"%s\"", type, XmlText(command.pass_).c_str(),
           XmlText(command.tag_).c_str());
    for (unsigned i = 0; i < command.GetNumOutputs(); ++i)
      printf(" output%u=\"%s\"", i, XmlText(command.GetOutputName(i)).c_str());
    printf(" />\n");
  }
  printf("</renderpath>\n");
}

namespace {

// Keeps its own copies of the dot, the effect file name and the hook, but only a pointer to the
// class list, which must outlive it.
class Reports : public mask::Rudi3RMaskRenderObserver {
 public:
  // Binds to the caller's pointer variable, not its value: the proxy wants its observer at
  // construction, so the pointer is still null here and is read only when a load is reported.
  Reports(mask::Rudi3RMaskRenderThreadProxy*& proxy, const FrameOptions& options)
      : proxy_(proxy),
        dot_(options.dot),
        effects_(options.effects),
        classes_(options.effectClasses),
        dumpRenderPath_(options.dumpRenderPath),
        onLoaded_(options.onLoaded) {}

  void RudiMaskLoadStatusChanged(const std::string& path, mask::RudiMaskLoadStatus status,
                                 const mask::MaskProp*) override {
    printf("load %s: status %d\n", path.c_str(), (int)status);
    status_ = status;
    // On "m.rudi", right after the load: the test dot joins the mask's scene.
    if (status == mask::RudiMaskLoaded && !dot_.empty()) AddTestDot(proxy_->GetImplOnRenderThread(), dot_);
    if (status == mask::RudiMaskLoaded && !effects_.empty() &&
        !AddEffectList(proxy_->GetImplOnRenderThread(), effects_, classes_ ? *classes_ : mask::ProductEffectClasses()))
      effectsFailed_ = true;
    // The hook and the dump follow the dot and the effects, so both see the renderer with those
    // additions.
    if (status == mask::RudiMaskLoaded && onLoaded_) onLoaded_(proxy_->GetImplOnRenderThread());
    if (status == mask::RudiMaskLoaded && dumpRenderPath_) DumpRenderPath(proxy_->GetImplOnRenderThread());
  }
  void RudiMaskCleared() override {}

  // Stays -1 until the first load report, so a run that never gets one counts as failed.
  int status_ = -1;
  bool effectsFailed_ = false;

 private:
  mask::Rudi3RMaskRenderThreadProxy*& proxy_;
  std::string dot_;
  std::string effects_;
  const Rudi3R::Vector<mask::EffectClass>* classes_;
  bool dumpRenderPath_;
  std::function<void(mask::Rudi3RMaskRenderImpl*)> onLoaded_;
};

bool ReadPng(const std::string& path, std::vector<unsigned char>& rgba, int& width, int& height) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int components = 0;
  unsigned char* pixels = StbDecode(bytes.data(), (unsigned)bytes.size(), width, height, components);
  if (!pixels || components < 3)
    return false;
  rgba.resize((size_t)width * height * 4);
  // Widens to four bytes per pixel: with three components, pixel 2 is read from byte 6, written to
  // byte 8 and given alpha 255.
  for (size_t i = 0; i < (size_t)width * height; ++i) {
    for (int c = 0; c < 3; ++c)
      rgba[4 * i + c] = pixels[components * i + c];
    rgba[4 * i + 3] = components == 4 ? pixels[4 * i + 3] : 255;
  }
  StbFree(pixels);
  return true;
}

bool WritePng(const std::string& path, const webrtc::VideoFrame& frame) {
  int width = (int)frame.Width(), height = (int)frame.Height();
  std::vector<unsigned char> rgba((size_t)width * height * 4);
  const uint8_t* y = frame.Buffer();
  // The planes are packed without row padding and chroma sizes round up: a 5x3 picture has 15 luma
  // bytes and 3x2 = 6 for U, so V starts at byte 21.
  const uint8_t* u = y + (size_t)width * height;
  const uint8_t* v = u + (size_t)((width + 1) / 2) * ((height + 1) / 2);
  // In libyuv's naming ABGR is R, G, B, A in memory order, which is what a PNG with alpha stores.
  libyuv::I420ToABGR(y, width, u, (width + 1) / 2, v, (width + 1) / 2, rgba.data(), width * 4, width, height);
  int length = 0;
  unsigned char* png = StbEncodePNG(rgba.data(), width, height, 4, length);
  if (!png)
    return false;
  FILE* file = fopen(path.c_str(), "wb");
  bool ok = file && fwrite(png, 1, (size_t)length, file) == (size_t)length;
  // Closing flushes buffered data and can fail by itself, so its result counts too.
  if (file)
    ok = fclose(file) == 0 && ok;
  StbFree(png);
  return ok;
}

}  // namespace

// Adds the effects of a JSON file to the renderer's list, building them from the given classes;
// false when the file cannot be read or parsed, or the effects cannot be appended.
bool AddEffectList(mask::Rudi3RMaskRenderImpl* renderer, const std::string& file,
                   const Rudi3R::Vector<mask::EffectClass>& classes) {
  // Read directly: the engine's files are kept to the loaded mask's folder.
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  Context* context = renderer->GetContext();
  SharedPtr<JSONFile> json(new JSONFile(context));
  bool added = false;
  if (!in || !json->FromString(text.str().c_str())) {
    fprintf(stderr, "mask_render_cli: cannot read effect list %s\n", file.c_str());
  } else {
    const JSONValue& root = json->GetRoot();
    // The file may hold either an object with the list under effect_list or the bare list itself.
    added = mask::AppendEffects(classes, context, renderer->GetScene(), root.IsObject() ? root.Get("effect_list") : root,
                                renderer->GetEffects());
  }
  // The number is the size of the renderer's whole list, not just of what was added here.
  printf("effects: %s, %u in the list\n", added ? "ok" : "failed", renderer->GetEffects().Size());
  return added;
}

// Returns 2 when an input cannot be read, 1 when init, the mask load, the effect list or writing
// the picture fails, and 0 otherwise.
int RunFrameMode(const FrameOptions& options) {
  std::vector<unsigned char> rgba;
  int width = 0, height = 0;
  if (!ReadPng(options.in, rgba, width, height)) {
    fprintf(stderr, "mask_render_cli: cannot read %s\n", options.in.c_str());
    return 2;
  }
  mask::FaceDetectResult result;
  // A result handed in by the caller wins over the face file, which is then not read.
  if (options.result)
    result = *options.result;
  std::string error;
  if (!options.result && !options.face.empty() && !ReadFaceJson(options.face, result, &error)) {
    fprintf(stderr, "mask_render_cli: %s\n", error.c_str());
    return 2;
  }

  mask::Rudi3RMaskRenderThreadProxy* proxy = nullptr;
  Reports reports(proxy, options);
  proxy = new mask::Rudi3RMaskRenderThreadProxy(&reports);
  if (!proxy->Init(options.assets, true)) {
    printf("init: failed\n");
    delete proxy;
    return 1;
  }
  printf("init: ok\n");
  proxy->LoadMaskAsync(options.mask + "/mask.json");

  webrtc::VideoFrame frame(webrtc::kVideoI420);
  int code = 0;
  std::vector<double> times;
  for (unsigned i = 0; i < options.frames && !code; ++i) {
    uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, (uint32_t)width, (uint32_t)height);
    frame.VerifyAndAllocate(size);
    frame.SetLength(size);
    frame.SetType(webrtc::kVideoI420);
    frame.SetWidth((uint32_t)width);
    frame.SetHeight((uint32_t)height);
    // The first pass carries the given timestamp and each later one adds a step: 1000 with step 33
    // gives 1000, 1033, 1066.
    frame.SetTimeStamp(options.timestamp + options.frameStep * i);
    frame.SetRotation((uint16_t)options.rotation);
    frame.SetFaceAngle((uint16_t)options.faceAngle);
    frame.SetLocation((webrtc::VideoCaptureDeviceLocation)options.location);
    // The frame is refilled from the decoded pixels on each pass because the renderer works on
    // this same frame; otherwise the second pass would start from the first one's output.
    webrtc::ConvertToI420(webrtc::kVideoABGR, rgba.data(), (uint32_t)width, (uint32_t)height, frame.Buffer(), 0, 0,
                          nullptr, 0, false);
    // Only ProcessFrame is timed; filling the frame stays outside the measurement.
    auto start = std::chrono::steady_clock::now();
    proxy->ProcessFrame(&frame, &result, options.maxArea);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  printf("frame: %ux%u\n", frame.Width(), frame.Height());
  if (options.frames > 1) {
    std::sort(times.begin(), times.end());
    // The index rounds down and stays below the size: with 20 passes p50 reads entry 10 and p95
    // entry 19, the slowest.
    printf("process_ms: p50 %.3f p95 %.3f\n", times[times.size() / 2], times[times.size() * 95 / 100]);
  }
  // With more than one pass the caller receives the times in ascending order, not in frame order.
  if (options.times)
    *options.times = times;
  if (!options.out.empty() && !WritePng(options.out, frame)) {
    fprintf(stderr, "mask_render_cli: cannot write %s\n", options.out.c_str());
    code = 1;
  }
  if (reports.status_ != mask::RudiMaskLoaded || reports.effectsFailed_)
    code = 1;
  // The proxy was given the address of reports, so it has to go before reports leaves scope.
  delete proxy;
  return code;
}
