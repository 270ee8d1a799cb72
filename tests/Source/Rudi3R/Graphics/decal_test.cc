// Decal sets without GL: projection onto a plane (box, texture coordinates, welding, tangents), the normal cut-off,
// limits and eviction, ageing, the "Decals" buffer round trip (through cmp) and its refusals of cut, oversized and
// out-of-range buffers, the buffer fill, and decals on a skinned target following their bone.

#include "anim_scene_fixture.h"
#include "decal_fixture.h"

#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/DecalSet.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/SceneEvents.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

using namespace Rudi3R;

namespace
{

/// Turns the decal's forward axis (0, 0, 1) to point straight down; its up axis then runs along +z.
const Quaternion DOWNWARD(90.0f, Vector3(1, 0, 0));

}

// Fixtures live outside the anonymous namespace: the unity build compiles this file inside another.
class DecalTest : public AnimSceneFixture
{
protected:
    void SetUp() override
    {
        AnimSceneFixture::SetUp();
        log_->SetLevel(LOG_DEBUG);
        lines_ = new DecalLogLines(context_);
        decals_ = scene_->CreateChild("Decals")->CreateComponent<DecalSet>();
    }

    StaticModel* AddTarget(const DecalTargetMesh& mesh, const Vector3& position = Vector3::ZERO)
    {
        Node* node = scene_->CreateChild("Target");
        node->SetPosition(position);
        StaticModel* model = node->CreateComponent<StaticModel>();
        model->SetModel(MakeDecalTarget(context_, mesh));
        return model;
    }

    StaticModel* Plane(float half = 2.0f, unsigned cells = 1)
    {
        DecalTargetMesh mesh;
        mesh.AddPlane(half, cells);
        return AddTarget(mesh);
    }

    /// A size x size square decal straight down at (x, 0, z).
    bool Stamp(Drawable* target, float x, float z, float size = 1.0f, float timeToLive = 0.0f)
    {
        return decals_->AddDecal(target, Vector3(x, 0, z), DOWNWARD, size, 1.0f, 1.0f, Vector2::ZERO, Vector2::ONE,
                                 timeToLive);
    }

    std::vector<std::string> Warnings() const
    {
        std::vector<std::string> found;
        for (const std::string& line : lines_->lines)
        {
            if (line.rfind("WARNING", 0) == 0 || line.rfind("ERROR", 0) == 0)
                found.push_back(line);
        }
        return found;
    }

    void PostUpdate(float timeStep)
    {
        VariantMap& data = scene_->GetEventDataMap();
        data[ScenePostUpdate::P_SCENE] = scene_.Get();
        data[ScenePostUpdate::P_TIMESTEP] = timeStep;
        scene_->SendEvent(E_SCENEPOSTUPDATE, data);
    }

    SharedPtr<DecalLogLines> lines_;
    DecalSet* decals_{};
};

namespace
{

double TriangleArea(const Vector3& a, const Vector3& b, const Vector3& c)
{
    return 0.5 * (b - a).CrossProduct(c - a).Length();
}

}

