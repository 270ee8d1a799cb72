#pragma once

// The viewpoint component: its node's world position and rotation (never its scale) give the view, its settings the
// projection, clip distances, zoom, LOD bias and the masks and overrides a view applies.

#include "Rudi3R/Graphics/GraphicsDefs.h"
#include "Rudi3R/Graphics/OctreeQuery.h"
#include "Rudi3R/Math/Frustum.h"
#include "Rudi3R/Math/Matrix4.h"
#include "Rudi3R/Math/Plane.h"
#include "Rudi3R/Math/Quaternion.h"
#include "Rudi3R/Math/Ray.h"
#include "Rudi3R/Math/Vector2.h"
#include "Rudi3R/Scene/Component.h"

namespace Rudi3R
{

/// What a view overrides for a camera (bits).
static const unsigned VO_NONE = 0x0;
static const unsigned VO_LOW_MATERIAL_QUALITY = 0x1;
static const unsigned VO_DISABLE_SHADOWS = 0x2;
static const unsigned VO_DISABLE_OCCLUSION = 0x4;

/// How billboards turn toward a camera. Any int may be stored (scripts set it), so names are looked up guarded.
enum FaceCameraMode : int
{
    FC_NONE = 0,
    FC_ROTATE_XYZ,
    FC_ROTATE_Y,
    FC_LOOKAT_XYZ,
    FC_LOOKAT_Y,
    FC_DIRECTION
};

/// "Solid", "Wireframe", "Point" (null-terminated).
extern const char* fillModeNames[];

/// Flips a projection vertically: diag(1, -1, 1, 1).
extern const Matrix4 flipMatrix;

/// A camera. Caches its view, projection and world frustum and rebuilds each only after something it depends on
/// changed (the node's transform marks the view and the frustum). Screen coordinates are normalized, (0, 0) top
/// left. Engine main thread only: the getters rebuild caches.
class Camera : public Component
{
    RUDI3R_OBJECT(Camera, Component)

public:
    explicit Camera(Context* context);
    ~Camera() override;
    /// The factory (category "Scene") and 18 attributes.
    static void RegisterObject(Context* context);

    void DrawDebugGeometry(DebugRenderer* debug, bool depthTest) override;

    /// At least 0.01.
    void SetNearClip(float nearClip);
    /// At least 0.01.
    void SetFarClip(float farClip);
    /// Clamped to [0, 160] degrees.
    void SetFov(float fov);
    /// The height; the aspect ratio becomes 1.
    void SetOrthoSize(float orthoSize);
    /// Width and height: auto aspect ratio off.
    void SetOrthoSize(const Vector2& orthoSize);
    /// Turns auto aspect ratio off.
    void SetAspectRatio(float aspectRatio);
    void SetFillMode(FillMode mode);
    /// At least 0.000001.
    void SetZoom(float zoom);
    /// At least 0.000001.
    void SetLodBias(float bias);
    void SetViewMask(unsigned mask);
    void SetViewOverrideFlags(unsigned flags);
    void SetOrthographic(bool enable);
    void SetAutoAspectRatio(bool enable);
    void SetProjectionOffset(const Vector2& offset);
    void SetUseReflection(bool enable);
    void SetReflectionPlane(const Plane& plane);
    void SetUseClipping(bool enable);
    void SetClipPlane(const Plane& plane);
    void SetFlipVertical(bool enable);

    float GetFarClip() const { return farClip_; }
    /// 0 for an orthographic camera.
    float GetNearClip() const;
    float GetFov() const { return fov_; }
    float GetOrthoSize() const { return orthoSize_; }
    float GetAspectRatio() const { return aspectRatio_; }
    float GetZoom() const { return zoom_; }
    float GetLodBias() const { return lodBias_; }
    unsigned GetViewMask() const { return viewMask_; }
    unsigned GetViewOverrideFlags() const { return viewOverrideFlags_; }
    FillMode GetFillMode() const { return fillMode_; }
    bool IsOrthographic() const { return orthographic_; }
    bool GetAutoAspectRatio() const { return autoAspectRatio_; }
    const Vector2& GetProjectionOffset() const { return projectionOffset_; }
    bool GetUseReflection() const { return useReflection_; }
    const Plane& GetReflectionPlane() const { return reflectionPlane_; }
    bool GetUseClipping() const { return useClipping_; }
    const Plane& GetClipPlane() const { return clipPlane_; }
    bool GetFlipVertical() const { return flipVertical_; }
    /// The far clip is beyond the near clip in effect.
    bool IsProjectionValid() const { return farClip_ > GetNearClip(); }

