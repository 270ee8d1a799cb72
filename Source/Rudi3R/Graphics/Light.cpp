/*
 * Implements the light component: its settings, the volume and bounding box derived from them, ray
 * hits, and the values by which lights are ordered. Setters clamp their input, and those that
 * alter the light's shape also call OnMarkedDirty(), since the world bounding box depends on type,
 * range, field of view and aspect ratio. Attributes reach the light either through those setters
 * or by a direct write to a field, after which OnSetAttribute() validates the shadow records.
 * GetFrustum() is the common source of a spot light's shape for the box, the debug drawing and the
 * ray test.
 */
#include "Rudi3R/Graphics/Light.h"

#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Texture.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/Sphere.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"

#include <cstddef>

namespace Rudi3R
{

// The names of the "Light Type" attribute, which must stay in the order of LightType's values;
// nullptr ends the list.
const char* lightTypeNames[] = {"Directional", "Spot", "Point", nullptr};

namespace
{

// The DEFAULT_ values serve the constructor and RegisterObject() alike, so that a new light agrees
// with its registered defaults; DEFAULT_BIASAUTOADJUST is used by RegisterObject() only.
const LightType DEFAULT_LIGHTTYPE = LIGHT_POINT;
const float DEFAULT_RANGE = 10.0f;
const float DEFAULT_LIGHT_FOV = 30.0f;
const float DEFAULT_SPECULARINTENSITY = 1.0f;
const float DEFAULT_BRIGHTNESS = 1.0f;
const float DEFAULT_CONSTANTBIAS = 0.0002f;
const float DEFAULT_SLOPESCALEDBIAS = 0.5f;
const float DEFAULT_BIASAUTOADJUST = 1.0f;
const float DEFAULT_SHADOWFADESTART = 0.8f;
const float DEFAULT_SHADOWQUANTIZE = 0.5f;
const float DEFAULT_SHADOWMINVIEW = 3.0f;
const float DEFAULT_SHADOWNEARFARRATIO = 0.002f;
const float DEFAULT_SHADOWSPLIT = 1000.0f;
// Half of this is 80 degrees, whose tangent is about 5.67. Towards 180 degrees the tangent of the
// half angle, which sizes the spot volume, would grow without bound.
const float MAX_LIGHT_FOV = 160.0f;
const float SPOT_NEAR_CLIP = 0.01f;
/// The reach of a directional light's box.
const float DIRECTIONAL_EXTENT = M_LARGE_VALUE;

/// The shape type named by "TextureCube" until cube textures exist as a class.
const StringHash TEXTURECUBE_TYPE("TextureCube");

/// Whether an attribute stored at offset lies in the record at [start, start + size).
bool InRecord(const AttributeInfo& attr, size_t start, size_t size)
{
    // An attribute with an accessor is ruled out first, as it is not written through an offset.
    // The end is exclusive, so a field directly behind the record does not count as part of it.
    return !attr.accessor_ && attr.offset_ >= start && attr.offset_ < start + size;
}

/// A ray's hit reported as one result.
void AddResult(Light* light, const RayOctreeQuery& query, float distance, PODVector<RayQueryResult>& results)
{
    // The normal simply points back along the ray and is not the surface normal of the light's
    // shape. A ray from the origin along (0, 0, 1) with distance 4 reports position (0, 0, 4) and
    // normal (0, 0, -1). M_MAX_UNSIGNED stands for no sub-object.
    RayQueryResult result;
    result.position_ = query.ray_.origin_ + distance * query.ray_.direction_;
    result.normal_ = -query.ray_.direction_;
    result.distance_ = distance;
    result.drawable_ = light;
    result.node_ = light->GetNode();
    result.subObject_ = M_MAX_UNSIGNED;
    results.Push(result);
}

}

// The cascade starts with one split ending at 1000; the zeros after it make GetNumShadowSplits()
// return 1.
Light::Light(Context* context)
    : Drawable(context, DRAWABLE_LIGHT), lightType_(DEFAULT_LIGHTTYPE),
      shadowBias_(DEFAULT_CONSTANTBIAS, DEFAULT_SLOPESCALEDBIAS),
      shadowCascade_(DEFAULT_SHADOWSPLIT, 0.0f, 0.0f, 0.0f, DEFAULT_SHADOWFADESTART),
      shadowFocus_(true, true, true, DEFAULT_SHADOWQUANTIZE, DEFAULT_SHADOWMINVIEW), lightQueue_(nullptr),
      specularIntensity_(DEFAULT_SPECULARINTENSITY), brightness_(DEFAULT_BRIGHTNESS), range_(DEFAULT_RANGE),
      fov_(DEFAULT_LIGHT_FOV), aspectRatio_(1.0f), fadeDistance_(0.0f), shadowFadeDistance_(0.0f),
      shadowIntensity_(0.0f), shadowResolution_(1.0f), shadowNearFarRatio_(DEFAULT_SHADOWNEARFARRATIO),
      perVertex_(false)
{
}

Light::~Light()
{
    shapeTexture_.Reset();
    rampTexture_.Reset();
}

// Accessor attributes pass through the setters and get their clamping and dirty marking. The plain
// RUDI3R_ATTRIBUTE entries write the field itself, so no setter runs for them; a new one inside a
// shadow record is covered by OnSetAttribute(), one elsewhere gets no range check.
void Light::RegisterObject(Context* context)
{
    using ClassName = Light;
    context->RegisterFactory<Light>("Scene");

    RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
    RUDI3R_ENUM_ACCESSOR_ATTRIBUTE("Light Type", GetLightType, SetLightType, LightType, lightTypeNames,
                                   DEFAULT_LIGHTTYPE, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Color", GetColor, SetColor, Color, Color::WHITE, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Specular Intensity", GetSpecularIntensity, SetSpecularIntensity, float,
                              DEFAULT_SPECULARINTENSITY, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Brightness Multiplier", GetBrightness, SetBrightness, float, DEFAULT_BRIGHTNESS,
                              AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Range", GetRange, SetRange, float, DEFAULT_RANGE, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Spot FOV", GetFov, SetFov, float, DEFAULT_LIGHT_FOV, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Spot Aspect Ratio", GetAspectRatio, SetAspectRatio, float, 1.0f, AM_DEFAULT);
    // The textures are held as pointers but exchanged as a ResourceRef of type and name, which the
    // Attr methods convert in both directions.
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Attenuation Texture", GetRampTextureAttr, SetRampTextureAttr, ResourceRef,
                                    ResourceRef(Texture2D::GetTypeStatic()), AM_DEFAULT);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Light Shape Texture", GetShapeTextureAttr, SetShapeTextureAttr, ResourceRef,
                                    ResourceRef(Texture2D::GetTypeStatic()), AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Can Be Occluded", IsOccludee, SetOccludee, bool, true, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Cast Shadows", VAR_BOOL, castShadows_, false, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Per Vertex", VAR_BOOL, perVertex_, false, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Draw Distance", GetDrawDistance, SetDrawDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Fade Distance", GetFadeDistance, SetFadeDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Shadow Distance", GetShadowDistance, SetShadowDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Shadow Fade Distance", GetShadowFadeDistance, SetShadowFadeDistance, float, 0.0f,
                              AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Shadow Intensity", GetShadowIntensity, SetShadowIntensity, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Shadow Resolution", GetShadowResolution, SetShadowResolution, float, 1.0f,
                              AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Focus To Scene", VAR_BOOL, shadowFocus_.focus_, true, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Non-uniform View", VAR_BOOL, shadowFocus_.nonUniform_, true, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Auto-Reduce Size", VAR_BOOL, shadowFocus_.autoSize_, true, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("CSM Splits", VAR_VECTOR4, shadowCascade_.splits_, Vector4(DEFAULT_SHADOWSPLIT, 0.0f, 0.0f, 0.0f),
                     AM_DEFAULT);
    RUDI3R_ATTRIBUTE("CSM Fade Start", VAR_FLOAT, shadowCascade_.fadeStart_, DEFAULT_SHADOWFADESTART, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("CSM Bias Auto Adjust", VAR_FLOAT, shadowCascade_.biasAutoAdjust_, DEFAULT_BIASAUTOADJUST,
                     AM_DEFAULT);
    RUDI3R_ATTRIBUTE("View Size Quantize", VAR_FLOAT, shadowFocus_.quantize_, DEFAULT_SHADOWQUANTIZE, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("View Size Minimum", VAR_FLOAT, shadowFocus_.minView_, DEFAULT_SHADOWMINVIEW, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Depth Constant Bias", VAR_FLOAT, shadowBias_.constantBias_, DEFAULT_CONSTANTBIAS, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Depth Slope Bias", VAR_FLOAT, shadowBias_.slopeScaledBias_, DEFAULT_SLOPESCALEDBIAS,
                     AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Normal Offset", VAR_FLOAT, shadowBias_.normalOffset_, 0.0f, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Near/Farclip Ratio", VAR_FLOAT, shadowNearFarRatio_, DEFAULT_SHADOWNEARFARRATIO, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("View Mask", VAR_INT, viewMask_, -1, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Light Mask", VAR_INT, lightMask_, -1, AM_DEFAULT);
}

void Light::OnSetAttribute(const AttributeInfo& attr, const Variant& src)
{
    // The base call stores the value and has to come first, or the checks would see the old one.
    // The records do not overlap, so at most one branch applies, and it validates the whole record
    // even if a single field was written.
    Drawable::OnSetAttribute(attr, src);
    // Values written straight into the shadow records are validated like the setters' copies.
    if (InRecord(attr, RUDI3R_OFFSET(Light, shadowBias_), sizeof(BiasParameters)))
        shadowBias_.Validate();
    else if (InRecord(attr, RUDI3R_OFFSET(Light, shadowCascade_), sizeof(CascadeParameters)))
        shadowCascade_.Validate();
    else if (InRecord(attr, RUDI3R_OFFSET(Light, shadowFocus_), sizeof(FocusParameters)))
        shadowFocus_.Validate();
}

void Light::DrawDebugGeometry(DebugRenderer* debug, bool depthTest)
{
    if (!debug || !IsEnabledEffective())
        return;
    Color color = GetEffectiveColor();
    switch (lightType_)
    {
    case LIGHT_SPOT: debug->AddFrustum(GetFrustum(), color, depthTest); break;
    case LIGHT_POINT: debug->AddSphere(Sphere(node_->GetWorldPosition(), range_), color, depthTest); break;
    case LIGHT_DIRECTIONAL:
    {
        // Nine markers in the world's up/right plane (they do not turn with the light), each with its direction.
        Vector3 position = node_->GetWorldPosition();
        Vector3 direction = node_->GetWorldRotation() * Vector3::FORWARD;
        for (int i = -1; i <= 1; ++i)
        {
            for (int j = -1; j <= 1; ++j)
            {
                Vector3 offset = Vector3::UP * (5.0f * i) + Vector3::RIGHT * (5.0f * j);
                debug->AddSphere(Sphere(position + offset, 0.1f), color, depthTest);
                debug->AddLine(position + offset, position + offset + direction * 10.0f, color, depthTest);
            }
        }
        break;
    }
    }
}

void Light::ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results)
{
    // A directional light fills all space: no hit position means anything.
    if (lightType_ == LIGHT_DIRECTIONAL)
        return;

    // The levels go from coarse to exact: the world box, a box test in the node's space, then the
    // real cone or sphere. The tests made here accept a hit only if it is strictly nearer than
    // maxDistance_.
    switch (query.level_)
    {
    case RAY_AABB: Drawable::ProcessRayQuery(query, results); return;

    case RAY_OBB:
    {
        // Ray and world box are both taken through the inverse node transform, so that they meet
        // in the same space.
        Matrix3x4 inverse(node_->GetWorldTransform().Inverse());
        Ray localRay = query.ray_.Transformed(inverse);
        float distance = localRay.HitDistance(GetWorldBoundingBox().Transformed(inverse));
        if (distance < query.maxDistance_)
            AddResult(this, query, distance, results);
        return;
    }

    case RAY_TRIANGLE:
    {
        // Starting at infinity makes a type that is neither spot nor point count as a miss.
        float distance = M_INFINITY;
        if (lightType_ == LIGHT_SPOT)
            distance = query.ray_.HitDistance(GetFrustum(), true);
        else if (lightType_ == LIGHT_POINT)
            distance = query.ray_.HitDistance(Sphere(node_->GetWorldPosition(), range_));
        if (distance < query.maxDistance_)
            AddResult(this, query, distance, results);
        return;
    }

    case RAY_TRIANGLE_UV:
        RUDI3R_LOGWARNING("RAY_TRIANGLE_UV query level is not supported for Light component");
        return;
    }
}

void Light::UpdateBatches(const FrameInfo& frame)
{
    // A directional light has no meaningful position, so it counts as being at the camera. For the
    // other types the frame must carry a camera.
    if (lightType_ == LIGHT_DIRECTIONAL)
        distance_ = 0.0f;
    else
        distance_ = frame.camera_->GetDistance(node_->GetWorldPosition());
}

void Light::SetLightType(LightType type)
{
    // Each type has its own kind of bounding box, so the old one no longer fits once the type
    // changes.
    lightType_ = type;
    OnMarkedDirty(node_);
    MarkNetworkUpdate();
}

void Light::SetPerVertex(bool enable)
{
    perVertex_ = enable;
    MarkNetworkUpdate();
}

void Light::SetColor(const Color& color)
{
    // The given alpha is dropped; GetEffectiveColor() likewise reports 1.
    color_ = Color(color.r_, color.g_, color.b_, 1.0f);
    MarkNetworkUpdate();
}

void Light::SetSpecularIntensity(float intensity)
{
    specularIntensity_ = Max(intensity, 0.0f);
    MarkNetworkUpdate();
}

void Light::SetBrightness(float brightness)
{
    // Not clamped, unlike the specular intensity: a negative brightness flips the sign of the
    // effective colour and so makes a light that subtracts.
    brightness_ = brightness;
    MarkNetworkUpdate();
}

void Light::SetRange(float range)
{
    // A negative range becomes 0, which shrinks a point light's box to a single point.
    range_ = Max(range, 0.0f);
    OnMarkedDirty(node_);
    MarkNetworkUpdate();
}

void Light::SetFov(float fov)
{
    fov_ = Clamp(fov, 0.0f, MAX_LIGHT_FOV);
    OnMarkedDirty(node_);
    MarkNetworkUpdate();
}

void Light::SetAspectRatio(float aspectRatio)
{
    // Written as a comparison so that NaN, for which it is false, also ends up as M_EPSILON. The
    // ratio therefore stays above zero and the cone keeps some width.
    aspectRatio_ = aspectRatio > M_EPSILON ? aspectRatio : M_EPSILON;
    OnMarkedDirty(node_);
    MarkNetworkUpdate();
}

void Light::SetFadeDistance(float distance)
{
    fadeDistance_ = Max(distance, 0.0f);
    MarkNetworkUpdate();
}

void Light::SetShadowFadeDistance(float distance)
{
    shadowFadeDistance_ = Max(distance, 0.0f);
    MarkNetworkUpdate();
}

void Light::SetShadowBias(const BiasParameters& parameters)
{
    // The light's own copy is validated, so the caller's record stays as it was and may differ
    // from what is kept.
    shadowBias_ = parameters;
    shadowBias_.Validate();
    MarkNetworkUpdate();
}

void Light::SetShadowCascade(const CascadeParameters& parameters)
{
    shadowCascade_ = parameters;
    shadowCascade_.Validate();
    MarkNetworkUpdate();
}

void Light::SetShadowFocus(const FocusParameters& parameters)
{
    shadowFocus_ = parameters;
    shadowFocus_.Validate();
    MarkNetworkUpdate();
}

void Light::SetShadowIntensity(float intensity)
{
    shadowIntensity_ = Clamp(intensity, 0.0f, 1.0f);
    MarkNetworkUpdate();
}

void Light::SetShadowResolution(float resolution)
{
    // At least an eighth of full resolution is kept: 0.05 becomes 0.125, and 2 becomes 1.
    shadowResolution_ = Clamp(resolution, 0.125f, 1.0f);
    MarkNetworkUpdate();
}

void Light::SetShadowNearFarRatio(float nearFarRatio)
{
    shadowNearFarRatio_ = Clamp(nearFarRatio, 0.0f, 0.5f);
    MarkNetworkUpdate();
}

void Light::SetRampTexture(Texture* texture)
{
    if (rampTexture_ != texture)
        rampTexture_ = texture;
    MarkNetworkUpdate();
}

void Light::SetShapeTexture(Texture* texture)
{
    if (shapeTexture_ != texture)
        shapeTexture_ = texture;
    MarkNetworkUpdate();
}

Color Light::GetEffectiveColor() const
{
    // Colour (0.5, 0.25, 0) at brightness 2 gives (1, 0.5, 0); the channels are not limited to 1.
    return Color(color_.r_ * brightness_, color_.g_ * brightness_, color_.b_ * brightness_, 1.0f);
}

Frustum Light::GetFrustum() const
{
    // The node's scale must not stretch the cone.
    Matrix3x4 frustumTransform = node_ ? Matrix3x4(node_->GetWorldPosition(), node_->GetWorldRotation(), Vector3::ONE)
                                       : Matrix3x4::IDENTITY;
    // Without a node the cone is built in the identity transform, at the origin.
    Frustum ret;
    ret.Define(fov_, aspectRatio_, 1.0f, SPOT_NEAR_CLIP, range_, frustumTransform);
    return ret;
}

Frustum Light::GetViewSpaceFrustum(const Matrix3x4& view) const
{
    Matrix3x4 frustumTransform = node_ ? Matrix3x4(node_->GetWorldPosition(), node_->GetWorldRotation(), Vector3::ONE)
                                       : Matrix3x4::IDENTITY;
    Frustum ret;
    // The view matrix stands on the left, so points go from light space to world space and then to
    // view space. The rest must match GetFrustum(), or the two would describe different cones.
    ret.Define(fov_, aspectRatio_, 1.0f, SPOT_NEAR_CLIP, range_, view * frustumTransform);
    return ret;
}

unsigned Light::GetNumShadowSplits() const
{
    // Splits count only as long as each one is greater than the one before. (10, 50, 0, 0) gives
    // 2, because 0 does not exceed 50; whatever follows the first break is ignored. The result is
    // never below 1, even when all four are zero.
    const Vector4& splits = shadowCascade_.splits_;
    if (splits.y_ <= splits.x_)
        return 1;
    if (splits.z_ <= splits.y_)
        return 2;
    if (splits.w_ <= splits.z_)
        return 3;
    return 4;
}

// Returns a reference to volumeTransform_, which the next call on the same light overwrites, so a
// caller that needs the matrix for longer must copy it. The camera is used for directional lights
// only and must not be null for them. With an unknown type the matrix of the previous call is
// returned.
const Matrix3x4& Light::GetVolumeTransform(Camera* camera)
{
    if (!node_)
        return Matrix3x4::IDENTITY;

    switch (lightType_)
    {
    case LIGHT_DIRECTIONAL: volumeTransform_ = GetFullscreenQuadTransform(camera); break;

    case LIGHT_SPOT:
    {
        // Half the cone's height at its far end. With a field of view of 90 degrees, range 10 and
        // aspect ratio 1.5, the tangent is 1, yScale is 10 and xScale is 15, so the volume is
        // scaled by (15, 10, 10).
        float yScale = tanf(fov_ * M_DEGTORAD * 0.5f) * range_;
        float xScale = aspectRatio_ * yScale;
        volumeTransform_ = Matrix3x4(node_->GetWorldPosition(), node_->GetWorldRotation(),
                                     Vector3(xScale, yScale, range_));
        break;
    }

    case LIGHT_POINT:
        // The node's rotation is left out because a sphere looks the same from every side, and its
        // scale because range_ alone sets the radius.
        volumeTransform_ = Matrix3x4(node_->GetWorldPosition(), Quaternion::IDENTITY, Vector3(range_, range_, range_));
        break;

    default: break;
    }
    return volumeTransform_;
}

Matrix3x4 Light::GetFullscreenQuadTransform(Camera* camera)
{
    Vector3 nearVector, farVector;
    camera->GetFrustumSize(nearVector, farVector);
    // The quad lies halfway between the clip planes, so neither cuts it: near 0.1 and far 100 put
    // it at depth 50.05. It takes its width and height from the far vector, and the camera's world
    // transform then carries it from camera space into the world.
    Matrix3x4 quadTransform(Vector3(0.0f, 0.0f, (camera->GetNearClip() + camera->GetFarClip()) * 0.5f),
                            Quaternion::IDENTITY, Vector3(farVector.x_, farVector.y_, 1.0f));
    return camera->GetEffectiveWorldTransform() * quadTransform;
}

float Light::GetIntensitySum() const
{
    Color color = GetEffectiveColor();
    return color.r_ + color.g_ + color.b_;
}

float Light::GetIntensityDivisor(float attenuation) const
{
    // A negative sum counts as 0, and M_EPSILON keeps the divisor above zero for a black light or
    // one with no attenuation left. White at brightness 1 with attenuation 0.5 gives about 1.5.
    return Max(GetIntensitySum(), 0.0f) * attenuation + M_EPSILON;
}

// Ranks the light by distance over brightness, the lower value being the more important light. A
// white light 5 units away gets 5 / 3, about 1.67; one 20 units away with a colour sum of 30 gets
// about 0.67 and goes ahead of it. A directional light uses M_EPSILON in place of a distance,
// which puts it before a local light of the same brightness.
void Light::SetIntensitySortValue(float distance)
{
    // Lights that subtract go before all others.
    if (lightType_ == LIGHT_DIRECTIONAL)
        sortValue_ = !IsNegative() ? M_EPSILON / GetIntensityDivisor() : -M_LARGE_VALUE * GetIntensityDivisor();
    else
    {
        // Without this floor, lights at distance 0 would all get the value 0 and their brightness
        // would no longer separate them.
        float d = Max(distance, 0.01f);
        sortValue_ = !IsNegative() ? d / GetIntensityDivisor() : -d * GetIntensityDivisor();
    }
}

// Ranks the light by its estimated effect on one box, such as an object's bounds: the more light
// arrives, the lower the value. Unlike the distance overload it has no separate branch for
// negative lights. Spot and point lights need a node here.
void Light::SetIntensitySortValue(const BoundingBox& box)
{
    switch (lightType_)
    {
    case LIGHT_DIRECTIONAL: sortValue_ = 1.0f / GetIntensityDivisor(); break;

    case LIGHT_SPOT:
    {
        Vector3 centre = box.Center();
        Vector3 lightPos = node_->GetWorldPosition();
        Vector3 lightDir = (node_->GetWorldRotation() * Vector3::FORWARD).Normalized();
        Ray lightRay(lightPos, lightDir);

        // The box centre is projected onto the light's axis, and the distance from there to the
        // box is divided by the distance along the axis. The result is the tangent of an angle,
        // not the angle itself. With the light at the origin facing +Z and a box of half size 1
        // centred at (4, 0, 10), the projection is (0, 0, 10), the box is hit after 3 units and
        // centerAngle is 0.3.
        Vector3 centerProj = lightRay.Project(centre);
        float centerDistance = (centerProj - lightPos).Length();
        Ray centerRay(centerProj, centre - centerProj);
        float centerAngle = centerRay.HitDistance(box) / centerDistance;

        // The corner nearest the light's axis.
        Vector3 cornerPos(centre);
        Vector3 halfSize = box.HalfSize();
        // On each axis the corner moves from the centre towards the projected point. In the same
        // example it becomes (3, -1, 9), about 3.16 from the axis at distance 9, so cornerAngle is
        // about 0.35 and the smaller 0.3 is used.
        cornerPos.x_ += centre.x_ < centerProj.x_ ? halfSize.x_ : -halfSize.x_;
        cornerPos.y_ += centre.y_ < centerProj.y_ ? halfSize.y_ : -halfSize.y_;
        cornerPos.z_ += centre.z_ < centerProj.z_ ? halfSize.z_ : -halfSize.z_;
        Vector3 cornerProj = lightRay.Project(cornerPos);
        float cornerDistance = (cornerProj - lightPos).Length();
        float cornerAngle = (cornerPos - cornerProj).Length() / cornerDistance;

        float spotAngle = Min(centerAngle, cornerAngle);
        // Also a tangent, so that the ratio compares like with like. For a field of view of 90
        // degrees it is 1; 0.3 then leaves an attenuation of 1 - 0.09 = 0.91.
        float maxAngle = tanf(fov_ * M_DEGTORAD * 0.5f);
        float spotFactor = Min(spotAngle / maxAngle, 1.0f);
        // Outside the cone the light barely counts.
        float att = 1.0f - spotFactor * spotFactor;
        sortValue_ = 1.0f / GetIntensityDivisor(att > M_EPSILON ? att : M_EPSILON);
        break;
    }

    case LIGHT_POINT:
    {
        Vector3 centre = box.Center();
        Vector3 lightPos = node_->GetWorldPosition();
        // Aiming at the centre makes the hit distance the way to the box's surface along that
        // line.
        Vector3 lightDir = (centre - lightPos).Normalized();
        Ray lightRay(lightPos, lightDir);
        float distance = lightRay.HitDistance(box);
        float normDist = distance / range_;
        // A box surface 5 units away from a light of range 10 gives 1 - 0.25 = 0.75. At or beyond
        // the range the result is zero or negative, and the M_EPSILON floor turns it into a very
        // large sort value, so the light ranks last instead of changing sign.
        float att = 1.0f - normDist * normDist;
        sortValue_ = 1.0f / GetIntensityDivisor(att > M_EPSILON ? att : M_EPSILON);
        break;
    }

    // A type outside the three (a file may carry one) leaves the value as it was.
    default: break;
    }
}

void Light::SetRampTextureAttr(const ResourceRef& value)
{
    // An empty name or a resource that is no texture yields null, which clears the texture set
    // before.
    rampTexture_ = LoadTexture(value);
}

void Light::SetShapeTextureAttr(const ResourceRef& value)
{
    shapeTexture_ = LoadTexture(value);
}

ResourceRef Light::GetRampTextureAttr() const
{
    if (rampTexture_)
        return ResourceRef(rampTexture_->GetType(), rampTexture_->GetName());
    // A reference with a type but no name stands for no texture; LoadTexture() turns it back into
    // null.
    return ResourceRef(Texture2D::GetTypeStatic());
}

ResourceRef Light::GetShapeTextureAttr() const
{
    if (shapeTexture_)
        return ResourceRef(shapeTexture_->GetType(), shapeTexture_->GetName());
    // The type of the empty reference depends on the light: a point light names the cube texture
    // type, the others Texture2D.
    return ResourceRef(lightType_ == LIGHT_POINT ? TEXTURECUBE_TYPE : Texture2D::GetTypeStatic());
}

void Light::OnWorldBoundingBoxUpdate()
{
    // A spot light's box encloses its whole frustum and is therefore larger than the cone. A
    // directional light gets a huge but finite box around the origin, wherever its node stands. An
    // unknown type keeps the box it had.
    switch (lightType_)
    {
    case LIGHT_DIRECTIONAL: worldBoundingBox_.Define(-DIRECTIONAL_EXTENT, DIRECTIONAL_EXTENT); break;

    case LIGHT_SPOT: worldBoundingBox_.Define(GetFrustum()); break;

    case LIGHT_POINT:
    {
        const Vector3& center = node_->GetWorldPosition();
        Vector3 edge(range_, range_, range_);
        // Centre (1, 2, 3) with range 10 gives a box from (-9, -8, -7) to (11, 12, 13).
        worldBoundingBox_.Define(center - edge, center + edge);
        break;
    }

    default: break;
    }
}

Texture* Light::LoadTexture(const ResourceRef& value) const
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    // Without a resource cache, or with no name to look up, there is nothing to load, and the
    // caller sees the same null as for no texture.
    if (!cache || value.name_.Empty())
        return nullptr;
    // A reference from a file may name any type: only a texture is taken.
    return dynamic_cast<Texture*>(cache->GetResource(value.type_, value.name_));
}

}
