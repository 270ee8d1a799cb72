// Static models without GL: the scene-file attributes, model changes and reloads, the LOD table, materials by index,
// by attribute and by list file (through a resource cache over a temporary folder), occluder triangles and drawing
// into the occlusion buffer, ray queries at every level and point containment.

#include "error_lines.h"
#include "static_model_fixtures.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

using namespace Rudi3R;

namespace
{

/// Reaches the LOD choice with a LOD distance of the test's own.
class LodProbe : public StaticModel
{
    RUDI3R_OBJECT(LodProbe, StaticModel)

public:
    explicit LodProbe(Context* context) : StaticModel(context) {}
    // Sets the distance directly instead of letting UpdateBatches derive it from a camera, then
    // runs the same level choice, so a test can state the exact value it wants compared with the
    // LOD table.
    void ChooseLod(float lodDistance)
    {
        lodDistance_ = lodDistance;
        CalculateLodLevels();
    }
};

// Gives each test a fresh context, scene and temporary resource folder, so files written and
// resources cached by one test cannot reach another.
class StaticModelTest : public ::testing::Test
{
protected:
    // The order matters: the log capture starts before the other subsystems exist, the cache is
    // registered before resource folders are added to it, and the scene library before the scene
    // is created. A failed ASSERT here ends SetUp, and the test body is then not run.
    void SetUp() override
    {
        context_ = new Context();
        errors_ = StartQuietLog(context_, log_);
        context_->RegisterSubsystem(new WorkQueue(context_));
        context_->RegisterSubsystem(new Graphics(context_));
        context_->RegisterSubsystem(new FileSystem(context_));
        cache_ = new ResourceCache(context_);
        context_->RegisterSubsystem(cache_);
        // mkdtemp overwrites the six X characters in place, so this must be a writable array and
        // not a pointer to a literal.
        char folder[] = "/tmp/static_model_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(folder));
        folder_ = folder;
        ASSERT_TRUE(cache_->AddResourceDir(folder_.c_str(), 0));
        // For the default technique of new materials.
        ASSERT_TRUE(cache_->AddResourceDir(RUDI3R_ASSETS, 1));
        // The graphics subsystem has registered the graphics library.
        RegisterSceneLibrary(context_);
        // CreateComponent makes objects through the context's factories by type, so
        // AddModel<LodProbe> needs this registration.
        context_->RegisterFactory<LodProbe>();
        scene_ = new Scene(context_);
        // Drawables register with the octree of their scene, so it has to be there before AddModel
        // creates the first one.
        scene_->CreateComponent<Octree>();
    }
    // Runs even when SetUp stopped early. If no folder was made, folder_ is still empty and the
    // command names no path, so nothing is removed.
    void TearDown() override { system(("rm -rf " + folder_).c_str()); }

    // Writes a file below the temporary folder, creating its parent folders first. Binary mode and
    // the explicit size keep carriage returns and zero bytes exactly as given, which the list file
    // tests depend on.
    void Write(const std::string& name, const std::string& text)
    {
        system(("mkdir -p $(dirname " + folder_ + "/" + name + ")").c_str());
        FILE* f = fopen((folder_ + "/" + name).c_str(), "wb");
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }

    // The returned pointer is borrowed: the node owns the component and the scene owns the node.
    // Callers may pass a temporary such as Row(2), so after the call it is the component's own
    // reference that keeps the model alive.
    template <class T = StaticModel> T* AddModel(Model* model, const Vector3& position = Vector3::ZERO)
    {
        Node* node = scene_->CreateChild("Model");
        node->SetPosition(position);
        T* drawable = node->CreateComponent<T>();
        drawable->SetModel(model);
        return drawable;
    }

    /// Boxes one after another along x: geometry g spans x [3 + 2g, 4 + 2g], y and z [-1, 1].
    SharedPtr<Model> Row(unsigned count)
    {
        Mesh mesh;
        std::vector<std::array<unsigned, 2>> ranges;
        for (unsigned g = 0; g < count; ++g)
        {
            mesh.AddBox(Vector3(3.0f + 2 * g, -1, -1), Vector3(4.0f + 2 * g, 1, 1), (float)g);
            // A box is 12 triangles, or 36 indices, and the boxes share one index buffer, so
            // geometry 2 starts at index 72 and ends before 108.
            ranges.push_back({36 * g, 36});
        }
        return MakeModel(context_, mesh, ranges);
    }

