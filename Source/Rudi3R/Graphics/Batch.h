#pragma once

// The draw-call records a view fills, sorts and hands to drawing: one batch per geometry, pass and shader pair; the
// groups of static batches that share every state and are drawn instanced; the per-pass, per-light and per-split
// queues; the state sort key and the orders over it; preparing the graphics state for a batch and drawing batches,
// groups and queues.

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Container/Vector.h"
#include "Rudi3R/Math/MathDefs.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Math/Rect.h"

#include <cstdint>

namespace Rudi3R
{

class Camera;
class Geometry;
class Light;
class LightBatchQueue;
class Material;
class Matrix4;
class Pass;
class Renderer;
class ShaderVariation;
class Texture2D;
class View;
class Zone;

/// One draw call as the view sees it. Copied bytewise; it references what it draws and owns nothing.
struct Batch
{
    Batch() = default;

    /// Bits 63 not base, 62 alpha-masked pass, 48-61 shader pair, 32-47 light queue, 16-31 material, 0-15
    /// geometry; each identity is the low 32 bits of the object's address divided by its type's size.
    void CalculateSortKey();
    /// Makes the graphics state match the batch: shaders, the pass's render states and every parameter group whose
    /// source changed since its last upload (frame, camera, object when setModelTransform, zone, light, material),
    /// then the zone, material and light textures. Nothing without both shaders. The camera must not be null.
    void Prepare(View* view, Camera* camera, bool setModelTransform, bool allowDepthWrite) const;
    /// Prepares (when both shaders are set) and draws the geometry; nothing for an empty geometry.
    void Draw(View* view, Camera* camera, bool allowDepthWrite) const;

    uint64_t sortKey_{0};
    float distance_{0.0f};
    /// The first criterion of every order.
    unsigned char renderOrder_{0};
    unsigned char lightMask_{0};
    bool isBase_{false};
    Geometry* geometry_{nullptr};
    Material* material_{nullptr};
    const Matrix3x4* worldTransform_{nullptr};
    unsigned numWorldTransforms_{0};
    /// Extra per-instance data copied after the transform in the instancing buffer; may be null.
    void* instancingData_{nullptr};
    Zone* zone_{nullptr};
    /// Null for unlit batches.
    LightBatchQueue* lightQueue_{nullptr};
    Pass* pass_{nullptr};
    ShaderVariation* vertexShader_{nullptr};
    ShaderVariation* pixelShader_{nullptr};
    /// 0 static, 1 skinned, 2 instanced, 3 billboard, 4 directional billboard, 5 and 6 trails.
    unsigned geometryType_{0};
};

/// One instance of a group.
struct InstanceData
{
    InstanceData() = default;
    InstanceData(const Matrix3x4* worldTransform, void* instancingData, float distance)
        : worldTransform_(worldTransform), instancingData_(instancingData), distance_(distance)
    {
    }

    const Matrix3x4* worldTransform_{nullptr};
    void* instancingData_{nullptr};
    float distance_{0.0f};
};

/// Where a group is not yet in the instancing buffer: it is drawn instance by instance.
static const unsigned GROUP_NOT_PLACED = M_MAX_UNSIGNED;
/// Bytes of one instance's transform in the instancing buffer: a 3 x 4 matrix row by row.
static const unsigned INSTANCE_TRANSFORM_SIZE = 12 * sizeof(float);

/// Static batches sharing every drawing state, with their instances.
struct BatchGroup : public Batch
{
    BatchGroup() = default;
    explicit BatchGroup(const Batch& batch) : Batch(batch) {}

    /// Instanced groups only (geometry type 2): writes each instance at element startIndex + i of the locked buffer
    /// (transform, then stride - 48 bytes of its instancing data when it has any) and advances freeIndex.
    void SetInstancingData(void* lockedData, unsigned stride, unsigned& freeIndex);
    /// One instanced draw when the renderer's instancing buffer holds the group (geometry type 2, placed), else one
    /// indexed draw per instance with its model transform. Nothing without instances or geometry.
    void Draw(View* view, Camera* camera, bool allowDepthWrite) const;

    PODVector<InstanceData> instances_;
    unsigned startIndex_{GROUP_NOT_PLACED};
};

/// The identity of a group.
struct BatchGroupKey
{
    BatchGroupKey() = default;
    explicit BatchGroupKey(const Batch& batch)
        : zone_(batch.zone_), lightQueue_(batch.lightQueue_), pass_(batch.pass_), material_(batch.material_),
          geometry_(batch.geometry_), renderOrder_(batch.renderOrder_)
    {
    }