TEST_F(DecalTest, StraightDownOntoAPlaneGivesTheBoxWithItsTextureCorners)
{
    StaticModel* plane = Plane();
    Vector3 down = DOWNWARD * Vector3::FORWARD, up = DOWNWARD * Vector3::UP;
    ASSERT_TRUE(down.Equals(Vector3::DOWN)) << down.ToString().CString() << " up " << up.ToString().CString();
    ASSERT_TRUE(up.Equals(Vector3::FORWARD));

    // 2 wide, 1 high: the plane's two triangles cut the rectangle along x = z.
    ASSERT_TRUE(decals_->AddDecal(plane, Vector3(0, 0, 0), DOWNWARD, 1.0f, 2.0f, 1.0f, Vector2(0.25f, 0.5f),
                                  Vector2(0.75f, 1.0f)));
    ASSERT_EQ(1u, decals_->GetNumDecals());
    const Decal& decal = decals_->GetDecals().Front();
    // Six corners: the rectangle's four and the two where the shared diagonal crosses it, welded across the edge.
    EXPECT_EQ(6u, decal.vertices_.Size());
    EXPECT_EQ(6u, decals_->GetNumVertices());
    EXPECT_EQ(decal.indices_.Size(), decals_->GetNumIndices());
    double area = 0;
    for (unsigned i = 0; i < decal.indices_.Size(); i += 3)
    {
        area += TriangleArea(decal.vertices_[decal.indices_[i]].position_,
                             decal.vertices_[decal.indices_[i + 1]].position_,
                             decal.vertices_[decal.indices_[i + 2]].position_);
    }
    EXPECT_NEAR(2.0, area, 1e-5);
    for (const DecalVertex& v : decal.vertices_)
    {
        SCOPED_TRACE(testing::Message() << v.position_.ToString().CString());
        EXPECT_GE(v.position_.x_, -1.0f - 1e-6f);
        EXPECT_LE(v.position_.x_, 1.0f + 1e-6f);
        EXPECT_GE(v.position_.z_, -0.5f - 1e-6f);
        EXPECT_LE(v.position_.z_, 0.5f + 1e-6f);
        EXPECT_EQ(0.0f, v.position_.y_);
        // Left edge (x = -1) takes the top-left u, the top edge (z = +0.5, the decal's up) the top-left v.
        EXPECT_NEAR(0.25 + 0.5 * (v.position_.x_ + 1) / 2, v.texCoord_.x_, 1e-6);
        EXPECT_NEAR(0.5 + 0.5 * (0.5 - v.position_.z_), v.texCoord_.y_, 1e-6);
        EXPECT_TRUE(v.tangent_.Equals(Vector4(1, 0, 0, 1))) << v.tangent_.ToString().CString();
        EXPECT_TRUE(v.normal_.Equals(Vector3::UP));
    }
    EXPECT_TRUE(decal.boundingBox_.min_.Equals(Vector3(-1, 0, -0.5f)));
    EXPECT_TRUE(decal.boundingBox_.max_.Equals(Vector3(1, 0, 0.5f)));
    EXPECT_EQ((std::vector<std::string>{"DEBUG: Added decal with 6 vertices"}),
              std::vector<std::string>(lines_->lines.end() - 1, lines_->lines.end()));
}

TEST_F(DecalTest, VerticesLandInTheSetNodesSpace)
{
    StaticModel* plane = Plane();
    plane->GetNode()->SetPosition(Vector3(10, 0, 0));
    decals_->GetNode()->SetPosition(Vector3(0, 5, 0));
    ASSERT_TRUE(Stamp(plane, 10.25f, 0));
    for (const DecalVertex& v : decals_->GetDecals().Front().vertices_)
    {
        EXPECT_NEAR(-5.0f, v.position_.y_, 1e-6f);
        EXPECT_NEAR(10.25f, v.position_.x_, 0.5f + 1e-5f);
    }
}

TEST_F(DecalTest, NothingHitLeavesTheSetUnchangedAndReturnsTrue)
{
    StaticModel* plane = Plane();
    lines_->lines.clear();
    // Beside the plane, and facing it from below (the cut-off drops every face).
    EXPECT_TRUE(Stamp(plane, 10, 0));
    EXPECT_TRUE(decals_->AddDecal(plane, Vector3::ZERO, Quaternion(-90.0f, Vector3::RIGHT), 1, 1, 1, Vector2::ZERO,
                                  Vector2::ONE));
    EXPECT_EQ(0u, decals_->GetNumDecals());
    EXPECT_EQ(0u, decals_->GetNumVertices());
    EXPECT_TRUE(Warnings().empty()) << Warnings()[0];

    // A null target or one without a node is an error; a set without a node refuses silently.
    EXPECT_FALSE(decals_->AddDecal(nullptr, Vector3::ZERO, DOWNWARD, 1, 1, 1, Vector2::ZERO, Vector2::ONE));
    SharedPtr<StaticModel> loose(new StaticModel(context_));
    EXPECT_FALSE(decals_->AddDecal(loose, Vector3::ZERO, DOWNWARD, 1, 1, 1, Vector2::ZERO, Vector2::ONE));
    EXPECT_EQ((std::vector<std::string>{"ERROR: Null target drawable for decal", "ERROR: Null target drawable for decal"}),
              Warnings());
    SharedPtr<DecalSet> nodeless(new DecalSet(context_));
    EXPECT_FALSE(nodeless->AddDecal(plane, Vector3::ZERO, DOWNWARD, 1, 1, 1, Vector2::ZERO, Vector2::ONE));
}

