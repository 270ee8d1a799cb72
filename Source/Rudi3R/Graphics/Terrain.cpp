/*
 * Builds a height field from an image and splits it into square patches, each a child node whose
 * component draws its part. Setters and attributes change members and lead to CreateGeometry,
 * which reads the heights, works out which patches are dirty, finds or creates their nodes and
 * refills the dirty ones. Heights go from the image to heightData_, by way of sourceHeightData_
 * when smoothing is on, and the queries, normals and vertices read heightData_. The patches share
 * one index buffer, in which drawRanges_ locates the triangles for a detail level and a set of
 * coarser neighbours; UpdatePatchLod picks among these ranges. The steps depend on each other:
 * heights come before smoothing, smoothing before vertices, and index ranges before the geometries
 * that use them.
 */
#include "Rudi3R/Graphics/Terrain.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Graphics/DrawableEvents.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/OctreeQuery.h"
#include "Rudi3R/Graphics/TerrainPatch.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"

#include <cmath>

namespace Rudi3R
{

// The y part is the height of one step of the image's first channel, so a pixel of 255 stands
// 63.75 units high by default.
const Vector3 DEFAULT_TERRAIN_SPACING(1.0f, 0.25f, 1.0f);

static const int MIN_PATCH_SIZE = 4;
// Bounded by the 16-bit indices of CreateIndexData: 128 cells need 129 * 129 = 16641 vertices,
// while 256 would need 66049 and overflow.
static const int MAX_PATCH_SIZE = 128;
// Level n uses every 2^n-th vertex, so the coarsest possible step is 8.
static const unsigned MAX_LOD_LEVELS = 4;
/// Stitching combinations per level but the last: one bit per side drawn against a coarser neighbour.
static const unsigned NUM_STITCH_COMBINATIONS = 16;
// The four side bits add up to 0 to 15 and serve as an offset into drawRanges_, so CreateIndexData
// and UpdatePatchLod must agree on them.
static const unsigned STITCH_NORTH = 1;
static const unsigned STITCH_SOUTH = 2;
static const unsigned STITCH_WEST = 4;
static const unsigned STITCH_EAST = 8;
// Has to match the twelve floats that CreatePatchGeometry writes per vertex: 3 for position, 3 for
// normal, 2 for texture coordinates and 4 for tangent.
static const unsigned PATCH_VERTEX_MASK = MASK_POSITION | MASK_NORMAL | MASK_TEXCOORD1 | MASK_TANGENT;
/// The name of a patch node before its coordinates.
static const char* const PATCH_NODE_PREFIX = "Patch_";
// Must equal the length of the prefix, since RemoveStalePatchNodes cuts off this many characters
// to reach the coordinates.
static const unsigned PATCH_NODE_PREFIX_LENGTH = 6;
/// The second channel of a height map adds 1/256 steps.
static const float FINE_HEIGHT_SCALE = 0.00390625f;

// A power of two has a single bit set: 32 & 31 is 0, but 48 & 47 is 32. Detail steps double from
// level to level, and only such sizes let each of them end exactly on the patch edge.
static bool IsPowerOfTwoPatchSize(int size)
{
    return size >= MIN_PATCH_SIZE && size <= MAX_PATCH_SIZE && (size & (size - 1)) == 0;
}

// lastPatchSize_ starts at 0, which no accepted patch size equals, so the first build with a
// height map is a full one. The occlusion level starts at the largest unsigned value, which
// CreatePatchGeometry clamps to the coarsest level.
Terrain::Terrain(Context* context)
    : Component(context), indexBuffer_(new IndexBuffer(context)), spacing_(DEFAULT_TERRAIN_SPACING),
      lastSpacing_(Vector3::ZERO), patchWorldOrigin_(Vector2::ZERO), patchWorldSize_(Vector2::ZERO),
      numVertices_(0, 0), lastNumVertices_(0, 0), numPatches_(0, 0), patchSize_(32), lastPatchSize_(0),
      numLodLevels_(1), maxLodLevels_(MAX_LOD_LEVELS), occlusionLodLevel_(M_MAX_UNSIGNED), smoothing_(false),
      castShadows_(false), occluder_(false), occludee_(true), viewMask_(DEFAULT_VIEWMASK),
      lightMask_(DEFAULT_LIGHTMASK), shadowMask_(DEFAULT_SHADOWMASK), zoneMask_(DEFAULT_ZONEMASK),
      drawDistance_(0.0f), shadowDistance_(0.0f), lodBias_(1.0f), maxLights_(0), recreateTerrain_(false)
{
    indexBuffer_->SetShadowed(true);
}

Terrain::~Terrain() = default;

void Terrain::RegisterObject(Context* context)
{
    using ClassName = Terrain;
    context->RegisterFactory<Terrain>(GEOMETRY_CATEGORY);

    RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Height Map", GetHeightMapAttr, SetHeightMapAttr, ResourceRef,
                                    ResourceRef(Image::GetTypeStatic()), AM_DEFAULT);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Material", GetMaterialAttr, SetMaterialAttr, ResourceRef,
                                    ResourceRef(Material::GetTypeStatic()), AM_DEFAULT);
    // Written straight into the member, as is "Smooth Height Map"; OnSetAttribute marks the
    // rebuild for both.
    RUDI3R_ATTRIBUTE("Vertex Spacing", VAR_VECTOR3, spacing_, DEFAULT_TERRAIN_SPACING, AM_DEFAULT);
    // The setters with the Attr ending only mark a rebuild, so that loading several attributes
    // does not build the terrain once for each.
    RUDI3R_ACCESSOR_ATTRIBUTE("Patch Size", GetPatchSize, SetPatchSizeAttr, int, 32, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Max LOD Levels", GetMaxLodLevels, SetMaxLodLevelsAttr, unsigned, MAX_LOD_LEVELS,
                              AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Smooth Height Map", VAR_BOOL, smoothing_, false, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Is Occluder", IsOccluder, SetOccluder, bool, false, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Can Be Occluded", IsOccludee, SetOccludee, bool, true, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Cast Shadows", GetCastShadows, SetCastShadows, bool, false, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Draw Distance", GetDrawDistance, SetDrawDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Shadow Distance", GetShadowDistance, SetShadowDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("LOD Bias", GetLodBias, SetLodBias, float, 1.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Max Lights", GetMaxLights, SetMaxLights, unsigned, 0, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("View Mask", GetViewMask, SetViewMask, unsigned, -1, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Light Mask", GetLightMask, SetLightMask, unsigned, -1, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Shadow Mask", GetShadowMask, SetShadowMask, unsigned, -1, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Zone Mask", GetZoneMask, SetZoneMask, unsigned, -1, AM_DEFAULT);
    // Scene files spell this one with a lower-case "level", unlike the static model's.
    RUDI3R_ACCESSOR_ATTRIBUTE("Occlusion LOD level", GetOcclusionLodLevel, SetOcclusionLodLevelAttr, unsigned, -1,
                              AM_DEFAULT);
}

