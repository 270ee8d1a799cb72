/*
 * Projects flat decals onto the triangles of another drawable and draws them as one batch.
 * AddDecal collects the target's faces, clips them against the decal's box, welds the vertices,
 * computes texture coordinates and tangents, then evicts the oldest decals when a maximum is
 * exceeded. Changes only raise dirty flags; UpdateGeometry later resizes the buffers, fills them
 * and recomputes the skin matrices, in that order. A set is either static, with vertices in its
 * own node's space, or skinned, with vertices in the model's bind pose and indices into a shared
 * bone list. The same data can be saved to and restored from a byte buffer.
 */
#include "Rudi3R/Graphics/DecalSet.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/Tangent.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/BoundedReader.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Math/Matrix4.h"
#include "Rudi3R/Math/Sphere.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"

#include <cstddef>
#include <cstring>

namespace Rudi3R
{

namespace
{

// Results of GetUpdateGeometryType. Resizing or locking buffers asks for the main thread, while
// recomputing skin matrices touches only CPU memory and may go to a worker.
const unsigned DECAL_UPDATE_NONE = 0;
const unsigned DECAL_UPDATE_MAIN_THREAD = 1;
const unsigned DECAL_UPDATE_WORKER_THREAD = 2;
const unsigned DEFAULT_MAX_DECAL_VERTICES = 512;
const unsigned DEFAULT_MAX_DECAL_INDICES = 1024;
// Four vertices and six indices are enough for one quad.
const unsigned MIN_DECAL_VERTICES = 4;
// Indices are stored as 16-bit numbers, so they reach vertices 0 to 65535 and no more.
const unsigned MAX_DECAL_VERTICES = 65536;
const unsigned MIN_DECAL_INDICES = 6;
/// Six indices for every vertex the set may hold: far above any mask, and bounds what a script can make it allocate.
const unsigned MAX_DECAL_INDICES = 6 * MAX_DECAL_VERTICES;
/// Bytes of a stored vertex: position, normal, texture coordinate, tangent; then blend weights and indices.
const unsigned STATIC_DECAL_VERTEX_BYTES = 48;
// 68 is the 48-byte static part plus four float weights (16) and four one-byte indices (4).
const unsigned SKINNED_DECAL_VERTEX_BYTES = 68;
/// A stored decal's fixed part: timer, time to live and two one-byte counts at the least.
const unsigned MIN_STORED_DECAL_BYTES = 10;
/// A stored bone's least: an empty name, the mask and the offset matrix.
const unsigned MIN_STORED_BONE_BYTES = 2 + 48;
// Equals 2^-23, about 0.00000012. In single precision it is lost to rounding once a coordinate's
// magnitude reaches 4, so from there on WeldEquals amounts to exact equality.
const float DECAL_WELD_EPSILON = 1.0f / (1 << 23);

// UpdateBuffers and GetDecalsAttr copy DecalVertex as raw bytes, taking the first 48 for a static
// set and all 68 for a skinned one. Reordering or padding the struct would corrupt both the vertex
// buffer and the stored format.
static_assert(sizeof(DecalVertex) == SKINNED_DECAL_VERTEX_BYTES, "the vertex buffer takes DecalVertex as laid out");
static_assert(offsetof(DecalVertex, blendWeights_) == STATIC_DECAL_VERTEX_BYTES, "static vertices are the prefix");

// Compares each axis on its own with an absolute tolerance, so the match region is a tiny cube and
// not a sphere.
bool WeldEquals(const Vector3& lhs, const Vector3& rhs)
{
    return lhs.x_ + DECAL_WELD_EPSILON >= rhs.x_ && lhs.x_ - DECAL_WELD_EPSILON <= rhs.x_ &&
           lhs.y_ + DECAL_WELD_EPSILON >= rhs.y_ && lhs.y_ - DECAL_WELD_EPSILON <= rhs.y_ &&
           lhs.z_ + DECAL_WELD_EPSILON >= rhs.z_ && lhs.z_ - DECAL_WELD_EPSILON <= rhs.z_;
}

// Copies through memcpy because a vertex element may sit at an address not aligned for float.
Vector3 ReadVector3At(const unsigned char* data)
{
    float v[3];
    memcpy(v, data, sizeof(v));
    return Vector3(v[0], v[1], v[2]);
}

// Returns the point where the edge meets the plane. One distance must be negative and the other
// not, which also keeps the divisor from being zero. Texture coordinate and tangent are not
// interpolated, since AddDecal computes them after clipping.
DecalVertex ClipDecalEdge(const DecalVertex& v0, const DecalVertex& v1, float d0, float d1, bool skinned)
{
    DecalVertex ret;
    // With d0 = -1 and d1 = 3, t is -1 / -4 = 0.25: the crossing lies a quarter of the way from v0
    // to v1.
    float t = d0 / (d0 - d1);
    ret.position_ = v0.position_ + t * (v1.position_ - v0.position_);
    ret.normal_ = v0.normal_ + t * (v1.normal_ - v0.normal_);
    if (skinned)
    {
        // Weights can be blended slot by slot only when each slot names the same bone at both
        // ends. Otherwise the new vertex takes weights and indices together from the end nearer
        // the plane, because mixing them would attach a weight to the wrong bone.
        if (!memcmp(v0.blendIndices_, v1.blendIndices_, sizeof(v0.blendIndices_)))
        {
            for (unsigned k = 0; k < 4; ++k)
                ret.blendWeights_[k] = v0.blendWeights_[k] + t * (v1.blendWeights_[k] - v0.blendWeights_[k]);
            memcpy(ret.blendIndices_, v0.blendIndices_, sizeof(ret.blendIndices_));
        }
        else
        {
            const DecalVertex& nearer = Abs(d0) < Abs(d1) ? v0 : v1;
            memcpy(ret.blendWeights_, nearer.blendWeights_, sizeof(ret.blendWeights_));
            memcpy(ret.blendIndices_, nearer.blendIndices_, sizeof(ret.blendIndices_));
        }
    }
    return ret;
}

/// One polygon against one plane (inside at distance >= 0), with the closing edge from the last vertex to the first.
void ClipDecalPolygon(PODVector<DecalVertex>& dest, const PODVector<DecalVertex>& src, const Plane& plane, bool skinned)
{
    // dest is emptied first, so it must not be the same vector as src.
    dest.Clear();
    if (src.Empty())
        return;
    // Starting at distance 0 counts as inside, so the first vertex never produces a crossing here;
    // the edge that leads into it is handled after the loop.
    unsigned last = 0;
    float lastDistance = 0.0f;
    for (unsigned i = 0; i < src.Size(); ++i)
    {
        float distance = plane.Distance(src[i].position_);
        if (distance >= 0.0f)
        {
            if (lastDistance < 0.0f)
                dest.Push(ClipDecalEdge(src[last], src[i], lastDistance, distance, skinned));
            dest.Push(src[i]);
        }
        else if (lastDistance >= 0.0f && i != 0)
            dest.Push(ClipDecalEdge(src[last], src[i], lastDistance, distance, skinned));
        last = i;
        lastDistance = distance;
    }
    // Closes the loop. For a triangle with distances 1, 1 and -1, the loop emits the first two
    // vertices and the crossing between the second and third, and this step adds the crossing
    // between the third and first: four vertices in all.
    float firstDistance = plane.Distance(src[0].position_);
    if ((lastDistance < 0.0f) != (firstDistance < 0.0f))
        dest.Push(ClipDecalEdge(src[last], src[0], lastDistance, firstDistance, skinned));
}

double LerpDouble(double a, double b, double t)
{
    return a * (1.0 - t) + b * t;
}

/// The "Decals" buffer as a named stream, so a refusal names what it refused.
class DecalsBuffer : public MemoryBuffer
{
public:
    explicit DecalsBuffer(const PODVector<unsigned char>& data) : MemoryBuffer(data) {}
    const String& GetName() const override
    {
        // GetName returns a reference, so the string has to outlive the call.
        static const String name("Decals");
        return name;
    }
};

/// The world box of one bone as the set's skinned bounds count it (none without a box or sphere).
bool BoneWorldBox(const Bone& bone, BoundingBox& box)
{
    Node* node = bone.node_;
    if (!node)
        return false;
    // The box is tested first, so a bone that carries both flags contributes its box alone. When
    // the result is false, box is left as the caller passed it.
    if (bone.collisionMask_ & BONECOLLISION_BOX)
    {
        box = bone.boundingBox_.Transformed(node->GetWorldTransform());
        return true;
    }
    if (bone.collisionMask_ & BONECOLLISION_SPHERE)
    {
        box = BoundingBox(Sphere(node->GetWorldPosition(), bone.radius_ * 0.5f));
        return true;
    }
    return false;
}

}

// Leaves the texture coordinate and tangent to CalculateUVs and GenerateTangents, which run once
// the final vertices are known.
DecalVertex::DecalVertex(const Vector3& position, const Vector3& normal, const float* blendWeights,
                         const unsigned char* blendIndices)
    : position_(position), normal_(normal)
{
    memcpy(blendWeights_, blendWeights, sizeof(blendWeights_));
    memcpy(blendIndices_, blendIndices, sizeof(blendIndices_));
}

// Appends one index, reusing the first stored vertex with a matching position and normal. Blend
// data is not compared, so the weights of the vertex stored first are kept. The search is linear
// in the decal's vertex count. The index fits 16 bits while the decal holds at most 65536
// vertices; AddDecal refuses a decal that grows past the maximum.
void Decal::AddVertex(const DecalVertex& vertex)
{
    for (unsigned i = 0; i < vertices_.Size(); ++i)
    {
        if (WeldEquals(vertex.position_, vertices_[i].position_) && WeldEquals(vertex.normal_, vertices_[i].normal_))
        {
            indices_.Push((unsigned short)i);
            return;
        }
    }
    indices_.Push((unsigned short)vertices_.Size());
    vertices_.Push(vertex);
}

// Covers the positions as they are now, so it has to run after TransformVertices or after the
// vertices are read from storage.
void Decal::CalculateBoundingBox()
{
    boundingBox_.Clear();
    for (const DecalVertex& vertex : vertices_)
        boundingBox_.Merge(vertex.position_);
}

// Both buffer flags start raised, so the first UpdateGeometry gives the buffers their size and
// layout before anything is written to them.
DecalSet::DecalSet(Context* context)
    : Drawable(context, DRAWABLE_GEOMETRY), geometry_(new Geometry(context)), vertexBuffer_(new VertexBuffer(context)),
      indexBuffer_(new IndexBuffer(context)), numVertices_(0), numIndices_(0),
      maxVertices_(DEFAULT_MAX_DECAL_VERTICES), maxIndices_(DEFAULT_MAX_DECAL_INDICES), skinned_(false),
      bufferSizeDirty_(true), buffersDirty_(true), boundingBoxDirty_(true), skinningDirty_(false),
      assignBonesPending_(false), subscribed_(false)
{
    // Only the index buffer is attached here. The vertex buffer follows in UpdateBufferSize, once
    // its element layout is known to be static or skinned.
    geometry_->SetIndexBuffer(indexBuffer_);
    batches_.Resize(1);
    batches_[0].geometry_ = geometry_;
    batches_[0].geometryType_ = GEOM_STATIC_NOINSTANCING;
}

DecalSet::~DecalSet() = default;

void DecalSet::RegisterObject(Context* context)
{
    using ClassName = DecalSet;
    context->RegisterFactory<DecalSet>("Geometry");

    RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Material", GetMaterialAttr, SetMaterialAttr, ResourceRef,
                                    ResourceRef(Material::GetTypeStatic()), AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Max Vertices", GetMaxVertices, SetMaxVertices, unsigned, DEFAULT_MAX_DECAL_VERTICES,
                              AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Max Indices", GetMaxIndices, SetMaxIndices, unsigned, DEFAULT_MAX_DECAL_INDICES,
                              AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Can Be Occluded", IsOccludee, SetOccludee, bool, true, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Draw Distance", GetDrawDistance, SetDrawDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_COPY_BASE_ATTRIBUTES(Drawable);
    // Registered after the two maxima on purpose: ReadDecals refuses a buffer whose totals exceed
    // the maxima in force at that moment, so a large set would be rejected if the defaults of 512
    // and 1024 still applied.
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Decals", GetDecalsAttr, SetDecalsAttr, PODVector<unsigned char>,
                                    Variant::emptyBuffer, AM_FILE | AM_NOEDIT);
}

