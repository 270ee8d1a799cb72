/*
 * Draws geometry that callers build vertex by vertex, and saves and restores it as a byte blob.
 * BeginGeometry picks a list, DefineVertex appends to it, the other Define calls fill in that last
 * vertex, and Commit packs the lists into one vertex buffer with a draw range per geometry. Until
 * Commit, vertex edits stay in vertices_ while the buffer and bounding box keep their earlier
 * state. The element mask is common to all geometries, so normals in one make the whole buffer
 * carry them. batches_, geometries_, primitiveTypes_ and vertices_ are parallel arrays indexed by
 * geometry number and must keep equal lengths.
 */
#include "Rudi3R/Graphics/CustomGeometry.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/BoundedReader.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"

#include <cstring>

namespace Rudi3R
{

namespace
{

/// The stored bytes, named for the reader's complaints.
class GeometryDataStream : public MemoryBuffer
{
public:
    explicit GeometryDataStream(const PODVector<unsigned char>& data) : MemoryBuffer(data) {}
    const String& GetName() const override { return name_; }

private:
    // A member because GetName returns a reference, which must outlive the call.
    const String name_{"Geometry Data"};
};

/// One vertex field: its element bit and where it lives in the builder's vertex.
struct VertexField
{
    unsigned mask;
    // Locates the field in memory only; packed bytes follow the table's order with no gaps,
    // whatever the struct's layout.
    unsigned offset;
    unsigned size;
};

/// In the order of the vertex buffer's elements and of the stored bytes.
const VertexField vertexFields[] = {
    {MASK_POSITION, offsetof(CustomGeometryVertex, position_), sizeof(Vector3)},
    {MASK_NORMAL, offsetof(CustomGeometryVertex, normal_), sizeof(Vector3)},
    {MASK_COLOR, offsetof(CustomGeometryVertex, color_), sizeof(unsigned)},
    {MASK_TEXCOORD1, offsetof(CustomGeometryVertex, texCoord_), sizeof(Vector2)},
    {MASK_TANGENT, offsetof(CustomGeometryVertex, tangent_), sizeof(Vector4)},
};

/// The present fields of a vertex packed as the buffer and the stored bytes hold them; returns the end.
unsigned char* PackVertex(const CustomGeometryVertex& vertex, unsigned mask, unsigned char* dest)
{
    // A mask of position and color writes 12 bytes and then 4, and returns dest + 16. The caller
    // provides the room; nothing here checks it.
    for (const VertexField& field : vertexFields)
    {
        if (mask & field.mask)
        {
            std::memcpy(dest, reinterpret_cast<const unsigned char*>(&vertex) + field.offset, field.size);
            dest += field.size;
        }
    }
    return dest;
}

/// Bytes one stored vertex takes under the mask (only the kept fields have data).
unsigned PackedVertexSize(unsigned mask)
{
    // Position alone gives 12 bytes; all five fields give 12 + 12 + 4 + 8 + 16 = 52.
    unsigned size = 0;
    for (const VertexField& field : vertexFields)
        size += (mask & field.mask) ? field.size : 0;
    return size;
}

/// What a "Geometry Data" blob holds, read completely before any of it is applied.
struct StoredGeometry
{
    // Position is part of the mask even when the blob has no position data; such vertices keep
    // their default position.
    unsigned elementMask = MASK_POSITION;
    PODVector<PrimitiveType> types;
    Vector<PODVector<CustomGeometryVertex>> vertices;
};

// Reads the layout that GetGeometryDataAttr writes: geometry count, element mask, then per
// geometry a vertex count, a type byte and the packed vertices. Counts are checked against the
// remaining bytes before memory is sized from them, so a damaged count cannot cause a huge
// allocation. On false, data may be partly filled and must be dropped.
bool ReadStoredGeometry(BoundedReader& reader, StoredGeometry& data)
{
    unsigned numGeometries = reader.VLE("geometry count");
    if (numGeometries > MAX_CUSTOM_GEOMETRIES)
        return reader.Refuse("geometry count too large");
    // Each geometry takes at least its vertex count and its primitive type.
    if (!reader.Has(2ull * numGeometries, "geometry list"))
        return false;
    unsigned storedMask = reader.UInt("element mask");
    // Only the kept fields have data, so other bits would change the vertex size without data behind them.
    unsigned fieldMask = storedMask & CUSTOM_GEOMETRY_ELEMENTS;
    // Two masks from here on: fieldMask says what the blob contains, data.elementMask what the
    // vertex buffer will hold. They differ when the stored mask lacks the position bit.
    data.elementMask = fieldMask | MASK_POSITION;
    unsigned vertexBytes = PackedVertexSize(fieldMask);

    data.types.Resize(numGeometries);
    data.vertices.Resize(numGeometries);
    for (unsigned i = 0; i < numGeometries && !reader.Failed(); ++i)
    {
        unsigned numVertices = reader.VLE("vertex count");
        unsigned char type = reader.UByte("primitive type");
        // The product is taken in 64 bits: 100,000,000 vertices of 52 bytes are 5.2 billion bytes,
        // which would wrap in 32.
        if (!reader.Has((unsigned long long)numVertices * vertexBytes, "vertex data"))
            return false;
        // A vertex of no stored fields still takes memory: bound those counts by the buffer cap.
        if ((unsigned long long)numVertices * VertexBuffer::GetVertexSize(data.elementMask) > MAX_GPU_BUFFER_BYTES)
            return reader.Refuse("vertex count too large");
        // Checked before the cast, so no value beyond the enum reaches primitiveTypes_.
        if (type > TRIANGLE_FAN)
            return reader.Refuse("unknown primitive type " + String((unsigned)type));
        data.types[i] = (PrimitiveType)type;
        PODVector<CustomGeometryVertex>& list = data.vertices[i];
        list.Resize(numVertices);
        for (CustomGeometryVertex& vertex : list)
        {
            // Fields missing from the blob keep these defaults.
            vertex = CustomGeometryVertex{};
            // Large enough for any mask, since the packed fields are members of this struct
            // without its padding.
            unsigned char packed[sizeof(CustomGeometryVertex)];
            if (!reader.Bytes(packed, vertexBytes, "vertex data"))
                return false;
            const unsigned char* source = packed;
            // The reverse of PackVertex: same table, same order, so a change to vertexFields
            // changes writer and reader together.
            for (const VertexField& field : vertexFields)
            {
                if (fieldMask & field.mask)
                {
                    std::memcpy(reinterpret_cast<unsigned char*>(&vertex) + field.offset, source, field.size);
                    source += field.size;
                }
            }
        }
    }
    // A mask that could not be read skips the loop altogether and is reported here.
    return !reader.Failed();
}

}

CustomGeometry::CustomGeometry(Context* context)
    : Drawable(context, DRAWABLE_GEOMETRY), vertexBuffer_(new VertexBuffer(context)), elementMask_(MASK_POSITION),
      geometryIndex_(0), materialsAttr_(Material::GetTypeStatic()), dynamic_(false)
{
    // Shadowing keeps a copy of the vertices in CPU memory beside the GPU buffer.
    vertexBuffer_->SetShadowed(true);
    // One slot exists from the start, so BeginGeometry(0, ...) works without a call to
    // SetNumGeometries.
    SetNumGeometries(1);
}

CustomGeometry::~CustomGeometry() = default;

// The order of attributes matters when they are applied in sequence: the dynamic flag comes before
// the geometry data because Commit reads it, and the materials come after because SetMaterialsAttr
// can fill only slots that already exist.
void CustomGeometry::RegisterObject(Context* context)
{
    using ClassName = CustomGeometry;
    context->RegisterFactory<CustomGeometry>(GEOMETRY_CATEGORY);

    RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Dynamic Vertex Buffer", VAR_BOOL, dynamic_, false, AM_DEFAULT);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Geometry Data", GetGeometryDataAttr, SetGeometryDataAttr,
                                    PODVector<unsigned char>, Variant::emptyBuffer, AM_FILE | AM_NOEDIT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Materials", GetMaterialsAttr, SetMaterialsAttr, ResourceRefList,
                              ResourceRefList(Material::GetTypeStatic()), AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Is Occluder", VAR_BOOL, occluder_, false, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Can Be Occluded", IsOccludee, SetOccludee, bool, true, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Cast Shadows", VAR_BOOL, castShadows_, false, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Draw Distance", GetDrawDistance, SetDrawDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Shadow Distance", GetShadowDistance, SetShadowDistance, float, 0.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("LOD Bias", GetLodBias, SetLodBias, float, 1.0f, AM_DEFAULT);
    RUDI3R_COPY_BASE_ATTRIBUTES(Drawable);
}

// Tests in stages: the base class handles the world box, then the ray is moved into local space
// and tried against the local box, and for RAY_TRIANGLE against the triangles of the list
// geometries. At most one result is pushed here, for the nearest hit.
void CustomGeometry::ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results)
{
    RayQueryLevel level = query.level_;
    if (level == RAY_AABB)
    {
        Drawable::ProcessRayQuery(query, results);
        return;
    }
    if (level == RAY_TRIANGLE_UV)
    {
        RUDI3R_LOGWARNING("RAY_TRIANGLE_UV query level is not supported for CustomGeometry component");
        return;
    }
    if (level != RAY_OBB && level != RAY_TRIANGLE)
        return;

    const Matrix3x4& world = node_ ? node_->GetWorldTransform() : Matrix3x4::IDENTITY;
    Ray localRay = query.ray_.Transformed(world.Inverse());
    float distance = localRay.HitDistance(boundingBox_);
    // Used for box hits, which have no surface normal: it points back along the ray.
    Vector3 normal = -query.ray_.direction_;

    // A ray that misses the box, or meets it too far away, skips the costlier triangle tests.
    if (level == RAY_TRIANGLE && distance < query.maxDistance_)
    {
        // The box distance must not survive as a result. With the box hit at 2 and a triangle at
        // 5, keeping the 2 would reject the triangle and report a hit at 2.
        distance = M_INFINITY;
        for (unsigned i = 0; i < batches_.Size(); ++i)
        {
            Geometry* geometry = batches_[i].geometry_;
            // Lines and points have no surface for a ray to hit.
            if (!geometry || primitiveTypes_[i] != TRIANGLE_LIST)
                continue;
            Vector3 geometryNormal = Vector3::ZERO;
            float geometryDistance = geometry->GetHitDistance(localRay, &geometryNormal);
            if (geometryDistance < query.maxDistance_ && geometryDistance < distance)
            {
                distance = geometryDistance;
                // The w of 0 leaves out the translation, which must not shift a direction.
                normal = world * Vector4(geometryNormal, 0.0f);
                float lengthSquared = normal.LengthSquared();
                // World scale can change the length. A zero normal cannot be normalized and one
                // already of unit length needs no work.
                if (lengthSquared > 0.0f && Abs(lengthSquared - 1.0f) > M_EPSILON)
                    normal.Normalize();
            }
        }
    }

    // After a triangle test without a hit, distance is still infinite and nothing is pushed.
    if (distance < query.maxDistance_)
        PushRayResult(query, results, distance, normal, Vector2::ZERO, M_MAX_UNSIGNED);
}