TEST_F(DecalTest, NormalCutOffKeepsOnlyFacesTurnedTowardsTheProjector)
{
    DecalTargetMesh mesh;
    mesh.AddSphere(1.0f, 24, 48);
    StaticModel* sphere = AddTarget(mesh);
    decals_->SetMaxVertices(8192);
    decals_->SetMaxIndices(16384);
    // A box 3 deep reaches through the whole sphere: without the cut-off the far side would be taken too.
    ASSERT_TRUE(decals_->AddDecal(sphere, Vector3::ZERO, DOWNWARD, 1.2f, 1.0f, 3.0f, Vector2::ZERO, Vector2::ONE,
                                  0.0f, 0.5f));
    const Decal& decal = decals_->GetDecals().Front();
    ASSERT_FALSE(decal.vertices_.Empty());
    for (unsigned i = 0; i < decal.indices_.Size(); i += 3)
    {
        Vector3 sum;
        for (unsigned k = 0; k < 3; ++k)
            sum += decal.vertices_[decal.indices_[i + k]].position_;
        EXPECT_GT(sum.y_, 0.0f) << "a face on the far side survived";
    }
    for (const DecalVertex& v : decal.vertices_)
    {
        EXPECT_LE(Abs(v.position_.x_), 0.6f + 1e-5f);
        EXPECT_LE(Abs(v.position_.z_), 0.6f + 1e-5f);
        for (float c : {v.tangent_.x_, v.tangent_.y_, v.tangent_.z_, v.tangent_.w_})
            EXPECT_TRUE(std::isfinite(c));
    }
}

TEST_F(DecalTest, LimitsClampAndEvictTheOldestFirst)
{
    struct Case
    {
        bool vertices;
        unsigned set, stored;
    };
    // An index limit past six per vertex of the largest set is refused (the one before stays).
    const Case cases[] = {{true, 2, 4}, {true, 100000, 65536}, {true, 700, 700}, {false, 0, 6},
                          {false, 393216, 393216}, {false, 393217, 393216}, {false, 10000000, 393216}};
    for (const Case& c : cases)
    {
        if (c.vertices)
        {
            decals_->SetMaxVertices(c.set);
            EXPECT_EQ(c.stored, decals_->GetMaxVertices());
        }
        else
        {
            decals_->SetMaxIndices(c.set);
            EXPECT_EQ(c.stored, decals_->GetMaxIndices());
        }
    }

    // Each square stamp inside one triangle-pair cell gives 4 vertices and 6 indices: stamps land at distinct x.
    StaticModel* plane = Plane(8.0f, 1);
    decals_->SetMaxVertices(12);
    for (unsigned i = 0; i < 3; ++i)
        ASSERT_TRUE(Stamp(plane, -1.0f + 2 * i, -5.0f, 1.0f, (float)i));
    ASSERT_EQ(12u, decals_->GetNumVertices());
    ASSERT_TRUE(Stamp(plane, 5.0f, -5.0f, 1.0f, 3.0f));
    ASSERT_EQ(3u, decals_->GetNumDecals());
    EXPECT_EQ(1.0f, decals_->GetDecals().Front().timeToLive_);
    EXPECT_EQ(3.0f, decals_->GetDecals().Back().timeToLive_);

    // Lowering a maximum evicts from the front.
    decals_->SetMaxIndices(12);
    EXPECT_EQ(2u, decals_->GetNumDecals());
    EXPECT_EQ(2.0f, decals_->GetDecals().Front().timeToLive_);

    // A decal larger than a maximum on its own is refused and evicts nothing.
    DecalTargetMesh fine;
    fine.AddPlane(2.0f, 8);
    StaticModel* grid = AddTarget(fine, Vector3(0, 0, 20));
    lines_->lines.clear();
    EXPECT_FALSE(decals_->AddDecal(grid, Vector3(0, 0, 20), DOWNWARD, 3.0f, 1.0f, 1.0f, Vector2::ZERO, Vector2::ONE));
    EXPECT_EQ(2u, decals_->GetNumDecals());
    ASSERT_EQ(1u, Warnings().size());
    EXPECT_EQ(0u, Warnings()[0].find("WARNING: Can not add decal, vertex count "));
    EXPECT_NE(std::string::npos, Warnings()[0].find(" exceeds maximum 12"));
    decals_->SetMaxVertices(1000);
    lines_->lines.clear();
    EXPECT_FALSE(decals_->AddDecal(grid, Vector3(0, 0, 20), DOWNWARD, 3.0f, 1.0f, 1.0f, Vector2::ZERO, Vector2::ONE));
    EXPECT_EQ(0u, Warnings().at(0).find("WARNING: Can not add decal, index count "));
    EXPECT_NE(std::string::npos, Warnings()[0].find(" exceeds maximum 12"));
    EXPECT_EQ(2u, decals_->GetNumDecals());
}