// Bones read from storage carry names only. They are matched to nodes here and not in
// SetDecalsAttr, so that the node hierarchy can be in place first.
void DecalSet::ApplyAttributes()
{
    if (assignBonesPending_)
        AssignBoneNodes();
}

// Disabling the set ends its subscription to the scene update, so decal timers stand still until
// it is enabled again.
void DecalSet::OnSetEnabled()
{
    Drawable::OnSetEnabled();
    UpdateEventSubscription(true);
}

// Deliberately adds no result, so rays pass through decals.
void DecalSet::ProcessRayQuery(const RayOctreeQuery& /*query*/, PODVector<RayQueryResult>& /*results*/)
{
}

void DecalSet::UpdateBatches(const FrameInfo& frame)
{
    const BoundingBox& worldBoundingBox = GetWorldBoundingBox();
    distance_ = frame.camera_->GetDistance(worldBoundingBox.Center());
    float scale = worldBoundingBox.Size().DotProduct(DOT_SCALE);
    lodDistance_ = frame.camera_->GetLodDistance(distance_, scale, lodBias_);
    batches_[0].distance_ = distance_;
    // For a skinned set the batch refers to skinMatrices_ as arranged by UpdateBatch, and must not
    // be redirected to the node's transform.
    if (!skinned_)
        batches_[0].worldTransform_ = &node_->GetWorldTransform();
}

