// Custom geometry without GL: the building rules and their errors, the committed vertex bytes and draw ranges, the
// "Geometry Data" bytes (a round trip compared by cmp, a hand-made blob with unknown mask bits, every truncation,
// corrupted bytes and huge counts), occlusion by triangle lists only, and ray queries against Embree.

#include "embree_triangles.h"
#include "error_lines.h"
#include "static_model_fixtures.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/CustomGeometry.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using namespace Rudi3R;

namespace
{

class CustomGeometryTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        context_ = new Context();
        errors_ = StartQuietLog(context_, log_);
        context_->RegisterSubsystem(new WorkQueue(context_));
        RegisterSceneLibrary(context_);
        Drawable::RegisterObject(context_);
        Octree::RegisterObject(context_);
        Camera::RegisterObject(context_);
        CustomGeometry::RegisterObject(context_);
        scene_ = new Scene(context_);
        octree_ = scene_->CreateComponent<Octree>();
    }

    CustomGeometry* Create() { return scene_->CreateChild("Custom")->CreateComponent<CustomGeometry>(); }

    /// A triangle list of 3 vertices with every field, a line list of 6 with positions and colours.
    CustomGeometry* TwoGeometries()
    {
        CustomGeometry* custom = Create();
        custom->SetNumGeometries(2);
        custom->BeginGeometry(0, TRIANGLE_LIST);
        for (int i = 0; i < 3; ++i)
        {
            custom->DefineVertex(Vector3((float)i, 2.0f * i, -1.0f));
            custom->DefineNormal(Vector3(0, 0, -1));
            custom->DefineColor(Color(0.2f * i, 0.5f, 1.0f, 1.0f));
            custom->DefineTexCoord(Vector2(0.5f * i, 0.25f));
            custom->DefineTangent(Vector4(1, 0, 0, i ? 1.0f : -1.0f));
        }
        custom->BeginGeometry(1, LINE_LIST);
        for (int i = 0; i < 6; ++i)
        {
            custom->DefineVertex(Vector3(-3.0f + i, 4.0f, 0.5f * i));
            custom->DefineColor(Color::RED);
        }
        custom->Commit();
        return custom;
    }

    SharedPtr<Context> context_;
    SharedPtr<Log> log_;
    SharedPtr<ErrorLines> errors_;
    SharedPtr<Scene> scene_;
    Octree* octree_ = nullptr;
};

TEST_F(CustomGeometryTest, AttributesInFileOrder)
{
    const Vector<AttributeInfo>* attributes = context_->GetAttributes(CustomGeometry::GetTypeStatic());
    ASSERT_NE(nullptr, attributes);
    const char* names[] = {"Is Enabled",    "Dynamic Vertex Buffer", "Geometry Data",   "Materials",
                           "Is Occluder",   "Can Be Occluded",       "Cast Shadows",    "Draw Distance",
                           "Shadow Distance", "LOD Bias",            "Max Lights",      "View Mask",
                           "Light Mask",    "Shadow Mask",           "Zone Mask"};
    ASSERT_EQ(sizeof names / sizeof names[0], attributes->Size());
    for (unsigned i = 0; i < attributes->Size(); ++i)
        EXPECT_STREQ(names[i], attributes->At(i).name_.CString());
    EXPECT_EQ(AM_FILE | AM_NOEDIT, attributes->At(2).mode_);
    EXPECT_EQ(VAR_BUFFER, attributes->At(2).type_);
}