TEST_F(DecalTest, AnOversizedDecalStopsWeldingPastTheMaximum)
{
    // 120,000 triangles under one box: welding them all would take a quadratic search over about 60,000 vertices.
    DecalTargetMesh mesh;
    mesh.AddSphere(1.0f, 200, 300);
    StaticModel* sphere = AddTarget(mesh);
    lines_->lines.clear();
    EXPECT_FALSE(decals_->AddDecal(sphere, Vector3::ZERO, DOWNWARD, 3.0f, 1.0f, 3.0f, Vector2::ZERO, Vector2::ONE, 0.0f,
                                   -2.0f));
    ASSERT_EQ(1u, Warnings().size());
    unsigned reported = (unsigned)std::stoul(Warnings()[0].substr(strlen("WARNING: Can not add decal, vertex count ")));
    EXPECT_GT(reported, 512u);
    EXPECT_LE(reported, 515u);
    EXPECT_EQ(0u, decals_->GetNumDecals());
}

TEST_F(DecalTest, TimedDecalsAgeAndExpireOnlyPastTheirLifetime)
{
    StaticModel* plane = Plane(8.0f, 1);
    ASSERT_TRUE(Stamp(plane, -4, 4, 1.0f, 0.5f));
    ASSERT_TRUE(Stamp(plane, 4, -4, 1.0f, 0.0f));
    PostUpdate(0.25f);
    PostUpdate(0.25f);
    ASSERT_EQ(2u, decals_->GetNumDecals());
    EXPECT_EQ(0.5f, decals_->GetDecals().Front().timer_);
    PostUpdate(0.125f);
    ASSERT_EQ(1u, decals_->GetNumDecals());
    EXPECT_EQ(0.625f, decals_->GetDecals().Front().timer_);
    EXPECT_EQ(4u, decals_->GetNumVertices());

    // Disabled, the set stops listening.
    decals_->SetEnabled(false);
    PostUpdate(1.0f);
    EXPECT_EQ(0.625f, decals_->GetDecals().Front().timer_);
}