    /// Geometry 1 gets three levels with LOD distances 0, 10, 20 (level 1 null when asked).
    SharedPtr<Model> LodModel(bool nullMiddle = false)
    {
        // Starts from three boxes, so that the geometries on both sides of the one with several
        // levels can show that they are left alone.
        SharedPtr<Model> model = Row(3);
        model->SetNumGeometryLodLevels(1, 3);
        for (unsigned level = 1; level < 3; ++level)
        {
            SharedPtr<Geometry> geometry;
            if (level != 1 || !nullMiddle)
            {
                geometry = new Geometry(context_);
                // The extra levels share the model's buffers and differ from level 0 only in how
                // many indices they draw.
                geometry->SetVertexBuffer(0, model->GetVertexBuffers()[0]);
                geometry->SetIndexBuffer(model->GetIndexBuffers()[0]);
                // Index 36 is where the box of geometry 1 begins. Level 1 draws 24 indices of it
                // and level 2 draws 12, so the counts differ while each range stays inside that
                // box.
                geometry->SetDrawRange(TRIANGLE_LIST, 36, 36 - 12 * level);
            }
            if (geometry)
                geometry->SetLodDistance(10.0f * level);
            // Also runs for the null middle level, so that slot exists but is empty and the model
            // still has three levels.
            model->SetGeometry(1, level, geometry);
        }
        return model;
    }

    SharedPtr<Material> OccludingMaterial(bool occlusion)
    {
        SharedPtr<Material> material = MakeOccludingMaterial(context_, occlusion);
        EXPECT_EQ(occlusion, material->GetOcclusion());
        return material;
    }

    // Calls ProcessRayQuery on the model itself, without going through the octree, so a result
    // depends on this drawable alone. The query is built over the same vector that is passed along
    // and returned.
    PODVector<RayQueryResult> Cast(StaticModel* model, const Vector3& origin, const Vector3& direction,
                                   RayQueryLevel level, float maxDistance = M_INFINITY)
    {
        PODVector<RayQueryResult> results;
        RayOctreeQuery query(results, Ray(origin, direction), level, maxDistance);
        model->ProcessRayQuery(query, results);
        return results;
    }

