// The mask renderer proper: an object of the 3D engine that owns the
// off-screen GL context, builds the engine's subsystems on one engine
// context, loads masks into a scene of their own and clears them again.
//
// Thread: made, used and destroyed on "m.rudi" (the thread proxy's), which
// also runs every mask script; nothing here locks. Lifetime: the constructor
// takes one reference to the object itself, which the owner drops
// (ReleaseRef) to destroy it; the owner deletes the engine context after
// that. Init runs once; a false result leaves the renderer unusable.
//
// Masks are third-party content: their folder and the asset folder are the
// only folders the engine's file system lets scripts reach, a script call
// that runs past the watchdog's budget is cut, and with a manifest set only
// masks whose files match it are loaded (see mask_manifest.h).
//
// Errors are logged through the engine log (silent unless
// Rudi3RMaskRender_SetupLogging set a level) and returned as false or null.
#ifndef MASKS_RENDER_RUDI3R_MASK_RENDER_IMPL_H_
#define MASKS_RENDER_RUDI3R_MASK_RENDER_IMPL_H_

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Rudi3R/Container/MemoryBudget.h"
#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Core/Object.h"
#include "Rudi3R/Math/Rect.h"
#include "Rudi3R/Math/Vector3.h"
#include "frame/face_detect_result.h"
#include "input/mask_services.h"
#include "effects/base_effect.h"
#include "render/opengl_context.h"



namespace webrtc {
class VideoFrame;
}

namespace Rudi3R {
class JSONValue;
class Model;
class Node;
class Scene;
class RenderPath;
class View;
class ScriptFile;
class StaticModel;
class Texture2D;
class Variant;
class VectorBuffer;
}  // namespace Rudi3R

namespace mask {

class AR_environment;

// The proxy's view of the renderer's drawing state.
class Rudi3RMaskRenderImplObserver {
 public:
  virtual void OnRudi_DrawInterrupted(bool interrupted) = 0;

 protected:
  virtual ~Rudi3RMaskRenderImplObserver() = default;
};

// Sets the engine log of renderers made afterwards: level 1 errors, 2
// warnings, 3 info, 4 debug, anything else nothing; a file name opens the
// log on that file.
void Rudi3RMaskRender_SetupLogging(int level, const std::string& file);

class Rudi3RMaskRenderImpl : public Rudi3R::Object, public OpenGlContextObserver {
 public:
  // The script call budget of mask scripts, in milliseconds.
  static constexpr unsigned kScriptBudgetMs = 200;

  Rudi3RMaskRenderImpl(Rudi3R::Context* context, Rudi3RMaskRenderImplObserver& observer);
  ~Rudi3RMaskRenderImpl() override;

  // The type name is the class's own; its type information names no base.
  Rudi3R::StringHash GetType() const override { return GetTypeInfoStatic()->GetType(); }
  const Rudi3R::String& GetTypeName() const override { return GetTypeInfoStatic()->GetTypeName(); }
  const Rudi3R::TypeInfo* GetTypeInfo() const override { return GetTypeInfoStatic(); }
  static Rudi3R::StringHash GetTypeStatic() { return GetTypeInfoStatic()->GetType(); }
  static const Rudi3R::String& GetTypeNameStatic() { return GetTypeInfoStatic()->GetTypeName(); }
  static const Rudi3R::TypeInfo* GetTypeInfoStatic();

  void OnOpenGLContextDisable(bool disabled) override;

  bool Init(const std::string& assetDir, bool flag);

  bool LoadMask(const std::string& path, MaskProp& props);
  void ClearMask();
  void LoadFailed();
  void InitDefaultLight();
  bool PrepareRenderPath();
  bool PrepareScene();
  void InitMaskProps(const Rudi3R::JSONValue& root);

  // Draws the mask into the I420 frame (see frame_processing.cc); the
  // frame may come back smaller when maxArea limits the rendered area.
  void ProcessFrame(webrtc::VideoFrame& frame, const FaceDetectResult& result, unsigned maxArea);
  void NotifyMouseEvent(webrtc::MouseEvent event, float x, float y);
  // The steps of a frame.
  bool UpdateRenderTarget(const webrtc::VideoFrame& frame, unsigned maxArea);
  bool UpdateSourceFrame(const webrtc::VideoFrame& frame);
  bool UpdateSrcFrameTexture(Rudi3R::SharedPtr<Rudi3R::Texture2D>& texture, const char* name, unsigned width,
                             unsigned height, const uint8_t* data);
  void UpdateCamera(const webrtc::VideoFrame& frame);
  void UpdateFaceNodes(const webrtc::VideoFrame& frame, const FaceDetectResult& result);
  void SendArEnvironmentEvents(const webrtc::VideoFrame& frame);
  void UpdatePoiCache(const FaceDetectResult& result);
  bool NeedUpdatePoiCache() const;
  void SendFaceUpdateEvents(const FaceDetectResult& result);
  void RunFrame(double dt);
  void GetResultToFrame(webrtc::VideoFrame& frame);
  // (rotation + face angle) mod 360, the face angle counted the other way
  // round on a back camera.
  static unsigned FrameAngle(const webrtc::VideoFrame& frame);
  unsigned GetTargetWidth() const { return targetWidth_; }
  unsigned GetTargetHeight() const { return targetHeight_; }

  // The face mesh of the current result (script interface).
  bool IsFaceDetected(int face) const;
  Rudi3R::StaticModel* CreateFaceStaticModel(Rudi3R::Node* node, int face, Rudi3R::String texCoordFile,
                                             const Rudi3R::Variant& indexFiles, Rudi3R::VectorBuffer& indices);
  void UpdateFaceStaticModel(Rudi3R::Model* model, int face, const Rudi3R::VectorBuffer& indices);