Geometry* CustomGeometry::GetLodGeometry(unsigned batchIndex, unsigned level)
{
    return batchIndex < geometries_.Size() ? geometries_[batchIndex].Get() : nullptr;
}

// Counts the lists that DrawOcclusion may submit: triangle lists whose material allows occlusion,
// or that have no material.
unsigned CustomGeometry::GetNumOccluderTriangles()
{
    unsigned triangles = 0;
    for (unsigned i = 0; i < batches_.Size(); ++i)
    {
        Geometry* geometry = GetLodGeometry(i, 0);
        if (!geometry || primitiveTypes_[i] != TRIANGLE_LIST)
            continue;
        Material* material = batches_[i].material_;
        if (material && !material->GetOcclusion())
            continue;
        // Integer division drops an incomplete last triangle: 8 vertices count as 2.
        triangles += geometry->GetVertexCount() / 3;
    }
    return triangles;
}

bool CustomGeometry::DrawOcclusion(OcclusionBuffer* buffer)
{
    const Matrix3x4& world = node_ ? node_->GetWorldTransform() : Matrix3x4::IDENTITY;
    for (unsigned i = 0; i < batches_.Size(); ++i)
    {
        // Lines, points, strips and fans read as a triangle list would make up occluding triangles.
        if (primitiveTypes_[i] != TRIANGLE_LIST)
            continue;
        OccluderGeometryData data;
        Geometry* geometry = GetLodGeometry(i, 0);
        if (!GetOccluderGeometryData(buffer, geometry, batches_[i].material_, data))
            continue;
        // A refusal from the buffer ends the loop, so later geometries are not submitted, and
        // false passes that on to the caller.
        if (!buffer->AddTriangles(world, data.vertexData, data.vertexSize, geometry->GetVertexStart(),
                                  geometry->GetVertexCount()))
            return false;
    }
    return true;
}

