/*
 * Holds the in-memory side of a model: filling it through setters, reading it back and copying it
 * whole. Building goes from SetNumGeometries to SetNumGeometryLodLevels to SetGeometry, because
 * the later calls refuse indices that the earlier ones have not made room for. Buffer lists are
 * checked before they are stored, so a refused list leaves the old one in place. Getters answer a
 * bad index with null, zero or the last level instead of logging. Clone copies plain values first,
 * then buffers, then the geometries that point at those buffers, and separates the morph records
 * last.
 */
#include "Rudi3R/Graphics/Model.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/Log.h"

#include <cstring>

namespace Rudi3R
{

namespace
{

// Checks a buffer list for the setters: the first null buffer, then the first unshadowed one, refuses.
template <class T> bool CheckModelBuffers(const Vector<SharedPtr<T>>& buffers, const char* nullMessage,
                                          const char* unshadowedMessage)
{
    for (const SharedPtr<T>& buffer : buffers)
    {
        if (!buffer)
        {
            RUDI3R_LOGERROR(nullMessage);
            return false;
        }
        if (!buffer->IsShadowed())
        {
            RUDI3R_LOGERROR(unshadowedMessage);
            return false;
        }
    }
    return true;
}

// The copy of a source buffer for a clone: a map lookup, null for a buffer the model does not list.
template <class T> T* CloneOf(HashMap<T*, SharedPtr<T>>& copies, T* source)
{
    // The index operator adds a null entry for a key it does not find, which is why the map is
    // taken by non-const reference.
    return copies[source];
}

// Fills a clone's buffer from the source's shadow data, or from a lock of the source when it keeps none.
template <class T> void CopyBufferData(T* source, T* copy, unsigned count, const char* lockFailMessage)
{
    if (source->IsShadowed())
    {
        copy->SetData(source->GetShadowData());
        return;
    }
    // Without shadow data the whole range from 0 to count is locked, since SetData replaces the
    // copy's entire content. If the lock fails, the copy keeps its size but gets no data, and the
    // clone goes on.
    void* locked = source->Lock(0, count);
    if (!locked)
    {
        RUDI3R_LOGERROR(lockFailMessage);
        return;
    }
    copy->SetData(locked);
    source->Unlock();
}

}

// Starts with the 4-byte vertex index and adds one Vector3 per known bit, so position and normal
// give 4 + 12 + 12 = 28, and all three give 40. Other mask bits add nothing. Loading and the check
// before saving both rely on this size.
unsigned GetMorphRecordSize(unsigned elementMask)
{
    unsigned size = sizeof(unsigned);
    for (unsigned bit : {MASK_POSITION, MASK_NORMAL, MASK_TANGENT})
    {
        if (elementMask & bit)
            size += sizeof(Vector3);
    }
    return size;
}

Model::Model(Context* context) : Resource(context)
{
    skeleton_.SetOwner(this);
}

// Defined here because the header only forward-declares the geometry and buffer classes, and
// releasing the shared pointers needs their full types.
Model::~Model() = default;

void Model::RegisterObject(Context* context)
{
    context->RegisterFactory<Model>();
}

// Keeps both morph range arrays at one entry per buffer, which Save requires. Missing entries
// become 0 and surplus ones are dropped: two buffers with starts {10} store {10, 0}.
bool Model::SetVertexBuffers(const Vector<SharedPtr<VertexBuffer>>& buffers,
                             const PODVector<unsigned>& morphRangeStarts, const PODVector<unsigned>& morphRangeCounts)
{
    if (!CheckModelBuffers(buffers, "Null model vertex buffers specified", "Model vertex buffers must be shadowed"))
        return false;
    vertexBuffers_ = buffers;
    morphRangeStarts_.Resize(buffers.Size());
    morphRangeCounts_.Resize(buffers.Size());
    for (unsigned i = 0; i < buffers.Size(); ++i)
    {
        morphRangeStarts_[i] = i < morphRangeStarts.Size() ? morphRangeStarts[i] : 0;
        morphRangeCounts_[i] = i < morphRangeCounts.Size() ? morphRangeCounts[i] : 0;
    }
    return true;
}

bool Model::SetIndexBuffers(const Vector<SharedPtr<IndexBuffer>>& buffers)
{
    if (!CheckModelBuffers(buffers, "Null model index buffers specified", "Model index buffers must be shadowed"))
        return false;
    indexBuffers_ = buffers;
    return true;
}

// Resizes geometries, bone mappings and centres together so that one index fits all three.
void Model::SetNumGeometries(unsigned num)
{
    if (num > MAX_MODEL_GEOMETRIES)
    {
        RUDI3R_LOGERROR(ToString("Can not make %u geometries: at most %u", num, MAX_MODEL_GEOMETRIES));
        return;
    }
    geometries_.Resize(num);
    geometryBoneMappings_.Resize(num);
    unsigned oldCenters = geometryCenters_.Size();
    geometryCenters_.Resize(num);
    // Resizing a PODVector does not initialise the new elements, so they are zeroed by hand.
    // Growing from 2 to 5 zeroes entries 2, 3 and 4; when shrinking, the loop does not run.
    for (unsigned i = oldCenters; i < num; ++i)
        geometryCenters_[i] = Vector3::ZERO;
    for (Vector<SharedPtr<Geometry>>& levels : geometries_)
    {
        // New geometries arrive with an empty level list; one null level makes LOD index 0 valid
        // for SetGeometry at once.
        if (levels.Empty())
            levels.Resize(1);
    }
}

bool Model::SetNumGeometryLodLevels(unsigned index, unsigned num)
{
    if (index >= geometries_.Size())
    {
        RUDI3R_LOGERROR("Geometry index out of bounds");
        return false;
    }
    if (!num)
    {
        RUDI3R_LOGERROR("Zero LOD levels not allowed");
        return false;
    }
    if (num > MAX_GEOMETRY_LOD_LEVELS)
    {
        RUDI3R_LOGERROR(ToString("Can not make %u LOD levels: at most %u", num, MAX_GEOMETRY_LOD_LEVELS));
        return false;
    }
    // Added levels are null until SetGeometry fills them, and Save refuses the model while one
    // remains. Shrinking drops the model's references to the levels cut off.
    geometries_[index].Resize(num);
    return true;
}

bool Model::SetGeometry(unsigned index, unsigned lodLevel, Geometry* geometry)
{
    if (index >= geometries_.Size())
    {
        RUDI3R_LOGERROR("Geometry index out of bounds");
        return false;
    }
    if (lodLevel >= geometries_[index].Size())
    {
        RUDI3R_LOGERROR("LOD level index out of bounds");
        return false;
    }
    // The model shares ownership of the geometry. Null is accepted and empties the slot.
    geometries_[index][lodLevel] = geometry;
    return true;
}

bool Model::SetGeometryCenter(unsigned index, const Vector3& center)
{
    if (index >= geometryCenters_.Size())
    {
        RUDI3R_LOGERROR("Geometry index out of bounds");
        return false;
    }
    geometryCenters_[index] = center;
    return true;
}

void Model::SetGeometryBoneMappings(const Vector<PODVector<unsigned>>& geometryBoneMappings)
{
    geometryBoneMappings_ = geometryBoneMappings;
}

// The copied morphs still share their record arrays with the caller's. The name hashes are taken
// as given, and lookup by name depends on them.
void Model::SetMorphs(const Vector<ModelMorph>& morphs)
{
    morphs_ = morphs;
}

void Model::SetSkeleton(const Skeleton& skeleton)
{
    skeleton_ = skeleton;
}

// Builds the copy in dependency order: the maps from source buffer to new buffer must be complete
// before the geometries are copied, as each level finds its buffers through them.
SharedPtr<Model> Model::Clone(const String& cloneName) const
{
    SharedPtr<Model> clone(new Model(context_));
    clone->SetName(cloneName);
    clone->boundingBox_ = boundingBox_;
    clone->skeleton_ = skeleton_;
    clone->geometryBoneMappings_ = geometryBoneMappings_;
    clone->geometryCenters_ = geometryCenters_;
    clone->morphs_ = morphs_;
    clone->morphRangeStarts_ = morphRangeStarts_;
    clone->morphRangeCounts_ = morphRangeCounts_;

    HashMap<VertexBuffer*, SharedPtr<VertexBuffer>> vertexCopies;
    for (const SharedPtr<VertexBuffer>& source : vertexBuffers_)
    {
        SharedPtr<VertexBuffer> copy;
        if (source)
        {
            copy = new VertexBuffer(context_);
            copy->SetSize(source->GetVertexCount(), source->GetElements(), source->IsDynamic());
            copy->SetShadowed(source->IsShadowed());
            CopyBufferData(source.Get(), copy.Get(), source->GetVertexCount(),
                           "Failed to lock original vertex buffer for copying");
            // Recorded by source pointer so that levels sharing a buffer also share its copy. If a
            // buffer is listed twice, each entry gets its own copy and the levels use the later
            // one.
            vertexCopies[source.Get()] = copy;
        }
        // Pushed even when null, so buffer indices, and with them the morph ranges and morph keys,
        // mean the same in the clone.
        clone->vertexBuffers_.Push(copy);
    }

    HashMap<IndexBuffer*, SharedPtr<IndexBuffer>> indexCopies;
    for (const SharedPtr<IndexBuffer>& source : indexBuffers_)
    {
        SharedPtr<IndexBuffer> copy;
        if (source)
        {
            copy = new IndexBuffer(context_);
            // The second argument asks for 32-bit indices: a size of 4 gives true, a size of 2
            // gives false.
            copy->SetSize(source->GetIndexCount(), source->GetIndexSize() == sizeof(unsigned), source->IsDynamic());
            copy->SetShadowed(source->IsShadowed());
            CopyBufferData(source.Get(), copy.Get(), source->GetIndexCount(),
                           "Failed to lock original index buffer for copying");
            indexCopies[source.Get()] = copy;
        }
        clone->indexBuffers_.Push(copy);
    }

    clone->geometries_.Resize(geometries_.Size());
    for (unsigned i = 0; i < geometries_.Size(); ++i)
    {
        clone->geometries_[i].Resize(geometries_[i].Size());
        for (unsigned j = 0; j < geometries_[i].Size(); ++j)
        {
            const Geometry* source = geometries_[i][j];
            // Null levels stay null in the clone, since the resize above has already made their
            // slots.
            if (!source)
                continue;
            SharedPtr<Geometry> copy(new Geometry(context_));
            copy->SetIndexBuffer(CloneOf(indexCopies, source->GetIndexBuffer()));
            copy->SetNumVertexBuffers(source->GetNumVertexBuffers());
            for (unsigned k = 0; k < source->GetNumVertexBuffers(); ++k)
                copy->SetVertexBuffer(k, CloneOf(vertexCopies, source->GetVertexBuffer(k)));
            copy->SetDrawRange(source->GetPrimitiveType(), source->GetIndexStart(), source->GetIndexCount(),
                               source->GetVertexStart(), source->GetVertexCount(), false);
            copy->SetLodDistance(source->GetLodDistance());
            clone->geometries_[i][j] = copy;
        }
    }

    // Only now do the clone's morphs stop sharing record data with this model's.
    for (ModelMorph& morph : clone->morphs_)
    {
        for (auto& entry : morph.buffers_)
        {
            // A reference into the clone's own map, so replacing the pointer below leaves the
            // source model's entry untouched.
            VertexBufferMorph& data = entry.second_;
            if (!data.dataSize_)
                continue;
            SharedArrayPtr<unsigned char> bytes(new unsigned char[data.dataSize_]);
            memcpy(bytes.Get(), data.morphData_.Get(), data.dataSize_);
            data.morphData_ = bytes;
        }
    }

    clone->SetMemoryUse(GetMemoryUse());
    return clone;
}

unsigned Model::GetNumGeometryLodLevels(unsigned index) const
{
    return index < geometries_.Size() ? geometries_[index].Size() : 0;
}

Geometry* Model::GetGeometry(unsigned index, unsigned lodLevel) const
{
    // The check for empty levels also protects the clamp below, where Size() - 1 would wrap around
    // at zero.
    if (index >= geometries_.Size() || geometries_[index].Empty())
        return nullptr;
    const Vector<SharedPtr<Geometry>>& levels = geometries_[index];
    // With 3 levels, asking for level 5 gives level 2. The result can still be null if that slot
    // was never filled.
    return levels[lodLevel < levels.Size() ? lodLevel : levels.Size() - 1];
}

const Vector3& Model::GetGeometryCenter(unsigned index) const
{
    // Both branches refer to lasting objects, so the reference does not dangle; one into the array
    // holds until the centres are resized.
    return index < geometryCenters_.Size() ? geometryCenters_[index] : Vector3::ZERO;
}

const ModelMorph* Model::GetMorph(unsigned index) const
{
    return index < morphs_.Size() ? &morphs_[index] : nullptr;
}

const ModelMorph* Model::GetMorph(const String& name) const
{
    return GetMorph(StringHash(name));
}

// Compares hashes only and returns the first match. The pointer goes stale once the morph list is
// replaced or cleared.
const ModelMorph* Model::GetMorph(StringHash nameHash) const
{
    for (const ModelMorph& morph : morphs_)
    {
        if (morph.nameHash_ == nameHash)
            return &morph;
    }
    return nullptr;
}

unsigned Model::GetMorphRangeStart(unsigned bufferIndex) const
{
    return bufferIndex < vertexBuffers_.Size() && bufferIndex < morphRangeStarts_.Size()
               ? morphRangeStarts_[bufferIndex]
               : 0;
}

unsigned Model::GetMorphRangeCount(unsigned bufferIndex) const
{
    return bufferIndex < vertexBuffers_.Size() && bufferIndex < morphRangeCounts_.Size()
               ? morphRangeCounts_[bufferIndex]
               : 0;
}

}
