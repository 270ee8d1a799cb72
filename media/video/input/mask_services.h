// What the capture buffer needs of the face-mask engine: the asynchronous
// face recognizer it feeds with camera frames, the mask renderer that draws
// the loaded mask into them, and the records both report with. The masks
// library implements these; the capture buffer creates them through
// MaskEngineFactories, which the plug-in fills from that library. Without it
// (Unavailable, the default of the programs that do not link the masks)
// neither part can be made.
#ifndef MEDIA_VIDEO_INPUT_MASK_SERVICES_H_
#define MEDIA_VIDEO_INPUT_MASK_SERVICES_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "frame/face_detect_result.h"

namespace webrtc {
class CriticalSectionWrapper;
class VideoFrame;
// Gesture kinds passed on to a mask: 10 tap, 11 double tap, 12 long tap.
using MouseEvent = int32_t;
}  // namespace webrtc

namespace mask {

enum RudiMaskLoadStatus : int32_t { RudiMaskLoaded = 0, RudiMaskCancelled = 1, RudiMaskFailed = 2 };

// Properties of a loaded mask.
struct MaskProp {
  int32_t numFaces = 1;
  std::vector<std::string> voiceEffects;
  float pitch = 1.0f;
  bool mouseInput = false;
  bool flag = false;
  int32_t faceModelVersion = 0;
  // The description's "name" string as the load read it (empty when it has
  // none or was not read): what the call statistics record for the mask.
  std::string name;
};

// Analyses camera frames on its own thread "m.facerec". Every operation
// returns at once except GetFaceDetectResult, which waits at most until its
// deadline. Destroyed only through DestroySelf.
class FaceRecognizerAsync {
 public:
  // Copies the newest frame for analysis at width x height. True when the
  // frame handed in before this one had been taken for analysis (its result
  // is kept or on its way); false when this one replaced it unanalysed, or
  // when there was none since the last invalidation.
  virtual bool UpdateFaceRecognizer(const webrtc::VideoFrame& frame, uint32_t width, uint32_t height) = 0;
  // The result for the frame with that capture time, waiting until the
  // absolute deadline (kit clock, ms); false when none is available.
  virtual bool GetFaceDetectResult(FaceDetectResult& result, uint32_t frameTimeMs, uint32_t deadlineMs) = 0;
  virtual void SetNumFaces(int32_t faces) = 0;
  virtual void SetFaceModelVersion(int32_t version) = 0;
  virtual void InvalidateBuffers() = 0;
  virtual void Draw_mark(webrtc::VideoFrame& frame, const FaceDetectResult& result) = 0;
  virtual void DestroySelf() = 0;

 protected:
  virtual ~FaceRecognizerAsync() = default;
};

// Reports of the mask renderer, from its thread "m.rudi".
class Rudi3RMaskRenderObserver {
 public:
  // props is null for the default properties; after a failed load it holds
  // the defaults with the name the description gave, if it was read.
  virtual void RudiMaskLoadStatusChanged(const std::string& mask, RudiMaskLoadStatus status,
                                         const MaskProp* props) = 0;
  virtual void RudiMaskCleared() = 0;

 protected:
  virtual ~Rudi3RMaskRenderObserver() = default;
};

// Draws the loaded mask into camera frames; deleting it stops its thread.
// The asynchronous calls and NotifyMouseEvent return at once; the others
// wait for the renderer's thread.
class Rudi3RMaskRender {
 public:
  virtual ~Rudi3RMaskRender() = default;
  virtual void LoadMaskAsync(const std::string& path) = 0;
  virtual void ClearMaskAsync() = 0;
  // Loads and waits; true when loaded, props then holds its properties.
  // The observer is not called.
  virtual bool LoadMask(const std::string& path, MaskProp* props) = 0;
  virtual void ClearMask() = 0;
  // Draws into the I420 frame before returning.
  virtual void ProcessFrame(webrtc::VideoFrame* frame, const FaceDetectResult* result, uint32_t maskArea) = 0;
  virtual void NotifyMouseEvent(webrtc::MouseEvent event, float x, float y) = 0;

  // The masks library's renderer on its own thread over the asset folder;
  // null when it cannot start there. Defined by the library that implements
  // it; only the plug-in's engine set-up, which links it, calls this.
  static Rudi3RMaskRender* Create(const std::string& assetDir, bool flag, Rudi3RMaskRenderObserver* observer);
};

// How the capture buffer makes its mask engine. Either may return null (the
// recognizer with a reason in *error).
struct MaskEngineFactories {
  std::function<FaceRecognizerAsync*(const std::string& modelFolder, webrtc::CriticalSectionWrapper* renderLock,
                                     std::string* error)>
      recognizer;
  std::function<Rudi3RMaskRender*(const std::string& assetFolder, bool, Rudi3RMaskRenderObserver* observer)> renderer;

  // The product's factories: neither part is available in this build.
  static MaskEngineFactories Unavailable();
};

}  // namespace mask

namespace webrtc {

// Mask-engine results, implemented by the call engine. Called on
// "v.capturer"; an implementation returns quickly and does not call back
// into the video engine.
class ViEMaskObserver {
 public:
  virtual void MaskModelInitStatusChanged(bool ok, const std::string& text) = 0;
  virtual void MaskRenderInitStatusChanged(bool ok) = 0;
  // name: the description's name as the load read it (MaskProp::name).
  virtual void MaskLoadStatusChanged(const std::string& path, mask::RudiMaskLoadStatus status,
                                     const std::string& name) = 0;
  virtual void MaskPropsChanged(const mask::MaskProp& props) = 0;
  virtual void FaceDetectorResultChanged(unsigned faces) = 0;

 protected:
  virtual ~ViEMaskObserver() = default;
};

}  // namespace webrtc

#endif  // MEDIA_VIDEO_INPUT_MASK_SERVICES_H_