// Resizes the four parallel arrays together. Existing slots below num keep their geometry, type,
// vertices and material; slots above it are dropped.
void CustomGeometry::SetNumGeometries(unsigned num)
{
    if (num > MAX_CUSTOM_GEOMETRIES)
    {
        RUDI3R_LOGERROR("Too many geometries: " + String(num) + ", at most " + String(MAX_CUSTOM_GEOMETRIES));
        return;
    }
    batches_.Resize(num);
    geometries_.Resize(num);
    primitiveTypes_.Resize(num);
    vertices_.Resize(num);
    for (unsigned i = 0; i < num; ++i)
    {
        // Only new slots are empty here, so growing does not disturb the types of the old ones.
        if (!geometries_[i])
        {
            geometries_[i] = new Geometry(context_);
            // A slot never begun draws as a triangle list.
            primitiveTypes_[i] = TRIANGLE_LIST;
        }
        batches_[i].geometry_ = geometries_[i];
    }
}

// Leaves no slots at all, so SetNumGeometries has to come before the next BeginGeometry.
// geometryIndex_ keeps its value, which is why DefineVertex and LastVertex check it against the
// array.
void CustomGeometry::Clear()
{
    elementMask_ = MASK_POSITION;
    batches_.Clear();
    geometries_.Clear();
    primitiveTypes_.Clear();
    vertices_.Clear();
}