void Terrain::OnSetAttribute(const AttributeInfo& attr, const Variant& src)
{
    Serializable::OnSetAttribute(attr, src);
    // Members written directly have no setter to mark the rebuild.
    if (!attr.accessor_)
        recreateTerrain_ = true;
}

// Runs the one rebuild that a batch of attribute changes asked for; CreateGeometry clears the
// mark.
void Terrain::ApplyAttributes()
{
    if (recreateTerrain_)
        CreateGeometry();
}

void Terrain::OnSetEnabled()
{
    bool enabled = IsEnabledEffective();
    ForEachPatch([enabled](TerrainPatch* patch) { patch->SetEnabled(enabled); });
}

// The patches belong to their nodes and are only held weakly here, so an entry whose patch has
// been destroyed is skipped.
template <class Operation> void Terrain::ForEachPatch(Operation operation) const
{
    for (const WeakPtr<TerrainPatch>& patch : patches_)
    {
        if (TerrainPatch* live = patch.Get())
            operation(live);
    }
}

// A size outside 4 to 128, or not a power of two, is ignored without a message.
void Terrain::SetPatchSize(int size)
{
    if (!IsPowerOfTwoPatchSize(size) || size == patchSize_)
        return;
    patchSize_ = size;
    CreateGeometry();
    MarkNetworkUpdate();
}

void Terrain::SetSpacing(const Vector3& spacing)
{
    if (spacing == spacing_)
        return;
    spacing_ = spacing;
    CreateGeometry();
    MarkNetworkUpdate();
}

void Terrain::SetMaxLodLevels(unsigned levels)
{
    // At least one level must remain, as later code computes numLodLevels_ - 1 on unsigned values.
    levels = Clamp(levels, 1u, MAX_LOD_LEVELS);
    if (levels == maxLodLevels_)
        return;
    maxLodLevels_ = levels;
    // The level count is not among the values CreateGeometry compares, so the recorded size is
    // spoiled to force a full update; otherwise the index ranges would still be those of the old
    // count.
    lastPatchSize_ = 0;
    CreateGeometry();
    MarkNetworkUpdate();
}

void Terrain::SetOcclusionLodLevel(unsigned level)
{
    if (level == occlusionLodLevel_)
        return;
    occlusionLodLevel_ = level;
    // Forces a full update as well, because the occlusion positions are written only for dirty
    // patches.
    lastPatchSize_ = 0;
    CreateGeometry();
    MarkNetworkUpdate();
}

void Terrain::SetSmoothing(bool enable)
{
    if (enable == smoothing_)
        return;
    smoothing_ = enable;
    // Switching on finds no source array and so updates everything. Switching off rereads the
    // image over the smoothed heights, and the values that differ mark the patches to refill.
    CreateGeometry();
    MarkNetworkUpdate();
}

// Returns false for a compressed image, in which case the former height map stays in use.
bool Terrain::SetHeightMap(Image* image)
{
    bool success = SetHeightMapInternal(image, true);
    MarkNetworkUpdate();
    return success;
}

void Terrain::SetMaterial(Material* material)
{
    material_ = material;
    ForEachPatch([material](TerrainPatch* patch) { patch->SetMaterial(material); });
    MarkNetworkUpdate();
}

// The drawable settings: stored, copied to every live patch, marked.
#define TERRAIN_PATCH_SETTER(name, type, member)                                                                       \
    void Terrain::name(type value)                                                                                     \
    {                                                                                                                  \
        member = value;                                                                                                \
        ForEachPatch([value](TerrainPatch* patch) { patch->name(value); });                                            \
        MarkNetworkUpdate();                                                                                           \
    }
// None of these needs new geometry. PreparePatch copies the same members to patches created later,
// so a setting added here needs a line there too.
TERRAIN_PATCH_SETTER(SetDrawDistance, float, drawDistance_)
TERRAIN_PATCH_SETTER(SetShadowDistance, float, shadowDistance_)
TERRAIN_PATCH_SETTER(SetLodBias, float, lodBias_)
TERRAIN_PATCH_SETTER(SetViewMask, unsigned, viewMask_)
TERRAIN_PATCH_SETTER(SetLightMask, unsigned, lightMask_)
TERRAIN_PATCH_SETTER(SetShadowMask, unsigned, shadowMask_)
TERRAIN_PATCH_SETTER(SetZoneMask, unsigned, zoneMask_)
TERRAIN_PATCH_SETTER(SetMaxLights, unsigned, maxLights_)
TERRAIN_PATCH_SETTER(SetCastShadows, bool, castShadows_)
TERRAIN_PATCH_SETTER(SetOccluder, bool, occluder_)
TERRAIN_PATCH_SETTER(SetOccludee, bool, occludee_)
#undef TERRAIN_PATCH_SETTER

void Terrain::ApplyHeightMap()
{
    // Picks up pixels edited in place: with the layout unchanged, only patches near altered
    // heights are refilled.
    if (heightMap_)
        CreateGeometry();
}