// The order matters: UpdateBufferSize raises buffersDirty_, so a resize is followed by a refill in
// the same call.
void DecalSet::UpdateGeometry(const FrameInfo& /*frame*/)
{
    if (bufferSizeDirty_)
        UpdateBufferSize();
    if (buffersDirty_ || vertexBuffer_->IsDataLost() || indexBuffer_->IsDataLost())
        UpdateBuffers();
    if (skinningDirty_)
        UpdateSkinning();
}

// Main thread work is tested first because UpdateGeometry does everything pending in one call; if
// a buffer refill and skinning are both due, the whole call must run where buffers may be locked.
unsigned DecalSet::GetUpdateGeometryType()
{
    if (buffersDirty_ || bufferSizeDirty_ || vertexBuffer_->IsDataLost() || indexBuffer_->IsDataLost())
        return DECAL_UPDATE_MAIN_THREAD;
    if (skinningDirty_)
        return DECAL_UPDATE_WORKER_THREAD;
    return DECAL_UPDATE_NONE;
}

void DecalSet::SetMaterial(Material* material)
{
    batches_[0].material_ = material;
    MarkNetworkUpdate();
}

void DecalSet::SetMaxVertices(unsigned num)
{
    // Out-of-range values are clamped here, whereas SetMaxIndices refuses those above its limit.
    num = Clamp(num, MIN_DECAL_VERTICES, MAX_DECAL_VERTICES);
    if (num == maxVertices_)
        return;
    bufferSizeDirty_ = true;
    maxVertices_ = num;
    // The new maximum is already stored, so the oldest decals go one at a time until the rest fit.
    // With two decals of 200 vertices, lowering the maximum to 300 removes the first and leaves
    // 200.
    while (decals_.Size() && numVertices_ > maxVertices_)
        RemoveDecals(1);
    MarkNetworkUpdate();
}

void DecalSet::SetMaxIndices(unsigned num)
{
    // A value above the limit is logged and leaves the old maximum in place; one below the minimum
    // is raised to it.
    if (num > MAX_DECAL_INDICES)
    {
        RUDI3R_LOGERROR("Max decal indices " + String(num) + " refused, at most " + String(MAX_DECAL_INDICES));
        return;
    }
    if (num < MIN_DECAL_INDICES)
        num = MIN_DECAL_INDICES;
    if (num == maxIndices_)
        return;
    bufferSizeDirty_ = true;
    maxIndices_ = num;
    while (decals_.Size() && numIndices_ > maxIndices_)
        RemoveDecals(1);
    MarkNetworkUpdate();
}

// Returns true when the decal was added, and also when its box catches no geometry at all. It
// returns false without a node, graphics subsystem or usable target, or when the decal alone
// exceeds a maximum. A subGeometry past the target's batches means all of them.
bool DecalSet::AddDecal(Drawable* target, const Vector3& worldPosition, const Quaternion& worldRotation, float size,
                        float aspectRatio, float depth, const Vector2& topLeftUV, const Vector2& bottomRightUV,
                        float timeToLive, float normalCutoff, unsigned subGeometry)
{
    if (!node_ || !GetSubsystem<Graphics>())
        return false;
    if (!target || !target->GetNode())
    {
        RUDI3R_LOGERROR("Null target drawable for decal");
        return false;
    }

    AnimatedModel* animatedModel = target->IsInstanceOf<AnimatedModel>() ? static_cast<AnimatedModel*>(target)
                                                                         : nullptr;
    bool skinned = animatedModel != nullptr;
    // Static and skinned vertices differ in size and in coordinate space, and the set has a single
    // vertex buffer, so changing the kind of target discards all existing decals.
    if (skinned != skinned_)
    {
        RemoveAllDecals();
        bufferSizeDirty_ = true;
        skinned_ = skinned;
    }

    // Moves the box's start back by half the depth, which centres the box on worldPosition. With a
    // depth of 2 it begins 1 unit in front of the point and ends 1 unit behind it.
    Vector3 adjustedWorldPosition = worldPosition - 0.5f * depth * (worldRotation * Vector3::FORWARD);
    Matrix3x4 targetTransform = target->GetNode()->GetWorldTransform().Inverse();

    if (animatedModel)
    {
        // Picks the largest bone whose collision shape touches a sphere around the decal. The
        // whole decal is projected in that one bone's space, even if its faces are weighted to
        // several bones.
        const Bone* bestBone = nullptr;
        float bestSize = 0.0f;
        for (const Bone& bone : animatedModel->GetSkeleton().GetBones())
        {
            Node* boneNode = bone.node_;
            if (!boneNode || !bone.collisionMask_)
                continue;
            // The test runs in the bone's own space, so the position goes through the inverse bone
            // transform and the radius is divided by the length of the bone's scale vector.
            Sphere decalSphere(boneNode->GetWorldTransform().Inverse() * worldPosition,
                               0.5f * size / boneNode->GetWorldScale().Length());
            if (bone.collisionMask_ & BONECOLLISION_BOX)
            {
                float boneSize = bone.boundingBox_.HalfSize().Length();
                if (bone.boundingBox_.IsInside(decalSphere) != OUTSIDE && boneSize > bestSize)
                {
                    bestBone = &bone;
                    bestSize = boneSize;
                }
            }
            else if (bone.collisionMask_ & BONECOLLISION_SPHERE)
            {
                if (decalSphere.center_.Length() < decalSphere.radius_ + bone.radius_ && bone.radius_ > bestSize)
                {
                    bestBone = &bone;
                    bestSize = bone.radius_;
                }
            }
        }
        // World transform times offset matrix carries a bind pose vertex to the world, so its
        // inverse brings the decal back to the bind pose, where the model's vertex data lives. If
        // no bone was touched, the target node's transform stays in use.
        if (bestBone)
            targetTransform = (bestBone->node_->GetWorldTransform() * bestBone->offsetMatrix_).Inverse();
    }

    // Places the box in the space of the target's vertices, so faces can be culled and clipped
    // without transforming them first.
    Matrix3x4 frustumTransform =
        targetTransform * Matrix3x4(adjustedWorldPosition, worldRotation, Vector3::ONE);
    Frustum decalFrustum;
    decalFrustum.DefineOrtho(size, aspectRatio, 1.0f, 0.0f, depth, frustumTransform);
    // The zero fourth component keeps translation out of the direction. The normal points back
    // towards the side the decal is projected from, so surfaces facing that side give a positive
    // dot product in GetFace.
    Vector3 decalNormal = (targetTransform * Vector4(worldRotation * Vector3::BACK, 0.0f)).Normalized();

    // The decal joins the list before it is known to be valid. Each early exit below must take it
    // off again, and the vertex and index totals are raised only after the last of them.
    decals_.Push(Decal());
    Decal& newDecal = decals_.Back();
    newDecal.timeToLive_ = timeToLive;

    Vector<PODVector<DecalVertex>> faces;
    unsigned numBatches = target->GetBatches().Size();
    if (subGeometry < numBatches)
        GetFaces(faces, target, subGeometry, decalFrustum, decalNormal, normalCutoff);
    else
    {
        for (unsigned i = 0; i < numBatches; ++i)
            GetFaces(faces, target, i, decalFrustum, decalNormal, normalCutoff);
    }

    // Scratch polygon reused for each clip. Swapping hands the result to the face and keeps the
    // old storage for the next one. Faces that are clipped away stay in the list as empty entries.
    PODVector<DecalVertex> clipped;
    for (unsigned plane = 0; plane < NUM_FRUSTUM_PLANES; ++plane)
    {
        for (PODVector<DecalVertex>& face : faces)
        {
            if (face.Empty())
                continue;
            ClipDecalPolygon(clipped, face, decalFrustum.planes_[plane], skinned_);
            face.Swap(clipped);
        }
    }

    // Welding searches the decal's vertices, so stop once past the maximum: such a decal is refused below anyway, and
    // a huge box over a dense target cannot turn the search quadratic in its whole face count.
    for (const PODVector<DecalVertex>& face : faces)
    {
        // Cuts each convex polygon into a fan around its first corner. Four corners give triangles
        // 0-1-2 and 0-2-3: six indices but only four vertices, as AddVertex welds the shared ones.
        // Faces with fewer than three corners add nothing.
        for (unsigned j = 2; j < face.Size() && newDecal.vertices_.Size() <= maxVertices_; ++j)
        {
            newDecal.AddVertex(face[0]);
            newDecal.AddVertex(face[j - 1]);
            newDecal.AddVertex(face[j]);
        }
        if (newDecal.vertices_.Size() > maxVertices_)
            break;
    }

    // Missing all geometry counts as success: nothing is added, and nothing is reported.
    if (newDecal.vertices_.Empty())
    {
        decals_.PopBack();
        return true;
    }
    if (newDecal.vertices_.Size() > maxVertices_)
    {
        RUDI3R_LOGWARNING("Can not add decal, vertex count " + String(newDecal.vertices_.Size()) +
                          " exceeds maximum " + String(maxVertices_));
        decals_.PopBack();
        return false;
    }
    if (newDecal.indices_.Size() > maxIndices_)
    {
        RUDI3R_LOGWARNING("Can not add decal, index count " + String(newDecal.indices_.Size()) +
                          " exceeds maximum " + String(maxIndices_));
        decals_.PopBack();
        return false;
    }

    // Must come before TransformVertices, because the inverse of frustumTransform expects
    // positions in the target's space.
    CalculateUVs(newDecal, frustumTransform.Inverse(), size, aspectRatio, depth, topLeftUV, bottomRightUV);
    // Static vertices move from the target's space to that of the set's own node. Skinned ones
    // stay in the bind pose, since the skin matrices take them to the world.
    TransformVertices(newDecal, skinned_ ? Matrix3x4::IDENTITY
                                         : node_->GetWorldTransform().Inverse() *
                                               target->GetNode()->GetWorldTransform());
    // Needs the final normals and texture coordinates, so it follows both steps above.
    GenerateTangents(&newDecal.vertices_[0], sizeof(DecalVertex), &newDecal.indices_[0], sizeof(unsigned short), 0,
                     newDecal.indices_.Size(), offsetof(DecalVertex, normal_), offsetof(DecalVertex, texCoord_),
                     offsetof(DecalVertex, tangent_));
    newDecal.CalculateBoundingBox();
    unsigned newVertices = newDecal.vertices_.Size();
    numVertices_ += newVertices;
    numIndices_ += newDecal.indices_.Size();

    // Evicts from the oldest end. The new decal is the last in the list and fits within both
    // maxima by itself, so the loop stops before reaching it.
    while (decals_.Size() && (numVertices_ > maxVertices_ || numIndices_ > maxIndices_))
        RemoveDecals(1);

    RUDI3R_LOGDEBUG("Added decal with " + String(newVertices) + " vertices");

    // The new decal is already known to have a limited life, so there is no need to scan the
    // others.
    if (timeToLive > 0.0f && !subscribed_)
        UpdateEventSubscription(false);
    MarkDecalsDirty();
    return true;
}

