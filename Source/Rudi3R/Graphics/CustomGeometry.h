#pragma once

// A drawable whose geometries are built at run time, vertex by vertex, by code or scripts instead of a model file.
// It owns any number of geometries (one batch each, each with its own primitive type and material) whose vertices
// share one vertex buffer with a CPU copy, so that occlusion drawing and ray queries can read them; the whole content
// is stored in scene files as the "Geometry Data" byte attribute. Nothing reaches the GPU before Commit.
//
// Errors (logged at ERROR level, nothing changed): "Geometry index out of bounds" (BeginGeometry, DefineGeometry),
// "Material index out of bounds" (SetMaterial with an index), "Failed to lock custom geometry vertex buffer"
// (Commit: the previous draw ranges stay). Damaged "Geometry Data" bytes log "Geometry Data is damaged: <what>" and
// leave the content as it was. RAY_TRIANGLE_UV queries log a WARNING and find nothing.
// Engine main thread only; created by the factory and owned by its node.

#include "Rudi3R/Container/StableVector.h"
#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/Graphics/GraphicsDefs.h"
#include "Rudi3R/Math/Color.h"
#include "Rudi3R/Math/Vector4.h"
#include "Rudi3R/Core/Variant.h"

namespace Rudi3R
{

class VertexBuffer;

/// Far above any mask; bounds what a script can make the engine allocate.
static const unsigned MAX_CUSTOM_GEOMETRIES = 65536;

/// One vertex as the builder keeps it; Commit writes only the fields the element mask names.
struct CustomGeometryVertex
{
    Vector3 position_;
    Vector3 normal_;
    /// Packed by Color::ToUInt.
    unsigned color_;
    Vector2 texCoord_;
    Vector4 tangent_;
};

/// The element bits custom geometry keeps data for: position, normal, colour, first texture coordinate, tangent.
static const unsigned CUSTOM_GEOMETRY_ELEMENTS = MASK_POSITION | MASK_NORMAL | MASK_COLOR | MASK_TEXCOORD1 | MASK_TANGENT;

class CustomGeometry : public Drawable
{
    RUDI3R_OBJECT(CustomGeometry, Drawable)

public:
    explicit CustomGeometry(Context* context);
    ~CustomGeometry() override;
    /// Factory in "Geometry"; its own attributes in file order, then the Drawable ones.
    static void RegisterObject(Context* context);

    void ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results) override;
    /// The geometry of the batch, whatever the level.
    Geometry* GetLodGeometry(unsigned batchIndex, unsigned level) override;
    /// Triangle lists only: other primitives would make up triangles that hide what is visible.
    unsigned GetNumOccluderTriangles() override;
    bool DrawOcclusion(OcclusionBuffer* buffer) override;

    /// Keeps vertices, types, materials and the element mask of the geometries that remain. More than
    /// MAX_CUSTOM_GEOMETRIES logs "Too many geometries" and changes nothing.
    void SetNumGeometries(unsigned num);
    /// No geometries, element mask back to position only.
    void Clear();
    void BeginGeometry(unsigned index, PrimitiveType type);
    /// The other fields start at zero.
    void DefineVertex(const Vector3& position);
    /// The per-vertex fields set the last vertex of the current geometry; without one they do nothing.
    void DefineNormal(const Vector3& normal);
    void DefineColor(const Color& color);
    void DefineTexCoord(const Vector2& texCoord);
    void DefineTangent(const Vector4& tangent);
    /// New vertices start at zero; fill them through GetVertex.
    void DefineGeometry(unsigned index, PrimitiveType type, unsigned numVertices, bool hasNormals, bool hasColors,
                        bool hasTexCoords, bool hasTangents);
    /// Bounding box and vertex buffer from the defined vertices.
    void Commit();
    /// Takes effect at the next Commit.
    void SetDynamic(bool enable);
    void SetMaterial(Material* material);
    bool SetMaterial(unsigned index, Material* material);

    unsigned GetNumGeometries() const { return geometries_.Size(); }
    /// 0 out of range.
    unsigned GetNumVertices(unsigned index) const;
    bool IsDynamic() const { return dynamic_; }
    unsigned GetElementMask() const { return elementMask_; }
    /// Null out of range.
    Material* GetMaterial(unsigned index = 0) const;
    /// Null out of range; valid until the geometry's vertex list changes length. While a Script lives, a pointer
    /// kept longer reaches a recycled vertex, never freed memory.
    CustomGeometryVertex* GetVertex(unsigned geometryIndex, unsigned vertexNum);
    PrimitiveType GetPrimitiveType(unsigned index) const;
    VertexBuffer* GetVertexBuffer() const { return vertexBuffer_; }
    Geometry* GetGeometry(unsigned index) const;

    void SetGeometryDataAttr(const PODVector<unsigned char>& value);
    /// A new buffer on every call.
    PODVector<unsigned char> GetGeometryDataAttr() const;
    void SetMaterialsAttr(const ResourceRefList& value);
    const ResourceRefList& GetMaterialsAttr() const;

protected:
    void OnWorldBoundingBoxUpdate() override;

private:
    /// The last vertex of the current geometry; null without one.
    CustomGeometryVertex* LastVertex();
    /// The draw range geometry i gets from a commit that writes total vertices.
    void SetGeometryRange(unsigned index, unsigned vertexStart, unsigned vertexCount);

    PODVector<PrimitiveType> primitiveTypes_;
    /// Type-stable: scripts hold borrowed vertex handles into these lists.
    Vector<StableVector<CustomGeometryVertex>> vertices_;
    Vector<SharedPtr<Geometry>> geometries_;
    SharedPtr<VertexBuffer> vertexBuffer_;
    unsigned elementMask_;
    unsigned geometryIndex_;
    mutable ResourceRefList materialsAttr_;
    bool dynamic_;
};

}