    // Members are destroyed in reverse order of declaration: the scene goes before the cache, and
    // the context goes last because the other objects were created with a pointer to it. Keep
    // context_ first.
    SharedPtr<Context> context_;
    SharedPtr<Log> log_;
    SharedPtr<ErrorLines> errors_;
    SharedPtr<ResourceCache> cache_;
    SharedPtr<Scene> scene_;
    std::string folder_;
};

TEST_F(StaticModelTest, AttributesInFileOrderWithTheirDefaults)
{
    const Vector<AttributeInfo>* attributes = context_->GetAttributes(StaticModel::GetTypeStatic());
    ASSERT_NE(nullptr, attributes);
    struct Expected
    {
        const char* name;
        Variant value;
    };
    // The position in this table is the attribute index used in the loop, and the type of each
    // Variant is also the expected attribute type. Adding or moving an attribute means changing
    // the same row here.
    const Expected expected[] = {
        {"Is Enabled", true},
        {"Model", ResourceRef(Model::GetTypeStatic())},
        {"Material", ResourceRefList(Material::GetTypeStatic())},
        {"Is Occluder", false},
        {"Can Be Occluded", true},
        {"Cast Shadows", false},
        {"Draw Distance", 0.0f},
        {"Shadow Distance", 0.0f},
        {"LOD Bias", 1.0f},
        {"Max Lights", 0},
        {"View Mask", -1},
        {"Light Mask", -1},
        {"Shadow Mask", -1},
        {"Zone Mask", -1},
        {"Occlusion LOD Level", -1},
    };
    // Has to be fatal, because the loop runs to attributes->Size() and indexes expected with the
    // same counter.
    ASSERT_EQ(sizeof expected / sizeof expected[0], attributes->Size());
    SharedPtr<StaticModel> model(new StaticModel(context_));
    for (unsigned i = 0; i < attributes->Size(); ++i)
    {
        const AttributeInfo& attr = attributes->At(i);
        EXPECT_EQ(expected[i].name, std::string(attr.name_.CString())) << i;
        EXPECT_EQ(expected[i].value, attr.defaultValue_) << attr.name_.CString();
        EXPECT_EQ(expected[i].value.GetType(), attr.type_) << attr.name_.CString();
        EXPECT_EQ(AM_DEFAULT, attr.mode_) << attr.name_.CString();
        // A fresh component holds every default.
        EXPECT_EQ(expected[i].value, model->GetAttribute(i)) << attr.name_.CString();
    }
    // The attribute is a signed integer while the getter is unsigned, so the default of -1 comes
    // back as the largest unsigned value.
    EXPECT_EQ(M_MAX_UNSIGNED, model->GetOcclusionLodLevel());
    model->SetAttribute("Occlusion LOD Level", 2);
    EXPECT_EQ(2u, model->GetOcclusionLodLevel());
    const HashMap<String, Vector<StringHash>>& categories = context_->GetObjectCategories();
    ASSERT_TRUE(categories.Contains("Geometry"));
    EXPECT_TRUE(categories["Geometry"]->Contains(StaticModel::GetTypeStatic()));
}

TEST_F(StaticModelTest, LodLevelsFollowTheLodDistanceTable)
{
    SharedPtr<Model> model = LodModel();
    LodProbe* probe = AddModel<LodProbe>(model);
    Geometry* levels[3] = {model->GetGeometry(1, 0), model->GetGeometry(1, 1), model->GetGeometry(1, 2)};
    // The LOD distance equal to a level's own is still the level before it.
    const struct
    {
        float lodDistance;
        unsigned level;
    } cases[] = {{5.0f, 0}, {10.0f, 0}, {10.5f, 1}, {25.0f, 2}, {20.0f, 1}, {0.0f, 0}};
    // The distances climb to level 2 and then come down again on the same component, 25 giving
    // level 2, 20 level 1 and 0 level 0, so a choice that could only move one way would fail.
    for (const auto& c : cases)
    {
        probe->ChooseLod(c.lodDistance);
        EXPECT_EQ(c.level, probe->GetGeometryData()[1].lodLevel_) << c.lodDistance;
        EXPECT_EQ(levels[c.level], probe->GetBatches()[1].geometry_) << c.lodDistance;
        // Single-level geometries never move.
        EXPECT_EQ(model->GetGeometry(0, 0), probe->GetBatches()[0].geometry_);
        EXPECT_EQ(model->GetGeometry(2, 0), probe->GetBatches()[2].geometry_);
        // M_MAX_UNSIGNED asks for the level chosen at the moment rather than a fixed one.
        EXPECT_EQ(levels[c.level], probe->GetLodGeometry(1, M_MAX_UNSIGNED));
    }
    EXPECT_EQ(levels[2], probe->GetLodGeometry(1, 2));
    // Level 3 is past the three that exist, so the geometry now in the batch is returned. The last
    // case left that at level 0, which differs from the level 2 checked just above.
    EXPECT_EQ(probe->GetBatches()[1].geometry_, probe->GetLodGeometry(1, 3));
    // The model has geometries 0 to 2, so index 3 gives null instead of an element past the end.
    EXPECT_EQ(nullptr, probe->GetLodGeometry(3, 0));

    // A null level is chosen like any other and draws nothing.
    SharedPtr<Model> gap = LodModel(true);
    probe->SetModel(gap);
    // 15 is not beyond the 20 of level 2, so the choice stops one level below it, at the empty
    // level 1.
    probe->ChooseLod(15.0f);
    EXPECT_EQ(1u, probe->GetGeometryData()[1].lodLevel_);
    EXPECT_EQ(nullptr, probe->GetBatches()[1].geometry_);
    EXPECT_EQ(nullptr, probe->GetLodGeometry(1, M_MAX_UNSIGNED));
}

TEST_F(StaticModelTest, BatchUpdateMeasuresEachGeometryAndChoosesItsLevel)
{
    SharedPtr<Model> model = LodModel();
    StaticModel* drawable = AddModel(model);
    // The model's box is 5 x 2 x 2 (scale 3): a bias of 1/3 makes the LOD distance the camera distance.
    drawable->SetLodBias(1.0f / 3.0f);
    Node* cameraNode = scene_->CreateChild("Camera");
    Camera* camera = cameraNode->CreateComponent<Camera>();
    FrameInfo frame;
    frame.camera_ = camera;

    const struct
    {
        float z;
        unsigned level;
    } cases[] = {{-25.0f, 2}, {-5.0f, 0}, {-15.0f, 1}};
    for (const auto& c : cases)
    {
        // The row spans x 3 to 8, so x 5.5 is its middle and the distance to the model's centre is
        // just -z. The batches of the outer boxes are farther away: at z -25 geometry 0 is sqrt(4
        // + 625), about 25.08, from the camera.
        cameraNode->SetPosition(Vector3(5.5f, 0.0f, c.z));
        drawable->UpdateBatches(frame);
        EXPECT_NEAR(-c.z, drawable->GetDistance(), 1e-4f);
        EXPECT_NEAR(-c.z, drawable->GetLodDistance(), 1e-3f);
        EXPECT_EQ(c.level, drawable->GetGeometryData()[1].lodLevel_) << c.z;
        // Each batch is measured from its own geometry's centre.
        for (unsigned g = 0; g < 3; ++g)
            EXPECT_NEAR((Vector3(3.5f + 2 * g, 0.0f, 0.0f) - cameraNode->GetPosition()).Length(),
                        drawable->GetBatches()[g].distance_, 1e-4f);
        // Compares addresses, not values: the batch points at the node's own transform, so it sees
        // later moves of the node without being rebuilt.
        EXPECT_EQ(&drawable->GetNode()->GetWorldTransform(), drawable->GetBatches()[1].worldTransform_);
    }
}

TEST_F(StaticModelTest, ModelChangesKeepMaterialsOfSurvivingSlots)
{
    SharedPtr<Model> two = Row(2), three = Row(3);
    LodProbe* drawable = AddModel<LodProbe>(two, Vector3(0, 5, 0));
    EXPECT_EQ(2u, drawable->GetNumGeometries());
    // The two boxes cover x 3 to 6 and y -1 to 1 in model space, and the node's height of 5 moves
    // y to 4 to 6.
    EXPECT_EQ(BoundingBox(Vector3(3, 4, -1), Vector3(6, 6, 1)), drawable->GetWorldBoundingBox());
    EXPECT_NEAR(5.5f, drawable->GetGeometryData()[1].center_.x_, 1e-6f);
    SharedPtr<Material> material(new Material(context_));
    // Without an index the material goes to each geometry there is now, which is two. A geometry
    // added later does not inherit it, as the null at index 2 shows below.
    drawable->SetMaterial(material);

    // The same model again does nothing, not even a LOD reset.
    drawable->ChooseLod(7.0f);
    // 7 serves as a marker: a real model change resets the LOD distance to infinity, so finding 7
    // afterwards proves that nothing was rebuilt.
    drawable->SetModel(two);
    EXPECT_EQ(7.0f, drawable->GetLodDistance());

    drawable->SetModel(three);
    EXPECT_EQ(M_INFINITY, drawable->GetLodDistance());
    ASSERT_EQ(3u, drawable->GetNumGeometries());
    EXPECT_EQ(material, drawable->GetMaterial(1));
    EXPECT_EQ(nullptr, drawable->GetMaterial(2));
    EXPECT_EQ(nullptr, drawable->GetMaterial(3));
    EXPECT_EQ(three->GetGeometry(2, 0), drawable->GetBatches()[2].geometry_);
    // A batch added by the larger model needs its transform pointer set as well, not only those
    // that were there before.
    EXPECT_EQ(&drawable->GetNode()->GetWorldTransform(), drawable->GetBatches()[2].worldTransform_);

    // A reload rebuilds from the model's new data.
    three->SetNumGeometries(1);
    three->SetGeometry(0, 0, two->GetGeometry(1, 0));
    // The event is sent by hand after the model has been edited in place. Three geometries shrink
    // to one, now taken from the other model, and the material of slot 0 has to survive.
    three->SendEvent(E_RELOADFINISHED);
    ASSERT_EQ(1u, drawable->GetNumGeometries());
    EXPECT_EQ(two->GetGeometry(1, 0), drawable->GetBatches()[0].geometry_);
    EXPECT_EQ(material, drawable->GetMaterial(0));

    drawable->SetModel(nullptr);
    EXPECT_EQ(0u, drawable->GetNumGeometries());
    EXPECT_EQ(0u, drawable->GetBatches().Size());
    // Without a model the box is undefined, which is different from an empty box at the origin.
    EXPECT_FALSE(drawable->GetBoundingBox().Defined());
    // No longer listening: a reload of the old model changes nothing.
    three->SendEvent(E_RELOADFINISHED);
    EXPECT_EQ(0u, drawable->GetNumGeometries());
    EXPECT_TRUE(errors_->lines().empty());
}

TEST_F(StaticModelTest, MaterialsByIndexAttributeAndListFile)
{
    for (const char* name : {"A", "B", "C"})
        Write(std::string("Materials/") + name + ".xml", "<material />");
    SharedPtr<Model> model = Row(2);
    // The default list file name is derived from the model's name, so ApplyMaterialList with a
    // blank name finds Models/Row.txt only because of this.
    model->SetName("Models/Row.mdl");
    StaticModel* drawable = AddModel(model);
    SharedPtr<Material> a(cache_->GetResource<Material>("Materials/A.xml"));
    ASSERT_TRUE(a);

    // Clearing a slot that does not exist fails quietly. Only a real material at a bad index logs
    // the error, as the next call shows.
    EXPECT_FALSE(drawable->SetMaterial(5, nullptr));
    EXPECT_TRUE(errors_->lines().empty());
    EXPECT_FALSE(drawable->SetMaterial(5, a));
    EXPECT_EQ(std::vector<std::string>{"ERROR: Material index out of bounds"}, errors_->lines());
    errors_->clear();
    EXPECT_TRUE(drawable->SetMaterial(1, a));
    EXPECT_EQ(a, drawable->GetMaterial(1));

    // An empty name clears; names past the last geometry complain once each when they load.
    ResourceRefList list(Material::GetTypeStatic());
    // There are two geometries for five names. B goes to slot 1, C loads but has no slot 2 and
    // logs the error, Missing does not load, and the last empty name has nothing to clear.
    list.names_ = {"", "Materials/B.xml", "Materials/C.xml", "Materials/Missing.xml", ""};
    drawable->SetAttribute("Material", list);
    EXPECT_EQ(nullptr, drawable->GetMaterial(0));
    EXPECT_STREQ("Materials/B.xml", drawable->GetMaterial(1)->GetName().CString());
    // Counts the exact line rather than comparing the whole log, since the missing file may add
    // messages of its own.
    EXPECT_EQ(1u, std::count(errors_->lines().begin(), errors_->lines().end(), "ERROR: Material index out of bounds"));
    errors_->clear();
    // Fewer names leave the rest alone; the attribute reads back one name per geometry.
    list.names_ = {"Materials/C.xml"};
    drawable->SetAttribute("Material", list);
    ResourceRefList read = drawable->GetAttribute("Material").GetResourceRefList();
    EXPECT_EQ(Material::GetTypeStatic(), read.type_);
    EXPECT_EQ((StringVector{"Materials/C.xml", "Materials/B.xml"}), read.names_);

    // The list file: blank name means the model's name with ".txt"; line k for geometry k, a name that does not
    // load leaves that geometry's material, lines past the geometries are not read.
    Write("Models/Row.txt", "Materials/Missing.xml\r\nMaterials/A.xml\nMaterials/C.xml\nMaterials/C.xml\n");
    drawable->ApplyMaterialList(" \t");
    EXPECT_STREQ("Materials/C.xml", drawable->GetMaterial(0)->GetName().CString());
    EXPECT_EQ(a, drawable->GetMaterial(1));
    // A lone carriage return also separates lines, and the last line needs no line end.
    Write("Lists/Two.txt", "Materials/B.xml\rMaterials/B.xml");
    drawable->ApplyMaterialList("Lists/Two.txt");
    EXPECT_STREQ("Materials/B.xml", drawable->GetMaterial(0)->GetName().CString());
    EXPECT_STREQ("Materials/B.xml", drawable->GetMaterial(1)->GetName().CString());
    // Missing files and a model without a name list are silently nothing.
    drawable->ApplyMaterialList("Lists/None.txt");
    // This component has no model at all, so there is no name to derive a list file from.
    StaticModel* bare = scene_->CreateChild()->CreateComponent<StaticModel>();
    bare->ApplyMaterialList();
    EXPECT_EQ(0u, bare->GetNumGeometries());
}

TEST_F(StaticModelTest, ModelAttributeLoadsThroughTheCache)
{
    SharedPtr<Model> built = Row(2);
    // Opening a file for writing does not create its folder, so the folder is made first.
    system(("mkdir -p " + folder_ + "/Models").c_str());
    File file(context_, (folder_ + "/Models/Saved.mdl").c_str(), FILE_WRITE);
    ASSERT_TRUE(built->Save(file));
    // Closing flushes the file, so the cache below reads the complete model.
    file.Close();

    StaticModel* drawable = scene_->CreateChild()->CreateComponent<StaticModel>();
    // With no model the attribute still carries the resource type, with an empty name.
    EXPECT_EQ(ResourceRef(Model::GetTypeStatic()), drawable->GetModelAttr());
    drawable->SetAttribute("Model", ResourceRef(Model::GetTypeStatic(), "Models/Saved.mdl"));
    ASSERT_TRUE(drawable->GetModel());
    EXPECT_EQ(2u, drawable->GetNumGeometries());
    EXPECT_EQ(ResourceRef(Model::GetTypeStatic(), "Models/Saved.mdl"), drawable->GetModelAttr());
    // A name that does not load keeps the model.
    drawable->SetAttribute("Model", ResourceRef(Model::GetTypeStatic(), "Models/Missing.mdl"));
    EXPECT_EQ(2u, drawable->GetNumGeometries());
}

TEST_F(StaticModelTest, OccluderTrianglesAndDrawing)
{
    StaticModel* drawable = AddModel(Row(2));
    // Two boxes of 12 triangles each. A geometry without a material counts as an occluder.
    EXPECT_EQ(24u, drawable->GetNumOccluderTriangles());
    // A material with occlusion off takes its whole geometry out of the count, which leaves the 12
    // triangles of geometry 1.
    drawable->SetMaterial(0, OccludingMaterial(false));
    EXPECT_EQ(12u, drawable->GetNumOccluderTriangles());
    drawable->SetMaterial(0, OccludingMaterial(true));
    EXPECT_EQ(24u, drawable->GetNumOccluderTriangles());
    // The geometries have one level each, so level 5 does not exist and the geometry in the batch
    // is counted instead.
    drawable->SetOcclusionLodLevel(5);
    EXPECT_EQ(24u, drawable->GetNumOccluderTriangles());

    Node* cameraNode = scene_->CreateChild("Camera");
    cameraNode->SetPosition(Vector3(5, 0, -10));
    Camera* camera = cameraNode->CreateComponent<Camera>();
    SharedPtr<OcclusionBuffer> buffer(new OcclusionBuffer(context_));
    buffer->SetSize(64, 64, false);
    buffer->SetView(camera);
    buffer->Reset();
    // Gives geometry 0 a cull mode other than the one used without a material, so the buffer's
    // mode after drawing tells which geometry came last.
    drawable->GetMaterial(0)->SetCullMode(CULL_CW);
    EXPECT_TRUE(drawable->DrawOcclusion(buffer));
    EXPECT_EQ(24u, buffer->GetNumTriangles());
    // The last geometry drawn had no material: counter-clockwise culling.
    EXPECT_EQ(CULL_CCW, buffer->GetCullMode());

    // A full buffer stops the loop at once.
    buffer->Reset();
    buffer->SetMaxTriangles(5);
    EXPECT_FALSE(drawable->DrawOcclusion(buffer));
    // The count is 12, neither 5 nor 24: the first box is taken whole although it passes the
    // limit, and the second is then refused.
    EXPECT_EQ(12u, buffer->GetNumTriangles());

    // Positions not at the start of the vertex: skipped, the loop goes on.
    SharedPtr<Model> model = Row(1);
    SharedPtr<VertexBuffer> shifted(new VertexBuffer(context_));
    // Shadowing keeps a copy of the vertices in CPU memory, where software occlusion drawing reads
    // them.
    shifted->SetShadowed(true);
    shifted->SetSize(24, MASK_NORMAL | MASK_POSITION | MASK_TEXCOORD1);
    PODVector<VertexElement> elements;
    // The normal comes first, so the position starts 12 bytes into each vertex.
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_NORMAL));
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
    shifted->SetSize(24, elements);
    // 24 vertices of two three-float elements, as many as the box had, so its indices still fit
    // this buffer.
    std::vector<float> zeros(24 * 6, 0.0f);
    shifted->SetData(zeros.data());
    model->GetGeometry(0, 0)->SetVertexBuffer(0, shifted);
    StaticModel* skipped = AddModel(model);
    buffer->Reset();
    // The limit is raised again, so a count of zero can only come from skipping the geometry and
    // not from a full buffer.
    buffer->SetMaxTriangles(1000);
    EXPECT_TRUE(skipped->DrawOcclusion(buffer));
    EXPECT_EQ(0u, buffer->GetNumTriangles());

    // Nothing to draw: no triangles, nothing refused.
    skipped->SetModel(nullptr);
    EXPECT_EQ(0u, skipped->GetNumOccluderTriangles());
    EXPECT_TRUE(skipped->DrawOcclusion(buffer));
}