void CustomGeometry::BeginGeometry(unsigned index, PrimitiveType type)
{
    if (index >= geometries_.Size())
    {
        RUDI3R_LOGERROR("Geometry index out of bounds");
        return;
    }
    geometryIndex_ = index;
    primitiveTypes_[index] = type;
    vertices_[index].Clear();
    // Starting geometry 0 starts a new build, so the mask common to all geometries is reset there.
    // Build in ascending order: beginning 0 after geometry 1 would forget that 1 had normals, and
    // Commit would leave them out.
    if (index == 0)
        elementMask_ = MASK_POSITION;
}

void CustomGeometry::DefineVertex(const Vector3& position)
{
    if (geometryIndex_ >= vertices_.Size())
        return;
    // Fields that no later Define call sets go into the buffer with these defaults if another
    // vertex brings their element in.
    CustomGeometryVertex vertex{};
    vertex.position_ = position;
    vertices_[geometryIndex_].Push(vertex);
}

CustomGeometryVertex* CustomGeometry::LastVertex()
{
    // Null before the first vertex; the Define calls then do nothing and leave the mask unchanged.
    if (geometryIndex_ >= vertices_.Size() || vertices_[geometryIndex_].Empty())
        return nullptr;
    return &vertices_[geometryIndex_].Back();
}

void CustomGeometry::DefineNormal(const Vector3& normal)
{
    if (CustomGeometryVertex* vertex = LastVertex())
    {
        vertex->normal_ = normal;
        elementMask_ |= MASK_NORMAL;
    }
}

void CustomGeometry::DefineColor(const Color& color)
{
    if (CustomGeometryVertex* vertex = LastVertex())
    {
        vertex->color_ = color.ToUInt();
        elementMask_ |= MASK_COLOR;
    }
}

void CustomGeometry::DefineTexCoord(const Vector2& texCoord)
{
    if (CustomGeometryVertex* vertex = LastVertex())
    {
        vertex->texCoord_ = texCoord;
        elementMask_ |= MASK_TEXCOORD1;
    }
}

void CustomGeometry::DefineTangent(const Vector4& tangent)
{
    if (CustomGeometryVertex* vertex = LastVertex())
    {
        vertex->tangent_ = tangent;
        elementMask_ |= MASK_TANGENT;
    }
}