// Null for an index past the end and also for a patch that has been destroyed since the last
// build.
TerrainPatch* Terrain::GetPatch(unsigned index) const
{
    return index < patches_.Size() ? patches_[index].Get() : nullptr;
}

TerrainPatch* Terrain::GetPatch(int x, int z) const
{
    // Each axis is tested by itself, because x = -1 in row 1 would otherwise land on the last
    // patch of row 0. SetNeighbors relies on the null to mark the terrain's rim.
    if (x < 0 || x >= numPatches_.x_ || z < 0 || z >= numPatches_.y_)
        return nullptr;
    return GetPatch((unsigned)(z * numPatches_.x_ + x));
}

// Moves the point into the node's space and counts in vertices from the terrain's low corner,
// clamped to the grid. With two patches of 32 cells and a spacing of 1, the origin is -32 and
// local x = 0 becomes 32. Callers must have checked node_.
Vector2 Terrain::ToVertexCoordinates(const Vector3& worldPosition) const
{
    Vector3 position = node_->GetWorldTransform().Inverse() * worldPosition;
    float fx = (position.x_ - patchWorldOrigin_.x_) / spacing_.x_;
    float fz = (position.z_ - patchWorldOrigin_.y_) / spacing_.z_;
    // A zero spacing or a far-away position must not reach the integer conversion unbounded.
    auto clampAxis = [](float value, int vertices) {
        if (!std::isfinite(value))
            return 0.0f;
        // The inner Max keeps the upper bound at 0 when there is no height map and the vertex
        // count is 0.
        return Clamp(value, 0.0f, (float)Max(vertices - 1, 0));
    };
    return Vector2(clampAxis(fx, numVertices_.x_), clampAxis(fz, numVertices_.y_));
}

// Blends three corners of a cell by their weights. At (2.75, 5.5) the fractions add up to 1.25, so
// the far triangle is used: they turn into 0.25 and 0.5, and the result is 0.25 of (3, 6), 0.25 of
// (2, 6) and 0.5 of (3, 5). On the last row or column the sampler is asked for a vertex outside
// the grid, with weight 0, so it has to accept such coordinates.
template <class T, class Sample> T Terrain::BlendCell(const Vector2& position, Sample sample) const
{
    int x = (int)position.x_;
    int z = (int)position.y_;
    float xFrac = position.x_ - floorf(position.x_);
    float zFrac = position.y_ - floorf(position.y_);
    T h1, h2, h3;
    // The two triangles of a cell meet on the diagonal from (x + 1, z) to (x, z + 1), as the grid draws them.
    if (xFrac + zFrac >= 1.0f)
    {
        h1 = sample(x + 1, z + 1);
        h2 = sample(x, z + 1);
        h3 = sample(x + 1, z);
        xFrac = 1.0f - xFrac;
        zFrac = 1.0f - zFrac;
    }
    else
    {
        h1 = sample(x, z);
        h2 = sample(x + 1, z);
        h3 = sample(x, z + 1);
    }
    return h1 * (1.0f - xFrac - zFrac) + h2 * xFrac + h3 * zFrac;
}

// Gives 0 without a node. Without a height map the raw height is 0, which leaves the node's own
// world height.
float Terrain::GetHeight(const Vector3& worldPosition) const
{
    if (!node_)
        return 0.0f;
    Vector2 position = ToVertexCoordinates(worldPosition);
    float height = BlendCell<float>(position, [this](int x, int z) { return GetRawHeight(x, z); });
    return height * node_->GetWorldScale().y_ + node_->GetWorldPosition().y_;
}

Vector3 Terrain::GetNormal(const Vector3& worldPosition) const
{
    if (!node_)
        return Vector3::UP;
    Vector2 position = ToVertexCoordinates(worldPosition);
    Vector3 normal = BlendCell<Vector3>(position, [this](int x, int z) { return GetRawNormal(x, z); });
    // A blend of unit normals is shorter than 1 wherever they differ, so it is normalised before
    // it is rotated.
    return node_->GetWorldRotation() * normal.Normalized();
}

IntVector2 Terrain::WorldToHeightMap(const Vector3& worldPosition) const
{
    if (!node_)
        return IntVector2::ZERO;
    Vector2 position = ToVertexCoordinates(worldPosition);
    int x = Min((int)(position.x_ + 0.5f), Max(numVertices_.x_ - 1, 0));
    int z = Min((int)(position.y_ + 0.5f), Max(numVertices_.y_ - 1, 0));
    // Flips z, because the image's top row holds the largest z: with 65 vertices, z = 0 is row 64.
    return IntVector2(x, numVertices_.y_ - 1 - z);
}

// Coordinates beyond the grid take the nearest edge height, which lets smoothing and normals read
// past the rim. The null test comes first, as a grid of 0 vertices would have no valid clamp
// range.
static float HeightAt(const SharedArrayPtr<float>& data, const IntVector2& vertices, int x, int z)
{
    if (!data)
        return 0.0f;
    x = Clamp(x, 0, vertices.x_ - 1);
    z = Clamp(z, 0, vertices.y_ - 1);
    return data[z * vertices.x_ + x];
}

float Terrain::GetRawHeight(int x, int z) const
{
    return HeightAt(heightData_, numVertices_, x, z);
}

// The unsmoothed heights, which are kept only while smoothing is on; SmoothPatch reads them.
float Terrain::GetSourceHeight(int x, int z) const
{
    return HeightAt(sourceHeightData_, numVertices_, x, z);
}