TEST_F(CustomGeometryTest, BuildingRulesAndErrors)
{
    // A new component: one geometry without vertices, which commits to nothing.
    CustomGeometry* custom = Create();
    EXPECT_EQ(1u, custom->GetNumGeometries());
    custom->Commit();
    EXPECT_FALSE(custom->GetBoundingBox().Defined());
    EXPECT_EQ(0u, custom->GetVertexBuffer()->GetVertexCount());
    EXPECT_EQ(0u, custom->GetGeometry(0)->GetVertexCount());

    // A field before any vertex changes nothing, not even the mask.
    custom->DefineNormal(Vector3::UP);
    EXPECT_EQ((unsigned)MASK_POSITION, custom->GetElementMask());

    custom->SetNumGeometries(2);
    custom->BeginGeometry(0, TRIANGLE_LIST);
    custom->DefineVertex(Vector3::ONE);
    custom->DefineNormal(Vector3::UP);
    custom->BeginGeometry(1, LINE_LIST);
    EXPECT_EQ((unsigned)(MASK_POSITION | MASK_NORMAL), custom->GetElementMask());
    // Geometry 0 again starts the mask afresh.
    custom->BeginGeometry(0, TRIANGLE_LIST);
    EXPECT_EQ((unsigned)MASK_POSITION, custom->GetElementMask());
    EXPECT_EQ(0u, custom->GetNumVertices(0));

    errors_->clear();
    custom->BeginGeometry(2, TRIANGLE_LIST);
    custom->DefineGeometry(5, POINT_LIST, 4, true, true, true, true);
    EXPECT_FALSE(custom->SetMaterial(2, nullptr));
    EXPECT_EQ(std::vector<std::string>({"ERROR: Geometry index out of bounds", "ERROR: Geometry index out of bounds",
                                        "ERROR: Material index out of bounds"}),
              errors_->lines());
    EXPECT_EQ((unsigned)MASK_POSITION, custom->GetElementMask());

    // DefineGeometry: vertices to fill in place, starting at zero, and the flags' bits.
    custom->DefineGeometry(1, TRIANGLE_STRIP, 4, false, true, false, true);
    EXPECT_EQ((unsigned)(MASK_POSITION | MASK_COLOR | MASK_TANGENT), custom->GetElementMask());
    ASSERT_NE(nullptr, custom->GetVertex(1, 3));
    EXPECT_EQ(nullptr, custom->GetVertex(1, 4));
    EXPECT_EQ(nullptr, custom->GetVertex(2, 0));
    EXPECT_EQ(0u, custom->GetVertex(1, 3)->color_);
    EXPECT_EQ(Vector4::ZERO, custom->GetVertex(1, 3)->tangent_);
    EXPECT_EQ(TRIANGLE_STRIP, custom->GetPrimitiveType(1));

    // Clear leaves no geometries; the define operations then do nothing.
    custom->Clear();
    EXPECT_EQ(0u, custom->GetNumGeometries());
    EXPECT_EQ(0u, custom->GetBatches().Size());
    custom->DefineVertex(Vector3::ONE);
    custom->Commit();
    EXPECT_EQ(0u, custom->GetVertexBuffer()->GetVertexCount());
}

// Scripts keep vertex pointers with no reference count: while a Script holds the stable storage, after every change
// of the list (growth, release, the component gone) a kept pointer must reach a recycled vertex, never freed memory
// (the sanitizer build checks).
TEST_F(CustomGeometryTest, KeptVertexPointersNeverReachFreedMemory)
{
    struct Holder
    {
        Holder() { RetainStableStorage(); }
        ~Holder() { ReleaseStableStorage(); }
    } holder;
    CustomGeometry* custom = Create();
    custom->BeginGeometry(0, TRIANGLE_LIST);
    custom->DefineVertex(Vector3::ONE);
    CustomGeometryVertex* grown = custom->GetVertex(0, 0);
    for (int i = 0; i < 1000; ++i)
        custom->DefineVertex(Vector3((float)i, 0, 0));
    ASSERT_EQ(1001u, custom->GetNumVertices(0));
    EXPECT_EQ(Vector3::ONE, custom->GetVertex(0, 0)->position_);
    CustomGeometryVertex* released = custom->GetVertex(0, 999);
    custom->SetNumGeometries(0);
    custom->SetNumGeometries(3);
    custom->DefineGeometry(2, TRIANGLE_LIST, 50, true, false, false, false);
    CustomGeometryVertex* destroyed = custom->GetVertex(2, 49);
    ASSERT_TRUE(grown && released && destroyed);
    custom->GetNode()->Remove();
    for (CustomGeometryVertex* kept : {grown, released, destroyed})
    {
        kept->position_ = Vector3(7, 8, 9);
        EXPECT_EQ(Vector3(7, 8, 9), kept->position_);
    }

    // The recycled blocks serve the next lists: a new geometry's vertices are still defined afresh.
    CustomGeometry* next = Create();
    next->DefineGeometry(0, TRIANGLE_LIST, 1000, false, false, false, false);
    EXPECT_EQ(Vector3::ZERO, next->GetVertex(0, 999)->position_);
}

