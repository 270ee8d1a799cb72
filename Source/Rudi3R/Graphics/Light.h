#pragma once

// The light source of a scene: a drawable the octree finds like any other, producing no geometry of its own, with
// the colour, range, cone, textures and shadow settings views and the renderer read.

#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/Graphics/ShadowParameters.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/Frustum.h"

namespace Rudi3R
{

class LightBatchQueue;
class Texture;

/// A fixed underlying type: a file may carry any number here, and it must stay representable.
enum LightType : int
{
    LIGHT_DIRECTIONAL = 0,
    LIGHT_SPOT,
    LIGHT_POINT
};

/// "Directional", "Spot", "Point" (null-terminated).
extern const char* lightTypeNames[];

/// A directional, spot or point light. Setters clamp; attributes stored straight into the shadow records are
/// validated after each write. The sort values order lights by how strongly they act (smaller first). Engine main
/// thread only.
class Light : public Drawable
{
    RUDI3R_OBJECT(Light, Drawable)

public:
    explicit Light(Context* context);
    ~Light() override;
    /// The factory (category "Scene") and 33 attributes.
    static void RegisterObject(Context* context);

    void OnSetAttribute(const AttributeInfo& attr, const Variant& src) override;
    void DrawDebugGeometry(DebugRenderer* debug, bool depthTest) override;
    /// No result for a directional light; the box, the oriented box or the cone or sphere by the query's level.
    void ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results) override;
    /// Only the distance: a light has no batches.
    void UpdateBatches(const FrameInfo& frame) override;

    void SetLightType(LightType type);
    void SetPerVertex(bool enable);
    /// Alpha is always 1.
    void SetColor(const Color& color);
    void SetSpecularIntensity(float intensity);
    /// Negative subtracts light.
    void SetBrightness(float brightness);
    void SetRange(float range);
    void SetFov(float fov);
    void SetAspectRatio(float aspectRatio);
    void SetFadeDistance(float distance);
    void SetShadowFadeDistance(float distance);
    void SetShadowBias(const BiasParameters& parameters);
    void SetShadowCascade(const CascadeParameters& parameters);
    void SetShadowFocus(const FocusParameters& parameters);
    void SetShadowIntensity(float intensity);
    void SetShadowResolution(float resolution);
    void SetShadowNearFarRatio(float nearFarRatio);
    void SetRampTexture(Texture* texture);
    void SetShapeTexture(Texture* texture);

    LightType GetLightType() const { return lightType_; }
    bool GetPerVertex() const { return perVertex_; }
    const Color& GetColor() const { return color_; }
    float GetSpecularIntensity() const { return specularIntensity_; }
    float GetBrightness() const { return brightness_; }
    /// The colour times the brightness, alpha 1.
    Color GetEffectiveColor() const;
    float GetEffectiveSpecularIntensity() const { return specularIntensity_ * Abs(brightness_); }
    float GetRange() const { return range_; }
    float GetFov() const { return fov_; }
    float GetAspectRatio() const { return aspectRatio_; }
    float GetFadeDistance() const { return fadeDistance_; }
    float GetShadowFadeDistance() const { return shadowFadeDistance_; }
    const BiasParameters& GetShadowBias() const { return shadowBias_; }
    const CascadeParameters& GetShadowCascade() const { return shadowCascade_; }
    const FocusParameters& GetShadowFocus() const { return shadowFocus_; }
    float GetShadowIntensity() const { return shadowIntensity_; }
    float GetShadowResolution() const { return shadowResolution_; }
    float GetShadowNearFarRatio() const { return shadowNearFarRatio_; }
    Texture* GetRampTexture() const { return rampTexture_; }
    Texture* GetShapeTexture() const { return shapeTexture_; }
    /// The light's intensity sum is below 0.
    bool IsNegative() const { return GetIntensitySum() < 0.0f; }
    /// The spot cone: near 0.01, far = range, from the node's position and rotation (not its scale).
    Frustum GetFrustum() const;
    Frustum GetViewSpaceFrustum(const Matrix3x4& view) const;
    unsigned GetNumShadowSplits() const;
    const Matrix3x4& GetVolumeTransform(Camera* camera);
    static Matrix3x4 GetFullscreenQuadTransform(Camera* camera);
    LightBatchQueue* GetLightQueue() const { return lightQueue_; }

    void SetLightQueue(LightBatchQueue* queue) { lightQueue_ = queue; }
    /// From the camera's distance to the light.
    void SetIntensitySortValue(float distance);
    /// From how strongly the light acts on a box.
    void SetIntensitySortValue(const BoundingBox& box);

    void SetRampTextureAttr(const ResourceRef& value);
    void SetShapeTextureAttr(const ResourceRef& value);
    ResourceRef GetRampTextureAttr() const;
    ResourceRef GetShapeTextureAttr() const;

protected:
    void OnWorldBoundingBoxUpdate() override;

private:
    /// The sum of the effective colour's red, green and blue; negative for a negative light.
    float GetIntensityDivisor(float attenuation = 1.0f) const;
    float GetIntensitySum() const;
    /// The texture a reference names, through the cache; null when it names nothing of a texture type.
    Texture* LoadTexture(const ResourceRef& value) const;

    LightType lightType_;
    Color color_;
    BiasParameters shadowBias_;
    CascadeParameters shadowCascade_;
    FocusParameters shadowFocus_;
    Matrix3x4 volumeTransform_;
    SharedPtr<Texture> rampTexture_;
    SharedPtr<Texture> shapeTexture_;
    LightBatchQueue* lightQueue_;
    float specularIntensity_;
    float brightness_;
    float range_;
    float fov_;
    float aspectRatio_;
    float fadeDistance_;
    float shadowFadeDistance_;
    float shadowIntensity_;
    float shadowResolution_;
    float shadowNearFarRatio_;
    bool perVertex_;
};

}
