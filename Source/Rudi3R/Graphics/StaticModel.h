#pragma once

// The drawable that renders a Model resource: one batch per model geometry, each with its own material and its own
// chain of LOD geometries (shared with the model, never copied), optionally an occluder for the software occlusion
// buffer, answering ray and point hit tests. The static model group, the skybox and the animated model derive from
// it and reuse its storage.
//
// Errors: SetMaterial with an index past the last geometry logs "Material index out of bounds" (only for a material
// that is not null) and changes nothing. Names that do not load are reported by the resource cache; a material list
// file that cannot be opened is silently nothing. Engine main thread only; created by the factory (scene loading,
// Node::CreateComponent) and owned by its node.

#include "Rudi3R/Graphics/Drawable.h"

namespace Rudi3R
{

class Model;

/// What a static model keeps per geometry beside its LOD chain.
struct StaticModelGeometryData
{
    /// Model space.
    Vector3 center_;
    unsigned lodLevel_;
};

class StaticModel : public Drawable
{
    RUDI3R_OBJECT(StaticModel, Drawable)

public:
    explicit StaticModel(Context* context);
    ~StaticModel() override;
    /// Factory in "Geometry" and the 15 scene-file attributes, in file order.
    static void RegisterObject(Context* context);

    void ProcessRayQuery(const RayOctreeQuery& query, PODVector<RayQueryResult>& results) override;
    void UpdateBatches(const FrameInfo& frame) override;
    /// Out-of-range levels give the geometry being drawn; null past the last batch.
    Geometry* GetLodGeometry(unsigned batchIndex, unsigned level) override;
    unsigned GetNumOccluderTriangles() override;
    bool DrawOcclusion(OcclusionBuffer* buffer) override;

    /// The same model again does nothing (no LOD reset either). On an animated model: a warning, then its own setter
    /// with bone creation.
    void SetModel(Model* model);
    /// Every geometry.
    virtual void SetMaterial(Material* material);
    /// False past the last geometry.
    virtual bool SetMaterial(unsigned index, Material* material);
    void SetOcclusionLodLevel(unsigned level);
    /// An empty (or blank) name means the model's name with ".txt"; one material name per line, line k for
    /// geometry k. A missing file is silently nothing.
    void ApplyMaterialList(const String& fileName = String::EMPTY);

    Model* GetModel() const { return model_; }
    unsigned GetNumGeometries() const { return geometries_.Size(); }
    /// Null past the last batch.
    virtual Material* GetMaterial(unsigned index = 0) const;
    unsigned GetOcclusionLodLevel() const { return occlusionLodLevel_; }
    /// False without a node.
    bool IsInside(const Vector3& worldPoint) const;
    /// Inside the local box (bounds included) and inside a geometry's closed surface.
    bool IsInsideLocal(const Vector3& localPoint) const;
    const PODVector<StaticModelGeometryData>& GetGeometryData() const { return geometryData_; }
    const Vector<Vector<SharedPtr<Geometry>>>& GetLodGeometries() const { return geometries_; }

    void SetModelAttr(const ResourceRef& value);
    void SetMaterialsAttr(const ResourceRefList& value);
    ResourceRef GetModelAttr() const;
    /// Rebuilt from the batches on every read.
    const ResourceRefList& GetMaterialsAttr() const;

protected:
    void OnWorldBoundingBoxUpdate() override;
    void SetBoundingBox(const BoundingBox& box);
    /// Batches, LOD chains and geometry records together; LOD levels reset.
    void SetNumGeometries(unsigned num);
    /// Level 0 everywhere, and a LOD distance of infinity so that the next batch update chooses again.
    void ResetLodLevels();
    /// From the LOD distance the caller has just stored.
    void CalculateLodLevels();

    PODVector<StaticModelGeometryData> geometryData_;
    Vector<Vector<SharedPtr<Geometry>>> geometries_;
    SharedPtr<Model> model_;
    unsigned occlusionLodLevel_;
    mutable ResourceRefList materialsAttr_;

private:
    void HandleModelReloadFinished(StringHash eventType, VariantMap& eventData);
};

}