// Counts past the cap, from a setter or from stored bytes, are refused with an error and change nothing.
TEST_F(CustomGeometryTest, GeometryCountsPastTheCapAreRefused)
{
    CustomGeometry* custom = TwoGeometries();
    const PODVector<unsigned char> before = custom->GetGeometryDataAttr();
    errors_->clear();
    custom->SetNumGeometries(MAX_CUSTOM_GEOMETRIES + 1);
    EXPECT_EQ(std::vector<std::string>({"ERROR: Too many geometries: 65537, at most 65536"}), errors_->lines());
    EXPECT_EQ(2u, custom->GetNumGeometries());

    // Well-formed bytes of 65,537 empty geometries: the reader refuses the count before the list is sized.
    VectorBuffer many;
    many.WriteVLE(MAX_CUSTOM_GEOMETRIES + 1);
    many.WriteUInt(MASK_POSITION);
    for (unsigned i = 0; i <= MAX_CUSTOM_GEOMETRIES; ++i)
    {
        many.WriteVLE(0);
        many.WriteUByte(TRIANGLE_LIST);
    }
    errors_->clear();
    custom->SetGeometryDataAttr(many.GetBuffer());
    EXPECT_EQ(1u, errors_->lines().size());
    EXPECT_TRUE(before == custom->GetGeometryDataAttr());

    custom->SetNumGeometries(MAX_CUSTOM_GEOMETRIES);
    EXPECT_EQ(MAX_CUSTOM_GEOMETRIES, custom->GetNumGeometries());
}

TEST_F(CustomGeometryTest, CommitPacksVerticesAndRanges)
{
    CustomGeometry* custom = TwoGeometries();
    const unsigned mask = MASK_POSITION | MASK_NORMAL | MASK_COLOR | MASK_TEXCOORD1 | MASK_TANGENT;
    EXPECT_EQ(mask, custom->GetElementMask());
    VertexBuffer* buffer = custom->GetVertexBuffer();
    ASSERT_EQ(9u, buffer->GetVertexCount());
    ASSERT_EQ(52u, buffer->GetVertexSize());
    EXPECT_EQ(mask, buffer->GetElementMask());

    const struct
    {
        unsigned start, count;
        PrimitiveType type;
    } ranges[] = {{0, 3, TRIANGLE_LIST}, {3, 6, LINE_LIST}};
    for (unsigned g = 0; g < 2; ++g)
    {
        Geometry* geometry = custom->GetGeometry(g);
        EXPECT_EQ(ranges[g].start, geometry->GetVertexStart());
        EXPECT_EQ(ranges[g].count, geometry->GetVertexCount());
        EXPECT_EQ(0u, geometry->GetIndexCount());
        EXPECT_EQ(ranges[g].type, geometry->GetPrimitiveType());
        EXPECT_EQ(buffer, geometry->GetVertexBuffer(0));
        EXPECT_EQ(geometry, custom->GetBatches()[g].geometry_);
    }

    // Vertex 1 byte for byte: position, normal, colour, texture coordinate, tangent.
    const float expectedFloats[] = {1, 2, -1, 0, 0, -1};
    const unsigned char* v1 = buffer->GetShadowData() + 52;
    EXPECT_EQ(0, std::memcmp(expectedFloats, v1, sizeof expectedFloats));
    unsigned color;
    std::memcpy(&color, v1 + 24, 4);
    EXPECT_EQ(Color(0.2f, 0.5f, 1.0f, 1.0f).ToUInt(), color);
    const float tail[] = {0.5f, 0.25f, 1, 0, 0, 1};
    EXPECT_EQ(0, std::memcmp(tail, v1 + 28, sizeof tail));
    EXPECT_EQ(BoundingBox(Vector3(-3, 0, -1), Vector3(2, 4, 2.5f)), custom->GetBoundingBox());

    // A dynamic buffer from the next commit on.
    custom->SetDynamic(true);
    EXPECT_FALSE(buffer->IsDynamic());
    custom->Commit();
    EXPECT_TRUE(buffer->IsDynamic());
}

/// Writes the bytes to a file of its own.
std::string WriteTemp(const PODVector<unsigned char>& bytes, const char* tag)
{
    std::string path = std::string("/tmp/customgeom_") + tag + "_" + std::to_string(getpid());
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(bytes.Buffer(), 1, bytes.Size(), f);
    fclose(f);
    return path;
}