    /// The world frustum (cached).
    const Frustum& GetFrustum();
    Frustum GetSplitFrustum(float nearClip, float farClip);
    Frustum GetViewSpaceFrustum() const;
    Frustum GetViewSpaceSplitFrustum(float nearClip, float farClip) const;
    /// The OpenGL (depth -1..1) projection, cached.
    const Matrix4& GetProjection();
    /// A new projection: the OpenGL form (depth -1..1) when asked, else depth 0..1.
    Matrix4 GetProjection(bool apiSpecific) const;
    const Matrix3x4& GetView() { return viewDirty_ ? RefreshView() : view_; }
    /// Half extents of the near and far rectangles in view space.
    void GetFrustumSize(Vector3& nearSize, Vector3& farSize) const;
    float GetHalfViewSize() const;
    Ray GetScreenRay(float x, float y);
    /// Inline: callers project many points a frame.
    Vector2 WorldToScreenPoint(const Vector3& worldPos)
    {
        Vector3 eyeSpacePos = GetView() * worldPos;
        Vector2 ret;
        if (eyeSpacePos.z_ > 0.0f)
        {
            Vector3 screenSpacePos = GetPlainProjection() * eyeSpacePos;
            ret.x_ = screenSpacePos.x_;
            ret.y_ = screenSpacePos.y_;
        }
        else
        {
            // On the camera plane or behind it: no projection (and no division by a non-positive w), only the side.
            ret.x_ = (-eyeSpacePos.x_ > 0.0f) ? -1.0f : 1.0f;
            ret.y_ = (-eyeSpacePos.y_ > 0.0f) ? -1.0f : 1.0f;
        }
        ret.x_ = (ret.x_ * 0.5f) + 0.5f;
        ret.y_ = 1.0f - ((ret.y_ * 0.5f) + 0.5f);
        return ret;
    }
    /// z is the depth along the view axis in world units; at or before the near plane the near-plane point.
    Vector3 ScreenToWorldPoint(const Vector3& screenPos);
    /// Node position and rotation without scale, after the reflection when it is used.
    Matrix3x4 GetEffectiveWorldTransform() const;
    float GetDistance(const Vector3& worldPos);
    float GetDistanceSquared(const Vector3& worldPos);
    float GetLodDistance(float distance, float scale, float bias) const;
    Quaternion GetFaceCameraRotation(const Vector3& position, const Quaternion& rotation, FaceCameraMode mode);

    // Attribute and view side.
    /// Keeps auto aspect ratio; an equal value changes nothing.
    void SetAspectRatioInternal(float aspectRatio);
    /// The height only.
    void SetOrthoSizeAttr(float orthoSize);
    void SetReflectionPlaneAttr(const Vector4& value);
    Vector4 GetReflectionPlaneAttr() const { return reflectionPlane_.ToVector4(); }
    void SetClipPlaneAttr(const Vector4& value);
    Vector4 GetClipPlaneAttr() const { return clipPlane_.ToVector4(); }

    void OnMarkedDirty(Node* node) override;

protected:
    void OnNodeSet(Node* node) override;

private:
    /// The projection without the API's depth range (z 0..1), cached with the other one.
    const Matrix4& GetPlainProjection()
    {
        if (projectionDirty_)
            RefreshProjections();
        return plainProjection_;
    }
    void RefreshProjections();
    const Matrix3x4& RefreshView();

    Matrix3x4 view_;
    Matrix4 projection_;
    Matrix4 plainProjection_;
    Frustum frustum_;
    bool viewDirty_;
    bool projectionDirty_;
    bool frustumDirty_;
    bool orthographic_;
    float nearClip_;
    float farClip_;
    float fov_;
    float orthoSize_;
    float aspectRatio_;
    float zoom_;
    float lodBias_;
    unsigned viewMask_;
    unsigned viewOverrideFlags_;
    FillMode fillMode_;
    Vector2 projectionOffset_;
    Plane reflectionPlane_;
    Plane clipPlane_;
    Matrix3x4 reflectionMatrix_;
    bool autoAspectRatio_;
    bool flipVertical_;
    bool useReflection_;
    bool useClipping_;
};

}
