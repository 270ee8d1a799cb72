// Drawing the loaded mask into a camera frame: the frame's planes go up as
// the textures the render path's background samples, the camera and one
// node per tracked face are placed, the mask's scripts and effects hear of
// the frame, its faces, their points and the camera's motion through engine
// events, and the rendered picture comes back into the same frame as I420.
//
// Only I420 frames that hold all their bytes are read; anything else passes
// unchanged. A face whose projection window has no extent is not placed.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/Matrix3.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "ar/ar_environment.h"
#include "face/face_nodes.h"
#include "frame/frame_conversions.h"
#include "frame/mask_frame_account.h"
#include "frame/video_frame.h"
#include "render/mask_events.h"
#include "render/rudi3r_mask_render_impl.h"

#include <cmath>

using namespace Rudi3R;

namespace mask {

namespace {

const char* const kSourceTextureNames[3] = {"src_frame_y", "src_frame_u", "src_frame_v"};
const char kScreenBufferKey[] = "system_FBO_replacement";
constexpr float kRadiansToDegrees = 57.29578f;
// Bounds the face nodes that are placed and the entries of poiCache_ that are used.
// ProcessFramePass turns away valid results with three or more faces.
constexpr unsigned kMaxFaceSlots = 2;
// Pixels added around what the scene's drawables cover: their edges' filtering and rounding.
constexpr int kBoundsMargin = 2;
const char kBackgroundTag[] = "background";
const char kBackgroundShader[] = "YuvBackground";
const char kColourFilterShader[] = "ColorFilter";

// Compare gives zero on a match, so an output by another name fails the check, and so does a
// texture input named "viewport": a pass that samples the picture drawn so far may need parts
// outside the scene's bounds.
bool WritesViewportOnly(const RenderPathCommand& command) {
  for (const RenderPathOutput& output : command.outputs_)
    if (output.name_.Compare("viewport", false))
      return false;
  for (const String& name : command.textureNames_)
    if (!name.Compare("viewport", false))
      return false;
  return command.depthStencilName_.Empty();
}

// A colour filter's pass as the effect leaves it: the full-screen look-up of the picture drawn so far (environment
// unit) through its table (diffuse unit) into the viewport, with nothing of its own besides.
bool IsColourFilterPass(const RenderPathCommand& command) {
  if (command.type_ != CMD_QUAD || command.pixelShaderName_ != kColourFilterShader ||
      command.vertexShaderName_ != kColourFilterShader || !command.pixelShaderDefines_.Empty() ||
      !command.vertexShaderDefines_.Empty() || !command.shaderParameters_.Empty() ||
      command.blendMode_ != BLEND_REPLACE || !command.depthStencilName_.Empty() ||
      command.textureNames_[TU_DIFFUSE].Empty() || command.textureNames_[TU_ENVIRONMENT].Compare("viewport", false))
    return false;
  // A texture in any other unit means the pass has an input that the table look-up on the
  // processor would not reproduce.
  for (unsigned unit = 0; unit < MAX_TEXTURE_UNITS; ++unit)
    if (unit != TU_DIFFUSE && unit != TU_ENVIRONMENT && !command.textureNames_[unit].Empty())
      return false;
  for (const RenderPathOutput& output : command.outputs_)
    if (output.name_.Compare("viewport", false))
      return false;
  return true;
}

// The row a colour filter's pass looks its values up in: 256 RGBA texels of the table's middle row (where the
// shader samples), or nothing when the table is of another kind (the pass then draws as usual).
bool ReadTableRow(Texture2D* texture, std::vector<uint8_t>& row) {
  if (!texture || texture->GetWidth() != 256 || texture->GetHeight() < 1 ||
      texture->GetFormat() != Graphics::GetRGBAFormat() || texture->IsCompressed())
    return false;
  // The whole level is read although one row is used. A row is 256 texels of 4 bytes, 1024 bytes;
  // with a height of 16 the middle row is row 8, bytes 8192 to 9215, and with a height of 1 it is
  // row 0.
  std::vector<uint8_t> level(texture->GetDataSize(texture->GetWidth(), texture->GetHeight()));
  if (level.size() != 1024u * texture->GetHeight() || !texture->GetData(0, level.data()))
    return false;
  const size_t middle = (size_t)texture->GetHeight() / 2;
  row.assign(level.begin() + middle * 1024, level.begin() + (middle + 1) * 1024);
  return true;
}

// Whether the view draws a debug renderer's lines over the picture (anywhere on it).
bool DrawsDebugLines(View* view) {
  Scene* scene = view->GetScene();
  if (!view->GetDrawDebug() || !scene)
    return false;
  // The scene hides the node's typed look-up behind its own by component id.
  auto* debug = static_cast<Node*>(scene)->GetComponent<DebugRenderer>();
  return debug && debug->IsEnabledEffective() && debug->HasContent();
}

// Whether a render path draws the camera picture and the scene over it and nothing else over the whole target:
// its clears, the background quad and scene passes into the viewport, with no targets of its own, in its first
// `end` commands (all when end is past them), as the view (when given) draws it. A mask's own full-screen passes
// (colour filters, post-processes) need the whole picture.
bool DrawsSceneOverPicture(const RenderPath* path, View* view, unsigned end = ~0u) {
  if (!path)
    return false;
  // An enabled target of the path's own means passes may draw elsewhere first, so the bounds of
  // the scene's geometry no longer tell which pixels change.
  for (const RenderTargetInfo& target : path->renderTargets_)
    if (target.enabled_)
      return false;
  for (unsigned i = 0; i < path->commands_.Size() && i < end; ++i) {
    const RenderPathCommand& command = path->commands_[i];
    // A scene pass with nothing to draw is passed over, whatever it would read.
    if (view ? !view->IsNecessary(command) : !command.enabled_)
      continue;
    if (!WritesViewportOnly(command))
      return false;
    switch (command.type_) {
      case CMD_CLEAR:
      case CMD_SCENEPASS:
      case CMD_FORWARDLIGHTS:
        break;
      case CMD_QUAD:
        // The one full-screen quad accepted is the camera background. Leaving it undrawn outside
        // the bounds is harmless because the frame already holds those pixels.
        if (command.tag_ != kBackgroundTag || command.pixelShaderName_ != kBackgroundShader)
          return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

// Gives null for events outside the table, and NotifyMouseEvent then sends nothing.
const char* GestureName(webrtc::MouseEvent event) {
  static const struct {
    webrtc::MouseEvent event;
    const char* name;
  } kGestures[] = {{10, "tap"}, {11, "doubletap"}, {12, "longtap"}};
  for (const auto& gesture : kGestures)
    if (gesture.event == event)
      return gesture.name;
  return nullptr;
}

}  // namespace

unsigned Rudi3RMaskRenderImpl::FrameAngle(const webrtc::VideoFrame& frame) {
  // The face angle is reduced before it is subtracted from 360, so the unsigned difference cannot
  // wrap. With rotation 90 and face angle 90, the front camera gives 180 and the back camera 90 +
  // 270 = 360, which becomes 0.
  unsigned faceAngle = frame.FaceAngle() % 360;
  if (frame.Location() == webrtc::kVideoCaptureLocationBack)
    faceAngle = (360 - faceAngle) % 360;
  return (frame.Rotation() + faceAngle) % 360;
}

void Rudi3RMaskRenderImpl::ProcessFrame(webrtc::VideoFrame& frame, const FaceDetectResult& result,
                                        unsigned maxArea) {
  // The result is lent only for the length of the pass. Code that runs inside it, such as
  // CreateFaceStaticModel, reaches it through GetCurrentFaceResult; it is cleared afterwards
  // because it belongs to the caller and the pointer must not outlive this call.
  SetCurrentFaceResult(&result);
  WithinBudget([&] { ProcessFramePass(frame, result, maxArea); }, "drawing the mask");
  SetCurrentFaceResult(nullptr);
  // A mask that asked past its budget is not drawn again; the frame goes out as it came in.
  DropOverBudget();
}

// One full pass: check the frame, fit the target, upload the planes, place camera and faces, tell
// the scripts, draw, read back. The frame's bytes are written only in the last step, so a return
// before it leaves the picture as it came.
void Rudi3RMaskRenderImpl::ProcessFramePass(webrtc::VideoFrame& frame, const FaceDetectResult& result,
                                            unsigned maxArea) {
  Graphics* graphics = GetSubsystem<Graphics>();
  // The mask's face-model version must equal the one the result was made with; otherwise the
  // points and vertices would belong to another model.
  if (!maskActive_ || (result.valid && result.faces.size() >= 3) ||
      maskProps_.faceModelVersion != result.face_model_version || !graphics || !graphics->IsInitialized())
    return;
  // Frames in another layout, or shorter than their size says, are not read.
  if (frame.Type() != webrtc::kVideoI420 || !frame.Buffer() ||
      frame.Length() < webrtc::CalcBufferSize(webrtc::kVideoI420, frame.Width(), frame.Height()))
    return;

  // The first frame, and a frame older than the last one, restart the clock, so the step is zero
  // instead of negative. Timestamps of 1000 and then 1040 give 0.04 seconds.
  if (lastTimestamp_ == 0 || lastTimestamp_ > frame.TimeStamp())
    lastTimestamp_ = frame.TimeStamp();
  double dt = (frame.TimeStamp() - lastTimestamp_) / 1000.0;
  // Stored before drawing, which is what gives the repeated pass after a load a time step of zero:
  // it sees the same timestamp again.
  lastTimestamp_ = frame.TimeStamp();

  // The target comes first because UpdateSourceFrame reports the target's size to the scripts.
  if (!UpdateRenderTarget(frame, maxArea) || !UpdateSourceFrame(frame))
    return;
  // Partial read-back copies a rectangle of the target to the same coordinates in the frame, so it
  // needs equal sizes; even sizes let each chroma sample cover a whole 2 x 2 block. RunFrame uses
  // the flag up.
  frameFitsTarget_ = frame.Width() == targetWidth_ && frame.Height() == targetHeight_ && !(frame.Width() & 1u) &&
                     !(frame.Height() & 1u);
  // Slots that get no face in this frame would otherwise keep the scale of an earlier one, since
  // UpdateFaceNodes sets a scale only for the faces it places.
  for (unsigned i = 0; i < kMaxFaceSlots; ++i)
    if (Node* node = scene_ ? scene_->GetChild(FACE_NODE_NAME(i)) : nullptr)
      node->SetScale(Vector3::ONE);
  UpdateCamera(frame);
  UpdateFaceNodes(frame, result);
  SendArEnvironmentEvents(frame);
  UpdateEffects(effects_, dt, result);
  // The cache is filled before the face events go out, because the points event sends what the
  // cache holds. Both come before RunFrame, so scripts know this frame's faces when their update
  // handlers run.
  UpdatePoiCache(result);
  SendFaceUpdateEvents(result);
  RunFrame(dt);
  if (!DeviceKeptMode(frame, maxArea))
    return;
  if (firstFrame_) {
    // The first frame after a load is drawn twice, the second time with no
    // time passing, so that what the scripts built on the first pass shows.
    firstFrame_ = false;
    // The recursion goes one level deep because the flag is already cleared. The first pass's
    // picture is never read back, so the second pass uploads the untouched camera frame again.
    ProcessFramePass(frame, result, maxArea);
    return;
  }
  GetResultToFrame(frame);
}

bool Rudi3RMaskRenderImpl::DeviceKeptMode(const webrtc::VideoFrame& frame, unsigned maxArea) {
  Graphics* graphics = GetSubsystem<Graphics>();
  if (graphics->IsInitialized() && (unsigned)graphics->GetWidth() == targetWidth_ &&
      (unsigned)graphics->GetHeight() == targetHeight_)
    return true;
  RUDI3R_LOGWARNING("The graphics mode changed while the mask was drawn: the frame is left as it came");
  // Zero sizes and an empty texture take UpdateRenderTarget past its early return, so the mode is
  // set again at once, ready for the next frame. The current frame is still given up, because its
  // picture was drawn under the other mode.
  targetWidth_ = targetHeight_ = 0;
  renderTexture_.Reset();
  if (graphics->IsInitialized())
    UpdateRenderTarget(frame, maxArea);
  return false;
}

bool Rudi3RMaskRenderImpl::UpdateRenderTarget(const webrtc::VideoFrame& frame, unsigned maxArea) {
  uint32_t width = frame.Width(), height = frame.Height();
  if (!width || !height)
    return false;
  unsigned long long area = (unsigned long long)width * height;
  // A limit of 0 means none, and frames up to one and a half times the limit keep their size. With
  // a limit of 307200, 800 x 576 (460800) stays as it is, while 1280 x 720 is scaled by about
  // 0.577 to 739 x 415 before GetCropParam settles the final size.
  if (maxArea && (unsigned long long)(1.5 * maxArea) < area) {
    double s = std::sqrt((double)maxArea / (double)area);
    uint32_t scaledWidth = (uint32_t)(width * s), scaledHeight = (uint32_t)(height * s);
    webrtc::VideoFrame::GetCropParam(scaledWidth, scaledHeight, frame.Width(), frame.Height(), width, height);
    if (!width || !height)
      return false;
  }
  // An unchanged size with a live texture ends here, so the mode and the screen buffer are set up
  // again only when something changed.
  if (width == targetWidth_ && height == targetHeight_ && renderTexture_)
    return true;
  targetWidth_ = width;
  targetHeight_ = height;
  Graphics* graphics = GetSubsystem<Graphics>();
  if (WindowRecord* window = graphics->GetWindow()) {
    window->width_ = (int)width;
    window->height_ = (int)height;
  }
  if (glContext_)
    glContext_->SetRenderTargetSize(width, height);
  if (!graphics->SetMode((int)width, (int)height)) {
    // Forgetting the size makes the next frame try again instead of taking the early return with a
    // target that was never set up.
    targetWidth_ = targetHeight_ = 0;
    return false;
  }
  Renderer* renderer = GetSubsystem<Renderer>();
  // The renderer lets go of the old surface before renderTexture_ is replaced, and gets the new
  // one only once it is known to exist.
  renderer->SetDefaultRenderTarget(nullptr);
  renderTexture_ = static_cast<Texture2D*>(renderer->GetScreenBuffer((int)width, (int)height,
                                                                     Graphics::GetRGBAFormat(), false, true, false,
                                                                     StringHash(kScreenBufferKey).Value()));
  if (!renderTexture_) {
    targetWidth_ = targetHeight_ = 0;
    return false;
  }
  renderer->SetDefaultRenderTarget(renderTexture_->GetRenderSurface());
  return true;
}

bool Rudi3RMaskRenderImpl::UpdateSourceFrame(const webrtc::VideoFrame& frame) {
  uint32_t width = frame.Width(), height = frame.Height();
  const uint8_t* y = frame.Buffer();
  // The planes follow one another: luma, then two chroma planes of a quarter of its size each. For
  // 640 x 480, U starts at byte 307200 and V at 384000.
  const uint8_t* u = y + (size_t)width * height;
  const uint8_t* v = y + (size_t)width * height * 5 / 4;
  webrtc::FrameStageTimer upload(webrtc::FrameStage::kUpload);
  if (UpdateSrcFrameTexture(srcTextures_[0], kSourceTextureNames[0], width, height, y) &&
      UpdateSrcFrameTexture(srcTextures_[1], kSourceTextureNames[1], width / 2, height / 2, u))
    UpdateSrcFrameTexture(srcTextures_[2], kSourceTextureNames[2], width / 2, height / 2, v);
  // Stopped before the event is sent, so the scripts' handlers are not counted as upload time.
  upload.Stop();

  VariantMap& data = GetEventDataMap();
  data[SrcFrameUpdate::P_SIZE] = Vector2((float)width, (float)height);
  // The two sizes differ when the area limit reduced the target, so scripts are given both.
  data[SrcFrameUpdate::P_TARGETSIZE] = Vector2((float)targetWidth_, (float)targetHeight_);
  data[SrcFrameUpdate::P_ANGLE] = (float)FrameAngle(frame);
  data[SrcFrameUpdate::P_ISFRONTCAMERA] = frame.Location() == webrtc::kVideoCaptureLocationFront;
  SendEvent(E_SRCFRAMEUPDATE, data);
  return true;
}

bool Rudi3RMaskRenderImpl::UpdateSrcFrameTexture(SharedPtr<Texture2D>& texture, const char* name, unsigned width,
                                                 unsigned height, const uint8_t* data) {
  // Created on first use and registered by name, so that the render path can find it as a
  // resource. Clamping keeps filtering at the picture's border from mixing in the opposite edge.
  if (!texture) {
    texture = new Texture2D(context_);
    texture->SetName(name);
    GetSubsystem<ResourceCache>()->AddManualResource(texture);
    texture->SetNumLevels(1);
    texture->SetAddressMode(COORD_U, ADDRESS_CLAMP);
    texture->SetAddressMode(COORD_V, ADDRESS_CLAMP);
  }
  // Storage is set up again only when the plane's size changes; for a steady stream each frame
  // just replaces the texels.
  if ((unsigned)texture->GetWidth() != width || (unsigned)texture->GetHeight() != height) {
    if (!texture->SetSize((int)width, (int)height, Graphics::GetLuminanceFormat(), TEXTURE_DYNAMIC))
      return false;
  }
  return texture->SetData(0, 0, 0, (int)width, (int)height, data);
}

void Rudi3RMaskRenderImpl::UpdateCamera(const webrtc::VideoFrame& frame) {
  if (!cameraNode_)
    return;
  // The camera is turned against the frame's angle, so the scene is upright relative to the face
  // while the picture keeps the frame's own orientation.
  cameraNode_->SetRotation(Quaternion(0.0f, 0.0f, -(float)FrameAngle(frame)));
  if (Camera* camera = cameraNode_->GetComponent<Camera>()) {
    // The vertical flip makes the target's rows count the way the frame's do. GetResultToFrame
    // depends on it: it copies rows without turning them over.
    camera->SetFlipVertical(true);
    // One scene unit is one frame pixel, which is why UpdateFaceNodes works in frame widths and
    // heights.
    camera->SetOrthoSize(Vector2((float)frame.Width(), (float)frame.Height()));
  }
}

void Rudi3RMaskRenderImpl::UpdateFaceNodes(const webrtc::VideoFrame& frame, const FaceDetectResult& result) {
  if (!scene_)
    return;
  unsigned angle = FrameAngle(frame);
  float largest = 0.0f;
  for (unsigned i = 0; i < kMaxFaceSlots; ++i) {
    Node* node = scene_->GetChild(FACE_NODE_NAME(i));
    if (!node)
      continue;
    if (!result.valid || i >= result.faces.size() || !result.faces[i].detected) {
      node->SetEnabled(false);
      continue;
    }
    const RenderingParameters& p = result.faces[i].rendering_parameters;
    float ex = p.right - p.left, ey = p.top - p.bottom;
    // At a quarter turn the face's horizontal window extent lies along the frame's vertical side,
    // so the extents are exchanged before they divide the frame's sizes.
    if (angle == 90 || angle == 270)
      std::swap(ex, ey);
    // A window without extent places nothing; the face stays off this frame.
    if (ex == 0.0f || ey == 0.0f || !std::isfinite(ex) || !std::isfinite(ey)) {
      node->SetEnabled(false);
      continue;
    }
    // Pixels per unit of the projection window. A 640 x 480 frame with extents 1.0 and 0.75 gives
    // 640 both ways, and a translation_x of 0.1 puts the node at x = 64.
    float sx = frame.Width() / ex, sy = frame.Height() / ey;
    node->SetScale(Vector3(sx, sy, sx));
    node->SetEnabled(true);
    // The depth grows with the scale so that it stays in proportion to the face: a scale of 640
    // puts the node at 320000, half of the far clip of 640000 set below when this face is the
    // largest.
    node->SetPosition(Vector3(frame.Width() * p.translation_x / ex, frame.Height() * p.translation_y / ey, 500.0f * sx));
    // The tracker's angles are in radians and the engine's in degrees. Pitch and yaw change sign
    // while roll does not, and the product's order matters, since rotations about different axes
    // cannot be swapped.
    Quaternion pitch(-p.rotation_x * kRadiansToDegrees, 0.0f, 0.0f);
    Quaternion yaw(0.0f, -p.rotation_y * kRadiansToDegrees, 0.0f);
    Quaternion roll(0.0f, 0.0f, p.rotation_z * kRadiansToDegrees);
    node->SetRotation(pitch * yaw * roll);
    largest = std::max(largest, sx);
  }
  // The far plane follows the largest scale so that each placed face lies in front of it. With no
  // face placed it keeps its earlier value.
  if (largest > 0.0f && cameraNode_)
    if (Camera* camera = cameraNode_->GetComponent<Camera>())
      camera->SetFarClip(1000.0f * largest);
}

void Rudi3RMaskRenderImpl::SendArEnvironmentEvents(const webrtc::VideoFrame& frame) {
  // The camera's motion is worked out only when a script listens for it, so other masks don't pay
  // for it.
  if (HasEventReceivers(E_ARUPDATE)) {
    global_motion_affine_t motion{};
    if (arEnvironment_->GetPoseAREnvironment(frame, motion)) {
      VariantMap& data = GetEventDataMap();
      // The motion is a 2 x 3 affine transform; the fixed last row 0, 0, 1 completes it to the 3 x
      // 3 matrix the event carries.
      data[ArUpdate::P_MATRIX] =
          Matrix3(motion.a00, motion.a01, motion.a02, motion.a10, motion.a11, motion.a12, 0.0f, 0.0f, 1.0f);
      data[ArUpdate::P_MATRIXERROR] = (int)motion.error;
      SendEvent(E_ARUPDATE, data);
    }
  }
  // The motion tracker follows the subscriptions: each frame without a listener stops it and each
  // frame with one starts it, so a script can subscribe or leave at any time.
  if (!HasEventReceivers(E_ARSENSORSUPDATE)) {
    arEnvironment_->StopMotionTracker();
    return;
  }
  arEnvironment_->StartMotionTracker();
  webrtc::DeviceMotionData motion;
  if (!arEnvironment_->GetPoseARMotionData(frame, motion))
    return;
  const double* m = motion.values;
  VariantMap& data = GetEventDataMap();
  data[ArSensorsUpdate::P_ROTATIONRATE] = Vector3((float)m[0], (float)m[1], (float)m[2]);
  data[ArSensorsUpdate::P_GRAVITY] = Vector3((float)m[3], (float)m[4], (float)m[5]);
  data[ArSensorsUpdate::P_USERACCELERATION] = Vector3((float)m[6], (float)m[7], (float)m[8]);
  // The stored order is changed here: value 12 goes first, then 9, 10 and 11.
  data[ArSensorsUpdate::P_ROTATION] = Quaternion((float)m[12], (float)m[9], (float)m[10], (float)m[11]);
  data[ArSensorsUpdate::P_MAGNETICFIELD] = Vector3((float)m[13], (float)m[14], (float)m[15]);
  SendEvent(E_ARSENSORSUPDATE, data);
}

bool Rudi3RMaskRenderImpl::NeedUpdatePoiCache() const {
  // The mouth trigger counts as well, so the cache is also filled for a mask that listens only for
  // that.
  return HasEventReceivers(E_UPDATEFACEPOI) || HasEventReceivers(E_MOUTHTRIGGER);
}

void Rudi3RMaskRenderImpl::UpdatePoiCache(const FaceDetectResult& result) {
  if (!NeedUpdatePoiCache())
    return;
  for (unsigned i = 0; i < result.faces.size() && i < kMaxFaceSlots; ++i) {
    if (!result.faces[i].detected)
      continue;
    String name;
    Vector3 position;
    // The index runs until GetPointOfInterestByIdx reports no further point. Points are stored by
    // name, so a new position replaces the old one; nothing is removed here, and a face that is
    // lost keeps its last points in the cache.
    for (int index = 0; GetPointOfInterestByIdx(result, i, index, name, position); ++index)
      poiCache_[i][name] = position;
  }
}

// Sends up to three kinds of event, each once per face and only when something listens. Undetected
// faces are reported too, so a script can tell that a face was lost; their events carry no points
// or landmarks.
void Rudi3RMaskRenderImpl::SendFaceUpdateEvents(const FaceDetectResult& result) {
  if (result.faces.empty())
    return;
  if (HasEventReceivers(E_UPDATEFACEDETECTED)) {
    for (unsigned i = 0; i < result.faces.size(); ++i) {
      const FaceDetectResult::FaceData& face = result.faces[i];
      VariantMap& data = GetEventDataMap();
      data[UpdateFaceDetected::P_NFACE] = (int)i;
      data[UpdateFaceDetected::P_DETECTED] = face.detected;
      data[UpdateFaceDetected::P_CONFIDENCE] = face.detected ? face.landmarks.confidence : 0.0f;
      SendEvent(E_UPDATEFACEDETECTED, data);
    }
  }
  if (HasEventReceivers(E_UPDATEFACEPOI)) {
    for (unsigned i = 0; i < result.faces.size(); ++i) {
      const FaceDetectResult::FaceData& face = result.faces[i];
      VariantMap& data = GetEventDataMap();
      data[UpdateFacePOI::P_NFACE] = (int)i;
      data[UpdateFacePOI::P_DETECTED] = face.detected;
      // The slot check keeps the index inside poiCache_, which is filled for the first
      // kMaxFaceSlots faces only.
      if (face.detected && i < kMaxFaceSlots) {
        VariantMap points;
        for (const auto& entry : poiCache_[i])
          points[StringHash(entry.first)] = entry.second;
        data[UpdateFacePOI::P_POIMAP] = points;
      }
      SendEvent(E_UPDATEFACEPOI, data);
    }
  }
  if (HasEventReceivers(E_UPDATEFACELANDMARKS)) {
    for (unsigned i = 0; i < result.faces.size(); ++i) {
      const FaceDetectResult::FaceData& face = result.faces[i];
      VariantMap& data = GetEventDataMap();
      data[UpdateFaceLandmarks::P_NFACE] = (int)i;
      data[UpdateFaceLandmarks::P_DETECTED] = face.detected;
      if (face.detected) {
        const Landmarks& l = face.landmarks;
        VariantVector points;
        for (const LandmarkPoint& point : l.points)
          points.Push(Vector2(point.x, point.y));
        data[UpdateFaceLandmarks::P_LANDMARKS] = points;
        data[UpdateFaceLandmarks::P_POSEPOSITION] = Vector3(l.pose_position);
        data[UpdateFaceLandmarks::P_POSEROTATION] = Vector3(l.pose_rotation);
        // The height goes before the width, so a script reads the height from the third component
        // and the width from the fourth.
        data[UpdateFaceLandmarks::P_BBOX] =
            Vector4((float)l.box.x, (float)l.box.y, (float)l.box.height, (float)l.box.width);
        data[UpdateFaceLandmarks::P_RAWCONFIDENCE] = l.raw_confidence;
        data[UpdateFaceLandmarks::P_CONFIDENCE] = l.confidence;
      }
      SendEvent(E_UPDATEFACELANDMARKS, data);
    }
  }
}

// Drives one engine frame by hand: the four update events run the scripts and bring the scene up
// to date, then the picture is drawn. Between the two it decides which shortcuts this frame
// allows, and GetResultToFrame later acts on filterOnCpu_ and boundedFrame_.
void Rudi3RMaskRenderImpl::RunFrame(double dt) {
  webrtc::FrameStageTimer draw(webrtc::FrameStage::kDraw);
  VariantMap& data = GetEventDataMap();
  data[Update::P_TIMESTEP] = dt;
  SendEvent(E_UPDATE, data);
  SendEvent(E_POSTUPDATE, data);
  SendEvent(E_RENDERUPDATE, data);
  SendEvent(E_POSTRENDERUPDATE, data);
  Time* time = GetSubsystem<Time>();
  time->BeginFrame((float)dt);
  Graphics* graphics = GetSubsystem<Graphics>();
  // The views are updated by now: what the scene draws is known before anything is drawn.
  Renderer* renderer = GetSubsystem<Renderer>();
  Viewport* viewport = renderer->GetNumViewports() == 1 ? renderer->GetViewport(0) : nullptr;
  // Has to run before DrawnBounds: a colour filter still in the path is a full-screen pass and
  // would rule out bounded drawing.
  filterOnCpu_ = viewport && SetAsideColourFilters(viewport->GetRenderPath(), viewport->GetView());
  boundedFrame_ = frameFitsTarget_ && DrawnBounds(drawnBounds_);
  // Used up by this frame, so bounded drawing always needs a fresh size check from
  // ProcessFramePass.
  frameFitsTarget_ = false;
  if (graphics->BeginFrame()) {
    if (boundedFrame_)
      graphics->SetDrawBounds(renderTexture_->GetRenderSurface(), drawnBounds_);
    renderer->Render();
    // The limit is lifted as soon as this picture is drawn, so later drawing to the surface isn't
    // cut to an old rectangle.
    graphics->ClearDrawBounds();
    graphics->EndFrame();
    time->EndFrame();
  }
  // The filters were switched off for this one drawing. They are switched on again so that the
  // mask finds its render path as it left it; the index check covers a path that got shorter in
  // the meantime.
  if (filterPath_) {
    for (unsigned index : filterCommands_)
      if (index < filterPath_->commands_.Size())
        filterPath_->commands_[index].enabled_ = true;
    filterPath_.Reset();
  }
}

// Moves the colour filters at the end of the path from the graphics device to the processor, which
// leaves a path that can be drawn within bounds. The path is changed only after every check has
// passed, so a false return leaves the filters to draw as usual.
bool Rudi3RMaskRenderImpl::SetAsideColourFilters(RenderPath* path, View* view) {
  if (!path)
    return false;
  std::vector<unsigned> filters;
  // The number of commands stands for "no filter found yet", since no index reaches it.
  unsigned first = path->commands_.Size();
  for (unsigned i = 0; i < path->commands_.Size(); ++i) {
    const RenderPathCommand& command = path->commands_[i];
    if (view ? !view->IsNecessary(command) : !command.enabled_)
      continue;
    if (IsColourFilterPass(command)) {
      first = std::min(first, i);
      filters.push_back(i);
    } else if (first < i) {
      return false;  // something draws over the filtered picture
    }
  }
  // What comes before the first filter must be only the camera picture and the scene over it.
  if (filters.empty() || !DrawsSceneOverPicture(path, view, first))
    return false;
  auto* cache = GetSubsystem<ResourceCache>();
  std::vector<WeakPtr<Texture2D>> textures;
  for (unsigned index : filters) {
    Texture2D* texture = cache->GetResource<Texture2D>(path->commands_[index].textureNames_[TU_DIFFUSE]);
    if (!texture)
      return false;
    textures.emplace_back(texture);
  }
  // The composed table is kept while the same textures are used in the same order, so the
  // read-back from the graphics device isn't repeated for each frame.
  if (textures != filterTextures_ || filterTable_.size() != 1024) {
    // Each filter looks up what the one before gave: the tables compose, channel by channel.
    std::vector<uint8_t> table(1024), row;
    // Starts from the identity, where each value maps to itself. Alpha keeps it, because the loop
    // below composes only the three colour channels.
    for (unsigned v = 0; v < 256; ++v)
      for (unsigned c = 0; c < 4; ++c)
        table[4 * v + c] = (uint8_t)v;
    for (const WeakPtr<Texture2D>& texture : textures) {
      if (!ReadTableRow(texture.Get(), row)) {
        // Dropping the kept table makes the next frame try again from the start instead of using
        // one that belongs to other textures.
        filterTextures_.clear();
        filterTable_.clear();
        return false;
      }
      for (unsigned v = 0; v < 256; ++v)
        for (unsigned c = 0; c < 3; ++c)
          table[4 * v + c] = row[4 * table[4 * v + c] + c];
    }
    filterTextures_ = textures;
    filterTable_ = table;
  }
  filterPath_ = path;
  filterCommands_ = filters;
  for (unsigned index : filters)
    path->commands_[index].enabled_ = false;
  return true;
}

// Finds the part of the target the scene can touch. False means that the whole target has to be
// drawn and read; true with an empty rectangle means that nothing of the scene is visible.
bool Rudi3RMaskRenderImpl::DrawnBounds(IntRect& bounds) {
  Renderer* renderer = GetSubsystem<Renderer>();
  if (!renderTexture_ || renderer->GetNumViews() != 1 || renderer->GetNumViewports() != 1)
    return false;
  Viewport* viewport = renderer->GetViewport(0);
  View* view = viewport ? viewport->GetView() : nullptr;
  const int width = renderTexture_->GetWidth(), height = renderTexture_->GetHeight();
  // The estimate holds only for a view that covers the whole target through one camera, draws no
  // debug lines and has no full-screen pass besides the background.
  if (!view || view->GetRenderTarget() != renderTexture_->GetRenderSurface() || DrawsDebugLines(view) ||
      !view->GetCamera() || view->GetViewRect() != IntRect(0, 0, width, height) ||
      !DrawsSceneOverPicture(view->GetRenderPath(), view))
    return false;
  Camera* camera = view->GetCamera();
  const Matrix4 viewProjection = camera->GetProjection() * camera->GetView();
  float left = M_INFINITY, bottom = M_INFINITY, right = -M_INFINITY, top = -M_INFINITY;
  for (Drawable* drawable : view->GetGeometries()) {
    const BoundingBox& box = drawable->GetWorldBoundingBox();
    if (!box.Defined())
      continue;
    // The corner number's bits choose the sides: corner 5, binary 101, takes the largest x, the
    // smallest y and the largest z. All eight are projected because under a turned camera any of
    // them can be the outermost.
    for (unsigned corner = 0; corner < 8; ++corner) {
      const Vector3 point((corner & 1u) ? box.max_.x_ : box.min_.x_, (corner & 2u) ? box.max_.y_ : box.min_.y_,
                          (corner & 4u) ? box.max_.z_ : box.min_.z_);
      const Vector4 clip = viewProjection * Vector4(point, 1.0f);
      // A corner at or behind the eye has no place on the screen: the whole target may be drawn.
      if (!(clip.w_ > M_EPSILON) || !std::isfinite(clip.x_) || !std::isfinite(clip.y_))
        return false;
      // Dividing by w gives -1 to 1 across the target, which is then mapped to pixels: 0.5 on a
      // width of 640 becomes 0.75 * 640 = 480.
      const float x = (clip.x_ / clip.w_ * 0.5f + 0.5f) * width, y = (clip.y_ / clip.w_ * 0.5f + 0.5f) * height;
      left = std::min(left, x);
      right = std::max(right, x);
      bottom = std::min(bottom, y);
      top = std::max(top, y);
    }
  }
  // The limits still have their infinite starting values, so no drawable had a defined box.
  if (left > right) {
    bounds = IntRect::ZERO;
    return true;
  }
  // Rounds outwards to even numbers, so that the rectangle covers whole 2 x 2 chroma blocks. With
  // the margin, a left edge of 101.3 becomes 99.3 and then 98, and a right edge of 200.4 becomes
  // 202.4 and then 204. Clamping comes before the conversion to int, so a far-off value cannot
  // overflow it.
  auto clampEven = [](float value, int limit, bool up) {
    const float clamped = std::max(0.0f, std::min((float)limit, value));
    int whole = up ? (int)std::ceil(clamped) : (int)std::floor(clamped);
    whole = up ? whole + (whole & 1) : whole - (whole & 1);
    return std::min(whole, limit);
  };
  bounds = IntRect(clampEven(left - kBoundsMargin, width, false), clampEven(bottom - kBoundsMargin, height, false),
                   clampEven(right + kBoundsMargin, width, true), clampEven(top + kBoundsMargin, height, true));
  // Geometry wholly beside the target ends here: edges at -300 and -50 both clamp to 0 and leave
  // no width.
  if (bounds.right_ <= bounds.left_ || bounds.bottom_ <= bounds.top_)
    bounds = IntRect::ZERO;
  return true;
}

void Rudi3RMaskRenderImpl::GetResultToFrame(webrtc::VideoFrame& frame) {
  if (!renderTexture_)
    return;
  if (boundedFrame_) {
    // Only the scene's part was drawn: outside it the frame keeps the camera's bytes, and nothing drawn leaves
    // the frame as it came. A target's rows count from the bottom as the frame's from the top (targets are
    // drawn flipped), so the rectangle is the same on both.
    boundedFrame_ = false;
    const IntRect rect = drawnBounds_;
    if (rect.Width() > 0 && rect.Height() > 0) {
      webrtc::FrameStageTimer readBack(webrtc::FrameStage::kReadBack);
      readBack_.resize(4u * (size_t)rect.Width() * rect.Height());
      // If the read fails, the frame stays as the camera gave it, and the colour filter is skipped
      // too.
      if (!renderTexture_->GetData(rect, readBack_.data()))
        return;
      readBack.Stop();
      webrtc::FrameStageTimer convert(webrtc::FrameStage::kConvert);
      webrtc::ConvertABGRRectToI420(readBack_.data(), 4u * rect.Width(), rect.left_, rect.top_, rect.Width(),
                                    rect.Height(), frame.Buffer(), frame.Width(), frame.Height());
    }
    // Runs even when the rectangle is empty, because a colour filter changes the camera's own
    // pixels as well as the scene's.
    FilterOnCpu(frame);
    return;
  }
  webrtc::FrameStageTimer readBack(webrtc::FrameStage::kReadBack);
  int width = renderTexture_->GetWidth(), height = renderTexture_->GetHeight();
  readBack_.resize(renderTexture_->GetDataSize(width, height));
  // Four bytes per pixel are required, as the conversion below reads that many; any other size
  // leaves the frame unchanged.
  if (readBack_.size() != 4u * (size_t)width * height || !renderTexture_->GetData(0, readBack_.data()))
    return;
  readBack.Stop();
  webrtc::FrameStageTimer convert(webrtc::FrameStage::kConvert);
  uint32_t size = webrtc::CalcBufferSize(webrtc::kVideoI420, (uint32_t)width, (uint32_t)height);
  // The target may be smaller than the frame that came in, so the frame takes the target's size
  // here. Its buffer is asked for again afterwards, since allocation may have moved it.
  if (frame.VerifyAndAllocate(size) < 0)
    return;
  frame.SetWidth((uint32_t)width);
  frame.SetHeight((uint32_t)height);
  frame.SetType(webrtc::kVideoI420);
  frame.SetLength(size);
  webrtc::ConvertToI420(webrtc::kVideoABGR, readBack_.data(), (uint32_t)width, (uint32_t)height, frame.Buffer(), 0,
                        0, nullptr, 0, false);
  convert.Stop();
  FilterOnCpu(frame);
}

void Rudi3RMaskRenderImpl::FilterOnCpu(webrtc::VideoFrame& frame) {
  if (!filterOnCpu_)
    return;
  // Cleared before use, so one drawing is filtered once; RunFrame decides anew for the next.
  filterOnCpu_ = false;
  webrtc::FrameStageTimer filter(webrtc::FrameStage::kColourFilter);
  // Works in place on the finished I420 picture, after the scene has been written in, which keeps
  // the order of the passes it replaces: picture, scene, filter.
  webrtc::ApplyRgbTableToI420(frame.Buffer(), frame.Width(), frame.Height(), filterTable_.data(), filterScratch_);
}

void Rudi3RMaskRenderImpl::NotifyMouseEvent(webrtc::MouseEvent event, float x, float y) {
  const char* gesture = GestureName(event);
  if (!maskActive_ || !gesture || !HasEventReceivers(E_MOUSEEVENT))
    return;
  VariantMap& data = GetEventDataMap();
  data[MouseEvent::P_EVENT] = String(gesture);
  data[MouseEvent::P_POSITION] = Vector2(x, y);
  // Script handlers run under the same budget as drawing, and a mask that exceeds it while
  // handling a gesture is dropped straight afterwards.
  WithinBudget([&] { SendEvent(E_MOUSEEVENT, data); }, "sending the mouse event");
  DropOverBudget();
}

}  // namespace mask