// Removes from the front, where the oldest decals are, and stops early if the list runs out.
void DecalSet::RemoveDecals(unsigned num)
{
    while (num-- && decals_.Size())
        RemoveDecal(decals_.Begin());
}

void DecalSet::RemoveAllDecals()
{
    if (!decals_.Empty())
    {
        decals_.Clear();
        numVertices_ = 0;
        numIndices_ = 0;
        MarkDecalsDirty();
    }
    // Bones are released only when the whole list goes. Removing single decals leaves bones_
    // alone, since the blend indices of the remaining vertices are positions in it.
    for (Bone& bone : bones_)
    {
        if (Node* boneNode = bone.node_)
            boneNode->RemoveListener(this);
    }
    bones_.Clear();
    skinMatrices_.Clear();
    // The batch may still point into the matrices just cleared, so it is set back to the node's
    // transform.
    UpdateBatch();
}

Material* DecalSet::GetMaterial() const
{
    return batches_[0].material_;
}

void DecalSet::SetMaterialAttr(const ResourceRef& value)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    // An empty name, or a missing cache, clears the material.
    SetMaterial(cache && !value.name_.Empty() ? cache->GetResource<Material>(value.name_) : nullptr);
}

ResourceRef DecalSet::GetMaterialAttr() const
{
    Material* material = GetMaterial();
    return ResourceRef(Material::GetTypeStatic(), material ? material->GetName() : String::EMPTY);
}

void DecalSet::SetDecalsAttr(const PODVector<unsigned char>& value)
{
    if (value.Empty())
    {
        RemoveAllDecals();
        return;
    }

    // Everything is read into locals first, so the members change only after the whole buffer has
    // been accepted.
    List<Decal> decals;
    Vector<Bone> bones;
    bool skinned = false;
    // A damaged buffer replaces nothing: the set keeps what it held.
    if (!ReadDecals(value, decals, bones, skinned))
        return;

    // Runs before the new values are stored: it zeroes the totals that are summed again below and
    // detaches this set from the nodes of the old bones.
    RemoveAllDecals();
    skinned_ = skinned;
    decals_ = decals;
    for (const Decal& decal : decals_)
    {
        numVertices_ += decal.vertices_.Size();
        numIndices_ += decal.indices_.Size();
    }
    if (skinned_)
    {
        bones_ = bones;
        // Sized before UpdateBatch, which chooses skinned drawing by whether there are matrices
        // and stores a pointer to the first one. The matrices get their values in UpdateSkinning.
        skinMatrices_.Resize(bones_.Size());
        assignBonesPending_ = true;
        skinningDirty_ = true;
    }

    UpdateEventSubscription(true);
    UpdateBatch();
    MarkDecalsDirty();
    // The restored set may be of the other kind, which changes the vertex layout, so the buffers
    // are set up anew and not just refilled.
    bufferSizeDirty_ = true;
}