TEST_F(CustomGeometryTest, GeometryDataRoundTripIsByteIdentical)
{
    CustomGeometry* source = TwoGeometries();
    PODVector<unsigned char> blob = source->GetAttribute("Geometry Data").GetBuffer();
    // Count 2, the mask, then (count 3, type 0, 3 x 52 bytes) and (count 6, type 1, 6 x 52 bytes).
    ASSERT_EQ(1u + 4u + 2u + 3u * 52u + 2u + 6u * 52u, blob.Size());

    CustomGeometry* copy = Create();
    copy->SetAttribute("Geometry Data", blob);
    EXPECT_EQ(2u, copy->GetNumGeometries());
    EXPECT_EQ(LINE_LIST, copy->GetPrimitiveType(1));
    EXPECT_EQ(source->GetElementMask(), copy->GetElementMask());
    EXPECT_EQ(source->GetBoundingBox(), copy->GetBoundingBox());
    EXPECT_EQ(3u, copy->GetGeometry(1)->GetVertexStart());
    ASSERT_EQ(source->GetVertexBuffer()->GetVertexCount(), copy->GetVertexBuffer()->GetVertexCount());
    EXPECT_EQ(0, std::memcmp(source->GetVertexBuffer()->GetShadowData(), copy->GetVertexBuffer()->GetShadowData(),
                             9 * 52));

    std::string first = WriteTemp(blob, "a"), second = WriteTemp(copy->GetGeometryDataAttr(), "b");
    EXPECT_EQ(0, std::system(("cmp -s " + first + " " + second).c_str()));
    std::remove(first.c_str());
    std::remove(second.c_str());

    // An empty buffer changes nothing.
    copy->SetGeometryDataAttr(PODVector<unsigned char>());
    EXPECT_EQ(2u, copy->GetNumGeometries());
}

TEST_F(CustomGeometryTest, DamagedGeometryDataLosesNothing)
{
    CustomGeometry* source = TwoGeometries();
    const PODVector<unsigned char> blob = source->GetGeometryDataAttr();
    CustomGeometry* target = Create();
    const PODVector<unsigned char> before = target->GetGeometryDataAttr();

    // Every truncation is refused with an error and leaves the content as it was.
    for (unsigned size = 1; size < blob.Size(); ++size)
    {
        errors_->clear();
        target->SetGeometryDataAttr(PODVector<unsigned char>(blob.Buffer(), size));
        ASSERT_EQ(1u, errors_->lines().size()) << size;
        EXPECT_EQ(0u, errors_->lines()[0].find("ERROR: Geometry Data is damaged: ")) << errors_->lines()[0];
        ASSERT_TRUE(before == target->GetGeometryDataAttr()) << size;
    }

    // Huge counts and an unknown primitive type: refused before anything is allocated for them.
    VectorBuffer hugeGeometries;
    hugeGeometries.WriteVLE(1000000000);
    hugeGeometries.WriteUInt(MASK_POSITION);
    VectorBuffer hugeVertices;
    hugeVertices.WriteVLE(1);
    hugeVertices.WriteUInt(MASK_POSITION);
    hugeVertices.WriteVLE(1000000000);
    hugeVertices.WriteUByte(TRIANGLE_LIST);
    VectorBuffer noFields;
    noFields.WriteVLE(1);
    noFields.WriteUInt(0x100);
    noFields.WriteVLE(0x7fffffff);
    noFields.WriteUByte(TRIANGLE_LIST);
    VectorBuffer badType;
    badType.WriteVLE(1);
    badType.WriteUInt(MASK_POSITION);
    badType.WriteVLE(0);
    badType.WriteUByte(9);
    for (const VectorBuffer* hostile : {&hugeGeometries, &hugeVertices, &noFields, &badType})
    {
        errors_->clear();
        target->SetGeometryDataAttr(hostile->GetBuffer());
        EXPECT_EQ(1u, errors_->lines().size());
        EXPECT_TRUE(before == target->GetGeometryDataAttr());
    }

    // Corrupted bytes load or are refused, never anything in between: what loads writes itself back the same.
    std::mt19937 random(57);
    for (unsigned round = 0; round < 300; ++round)
    {
        PODVector<unsigned char> corrupted = blob;
        for (unsigned flips = 1 + round % 4; flips; --flips)
            corrupted[random() % corrupted.Size()] ^= (unsigned char)(1u << (random() % 8));
        CustomGeometry* probe = Create();
        probe->SetGeometryDataAttr(corrupted);
        PODVector<unsigned char> written = probe->GetGeometryDataAttr();
        CustomGeometry* again = Create();
        again->SetGeometryDataAttr(written);
        ASSERT_TRUE(written == again->GetGeometryDataAttr()) << round;
        probe->GetNode()->Remove();
        again->GetNode()->Remove();
    }
}

