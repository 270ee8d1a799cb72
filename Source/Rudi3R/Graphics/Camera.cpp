/*
 * Turns a node's pose and the lens settings into a view matrix, two projection matrices and a
 * world frustum, and uses them to convert between screen and world. Setters store a value and
 * raise the dirty flags of the caches that depend on it; getters rebuild when they find a flag
 * raised. Node moves arrive through OnMarkedDirty, which works because OnNodeSet registers the
 * camera as a listener. GetEffectiveWorldTransform supplies the pose for both view and frustum, so
 * the two follow the same reflection. Code that writes a member directly has to raise the matching
 * flags itself.
 */
#include "Rudi3R/Graphics/Camera.h"

#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Scene/Node.h"

namespace Rudi3R
{

// The enum attribute looks a name up by the stored value, so the order has to follow FillMode.
const char* fillModeNames[] = {"Solid", "Wireframe", "Point", nullptr};

const Matrix4 flipMatrix(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                         1.0f);

namespace
{

const float DEFAULT_NEARCLIP = 0.1f;
const float DEFAULT_FARCLIP = 1000.0f;
const float DEFAULT_CAMERA_FOV = 45.0f;
const float DEFAULT_ORTHOSIZE = 20.0f;
// A near distance of 0 would turn the perspective depth row into q = 1 with offset 0, so z / w
// would be 1 at every distance.
const float MIN_CLIP = 0.01f;
// Half of 160 degrees has a tangent of about 5.67; toward 180 the tangent grows without bound and
// the projection scale sinks to 0.
const float MAX_FOV = 160.0f;


}

// The three dirty flags start raised, so a getter's first call builds its cache from whatever the
// settings are by then.
Camera::Camera(Context* context)
    : Component(context), viewDirty_(true), projectionDirty_(true), frustumDirty_(true), orthographic_(false),
      nearClip_(DEFAULT_NEARCLIP), farClip_(DEFAULT_FARCLIP), fov_(DEFAULT_CAMERA_FOV), orthoSize_(DEFAULT_ORTHOSIZE),
      aspectRatio_(1.0f), zoom_(1.0f), lodBias_(1.0f), viewMask_(DEFAULT_VIEWMASK), viewOverrideFlags_(VO_NONE),
      fillMode_(FILL_SOLID), projectionOffset_(Vector2::ZERO), reflectionPlane_(Plane::UP), clipPlane_(Plane::UP),
      autoAspectRatio_(true), flipVertical_(false), useReflection_(false), useClipping_(false)
{
    // Later planes get their matrix in SetReflectionPlane; the initial one needs it made here.
    reflectionMatrix_ = reflectionPlane_.ReflectionMatrix();
}

Camera::~Camera() = default;

// Settings that feed a cached matrix or the frustum are registered with accessors, so loading them
// clamps values and raises the flags. Fill mode, auto aspect ratio, view mask and override flags
// feed no cache and are written straight to the member.
void Camera::RegisterObject(Context* context)
{
    using ClassName = Camera;
    context->RegisterFactory<Camera>("Scene");
    RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Near Clip", GetNearClip, SetNearClip, float, DEFAULT_NEARCLIP, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Far Clip", GetFarClip, SetFarClip, float, DEFAULT_FARCLIP, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("FOV", GetFov, SetFov, float, DEFAULT_CAMERA_FOV, AM_DEFAULT);
    // SetAspectRatio would switch auto aspect ratio off on load, hence the internal setter.
    RUDI3R_ACCESSOR_ATTRIBUTE("Aspect Ratio", GetAspectRatio, SetAspectRatioInternal, float, 1.0f, AM_DEFAULT);
    RUDI3R_ENUM_ATTRIBUTE("Fill Mode", fillMode_, fillModeNames, FILL_SOLID, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Auto Aspect Ratio", VAR_BOOL, autoAspectRatio_, true, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Orthographic", IsOrthographic, SetOrthographic, bool, false, AM_DEFAULT);
    // SetOrthoSize(float) would put a loaded aspect ratio back to 1, hence the separate setter.
    RUDI3R_ACCESSOR_ATTRIBUTE("Orthographic Size", GetOrthoSize, SetOrthoSizeAttr, float, DEFAULT_ORTHOSIZE,
                              AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Zoom", GetZoom, SetZoom, float, 1.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("LOD Bias", GetLodBias, SetLodBias, float, 1.0f, AM_DEFAULT);
    // As an unsigned mask, -1 has all 32 bits set.
    RUDI3R_ATTRIBUTE("View Mask", VAR_INT, viewMask_, -1, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("View Override Flags", VAR_INT, viewOverrideFlags_, VO_NONE, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Projection Offset", GetProjectionOffset, SetProjectionOffset, Vector2, Vector2::ZERO,
                              AM_DEFAULT);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Reflection Plane", GetReflectionPlaneAttr, SetReflectionPlaneAttr, Vector4,
                                    Vector4(0.0f, 1.0f, 0.0f, 0.0f), AM_DEFAULT);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Clip Plane", GetClipPlaneAttr, SetClipPlaneAttr, Vector4,
                                    Vector4(0.0f, 1.0f, 0.0f, 0.0f), AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Use Reflection", GetUseReflection, SetUseReflection, bool, false, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Use Clipping", GetUseClipping, SetUseClipping, bool, false, AM_DEFAULT);
}

void Camera::DrawDebugGeometry(DebugRenderer* debug, bool depthTest)
{
    // Drawn whether or not the camera is enabled.
    if (debug)
        debug->AddFrustum(GetFrustum(), Color::WHITE, depthTest);
}

void Camera::SetNearClip(float nearClip)
{
    nearClip_ = Max(nearClip, MIN_CLIP);
    frustumDirty_ = true;
    projectionDirty_ = true;
    MarkNetworkUpdate();
}

void Camera::SetFarClip(float farClip)
{
    farClip_ = Max(farClip, MIN_CLIP);
    frustumDirty_ = true;
    projectionDirty_ = true;
    MarkNetworkUpdate();
}

void Camera::SetFov(float fov)
{
    fov_ = Clamp(fov, 0.0f, MAX_FOV);
    frustumDirty_ = true;
    projectionDirty_ = true;
    MarkNetworkUpdate();
}

void Camera::SetOrthoSize(float orthoSize)
{
    orthoSize_ = orthoSize;
    // autoAspectRatio_ keeps its value here, unlike in the overload that takes a width.
    aspectRatio_ = 1.0f;
    frustumDirty_ = true;
    projectionDirty_ = true;
    MarkNetworkUpdate();
}

void Camera::SetOrthoSize(const Vector2& orthoSize)
{
    autoAspectRatio_ = false;
    orthoSize_ = orthoSize.y_;
    // A size of (16, 9) stores height 9 and ratio 1.78. The height is the divisor, so it must not
    // be 0.
    aspectRatio_ = orthoSize.x_ / orthoSize.y_;
    frustumDirty_ = true;
    projectionDirty_ = true;
    MarkNetworkUpdate();
}

void Camera::SetOrthoSizeAttr(float orthoSize)
{
    orthoSize_ = orthoSize;
    frustumDirty_ = true;
    projectionDirty_ = true;
    MarkNetworkUpdate();
}

void Camera::SetAspectRatio(float aspectRatio)
{
    autoAspectRatio_ = false;
    SetAspectRatioInternal(aspectRatio);
}

void Camera::SetAspectRatioInternal(float aspectRatio)
{
    // An equal ratio leaves the caches valid and spares their rebuild; the network update is
    // marked either way.
    if (aspectRatio != aspectRatio_)
    {
        aspectRatio_ = aspectRatio;
        frustumDirty_ = true;
        projectionDirty_ = true;
    }
    MarkNetworkUpdate();
}

void Camera::SetFillMode(FillMode mode)
{
    fillMode_ = mode;
    MarkNetworkUpdate();
}

void Camera::SetZoom(float zoom)
{
    // Zoom is a divisor in GetHalfViewSize and GetFrustumSize, so it is held above 0.
    zoom_ = Max(zoom, M_EPSILON);
    frustumDirty_ = true;
    projectionDirty_ = true;
    MarkNetworkUpdate();
}

void Camera::SetLodBias(float bias)
{
    lodBias_ = Max(bias, M_EPSILON);
    MarkNetworkUpdate();
}

void Camera::SetViewMask(unsigned mask)
{
    viewMask_ = mask;
    MarkNetworkUpdate();
}

void Camera::SetViewOverrideFlags(unsigned flags)
{
    viewOverrideFlags_ = flags;
    MarkNetworkUpdate();
}

// nearClip_ survives while orthographic, although GetNearClip then answers 0, so switching back
// restores the earlier near distance.
void Camera::SetOrthographic(bool enable)
{
    orthographic_ = enable;
    frustumDirty_ = true;
    projectionDirty_ = true;
    MarkNetworkUpdate();
}

void Camera::SetAutoAspectRatio(bool enable)
{
    autoAspectRatio_ = enable;
    MarkNetworkUpdate();
}

void Camera::SetProjectionOffset(const Vector2& offset)
{
    projectionOffset_ = offset;
    // The frustum is built without the offset, so its cache stays valid.
    projectionDirty_ = true;
    MarkNetworkUpdate();
}

void Camera::SetUseReflection(bool enable)
{
    // Reflection changes the effective pose, which feeds the view and the frustum but not the
    // projection.
    useReflection_ = enable;
    viewDirty_ = true;
    frustumDirty_ = true;
    MarkNetworkUpdate();
}

void Camera::SetReflectionPlane(const Plane& plane)
{
    reflectionPlane_ = plane;
    // Recomputed even while reflection is off, so SetUseReflection can turn it on without touching
    // the matrix.
    reflectionMatrix_ = plane.ReflectionMatrix();
    viewDirty_ = true;
    frustumDirty_ = true;
    MarkNetworkUpdate();
}

void Camera::SetUseClipping(bool enable)
{
    useClipping_ = enable;
    projectionDirty_ = true;
    MarkNetworkUpdate();
}

void Camera::SetClipPlane(const Plane& plane)
{
    clipPlane_ = plane;
    projectionDirty_ = true;
    MarkNetworkUpdate();
}

void Camera::SetFlipVertical(bool enable)
{
    flipVertical_ = enable;
    projectionDirty_ = true;
    MarkNetworkUpdate();
}

void Camera::SetReflectionPlaneAttr(const Vector4& value)
{
    SetReflectionPlane(Plane(value));
}

void Camera::SetClipPlaneAttr(const Vector4& value)
{
    SetClipPlane(Plane(value));
}

float Camera::GetNearClip() const
{
    // An orthographic projection puts its near plane at 0.
    return orthographic_ ? 0.0f : nearClip_;
}

const Frustum& Camera::GetFrustum()
{
    if (frustumDirty_)
    {
        Matrix3x4 worldTransform = GetEffectiveWorldTransform();
        if (orthographic_)
            frustum_.DefineOrtho(orthoSize_, aspectRatio_, zoom_, GetNearClip(), farClip_, worldTransform);
        else
            frustum_.Define(fov_, aspectRatio_, zoom_, nearClip_, farClip_, worldTransform);
        frustumDirty_ = false;
    }
    return frustum_;
}

Frustum Camera::GetSplitFrustum(float nearClip, float farClip)
{
    // Keeps the slice inside the camera's own range. With clips 0.1 and 1000, a split of 500 to
    // 2000 becomes 500 to 1000; one of 1500 to 2000 lies outside, so far is lifted from 1000 to
    // 1500 and the slice has no depth.
    nearClip = Max(nearClip, GetNearClip());
    farClip = Min(farClip, farClip_);
    if (farClip < nearClip)
        farClip = nearClip;
    Matrix3x4 worldTransform = GetEffectiveWorldTransform();
    Frustum ret;
    if (orthographic_)
        ret.DefineOrtho(orthoSize_, aspectRatio_, zoom_, nearClip, farClip, worldTransform);
    else
        ret.Define(fov_, aspectRatio_, zoom_, nearClip, farClip, worldTransform);
    return ret;
}

Frustum Camera::GetViewSpaceFrustum() const
{
    // No transform is passed, so the result is relative to the camera and does not change when the
    // node moves.
    Frustum ret;
    if (orthographic_)
        ret.DefineOrtho(orthoSize_, aspectRatio_, zoom_, GetNearClip(), farClip_);
    else
        ret.Define(fov_, aspectRatio_, zoom_, nearClip_, farClip_);
    return ret;
}

Frustum Camera::GetViewSpaceSplitFrustum(float nearClip, float farClip) const
{
    // Same clamping as GetSplitFrustum, so both describe the same slice in different spaces.
    nearClip = Max(nearClip, GetNearClip());
    farClip = Min(farClip, farClip_);
    if (farClip < nearClip)
        farClip = nearClip;
    Frustum ret;
    if (orthographic_)
        ret.DefineOrtho(orthoSize_, aspectRatio_, zoom_, nearClip, farClip);
    else
        ret.Define(fov_, aspectRatio_, zoom_, nearClip, farClip);
    return ret;
}

const Matrix4& Camera::GetProjection()
{
    if (projectionDirty_)
        RefreshProjections();
    return projection_;
}

void Camera::RefreshProjections()
{
    // One flag covers both depth forms, so they are rebuilt together; refreshing one alone would
    // leave the other stale with the flag lowered.
    projection_ = GetProjection(true);
    plainProjection_ = GetProjection(false);
    projectionDirty_ = false;
}

Matrix4 Camera::GetProjection(bool apiSpecific) const
{
    Matrix4 ret(Matrix4::ZERO);
    if (!orthographic_)
    {
        // Scales the visible half height to 1 at depth 1: a field of view of 90 degrees gives
        // tan(45) = 1, so h equals the zoom.
        float h = (1.0f / tanf(fov_ * M_DEGTORAD * 0.5f)) * zoom_;
        float w = h / aspectRatio_;
        float q = farClip_ / (farClip_ - nearClip_);
        ret.m00_ = w;
        // This column is multiplied by view z and later divided by w, which is also z, so the
        // shift is the same at every depth. Clip space is 2 wide, so an offset of 0.25 moves the
        // image a quarter of the screen.
        ret.m02_ = projectionOffset_.x_ * 2.0f;
        ret.m11_ = h;
        ret.m12_ = projectionOffset_.y_ * 2.0f;
        if (apiSpecific)
        {
            // With near 1 and far 3 these are 2 and -3: z = 1 gives (2 - 3) / 1 = -1 and z = 3
            // gives (6 - 3) / 3 = 1.
            ret.m22_ = (farClip_ + nearClip_) / (farClip_ - nearClip_);
            ret.m23_ = -2.0f * farClip_ * nearClip_ / (farClip_ - nearClip_);
        }
        else
        {
            // With near 1 and far 3, q is 1.5: z = 1 gives 0 and z = 3 gives (4.5 - 1.5) / 3 = 1.
            ret.m22_ = q;
            ret.m23_ = -q * nearClip_;
        }
        // Copies view z into w, which makes the later division shrink distant things.
        ret.m32_ = 1.0f;
    }
    else
    {
        // The default size of 20 gives h = 0.1 at zoom 1, so a point 10 units up lands on the edge
        // at 1.
        float h = (1.0f / (orthoSize_ * 0.5f)) * zoom_;
        float w = h / aspectRatio_;
        ret.m00_ = w;
        // w stays 1 here, so the offset goes into the translation column instead of the z column.
        ret.m03_ = projectionOffset_.x_ * 2.0f;
        ret.m11_ = h;
        ret.m13_ = projectionOffset_.y_ * 2.0f;
        if (apiSpecific)
        {
            // Depth starts at the camera plane: z = 0 gives -1 and z = farClip_ gives 1. nearClip_
            // plays no part.
            ret.m22_ = 2.0f / farClip_;
            ret.m23_ = -1.0f;
        }
        else
        {
            ret.m22_ = 1.0f / farClip_;
            ret.m23_ = 0.0f;
        }
        ret.m33_ = 1.0f;
    }
    // Multiplying from the left negates the whole y row, so the vertical offset flips together
    // with the scale.
    if (flipVertical_)
        ret = flipMatrix * ret;
    return ret;
}

const Matrix3x4& Camera::RefreshView()
{
    view_ = GetEffectiveWorldTransform().Inverse();
    viewDirty_ = false;
    return view_;
}

void Camera::GetFrustumSize(Vector3& nearSize, Vector3& farSize) const
{
    nearSize.z_ = GetNearClip();
    farSize.z_ = farClip_;
    if (orthographic_)
    {
        float halfViewSize = orthoSize_ * 0.5f / zoom_;
        nearSize.y_ = farSize.y_ = halfViewSize;
        nearSize.x_ = farSize.x_ = nearSize.y_ * aspectRatio_;
    }
    else
    {
        // Half height at depth 1; multiplying by the near and far distances gives each rectangle
        // its size.
        float halfViewSize = tanf(fov_ * M_DEGTORAD * 0.5f) / zoom_;
        nearSize.y_ = nearSize.z_ * halfViewSize;
        nearSize.x_ = nearSize.y_ * aspectRatio_;
        farSize.y_ = farSize.z_ * halfViewSize;
        farSize.x_ = farSize.y_ * aspectRatio_;
    }
    if (flipVertical_)
    {
        // Negative heights carry the flip to callers that build corners from these sizes.
        nearSize.y_ = -nearSize.y_;
        farSize.y_ = -farSize.y_;
    }
}

// The unit depends on the mode: world units when orthographic, half height per unit of depth in
// perspective. At zoom 2, an ortho size of 20 gives 5 and a field of view of 90 degrees gives 0.5.
float Camera::GetHalfViewSize() const
{
    if (orthographic_)
        return orthoSize_ * 0.5f / zoom_;
    return tanf(fov_ * M_DEGTORAD * 0.5f) / zoom_;
}

Ray Camera::GetScreenRay(float x, float y)
{
    Ray ret;
    if (!IsProjectionValid())
    {
        // No projection to undo: the camera's own position and direction.
        ret.origin_ = node_ ? node_->GetWorldPosition() : Vector3::ZERO;
        ret.direction_ = node_ ? node_->GetWorldDirection() : Vector3::FORWARD;
        return ret;
    }
    // The plain form is used because the points below place the near plane at depth 0 and the far
    // plane at 1.
    Matrix4 viewProjInverse = (GetPlainProjection() * GetView()).Inverse();
    // The screen's y runs down, clip space's up.
    x = 2.0f * x - 1.0f;
    y = 1.0f - 2.0f * y;
    Vector3 nearPoint(x, y, 0.0f);
    Vector3 farPoint(x, y, 1.0f);
    // The ray starts on the near plane, not at the camera; ScreenToWorldPoint relies on this when
    // it subtracts the near distance.
    ret.origin_ = viewProjInverse * nearPoint;
    ret.direction_ = ((viewProjInverse * farPoint) - ret.origin_).Normalized();
    return ret;
}

Vector3 Camera::ScreenToWorldPoint(const Vector3& screenPos)
{
    Ray ray = GetScreenRay(screenPos.x_, screenPos.y_);
    Vector3 viewSpaceDir = (GetView() * Vector4(ray.direction_, 0.0f));
    // Depth is measured along the view axis but the ray may slant, so it is divided by the ray's
    // view z. With near 0.1, depth 10.1 and a direction z of 0.8, the walk is 10 / 0.8 = 12.5.
    float rayDistance = (Max(screenPos.z_ - GetNearClip(), 0.0f) / viewSpaceDir.z_);
    return ray.origin_ + ray.direction_ * rayDistance;
}

Matrix3x4 Camera::GetEffectiveWorldTransform() const
{
    // Unit scale replaces the node's own, so a scaled parent cannot stretch the view.
    Matrix3x4 worldTransform =
        node_ ? Matrix3x4(node_->GetWorldPosition(), node_->GetWorldRotation(), Vector3::ONE) : Matrix3x4::IDENTITY;
    // The reflection is applied last, in world space, to the finished pose.
    return useReflection_ ? reflectionMatrix_ * worldTransform : worldTransform;
}

float Camera::GetDistance(const Vector3& worldPos)
{
    if (!orthographic_)
    {
        const Vector3& cameraPos = node_ ? node_->GetWorldPosition() : Vector3::ZERO;
        return (worldPos - cameraPos).Length();
    }
    // Orthographic distance is depth along the view axis, so sideways offset does not count; Abs
    // covers points behind the camera.
    return Abs((GetView() * worldPos).z_);
}

float Camera::GetDistanceSquared(const Vector3& worldPos)
{
    if (!orthographic_)
    {
        const Vector3& cameraPos = node_ ? node_->GetWorldPosition() : Vector3::ZERO;
        return (worldPos - cameraPos).LengthSquared();
    }
    float distance = (GetView() * worldPos).z_;
    return distance * distance;
}

float Camera::GetLodDistance(float distance, float scale, float bias) const
{
    // The floor keeps the divisor above 0 even when a caller passes a scale or bias of 0. A total
    // factor of 2 turns distance 100 into 50.
    float d = Max(lodBias_ * bias * scale * zoom_, M_EPSILON);
    if (!orthographic_)
        return distance / d;
    // Size on screen does not change with distance in this mode, so the view height stands in for
    // it.
    return orthoSize_ / d;
}

Quaternion Camera::GetFaceCameraRotation(const Vector3& position, const Quaternion& rotation, FaceCameraMode mode)
{
    if (!node_)
        return rotation;

    switch (mode)
    {
    case FC_ROTATE_XYZ: return node_->GetWorldRotation();

    case FC_ROTATE_Y:
    {
        Vector3 euler = rotation.EulerAngles();
        // Pitch and roll stay those of the given rotation; the camera supplies the yaw alone.
        euler.y_ = node_->GetWorldRotation().EulerAngles().y_;
        return Quaternion(euler.x_, euler.y_, euler.z_);
    }

    case FC_LOOKAT_XYZ:
    {
        Quaternion lookAt;
        // There is no direction to look along when the position coincides with the camera.
        if (!lookAt.FromLookRotation(position - node_->GetWorldPosition()))
            return Quaternion::IDENTITY;
        return lookAt;
    }

    case FC_LOOKAT_Y:
    {
        Vector3 lookAtVec(position - node_->GetWorldPosition());
        // Flattened so that a height difference does not affect the yaw taken below.
        lookAtVec.y_ = 0.0f;
        Quaternion lookAt;
        lookAt.FromLookRotation(lookAtVec);
        Vector3 euler = rotation.EulerAngles();
        euler.y_ = lookAt.EulerAngles().y_;
        return Quaternion(euler.x_, euler.y_, euler.z_);
    }

    // Reached by FC_NONE, FC_DIRECTION and values outside the enum, which leave the rotation
    // unchanged.
    default: return rotation;
    }
}

void Camera::OnMarkedDirty(Node* node)
{
    // The projection does not depend on the node.
    frustumDirty_ = true;
    viewDirty_ = true;
}

void Camera::OnNodeSet(Node* node)
{
    // Without this registration a node move would not reach OnMarkedDirty and the cached view
    // would go stale. A null node needs no registration.
    if (node)
        node->AddListener(this);
}

}