// Reads the skinned flag, the decals and, for a skinned set, the bones, in the order GetDecalsAttr
// writes them. Members are not touched; on false the output arguments may be partly filled and
// should be dropped.
bool DecalSet::ReadDecals(const PODVector<unsigned char>& value, List<Decal>& decals, Vector<Bone>& bones,
                          bool& skinned) const
{
    DecalsBuffer buffer(value);
    BoundedReader reader(buffer, LOG_WARNING);
    skinned = reader.UByte("skinned flag") != 0;
    const unsigned vertexBytes = skinned ? SKINNED_DECAL_VERTEX_BYTES : STATIC_DECAL_VERTEX_BYTES;
    unsigned numDecals = reader.VLECount(MIN_STORED_DECAL_BYTES, "decal count");
    // 64-bit sums, so large stored counts cannot wrap around and slip under the maxima.
    unsigned long long totalVertices = 0, totalIndices = 0;
    // Bones are stored after the decals, so the highest blend index is remembered here and
    // compared with the bone count once that is known.
    unsigned char largestBlendIndex = 0;

    for (unsigned d = 0; d < numDecals && !reader.Failed(); ++d)
    {
        decals.Push(Decal());
        Decal& decal = decals.Back();
        decal.timer_ = reader.Float("timer");
        decal.timeToLive_ = reader.Float("time to live");
        unsigned numVertices = reader.VLE("vertex count");
        unsigned numIndices = reader.VLE("index count");
        // Checks that the bytes are really there before anything is allocated for them. A static
        // decal of 4 vertices and 6 indices needs 4 x 48 + 6 x 2 = 204 bytes.
        if (reader.Failed() || !reader.Has((unsigned long long)numVertices * vertexBytes +
                                               (unsigned long long)numIndices * sizeof(unsigned short),
                                           "decal"))
            break;
        totalVertices += numVertices;
        totalIndices += numIndices;
        if (totalVertices > maxVertices_ || totalIndices > maxIndices_)
            return reader.Refuse("totals of " + String((unsigned)totalVertices) + " vertices and " +
                                 String((unsigned)totalIndices) + " indices exceed the maxima " +
                                 String(maxVertices_) + " and " + String(maxIndices_));

        decal.vertices_.Resize(numVertices);
        for (DecalVertex& vertex : decal.vertices_)
        {
            // Twelve floats make up the 48-byte static part: position 3, normal 3, texture
            // coordinate 2, tangent 4.
            float fields[12];
            reader.Bytes(fields, sizeof(fields), "vertex");
            vertex.position_ = Vector3(fields[0], fields[1], fields[2]);
            vertex.normal_ = Vector3(fields[3], fields[4], fields[5]);
            vertex.texCoord_ = Vector2(fields[6], fields[7]);
            vertex.tangent_ = Vector4(fields[8], fields[9], fields[10], fields[11]);
            if (skinned)
            {
                reader.Bytes(vertex.blendWeights_, sizeof(vertex.blendWeights_), "blend weights");
                reader.Bytes(vertex.blendIndices_, sizeof(vertex.blendIndices_), "blend indices");
                for (unsigned char index : vertex.blendIndices_)
                    largestBlendIndex = Max(largestBlendIndex, index);
            }
        }
        decal.indices_.Resize(numIndices);
        if (numIndices)
            reader.Bytes(&decal.indices_[0], numIndices * sizeof(unsigned short), "indices");
        for (unsigned short index : decal.indices_)
        {
            // Indices are local to their decal, so the bound is this decal's own vertex count and
            // not the running total.
            if (index >= numVertices)
                return reader.Refuse("decal " + String(d) + " has index " + String(index) + " past its " +
                                     String(numVertices) + " vertices");
        }
        decal.CalculateBoundingBox();
    }

    if (skinned && !reader.Failed())
    {
        unsigned numBones = reader.VLECount(MIN_STORED_BONE_BYTES, "bone count");
        if (numBones > Graphics::GetMaxBones())
            return reader.Refuse(String(numBones) + " bones exceed the maximum " + String(Graphics::GetMaxBones()));
        bones.Resize(numBones);
        for (Bone& bone : bones)
        {
            bone.name_ = reader.ReadString("bone name");
            bone.nameHash_ = bone.name_;
            bone.collisionMask_ = reader.UByte("collision mask");
            if (bone.collisionMask_ & BONECOLLISION_SPHERE)
                bone.radius_ = reader.Float("bone radius");
            if (bone.collisionMask_ & BONECOLLISION_BOX)
                bone.boundingBox_ = reader.ReadBoundingBox("bone box");
            bone.offsetMatrix_ = reader.ReadMatrix3x4("offset matrix");
        }
        // Blend index 0 stands for "no bone" under a zero weight, so a set without bones may still hold it.
        if (!reader.Failed() && largestBlendIndex >= Max(numBones, 1u))
            return reader.Refuse("blend index " + String((unsigned)largestBlendIndex) + " past the " +
                                 String(numBones) + " bones");
    }

    // Leftover bytes mean the contents do not match the layout, so the buffer is refused even
    // though every field could be read.
    if (!reader.Failed() && !reader.IsEof())
        reader.Refuse(String(reader.GetRemaining()) + " bytes follow the decals");
    return !reader.Failed();
}

// Writes the layout ReadDecals expects, so a change to one needs the same change in the other.
// Timers are stored too, which lets a restored decal continue its remaining life.
PODVector<unsigned char> DecalSet::GetDecalsAttr() const
{
    VectorBuffer ret;
    ret.WriteUByte(skinned_ ? 1 : 0);
    ret.WriteVLE(decals_.Size());
    // A static set writes just the first 48 bytes of each vertex, leaving out the blend fields.
    const unsigned vertexBytes = skinned_ ? SKINNED_DECAL_VERTEX_BYTES : STATIC_DECAL_VERTEX_BYTES;
    for (const Decal& decal : decals_)
    {
        ret.WriteFloat(decal.timer_);
        ret.WriteFloat(decal.timeToLive_);
        ret.WriteVLE(decal.vertices_.Size());
        ret.WriteVLE(decal.indices_.Size());
        for (const DecalVertex& vertex : decal.vertices_)
            ret.Write(&vertex, vertexBytes);
        if (decal.indices_.Size())
            ret.Write(&decal.indices_[0], decal.indices_.Size() * sizeof(unsigned short));
    }
    if (skinned_)
    {
        ret.WriteVLE(bones_.Size());
        for (const Bone& bone : bones_)
        {
            ret.WriteString(bone.name_);
            ret.WriteUByte(bone.collisionMask_);
            // The radius and box are written only when the mask announces them, and the reader
            // uses the same mask to know which follow.
            if (bone.collisionMask_ & BONECOLLISION_SPHERE)
                ret.WriteFloat(bone.radius_);
            if (bone.collisionMask_ & BONECOLLISION_BOX)
                ret.WriteBoundingBox(bone.boundingBox_);
            ret.WriteMatrix3x4(bone.offsetMatrix_);
        }
    }
    return ret.GetBuffer();
}