TEST_F(CustomGeometryTest, UnknownMaskBitsKeepTheFiveFields)
{
    // Mask 0xFFFF: the stored vertices hold only the five kept fields, and the buffer has their stride.
    VectorBuffer blob;
    blob.WriteVLE(1);
    blob.WriteUInt(0xFFFF);
    blob.WriteVLE(2);
    blob.WriteUByte(TRIANGLE_LIST);
    for (int v = 0; v < 2; ++v)
    {
        for (float f : {1.0f + v, 2.0f, 3.0f, 0.0f, 1.0f, 0.0f})
            blob.WriteFloat(f);
        blob.WriteUInt(0xFF00FF00u);
        for (float f : {0.5f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f})
            blob.WriteFloat(f);
    }
    CustomGeometry* custom = Create();
    custom->SetGeometryDataAttr(blob.GetBuffer());
    EXPECT_TRUE(errors_->lines().empty());
    EXPECT_EQ(CUSTOM_GEOMETRY_ELEMENTS, custom->GetElementMask());
    EXPECT_EQ(VertexBuffer::GetVertexSize(0x8F), custom->GetVertexBuffer()->GetVertexSize());
    EXPECT_EQ(Vector3(2, 2, 3), custom->GetVertex(0, 1)->position_);
    EXPECT_EQ(0xFF00FF00u, custom->GetVertex(0, 1)->color_);

    // A mask without the position bit still keeps positions (zero when not stored).
    VectorBuffer normalsOnly;
    normalsOnly.WriteVLE(1);
    normalsOnly.WriteUInt(MASK_NORMAL);
    normalsOnly.WriteVLE(1);
    normalsOnly.WriteUByte(POINT_LIST);
    for (float f : {0.0f, 1.0f, 0.0f})
        normalsOnly.WriteFloat(f);
    custom->SetGeometryDataAttr(normalsOnly.GetBuffer());
    EXPECT_EQ((unsigned)(MASK_POSITION | MASK_NORMAL), custom->GetElementMask());
    EXPECT_EQ(Vector3::ZERO, custom->GetVertex(0, 0)->position_);
    EXPECT_EQ(Vector3::UP, custom->GetVertex(0, 0)->normal_);
}

TEST_F(CustomGeometryTest, OnlyTriangleListsOcclude)
{
    // A wall at z = 5 facing the camera, as a triangle list and as the same vertices in a line list.
    const Vector3 wall[] = {{-4, -4, 5}, {-4, 4, 5}, {4, 4, 5}, {-4, -4, 5}, {4, 4, 5}, {4, -4, 5}};
    CustomGeometry* custom = Create();
    custom->SetNumGeometries(2);
    for (unsigned g = 0; g < 2; ++g)
    {
        custom->BeginGeometry(g, g ? LINE_LIST : TRIANGLE_LIST);
        for (const Vector3& p : wall)
            custom->DefineVertex(p);
    }
    custom->Commit();
    EXPECT_EQ(2u, custom->GetNumOccluderTriangles());

    Node* cameraNode = scene_->CreateChild("Camera");
    Camera* camera = cameraNode->CreateComponent<Camera>();
    SharedPtr<OcclusionBuffer> buffer(new OcclusionBuffer(context_));
    buffer->SetSize(64, 64, false);
    buffer->SetView(camera);
    const BoundingBox behind(Vector3(-1, -1, 10), Vector3(1, 1, 11));

    unsigned queued = 0;
    auto hidesTheBox = [&]() {
        buffer->Reset();
        buffer->Clear();
        EXPECT_TRUE(custom->DrawOcclusion(buffer));
        queued = buffer->GetNumTriangles();
        buffer->DrawTriangles();
        buffer->BuildDepthHierarchy();
        return !buffer->IsVisible(behind);
    };
    EXPECT_TRUE(hidesTheBox());
    EXPECT_EQ(2u, queued);

    // The line list alone hides nothing and counts nothing.
    custom->BeginGeometry(0, LINE_LIST);
    custom->Commit();
    EXPECT_EQ(0u, custom->GetNumOccluderTriangles());
    EXPECT_FALSE(hidesTheBox());
    EXPECT_EQ(0u, queued);

    // A triangle list whose material does not occlude is left out too.
    custom->BeginGeometry(0, TRIANGLE_LIST);
    for (const Vector3& p : wall)
        custom->DefineVertex(p);
    custom->Commit();
    custom->SetMaterial(0, MakeOccludingMaterial(context_, false));
    EXPECT_EQ(0u, custom->GetNumOccluderTriangles());
    EXPECT_FALSE(hidesTheBox());
    custom->SetMaterial(0, MakeOccludingMaterial(context_, true));
    EXPECT_EQ(2u, custom->GetNumOccluderTriangles());
    buffer->Reset();
    buffer->SetMaxTriangles(1);
    EXPECT_FALSE(custom->DrawOcclusion(buffer));
}

