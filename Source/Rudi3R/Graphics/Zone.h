#pragma once

// A volume of space that gives the drawables inside it their ambient light, fog and zone texture, with a priority
// that settles overlaps. It draws nothing; the octree files it like other drawables so views can find it.

#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Resource/Resource.h"

namespace Rudi3R
{

class Texture;

/// The box in node space is the volume. Setters store what they are given (fog distances never below 0; the
/// attributes are stored as written). The inverse world transform and the ambient gradient (the colours of the zones
/// at the box's low-Z and high-Z ends) are cached lazily; a move, a box or priority change through the attributes, or
/// leaving the octree clears the zone of the drawables in the old box so views assign zones again. Without a node
/// (the renderer's default zone) the box is taken in its own space. Owns one reference on its texture. Engine main
/// thread only.
class Zone : public Drawable
{
    RUDI3R_OBJECT(Zone, Drawable)

public:
    explicit Zone(Context* context);
    ~Zone() override;
    /// The factory (category "Scene") and 17 attributes.
    static void RegisterObject(Context* context);

    /// The box, the priority and the zone's attributes mark the zone dirty.
    void OnSetAttribute(const AttributeInfo& attr, const Variant& src) override;
    void DrawDebugGeometry(DebugRenderer* debug, bool depthTest) override;
    void OnMarkedDirty(Node* node) override;

    void SetBoundingBox(const BoundingBox& box);
    /// The gradient cache keeps the colours it took until it is cleared.
    void SetAmbientColor(const Color& color);
    void SetFogColor(const Color& color);
    void SetFogStart(float start);
    void SetFogEnd(float end);
    void SetFogHeight(float height);
    void SetFogHeightScale(float scale);
    /// Does not mark the zone dirty: drawables keep their zones until something else does.
    void SetPriority(int priority);
    void SetHeightFog(bool enable);
    void SetOverride(bool enable);
    void SetAmbientGradient(bool enable);
    void SetZoneTexture(Texture* texture);

    const Matrix3x4& GetInverseWorldTransform();
    const Color& GetAmbientColor() const { return ambientColor_; }
    const Color& GetAmbientStartColor();
    const Color& GetAmbientEndColor();
    const Color& GetFogColor() const { return fogColor_; }
    float GetFogStart() const { return fogStart_; }
    float GetFogEnd() const { return fogEnd_; }
    float GetFogHeight() const { return fogHeight_; }
    float GetFogHeightScale() const { return fogHeightScale_; }
    int GetPriority() const { return priority_; }
    bool GetHeightFog() const { return heightFog_; }
    bool GetOverride() const { return override_; }
    bool GetAmbientGradient() const { return ambientGradient_; }
    Texture* GetZoneTexture() const { return zoneTexture_; }
    /// A world-space point in the box, faces included.
    bool IsInside(const Vector3& point);

    void SetZoneTextureAttr(const ResourceRef& value);
    ResourceRef GetZoneTextureAttr() const;

protected:
    void OnWorldBoundingBoxUpdate() override;
    void OnRemoveFromOctree() override;
    /// Clears the zone of the geometry in the last recorded world box and the gradients of the zones there, then
    /// records the current box.
    void ClearDrawablesZone();
    void UpdateAmbientGradient();

private:
    /// The highest-priority other zone holding the world point; null when none.
    Zone* FindNeighbour(const Vector3& point);
    void StoreZoneTexture(Texture* texture);

    Matrix3x4 inverseWorld_;
    bool inverseWorldDirty_;
    bool heightFog_;
    bool override_;
    bool ambientGradient_;
    BoundingBox lastWorldBoundingBox_;
    Color ambientColor_;
    Color ambientStartColor_;
    Color ambientEndColor_;
    Color fogColor_;
    float fogStart_;
    float fogEnd_;
    float fogHeight_;
    float fogHeightScale_;
    int priority_;
    SharedPtr<Texture> zoneTexture_;
    WeakPtr<Zone> lastAmbientStartZone_;
    WeakPtr<Zone> lastAmbientEndZone_;
};

}