void DecalSet::OnWorldBoundingBoxUpdate()
{
    if (!skinned_)
    {
        if (boundingBoxDirty_)
            CalculateBoundingBox();
        worldBoundingBox_ = boundingBox_.Transformed(node_->GetWorldTransform());
        return;
    }
    // A skinned set is bounded by its bones' shapes, because its vertices are in the bind pose and
    // do not show where the mesh is now. Bones without a node or collision shape add nothing.
    BoundingBox worldBox;
    for (const Bone& bone : bones_)
    {
        BoundingBox boneBox;
        if (BoneWorldBox(bone, boneBox))
            worldBox.Merge(boneBox);
    }
    worldBoundingBox_ = worldBox;
}

// The set also listens to the nodes of its bones, so a moving bone as well as the set's own node
// calls for new skin matrices.
void DecalSet::OnMarkedDirty(Node* node)
{
    Drawable::OnMarkedDirty(node);
    if (skinned_)
        skinningDirty_ = true;
}

// Feeds each triangle of one target geometry to GetFace, using the CPU copies of the buffers at
// LOD level 0. Geometry that is not a plain triangle list is skipped.
void DecalSet::GetFaces(Vector<PODVector<DecalVertex>>& faces, Drawable* target, unsigned batchIndex,
                        const Frustum& frustum, const Vector3& decalNormal, float normalCutoff)
{
    Geometry* geometry = target->GetLodGeometry(batchIndex, 0);
    if (!geometry || geometry->GetPrimitiveType() != TRIANGLE_LIST)
        return;

    const unsigned char* positionData = nullptr;
    const unsigned char* normalData = nullptr;
    const unsigned char* skinningData = nullptr;
    const unsigned char* indexData = nullptr;
    unsigned positionStride = 0, normalStride = 0, skinningStride = 0, indexStride = 0;
    // Vertices every source buffer holds: a damaged model's indices past them give no face.
    unsigned vertexLimit = M_MAX_UNSIGNED;

    // Stays unlimited without shadowed indices; otherwise a draw range longer than the index
    // buffer is cut to what the buffer holds.
    unsigned indexLimit = M_MAX_UNSIGNED;
    if (IndexBuffer* ib = geometry->GetIndexBuffer())
    {
        indexData = ib->GetShadowData();
        if (indexData)
        {
            indexStride = ib->GetIndexSize();
            indexLimit = ib->GetIndexCount();
        }
    }

    // Positions, normals and skinning data may live in different vertex buffers, so each gets its
    // own pointer and stride. Buffers with none of the three do not affect vertexLimit, as nothing
    // is read from them.
    for (unsigned i = 0; i < geometry->GetNumVertexBuffers(); ++i)
    {
        VertexBuffer* vb = geometry->GetVertexBuffer(i);
        if (!vb || !vb->GetShadowData())
            continue;
        unsigned char* data = vb->GetShadowData();
        unsigned mask = vb->GetElementMask();
        if (mask & (MASK_POSITION | MASK_NORMAL | MASK_BLENDWEIGHTS))
            vertexLimit = Min(vertexLimit, vb->GetVertexCount());
        if (mask & MASK_POSITION)
        {
            positionData = data;
            positionStride = vb->GetVertexSize();
        }
        if (mask & MASK_NORMAL)
        {
            normalData = data + vb->GetElementOffset(SEM_NORMAL);
            normalStride = vb->GetVertexSize();
        }
        if (mask & MASK_BLENDWEIGHTS)
        {
            skinningData = data + vb->GetElementOffset(SEM_BLENDWEIGHTS);
            skinningStride = vb->GetVertexSize();
        }
    }

    // Falls back to raw data when no buffer has shadowed positions. If no shadowed buffer supplied
    // normals either, normalData stays null and GetFace derives a normal from the triangle.
    if (!positionData)
    {
        const unsigned char* rawVertexData = nullptr;
        const unsigned char* rawIndexData = nullptr;
        unsigned rawVertexSize = 0, rawIndexSize = 0;
        const PODVector<VertexElement>* elements = nullptr;
        geometry->GetRawData(rawVertexData, rawVertexSize, rawIndexData, rawIndexSize, elements);
        if (!rawVertexData)
        {
            RUDI3R_LOGWARNING("Can not add decal, target drawable has no CPU-side geometry data");
            return;
        }
        positionData = rawVertexData;
        positionStride = rawVertexSize;
        indexData = rawIndexData;
        indexStride = rawIndexData ? rawIndexSize : 0;
        indexLimit = M_MAX_UNSIGNED;
    }

    if (indexData)
    {
        unsigned start = geometry->GetIndexStart();
        // Added in 64 bits so that start plus count cannot wrap before it is cut to indexLimit.
        unsigned end = (unsigned)Min((unsigned long long)start + geometry->GetIndexCount(),
                                     (unsigned long long)indexLimit);
        // Leaves out an incomplete last triangle: with a start of 0 and an end of 8, triangles
        // begin at 0 and 3, and indices 6 and 7 are ignored.
        for (unsigned i = start; i + 2 < end; i += 3)
        {
            unsigned idx[3];
            for (unsigned k = 0; k < 3; ++k)
            {
                if (indexStride == 2)
                {
                    unsigned short value;
                    memcpy(&value, indexData + (size_t)(i + k) * 2, 2);
                    idx[k] = value;
                }
                else
                {
                    memcpy(&idx[k], indexData + (size_t)(i + k) * 4, 4);
                }
            }
            if (idx[0] >= vertexLimit || idx[1] >= vertexLimit || idx[2] >= vertexLimit)
                continue;
            GetFace(faces, target, batchIndex, idx[0], idx[1], idx[2], positionData, normalData, skinningData,
                    positionStride, normalStride, skinningStride, frustum, decalNormal, normalCutoff);
        }
    }
    else
    {
        // Without indices, each three consecutive vertices form a triangle.
        unsigned start = geometry->GetVertexStart();
        unsigned end = Min(start + geometry->GetVertexCount(), vertexLimit);
        for (unsigned i = start; i + 2 < end; i += 3)
            GetFace(faces, target, batchIndex, i, i + 1, i + 2, positionData, normalData, skinningData,
                    positionStride, normalStride, skinningStride, frustum, decalNormal, normalCutoff);
    }
}