    bool operator==(const BatchGroupKey& rhs) const
    {
        return zone_ == rhs.zone_ && lightQueue_ == rhs.lightQueue_ && pass_ == rhs.pass_ &&
               material_ == rhs.material_ && geometry_ == rhs.geometry_ && renderOrder_ == rhs.renderOrder_;
    }
    bool operator!=(const BatchGroupKey& rhs) const { return !(*this == rhs); }
    /// The wrapping sum of each address divided by its type's size, plus the render order.
    unsigned ToHash() const;

    Zone* zone_{nullptr};
    LightBatchQueue* lightQueue_{nullptr};
    Pass* pass_{nullptr};
    Material* material_{nullptr};
    Geometry* geometry_{nullptr};
    unsigned char renderOrder_{0};
};

/// The batches and groups of one pass, light or split, with their drawing order after sorting. The sorted arrays
/// point into this queue: copy a queue only while they are empty. Engine main thread only.
class BatchQueue
{
public:
    /// Empties batches, groups and the sorted arrays and sets the instance count above which groups stay unsorted.
    void Clear(int maxSortedInstances);
    /// Batches far to near; groups by render order only, their instances as they were added.
    void SortBackToFront();
    /// Batches and groups by the two-pass state sort; each group's instances near to far (when not above the
    /// limit) and its distance.
    void SortFrontToBack();
    /// Front to back first, then the state identities renumbered by first use (base and alpha-mask flags kept) and
    /// sorted by state.
    void SortFrontToBack2Pass(PODVector<Batch*>& batches);
    /// The instances of the instanced groups.
    unsigned GetNumInstances() const;
    /// Every group in insertion order, with one running free index.
    void SetInstancingData(void* lockedData, unsigned stride, unsigned& freeIndex);
    /// Groups first, then batches, in sorted order. Marking to stencil writes each one's light mask as the stencil
    /// reference; unless the view has set up the light's own scissor and stencil (useLightOptimization), the scissor
    /// is off for base and unlit batches and fitted to the light for the others.
    void Draw(View* view, Camera* camera, bool markToStencil, bool useLightOptimization, bool allowDepthWrite) const;
    bool IsEmpty() const { return batches_.Empty() && batchGroups_.Empty(); }

    HashMap<BatchGroupKey, BatchGroup> batchGroups_;
    HashMap<unsigned, unsigned> shaderRemapping_;
    HashMap<unsigned short, unsigned short> materialRemapping_;
    HashMap<unsigned short, unsigned short> geometryRemapping_;
    PODVector<Batch> batches_;
    PODVector<Batch*> sortedBatches_;
    PODVector<BatchGroup*> sortedBatchGroups_;
    unsigned maxSortedInstances_{0};
};

/// The shadow casters of one split of a light's shadow map.
struct ShadowBatchQueue
{
    Camera* shadowCamera_{nullptr};
    IntRect shadowViewport_;
    BatchQueue shadowBatches_;
    float nearSplit_{0.0f};
    float farSplit_{0.0f};
};

/// One visible light's batches: lit together with the base pass, additive, its shadow splits and vertex lights.
struct LightBatchQueue
{
    Light* light_{nullptr};
    /// The light's colour times brightness sums below zero over red, green and blue.
    bool negative_{false};
    /// Null when the light casts no shadows this frame.
    Texture2D* shadowMap_{nullptr};
    BatchQueue litBaseBatches_;
    BatchQueue litBatches_;
    Vector<ShadowBatchQueue> shadowSplits_;
    PODVector<Light*> vertexLights_;
    PODVector<Batch> volumeBatches_;
};

/// The texture transform of a split's shadow camera into its rectangle of the queue's shadow map; nothing written
/// without a shadow map.
void CalculateShadowMatrix(Matrix4& dest, LightBatchQueue* queue, unsigned split, Renderer* renderer);
/// The spot light's projection into its shape texture.
void CalculateSpotMatrix(Matrix4& dest, Light* light);

/// Render order, then sort key, then distance.
bool CompareBatchesState(Batch* lhs, Batch* rhs);
/// Render order, then distance, then sort key.
bool CompareBatchesFrontToBack(Batch* lhs, Batch* rhs);
/// Render order, then distance descending, then sort key.
bool CompareBatchesBackToFront(Batch* lhs, Batch* rhs);
bool CompareInstancesFrontToBack(const InstanceData& lhs, const InstanceData& rhs);
/// Render order only.
bool CompareBatchGroupOrder(BatchGroup* lhs, BatchGroup* rhs);

}