TEST_F(DecalTest, BuffersHoldEveryDecalWithOffsetIndices)
{
    StaticModel* plane = Plane(8.0f, 1);
    ASSERT_TRUE(Stamp(plane, -4, 4));
    ASSERT_TRUE(Stamp(plane, 4, -4));
    EXPECT_EQ(1u, decals_->GetUpdateGeometryType());
    FrameInfo frame;
    decals_->GetVertexBuffer()->SetShadowed(true);
    decals_->GetIndexBuffer()->SetShadowed(true);
    decals_->UpdateGeometry(frame);
    EXPECT_EQ(0u, decals_->GetUpdateGeometryType());
    EXPECT_EQ(STATIC_DECAL_ELEMENT_MASK, decals_->GetVertexBuffer()->GetElementMask());
    EXPECT_EQ(48u, decals_->GetVertexBuffer()->GetVertexSize());
    EXPECT_EQ(512u, decals_->GetVertexBuffer()->GetVertexCount());
    EXPECT_EQ(8u, decals_->GetGeometry()->GetVertexCount());
    EXPECT_EQ(12u, decals_->GetGeometry()->GetIndexCount());
    const unsigned short* indices = (const unsigned short*)decals_->GetIndexBuffer()->GetShadowData();
    const float* vertices = (const float*)decals_->GetVertexBuffer()->GetShadowData();
    const Decal& second = decals_->GetDecals().Back();
    for (unsigned i = 0; i < 6; ++i)
    {
        EXPECT_EQ(second.indices_[i] + 4u, indices[6 + i]);
        const DecalVertex& v = second.vertices_[second.indices_[i]];
        EXPECT_EQ(0, memcmp(&v, vertices + 12 * indices[6 + i], 48));
    }
    // Static decals stay in the never-instanced static type until the set's first batch update.
    EXPECT_EQ(7u, decals_->GetBatches()[0].geometryType_);

    // A lock that fails (the buffer is held elsewhere) leaves the write pending until a later update succeeds.
    ASSERT_TRUE(Stamp(plane, 0, -4));
    ASSERT_NE(nullptr, decals_->GetVertexBuffer()->Lock(0, 1));
    decals_->UpdateGeometry(frame);
    EXPECT_EQ(1u, decals_->GetUpdateGeometryType());
    decals_->GetVertexBuffer()->Unlock();
    decals_->UpdateGeometry(frame);
    EXPECT_EQ(0u, decals_->GetUpdateGeometryType());
    EXPECT_EQ(12u, decals_->GetGeometry()->GetVertexCount());
    indices = (const unsigned short*)decals_->GetIndexBuffer()->GetShadowData();
    EXPECT_EQ(decals_->GetDecals().Back().indices_[0] + 8u, indices[12]);
}

TEST_F(DecalTest, DecalsBufferRoundTripsByteForByte)
{
    DecalTargetMesh mesh;
    mesh.AddSphere(1.0f, 12, 24);
    StaticModel* sphere = AddTarget(mesh);
    ASSERT_TRUE(decals_->AddDecal(sphere, Vector3(0.2f, 0, 0.1f), DOWNWARD * Quaternion(20, Vector3::UP), 0.8f, 1.5f,
                                  3.0f, Vector2(0.1f, 0.2f), Vector2(0.9f, 0.7f), 2.0f));
    ASSERT_TRUE(decals_->AddDecal(sphere, Vector3::ZERO, Quaternion::IDENTITY, 0.6f, 1.0f, 3.0f, Vector2::ZERO,
                                  Vector2::ONE));
    PostUpdate(0.5f);
    PODVector<unsigned char> saved = decals_->GetDecalsAttr();
    ASSERT_GT(saved.Size(), 100u);
    EXPECT_EQ(0, saved[0]);

    // Through the scene file, into a fresh scene.
    VectorBuffer file;
    ASSERT_TRUE(scene_->Save(file));
    SharedPtr<Scene> loaded(new Scene(context_));
    file.Seek(0);
    ASSERT_TRUE(loaded->Load(file));
    DecalSet* copy = loaded->GetChild("Decals")->GetComponent<DecalSet>();
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(2u, copy->GetNumDecals());
    EXPECT_EQ(decals_->GetNumVertices(), copy->GetNumVertices());
    PODVector<unsigned char> again = copy->GetDecalsAttr();

    char folder[] = "/tmp/decal_blob_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(folder));
    std::string a = std::string(folder) + "/saved", b = std::string(folder) + "/again";
    for (const auto& [path, bytes] : {std::make_pair(a, &saved), std::make_pair(b, &again)})
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_EQ(bytes->Size(), fwrite(bytes->Buffer(), 1, bytes->Size(), f));
        fclose(f);
    }
    EXPECT_EQ(0, system(("cmp " + a + " " + b).c_str()));
    system(("rm -rf " + std::string(folder)).c_str());
}