TEST_F(StaticModelTest, RayQueriesAtEveryLevel)
{
    // Geometry 0 spans x [3, 4], geometry 1 x [5, 6]; the model sits 10 up.
    StaticModel* drawable = AddModel(Row(2), Vector3(0, 10, 0));
    const Vector3 along(0, 10, 0), between(4.5f, 10.5f, -10.0f);

    // The ray passes through both boxes, yet the model reports a single hit, the nearest. The -x
    // face of geometry 0 is at x 3, hence distance 3 and a normal pointing back along the ray.
    PODVector<RayQueryResult> hits = Cast(drawable, along, Vector3::RIGHT, RAY_TRIANGLE_UV);
    ASSERT_EQ(1u, hits.Size());
    EXPECT_NEAR(3.0f, hits[0].distance_, 1e-5f);
    EXPECT_EQ(0u, hits[0].subObject_);
    EXPECT_TRUE(hits[0].normal_.Equals(Vector3::LEFT));
    EXPECT_TRUE(hits[0].position_.Equals(Vector3(3, 10, 0)));
    // The -x face is face 1 of the box table, hit at its middle: (0.1 + 0.025, 0.25).
    EXPECT_NEAR(0.125f, hits[0].textureUV_.x_, 1e-5f);
    EXPECT_NEAR(0.25f, hits[0].textureUV_.y_, 1e-5f);
    EXPECT_EQ(drawable, hits[0].drawable_);
    EXPECT_EQ(drawable->GetNode(), hits[0].node_);

    // From beyond both boxes the nearer one is geometry 1.
    hits = Cast(drawable, Vector3(10, 10, 0), Vector3::LEFT, RAY_TRIANGLE);
    ASSERT_EQ(1u, hits.Size());
    // From x 10 the first face met is the one at x 6, so the distance is 4 and the sub-object is
    // geometry 1.
    EXPECT_NEAR(4.0f, hits[0].distance_, 1e-5f);
    EXPECT_EQ(1u, hits[0].subObject_);
    // Texture coordinates are filled in only at the RAY_TRIANGLE_UV level; here they stay zero.
    EXPECT_EQ(Vector2::ZERO, hits[0].textureUV_);

    // Through the box between the two geometries: no triangle, but the box.
    EXPECT_EQ(0u, Cast(drawable, between, Vector3::FORWARD, RAY_TRIANGLE).Size());
    hits = Cast(drawable, between, Vector3::FORWARD, RAY_OBB);
    ASSERT_EQ(1u, hits.Size());
    // The ray starts at z -10 and the model's box begins at z -1.
    EXPECT_NEAR(9.0f, hits[0].distance_, 1e-5f);
    // A hit on the box belongs to no single geometry, so the sub-object is the largest unsigned
    // value.
    EXPECT_EQ(M_MAX_UNSIGNED, hits[0].subObject_);
    EXPECT_TRUE(hits[0].normal_.Equals(Vector3::BACK));
    EXPECT_EQ(1u, Cast(drawable, between, Vector3::FORWARD, RAY_AABB).Size());

    // Out of reach.
    EXPECT_EQ(0u, Cast(drawable, along, Vector3::RIGHT, RAY_TRIANGLE, 3.0f).Size());
    // The hit lies at exactly 3 and the maximum distance is exclusive: 3.0 misses it and 3.01
    // reaches it.
    EXPECT_EQ(1u, Cast(drawable, along, Vector3::RIGHT, RAY_TRIANGLE, 3.01f).Size());

    drawable->SetModel(nullptr);
    EXPECT_EQ(0u, Cast(drawable, along, Vector3::RIGHT, RAY_TRIANGLE).Size());
    EXPECT_EQ(0u, Cast(drawable, along, Vector3::RIGHT, RAY_TRIANGLE_UV).Size());
}