  // The result of the frame being drawn; none (null) outside frame drawing.
  void SetCurrentFaceResult(const FaceDetectResult* result);
  const FaceDetectResult* GetCurrentFaceResult() const;

  OpenGlContext* GetGlContext() const { return glContext_; }
  Rudi3R::Scene* GetScene() const;
  const Rudi3R::String& GetAssetLocation() const { return assetLocation_; }
  const Rudi3R::String& GetMaskPath() const { return maskPath_; }
  bool IsMaskActive() const { return maskActive_; }
  bool IsLoadFailed() const { return loadFailed_; }
  const MaskProp& GetMaskProps() const { return maskProps_; }
  EffectList& GetEffects() { return effects_; }
  // Appends the effects of a JSON effect list to the renderer's list, on the
  // mask scene; null is an empty list. False when the value is no list or
  // one of its effects cannot be made (those before it stay).
  bool InitEffects(const Rudi3R::JSONValue& effects);
  // Whether any handler would receive the event from this renderer.
  bool HasEventReceivers(Rudi3R::StringHash eventType) const;
  // Cached resources summed over every resource group.
  unsigned GetNumCachedResources() const;

 private:
  struct ResultBox {
    const FaceDetectResult* result = nullptr;
  };

  void ProcessFramePass(webrtc::VideoFrame& frame, const FaceDetectResult& result, unsigned maxArea);
  bool LoadMaskContents(const std::string& path);
  void ClearMaskContents();
  // Runs work with the mask's memory budget entered on this thread; false
  // when an allocation past it (or past the heap) stopped the work, which
  // then logs what for the heap's shortage (the budget logs its own).
  bool WithinBudget(const std::function<void()>& work, const char* what);
  // Clears a mask whose requests went past its memory budget; true when it did.
  bool DropOverBudget();
  // Whether the device still has the mode the frame was rendered in; when a
  // script changed or closed it, its mode is brought back for the next frame.
  bool DeviceKeptMode(const webrtc::VideoFrame& frame, unsigned maxArea);

  // The rectangle of the render target (GL pixels, rows from the bottom,
  // on even coordinates) that the frame's scene can draw over the camera
  // picture, when only that part needs drawing and reading back: the target
  // is the frame's size, one view draws it and its render path draws the
  // picture and the scene passes and nothing over the whole target. False
  // when the frame is drawn and read whole.
  bool DrawnBounds(Rudi3R::IntRect& bounds);

  // Takes the colour-filter passes ending a render path that otherwise draws
  // the picture and the scene out of this frame's drawing (they are turned
  // off until the frame is drawn) when their tables can be read, composing
  // their tables into filterTable_: the frame is recoloured on the CPU after
  // its read-back, a few times cheaper than a full-screen pass on a
  // software rasterizer. False when the path's filters, if any, draw.
  bool SetAsideColourFilters(Rudi3R::RenderPath* path, Rudi3R::View* view);
  // Recolours the frame read back through filterTable_ when its filters were set aside.
  void FilterOnCpu(webrtc::VideoFrame& frame);

  // Registers the folders scripts may read: the assets' and, while a mask
  // is loaded, the mask's.
  void UpdateSandbox(const Rudi3R::String& maskFolder);

  OpenGlContext* glContext_;
  bool initFlag_;
  Rudi3R::SharedPtr<Rudi3R::Scene> scene_;
  Rudi3R::SharedPtr<Rudi3R::Node> cameraNode_;
  Rudi3R::SharedPtr<Rudi3R::ScriptFile> scriptFile_;
  Rudi3R::String assetLocation_;
  Rudi3R::String maskPath_;
  Rudi3R::SharedPtr<Rudi3R::Texture2D> srcTextures_[3];
  Rudi3R::SharedPtr<Rudi3R::Texture2D> renderTexture_;
  std::vector<unsigned char> readBack_;
  // The colour filters set aside for the frame being drawn (see
  // SetAsideColourFilters): the path, its commands turned off, the
  // textures read and the table they compose (1024 bytes, RGBA by value).
  Rudi3R::SharedPtr<Rudi3R::RenderPath> filterPath_;
  std::vector<unsigned> filterCommands_;
  std::vector<Rudi3R::WeakPtr<Rudi3R::Texture2D>> filterTextures_;
  std::vector<uint8_t> filterTable_;
  std::vector<uint8_t> filterScratch_;
  bool filterOnCpu_ = false;
  // The frame being drawn has the target's even size, so the part of it
  // outside drawnBounds_ can keep the camera's own bytes.
  bool frameFitsTarget_ = false;
  // Set while a frame is drawn within drawnBounds_ (see DrawnBounds).
  bool boundedFrame_ = false;
  Rudi3R::IntRect drawnBounds_;
  uint32_t lastTimestamp_;
  unsigned targetWidth_;
  unsigned targetHeight_;
  bool maskActive_;
  EffectList effects_;
  MaskProp maskProps_;
  bool firstFrame_;
  std::map<Rudi3R::String, Rudi3R::Vector3> poiCache_[2];
  Rudi3RMaskRenderImplObserver& observer_;
  ResultBox* currentResult_;
  bool loadFailed_;
  // What the loaded mask holds; entered on this thread for every load, frame and clear.
  Rudi3R::MemoryBudget memoryBudget_;
  AR_environment* arEnvironment_;
};

}  // namespace mask

#endif  // MASKS_RENDER_RUDI3R_MASK_RENDER_IMPL_H_