TEST_F(DecalTest, DamagedDecalsBuffersLoadNothingAndKeepWhatTheSetHeld)
{
    StaticModel* plane = Plane(8.0f, 1);
    ASSERT_TRUE(Stamp(plane, -4, 4));
    ASSERT_TRUE(Stamp(plane, 4, -4));
    const PODVector<unsigned char> good = decals_->GetDecalsAttr();
    // Static: flag, count 2, per decal 4 + 4 + 1 + 1 bytes, 4 x 48 vertex bytes and 6 x 2 index bytes.
    ASSERT_EQ(2u + 2 * (10 + 4 * 48 + 12), good.Size());

    SharedPtr<DecalSet> target(scene_->CreateChild("Other")->CreateComponent<DecalSet>());
    auto refused = [&](const PODVector<unsigned char>& bytes) {
        lines_->lines.clear();
        target->SetDecalsAttr(good);
        target->SetDecalsAttr(bytes);
        bool unchanged = target->GetDecalsAttr() == good;
        return unchanged && Warnings().size() == 1 && Warnings()[0].rfind("WARNING: Decals is damaged: ", 0) == 0;
    };

    // Every cut.
    for (unsigned size = 1; size < good.Size(); ++size)
    {
        PODVector<unsigned char> cut(good.Buffer(), size);
        EXPECT_TRUE(refused(cut)) << "cut at " << size;
    }
    // A decal count, vertex count or index count far past the bytes.
    PODVector<unsigned char> huge = good;
    huge[1] = 0xff;
    huge.Insert(2, 0xff);
    huge.Insert(3, 0xff);
    huge.Insert(4, 0x7f);
    EXPECT_TRUE(refused(huge));
    PODVector<unsigned char> hugeVertices = good;
    hugeVertices[10] = 0x84;  // vertex count 4 becomes a two-byte count eating the index count
    EXPECT_TRUE(refused(hugeVertices));
    // An index past its decal's four vertices.
    PODVector<unsigned char> badIndex = good;
    badIndex[2 + 10 + 4 * 48 + 2] = 4;
    EXPECT_TRUE(refused(badIndex));
    // Totals past the maxima.
    SharedPtr<DecalSet> small(scene_->CreateChild("Small")->CreateComponent<DecalSet>());
    small->SetMaxIndices(6);
    lines_->lines.clear();
    small->SetDecalsAttr(good);
    EXPECT_EQ(0u, small->GetNumDecals());
    EXPECT_EQ(1u, Warnings().size());
    // Bytes after the decals.
    PODVector<unsigned char> longer = good;
    longer.Push(0);
    EXPECT_TRUE(refused(longer));

    // Seeded corruption: whatever loads, nothing crashes and a load either takes the whole buffer or nothing.
    std::mt19937 rng(7);
    for (unsigned trial = 0; trial < 400; ++trial)
    {
        PODVector<unsigned char> bytes = good;
        for (unsigned k = 0; k < 3; ++k)
            bytes[rng() % bytes.Size()] = (unsigned char)rng();
        target->SetDecalsAttr(good);
        target->SetDecalsAttr(bytes);
        PODVector<unsigned char> now = target->GetDecalsAttr();
        EXPECT_TRUE(now == good || now == bytes) << "trial " << trial;
    }

    // An empty buffer clears the set.
    target->SetDecalsAttr(PODVector<unsigned char>());
    EXPECT_EQ(0u, target->GetNumDecals());
}