// Appends the triangle to faces if it faces the decal and may touch its box. Cutting to the exact
// box is left to the clipping in AddDecal.
void DecalSet::GetFace(Vector<PODVector<DecalVertex>>& faces, Drawable* target, unsigned batchIndex, unsigned i0,
                       unsigned i1, unsigned i2, const unsigned char* positionData, const unsigned char* normalData,
                       const unsigned char* skinningData, unsigned positionStride, unsigned normalStride,
                       unsigned skinningStride, const Frustum& frustum, const Vector3& decalNormal,
                       float normalCutoff)
{
    const bool hasSkinning = skinned_ && skinningData;
    const unsigned corners[3] = {i0, i1, i2};
    Vector3 positions[3], normals[3];
    for (unsigned k = 0; k < 3; ++k)
        positions[k] = ReadVector3At(positionData + (size_t)corners[k] * positionStride);
    if (normalData)
    {
        for (unsigned k = 0; k < 3; ++k)
            normals[k] = ReadVector3At(normalData + (size_t)corners[k] * normalStride);
    }
    else
    {
        // Without stored normals, all three corners share the triangle's geometric normal, whose
        // direction follows from the winding order.
        Vector3 faceNormal = (positions[1] - positions[0]).CrossProduct(positions[2] - positions[0]).Normalized();
        normals[0] = normals[1] = normals[2] = faceNormal;
    }

    // The averaged normal is not normalised again, so corners that point in different directions
    // lower the result. With a cutoff of 0.1, a surface edge-on to the decal scores 0 and is
    // dropped.
    if (normalCutoff > decalNormal.DotProduct((normals[0] + normals[1] + normals[2]) / 3.0f))
        return;
    // Rejects only triangles with all corners outside the same plane. One that passes may still
    // lie outside the box, and clipping then reduces it to an empty polygon.
    for (const Plane& plane : frustum.planes_)
    {
        if (plane.Distance(positions[0]) < 0.0f && plane.Distance(positions[1]) < 0.0f &&
            plane.Distance(positions[2]) < 0.0f)
            return;
    }

    // The entry is added before its bones are resolved. If GetBones fails, it stays empty, and
    // AddDecal skips empty faces.
    faces.Resize(faces.Size() + 1);
    PODVector<DecalVertex>& face = faces.Back();
    if (!hasSkinning)
    {
        for (unsigned k = 0; k < 3; ++k)
            face.Push(DecalVertex(positions[k], normals[k]));
        return;
    }

    float weights[3][4];
    unsigned char modelIndices[3][4], setIndices[3][4];
    for (unsigned k = 0; k < 3; ++k)
    {
        const unsigned char* at = skinningData + (size_t)corners[k] * skinningStride;
        // Relies on the four blend indices following directly after the four float weights in the
        // vertex.
        memcpy(weights[k], at, sizeof(weights[k]));
        memcpy(modelIndices[k], at + sizeof(weights[k]), sizeof(modelIndices[k]));
        if (!GetBones(target, batchIndex, weights[k], modelIndices[k], setIndices[k]))
            return;
    }
    for (unsigned k = 0; k < 3; ++k)
        face.Push(DecalVertex(positions[k], normals[k], weights[k], setIndices[k]));
}

// Translates one vertex's blend indices from the model's numbering to positions in bones_, adding
// bones the set does not hold yet. Returns false for an index without a bone or when the list is
// full.
bool DecalSet::GetBones(Drawable* target, unsigned batchIndex, const float* blendWeights,
                        const unsigned char* blendIndices, unsigned char* newBlendIndices)
{
    if (!target->IsInstanceOf<AnimatedModel>())
        return false;
    AnimatedModel* animatedModel = static_cast<AnimatedModel*>(target);
    Skeleton& skeleton = animatedModel->GetSkeleton();
    // A model with per-geometry skin matrices numbers its bones separately for each geometry, so
    // the index has to go through that geometry's mapping to reach the skeleton.
    const bool perGeometry = !animatedModel->GetGeometrySkinMatrices().Empty();
    Model* model = animatedModel->GetModel();

    for (unsigned k = 0; k < 4; ++k)
    {
        // An unused slot gets index 0 without a lookup, so its stored index need not be valid and
        // takes no place in the bone list.
        if (blendWeights[k] <= 0.0f)
        {
            newBlendIndices[k] = 0;
            continue;
        }
        Bone* bone = nullptr;
        if (perGeometry)
        {
            const Vector<PODVector<unsigned>>* mappings = model ? &model->GetGeometryBoneMappings() : nullptr;
            if (mappings && batchIndex < mappings->Size() && blendIndices[k] < (*mappings)[batchIndex].Size())
                bone = skeleton.GetBone((*mappings)[batchIndex][blendIndices[k]]);
        }
        else
            bone = skeleton.GetBone((unsigned)blendIndices[k]);
        if (!bone)
        {
            RUDI3R_LOGWARNING("Out of range bone index for skinned decal");
            return false;
        }

        bool found = false;
        for (unsigned j = 0; j < bones_.Size(); ++j)
        {
            // Node and offset matrix together decide the skin matrix, so bones equal in both share
            // one entry across all decals.
            if (bones_[j].node_ == bone->node_ && bones_[j].offsetMatrix_.Equals(bone->offsetMatrix_))
            {
                newBlendIndices[k] = (unsigned char)j;
                found = true;
                break;
            }
        }
        if (found)
            continue;
        // The bone count is capped by what the graphics side supports for skinning; reused bones
        // do not count against it again.
        if (bones_.Size() >= Graphics::GetMaxBones())
        {
            RUDI3R_LOGWARNING("Maximum skinned decal bone count reached");
            return false;
        }
        // Taken before the push, so the old size is the new bone's position. skinMatrices_ grows
        // along with bones_, as UpdateSkinning walks both with one index.
        newBlendIndices[k] = (unsigned char)bones_.Size();
        bones_.Push(*bone);
        skinMatrices_.Resize(skinMatrices_.Size() + 1);
        skinningDirty_ = true;
        if (Node* boneNode = bone->node_)
            boneNode->AddListener(this);
    }

    UpdateBatch();
    return true;
}

// Projects each vertex into the decal's box and maps the result to the given texture rectangle.
// Positions must still be in the space that view starts from.
void DecalSet::CalculateUVs(Decal& decal, const Matrix3x4& view, float size, float aspectRatio, float depth,
                            const Vector2& topLeftUV, const Vector2& bottomRightUV)
{
    Matrix4 projection(Matrix4::ZERO);
    // Scales the box to -1..1 in x and y. With a size of 2 and an aspect ratio of 1 both factors
    // are 1, so a point at x = 0.5 lands at 0.5 x 0.5 + 0.5 = 0.75 of the way from the left to the
    // right edge.
    projection.m11_ = 1.0f / (size * 0.5f);
    projection.m00_ = projection.m11_ / aspectRatio;
    projection.m22_ = 1.0f / depth;
    projection.m33_ = 1.0f;
    Matrix4 viewProj = projection * view;

    for (DecalVertex& vertex : decal.vertices_)
    {
        Vector4 projected = viewProj * Vector4(vertex.position_, 1.0f);
        double x = projected.x_ / projected.w_, y = projected.y_ / projected.w_;
        vertex.texCoord_ = Vector2((float)LerpDouble(topLeftUV.x_, bottomRightUV.x_, x * 0.5 + 0.5),
                                   (float)LerpDouble(bottomRightUV.y_, topLeftUV.y_, y * 0.5 + 0.5));
    }
}

void DecalSet::TransformVertices(Decal& decal, const Matrix3x4& transform)
{
    for (DecalVertex& vertex : decal.vertices_)
    {
        vertex.position_ = transform * vertex.position_;
        // The zero fourth component leaves out translation, and normalising undoes any length
        // change from the transform's scale.
        vertex.normal_ = (transform * Vector4(vertex.normal_, 0.0f)).Normalized();
    }
}

