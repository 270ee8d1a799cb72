/*
 * Orders the draw calls of a render queue and issues them, setting shaders, render states, shader
 * parameters and textures for each draw. Single batches and instanced groups live in a BatchQueue,
 * whose sort functions build lists of pointers to them; its Draw walks those lists, so a sort must
 * follow the last change to the contents. Instance transforms are copied into a locked buffer
 * between sorting and drawing. Both kinds of draw pass through Batch::Prepare, which asks Graphics
 * whether a parameter group's source has changed before uploading it again. The matrix functions
 * at the end supply the light group's texture projections.
 */
#include "Rudi3R/Graphics/Batch.h"

#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/Math/Matrix4.h"
#include "Rudi3R/Scene/Node.h"

#include <cstring>

namespace Rudi3R
{

namespace
{

/// An object's identity for sorting and hashing: its address divided by its type's size, low 32 bits.
template <class T> unsigned Identity(const T* object)
{
    // Dividing by the size drops low bits that neighbouring objects share, so truncated identities
    // differ more often. With a 64-byte type, addresses 0x1000 and 0x1040 give 64 and 65.
    return (unsigned)((size_t)object / sizeof(T));
}

/// The number a state identity was first given in this sort, or the next free one. Flags ride along unchanged.
template <class T> T Renumber(HashMap<T, T>& table, T identity, T flags, T& counter)
{
    typename HashMap<T, T>::Iterator found = table.Find(identity);
    if (found != table.End())
        return found->second_;
    T number = (T)(counter++ | flags);
    table[identity] = number;
    return number;
}

}

// Packs the state into 64 bits, the most significant criterion highest: bit 63 for a non-base
// batch, bit 62 for alpha masking, 14 bits of shaders, then 16 bits each of light queue, material
// and geometry. An ascending sort therefore puts base batches before the others, and unmasked
// before masked within each kind. Truncated identities may coincide; that only mixes states in the
// order, since Prepare still sets the state of each batch.
void Batch::CalculateSortKey()
{
    unsigned shaderId = (unsigned)(Identity(vertexShader_) + Identity(pixelShader_));
    bool alphaMask = pass_ && pass_->GetAlphaMask();
    uint64_t lightQueueId = lightQueue_ ? (Identity(lightQueue_) & 0xffffu) : 0u;
    uint64_t materialId = Identity(material_) & 0xffffu;
    uint64_t geometryId = Identity(geometry_) & 0xffffu;
    sortKey_ = ((uint64_t)!isBase_ << 63) | ((uint64_t)alphaMask << 62) | ((uint64_t)(shaderId & 0x3fffu) << 48) |
               (lightQueueId << 32) | (materialId << 16) | geometryId;
}

// Copies the instances to the buffer in their present order, so sorting must come first if the
// buffer is to hold them front to back. The locked memory needs room for freeIndex plus the
// group's instance count, in elements of stride bytes.
void BatchGroup::SetInstancingData(void* lockedData, unsigned stride, unsigned& freeIndex)
{
    if (geometryType_ != GEOM_INSTANCED)
        return;
    // The start is kept in elements, not bytes, because Draw hands it on as the first instance.
    // With a stride of 64 and a free index of 10, writing begins at byte 640 and three instances
    // move the free index to 13.
    startIndex_ = freeIndex;
    unsigned char* buffer = static_cast<unsigned char*>(lockedData) + (size_t)startIndex_ * stride;
    for (const InstanceData& instance : instances_)
    {
        memcpy(buffer, instance.worldTransform_->Data(), INSTANCE_TRANSFORM_SIZE);
        // The extra data fills whatever the stride leaves after the transform, so the source must
        // hold at least that many bytes. Without extra data those bytes of the element keep their
        // former content.
        if (instance.instancingData_ && stride > INSTANCE_TRANSFORM_SIZE)
            memcpy(buffer + INSTANCE_TRANSFORM_SIZE, instance.instancingData_, stride - INSTANCE_TRANSFORM_SIZE);
        buffer += stride;
    }
    freeIndex += instances_.Size();
}

// A plain sum, so different keys can share a hash; the table has to tell them apart by comparing
// the keys.
unsigned BatchGroupKey::ToHash() const
{
    return Identity(zone_) + Identity(lightQueue_) + (unsigned)renderOrder_ + Identity(pass_) + Identity(material_) +
           Identity(geometry_);
}

// The sorted lists hold pointers into the two containers, so all of them are emptied together. A
// negative limit becomes a huge unsigned number, which makes SortFrontToBack sort the instances of
// every group.
void BatchQueue::Clear(int maxSortedInstances)
{
    batches_.Clear();
    sortedBatches_.Clear();
    sortedBatchGroups_.Clear();
    batchGroups_.Clear();
    maxSortedInstances_ = (unsigned)maxSortedInstances;
}

void BatchQueue::SortBackToFront()
{
    // The pointers go straight into the storage of batches_, so adding a batch after this may
    // leave them dangling.
    sortedBatches_.Resize(batches_.Size());
    for (unsigned i = 0; i < batches_.Size(); ++i)
        sortedBatches_[i] = &batches_[i];
    Sort(sortedBatches_.Begin(), sortedBatches_.End(), CompareBatchesBackToFront);

    sortedBatchGroups_.Resize(batchGroups_.Size());
    unsigned index = 0;
    for (auto i = batchGroups_.Begin(); i != batchGroups_.End(); ++i)
        sortedBatchGroups_[index++] = &i->second_;
    // Groups are ordered by render order alone: a group's instances lie at many depths, so no
    // single distance would place them all correctly.
    Sort(sortedBatchGroups_.Begin(), sortedBatchGroups_.End(), CompareBatchGroupOrder);
}

// Sorts near to far to reduce overdraw, then regroups by state to reduce state changes. Each group
// first needs a distance of its own, because the group sort treats it as one batch.
void BatchQueue::SortFrontToBack()
{
    sortedBatches_.Clear();
    for (unsigned i = 0; i < batches_.Size(); ++i)
        sortedBatches_.Push(&batches_[i]);
    SortFrontToBack2Pass(sortedBatches_);

    for (auto i = batchGroups_.Begin(); i != batchGroups_.End(); ++i)
    {
        BatchGroup& group = i->second_;
        // A group exactly at the limit is still sorted. Both branches yield the smallest instance
        // distance; only the second also changes the order in which the instances are drawn.
        if (group.instances_.Size() > maxSortedInstances_)
        {
            // Too many to sort each frame: the nearest instance stands for the group.
            group.distance_ = M_INFINITY;
            for (const InstanceData& instance : group.instances_)
                group.distance_ = Min(group.distance_, instance.distance_);
        }
        else
        {
            Sort(group.instances_.Begin(), group.instances_.End(), CompareInstancesFrontToBack);
            if (!group.instances_.Empty())
                group.distance_ = group.instances_[0].distance_;
        }
    }

    // The groups go through the same state sort as their batches.
    PODVector<Batch*> groups;
    for (auto i = batchGroups_.Begin(); i != batchGroups_.End(); ++i)
        groups.Push(&i->second_);
    // Batches and groups are numbered in separate calls, so their rewritten keys must not be
    // compared with each other.
    SortFrontToBack2Pass(groups);
    sortedBatchGroups_.Resize(groups.Size());
    // The downcast holds because each pointer in this list was taken from a BatchGroup just above.
    for (unsigned i = 0; i < groups.Size(); ++i)
        sortedBatchGroups_[i] = static_cast<BatchGroup*>(groups[i]);
}

// The first sort goes by distance, and states are then numbered in the order they first appear.
// The second sort uses those numbers, so batches of equal state come together while the states
// seen nearest the camera go first. This overwrites sortKey_ in place.
void BatchQueue::SortFrontToBack2Pass(PODVector<Batch*>& batches)
{
    Sort(batches.Begin(), batches.End(), CompareBatchesFrontToBack);

    unsigned freeShaderId = 0;
    unsigned short freeMaterialId = 0;
    unsigned short freeGeometryId = 0;
    for (Batch* batch : batches)
    {
        // The upper half holds the flags, the shaders and the light queue, so one number stands
        // for the whole combination.
        unsigned shaderId = (unsigned)(batch->sortKey_ >> 32);
        // The top two bits are kept so that base and alpha-mask order outrank nearness. If the
        // upper halves 0x80050001, 0x00070002 and 0x80050001 arrive in that order, they become
        // 0x80000000, 0x00000001 and 0x80000000: the base batch still sorts first although it was
        // met second.
        unsigned shader = Renumber(shaderRemapping_, shaderId, shaderId & 0xc0000000u, freeShaderId);
        // Sixteen bits suffice for the counter: there are at most 65536 different 16-bit
        // identities, so the numbers 0 to 65535 cannot repeat within one sort.
        unsigned short material =
            Renumber(materialRemapping_, (unsigned short)(batch->sortKey_ >> 16), (unsigned short)0, freeMaterialId);
        unsigned short geometry =
            Renumber(geometryRemapping_, (unsigned short)batch->sortKey_, (unsigned short)0, freeGeometryId);
        batch->sortKey_ = ((uint64_t)shader << 32) | ((uint64_t)material << 16) | geometry;
    }
    // The tables are shared by successive calls while the counters restart at zero, so an old
    // entry would hand out a number that a new state also receives.
    shaderRemapping_.Clear();
    materialRemapping_.Clear();
    geometryRemapping_.Clear();

    Sort(batches.Begin(), batches.End(), CompareBatchesState);
}

// Counts the same groups that SetInstancingData writes, so the result is the number of elements
// the instancing buffer needs for this queue.
unsigned BatchQueue::GetNumInstances() const
{
    unsigned total = 0;
    for (auto i = batchGroups_.Begin(); i != batchGroups_.End(); ++i)
    {
        if (i->second_.geometryType_ == GEOM_INSTANCED)
            total += i->second_.instances_.Size();
    }
    return total;
}

// Passes one running index through the groups, which gives each instanced group its own
// consecutive range. The caller can carry the index on to another queue sharing the buffer.
void BatchQueue::SetInstancingData(void* lockedData, unsigned stride, unsigned& freeIndex)
{
    for (auto i = batchGroups_.Begin(); i != batchGroups_.End(); ++i)
        i->second_.SetInstancingData(lockedData, stride, freeIndex);
}

// Distance decides only between batches of the same state, so equal states still draw front to
// back.
bool CompareBatchesState(Batch* lhs, Batch* rhs)
{
    if (lhs->renderOrder_ != rhs->renderOrder_)
        return lhs->renderOrder_ < rhs->renderOrder_;
    if (lhs->sortKey_ != rhs->sortKey_)
        return lhs->sortKey_ < rhs->sortKey_;
    return lhs->distance_ < rhs->distance_;
}

// The key only settles equal distances, which keeps batches of the same state adjacent when the
// state numbers are handed out.
bool CompareBatchesFrontToBack(Batch* lhs, Batch* rhs)
{
    if (lhs->renderOrder_ != rhs->renderOrder_)
        return lhs->renderOrder_ < rhs->renderOrder_;
    if (lhs->distance_ != rhs->distance_)
        return lhs->distance_ < rhs->distance_;
    return lhs->sortKey_ < rhs->sortKey_;
}

// Farther batches go first, as blending needs, but only within one render order; a lower render
// order is drawn earlier whatever its distance.
bool CompareBatchesBackToFront(Batch* lhs, Batch* rhs)
{
    if (lhs->renderOrder_ != rhs->renderOrder_)
        return lhs->renderOrder_ < rhs->renderOrder_;
    if (lhs->distance_ != rhs->distance_)
        return lhs->distance_ > rhs->distance_;
    return lhs->sortKey_ < rhs->sortKey_;
}

bool CompareInstancesFrontToBack(const InstanceData& lhs, const InstanceData& rhs)
{
    return lhs.distance_ < rhs.distance_;
}

bool CompareBatchGroupOrder(BatchGroup* lhs, BatchGroup* rhs)
{
    return lhs->renderOrder_ < rhs->renderOrder_;
}

namespace
{

/// The most shadow splits (cascades) a directional light's matrices carry.
const unsigned MAX_CASCADE_SPLITS = 4;
/// The four-float vectors each vertex light takes.
const unsigned VERTEX_LIGHT_VECTORS = 3;

/// A negative light takes light away: its additive passes subtract instead.
const struct
{
    BlendMode additive;
    BlendMode subtractive;
} negativeBlendModes[] = {
    {BLEND_ADD, BLEND_SUBTRACT},
    {BLEND_ADDALPHA, BLEND_SUBTRACTALPHA},
};

// A mode without a pair in the table is returned unchanged, so a negative light does not alter,
// for example, a replacing blend mode.
BlendMode BlendModeForLight(BlendMode mode, Light* light)
{
    if (!light || !light->IsNegative())
        return mode;
    for (const auto& entry : negativeBlendModes)
    {
        if (entry.additive == mode)
            return entry.subtractive;
    }
    return mode;
}

bool IsPCFShadowQuality(ShadowQuality quality)
{
    return quality == SHADOWQUALITY_PCF_16BIT || quality == SHADOWQUALITY_PCF_24BIT;
}

/// A number or an address as a parameter group's source identity.
const void* SourceOf(unsigned value)
{
    return reinterpret_cast<const void*>((size_t)value);
}

/// 1 / range, or a large value for a light without range.
float InverseRange(Light* light)
{
    return light->GetRange() > M_EPSILON ? 1.0f / light->GetRange() : 1000000.0f;
}

/// Spot and point lights fade out between their fade distance and draw distance from the view's camera.
float LightFade(Light* light)
{
    // The fade needs a positive start below the end; other settings leave the light at full
    // strength. With a start of 50 and an end of 100, a light at distance 75 gets 1 - 25 / 50 =
    // 0.5, and one nearer than 50 is capped at 1.
    float fadeEnd = light->GetDrawDistance();
    float fadeStart = light->GetFadeDistance();
    if (light->GetLightType() == LIGHT_DIRECTIONAL || fadeEnd <= 0.0f || fadeStart <= 0.0f || fadeStart >= fadeEnd)
        return 1.0f;
    return Min(1.0f - (light->GetDistance() - fadeStart) / (fadeEnd - fadeStart), 1.0f);
}

// A missing node counts as unrotated, and in WorldPosition as standing at the origin, so callers
// need no null check.
Quaternion WorldRotation(const Node* node)
{
    return node ? node->GetWorldRotation() : Quaternion::IDENTITY;
}

Vector3 WorldPosition(const Node* node)
{
    return node ? node->GetWorldPosition() : Vector3::ZERO;
}

/// The light's texture matrices as the shaders read them; the number of matrices written into the array. A spot
/// light's shadow matrix follows its spot matrix only with spotShadow.
unsigned GetLightMatrices(Matrix4 (&matrices)[MAX_CASCADE_SPLITS], LightBatchQueue* queue, Light* light,
                          Renderer* renderer, bool spotShadow)
{
    switch (light->GetLightType())
    {
    case LIGHT_DIRECTIONAL:
    {
        // The cap protects the fixed array; further splits get no matrix.
        unsigned count = Min(queue->shadowSplits_.Size(), MAX_CASCADE_SPLITS);
        for (unsigned i = 0; i < count; ++i)
            CalculateShadowMatrix(matrices[i], queue, i, renderer);
        return count;
    }
    case LIGHT_SPOT:
        CalculateSpotMatrix(matrices[0], light);
        if (!spotShadow)
            return 1;
        CalculateShadowMatrix(matrices[1], queue, 0, renderer);
        return 2;
    default:
        // The remaining light type needs only its orientation, so that a world direction can be
        // related to the light's own axes.
        matrices[0] = Matrix4(WorldRotation(light->GetNode()).RotationMatrix());
        return 1;
    }
}

void SetLightMatrices(Graphics* graphics, StringHash parameter, LightBatchQueue* queue, Light* light,
                      Renderer* renderer, bool spotShadow)
{
    Matrix4 matrices[MAX_CASCADE_SPLITS];
    unsigned count = GetLightMatrices(matrices, queue, light, renderer, spotShadow);
    // The matrices lie next to each other in the array, so one pointer covers them; three cascades
    // send 48 floats.
    graphics->SetShaderParameter(parameter, matrices[0].Data(), 16 * count);
}

/// The shadow-map terms of the per-pixel light group.
void SetShadowParameters(Graphics* graphics, Renderer* renderer, Camera* camera, LightBatchQueue* queue, Light* light)
{
    Texture2D* shadowMap = queue->shadowMap_;
    float width = (float)shadowMap->GetWidth();
    float height = (float)shadowMap->GetHeight();
    bool pcf = IsPCFShadowQuality(renderer->GetShadowQuality());

    // The map is laid out as two columns by three rows of cube faces, and the scale stops three
    // texels short of half a face pair's share to keep filtering off the neighbouring face. For a
    // 1024 by 1536 map the scales are 509 / 1024 and 509 / 1536.
    Vector4 cubeAdjust((float)(shadowMap->GetWidth() / 2 - 3) / width, (float)(shadowMap->GetHeight() / 3 - 3) / height,
                       1.5f / width, 1.5f / height);
    // PCF takes its samples around the position, so the offset moves back by half a texel, from
    // 1.5 to 1 texel.
    if (pcf)
    {
        cubeAdjust.z_ -= 0.5f / width;
        cubeAdjust.w_ -= 0.5f / height;
    }
    graphics->SetShaderParameter(PSP_SHADOWCUBEADJUST, cubeAdjust);

    const Vector<ShadowBatchQueue>& splits = queue->shadowSplits_;
    float farClip = camera->GetFarClip();
    if (!splits.Empty() && splits[0].shadowCamera_)
    {
        Camera* shadowCamera = splits[0].shadowCamera_;
        float nearClip = shadowCamera->GetNearClip();
        // With these terms q - q * near / z gives 0 at the near plane and 1 at the far plane. For
        // near 1 and far 101, q is 1.01: 1.01 - 1.01 = 0 and 1.01 - 0.01 = 1.
        float q = shadowCamera->GetFarClip() / (shadowCamera->GetFarClip() - nearClip);
        const CascadeParameters& cascade = light->GetShadowCascade();
        // The largest split is where the shadows end, whichever of the four it is. With a range of
        // 100, a fade start of 0.8 and a far clip of 1000, the fade runs from 0.08 to 0.1 and its
        // inverse length is 50.
        float range = Max(Max(cascade.splits_.x_, cascade.splits_.y_), Max(cascade.splits_.z_, cascade.splits_.w_));
        float fadeStart = cascade.fadeStart_ * range / farClip;
        float fadeEnd = range / farClip;
        // A fade start of 1 leaves no fade range; the shaders still get a finite value.
        graphics->SetShaderParameter(PSP_SHADOWDEPTHFADE,
                                     Vector4(q, -q * nearClip, fadeStart, 1.0f / Max(fadeEnd - fadeStart, M_EPSILON)));
    }

    float intensity = light->GetShadowIntensity();
    float fadeStart = light->GetShadowFadeDistance();
    float fadeEnd = light->GetShadowDistance();
    if (fadeStart > 0.0f && fadeEnd > 0.0f && fadeStart < fadeEnd)
    {
        // Intensity is the light left in shadow, so moving it towards 1 makes the shadow vanish at
        // the shadow distance. An intensity of 0.2 halfway through the fade becomes 0.2 * 0.5 +
        // 0.5 = 0.6.
        float t = Clamp((light->GetDistance() - fadeStart) / (fadeEnd - fadeStart), 0.0f, 1.0f);
        intensity = intensity * (1.0f - t) + t;
    }
    // PCF divides the shadowed share into four, one part per sample: an intensity of 0.6 gives 0.1
    // each, which add up to the missing 0.4.
    graphics->SetShaderParameter(PSP_SHADOWINTENSITY,
                                 Vector4((1.0f - intensity) / (pcf ? 4.0f : 1.0f), intensity, 0.0f, 0.0f));
    graphics->SetShaderParameter(PSP_SHADOWMAPINVSIZE, Vector2(1.0f / width, 1.0f / height));

    // The last split keeps the large value, so no depth falls beyond the final cascade. Far splits
    // of 10, 50 and 200 with a far clip of 1000 give 0.01, 0.05 and two large values. Writing i +
    // 1 < Size also copes with an empty list, where Size - 1 would wrap around.
    float splitDistances[MAX_CASCADE_SPLITS] = {M_LARGE_VALUE, M_LARGE_VALUE, M_LARGE_VALUE, M_LARGE_VALUE};
    for (unsigned i = 0; i + 1 < splits.Size() && i + 1 < MAX_CASCADE_SPLITS; ++i)
        splitDistances[i] = splits[i].farSplit_ / farClip;
    graphics->SetShaderParameter(PSP_SHADOWSPLITS, splitDistances, MAX_CASCADE_SPLITS);

    if (graphics->HasShaderParameter(PSP_VSMSHADOWPARAMS))
        graphics->SetShaderParameter(PSP_VSMSHADOWPARAMS, renderer->GetVSMShadowParameters());

    float normalOffset = light->GetShadowBias().normalOffset_;
    if (normalOffset > 0.0f && !splits.Empty())
    {
        float scale[MAX_CASCADE_SPLITS] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (light->GetLightType() != LIGHT_DIRECTIONAL)
        {
            // The offset scales with the width a shadow view covers. For a perspective camera that
            // is its extent at the far plane: a 90 degree view reaching 10 units covers 2 * 1 * 10
            // = 20.
            Camera* shadowCamera = splits[0].shadowCamera_;
            if (shadowCamera)
                scale[0] = 2.0f * Tan(shadowCamera->GetFov() * 0.5f) * shadowCamera->GetFarClip();
        }
        else
        {
            // Each cascade covers a different area and so needs its own scale; a split without a
            // camera keeps zero and gets no offset.
            for (unsigned i = 0; i < splits.Size() && i < MAX_CASCADE_SPLITS; ++i)
            {
                if (splits[i].shadowCamera_)
                    scale[i] = splits[i].shadowCamera_->GetOrthoSize();
            }
        }
        Vector4 offsetScale(scale[0] * normalOffset, scale[1] * normalOffset, scale[2] * normalOffset,
                            scale[3] * normalOffset);
        graphics->SetShaderParameter(VSP_NORMALOFFSETSCALE, offsetScale);
        graphics->SetShaderParameter(PSP_NORMALOFFSETSCALE, offsetScale);
    }
}

/// The per-pixel light group: direction, position, matrices, colour and the shadow terms.
void SetPixelLightParameters(Graphics* graphics, Renderer* renderer, Camera* camera, LightBatchQueue* queue,
                             Light* light)
{
    Node* lightNode = light->GetNode();
    // Turning the backward axis gives the direction towards the light rather than the way it
    // shines.
    Vector3 direction = WorldRotation(lightNode) * Vector3(0.0f, 0.0f, -1.0f);
    Vector4 position(WorldPosition(lightNode), InverseRange(light));
    bool hasShadowMap = queue->shadowMap_ != nullptr;

    graphics->SetShaderParameter(VSP_LIGHTDIR, direction);
    graphics->SetShaderParameter(VSP_LIGHTPOS, position);
    if (graphics->HasShaderParameter(VSP_LIGHTMATRICES))
        SetLightMatrices(graphics, VSP_LIGHTMATRICES, queue, light, renderer,
                         hasShadowMap && graphics->HasTextureUnit(TU_SHADOWMAP));

    float fade = LightFade(light);
    float brightness = light->GetBrightness();
    const Color& color = light->GetColor();
    // Absolute values are sent because a negative light already subtracts through its blend mode;
    // a negative colour as well would cancel that out. Alpha carries the specular strength.
    graphics->SetShaderParameter(PSP_LIGHTCOLOR,
                                 Color(Abs(color.r_ * brightness) * fade, Abs(color.g_ * brightness) * fade,
                                       Abs(color.b_ * brightness) * fade,
                                       light->GetSpecularIntensity() * Abs(brightness) * fade));
    graphics->SetShaderParameter(PSP_LIGHTDIR, direction);
    graphics->SetShaderParameter(PSP_LIGHTPOS, position);
    if (graphics->HasShaderParameter(PSP_LIGHTMATRICES))
        SetLightMatrices(graphics, PSP_LIGHTMATRICES, queue, light, renderer, hasShadowMap);

    if (hasShadowMap)
        SetShadowParameters(graphics, renderer, camera, queue, light);
}

/// Three vectors per vertex light: colour and inverse range, negated direction and cutoff, position and inverse
/// cutoff.
void SetVertexLightParameters(Graphics* graphics, const PODVector<Light*>& lights)
{
    Vector4 vectors[MAX_VERTEX_LIGHTS * VERTEX_LIGHT_VECTORS];
    // Lights past the limit are ignored, which keeps the writes inside the fixed array.
    unsigned count = Min(lights.Size(), MAX_VERTEX_LIGHTS);
    for (unsigned i = 0; i < count; ++i)
    {
        Light* light = lights[i];
        Node* node = light->GetNode();
        bool directional = light->GetLightType() == LIGHT_DIRECTIONAL;
        bool spot = light->GetLightType() == LIGHT_SPOT;
        // An inverse range of zero removes distance attenuation, since a directional light has no
        // meaningful position.
        float inverseRange = directional ? 0.0f : InverseRange(light);
        float fade = directional ? 1.0f : LightFade(light);
        // The cutoff is the cosine of half the cone angle, and the inverse stretches the range
        // from there to 1 over 0 to 1. A cone of 120 degrees gives 0.5 and 1 / (1 - 0.5) = 2. The
        // value -1 lets every direction through for the other light types.
        float cutoff = spot ? Cos(light->GetFov() * 0.5f) : -1.0f;
        float inverseCutoff = spot ? 1.0f / (1.0f - cutoff) : 1.0f;
        Color color = light->GetEffectiveColor() * fade;
        vectors[i * VERTEX_LIGHT_VECTORS] = Vector4(color.r_, color.g_, color.b_, inverseRange);
        vectors[i * VERTEX_LIGHT_VECTORS + 1] = Vector4(-(WorldRotation(node) * Vector3::FORWARD), cutoff);
        vectors[i * VERTEX_LIGHT_VECTORS + 2] = Vector4(WorldPosition(node), inverseCutoff);
    }
    // The count is in floats: two lights send 2 * 3 * 4 = 24.
    graphics->SetShaderParameter(VSP_VERTEXLIGHTS, vectors[0].Data(), count * VERTEX_LIGHT_VECTORS * 4);
}

/// The zone group: ambient gradient, the zone's box transform, ambient and fog.
void SetZoneParameters(Graphics* graphics, Camera* camera, Zone* zone, bool fogToBlack)
{
    graphics->SetShaderParameter(VSP_AMBIENTSTARTCOLOR, zone->GetAmbientStartColor());
    // The end colour is sent as a difference, so start + t * difference blends between the two.
    graphics->SetShaderParameter(VSP_AMBIENTENDCOLOR,
                                 zone->GetAmbientEndColor().ToVector4() - zone->GetAmbientStartColor().ToVector4());

    const BoundingBox& box = zone->GetBoundingBox();
    Vector3 boxSize = box.Size();
    Matrix3x4 adjust(Matrix3x4::IDENTITY);
    // Maps a box centred on the zone's origin to the range 0 to 1. With a width of 20, x = -10
    // becomes -0.5 + 0.5 = 0 and x = 10 becomes 1.
    adjust.SetScale(Vector3(1.0f / boxSize.x_, 1.0f / boxSize.y_, 1.0f / boxSize.z_));
    adjust.SetTranslation(Vector3(0.5f, 0.5f, 0.5f));
    graphics->SetShaderParameter(VSP_ZONE, adjust * zone->GetInverseWorldTransform());

    graphics->SetShaderParameter(PSP_AMBIENTCOLOR, zone->GetAmbientColor());
    graphics->SetShaderParameter(PSP_FOGCOLOR, fogToBlack ? Color::BLACK : zone->GetFogColor());

    float farClip = camera->GetFarClip();
    float fogEnd = Min(zone->GetFogEnd(), farClip);
    // The start is held just below the end so the fog range does not collapse or reverse. A start
    // of 250, an end of 750 and a far clip of 1000 give 0.75 and 2; (0.75 - depth) * 2 then runs
    // from 1 at depth 0.25 to 0 at depth 0.75.
    float fogStart = Min(Min(zone->GetFogStart(), farClip), fogEnd * 0.99995f);
    Vector4 fogParams(fogEnd / farClip, farClip / Max(fogEnd - fogStart, M_EPSILON), 0.0f, 0.0f);
    Node* zoneNode = zone->GetNode();
    if (zone->GetHeightFog() && zoneNode)
    {
        // The fog height is given in the zone's local space, so it goes through the node's
        // transform, and the height scale is divided by the node's vertical scale to match.
        fogParams.z_ = (zoneNode->GetWorldTransform() * Vector3(0.0f, zone->GetFogHeight(), 0.0f)).y_;
        fogParams.w_ = zone->GetFogHeightScale() / Max(zoneNode->GetWorldScale().y_, M_EPSILON);
    }
    graphics->SetShaderParameter(PSP_FOGPARAMS, fogParams);
}

/// The object group: skin matrices, or the model transform and a billboard's rotation.
void SetObjectParameters(Graphics* graphics, Camera* camera, const Batch& batch)
{
    // A skinned batch has one 3x4 matrix per bone, hence 12 floats each, stored one after another;
    // 40 bones send 480 floats. The bones take the place of the model transform, which is not set.
    if (batch.geometryType_ == GEOM_SKINNED)
    {
        graphics->SetShaderParameter(VSP_SKINMATRICES, batch.worldTransform_->Data(), 12 * batch.numWorldTransforms_);
        return;
    }
    graphics->SetShaderParameter(VSP_MODEL, *batch.worldTransform_);
    if (batch.geometryType_ == GEOM_BILLBOARD)
    {
        // A billboard may bring its own rotation as a second transform; otherwise it turns with
        // the camera.
        Matrix3 rotation = batch.numWorldTransforms_ > 1 ? batch.worldTransform_[1].RotationMatrix()
                                                          : WorldRotation(camera->GetNode()).RotationMatrix();
        graphics->SetShaderParameter(VSP_BILLBOARDROT, rotation);
    }
}

/// The pass's render states; a negative light turns additive blending into subtraction.
void SetRenderStates(Graphics* graphics, Renderer* renderer, Camera* camera, const Batch& batch, Light* light,
                     bool allowDepthWrite)
{
    Pass* pass = batch.pass_;
    Material* material = batch.material_;
    graphics->SetBlendMode(BlendModeForLight(pass->GetBlendMode(), light));

    bool shadowPass = pass->GetIndex() == Technique::shadowPassIndex;
    CullMode cullMode = pass->GetCullMode();
    // MAX_CULLMODES in a pass means it sets no mode of its own, so the material decides, with a
    // separate choice for shadows.
    if (cullMode == MAX_CULLMODES)
        cullMode = shadowPass ? material->GetShadowCullMode() : material->GetCullMode();
    renderer->SetCullMode(cullMode, camera);
    // In the shadow pass the bias already set on Graphics stays in force; the material's bias must
    // not replace it.
    if (!shadowPass)
    {
        const BiasParameters& bias = material->GetDepthBias();
        graphics->SetDepthBias(bias.constantBias_, bias.slopeScaledBias_);
    }
    // The larger enum value wins, so either the material or the camera can raise the fill mode,
    // but neither can lower the other's.
    graphics->SetFillMode(Max(material->GetFillMode(), camera->GetFillMode()));
    graphics->SetDepthTest(pass->GetDepthTestMode());
    graphics->SetDepthWrite(pass->GetDepthWrite() && allowDepthWrite);
}

void SetLightTextures(Graphics* graphics, Renderer* renderer, LightBatchQueue* queue, Light* light)
{
    if (queue->shadowMap_ && graphics->HasTextureUnit(TU_SHADOWMAP))
        graphics->SetTexture(TU_SHADOWMAP, queue->shadowMap_);
    if (graphics->HasTextureUnit(TU_LIGHTRAMP))
    {
        Texture* ramp = light->GetRampTexture();
        graphics->SetTexture(TU_LIGHTRAMP, ramp ? ramp : renderer->GetDefaultLightRamp());
    }
    if (graphics->HasTextureUnit(TU_LIGHTSHAPE))
    {
        Texture* shape = light->GetShapeTexture();
        if (!shape && light->GetLightType() == LIGHT_SPOT)
            shape = renderer->GetDefaultLightSpot();
        // A null shape is set too, so that a shape left by an earlier light does not stay on the
        // unit.
        graphics->SetTexture(TU_LIGHTSHAPE, shape);
    }
}

}

// The order matters. Shaders come first because the later questions about parameters and texture
// units concern the bound program, and render states come before the zone block, which reads the
// blend mode back. BatchGroup::Draw passes false for setModelTransform, since its transforms come
// from the instances.
void Batch::Prepare(View* view, Camera* camera, bool setModelTransform, bool allowDepthWrite) const
{
    if (!vertexShader_ || !pixelShader_)
        return;
    Graphics* graphics = view->GetGraphics();
    Renderer* renderer = view->GetRenderer();
    Light* light = lightQueue_ ? lightQueue_->light_ : nullptr;

    graphics->SetShaders(vertexShader_, pixelShader_);
    if (pass_ && material_)
        SetRenderStates(graphics, renderer, camera, *this, light, allowDepthWrite);

    if (graphics->NeedParameterUpdate(SP_FRAME, nullptr))
        view->SetGlobalShaderParameters();

    const IntRect& viewport = graphics->GetViewport();
    IntVector2 viewSize(viewport.Width(), viewport.Height());
    // The viewport size is part of the identity because the G-buffer parameters depend on it: the
    // same camera drawing into another viewport must upload again. A size of 1280 by 720 adds
    // 0x02D00500.
    unsigned cameraSource = (unsigned)(size_t)camera + ((unsigned)viewSize.x_ | ((unsigned)viewSize.y_ << 16));
    if (graphics->NeedParameterUpdate(SP_CAMERA, SourceOf(cameraSource)))
    {
        view->SetCameraShaderParameters(camera);
        view->SetGBufferShaderParameters(viewSize, IntRect(0, 0, viewSize.x_, viewSize.y_));
    }

    // The transform's address is the identity, so consecutive batches pointing at the same
    // transform upload it once.
    if (setModelTransform && graphics->NeedParameterUpdate(SP_OBJECT, worldTransform_))
        SetObjectParameters(graphics, camera, *this);

    if (zone_)
    {
        BlendMode blend = graphics->GetBlendMode();
        // Additive passes add light on top of a base that already has its fog: their own fog must add nothing.
        bool fogToBlack = blend == BLEND_ADD || blend == BLEND_ADDALPHA;
        // One zone has two possible fog colours, so the top bit is shifted to tell the black
        // variant from the coloured one; otherwise an additive pass could reuse the base pass's
        // fog.
        unsigned zoneSource = (unsigned)(size_t)zone_ + (fogToBlack ? 0x80000000u : 0u);
        if (graphics->NeedParameterUpdate(SP_ZONE, SourceOf(zoneSource)))
            SetZoneParameters(graphics, camera, zone_, fogToBlack);
    }

    if (lightQueue_)
    {
        if (light)
        {
            // Programs share the light group's buffers, but what is written there depends on the program: a spot
            // light's shadow matrix only for one that samples the shadow map. A program without it (a lit
            // transparent pass) drawn first must not make the shadowed one skip the write.
            bool shadowed = lightQueue_->shadowMap_ && graphics->HasTextureUnit(TU_SHADOWMAP);
            // One byte further still lies inside this queue object, so the marked address cannot
            // equal that of another queue.
            const void* lightSource = reinterpret_cast<const char*>(lightQueue_) + (shadowed ? 1 : 0);
            if (graphics->NeedParameterUpdate(SP_LIGHT, lightSource))
                SetPixelLightParameters(graphics, renderer, camera, lightQueue_, light);
        }
        else if (!lightQueue_->vertexLights_.Empty() && graphics->HasShaderParameter(VSP_VERTEXLIGHTS) &&
                 graphics->NeedParameterUpdate(SP_LIGHT, lightQueue_))
            SetVertexLightParameters(graphics, lightQueue_->vertexLights_);
    }

    if (zone_ && graphics->HasTextureUnit(TU_ZONE))
        graphics->SetTexture(TU_ZONE, zone_->GetZoneTexture());

    if (material_)
    {
        // The hash of the values is the identity instead of the material's address, so an edited
        // material uploads again and materials with equal hashes share one upload.
        if (graphics->NeedParameterUpdate(SP_MATERIAL, SourceOf(material_->GetShaderParameterHash())))
        {
            const HashMap<StringHash, MaterialShaderParameter>& parameters = material_->GetShaderParameters();
            for (auto i = parameters.Begin(); i != parameters.End(); ++i)
                graphics->SetShaderParameter(i->first_, i->second_.value_);
        }
        const HashMap<TextureUnit, SharedPtr<Texture>>& textures = material_->GetTextures();
        for (auto i = textures.Begin(); i != textures.End(); ++i)
        {
            if (graphics->HasTextureUnit(i->first_))
                graphics->SetTexture(i->first_, i->second_.Get());
        }
    }

    // Light textures come after the material's, so on a shared unit the light's texture is the one
    // that remains.
    if (light)
        SetLightTextures(graphics, renderer, lightQueue_, light);
}

void Batch::Draw(View* view, Camera* camera, bool allowDepthWrite) const
{
    if (!geometry_ || geometry_->IsEmpty())
        return;
    Prepare(view, camera, true, allowDepthWrite);
    geometry_->Draw(view->GetGraphics());
}

// Draws all instances in one call when the buffer holds them, and otherwise one call per instance
// with the same shaders and states.
void BatchGroup::Draw(View* view, Camera* camera, bool allowDepthWrite) const
{
    if (instances_.Empty() || !geometry_ || geometry_->IsEmpty())
        return;
    Graphics* graphics = view->GetGraphics();
    Renderer* renderer = view->GetRenderer();
    VertexBuffer* instancingBuffer = renderer->GetDynamicInstancing() ? renderer->GetInstancingBuffer() : nullptr;
    Prepare(view, camera, false, allowDepthWrite);
    graphics->SetIndexBuffer(geometry_->GetIndexBuffer());

    // All three conditions are needed: a group that SetInstancingData has not placed has no range
    // in the buffer, so it takes the loop below.
    if (instancingBuffer && geometryType_ == GEOM_INSTANCED && startIndex_ != GROUP_NOT_PLACED)
    {
        // The instancing buffer is the last stream, read from this group's first element on; the geometry itself
        // is left as it is.
        PODVector<VertexBuffer*> streams;
        for (const SharedPtr<VertexBuffer>& buffer : geometry_->GetVertexBuffers())
            streams.Push(buffer.Get());
        streams.Push(instancingBuffer);
        graphics->SetVertexBuffers(streams, startIndex_);
        graphics->DrawInstanced(geometry_->GetPrimitiveType(), geometry_->GetIndexStart(),
                                geometry_->GetIndexCount(), geometry_->GetVertexStart(), geometry_->GetVertexCount(),
                                instances_.Size());
        return;
    }

    // The geometry's buffers are bound once for the whole group; between instances only the model
    // transform changes.
    graphics->SetVertexBuffers(geometry_->GetVertexBuffers());
    for (const InstanceData& instance : instances_)
    {
        if (graphics->NeedParameterUpdate(SP_OBJECT, instance.worldTransform_))
            graphics->SetShaderParameter(VSP_MODEL, *instance.worldTransform_);
        graphics->Draw(geometry_->GetPrimitiveType(), geometry_->GetIndexStart(), geometry_->GetIndexCount(),
                       geometry_->GetVertexStart(), geometry_->GetVertexCount());
    }
}

// Draws the groups before the single batches. With useLightOptimization set, scissor and stencil
// stay as the caller left them, apart from stencil marking; otherwise this function manages them
// itself.
void BatchQueue::Draw(View* view, Camera* camera, bool markToStencil, bool useLightOptimization,
                      bool allowDepthWrite) const
{
    Graphics* graphics = view->GetGraphics();
    Renderer* renderer = view->GetRenderer();
    if (!useLightOptimization)
    {
        graphics->SetScissorTest(false);
        if (!markToStencil)
            graphics->SetStencilTest(false);
    }

    for (BatchGroup* group : sortedBatchGroups_)
    {
        // The test passes for every pixel and writes the draw's light mask as the reference value,
        // so it must be set again before each draw.
        if (markToStencil)
            graphics->SetStencilTest(true, CMP_ALWAYS, OP_REF, OP_KEEP, OP_KEEP, group->lightMask_);
        group->Draw(view, camera, allowDepthWrite);
    }
    for (Batch* batch : sortedBatches_)
    {
        if (markToStencil)
            graphics->SetStencilTest(true, CMP_ALWAYS, OP_REF, OP_KEEP, OP_KEEP, batch->lightMask_);
        // A batch that adds a light can only affect pixels the light reaches, so it is confined to
        // them. A base batch must cover its whole geometry, and the scissor left by the batch
        // before it has to be switched off.
        if (!useLightOptimization)
        {
            if (batch->isBase_ || !batch->lightQueue_)
                graphics->SetScissorTest(false);
            else
                renderer->OptimizeLightByScissor(batch->lightQueue_->light_, camera);
        }
        batch->Draw(view, camera, allowDepthWrite);
    }
}

// Builds the transform from world space to a split's rectangle in the shadow map. Without a shadow
// map, split or shadow camera it returns with dest untouched.
void CalculateShadowMatrix(Matrix4& dest, LightBatchQueue* queue, unsigned split, Renderer* renderer)
{
    Texture2D* shadowMap = queue->shadowMap_;
    if (!shadowMap || split >= queue->shadowSplits_.Size() || !queue->shadowSplits_[split].shadowCamera_)
        return;
    Camera* shadowCamera = queue->shadowSplits_[split].shadowCamera_;
    const IntRect& viewport = queue->shadowSplits_[split].shadowViewport_;
    float width = (float)shadowMap->GetWidth();
    float height = (float)shadowMap->GetHeight();

    // Projected coordinates run from -1 to 1, hence the half. A 512 by 512 viewport at left 512,
    // top 0 of a 1024 map gives a scale of 0.25 and, leaving out pixelUVOffset, an offset of 0.75
    // on both axes, so x runs from 0.5 to 1. The vertical offset is taken from 1 because viewports
    // count from the top and texture coordinates from the bottom.
    Vector2 scale(0.5f * (float)viewport.Width() / width, 0.5f * (float)viewport.Height() / height);
    Vector2 offset((float)viewport.left_ / width + Graphics::pixelUVOffset.x_ / width + scale.x_,
                   1.0f - ((float)viewport.top_ / height + Graphics::pixelUVOffset.y_ / height + scale.y_));
    if (IsPCFShadowQuality(renderer->GetShadowQuality()))
    {
        offset.x_ -= 0.5f / width;
        offset.y_ -= 0.5f / height;
    }
    // The third row maps depth from -1..1 to 0..1 as z * 0.5 + 0.5.
    Matrix4 textureAdjust(scale.x_, 0.0f, 0.0f, offset.x_, 0.0f, scale.y_, 0.0f, offset.y_, 0.0f, 0.0f, 0.5f, 0.5f,
                          0.0f, 0.0f, 0.0f, 1.0f);
    dest = textureAdjust * shadowCamera->GetProjection(false) * shadowCamera->GetView();
}

void CalculateSpotMatrix(Matrix4& dest, Light* light)
{
    Node* lightNode = light->GetNode();
    // The view uses a scale of one, so scaling the light's node does not widen or narrow the cone.
    Matrix3x4 spotView = Matrix3x4(WorldPosition(lightNode), WorldRotation(lightNode), Vector3::ONE).Inverse();

    // The factor 1.005 pushes the cone's edge slightly outside the texture: a point on the edge
    // projects to 1.005, and 0.5 - 0.5 * 1.005 = -0.0025.
    float h = 1.005f / Tan(light->GetFov() * 0.5f);
    float w = h / light->GetAspectRatio();
    // The last row copies the distance along the light's axis into w, so dividing by w makes the
    // texture spread with distance.
    Matrix4 spotProjection(w, 0.0f, 0.0f, 0.0f, 0.0f, h, 0.0f, 0.0f, 0.0f, 0.0f, InverseRange(light), 0.0f, 0.0f, 0.0f,
                           1.0f, 0.0f);
    // The negative vertical scale flips the image, so the top of the cone reads the texture at
    // coordinate 0.
    Matrix4 textureAdjust(0.5f, 0.0f, 0.0f, 0.5f, 0.0f, -0.5f, 0.0f, 0.5f, 0.0f, 0.0f, 0.5f, 0.5f, 0.0f, 0.0f, 0.0f,
                          1.0f);
    dest = textureAdjust * spotProjection * spotView;
}

}