TEST_F(DecalTest, BatchChoiceSkipsLinesAndWarnsWithoutCpuData)
{
    // Geometry 0: a plane at y = 0; geometry 1: the same plane lifted to y = 0.25; geometry 2: the plane as a line
    // list; geometry 3: a copy whose buffers keep no CPU data.
    DecalTargetMesh mesh;
    mesh.AddPlane(2.0f, 1);
    DecalTargetMesh lifted = mesh;
    for (unsigned v = 0; v < lifted.NumVertices(); ++v)
        lifted.vertices[v * lifted.floatsPerVertex + 1] = 0.25f;
    SharedPtr<Model> model = MakeDecalTarget(context_, mesh);
    SharedPtr<Model> upper = MakeDecalTarget(context_, lifted);
    model->SetNumGeometries(4);
    model->SetGeometry(1, 0, upper->GetGeometry(0, 0));
    SharedPtr<Geometry> lines(new Geometry(context_));
    lines->SetVertexBuffer(0, model->GetGeometry(0, 0)->GetVertexBuffer(0));
    lines->SetIndexBuffer(model->GetGeometry(0, 0)->GetIndexBuffer());
    lines->SetDrawRange(LINE_LIST, 0, 6);
    model->SetGeometry(2, 0, lines);
    SharedPtr<VertexBuffer> bare(new VertexBuffer(context_));
    bare->SetShadowed(false);
    bare->SetSize(mesh.NumVertices(), mesh.mask);
    SharedPtr<Geometry> noData(new Geometry(context_));
    noData->SetVertexBuffer(0, bare);
    noData->SetDrawRange(TRIANGLE_LIST, 0, 0, 0, mesh.NumVertices());
    model->SetGeometry(3, 0, noData);
    Node* node = scene_->CreateChild("Target");
    StaticModel* target = node->CreateComponent<StaticModel>();
    target->SetModel(model);

    auto heights = [&]() {
        std::set<float> ys;
        for (const DecalVertex& v : decals_->GetDecals().Back().vertices_)
            ys.insert(v.position_.y_);
        return ys;
    };
    struct Case
    {
        unsigned subGeometry;
        std::set<float> heights;
        bool warns;
    };
    const Case cases[] = {{0, {0.0f}, false}, {1, {0.25f}, false}, {4, {0.0f, 0.25f}, true},
                          {M_MAX_UNSIGNED, {0.0f, 0.25f}, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "subGeometry " << c.subGeometry);
        lines_->lines.clear();
        ASSERT_TRUE(decals_->AddDecal(target, Vector3::ZERO, DOWNWARD, 1.0f, 1.0f, 1.0f, Vector2::ZERO, Vector2::ONE,
                                      0.0f, 0.1f, c.subGeometry));
        EXPECT_EQ(c.heights, heights());
        EXPECT_EQ(c.warns ? std::vector<std::string>{"WARNING: Can not add decal, target drawable has no CPU-side "
                                                     "geometry data"}
                          : std::vector<std::string>{},
                  Warnings());
    }
    // The line list alone gives nothing and says nothing.
    lines_->lines.clear();
    unsigned before = decals_->GetNumDecals();
    EXPECT_TRUE(decals_->AddDecal(target, Vector3::ZERO, DOWNWARD, 1, 1, 1, Vector2::ZERO, Vector2::ONE, 0, 0.1f, 2));
    EXPECT_EQ(before, decals_->GetNumDecals());
    EXPECT_TRUE(Warnings().empty());
}

class SkinnedDecalTest : public DecalTest
{
protected:
    /// A 4 x 4 plane whose halves follow "Bone0" (x < 0) and "Bone1"; both bones sit at the origin with unit
    /// offsets, boxes over their halves.
    AnimatedModel* SkinnedPlane()
    {
        DecalTargetMesh mesh;
        mesh.AddPlane(2.0f, 4);
        mesh.SkinByHalves();
        SharedPtr<Model> model = MakeDecalTarget(context_, mesh);
        Skeleton skeleton;
        for (unsigned i = 0; i < 2; ++i)
        {
            Bone bone;
            bone.name_ = "Bone" + String(i);
            bone.nameHash_ = bone.name_;
            bone.parentIndex_ = 0;
            bone.initialScale_ = Vector3::ONE;
            bone.collisionMask_ = BONECOLLISION_BOX;
            bone.boundingBox_ = i ? BoundingBox(Vector3(0, -0.1f, -2), Vector3(2, 0.1f, 2))
                                  : BoundingBox(Vector3(-2, -0.1f, -2), Vector3(0, 0.1f, 2));
            skeleton.GetModifiableBones().Push(bone);
        }
        skeleton.SetRootBoneIndex(0);
        model->SetSkeleton(skeleton);
        Node* node = scene_->CreateChild("Figure");
        AnimatedModel* animated = node->CreateComponent<AnimatedModel>();
        animated->SetModel(model);
        return animated;
    }
};


