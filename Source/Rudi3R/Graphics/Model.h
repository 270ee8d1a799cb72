#pragma once

// The model resource: a renderable mesh's vertex and index buffers (all shadowed), its geometries with their levels
// of detail, per-geometry bone mappings and centres, vertex morphs, a skeleton and a bounding box. Loaded from
// "UMDL" and "UMD2" files (read straight into the locked shadow data on the main thread; kept in load records and
// uploaded by EndLoad when loaded from another thread), saved always as "UMD2", built in code by the mask renderer
// (one geometry, one level, vertices rewritten every frame) and cloned with copies of all its data.
//
// Loading refuses a damaged file with one ERROR naming the stream: counts beyond the bytes left, element types or
// semantics outside their enumerations, index sizes other than 2 and 4, primitive types outside theirs. Save checks
// the model first and writes nothing for one that breaks its invariants (a null level, a level whose buffers are not
// in the model's lists, a buffer without shadow data, bone mappings or morph ranges not one per geometry or
// buffer). Setters that refuse log one ERROR and leave the model unchanged. Main thread only.

#include "Rudi3R/Container/ArrayPtr.h"
#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"
#include "Rudi3R/Graphics/Skeleton.h"
#include "Rudi3R/Math/BoundingBox.h"
#include "Rudi3R/Resource/Resource.h"

namespace Rudi3R
{

class BoundedReader;
class Geometry;
class IndexBuffer;
class VertexBuffer;

/// One vertex buffer's share of a morph: records of a u32 vertex index and a 3-float delta per element in the mask
/// (position, normal, tangent, in that order).
struct VertexBufferMorph
{
    unsigned elementMask_ = 0;
    unsigned vertexCount_ = 0;
    unsigned dataSize_ = 0;
    SharedArrayPtr<unsigned char> morphData_;
};

/// Bytes of one morph record with this element mask: 4 plus 12 per bit set among position, normal and tangent.
unsigned GetMorphRecordSize(unsigned elementMask);

/// A vertex morph; copies share the record data.
struct ModelMorph
{
    String name_;
    StringHash nameHash_;
    float weight_ = 0.0f;
    /// By vertex buffer index, in insertion order.
    HashMap<unsigned, VertexBufferMorph> buffers_;
};

/// Load records kept between BeginLoad and EndLoad; the data is null unless the load ran off the main thread.
struct VertexBufferDesc
{
    unsigned vertexCount_ = 0;
    PODVector<VertexElement> vertexElements_;
    unsigned dataSize_ = 0;
    SharedArrayPtr<unsigned char> data_;
};

struct IndexBufferDesc
{
    unsigned indexCount_ = 0;
    unsigned indexSize_ = 0;
    unsigned dataSize_ = 0;
    SharedArrayPtr<unsigned char> data_;
};

struct GeometryDesc
{
    PrimitiveType type_ = TRIANGLE_LIST;
    unsigned vbRef_ = 0;
    unsigned ibRef_ = 0;
    unsigned indexStart_ = 0;
    unsigned indexCount_ = 0;
};

/// The most geometries, and LOD levels of one geometry, a model keeps when a caller sets the count (scripts do): no
/// model needs more, and a larger count is refused with an error line.
static const unsigned MAX_MODEL_GEOMETRIES = 65536;
static const unsigned MAX_GEOMETRY_LOD_LEVELS = 65536;

class Model : public Resource
{
    RUDI3R_OBJECT(Model, Resource)

public:
    explicit Model(Context* context);
    ~Model() override;
    static void RegisterObject(Context* context);

    bool BeginLoad(Deserializer& source) override;
    bool EndLoad() override;
    /// Writes "UMD2"; false (and nothing written) for a model that breaks its invariants, false when the identifier
    /// cannot be written.
    bool Save(Serializer& dest) const override;