// Adds up one leaning vector for each of the eight neighbours. On ground rising 1 unit per cell
// towards +x with a spacing of 1, the sum is (-6, 8, 0) and the normal (-0.6, 0.8, 0).
Vector3 Terrain::GetRawNormal(int x, int z) const
{
    float base = GetRawHeight(x, z);
    float n = GetRawHeight(x, z - 1) - base;
    float ne = GetRawHeight(x + 1, z - 1) - base;
    float e = GetRawHeight(x + 1, z) - base;
    float se = GetRawHeight(x + 1, z + 1) - base;
    float s = GetRawHeight(x, z + 1) - base;
    float sw = GetRawHeight(x - 1, z + 1) - base;
    float w = GetRawHeight(x - 1, z) - base;
    float nw = GetRawHeight(x - 1, z - 1) - base;
    // The mean horizontal spacing is the upward share, so the same height difference tilts the
    // normal less on a wider grid.
    float up = (spacing_.x_ + spacing_.z_) * 0.5f;

    return (Vector3(0.0f, up, n) + Vector3(-ne, up, ne) + Vector3(-e, up, 0.0f) + Vector3(-se, up, -se) +
            Vector3(0.0f, up, -s) + Vector3(sw, up, -sw) + Vector3(w, up, 0.0f) + Vector3(nw, up, nw))
        .Normalized();
}

float Terrain::GetLodHeight(int x, int z, unsigned lodLevel) const
{
    unsigned offset = 1u << lodLevel;
    // The place inside a coarse cell: at level 2 the step is 4, so x = 6 gives 0.5.
    float xFrac = (float)((unsigned)x % offset) / offset;
    float zFrac = (float)((unsigned)z % offset) / offset;
    int o = (int)offset;
    float h1, h2, h3;
    if (xFrac + zFrac >= 1.0f)
    {
        h1 = GetRawHeight(x + o, z + o);
        h2 = GetRawHeight(x, z + o);
        h3 = GetRawHeight(x + o, z);
        xFrac = 1.0f - xFrac;
        zFrac = 1.0f - zFrac;
    }
    else
    {
        h1 = GetRawHeight(x, z);
        h2 = GetRawHeight(x + o, z);
        h3 = GetRawHeight(x, z + o);
    }
    return h1 * (1.0f - xFrac - zFrac) + h2 * xFrac + h3 * zFrac;
}

// Brings the patches in line with the current settings. A full update refills every patch and the
// index buffer; otherwise only patches near changed heights are refilled, though each of them is
// looked up and given its neighbours again.
void Terrain::CreateGeometry()
{
    recreateTerrain_ = false;
    if (!node_)
        return;

    // Taken before the list is cleared, so that the event at the end is also sent when the last
    // patches have just gone.
    unsigned previousNumPatches = patches_.Size();

    // Adds a level for each halving down to 4 cells: a patch size of 32 allows four levels and 8
    // allows two.
    numLodLevels_ = 1;
    for (int size = patchSize_; size > MIN_PATCH_SIZE && numLodLevels_ < maxLodLevels_; size >>= 1)
        ++numLodLevels_;
    patchWorldSize_ = Vector2(spacing_.x_ * patchSize_, spacing_.z_ * patchSize_);

    bool fullUpdate = false;
    if (heightMap_)
    {
        // Only whole patches are made. An image 257 pixels wide gives 8 patches of 32 cells, while
        // 256 pixels give 7 patches and 225 vertices, leaving the remaining columns unused.
        numPatches_ = IntVector2((heightMap_->GetWidth() - 1) / patchSize_, (heightMap_->GetHeight() - 1) / patchSize_);
        numVertices_ = IntVector2(numPatches_.x_ * patchSize_ + 1, numPatches_.y_ * patchSize_ + 1);
        // Half the total extent to the negative side, which centres the terrain on its node: 8
        // patches of 32 units start at -128.
        patchWorldOrigin_ = Vector2(numPatches_.x_ * -0.5f * patchWorldSize_.x_,
                                    numPatches_.y_ * -0.5f * patchWorldSize_.y_);
        // Vertex positions, texture coordinates or index ranges depend on these values, so a
        // difference in one of them makes every patch out of date.
        fullUpdate = numVertices_ != lastNumVertices_ || spacing_.x_ != lastSpacing_.x_ ||
                     spacing_.y_ != lastSpacing_.y_ || spacing_.z_ != lastSpacing_.z_ ||
                     patchSize_ != lastPatchSize_;
        unsigned numHeights = (unsigned)(numVertices_.x_ * numVertices_.y_);
        if (fullUpdate || !heightData_)
            heightData_ = new float[numHeights];
        if (smoothing_)
        {
            if (!sourceHeightData_ || fullUpdate)
            {
                sourceHeightData_ = new float[numHeights];
                // The new array holds no heights yet, so comparing the image with it would say
                // nothing about what changed.
                fullUpdate = true;
            }
        }
        else
            sourceHeightData_.Reset();
    }
    else
    {
        numPatches_ = IntVector2::ZERO;
        numVertices_ = IntVector2::ZERO;
        patchWorldOrigin_ = Vector2::ZERO;
        heightData_.Reset();
        sourceHeightData_.Reset();
    }

    lastNumVertices_ = numVertices_;
    lastSpacing_ = spacing_;
    lastPatchSize_ = patchSize_;

    // Uses the new patch counts, and runs before PreparePatch looks for nodes it can reuse.
    if (fullUpdate)
        RemoveStalePatchNodes();

    unsigned numPatches = (unsigned)(numPatches_.x_ * numPatches_.y_);
    PODVector<bool> dirty(numPatches);
    for (unsigned i = 0; i < numPatches; ++i)
        dirty[i] = fullUpdate;
    patches_.Clear();

    if (heightMap_)
    {
        // A left edge of -1 means that no height has changed.
        IntRect changed(-1, -1, -1, -1);
        ReadHeights(fullUpdate, changed);
        if (!fullUpdate && changed.left_ >= 0)
        {
            // Heights affect vertices some way off, through normals, smoothing, occlusion minima
            // and detail errors, so the rectangle grows by the coarsest step. With four levels
            // that is 8: a change at x = 31 gives (31 + 8 + 1) / 32 = 1 and dirties patch 1 as
            // well as patch 0.
            int widen = 1 << (numLodLevels_ - 1);
            int sx = Max((changed.left_ - widen) / patchSize_, 0);
            int ex = Min((changed.right_ + widen + 1) / patchSize_, numPatches_.x_ - 1);
            int sz = Max((changed.top_ - widen) / patchSize_, 0);
            int ez = Min((changed.bottom_ + widen + 1) / patchSize_, numPatches_.y_ - 1);
            for (int z = sz; z <= ez; ++z)
            {
                for (int x = sx; x <= ex; ++x)
                    dirty[z * numPatches_.x_ + x] = true;
            }
        }
    }

    patches_.Reserve(numPatches);
    bool enabled = IsEnabledEffective();
    for (int z = 0; z < numPatches_.y_; ++z)
    {
        // A patch that could not be created still takes up a null entry, so that z * width + x
        // keeps finding the right one.
        for (int x = 0; x < numPatches_.x_; ++x)
            patches_.Push(WeakPtr<TerrainPatch>(PreparePatch(x, z, enabled)));
    }

    // Must come before the geometry loop, which reads drawRanges_.
    if (fullUpdate)
        CreateIndexData();

    // All dirty patches are smoothed before any vertices are written, because the normals along an
    // edge read heights from the patch next to it.
    if (smoothing_)
    {
        for (unsigned i = 0; i < numPatches; ++i)
        {
            if (dirty[i])
                SmoothPatch((int)i % numPatches_.x_, (int)i / numPatches_.x_);
        }
    }

    for (unsigned i = 0; i < patches_.Size(); ++i)
    {
        TerrainPatch* patch = patches_[i];
        if (!patch)
            continue;
        if (dirty[i])
        {
            CreatePatchGeometry(patch);
            CalculateLodErrors(patch);
        }
        // Done for clean patches too, and only after the whole list is filled, since a neighbour
        // may have been replaced.
        SetNeighbors(patch);
    }

    if (!patches_.Empty() || previousNumPatches)
    {
        using namespace TerrainCreated;
        VariantMap& eventData = GetEventDataMap();
        eventData[P_NODE] = node_;
        node_->SendEvent(E_TERRAINCREATED, eventData);
    }
}

