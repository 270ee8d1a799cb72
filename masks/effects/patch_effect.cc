/*
 * Draws one textured billboard and keeps its place, size and visibility up to date. Init sorts the
 * anchor into one of three kinds: full screen, a row of the screen anchor table, or a point on the
 * face. The first two are laid out in HandleSrcFrameUpdate when frame sizes arrive; the third is
 * placed in Update from the face result, using the sizes that handler stored. Visibility is
 * decided apart from this by the mode in visible_, with mouth reports passing through delays_ and
 * animation checked after the update.
 */
#include "effects/patch_effect.h"

#include <cmath>
#include <utility>

#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Scene/Scene.h"
#include "face/face_nodes.h"
#include "render/mask_events.h"

namespace mask {

using namespace Rudi3R;

// Factors are fractions of the frame measured from its centre: on a 720 x 1280 frame "lt_corner"
// lies at (-360, 640), and "free" at the centre itself. "fullscreen" is deliberately no row here,
// since Init tells the two kinds apart by a failed lookup.
const ScreenPatchAnchor screenPatchAnchor[9] = {
    {"free", {0.0f, 0.0f}},         {"lt_corner", {-0.5f, 0.5f}},   {"lb_corner", {-0.5f, -0.5f}},
    {"rt_corner", {0.5f, 0.5f}},    {"rb_corner", {0.5f, -0.5f}},   {"top_center", {0.0f, 0.5f}},
    {"left_center", {-0.5f, 0.0f}}, {"right_center", {0.5f, 0.0f}}, {"bottom_center", {0.0f, -0.5f}},
};

namespace {

const char kFullscreen[] = "fullscreen";
const char kDefaultPass[] = "RenderPaths/unlit_pass.xml";
// Screen and full-screen patches stand this far in front of the camera.
constexpr float kScreenDepth = 10.0f;

const char kAlways[] = "always";
const char kFace[] = "face";
const char kMouthOpen[] = "mouth_open";
const char kAnimation[] = "animation";

// A missing or mistyped size becomes (0, 0), which GetFullscreenSize answers by returning the
// target unchanged.
Vector2 Vector2Of(const Variant& value) {
  return value.GetType() == VAR_VECTOR2 ? value.GetVector2() : Vector2(0.0f, 0.0f);
}

// A term that needs the frame or target size; not-a-number counts, as it
// cannot be told from a size-dependent value without one.
bool Scales(const BillboardPosition& p) {
  for (float term : {p.w, p.h, p.min, p.max})
    if (term != 0.0f) return true;
  return false;
}

}  // namespace

const ScreenPatchAnchor* FindScreenAnchor(const String& name) {
  for (const ScreenPatchAnchor& row : screenPatchAnchor)
    if (name == row.name) return &row;
  return nullptr;
}

PatchEffect::PatchEffect(Context* context) : BaseEffect(context) {}

PatchEffect::~PatchEffect() = default;

bool PatchEffect::IsValidScreenAnchor(const String& name) { return FindScreenAnchor(name) != nullptr; }

float PatchEffect::GetPositionValue1D(const BillboardPosition& position, const Vector2& reference) {
  return PositionValue(position, reference);
}

Vector2 PatchEffect::GetPositionValue2D(const BillboardPosition* p, const Vector2& reference) {
  return Vector2(PositionValue(p[0], reference), PositionValue(p[1], reference));
}

// Reads three consecutive entries, so p must point to an array of at least three.
Vector3 PatchEffect::GetPositionValue3D(const BillboardPosition* p, const Vector2& reference) {
  return Vector3(PositionValue(p[0], reference), PositionValue(p[1], reference), PositionValue(p[2], reference));
}

// Grows one side of the target until it has the frame's aspect ratio, so the result never falls
// short of the target. A 100 x 200 target with a square frame gives 200 x 200, and so does a 200 x
// 100 target. If a side is not positive, no ratio can be formed and the target is returned as it
// is.
Vector2 PatchEffect::GetFullscreenSize(const Vector2& target, const Vector2& frame) {
  Vector2 size = target;
  if (target.x_ > 0.0f && target.y_ > 0.0f && frame.x_ > 0.0f && frame.y_ > 0.0f) {
    const float rf = frame.x_ / frame.y_, rt = target.x_ / target.y_;
    if (rf > rt)
      size = Vector2(rf * target.y_, target.y_);
    else
      size = Vector2(target.x_, target.x_ / rf);
  }
  return size;
}

void PatchEffect::ApplyFitMode(Billboard* billboard, const Vector2& target) {
  // The pixel size serves here only as the image's aspect ratio. Writing the test as !(x > 0) also
  // turns away not-a-number.
  if (fit_.Empty() || anchor_ != kFullscreen || !(size_[0].pix > 0.0f) || !(size_[1].pix > 0.0f) || !billboard)
    return;
  const float a = size_[0].pix / size_[1].pix, r = target.x_ / target.y_;
  if (fit_ == "crop") {
    // A target wider than the image loses equal strips at the top and bottom: with a = 1 and r =
    // 2, m is 0.25 and v runs from 0.25 to 0.75. The other branch trims left and right in the same
    // way.
    if (r > a) {
      const float m = 0.5f * (1.0f - a / r);
      billboard->uv_ = Rect(0.0f, m, 1.0f, 1.0f - m);
    } else {
      const float m = 0.5f * (1.0f - r / a);
      billboard->uv_ = Rect(m, 0.0f, 1.0f - m, 1.0f);
    }
  } else if (fit_ == "pad") {
    // The image is fitted inside the target: a square image on a 200 x 100 target becomes 100 x
    // 100, and one with a = 2 on a 100 x 100 target becomes 100 x 50.
    billboard->size_ = r > a ? Vector2(a * target.y_, target.y_) : Vector2(target.x_, target.x_ / a);
  }
}

bool PatchEffect::Init(const JSONValue& description) {
  if (!InitRenderPass(description.Get("pass"), kDefaultPass)) return false;
  texture_ = EffectTexture::Create(context_, description.Get("texture"), this);
  if (!texture_) {
    RUDI3R_LOGERROR("Failed to init texture");
    return false;
  }
  anchor_ = description.Get("anchor").GetString();
  if (anchor_.Empty()) {
    RUDI3R_LOGERROR("Anchor not specified");
    return false;
  }
  ReadPosition2D(description.Get("size"), size_[0], size_[1]);
  ReadPosition3D(description.Get("offset"), offset_[0], offset_[1], offset_[2], true);
  visible_ = description.Get("visible").GetString();
  if (visible_.Empty()) visible_ = kFace;
  delays_.Clear();
  delays_.hide = description.Get("hide_delay").IsNumber() ? description.Get("hide_delay").GetDouble() : 0.0;
  delays_.show = description.Get("show_delay").IsNumber() ? description.Get("show_delay").GetDouble() : 0.0;

  node_ = scene_->CreateChild();
  billboardSet_ = node_->CreateComponent<BillboardSet>();
  billboardSet_->SetMaterial(texture_->GetMaterial());
  billboardSet_->SetNumBillboards(1);
  billboardSet_->SetSorted(false);
  const String& tag = description.Get("tag").GetString();
  if (!tag.Empty()) node_->AddTag(tag);

  Billboard* billboard = billboardSet_->GetBillboard(0);
  const ScreenPatchAnchor* screen = FindScreenAnchor(anchor_);
  if (anchor_ == kFullscreen || screen) {
    // Within this branch a null row can only mean the full-screen anchor.
    const bool fullscreen = !screen;
    node_->SetPosition(Vector3(0.0f, 0.0f, kScreenDepth));
    billboardSet_->SetFixedScreenSize(fullscreen);
    billboardSet_->SetFaceCameraMode(FC_NONE);
    fit_ = description.Get("fit").GetString();
    if (fullscreen) {
      billboard->position_ = Vector3(0.0f, 0.0f, offset_[2].pix);
      // A provisional size that holds until the first "SrcFrameUpdate" brings the real one. The
      // position, by contrast, is final: a full-screen patch uses only the pixel depth of its
      // offset.
      billboard->size_ = Vector2(10.0f, 10.0f);
    } else {
      // No frame size is known yet, so just the pixel terms count; HandleSrcFrameUpdate later
      // replaces both values.
      billboard->position_ = Vector3(offset_[0].pix, offset_[1].pix, offset_[2].pix);
      billboard->size_ = Vector2(size_[0].pix, size_[1].pix);
    }
    billboard->enabled_ = true;
    billboardSet_->Commit();
    SubscribeToEvent(E_SRCFRAMEUPDATE, RUDI3R_HANDLER(PatchEffect, HandleSrcFrameUpdate));
  } else if (IsValidPointOfInterestName(anchor_)) {
    pointAnchored_ = true;
    // A patch on a face point has no place without a face, so "always" is narrowed to "face".
    if (visible_ == kAlways) visible_ = kFace;
    Node* face = scene_->GetChild(faceNodeName_);
    if (!face) {
      RUDI3R_LOGERROR("Failed to find face node");
      return false;
    }
    // Moves the node from the scene root to the face node, so that positions from the face model
    // can be used as local ones.
    face->AddChild(node_);
    node_->SetPosition(Vector3(0.0f, 0.0f, 0.0f));
    const JSONValue& rotation = description.Get("allow_rotation");
    // Only an explicit false makes the patch turn towards the camera; otherwise it keeps the
    // orientation it gets from the face node.
    billboardSet_->SetFaceCameraMode(rotation.IsBool() && !rotation.GetBool() ? FC_LOOKAT_XYZ : FC_NONE);
    bool sized = false;
    for (const BillboardPosition& p : size_) sized = sized || Scales(p);
    for (const BillboardPosition& p : offset_) sized = sized || Scales(p);
    // A patch given in pixels alone comes out the same for every frame, so it can do without the
    // event.
    if (sized) SubscribeToEvent(E_SRCFRAMEUPDATE, RUDI3R_HANDLER(PatchEffect, HandleSrcFrameUpdate));
  } else {
    RUDI3R_LOGERROR("Invalid anchor name: " + anchor_);
    return false;
  }

  if (visible_ == kMouthOpen) {
    node_->SetEnabled(false);
    delays_.Clear();
    SubscribeToEvent(E_MOUTHTRIGGER, RUDI3R_HANDLER(PatchEffect, HandleTriggers));
  } else if (visible_ == kAnimation) {
    SubscribeToEvent(E_POSTUPDATE, RUDI3R_HANDLER(PatchEffect, HandlePostUpdate));
  }
  return true;
}

void PatchEffect::HandleSrcFrameUpdate(StringHash, VariantMap& data) {
  Vector2 target = Vector2Of(data[SrcFrameUpdate::P_TARGETSIZE]);
  Vector2 frame = Vector2Of(data[SrcFrameUpdate::P_SIZE]);
  // A quarter turn of the picture swaps its sides; "+ 0.5, truncated" takes angles within half a degree.
  const int angle = static_cast<int>(VariantFloat(data[SrcFrameUpdate::P_ANGLE]) + 0.5f);
  if (angle == 90 || angle == 270) {
    std::swap(target.x_, target.y_);
    std::swap(frame.x_, frame.y_);
  }
  // Kept for Update, which places point-anchored patches without an event at hand.
  targetSize_ = target;
  frameSize_ = frame;
  Billboard* billboard = billboardSet_ ? billboardSet_->GetBillboard(0) : nullptr;
  if (!billboard) return;
  if (anchor_ == kFullscreen) {
    // The size must be set before the fit mode: "pad" replaces it, while "crop" keeps it and
    // changes only the UV rectangle.
    billboard->size_ = GetFullscreenSize(target, frame);
    ApplyFitMode(billboard, target);
    billboardSet_->Commit();
  } else if (const ScreenPatchAnchor* screen = FindScreenAnchor(anchor_)) {
    const Vector3 o = GetPositionValue3D(offset_, frame);
    // On a 720 x 1280 frame, "rt_corner" with an offset of (-50, -50) gives (360 - 50, 640 - 50) =
    // (310, 590).
    billboard->position_ = Vector3(frame.x_ * screen->factor.x_ + o.x_, frame.y_ * screen->factor.y_ + o.y_, o.z_);
    billboard->size_ = GetPositionValue2D(size_, Vector2(0.5f * frame.x_, 0.5f * frame.y_));
    billboardSet_->Commit();
  }
}

bool PatchEffect::FaceDetected(const FaceDetectResult& result) const {
  // The slot number is checked against both ends before it is used as an index.
  return result.valid && nface_ >= 0 && static_cast<size_t>(nface_) < result.faces.size() &&
         result.faces[nface_].detected;
}

void PatchEffect::SetEnable(bool enable) {
  if (node_) node_->SetEnabled(enable);
  // Any direct change of visibility cancels a pending delayed one.
  delays_.Clear();
}

void PatchEffect::SetEnableByTrigger(bool enable) {
  // When a delay applies, the node keeps its present state and CheckCountdown makes the change
  // later.
  if (delays_.Request(enable)) SetEnable(enable);
}

void PatchEffect::CheckCountdown(double timeStep) {
  if (!node_) return;
  const bool enabled = node_->IsEnabled();
  if (delays_.Tick(enabled, timeStep)) SetEnable(!enabled);
}

void PatchEffect::Update(double timeStep, const FaceDetectResult& result) {
  if (!node_) return;
  CheckCountdown(timeStep);
  const bool detected = FaceDetected(result);
  if (visible_ == kAlways) {
    SetEnable(true);
  } else if (visible_ == kFace) {
    SetEnable(detected);
  } else if (visible_ == kMouthOpen) {
    // Here a lost face can only hide the patch; showing it is left to the mouth reports and their
    // countdown.
    if (!detected) SetEnable(false);
  } else if (visible_ == kAnimation) {
    // This turns the patch on at each update, and HandlePostUpdate turns it off again when no
    // animation is playing.
    SetEnable(!pointAnchored_ || detected);
  }
  // Screen and full-screen patches were already laid out by the frame event.
  if (!node_->IsEnabled() || anchor_ == kFullscreen || !pointAnchored_) return;
  Vector3 point(0.0f, 0.0f, 0.0f);
  if (!GetPointOfInterestByName(result, static_cast<unsigned>(nface_), anchor_, point)) {
    // In "face" mode the next update with a detected face enables the node and tries the lookup
    // again.
    SetEnable(false);
    return;
  }
  Billboard* billboard = billboardSet_->GetBillboard(0);
  // The offset is worked out against the frame size, the size against the target size.
  billboard->position_ = point + GetPositionValue3D(offset_, frameSize_);
  billboard->size_ = GetPositionValue2D(size_, targetSize_);
  // Init enables the billboard for screen patches only; a point patch is enabled here, once it has
  // a position.
  billboard->enabled_ = true;
  billboardSet_->Commit();
}

void PatchEffect::HandleTriggers(StringHash, VariantMap& data) {
  if (VariantInt(data[MouthTrigger::P_NFACE]) != nface_ || visible_ != kMouthOpen) return;
  const Variant& opened = data[MouthTrigger::P_OPENED];
  SetEnableByTrigger(opened.GetType() == VAR_BOOL && opened.GetBool());
}

void PatchEffect::HandlePostUpdate(StringHash, VariantMap&) {
  if (visible_ != kAnimation || !node_ || !node_->IsEnabled()) return;
  SetEnable(texture_ && texture_->IsAnimated() && texture_->IsPlaying());
}

}  // namespace mask