TEST_F(SkinnedDecalTest, DecalOnABoneFollowsItAndSwitchingKindsClearsTheSet)
{
    StaticModel* plane = Plane(8.0f, 1);
    ASSERT_TRUE(Stamp(plane, 4, 4));
    AnimatedModel* figure = SkinnedPlane();
    Node* bone1 = figure->GetNode()->GetChild("Bone1", true);
    ASSERT_NE(nullptr, bone1);

    // Straddling both halves: vertices refer to both bones, copied into the set in first-use order.
    ASSERT_TRUE(decals_->AddDecal(figure, Vector3(0.5f, 0, 0), DOWNWARD, 2.0f, 1.0f, 1.0f, Vector2::ZERO,
                                  Vector2::ONE));
    EXPECT_TRUE(decals_->IsSkinned());
    ASSERT_EQ(1u, decals_->GetNumDecals());  // the static decal went with the switch
    ASSERT_EQ(2u, decals_->GetBones().Size());
    EXPECT_EQ(1u, decals_->GetBatches()[0].geometryType_);
    EXPECT_EQ(2u, decals_->GetBatches()[0].numWorldTransforms_);
    for (const DecalVertex& v : decals_->GetDecals().Front().vertices_)
    {
        // Vertices cut at the box edge take the bones of the nearer end; the target's own grid vertices keep theirs.
        if (Abs(v.position_.x_ - std::round(v.position_.x_)) > 1e-4f || Abs(v.position_.x_) < 1e-4f)
            continue;
        const String& boneName = decals_->GetBones()[v.blendIndices_[0]].name_;
        EXPECT_EQ(std::string(v.position_.x_ < 0 ? "Bone0" : "Bone1"), boneName.CString()) << v.position_.ToString().CString();
    }

    // Once written, turning Bone1 30 degrees about z asks only for the skin matrices, which then carry its vertices.
    FrameInfo frame;
    decals_->GetVertexBuffer()->SetShadowed(true);
    decals_->GetIndexBuffer()->SetShadowed(true);
    decals_->UpdateGeometry(frame);
    EXPECT_EQ(SKINNED_DECAL_ELEMENT_MASK, decals_->GetVertexBuffer()->GetElementMask());
    EXPECT_EQ(68u, decals_->GetVertexBuffer()->GetVertexSize());
    EXPECT_EQ(0u, decals_->GetUpdateGeometryType());
    bone1->SetRotation(Quaternion(30.0f, Vector3::FORWARD));
    EXPECT_EQ(2u, decals_->GetUpdateGeometryType());
    decals_->UpdateGeometry(frame);
    EXPECT_EQ(0u, decals_->GetUpdateGeometryType());
    const Matrix3x4& skin = decals_->GetSkinMatrices()[decals_->GetBones()[0].name_ == "Bone1" ? 0 : 1];
    EXPECT_TRUE(skin.Equals(bone1->GetWorldTransform()));

    // The buffer round trip keeps the bones; loading finds them again by name below the set's node.
    PODVector<unsigned char> saved = decals_->GetDecalsAttr();
    EXPECT_EQ(1, saved[0]);
    Node* holder = figure->GetNode()->CreateChild("Holder");
    DecalSet* copy = figure->GetNode()->CreateComponent<DecalSet>();
    copy->SetDecalsAttr(saved);
    copy->ApplyAttributes();
    EXPECT_TRUE(copy->GetDecalsAttr() == saved);
    ASSERT_EQ(2u, copy->GetBones().Size());
    for (const Bone& bone : copy->GetBones())
        EXPECT_EQ(figure->GetNode()->GetChild(bone.name_, true), bone.node_.Get());
    (void)holder;

    // A blend index past the stored bones is refused.
    PODVector<unsigned char> bad = saved;
    // The first vertex's first blend index: flag, count, timer, ttl, two VLE counts, then 64 bytes of floats.
    unsigned at = 1 + 1 + 8 + 1 + 1 + 64;
    ASSERT_LT(bad[at], 2);
    bad[at] = 5;
    lines_->lines.clear();
    copy->SetDecalsAttr(bad);
    EXPECT_TRUE(copy->GetDecalsAttr() == saved);
    ASSERT_EQ(1u, Warnings().size());

    // Back to a static target: everything, bones included, goes.
    ASSERT_TRUE(Stamp(plane, 4, 4));
    EXPECT_FALSE(decals_->IsSkinned());
    EXPECT_EQ(1u, decals_->GetNumDecals());
    EXPECT_TRUE(decals_->GetBones().Empty());
    EXPECT_EQ(0u, decals_->GetBatches()[0].geometryType_);
}