TEST_F(StaticModelTest, PointsInsideTheGeometriesNotJustTheBox)
{
    StaticModel* drawable = AddModel(Row(2), Vector3(0, 10, 0));
    const struct
    {
        // Points are given in model space, and the world space check adds the node's height of 10.
        // The point at x 4.5 lies in the gap between the boxes, inside the model's bounding box
        // but inside neither geometry.
        Vector3 local;
        bool inside;
    } cases[] = {
        {{3.5f, 0.2f, 0.1f}, true},   {{5.5f, -0.3f, 0.4f}, true}, {{4.5f, 0.0f, 0.0f}, false},
        {{2.5f, 0.0f, 0.0f}, false}, {{7.0f, 0.0f, 0.0f}, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.inside, drawable->IsInsideLocal(c.local)) << c.local.ToString().CString();
        EXPECT_EQ(c.inside, drawable->IsInside(c.local + Vector3(0, 10, 0))) << c.local.ToString().CString();
    }
    // A component without a node has no world transform, so the world space check answers false
    // while the model space check still works from the geometry alone.
    SharedPtr<StaticModel> loose(new StaticModel(context_));
    loose->SetModel(Row(1));
    EXPECT_TRUE(loose->IsInsideLocal(Vector3(3.5f, 0, 0)));
    EXPECT_FALSE(loose->IsInside(Vector3(3.5f, 0, 0)));
    loose->SetModel(nullptr);
    EXPECT_FALSE(loose->IsInsideLocal(Vector3(3.5f, 0, 0)));
}

}