    void SetBoundingBox(const BoundingBox& box) { boundingBox_ = box; }
    bool SetVertexBuffers(const Vector<SharedPtr<VertexBuffer>>& buffers, const PODVector<unsigned>& morphRangeStarts,
                          const PODVector<unsigned>& morphRangeCounts);
    bool SetIndexBuffers(const Vector<SharedPtr<IndexBuffer>>& buffers);
    /// Every geometry keeps at least one (possibly null) level. More than MAX_MODEL_GEOMETRIES changes nothing.
    void SetNumGeometries(unsigned num);
    /// False, with an error line and nothing changed, for a geometry index out of range, 0 levels or more than
    /// MAX_GEOMETRY_LOD_LEVELS.
    bool SetNumGeometryLodLevels(unsigned index, unsigned num);
    bool SetGeometry(unsigned index, unsigned lodLevel, Geometry* geometry);
    bool SetGeometryCenter(unsigned index, const Vector3& center);
    void SetGeometryBoneMappings(const Vector<PODVector<unsigned>>& geometryBoneMappings);
    void SetMorphs(const Vector<ModelMorph>& morphs);
    void SetSkeleton(const Skeleton& skeleton);

    /// A copy sharing no buffer, geometry or morph data with this model; not known to the resource cache.
    SharedPtr<Model> Clone(const String& cloneName = String::EMPTY) const;

    const BoundingBox& GetBoundingBox() const { return boundingBox_; }
    Skeleton& GetSkeleton() { return skeleton_; }
    const Vector<SharedPtr<VertexBuffer>>& GetVertexBuffers() const { return vertexBuffers_; }
    const Vector<SharedPtr<IndexBuffer>>& GetIndexBuffers() const { return indexBuffers_; }
    unsigned GetNumGeometries() const { return geometries_.Size(); }
    unsigned GetNumGeometryLodLevels(unsigned index) const;
    const Vector<Vector<SharedPtr<Geometry>>>& GetGeometries() const { return geometries_; }
    const PODVector<Vector3>& GetGeometryCenters() const { return geometryCenters_; }
    /// Null for a geometry index out of range or a geometry without levels; a level beyond the last gives the last.
    Geometry* GetGeometry(unsigned index, unsigned lodLevel) const;
    const Vector3& GetGeometryCenter(unsigned index) const;
    const Vector<PODVector<unsigned>>& GetGeometryBoneMappings() const { return geometryBoneMappings_; }
    const Vector<ModelMorph>& GetMorphs() const { return morphs_; }
    unsigned GetNumMorphs() const { return morphs_.Size(); }
    const ModelMorph* GetMorph(unsigned index) const;
    const ModelMorph* GetMorph(const String& name) const;
    const ModelMorph* GetMorph(StringHash nameHash) const;
    unsigned GetMorphRangeStart(unsigned bufferIndex) const;
    unsigned GetMorphRangeCount(unsigned bufferIndex) const;

private:
    bool LoadVertexBuffers(BoundedReader& reader, bool legacy, bool deferred, unsigned& memoryUse);
    bool LoadIndexBuffers(BoundedReader& reader, bool deferred, unsigned& memoryUse);
    bool LoadGeometries(BoundedReader& reader, unsigned& memoryUse);
    bool LoadMorphs(BoundedReader& reader, unsigned& memoryUse);
    /// Logs the first broken invariant that would make Save write a file that does not load back.
    bool CheckSavable() const;
    void ClearLoadData();

    BoundingBox boundingBox_;
    Skeleton skeleton_;
    Vector<SharedPtr<VertexBuffer>> vertexBuffers_;
    Vector<SharedPtr<IndexBuffer>> indexBuffers_;
    Vector<Vector<SharedPtr<Geometry>>> geometries_;
    Vector<PODVector<unsigned>> geometryBoneMappings_;
    PODVector<Vector3> geometryCenters_;
    Vector<ModelMorph> morphs_;
    PODVector<unsigned> morphRangeStarts_;
    PODVector<unsigned> morphRangeCounts_;
    Vector<VertexBufferDesc> vertexBufferLoadData_;
    Vector<IndexBufferDesc> indexBufferLoadData_;
    Vector<PODVector<GeometryDesc>> geometryLoadData_;
};

}