// Totals are reduced first, while the decal still exists. Returns the iterator after the erased
// one, so a loop can go on from it.
List<Decal>::Iterator DecalSet::RemoveDecal(List<Decal>::Iterator i)
{
    numVertices_ -= i->vertices_.Size();
    numIndices_ -= i->indices_.Size();
    MarkDecalsDirty();
    return decals_.Erase(i);
}

void DecalSet::MarkDecalsDirty()
{
    // The node is notified only when the box goes from clean to dirty, which keeps repeated
    // removals from sending the same notice again. The buffers are flagged in either case.
    if (!boundingBoxDirty_)
    {
        boundingBoxDirty_ = true;
        OnMarkedDirty(node_);
    }
    buffersDirty_ = true;
}

void DecalSet::CalculateBoundingBox()
{
    boundingBox_.Clear();
    for (const Decal& decal : decals_)
        boundingBox_.Merge(decal.boundingBox_);
    boundingBoxDirty_ = false;
}

void DecalSet::UpdateBufferSize()
{
    // The layout follows skinned_, so this has to run again whenever the set changes kind.
    vertexBuffer_->SetSize(maxVertices_, skinned_ ? SKINNED_DECAL_ELEMENT_MASK : STATIC_DECAL_ELEMENT_MASK);
    indexBuffer_->SetSize(maxIndices_, false);
    geometry_->SetVertexBuffer(0, vertexBuffer_);
    // Resized buffers do not hold the decals any more, so a refill must follow.
    buffersDirty_ = true;
    bufferSizeDirty_ = false;
}

void DecalSet::UpdateBuffers()
{
    // Set before the early return, so an emptied set also gets a draw range of zero.
    geometry_->SetDrawRange(TRIANGLE_LIST, 0, numIndices_, 0, numVertices_);
    // Nothing to write is a finished write.
    if (!numVertices_ || !numIndices_)
    {
        vertexBuffer_->ClearDataLost();
        indexBuffer_->ClearDataLost();
        buffersDirty_ = false;
        return;
    }

    unsigned char* vertices = static_cast<unsigned char*>(vertexBuffer_->Lock(0, numVertices_));
    unsigned short* indices = static_cast<unsigned short*>(indexBuffer_->Lock(0, numIndices_));
    const bool written = vertices && indices;
    if (written)
    {
        const unsigned vertexBytes = skinned_ ? SKINNED_DECAL_VERTEX_BYTES : STATIC_DECAL_VERTEX_BYTES;
        // Each decal numbers its vertices from 0, while the buffer holds them one after another.
        // If the first decal has 4 vertices, index 2 of the second is written as 6.
        unsigned short indexBase = 0;
        for (const Decal& decal : decals_)
        {
            for (const DecalVertex& vertex : decal.vertices_)
            {
                memcpy(vertices, &vertex, vertexBytes);
                vertices += vertexBytes;
            }
            for (unsigned short index : decal.indices_)
                *indices++ = (unsigned short)(index + indexBase);
            indexBase = (unsigned short)(indexBase + decal.vertices_.Size());
        }
    }
    // Each buffer is unlocked on its own, because one lock may succeed when the other fails.
    if (vertices)
        vertexBuffer_->Unlock();
    if (indices)
        indexBuffer_->Unlock();
    // A failed lock keeps the write pending for the next geometry update.
    if (written)
    {
        vertexBuffer_->ClearDataLost();
        indexBuffer_->ClearDataLost();
        buffersDirty_ = false;
    }
}

void DecalSet::UpdateSkinning()
{
    for (unsigned i = 0; i < bones_.Size(); ++i)
    {
        const Bone& bone = bones_[i];
        Node* boneNode = bone.node_;
        // A bone with no node falls back to the set's own transform without the offset matrix, so
        // its vertices are drawn as if the bind pose stood at this node.
        skinMatrices_[i] = boneNode ? boneNode->GetWorldTransform() * bone.offsetMatrix_
                                    : (node_ ? node_->GetWorldTransform() : Matrix3x4::IDENTITY);
    }
    skinningDirty_ = false;
}

// Chooses skinned or static drawing by whether there are skin matrices. The batch keeps a raw
// pointer to the first matrix, which resizing the vector can move; running this again refreshes
// both pointer and count.
void DecalSet::UpdateBatch()
{
    if (skinMatrices_.Size())
    {
        batches_[0].geometryType_ = GEOM_SKINNED;
        batches_[0].worldTransform_ = &skinMatrices_[0];
        batches_[0].numWorldTransforms_ = skinMatrices_.Size();
    }
    else
    {
        batches_[0].geometryType_ = GEOM_STATIC;
        batches_[0].worldTransform_ = node_ ? &node_->GetWorldTransform() : nullptr;
        batches_[0].numWorldTransforms_ = 1;
    }
}

// Keeps the scene update handler connected only while it has work. With checkAllDecals a decal
// with a limited life must exist; without it, being enabled is enough, and the caller vouches for
// such a decal. Outside a scene nothing changes.
void DecalSet::UpdateEventSubscription(bool checkAllDecals)
{
    Scene* scene = GetScene();
    if (!scene)
        return;
    bool wanted = IsEnabledEffective();
    if (wanted && checkAllDecals)
    {
        wanted = false;
        for (const Decal& decal : decals_)
        {
            if (decal.timeToLive_ > 0.0f)
            {
                wanted = true;
                break;
            }
        }
    }
    if (wanted && !subscribed_)
    {
        SubscribeToEvent(scene, E_SCENEPOSTUPDATE, RUDI3R_HANDLER(DecalSet, HandleScenePostUpdate));
        subscribed_ = true;
    }
    else if (!wanted && subscribed_)
    {
        UnsubscribeFromEvent(scene, E_SCENEPOSTUPDATE);
        subscribed_ = false;
    }
}

void DecalSet::HandleScenePostUpdate(StringHash /*eventType*/, VariantMap& eventData)
{
    float timeStep = 0.0f;
    VariantMap::ConstIterator found = eventData.Find(ScenePostUpdate::P_TIMESTEP);
    if (found != eventData.End())
        timeStep = found->second_.GetFloat();

    for (List<Decal>::Iterator i = decals_.Begin(); i != decals_.End();)
    {
        i->timer_ += timeStep;
        // A time to live of 0 or less means the decal never expires. The comparison is strict:
        // with a life of 2 and steps of 0.5, the decal survives the fourth step at 2.0 and goes at
        // the fifth.
        if (i->timeToLive_ > 0.0f && i->timer_ > i->timeToLive_)
            i = RemoveDecal(i);
        else
            ++i;
    }
}

void DecalSet::AssignBoneNodes()
{
    assignBonesPending_ = false;
    if (!node_)
        return;
    for (Bone& bone : bones_)
    {
        // Searches all descendants of the set's node by name. A bone that is not found gets a null
        // node, which UpdateSkinning and BoneWorldBox both handle.
        Node* boneNode = node_->GetChild(bone.name_, true);
        if (boneNode)
            boneNode->AddListener(this);
        bone.node_ = boneNode;
    }
}

}