// Sizes a list in one step for callers that fill it through GetVertex. Such writes bypass the
// Define calls, so the flags have to announce which elements will be present.
void CustomGeometry::DefineGeometry(unsigned index, PrimitiveType type, unsigned numVertices, bool hasNormals,
                                    bool hasColors, bool hasTexCoords, bool hasTangents)
{
    if (index >= geometries_.Size())
    {
        RUDI3R_LOGERROR("Geometry index out of bounds");
        return;
    }
    geometryIndex_ = index;
    primitiveTypes_[index] = type;
    vertices_[index].Resize(numVertices);
    // Same rule as in BeginGeometry: index 0 restarts the mask and the other indices add to it.
    if (index == 0)
        elementMask_ = MASK_POSITION;
    const struct
    {
        bool present;
        unsigned mask;
    } flags[] = {{hasNormals, MASK_NORMAL}, {hasColors, MASK_COLOR}, {hasTexCoords, MASK_TEXCOORD1},
                 {hasTangents, MASK_TANGENT}};
    for (const auto& flag : flags)
        elementMask_ |= flag.present ? flag.mask : 0u;
}

// Makes the edits visible: bounding box first, then buffer size, then the packed vertices and draw
// ranges. It can be called again after changes; the lists in vertices_ are kept.
void CustomGeometry::Commit()
{
    boundingBox_.Clear();
    unsigned long long total = 0;
    for (const StableVector<CustomGeometryVertex>& list : vertices_)
    {
        for (const CustomGeometryVertex& vertex : list)
            boundingBox_.Merge(vertex.position_);
        total += list.Size();
    }
    // The local box has changed, so the drawable is treated as if its node had moved.
    OnMarkedDirty(node_);

    unsigned vertexSize = VertexBuffer::GetVertexSize(elementMask_);
    // total is 64 bits wide so that this product cannot wrap and slip under the limit.
    if (total * vertexSize > MAX_GPU_BUFFER_BYTES)
    {
        RUDI3R_LOGERROR("Failed to lock custom geometry vertex buffer");
        return;
    }
    // The buffer is set up again only when count, layout or usage differ; committing moved
    // vertices of the same shape reuses it.
    if (total != vertexBuffer_->GetVertexCount() || vertexBuffer_->GetElementMask() != elementMask_ ||
        vertexBuffer_->IsDynamic() != dynamic_)
        vertexBuffer_->SetSize((unsigned)total, elementMask_, dynamic_);

    if (total)
    {
        // The whole range is rewritten below, so the old contents need not be preserved.
        unsigned char* dest = static_cast<unsigned char*>(vertexBuffer_->Lock(0, (unsigned)total, true));
        if (!dest)
        {
            RUDI3R_LOGERROR("Failed to lock custom geometry vertex buffer");
            return;
        }
        unsigned vertexStart = 0;
        // Lists are laid end to end: with 3 and 6 vertices, geometry 0 starts at 0 and geometry 1
        // at 3. Types may differ because every range carries its own.
        for (unsigned i = 0; i < vertices_.Size(); ++i)
        {
            for (const CustomGeometryVertex& vertex : vertices_[i])
                dest = PackVertex(vertex, elementMask_, dest);
            SetGeometryRange(i, vertexStart, vertices_[i].Size());
            vertexStart += vertices_[i].Size();
        }
        vertexBuffer_->Unlock();
    }
    else
    {
        // With nothing to draw, ranges from an earlier commit must not stay pointing into the old
        // data.
        for (unsigned i = 0; i < geometries_.Size(); ++i)
            SetGeometryRange(i, 0, 0);
    }
    // Only written data makes a lost buffer whole again.
    vertexBuffer_->ClearDataLost();
}

void CustomGeometry::SetGeometryRange(unsigned index, unsigned vertexStart, unsigned vertexCount)
{
    Geometry* geometry = geometries_[index];
    geometry->SetVertexBuffer(0, vertexBuffer_);
    // The two zeros are the index start and count; these geometries are drawn without indices.
    geometry->SetDrawRange(primitiveTypes_[index], 0, 0, vertexStart, vertexCount);
}

void CustomGeometry::SetDynamic(bool enable)
{
    // Takes effect at the next Commit, which compares it with the buffer's own state.
    dynamic_ = enable;
    MarkNetworkUpdate();
}