namespace
{

TEST_F(StaticModelTest, HostileMaterialListsChangeNothing)
{
    Write("Materials/A.xml", "<material />");
    // A material beside the resource folder, which no list may reach.
    Write("../outside_static_model.xml", "<material />");
    SharedPtr<Model> model = Row(2);
    model->SetName("Models/Row.mdl");
    StaticModel* drawable = AddModel(model);
    SharedPtr<Material> a(cache_->GetResource<Material>("Materials/A.xml"));
    drawable->SetMaterial(a);

    // The second list is given an explicit length because construction from a plain literal would
    // stop at the first zero byte. Its first line begins with the name of A, the material both
    // slots already hold.
    std::vector<std::string> lists = {
        "../outside_static_model.xml\n" + folder_ + "/../outside_static_model.xml\n",
        std::string("Materials/A.xml\0garbage\n\0\0\n", 28),
        std::string(100000, 'x') + "\n\r\r\n",
    };
    // A fixed seed with this generator gives the same sequence on each run, so a failing list can
    // be reproduced.
    std::mt19937 random(5);
    for (int i = 0; i < 20; ++i)
    {
        // The length runs from 0 to 599 bytes, so an empty list is possible too.
        std::string bytes(random() % 600, '\0');
        for (char& c : bytes)
            c = (char)(random() & 0xff);
        lists.push_back(bytes);
    }
    for (const std::string& list : lists)
    {
        Write("Lists/Hostile.txt", list);
        // A list that starts with a loadable name may set it; nothing else may change.
        drawable->ApplyMaterialList("Lists/Hostile.txt");
        // Both slots have held A since before the loop and must hold it after each list, so the
        // passes all start from the same state.
        EXPECT_EQ(a, drawable->GetMaterial(0));
        EXPECT_EQ(a, drawable->GetMaterial(1));
    }
    // This file lies beside the temporary folder, not in it, so TearDown would leave it behind.
    system(("rm -f " + folder_ + "/../outside_static_model.xml").c_str());
}

}
