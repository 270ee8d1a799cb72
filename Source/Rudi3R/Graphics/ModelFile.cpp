// Model files: "UMDL" and "UMD2" read through the bounded reader, "UMD2" written after the model is checked.

#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/BoundedReader.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/Serializer.h"

#include <cstring>

namespace Rudi3R
{

namespace
{

// The least bytes each kind of entry takes, so that a count can be checked before anything is allocated.
const unsigned MIN_VERTEX_BUFFER_BYTES = 4 + 4 + 4 + 4;
// Index count and index size; the index data itself may be empty.
const unsigned MIN_INDEX_BUFFER_BYTES = 4 + 4;
// The bone mapping count and the level count, both of which may be zero.
const unsigned MIN_GEOMETRY_BYTES = 4 + 4;
// LOD distance, primitive type, vertex buffer index, index buffer index, index start and index
// count. The size is exact, as a level has no variable part.
const unsigned LEVEL_BYTES = 6 * 4;
// The terminating zero of an empty name, then the morph's buffer count.
const unsigned MIN_MORPH_BYTES = 1 + 4;
// Buffer index, element mask and record count, before the records.
const unsigned MORPH_BUFFER_BYTES = 3 * 4;

// The element word of "UMD2": type in bits 0-7, semantic in 8-15, semantic index in 16-23.
unsigned ElementWord(const VertexElement& element)
{
    // Type 3, semantic 1 and index 2 give 3 + 0x100 + 0x20000 = 0x20103. LoadVertexBuffers takes
    // the word apart with the same shifts, so the two must change together.
    return (unsigned)element.type_ | (unsigned)element.semantic_ << 8u | (unsigned)element.index_ << 16u;
}

// Searches from the front and returns the list's size when the buffer is absent. CheckSavable
// tests for that value, so Save can write the result as a valid index.
template <class T> unsigned PositionIn(const Vector<SharedPtr<T>>& list, const T* buffer)
{
    for (unsigned i = 0; i < list.Size(); ++i)
    {
        if (list[i] == buffer)
            return i;
    }
    return list.Size();
}

// Reads count items of itemSize bytes straight into the buffer's locked (shadow) memory.
template <class T> bool ReadIntoLock(BoundedReader& reader, T* buffer, unsigned count, unsigned long long dataSize,
                                     const char* what)
{
    // An empty buffer has nothing to read, so it is not locked at all and a null lock cannot be
    // mistaken for a failure.
    if (!dataSize)
        return true;
    void* dest = buffer->Lock(0, count);
    if (!dest)
        return reader.Refuse(String(what) + " could not be locked");
    // The result is kept until after Unlock, so the buffer is released even when the read fails.
    bool ok = reader.Bytes(dest, dataSize, what);
    buffer->Unlock();
    return ok;
}

SharedArrayPtr<unsigned char> ReadArray(BoundedReader& reader, unsigned long long size, const char* what)
{
    // The size is compared with the bytes left before allocating, so a damaged count cannot ask
    // for a huge array.
    if (!reader.Has(size, what))
        return SharedArrayPtr<unsigned char>();
    // At least one byte is allocated, so an empty buffer also gets a non-null array. EndLoad takes
    // a non-null pointer as the sign that a buffer still has to be set up.
    SharedArrayPtr<unsigned char> data(new unsigned char[size ? size : 1]);
    reader.Bytes(data.Get(), size, what);
    return data;
}

}

// Reads the sections in file order and leaves the model ready for EndLoad, which binds buffers to
// geometries. The old content is dropped as soon as the identifier is accepted, so a load that
// fails later does not bring it back.
bool Model::BeginLoad(Deserializer& source)
{
    char id[4] = {};
    if (source.Read(id, 4) != 4 || (memcmp(id, "UMDL", 4) != 0 && memcmp(id, "UMD2", 4) != 0))
    {
        RUDI3R_LOGERROR(source.GetName() + " is not a valid model file");
        return false;
    }
    // The two accepted identifiers differ only in their last character; the older one describes
    // vertices by a mask instead of element words.
    bool legacy = id[3] == 'L';
    // Off the main thread the buffers may not be sized or filled yet, so their bytes wait in the
    // load records.
    bool deferred = GetAsyncLoadState() == ASYNC_LOADING;

    // The loaders append to these lists, so content left from an earlier load would shift all
    // buffer and geometry indices. The morph ranges are missing here because LoadVertexBuffers
    // resizes and overwrites them.
    geometries_.Clear();
    geometryBoneMappings_.Clear();
    geometryCenters_.Clear();
    morphs_.Clear();
    vertexBuffers_.Clear();
    indexBuffers_.Clear();
    ClearLoadData();
    unsigned memoryUse = sizeof(Model);

    BoundedReader reader(source);
    // The sections follow each other without markers, so this order is the file format. Geometries
    // must also come after both buffer kinds, because their buffer indices are checked against the
    // lists. The first failure stops the chain.
    if (!LoadVertexBuffers(reader, legacy, deferred, memoryUse) || !LoadIndexBuffers(reader, deferred, memoryUse) ||
        !LoadGeometries(reader, memoryUse) || !LoadMorphs(reader, memoryUse))
    {
        ClearLoadData();
        return false;
    }

    // A file may end before the skeleton (no skeleton, no box) or before any of the centres (zero centres).
    bool atEnd = reader.IsEof();
    // Both are reset before the end test, so a reloaded model does not keep an old skeleton or box
    // when the file has none.
    skeleton_.ClearBones();
    boundingBox_ = BoundingBox();
    if (!atEnd)
    {
        skeleton_.Load(reader);
        if (!reader.Failed() && !reader.IsEof())
            boundingBox_ = reader.ReadBoundingBox("bounding box");
    }
    memoryUse += skeleton_.GetNumBones() * sizeof(Bone);
    // The centres have no count of their own; one is expected per geometry until the stream ends.
    for (unsigned i = 0; i < geometries_.Size() && !reader.Failed() && !reader.IsEof(); ++i)
        geometryCenters_.Push(reader.ReadVector3("geometry centre"));
    if (reader.Failed())
    {
        ClearLoadData();
        return false;
    }
    // Runs only after the failure check. With 3 geometries and one centre in the file, entries 1
    // and 2 become zero, which keeps the centres parallel to the geometries.
    while (geometryCenters_.Size() < geometries_.Size())
        geometryCenters_.Push(Vector3::ZERO);
    memoryUse += geometries_.Size() * sizeof(Vector3);

    SetMemoryUse(memoryUse);
    return true;
}

// Reads each buffer's layout, morph range and vertex bytes. The bytes go straight into the new
// buffer, or into the load record when deferred; either way the buffer object joins the list here,
// so later sections can check indices against it.
bool Model::LoadVertexBuffers(BoundedReader& reader, bool legacy, bool deferred, unsigned& memoryUse)
{
    // The minimum entry size bounds the count: with 100 bytes left, no more than 6 buffers of 16
    // bytes can follow. The resizes below depend on that.
    unsigned numBuffers = reader.Count(MIN_VERTEX_BUFFER_BYTES, "vertex buffer count");
    if (reader.Failed())
        return false;
    vertexBuffers_.Reserve(numBuffers);
    morphRangeStarts_.Resize(numBuffers);
    morphRangeCounts_.Resize(numBuffers);
    vertexBufferLoadData_.Resize(numBuffers);
    for (unsigned i = 0; i < numBuffers; ++i)
    {
        VertexBufferDesc& desc = vertexBufferLoadData_[i];
        desc.vertexCount_ = reader.UInt("vertex count");
        if (legacy)
            desc.vertexElements_ = VertexBuffer::GetElements(reader.UInt("vertex element mask"));
        else
        {
            unsigned numElements = reader.Count(4, "vertex element count");
            for (unsigned j = 0; j < numElements && !reader.Failed(); ++j)
            {
                unsigned word = reader.UInt("vertex element");
                unsigned type = word & 0xffu;
                unsigned semantic = (word >> 8u) & 0xffu;
                // Type and semantic are checked while still plain integers, before the casts turn
                // them into enumeration values.
                if (type >= MAX_VERTEX_ELEMENT_TYPES)
                    return reader.Refuse("vertex element type " + String(type) + " is unknown");
                if (semantic >= MAX_VERTEX_ELEMENT_SEMANTICS)
                    return reader.Refuse("vertex element semantic " + String(semantic) + " is unknown");
                desc.vertexElements_.Push(VertexElement((VertexElementType)type, (VertexElementSemantic)semantic,
                                                        (unsigned char)((word >> 16u) & 0xffu)));
            }
        }
        morphRangeStarts_[i] = reader.UInt("morph range start");
        morphRangeCounts_[i] = reader.UInt("morph range count");
        // Widened to 64 bits before multiplying. 0x10000000 vertices of 32 bytes make 2^33 bytes,
        // which would wrap to 0 in 32 bits and pass the test below.
        unsigned long long dataSize =
            (unsigned long long)desc.vertexCount_ * VertexBuffer::GetVertexSize(desc.vertexElements_);
        if (!reader.Has(dataSize, "vertex data"))
            return false;

        SharedPtr<VertexBuffer> buffer(new VertexBuffer(context_));
        // Narrowed only after Has has compared the full size with the bytes the stream still
        // holds.
        desc.dataSize_ = (unsigned)dataSize;
        if (deferred)
            desc.data_ = ReadArray(reader, dataSize, "vertex data");
        else
        {
            // A null record tells EndLoad that this buffer is already filled and must be left
            // alone.
            desc.data_.Reset();
            // Shadowing is switched on before the size is set, so the lock has shadow memory to
            // read into.
            buffer->SetShadowed(true);
            if (!buffer->SetSize(desc.vertexCount_, desc.vertexElements_))
                return reader.Refuse("vertex buffer " + String(i) + " could not be made");
            if (!ReadIntoLock(reader, buffer.Get(), desc.vertexCount_, dataSize, "vertex data"))
                return false;
        }
        memoryUse += sizeof(VertexBuffer) + desc.dataSize_;
        vertexBuffers_.Push(buffer);
    }
    return !reader.Failed();
}

// Works like the vertex version, with the same split between immediate and deferred data, but an
// entry is only a count, an index size and the indices.
bool Model::LoadIndexBuffers(BoundedReader& reader, bool deferred, unsigned& memoryUse)
{
    unsigned numBuffers = reader.Count(MIN_INDEX_BUFFER_BYTES, "index buffer count");
    if (reader.Failed())
        return false;
    indexBuffers_.Reserve(numBuffers);
    indexBufferLoadData_.Resize(numBuffers);
    for (unsigned i = 0; i < numBuffers; ++i)
    {
        IndexBufferDesc& desc = indexBufferLoadData_[i];
        desc.indexCount_ = reader.UInt("index count");
        desc.indexSize_ = reader.UInt("index size");
        if (reader.Failed())
            return false;
        // Other sizes would not match the 16- or 32-bit indices the buffer holds.
        if (desc.indexSize_ != sizeof(unsigned short) && desc.indexSize_ != sizeof(unsigned))
            return reader.Refuse("index size " + String(desc.indexSize_) + " is neither 2 nor 4");
        // Multiplied in 64 bits for the same reason as the vertex data: 0x80000000 indices of 2
        // bytes would otherwise wrap to 0.
        unsigned long long dataSize = (unsigned long long)desc.indexCount_ * desc.indexSize_;
        if (!reader.Has(dataSize, "index data"))
            return false;

        SharedPtr<IndexBuffer> buffer(new IndexBuffer(context_));
        desc.dataSize_ = (unsigned)dataSize;
        if (deferred)
            desc.data_ = ReadArray(reader, dataSize, "index data");
        else
        {
            desc.data_.Reset();
            buffer->SetShadowed(true);
            // After the check above the size is 2 or 4, so the comparison is true exactly for
            // 32-bit indices.
            if (!buffer->SetSize(desc.indexCount_, desc.indexSize_ > sizeof(unsigned short)))
                return reader.Refuse("index buffer " + String(i) + " could not be made");
            if (!ReadIntoLock(reader, buffer.Get(), desc.indexCount_, dataSize, "index data"))
                return false;
        }
        memoryUse += sizeof(IndexBuffer) + desc.dataSize_;
        indexBuffers_.Push(buffer);
    }
    return !reader.Failed();
}

// Creates the geometry objects with just their LOD distance and keeps the draw ranges and buffer
// indices in geometryLoadData_. Binding waits for EndLoad on both load paths, because deferred
// buffers have no size or data before then.
bool Model::LoadGeometries(BoundedReader& reader, unsigned& memoryUse)
{
    unsigned numGeometries = reader.Count(MIN_GEOMETRY_BYTES, "geometry count");
    if (reader.Failed())
        return false;
    geometries_.Reserve(numGeometries);
    geometryBoneMappings_.Reserve(numGeometries);
    geometryCenters_.Reserve(numGeometries);
    geometryLoadData_.Resize(numGeometries);
    for (unsigned i = 0; i < numGeometries; ++i)
    {
        PODVector<unsigned> boneMapping;
        boneMapping.Resize(reader.Count(4, "bone mapping count"));
        reader.Bytes(boneMapping.Buffer(), boneMapping.Size() * 4ull, "bone mapping");
        geometryBoneMappings_.Push(boneMapping);

        unsigned numLevels = reader.Count(LEVEL_BYTES, "LOD level count");
        if (reader.Failed())
            return false;
        Vector<SharedPtr<Geometry>> levels;
        levels.Reserve(numLevels);
        // Sized like the level list, so that EndLoad can pair geometry [i][j] with record [i][j].
        geometryLoadData_[i].Resize(numLevels);
        for (unsigned j = 0; j < numLevels; ++j)
        {
            float distance = reader.Float("LOD distance");
            unsigned type = reader.UInt("primitive type");
            GeometryDesc& desc = geometryLoadData_[i][j];
            desc.vbRef_ = reader.UInt("vertex buffer index");
            desc.ibRef_ = reader.UInt("index buffer index");
            desc.indexStart_ = reader.UInt("index start");
            desc.indexCount_ = reader.UInt("index count");
            if (reader.Failed())
                return false;
            // EndLoad uses both indices without testing them again, so a bad one has to be refused
            // here.
            if (desc.vbRef_ >= vertexBuffers_.Size())
            {
                RUDI3R_LOGERROR("Vertex buffer index out of bounds");
                return false;
            }
            if (desc.ibRef_ >= indexBuffers_.Size())
            {
                RUDI3R_LOGERROR("Index buffer index out of bounds");
                return false;
            }
            // Compared as a plain integer, with TRIANGLE_FAN as the highest accepted value, before
            // the cast below.
            if (type > TRIANGLE_FAN)
                return reader.Refuse("primitive type " + String(type) + " is unknown");
            desc.type_ = (PrimitiveType)type;
            SharedPtr<Geometry> geometry(new Geometry(context_));
            geometry->SetLodDistance(distance);
            levels.Push(geometry);
            memoryUse += sizeof(Geometry);
        }
        geometries_.Push(levels);
    }
    return !reader.Failed();
}

// Reads each morph's name and, per vertex buffer it touches, a block of packed records. The
// records stay as raw bytes in the file's layout, so Save can write them back unchanged.
bool Model::LoadMorphs(BoundedReader& reader, unsigned& memoryUse)
{
    unsigned numMorphs = reader.Count(MIN_MORPH_BYTES, "morph count");
    if (reader.Failed())
        return false;
    morphs_.Reserve(numMorphs);
    for (unsigned i = 0; i < numMorphs; ++i)
    {
        ModelMorph morph;
        morph.name_ = reader.ReadString("morph name");
        // GetMorph finds a morph by this hash, not by the name string.
        morph.nameHash_ = morph.name_;
        // The weight is not part of the file, so a loaded morph starts without effect.
        morph.weight_ = 0.0f;
        unsigned numBuffers = reader.Count(MORPH_BUFFER_BYTES, "morph buffer count");
        for (unsigned j = 0; j < numBuffers && !reader.Failed(); ++j)
        {
            unsigned bufferIndex = reader.UInt("morph vertex buffer index");
            VertexBufferMorph entry;
            entry.elementMask_ = reader.UInt("morph element mask");
            unsigned recordSize = GetMorphRecordSize(entry.elementMask_);
            // The record size bounds the count, so the product below cannot exceed the bytes left.
            // A mask of position and normal gives 28 bytes a record, so 10 records take 280.
            entry.vertexCount_ = reader.Count(recordSize, "morph record count");
            entry.dataSize_ = entry.vertexCount_ * recordSize;
            entry.morphData_ = ReadArray(reader, entry.dataSize_, "morph records");
            if (reader.Failed())
                return false;
            // Keyed by vertex buffer index; a second block for the same buffer replaces the first.
            morph.buffers_[bufferIndex] = entry;
            memoryUse += sizeof(VertexBufferMorph) + entry.dataSize_;
        }
        if (reader.Failed())
            return false;
        morphs_.Push(morph);
        memoryUse += sizeof(ModelMorph);
    }
    return true;
}

// Finishes what BeginLoad prepared: deferred buffers get their size and data, then every loaded
// level is bound to its buffers. After an immediate load only the binding is left to do.
bool Model::EndLoad()
{
    for (unsigned i = 0; i < vertexBufferLoadData_.Size(); ++i)
    {
        const VertexBufferDesc& desc = vertexBufferLoadData_[i];
        if (!desc.data_)
            continue;
        VertexBuffer* buffer = vertexBuffers_[i];
        buffer->SetShadowed(true);
        buffer->SetSize(desc.vertexCount_, desc.vertexElements_);
        // An empty buffer has been given its layout above but has no bytes to upload.
        if (desc.dataSize_)
            buffer->SetData(desc.data_.Get());
    }
    for (unsigned i = 0; i < indexBufferLoadData_.Size(); ++i)
    {
        const IndexBufferDesc& desc = indexBufferLoadData_[i];
        if (!desc.data_)
            continue;
        IndexBuffer* buffer = indexBuffers_[i];
        buffer->SetShadowed(true);
        buffer->SetSize(desc.indexCount_, desc.indexSize_ > sizeof(unsigned short));
        if (desc.dataSize_)
            buffer->SetData(desc.data_.Get());
    }
    // Comes after both buffer loops, so levels are bound to buffers that already have their size
    // and data. The double bounds keep the loop inside the records as well as the geometries.
    for (unsigned i = 0; i < geometries_.Size() && i < geometryLoadData_.Size(); ++i)
    {
        for (unsigned j = 0; j < geometries_[i].Size() && j < geometryLoadData_[i].Size(); ++j)
        {
            Geometry* geometry = geometries_[i][j];
            const GeometryDesc& desc = geometryLoadData_[i][j];
            // The file names a single vertex buffer per level, so slot 0 is the one filled.
            geometry->SetVertexBuffer(0, vertexBuffers_[desc.vbRef_]);
            geometry->SetIndexBuffer(indexBuffers_[desc.ibRef_]);
            geometry->SetDrawRange(desc.type_, desc.indexStart_, desc.indexCount_);
        }
    }
    ClearLoadData();
    return true;
}

// Releases the raw bytes along with the records. With the records gone, a further EndLoad finds
// nothing to apply.
void Model::ClearLoadData()
{
    vertexBufferLoadData_.Clear();
    indexBufferLoadData_.Clear();
    geometryLoadData_.Clear();
}

// Tests what Save takes for granted: non-null buffers with readable data, parallel arrays of equal
// length, and levels whose buffers can be written as list positions.
bool Model::CheckSavable() const
{
    String problem;
    for (const SharedPtr<VertexBuffer>& buffer : vertexBuffers_)
    {
        // A buffer with no vertices or a zero vertex size passes without shadow data, since Save
        // writes zero bytes for it.
        if (!buffer || (buffer->GetVertexCount() && buffer->GetVertexSize() && !buffer->GetShadowData()))
            problem = "a vertex buffer is null or keeps no shadow data";
    }
    for (const SharedPtr<IndexBuffer>& buffer : indexBuffers_)
    {
        if (!buffer || (buffer->GetIndexCount() && !buffer->GetShadowData()))
            problem = "an index buffer is null or keeps no shadow data";
    }
    // Save reads both range arrays with the vertex buffer's index, so a shorter one would be read
    // past its end.
    if (morphRangeStarts_.Size() != vertexBuffers_.Size() || morphRangeCounts_.Size() != vertexBuffers_.Size())
        problem = "the morph ranges are not one per vertex buffer";
    if (geometryBoneMappings_.Size() != geometries_.Size())
        problem = "the bone mappings are not one per geometry";
    for (const Vector<SharedPtr<Geometry>>& levels : geometries_)
    {
        for (const SharedPtr<Geometry>& geometry : levels)
        {
            if (!geometry)
                problem = "a geometry level is null";
            else if (PositionIn(vertexBuffers_, geometry->GetVertexBuffer(0)) == vertexBuffers_.Size() ||
                     PositionIn(indexBuffers_, geometry->GetIndexBuffer()) == indexBuffers_.Size())
                problem = "a geometry level uses a buffer the model does not list";
        }
    }
    for (const ModelMorph& morph : morphs_)
    {
        for (const auto& entry : morph.buffers_)
        {
            const VertexBufferMorph& data = entry.second_;
            // The file holds the mask and the record count but no byte size. LoadMorphs works the
            // size out again, so a mismatch would shift everything after the records. Two
            // position-only records must take exactly 2 * 16 = 32 bytes.
            if (data.dataSize_ != data.vertexCount_ * GetMorphRecordSize(data.elementMask_) ||
                (data.dataSize_ && !data.morphData_))
                problem = "morph " + morph.name_ + " has records that do not match its element mask";
        }
    }
    if (problem.Empty())
        return true;
    RUDI3R_LOGERROR("Can not save model " + GetName() + ": " + problem);
    return false;
}

// Writes the sections in the order BeginLoad reads them, so a change to one must be matched in the
// other. The check runs before the first byte, so a refused model leaves the destination
// untouched.
bool Model::Save(Serializer& dest) const
{
    if (!CheckSavable() || !dest.Write("UMD2", 4))
        return false;

    dest.WriteUInt(vertexBuffers_.Size());
    for (unsigned i = 0; i < vertexBuffers_.Size(); ++i)
    {
        const VertexBuffer* buffer = vertexBuffers_[i];
        const PODVector<VertexElement>& elements = buffer->GetElements();
        dest.WriteUInt(buffer->GetVertexCount());
        dest.WriteUInt(elements.Size());
        // Element words are written for every model, also for one loaded from the older mask
        // format.
        for (const VertexElement& element : elements)
            dest.WriteUInt(ElementWord(element));
        dest.WriteUInt(morphRangeStarts_[i]);
        dest.WriteUInt(morphRangeCounts_[i]);
        dest.Write(buffer->GetShadowData(), buffer->GetVertexCount() * buffer->GetVertexSize());
    }

    dest.WriteUInt(indexBuffers_.Size());
    for (const SharedPtr<IndexBuffer>& buffer : indexBuffers_)
    {
        dest.WriteUInt(buffer->GetIndexCount());
        dest.WriteUInt(buffer->GetIndexSize());
        dest.Write(buffer->GetShadowData(), buffer->GetIndexCount() * buffer->GetIndexSize());
    }

    dest.WriteUInt(geometries_.Size());
    for (unsigned i = 0; i < geometries_.Size(); ++i)
    {
        const PODVector<unsigned>& boneMapping = geometryBoneMappings_[i];
        dest.WriteUInt(boneMapping.Size());
        dest.Write(boneMapping.Buffer(), boneMapping.Size() * sizeof(unsigned));
        dest.WriteUInt(geometries_[i].Size());
        for (const SharedPtr<Geometry>& geometry : geometries_[i])
        {
            dest.WriteFloat(geometry->GetLodDistance());
            dest.WriteUInt(geometry->GetPrimitiveType());
            // CheckSavable has already found both buffers in the lists, so these positions are
            // valid indices for LoadGeometries.
            dest.WriteUInt(PositionIn(vertexBuffers_, geometry->GetVertexBuffer(0)));
            dest.WriteUInt(PositionIn(indexBuffers_, geometry->GetIndexBuffer()));
            dest.WriteUInt(geometry->GetIndexStart());
            dest.WriteUInt(geometry->GetIndexCount());
        }
    }

    dest.WriteUInt(morphs_.Size());
    for (const ModelMorph& morph : morphs_)
    {
        dest.WriteString(morph.name_);
        dest.WriteUInt(morph.buffers_.Size());
        // The map's key is the vertex buffer index and goes first in each block, as LoadMorphs
        // expects.
        for (const auto& entry : morph.buffers_)
        {
            dest.WriteUInt(entry.first_);
            dest.WriteUInt(entry.second_.elementMask_);
            dest.WriteUInt(entry.second_.vertexCount_);
            dest.Write(entry.second_.morphData_.Get(), entry.second_.dataSize_);
        }
    }

    // The skeleton, the box and then the centres end the file, matching the tail that BeginLoad
    // reads until the stream runs out.
    skeleton_.Save(dest);
    dest.WriteBoundingBox(boundingBox_);
    // No count is written; the loader takes the number of centres from the geometries.
    for (const Vector3& center : geometryCenters_)
        dest.WriteVector3(center);
    return true;
}

}