void CustomGeometry::SetMaterial(Material* material)
{
    // Reaches the slots that exist now; those added later by SetNumGeometries do not inherit the
    // material.
    for (SourceBatch& batch : batches_)
        batch.material_ = material;
    MarkNetworkUpdate();
}

bool CustomGeometry::SetMaterial(unsigned index, Material* material)
{
    if (index >= batches_.Size())
    {
        RUDI3R_LOGERROR("Material index out of bounds");
        return false;
    }
    batches_[index].material_ = material;
    MarkNetworkUpdate();
    return true;
}

unsigned CustomGeometry::GetNumVertices(unsigned index) const
{
    return index < vertices_.Size() ? vertices_[index].Size() : 0;
}

Material* CustomGeometry::GetMaterial(unsigned index) const
{
    return index < batches_.Size() ? batches_[index].material_.Get() : nullptr;
}

// Allows editing in place; a change shows up after the next Commit. Setting a field here does not
// add its element to the mask.
CustomGeometryVertex* CustomGeometry::GetVertex(unsigned geometryIndex, unsigned vertexNum)
{
    if (geometryIndex >= vertices_.Size() || vertexNum >= vertices_[geometryIndex].Size())
        return nullptr;
    return &vertices_[geometryIndex][vertexNum];
}

PrimitiveType CustomGeometry::GetPrimitiveType(unsigned index) const
{
    return index < primitiveTypes_.Size() ? primitiveTypes_[index] : TRIANGLE_LIST;
}

Geometry* CustomGeometry::GetGeometry(unsigned index) const
{
    return index < geometries_.Size() ? geometries_[index].Get() : nullptr;
}

void CustomGeometry::SetGeometryDataAttr(const PODVector<unsigned char>& value)
{
    // An empty value, the attribute's default, leaves the current content in place.
    if (value.Empty())
        return;

    // Read everything first: damaged bytes leave the content as it was.
    GeometryDataStream stream(value);
    BoundedReader reader(stream);
    StoredGeometry data;
    if (!ReadStoredGeometry(reader, data))
        return;

    // Slots have to exist before types and vertices are copied in; the count was already checked
    // against the limit while reading.
    SetNumGeometries(data.types.Size());
    elementMask_ = data.elementMask;
    for (unsigned i = 0; i < data.types.Size(); ++i)
    {
        primitiveTypes_[i] = data.types[i];
        vertices_[i] = data.vertices[i];
    }
    Commit();
}

// Writes the format that ReadStoredGeometry expects. One position-only triangle takes 1 byte of
// count, 4 of mask, 1 of vertex count, 1 of type and 36 of positions, 43 in all.
PODVector<unsigned char> CustomGeometry::GetGeometryDataAttr() const
{
    VectorBuffer buffer;
    buffer.WriteVLE(geometries_.Size());
    buffer.WriteUInt(elementMask_);
    unsigned char packed[sizeof(CustomGeometryVertex)];
    for (unsigned i = 0; i < geometries_.Size(); ++i)
    {
        buffer.WriteVLE(vertices_[i].Size());
        buffer.WriteUByte((unsigned char)primitiveTypes_[i]);
        for (const CustomGeometryVertex& vertex : vertices_[i])
        {
            unsigned char* end = PackVertex(vertex, elementMask_, packed);
            buffer.Write(packed, (unsigned)(end - packed));
        }
    }
    return buffer.GetBuffer();
}

void CustomGeometry::SetMaterialsAttr(const ResourceRefList& value)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    // An empty name clears its slot. Slots beyond the list keep their material, and names beyond
    // the slots are refused by SetMaterial with a logged error.
    for (unsigned i = 0; i < value.names_.Size(); ++i)
    {
        const String& name = value.names_[i];
        Material* material = cache && !name.Empty() ? cache->GetResource<Material>(name) : nullptr;
        SetMaterial(i, material);
    }
}

const ResourceRefList& CustomGeometry::GetMaterialsAttr() const
{
    // The list is refilled on every call, so a reference held from an earlier call shows the new
    // content.
    FillMaterialNames(materialsAttr_);
    return materialsAttr_;
}

void CustomGeometry::OnWorldBoundingBoxUpdate()
{
    // Without a node there is no transform to apply, and the local box serves as the world box.
    worldBoundingBox_ = node_ ? boundingBox_.Transformed(node_->GetWorldTransform()) : boundingBox_;
}

}