// Copies the image's heights into the grid and, unless everything is being updated, returns in
// changed the smallest rectangle of vertices around the differences. Its bounds are inclusive.
void Terrain::ReadHeights(bool fullUpdate, IntRect& changed)
{
    const unsigned char* pixels = heightMap_->GetData();
    unsigned components = heightMap_->GetComponents();
    int width = heightMap_->GetWidth();
    // With smoothing on, the raw values go to the source array, and SmoothPatch fills heightData_
    // from it.
    float* destination = smoothing_ ? sourceHeightData_.Get() : heightData_.Get();
    if (!pixels || !components || !destination)
        return;

    for (int z = 0; z < numVertices_.y_; ++z)
    {
        // The image's top row feeds the terrain's largest z.
        size_t row = (size_t)(numVertices_.y_ - 1 - z) * (size_t)width * components;
        for (int x = 0; x < numVertices_.x_; ++x)
        {
            const unsigned char* pixel = pixels + row + (size_t)x * components;
            // With two or more channels the second adds a fraction: a pixel (100, 128) at a y
            // spacing of 0.25 gives (100 + 0.5) * 0.25 = 25.125.
            float height = components == 1 ? pixel[0] * spacing_.y_
                                           : (pixel[0] + pixel[1] * FINE_HEIGHT_SCALE) * spacing_.y_;
            float& stored = destination[z * numVertices_.x_ + x];
            // No rectangle is tracked here, as a full update has already marked every patch dirty.
            if (fullUpdate)
                stored = height;
            // A stored NaN counts as a change.
            else if (!(stored == height))
            {
                stored = height;
                if (changed.left_ < 0)
                    changed = IntRect(x, z, x, z);
                else
                {
                    changed.left_ = Min(changed.left_, x);
                    changed.top_ = Min(changed.top_, z);
                    changed.right_ = Max(changed.right_, x);
                    changed.bottom_ = Max(changed.bottom_, z);
                }
            }
        }
    }
}

// Writes a weighted mean of each vertex and its eight neighbours. Vertices on a shared edge are
// computed by both patches with the same result, because the reads come from the source array and
// not from the one being written.
void Terrain::SmoothPatch(int px, int pz)
{
    static const float weights[3][3] = {{1.0f, 2.0f, 1.0f}, {2.0f, 4.0f, 2.0f}, {1.0f, 2.0f, 1.0f}};
    for (int z = pz * patchSize_; z <= pz * patchSize_ + patchSize_; ++z)
    {
        for (int x = px * patchSize_; x <= px * patchSize_ + patchSize_; ++x)
        {
            float sum = 0.0f;
            for (int dz = -1; dz <= 1; ++dz)
            {
                for (int dx = -1; dx <= 1; ++dx)
                    sum += GetSourceHeight(x + dx, z + dz) * weights[dz + 1][dx + 1];
            }
            // The weights add up to 16, and 0.0625 is 1/16, so flat ground keeps its height.
            heightData_[z * numVertices_.x_ + x] = sum * 0.0625f;
        }
    }
}

// Removes patch nodes outside the new grid; those inside stay for PreparePatch to reuse. The
// children are gathered into a list of their own first, so removing one does not disturb the loop.
void Terrain::RemoveStalePatchNodes()
{
    PODVector<Node*> children;
    node_->GetChildrenWithComponent(children, TerrainPatch::GetTypeStatic());
    for (Node* child : children)
    {
        // "Patch_3_5" leaves "3" and "5"; a name that does not split into two parts is treated as
        // stale.
        Vector<String> coordinates = child->GetName().Substring(PATCH_NODE_PREFIX_LENGTH).Split('_');
        bool keep = coordinates.Size() == 2 && ToInt(coordinates[0]) < numPatches_.x_ &&
                    ToInt(coordinates[1]) < numPatches_.y_;
        if (!keep)
            node_->RemoveChild(child);
    }
}

