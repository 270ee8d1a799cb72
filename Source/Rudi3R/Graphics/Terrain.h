#pragma once

// The terrain component: turns a height-map Image into a grid of TerrainPatch drawables on temporary child nodes
// ("Patch_x_z") of its own node, and owns what the patches share: the heights (optionally smoothed 3 x 3), one 16-bit
// index buffer with the triangle lists of every level of detail and every way of stitching a patch to coarser
// neighbours, the draw ranges into it, the material and the drawable settings. It answers height and normal queries
// over the same triangles the full-detail grid draws.
//
// Rebuilds: the public setters rebuild at once; the attribute setters (…Attr) and direct attribute writes only mark,
// and ApplyAttributes rebuilds once. A reload of the height map rebuilds only the patches whose heights changed,
// widened by the coarsest level's step. Every build that has or had patches sends "TerrainCreated" from the node.
//
// Errors: a compressed height map is refused with "Can not use a compressed image as a terrain heightmap" and
// changes nothing. Coordinates outside the terrain (and non-finite ones) are answered from the clamped edge vertices.
// Lifetime: owned by its node; the patch nodes stay in the scene when it goes and their patches lose their owner.
// Engine main thread only.

#include "Rudi3R/Container/ArrayPtr.h"
#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/Math/Rect.h"
#include "Rudi3R/Math/Vector2.h"
#include "Rudi3R/Scene/Component.h"

namespace Rudi3R
{

class Image;
class IndexBuffer;
class Material;
class TerrainPatch;

/// Distance between vertices along x and z, and the height of one unit of the height-map value.
extern const Vector3 DEFAULT_TERRAIN_SPACING;

class Terrain : public Component
{
    RUDI3R_OBJECT(Terrain, Component)

public:
    explicit Terrain(Context* context);
    ~Terrain() override;
    /// Factory in "Geometry" and the 19 scene-file attributes, in file order.
    static void RegisterObject(Context* context);

    void OnSetAttribute(const AttributeInfo& attr, const Variant& src) override;
    void ApplyAttributes() override;
    void OnSetEnabled() override;

    /// Powers of two from 4 to 128 only; anything else is ignored.
    void SetPatchSize(int size);
    void SetSpacing(const Vector3& spacing);
    /// Clamped to 1..4.
    void SetMaxLodLevels(unsigned levels);
    /// Beyond the coarsest level means the coarsest.
    void SetOcclusionLodLevel(unsigned level);
    void SetSmoothing(bool enable);
    /// False for a compressed image, which changes nothing; null removes the height map.
    bool SetHeightMap(Image* image);
    void SetMaterial(Material* material);
    void SetDrawDistance(float distance);
    void SetShadowDistance(float distance);
    void SetLodBias(float bias);
    void SetViewMask(unsigned mask);
    void SetLightMask(unsigned mask);
    void SetShadowMask(unsigned mask);
    void SetZoneMask(unsigned mask);
    void SetMaxLights(unsigned num);
    void SetCastShadows(bool enable);
    void SetOccluder(bool enable);
    void SetOccludee(bool enable);
    /// Rebuilds when a height map is set.
    void ApplyHeightMap();

    int GetPatchSize() const { return patchSize_; }
    const Vector3& GetSpacing() const { return spacing_; }
    const IntVector2& GetNumVertices() const { return numVertices_; }
    const IntVector2& GetNumPatches() const { return numPatches_; }
    unsigned GetNumLodLevels() const { return numLodLevels_; }
    unsigned GetMaxLodLevels() const { return maxLodLevels_; }
    unsigned GetOcclusionLodLevel() const { return occlusionLodLevel_; }
    bool GetSmoothing() const { return smoothing_; }
    Image* GetHeightMap() const { return heightMap_; }
    Material* GetMaterial() const { return material_; }
    IndexBuffer* GetIndexBuffer() const { return indexBuffer_; }
    const PODVector<Pair<unsigned, unsigned>>& GetDrawRanges() const { return drawRanges_; }
    const Vector2& GetPatchWorldOrigin() const { return patchWorldOrigin_; }
    const Vector2& GetPatchWorldSize() const { return patchWorldSize_; }
    float GetDrawDistance() const { return drawDistance_; }
    float GetShadowDistance() const { return shadowDistance_; }
    float GetLodBias() const { return lodBias_; }
    unsigned GetViewMask() const { return viewMask_; }
    unsigned GetLightMask() const { return lightMask_; }
    unsigned GetShadowMask() const { return shadowMask_; }
    unsigned GetZoneMask() const { return zoneMask_; }
    unsigned GetMaxLights() const { return maxLights_; }
    bool GetCastShadows() const { return castShadows_; }
    bool IsOccluder() const { return occluder_; }
    bool IsOccludee() const { return occludee_; }
    unsigned GetNumPatchList() const { return patches_.Size(); }
    /// Null past the list or once the patch is gone.
    TerrainPatch* GetPatch(unsigned index) const;
    TerrainPatch* GetPatch(int x, int z) const;