TEST_F(CustomGeometryTest, RayQueriesAgreeWithEmbree)
{
    // A closed box built as a triangle list, beside a line list that rays must not hit, on a turned, scaled node.
    Mesh mesh;
    mesh.AddBox(Vector3(-1, -1, -1), Vector3(1, 1, 1), 0.0f);
    CustomGeometry* custom = Create();
    Node* node = custom->GetNode();
    node->SetTransform(Vector3(1, 2, 3), Quaternion(40.0f, Vector3(1, 0, 1).Normalized()), Vector3(1.5f, 0.8f, 1.2f));
    custom->SetNumGeometries(2);
    custom->BeginGeometry(0, TRIANGLE_LIST);
    std::vector<Vector3> corners;
    for (unsigned short index : mesh.indices)
    {
        Vector3 p(mesh.vertices[index].position);
        custom->DefineVertex(p);
        corners.push_back(node->GetWorldTransform() * p);
    }
    custom->BeginGeometry(1, LINE_LIST);
    for (const Vector3& p : {Vector3(-1, -1, -1), Vector3(1, 1, 1), Vector3(-1, 1, -1), Vector3(1, -1, 1),
                             Vector3(1, 1, -1), Vector3(-1, -1, 1)})
        custom->DefineVertex(p * 0.5f);
    custom->Commit();
    FrameInfo frame;
    octree_->Update(frame);
    EmbreeTriangles oracle(corners);

    std::mt19937 random(112);
    std::uniform_real_distribution<float> around(-9.0f, 9.0f), target(-2.0f, 2.0f);
    unsigned hits = 0, misses = 0;
    for (unsigned r = 0; r < 500; ++r)
    {
        Vector3 origin(around(random), around(random), around(random));
        Vector3 aim = node->GetWorldTransform() * Vector3(target(random), target(random), target(random));
        Ray ray(origin, aim - origin);
        PODVector<RayQueryResult> results;
        RayOctreeQuery query(results, ray, RAY_TRIANGLE);
        octree_->Raycast(query);
        float expected = oracle.Hit(ray);
        if (expected == M_INFINITY)
        {
            EXPECT_EQ(0u, results.Size()) << "ray " << r;
            ++misses;
            continue;
        }
        ++hits;
        ASSERT_EQ(1u, results.Size()) << "ray " << r;
        EXPECT_NEAR(expected, results[0].distance_, 1e-4f) << "ray " << r;
        EXPECT_EQ(M_MAX_UNSIGNED, results[0].subObject_);
        EXPECT_NEAR(1.0f, results[0].normal_.Length(), 1e-4f);
        EXPECT_LT((ray.origin_ + expected * ray.direction_ - results[0].position_).Length(), 1e-3f);
    }
    EXPECT_GT(hits, 150u);
    EXPECT_GT(misses, 50u);

    // Box level answers with the box; texture coordinates are refused with a warning.
    Ray straight(node->GetWorldTransform() * Vector3(0, 0, -10), node->GetWorldTransform() * Vector4(0, 0, 1, 0));
    PODVector<RayQueryResult> results;
    RayOctreeQuery obb(results, straight, RAY_OBB);
    octree_->Raycast(obb);
    ASSERT_EQ(1u, results.Size());
    EXPECT_NEAR(oracle.Hit(straight), results[0].distance_, 1e-4f);
    RayOctreeQuery uv(results, straight, RAY_TRIANGLE_UV);
    octree_->Raycast(uv);
    EXPECT_EQ(0u, results.Size());
}

}