// Finds the patch's node by name or creates it, and does the same for its component. Returns null
// when the component cannot be created.
TerrainPatch* Terrain::PreparePatch(int x, int z, bool enabled)
{
    String name = PATCH_NODE_PREFIX + String(x) + "_" + String(z);
    Node* patchNode = node_->GetChild(name, false);
    if (!patchNode)
    {
        patchNode = node_->CreateChild(name, LOCAL, 0);
        patchNode->SetTemporary(true);
    }
    // Set on reused nodes too, because a new spacing or patch size moves them. The height stays 0,
    // as the vertices carry it.
    patchNode->SetPosition(Vector3(x * patchWorldSize_.x_ + patchWorldOrigin_.x_, 0.0f,
                                   z * patchWorldSize_.y_ + patchWorldOrigin_.y_));

    TerrainPatch* patch = patchNode->GetComponent<TerrainPatch>();
    // Only a new component is given the settings; existing ones are kept current by the setters
    // and OnSetEnabled.
    if (!patch)
    {
        patch = patchNode->CreateComponent<TerrainPatch>(REPLICATED, 0);
        if (!patch)
            return nullptr;
        patch->SetOwner(this);
        patch->SetCoordinates(IntVector2(x, z));
        patch->SetEnabled(enabled);
        patch->SetMaterial(material_);
        patch->SetDrawDistance(drawDistance_);
        patch->SetShadowDistance(shadowDistance_);
        patch->SetLodBias(lodBias_);
        patch->SetViewMask(viewMask_);
        patch->SetLightMask(lightMask_);
        patch->SetShadowMask(shadowMask_);
        patch->SetZoneMask(zoneMask_);
        patch->SetMaxLights(maxLights_);
        patch->SetCastShadows(castShadows_);
        patch->SetOccluder(occluder_);
        patch->SetOccludee(occludee_);
    }
    return patch;
}

// Fills the shared index buffer with every level and stitching, and drawRanges_ with the start and
// count of each. Levels before the last take 16 entries and the last takes one, so an entry is
// found at level * 16 plus its side bits; four levels give 49 entries.
void Terrain::CreateIndexData()
{
    drawRanges_.Clear();
    PODVector<unsigned short> indices;
    const int size = patchSize_;
    const int row = size + 1;
    // Row by row, in the same order in which CreatePatchGeometry writes the vertices.
    auto add = [&indices, row](int x, int z) { indices.Push((unsigned short)(z * row + x)); };
    auto triangle = [&add](int x0, int z0, int x1, int z1, int x2, int z2) {
        add(x0, z0);
        add(x1, z1);
        add(x2, z2);
    };

    for (unsigned level = 0; level < numLodLevels_; ++level)
    {
        const int s = 1 << level;
        // The coarsest level has no coarser neighbour to be stitched to, so its plain form is
        // enough.
        unsigned combinations = level + 1 < numLodLevels_ ? NUM_STITCH_COMBINATIONS : 1;
        for (unsigned c = 0; c < combinations; ++c)
        {
            const bool north = (c & STITCH_NORTH) != 0;
            const bool south = (c & STITCH_SOUTH) != 0;
            const bool west = (c & STITCH_WEST) != 0;
            const bool east = (c & STITCH_EAST) != 0;
            unsigned start = indices.Size();

            // Covers the patch with plain cells but leaves out a strip one step wide on each
            // stitched side, which the blocks below fill.
            for (int z = south ? s : 0; z < (north ? size - s : size); z += s)
            {
                for (int x = west ? s : 0; x < (east ? size - s : size); x += s)
                {
                    // Both triangles share the diagonal from (x + s, z) to (x, z + s), the one
                    // BlendCell assumes, so queried heights match the finest surface.
                    triangle(x, z + s, x + s, z, x, z);
                    triangle(x, z + s, x + s, z + s, x + s, z);
                }
            }
            // The strip's outer edge uses only every second vertex. A neighbour one level coarser
            // has no vertex at the midpoint, and using it here could open a crack between the two.
            if (north)
            {
                const int z = size - s;
                for (int x = 0; x < size; x += s * 2)
                {
                    // When the west side is stitched too, its own strip covers this corner, and
                    // drawing it here would overlap. The other strips treat their ends in the same
                    // way.
                    if (x > 0 || !west)
                        triangle(x, z + s, x + s, z, x, z);
                    triangle(x, z + s, x + 2 * s, z + s, x + s, z);
                    if (x < size - 2 * s || !east)
                        triangle(x + 2 * s, z + s, x + 2 * s, z, x + s, z);
                }
            }
            if (south)
            {
                for (int x = 0; x < size; x += s * 2)
                {
                    if (x > 0 || !west)
                        triangle(x, s, x + s, s, x, 0);
                    triangle(x, 0, x + s, s, x + 2 * s, 0);
                    if (x < size - 2 * s || !east)
                        triangle(x + s, s, x + 2 * s, s, x + 2 * s, 0);
                }
            }
            // West and east repeat the pattern along z, again leaving out the midpoints of the
            // outer edge.
            if (west)
            {
                for (int z = 0; z < size; z += s * 2)
                {
                    if (z > 0 || !south)
                        triangle(0, z, s, z + s, s, z);
                    triangle(0, z + 2 * s, s, z + s, 0, z);
                    if (z < size - 2 * s || !north)
                        triangle(0, z + 2 * s, s, z + 2 * s, s, z + s);
                }
            }
            if (east)
            {
                const int x = size - s;
                for (int z = 0; z < size; z += s * 2)
                {
                    if (z > 0 || !south)
                        triangle(x, z, x, z + s, x + s, z);
                    triangle(x, z + s, x + s, z + 2 * s, x + s, z);
                    if (z < size - 2 * s || !north)
                        triangle(x, z + s, x, z + 2 * s, x + s, z + 2 * s);
                }
            }
            drawRanges_.Push(MakePair(start, indices.Size() - start));
        }
    }

    indexBuffer_->SetSize(indices.Size(), false, false);
    indexBuffer_->SetData(indices.Buffer());
}