    /// World space in and out; without a node 0.
    float GetHeight(const Vector3& worldPosition) const;
    /// Unit length, world space; without a node up.
    Vector3 GetNormal(const Vector3& worldPosition) const;
    /// The height-map pixel whose value made the vertex nearest to the position.
    IntVector2 WorldToHeightMap(const Vector3& worldPosition) const;
    /// By vertex coordinates, clamped to the terrain; 0 without heights.
    float GetRawHeight(int x, int z) const;
    float GetSourceHeight(int x, int z) const;
    /// Local space.
    Vector3 GetRawNormal(int x, int z) const;
    /// The height level lodLevel approximates at vertex (x, z).
    float GetLodHeight(int x, int z, unsigned lodLevel) const;

    /// Builds the layout, heights, patches and index data; a full or an incremental update (see the header).
    void CreateGeometry();
    void CreateIndexData();
    void CreatePatchGeometry(TerrainPatch* patch);
    void CalculateLodErrors(TerrainPatch* patch);
    void SetNeighbors(TerrainPatch* patch);
    /// Selects the patch's draw range from its level and its neighbours'.
    void UpdatePatchLod(TerrainPatch* patch);

    void SetHeightMapAttr(const ResourceRef& value);
    void SetMaterialAttr(const ResourceRef& value);
    void SetPatchSizeAttr(int size);
    void SetMaxLodLevelsAttr(unsigned levels);
    void SetOcclusionLodLevelAttr(unsigned level);
    ResourceRef GetHeightMapAttr() const;
    ResourceRef GetMaterialAttr() const;

private:
    bool SetHeightMapInternal(Image* image, bool recreateNow);
    void HandleHeightMapReloadFinished(StringHash eventType, VariantMap& eventData);
    /// Heights from the image into the height (or source) array; grows the changed region on an incremental read.
    void ReadHeights(bool fullUpdate, IntRect& changed);
    void SmoothPatch(int px, int pz);
    void RemoveStalePatchNodes();
    TerrainPatch* PreparePatch(int x, int z, bool enabled);
    /// Fractional vertex coordinates of a world position in the terrain's local space, finite and clamped.
    Vector2 ToVertexCoordinates(const Vector3& worldPosition) const;
    template <class T, class Sample> T BlendCell(const Vector2& position, Sample sample) const;
    template <class Operation> void ForEachPatch(Operation operation) const;

    SharedPtr<IndexBuffer> indexBuffer_;
    SharedPtr<Image> heightMap_;
    SharedArrayPtr<float> heightData_;
    SharedArrayPtr<float> sourceHeightData_;
    SharedPtr<Material> material_;
    Vector<WeakPtr<TerrainPatch>> patches_;
    PODVector<Pair<unsigned, unsigned>> drawRanges_;
    Vector3 spacing_;
    Vector3 lastSpacing_;
    Vector2 patchWorldOrigin_;
    Vector2 patchWorldSize_;
    IntVector2 numVertices_;
    IntVector2 lastNumVertices_;
    IntVector2 numPatches_;
    int patchSize_;
    int lastPatchSize_;
    unsigned numLodLevels_;
    unsigned maxLodLevels_;
    unsigned occlusionLodLevel_;
    bool smoothing_;
    bool castShadows_;
    bool occluder_;
    bool occludee_;
    unsigned viewMask_;
    unsigned lightMask_;
    unsigned shadowMask_;
    unsigned zoneMask_;
    float drawDistance_;
    float shadowDistance_;
    float lodBias_;
    unsigned maxLights_;
    bool recreateTerrain_;
};

}
