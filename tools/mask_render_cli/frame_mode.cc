#include "frame_mode.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/BillboardSet.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/StbImage.h"
#include "Rudi3R/Scene/Component.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "face_json.h"
#include "frame/frame_conversions.h"
#include "frame/video_frame.h"
#include "render/mask_events.h"
#include "render/rudi3r_mask_render_proxy.h"

#include <libyuv/convert_argb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

using namespace Rudi3R;

namespace {

// The test dot: one red billboard of 10 pixels under the face node, moved to
// a point of interest by every "UpdateFacePOI" of face 0. A component of the
// face node, so the mask's scene takes it down with itself on "m.rudi".
class Dot : public Component {
  RUDI3R_OBJECT(Dot, Component)

 public:
  explicit Dot(Context* context) : Component(context) {}

  void Build(const String& poi) {
    poi_ = poi;
    set_ = GetNode()->CreateComponent<BillboardSet>();
    SharedPtr<Material> material(new Material(context_));
    material->SetTechnique(0, GetSubsystem<ResourceCache>()->GetResource<Technique>("Techniques/NoTextureUnlitAlpha.xml"));
    material->SetShaderParameter("MatDiffColor", Color(1.0f, 0.0f, 0.0f, 1.0f));
    set_->SetMaterial(material);
    set_->SetNumBillboards(1);
    SubscribeToEvent(mask::E_UPDATEFACEPOI, RUDI3R_HANDLER(Dot, HandlePoi));
  }

 private:
  void HandlePoi(StringHash, VariantMap& data) {
    if (!set_ || data[mask::UpdateFacePOI::P_NFACE].GetInt() != 0 || !data[mask::UpdateFacePOI::P_DETECTED].GetBool())
      return;
    const VariantMap& points = data[mask::UpdateFacePOI::P_POIMAP].GetVariantMap();
    auto point = points.Find(StringHash(poi_));
    Billboard* billboard = set_->GetBillboard(0);
    if (point == points.End()) {
      billboard->enabled_ = false;
    } else {
      Vector3 scale = GetNode()->GetWorldScale();
      billboard->position_ = point->second_.GetVector3();
      billboard->size_ = Vector2(5.0f / scale.x_, 5.0f / scale.y_);
      billboard->enabled_ = true;
    }
    set_->Commit();
  }

  String poi_;
  WeakPtr<BillboardSet> set_;
};

class Reports : public mask::Rudi3RMaskRenderObserver {
 public:
  Reports(mask::Rudi3RMaskRenderThreadProxy*& proxy, const std::string& dot) : proxy_(proxy), dot_(dot) {}

  void RudiMaskLoadStatusChanged(const std::string& path, mask::RudiMaskLoadStatus status,
                                 const mask::MaskProp*) override {
    printf("load %s: status %d\n", path.c_str(), (int)status);
    status_ = status;
    // On "m.rudi", right after the load: the test dot joins the mask's scene.
    mask::Rudi3RMaskRenderImpl* impl = proxy_->GetImplOnRenderThread();
    Node* face = impl && impl->GetScene() ? impl->GetScene()->GetChild("Face") : nullptr;
    if (status == mask::RudiMaskLoaded && !dot_.empty() && face) {
      Dot* dot = new Dot(impl->GetContext());
      face->AddComponent(dot, 0, LOCAL);
      dot->Build(dot_.c_str());
    }
  }
  void RudiMaskCleared() override {}

  int status_ = -1;

 private:
  mask::Rudi3RMaskRenderThreadProxy*& proxy_;
  std::string dot_;
};

bool ReadPng(const std::string& path, std::vector<unsigned char>& rgba, int& width, int& height) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  int components = 0;
  unsigned char* pixels = StbDecode(bytes.data(), (unsigned)bytes.size(), width, height, components);
  if (!pixels || components < 3)
    return false;
  rgba.resize((size_t)width * height * 4);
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
  const uint8_t* u = y + (size_t)width * height;
  const uint8_t* v = u + (size_t)((width + 1) / 2) * ((height + 1) / 2);
  libyuv::I420ToABGR(y, width, u, (width + 1) / 2, v, (width + 1) / 2, rgba.data(), width * 4, width, height);
  int length = 0;
  unsigned char* png = StbEncodePNG(rgba.data(), width, height, 4, length);
  if (!png)
    return false;
  FILE* file = fopen(path.c_str(), "wb");
  bool ok = file && fwrite(png, 1, (size_t)length, file) == (size_t)length;
  if (file)
    ok = fclose(file) == 0 && ok;
  StbFree(png);
  return ok;
}

}  // namespace

int RunFrameMode(const FrameOptions& options) {
  std::vector<unsigned char> rgba;
  int width = 0, height = 0;
  if (!ReadPng(options.in, rgba, width, height)) {
    fprintf(stderr, "mask_render_cli: cannot read %s\n", options.in.c_str());
    return 2;
  }
  mask::FaceDetectResult result;
  std::string error;
  if (!options.face.empty() && !ReadFaceJson(options.face, result, &error)) {
    fprintf(stderr, "mask_render_cli: %s\n", error.c_str());
    return 2;
  }

  mask::Rudi3RMaskRenderThreadProxy* proxy = nullptr;
  Reports reports(proxy, options.dot);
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
    frame.SetTimeStamp(options.timestamp + 33 * i);
    frame.SetRotation((uint16_t)options.rotation);
    frame.SetFaceAngle((uint16_t)options.faceAngle);
    frame.SetLocation((webrtc::VideoCaptureDeviceLocation)options.location);
    webrtc::ConvertToI420(webrtc::kVideoABGR, rgba.data(), (uint32_t)width, (uint32_t)height, frame.Buffer(), 0, 0,
                          nullptr, 0, false);
    auto start = std::chrono::steady_clock::now();
    proxy->ProcessFrame(&frame, &result, options.maxArea);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  printf("frame: %ux%u\n", frame.Width(), frame.Height());
  if (options.frames > 1) {
    std::sort(times.begin(), times.end());
    printf("process_ms: p50 %.3f p95 %.3f\n", times[times.size() / 2], times[times.size() * 95 / 100]);
  }
  if (!options.out.empty() && !WritePng(options.out, frame)) {
    fprintf(stderr, "mask_render_cli: cannot write %s\n", options.out.c_str());
    code = 1;
  }
  if (reports.status_ != mask::RudiMaskLoaded)
    code = 1;
  delete proxy;
  return code;
}