// Writes the patch's vertices together with two position arrays in main memory, one exact and one
// lowered for occlusion, and points its three geometries at them. Needs final heights and filled
// drawRanges_.
void Terrain::CreatePatchGeometry(TerrainPatch* patch)
{
    const int size = patchSize_;
    const unsigned row = (unsigned)size + 1;
    const unsigned numVertices = row * row;
    VertexBuffer* vertexBuffer = patch->GetVertexBuffer();
    if (vertexBuffer->GetVertexCount() != numVertices)
        vertexBuffer->SetSize(numVertices, PATCH_VERTEX_MASK, false);

    // Zeroed so that a failed lock still hands the geometries defined positions.
    SharedArrayPtr<unsigned char> cpuPositions(new unsigned char[numVertices * sizeof(Vector3)]());
    SharedArrayPtr<unsigned char> occlusionPositions(new unsigned char[numVertices * sizeof(Vector3)]());
    BoundingBox box;

    // Clamped to the levels that exist, so the default value selects the coarsest. With four
    // levels the step is 8, half is 4 and the mask is 7.
    unsigned occlusionLevel = Min(occlusionLodLevel_, numLodLevels_ - 1);
    int occlusionStep = 1 << occlusionLevel;
    int half = occlusionStep / 2;
    int mask = occlusionStep - 1;

    auto* vertex = (float*)vertexBuffer->Lock(0, vertexBuffer->GetVertexCount());
    if (vertex && vertexBuffer->GetVertexCount() == numVertices)
    {
        auto* position = (float*)cpuPositions.Get();
        auto* occlusion = (float*)occlusionPositions.Get();
        const IntVector2& coordinates = patch->GetCoordinates();
        for (int z = 0; z <= size; ++z)
        {
            for (int x = 0; x <= size; ++x)
            {
                int terrainX = coordinates.x_ * size + x;
                int terrainZ = coordinates.y_ * size + z;
                // x and z count from the patch's own corner, since its node carries the offset,
                // while the height is looked up in terrain-wide coordinates.
                Vector3 point(x * spacing_.x_, GetRawHeight(terrainX, terrainZ), z * spacing_.z_);
                box.Merge(point);
                *position++ = point.x_;
                *position++ = point.y_;
                *position++ = point.z_;

                float occlusionHeight = point.y_;
                // One test for both axes: x | z has no bits under the mask only if x and z are
                // both multiples of the step. Other vertices are not used by the occlusion
                // triangles and keep their height.
                if (half > 0 && ((x | z) & mask) == 0)
                {
                    for (int oz = Max(terrainZ - half, 0); oz <= Min(terrainZ + half, numVertices_.y_ - 1); ++oz)
                    {
                        // Takes the lowest height within half a step, clipped to the terrain, so
                        // that the coarse occluder is less likely to stand above the detailed
                        // ground and hide what should be seen.
                        for (int ox = Max(terrainX - half, 0); ox <= Min(terrainX + half, numVertices_.x_ - 1); ++ox)
                            occlusionHeight = Min(occlusionHeight, GetRawHeight(ox, oz));
                    }
                }
                *occlusion++ = point.x_;
                *occlusion++ = occlusionHeight;
                *occlusion++ = point.z_;

                // Terrain-wide coordinates give both patches the same normal along a shared edge,
                // which avoids a lighting seam.
                Vector3 normal = GetRawNormal(terrainX, terrainZ);
                // Divided by the vertex count, not the count minus one: the last u stays short of 1.
                Vector2 uv((float)terrainX / numVertices_.x_, 1.0f - (float)terrainZ / numVertices_.y_);
                // Removes from the x axis its part along the normal, which leaves a direction
                // lying in the surface: a normal of (-0.6, 0.8, 0) gives (0.64, 0.48, 0),
                // normalised to (0.8, 0.6, 0).
                Vector3 tangent = (Vector3::RIGHT - normal * normal.x_).Normalized();
                const float values[] = {point.x_,  point.y_,  point.z_,  normal.x_,  normal.y_,  normal.z_,
                                        uv.x_,     uv.y_,     tangent.x_, tangent.y_, tangent.z_, 1.0f};
                for (float value : values)
                    *vertex++ = value;
            }
        }
        vertexBuffer->Unlock();
        vertexBuffer->ClearDataLost();
    }
    else if (vertex)
        vertexBuffer->Unlock();

    patch->SetBoundingBox(box);

    if (!drawRanges_.Empty())
    {
        struct Target
        {
            Geometry* geometry;
            unsigned entry;
            SharedArrayPtr<unsigned char>& positions;
        };
        // The first two start at entry 0, the finest level without stitching; UpdatePatchLod later
        // changes the range of the first alone. The third uses the plain form of the occlusion
        // level, whose first entry is its level times 16.
        Target targets[] = {{patch->GetGeometry(), 0, cpuPositions},
                            {patch->GetMaxLodGeometry(), 0, cpuPositions},
                            {patch->GetOcclusionGeometry(), occlusionLevel * NUM_STITCH_COMBINATIONS,
                             occlusionPositions}};
        for (Target& target : targets)
        {
            const Pair<unsigned, unsigned>& range = drawRanges_[Min(target.entry, drawRanges_.Size() - 1)];
            target.geometry->SetIndexBuffer(indexBuffer_);
            target.geometry->SetDrawRange(TRIANGLE_LIST, range.first_, range.second_, false);
            target.geometry->SetRawVertexData(target.positions, MASK_POSITION);
        }
    }

    patch->ResetLod();
}

// Fills one error per level, so the position in the list is the level. Level 0 is exact and gets
// 0.
void Terrain::CalculateLodErrors(TerrainPatch* patch)
{
    PODVector<float>& errors = patch->lodErrors_;
    errors.Clear();
    errors.Reserve(numLodLevels_);
    errors.Push(0.0f);

    const IntVector2& coordinates = patch->GetCoordinates();
    const int firstX = coordinates.x_ * patchSize_;
    const int firstZ = coordinates.y_ * patchSize_;
    for (unsigned level = 1; level < numLodLevels_; ++level)
    {
        const int step = 1 << level;
        float maxError = 0.0f;
        for (int z = firstZ; z <= firstZ + patchSize_; ++z)
        {
            for (int x = firstX; x <= firstX + patchSize_; ++x)
            {
                // Vertices on the coarse grid are drawn at their true height and are passed over.
                if ((x % step) || (z % step))
                    maxError = Max(maxError, Abs(GetLodHeight(x, z, level) - GetRawHeight(x, z)));
            }
        }
        // Even a flat patch loses detail at a coarser step.
        errors.Push(Max(maxError, (spacing_.x_ + spacing_.z_) * 0.25f * step));
    }
}

// Passes north, south, west and east in that order, where north is z + 1, the side that
// STITCH_NORTH trims. At the rim the missing neighbour is null.
void Terrain::SetNeighbors(TerrainPatch* patch)
{
    const IntVector2& c = patch->GetCoordinates();
    patch->SetNeighbors(GetPatch(c.x_, c.y_ + 1), GetPatch(c.x_, c.y_ - 1), GetPatch(c.x_ - 1, c.y_),
                        GetPatch(c.x_ + 1, c.y_));
}

// Points the patch's geometry at the range for its level and its coarser neighbours. At level 1
// with coarser patches to the north and west, the entry is 16 + 1 + 4 = 21. No vertices are
// touched.
void Terrain::UpdatePatchLod(TerrainPatch* patch)
{
    unsigned level = patch->GetLodLevel();
    unsigned entry = level * NUM_STITCH_COMBINATIONS;
    // The last level has a single entry, so side bits added there would run past the end of the
    // list.
    if (level + 1 < numLodLevels_)
    {
        struct Side
        {
            TerrainPatch* neighbor;
            unsigned bit;
        };
        const Side sides[] = {{patch->GetNorthPatch(), STITCH_NORTH},
                              {patch->GetSouthPatch(), STITCH_SOUTH},
                              {patch->GetWestPatch(), STITCH_WEST},
                              {patch->GetEastPatch(), STITCH_EAST}};
        for (const Side& side : sides)
        {
            // Only the finer patch of a pair adapts its edge; a missing neighbour or one of equal
            // or finer level needs no stitching.
            if (side.neighbor && side.neighbor->GetLodLevel() > level)
                entry += side.bit;
        }
    }
    // Leaves the old range in place when there is no such entry, as before the first index build.
    if (entry < drawRanges_.Size())
    {
        const Pair<unsigned, unsigned>& range = drawRanges_[entry];
        patch->GetGeometry()->SetDrawRange(TRIANGLE_LIST, range.first_, range.second_, false);
    }
}

void Terrain::SetHeightMapAttr(const ResourceRef& value)
{
    auto* cache = GetSubsystem<ResourceCache>();
    // An empty name clears the height map instead of asking the cache for a resource.
    Image* image = cache && !value.name_.Empty() ? cache->GetResource<Image>(value.name_) : nullptr;
    SetHeightMapInternal(image, false);
}

void Terrain::SetMaterialAttr(const ResourceRef& value)
{
    auto* cache = GetSubsystem<ResourceCache>();
    SetMaterial(cache && !value.name_.Empty() ? cache->GetResource<Material>(value.name_) : nullptr);
}

// Accepts the same sizes as SetPatchSize but leaves the rebuild to ApplyAttributes.
void Terrain::SetPatchSizeAttr(int size)
{
    if (!IsPowerOfTwoPatchSize(size) || size == patchSize_)
        return;
    patchSize_ = size;
    recreateTerrain_ = true;
}

void Terrain::SetMaxLodLevelsAttr(unsigned levels)
{
    levels = Clamp(levels, 1u, MAX_LOD_LEVELS);
    if (levels == maxLodLevels_)
        return;
    maxLodLevels_ = levels;
    // As in SetMaxLodLevels, this turns the coming rebuild into a full update.
    lastPatchSize_ = 0;
    recreateTerrain_ = true;
}

void Terrain::SetOcclusionLodLevelAttr(unsigned level)
{
    if (level == occlusionLodLevel_)
        return;
    occlusionLodLevel_ = level;
    lastPatchSize_ = 0;
    recreateTerrain_ = true;
}

// Without a height map the reference has a type but no name, which SetHeightMapAttr turns back
// into no map.
ResourceRef Terrain::GetHeightMapAttr() const
{
    return heightMap_ ? ResourceRef(heightMap_->GetType(), heightMap_->GetName()) : ResourceRef(Image::GetTypeStatic());
}

ResourceRef Terrain::GetMaterialAttr() const
{
    return material_ ? ResourceRef(material_->GetType(), material_->GetName())
                     : ResourceRef(Material::GetTypeStatic());
}

// Shared by the public setter, which rebuilds at once, and the attribute setter, which only marks
// the rebuild.
bool Terrain::SetHeightMapInternal(Image* image, bool recreateNow)
{
    // Checked before anything is changed, because ReadHeights takes the pixels as plain bytes per
    // channel.
    if (image && image->IsCompressed())
    {
        RUDI3R_LOGERROR("Can not use a compressed image as a terrain heightmap");
        return false;
    }
    // The old image is unsubscribed before the new one is subscribed; in the other order, setting
    // the same image again would lose its reload event.
    if (heightMap_)
        UnsubscribeFromEvent(heightMap_, E_RELOADFINISHED);
    if (image)
        SubscribeToEvent(image, E_RELOADFINISHED, RUDI3R_HANDLER(Terrain, HandleHeightMapReloadFinished));
    heightMap_ = image;

    if (recreateNow)
        CreateGeometry();
    else
        recreateTerrain_ = true;
    return true;
}

// A reloaded image of the same size refreshes only the patches near changed heights, while one
// that alters the vertex count leads to a full update.
void Terrain::HandleHeightMapReloadFinished(StringHash eventType, VariantMap& eventData)
{
    CreateGeometry();
}

}
