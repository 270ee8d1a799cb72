// The terrain without a GL device: layout and height reading, setter and attribute rules, incremental rebuilds after
// a height-map reload, LOD errors and the per-frame level choice with neighbour correction and stitching, queries
// against hostile coordinates, occlusion and ray queries (Embree holds the full-detail triangles in world space).

#include "error_lines.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/DrawableEvents.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Terrain.h"
#include "Rudi3R/Graphics/TerrainPatch.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"

#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace Rudi3R;

namespace
{

/// Counts "TerrainCreated" and keeps the log's warnings.
class TerrainListener : public Object
{
    RUDI3R_OBJECT(TerrainListener, Object)

public:
    explicit TerrainListener(Context* context) : Object(context)
    {
        // Neither subscription names a sender, so the listener hears these events from anywhere in
        // its context. A second terrain in a test would add to the same count.
        SubscribeToEvent(E_TERRAINCREATED, RUDI3R_HANDLER(TerrainListener, HandleCreated));
        SubscribeToEvent(E_LOGMESSAGE, RUDI3R_HANDLER(TerrainListener, HandleLog));
    }
    // Tests set this back to 0 just before the step they measure, so it then holds the number of
    // builds which that step caused, not the number of patches built.
    unsigned created = 0;
    // Taken from the latest event and used only for comparison with node_; it keeps nothing alive.
    Node* node = nullptr;
    // Nothing clears this list, so a check on its size covers all warnings since the listener was
    // made in SetUp, not just those of the last call.
    std::vector<std::string> warnings;

private:
    void HandleCreated(StringHash, VariantMap& eventData)
    {
        ++created;
        node = static_cast<Node*>(eventData[TerrainCreated::P_NODE].GetPtr());
    }
    void HandleLog(StringHash, VariantMap& eventData)
    {
        // Only warnings are kept here. Error lines are read through errors_, which StartQuietLog
        // returns.
        if (eventData[LogMessage::P_LEVEL].GetInt() == LOG_WARNING)
            warnings.push_back(eventData[LogMessage::P_MESSAGE].GetString().CString());
    }
};

// GoogleTest makes a new fixture object for each test, so no test sees the scene, counters or
// settings of another. SetUp leaves one terrain without a height map, and each test supplies its
// own data.
class TerrainTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The order matters: the context comes first because the other objects are built on it,
        // and both libraries are registered before the scene so that Octree and Terrain can be
        // created as components by type.
        context_ = new Context();
        errors_ = StartQuietLog(context_, log_);
        context_->RegisterSubsystem(new ResourceCache(context_));
        context_->RegisterSubsystem(new WorkQueue(context_));
        RegisterSceneLibrary(context_);
        RegisterGraphicsLibrary(context_);
        listener_ = new TerrainListener(context_);
        scene_ = new Scene(context_);
        octree_ = scene_->CreateComponent<Octree>();
        node_ = scene_->CreateChild("Terrain");
        terrain_ = node_->CreateComponent<Terrain>();
    }

    /// A single-channel image whose pixel (column, row) is value(column, row).
    SharedPtr<Image> MakeImage(int width, int height, const std::function<int(int, int)>& value,
                               unsigned components = 1)
    {
        SharedPtr<Image> image(new Image(context_));
        image->SetSize(width, height, components);
        // The cast stands on the first factor so that the whole product is formed in size_t rather
        // than int.
        std::vector<unsigned char> pixels((size_t)width * height * components);
        for (int row = 0; row < height; ++row)
        {
            for (int column = 0; column < width; ++column)
            {
                // Component c takes bits 8c to 8c + 7 of the value. With two components, 10 | 128
                // << 8 gives 10 in the first byte and 128 in the second; with one component a
                // value above 255 loses its upper bits.
                for (unsigned c = 0; c < components; ++c)
                    pixels[((size_t)row * width + column) * components + c] =
                        (unsigned char)(value(column, row) >> (8 * c));
            }
        }
        image->SetData(pixels.data());
        // SettingsReachEveryPatch reads this name back through the height-map attribute, so the
        // two must stay equal.
        image->SetName("hm.png");
        return image;
    }

    Camera* MakeCamera(const Vector3& position, const Quaternion& rotation)
    {
        // The camera's node hangs directly under the scene, so the position given is a world
        // position and the scene owns the camera. The pointer returned is good only while scene_
        // lives.
        Node* cameraNode = scene_->CreateChild("Camera");
        cameraNode->SetPosition(position);
        cameraNode->SetRotation(rotation);
        return cameraNode->CreateComponent<Camera>();
    }

    // Members are destroyed in reverse order of declaration, so the scene and the listener let go
    // before the log and the context they were built with. Keep context_ first.
    SharedPtr<Context> context_;
    SharedPtr<Log> log_;
    SharedPtr<ErrorLines> errors_;
    SharedPtr<TerrainListener> listener_;
    SharedPtr<Scene> scene_;
    // These three are plain pointers into the scene, which owns what they point to through its
    // nodes and components.
    Octree* octree_ = nullptr;
    Node* node_ = nullptr;
    Terrain* terrain_ = nullptr;
};

TEST_F(TerrainTest, LayoutAndHeightReading)
{
    // Row 992 of a 1000-pixel image feeds terrain row 0; rows below it are never read.
    SharedPtr<Image> image = MakeImage(1000, 1000, [](int x, int row) { return row == 992 ? 200 : row > 992 ? 255 : 7; });
    ASSERT_TRUE(terrain_->SetHeightMap(image));
    // The 1000 pixels span 999 cells, which hold 31 whole patches of 32; a 32nd would need 1025
    // pixels. That leaves 31 * 32 + 1 = 993 vertices a side and 31 * 31 = 961 patches.
    EXPECT_EQ(IntVector2(31, 31), terrain_->GetNumPatches());
    EXPECT_EQ(IntVector2(993, 993), terrain_->GetNumVertices());
    EXPECT_EQ(961u, terrain_->GetNumPatchList());
    // Image rows run against z: vertex z reads row 992 - z. Vertex (0, 0) gets 200 * 0.25 = 50,
    // and vertex (5, 1) reads row 991 and gets 7 * 0.25 = 1.75.
    EXPECT_FLOAT_EQ(50.0f, terrain_->GetRawHeight(0, 0));
    EXPECT_FLOAT_EQ(1.75f, terrain_->GetRawHeight(5, 1));
    // The grid is centred on its node, so its first corner lies half the width back: 31 * 32 / 2 =
    // 496 units at a spacing of 1.
    EXPECT_FLOAT_EQ(-0.5f * 31 * 32, terrain_->GetPatchWorldOrigin().x_);
    // Out-of-range coordinates are clamped to the edge vertices.
    EXPECT_FLOAT_EQ(50.0f, terrain_->GetRawHeight(-5, -9));
    // The far corner clamps to vertex (992, 992), which reads image row 0 with value 7. The near
    // corner read row 992 with 200, so the two results tell the edges apart.
    EXPECT_FLOAT_EQ(1.75f, terrain_->GetRawHeight(5000, 5000));

    Node* patchNode = node_->GetChild("Patch_3_2");
    ASSERT_NE(nullptr, patchNode);
    EXPECT_TRUE(patchNode->IsTemporary());
    // The patch starts at (-400, 0, -432). Its y is 0 because the heights are in the vertices, not
    // in the node.
    EXPECT_EQ(Vector3(3 * 32 - 496.0f, 0.0f, 2 * 32 - 496.0f), patchNode->GetPosition());
    TerrainPatch* patch = patchNode->GetComponent<TerrainPatch>();
    ASSERT_EQ(patch, terrain_->GetPatch(3, 2));
    EXPECT_EQ(terrain_, patch->GetOwner());
    EXPECT_EQ(IntVector2(3, 2), patch->GetCoordinates());
    // North is the next patch along +z and east the next along +x. The stitching of neighbouring
    // levels depends on these links pointing the right way.
    EXPECT_EQ(terrain_->GetPatch(3, 3), patch->GetNorthPatch());
    EXPECT_EQ(terrain_->GetPatch(3, 1), patch->GetSouthPatch());
    EXPECT_EQ(terrain_->GetPatch(2, 2), patch->GetWestPatch());
    EXPECT_EQ(terrain_->GetPatch(4, 2), patch->GetEastPatch());
    // Patch coordinates are not clamped as height coordinates are: 31 is one past the last column
    // and -1 lies before the first row, and both give null.
    EXPECT_EQ(nullptr, terrain_->GetPatch(31, 0));
    EXPECT_EQ(nullptr, terrain_->GetPatch(0, -1));
    EXPECT_EQ(7u, patch->GetBatches()[0].geometryType_);
    // One build sends one event, although 961 patches were made.
    EXPECT_EQ(1u, listener_->created);
    EXPECT_EQ(node_, listener_->node);

    // One channel: byte x spacing.y; two channels: the second adds 1/256 steps.
    terrain_->SetHeightMap(MakeImage(33, 33, [](int, int) { return 255; }));
    // One channel at full value gives 255 * 0.25 = 63.75.
    EXPECT_FLOAT_EQ(63.75f, terrain_->GetRawHeight(4, 4));
    terrain_->SetHeightMap(MakeImage(33, 33, [](int, int) { return 10 | 128 << 8; }, 2));
    // The two bytes combine as 10 + 128 / 256 = 10.5, and 10.5 * 0.25 = 2.625. The second channel
    // fills in the steps between whole byte values.
    EXPECT_FLOAT_EQ(2.625f, terrain_->GetRawHeight(4, 4));
}

TEST_F(TerrainTest, PatchVerticesAndIndexData)
{
    // The 65 pixels give two patches a side. Patch (1, 1) covers vertices 32 to 64 on both axes,
    // so its last vertex is also the last of the terrain. The uneven pattern keeps neighbouring
    // heights different.
    terrain_->SetHeightMap(MakeImage(65, 65, [](int x, int row) { return (x * 7 + row * 3) % 256; }));
    TerrainPatch* patch = terrain_->GetPatch(1, 1);
    VertexBuffer* buffer = patch->GetVertexBuffer();
    // A patch of 32 cells has 33 vertices a side, so the vertices on a shared edge are stored once
    // in each patch that touches it.
    ASSERT_EQ(33u * 33u, buffer->GetVertexCount());
    EXPECT_EQ(139u, buffer->GetElementMask());
    ASSERT_EQ(48u, buffer->GetVertexSize());
    // The 48 bytes are 12 floats: position at 0 to 2, normal at 3 to 5, texture coordinates at 6
    // and 7, tangent at 8 to 11. The last vertex therefore starts at float 12 * (33 * 33 - 1).
    const float* last = (const float*)buffer->GetShadowData() + 12 * (33 * 33 - 1);
    // The last vertex of the terrain: u = 64 / 65, not 1; v = 1 - 64 / 65.
    EXPECT_FLOAT_EQ(32.0f, last[0]);
    // The x position of 32 is measured from the patch node, while the height is looked up with
    // terrain-wide vertex 64. Mixing the two ranges would read another vertex.
    EXPECT_FLOAT_EQ(terrain_->GetRawHeight(64, 64), last[1]);
    EXPECT_FLOAT_EQ(64.0f / 65.0f, last[6]);
    EXPECT_FLOAT_EQ(1.0f - 64.0f / 65.0f, last[7]);
    Vector3 normal = terrain_->GetRawNormal(64, 64);
    EXPECT_FLOAT_EQ(normal.x_, last[3]);
    // The tangent is the x axis with its part along the normal taken out, then brought to unit
    // length, so it lies in the surface. Its fourth component is 1 at float 11.
    Vector3 tangent = (Vector3::RIGHT - normal * normal.x_).Normalized();
    EXPECT_FLOAT_EQ(tangent.y_, last[9]);
    EXPECT_FLOAT_EQ(1.0f, last[11]);

    // Patch size 4: one level, one range of 96 indices; the indices never leave the patch.
    terrain_->SetPatchSize(4);
    // The coarsest level has 4 cells a side, so a patch of 4 has only that one. It holds 4 * 4 * 2
    // triangles, or 96 indices, in a single range, since no coarser neighbour can exist to be
    // stitched to.
    EXPECT_EQ(1u, terrain_->GetNumLodLevels());
    ASSERT_EQ(1u, terrain_->GetDrawRanges().Size());
    EXPECT_EQ(96u, terrain_->GetDrawRanges()[0].second_);
    terrain_->SetPatchSize(32);
    IndexBuffer* indices = terrain_->GetIndexBuffer();
    // Without stitching, 16 ranges for each of the three finer levels and one for the coarsest
    // would take 16 * (6144 + 1536 + 384) + 96 = 129120 indices. The real total is lower because
    // stitched edges use fewer triangles.
    ASSERT_EQ(126432u, indices->GetIndexCount());
    // Indices are 16 bits wide and count within one patch, which is enough even for the largest
    // size: 129 * 129 = 16641 vertices. One buffer can then serve all the patches.
    const unsigned short* data = (const unsigned short*)indices->GetShadowData();
    for (unsigned i = 0; i < indices->GetIndexCount(); ++i)
        ASSERT_LT(data[i], 33u * 33u);
}

TEST_F(TerrainTest, SetterRules)
{
    // The size asked for, and the number of levels expected afterwards, whether or not that size
    // was taken.
    struct Case
    {
        int size;
        unsigned levels;
    };
    // The sizes 48 (no power of two), 2 (too small) and 256 (too large) are refused and leave 32
    // with its 4 levels. The taken ones halve down to 4 cells: 16, 8, 4 makes 3 levels. Size 128
    // could halve further but stops at the limit of 4.
    for (Case c : {Case{48, 4}, Case{2, 4}, Case{256, 4}, Case{16, 3}, Case{8, 2}, Case{4, 1}, Case{128, 4}})
    {
        // Going back to 32 first gives a refused size a known value to leave in place, whatever
        // the case before it set.
        terrain_->SetPatchSize(32);
        terrain_->SetPatchSize(c.size);
        bool accepted = c.size == 16 || c.size == 8 || c.size == 4 || c.size == 128;
        EXPECT_EQ(accepted ? c.size : 32, terrain_->GetPatchSize()) << c.size;
        // An image of 129 pixels is just large enough for one patch of 128, so each accepted size
        // yields at least one patch.
        terrain_->SetHeightMap(MakeImage(129, 129, [](int, int) { return 0; }));
        EXPECT_EQ(c.levels, terrain_->GetNumLodLevels()) << c.size;
    }
    // Unlike the patch size, the level limit is clamped to 1 to 4 instead of refused, and the
    // attribute's setter follows the same rule.
    terrain_->SetMaxLodLevels(0);
    EXPECT_EQ(1u, terrain_->GetMaxLodLevels());
    terrain_->SetMaxLodLevels(9);
    EXPECT_EQ(4u, terrain_->GetMaxLodLevels());
    terrain_->SetMaxLodLevelsAttr(0);
    EXPECT_EQ(1u, terrain_->GetMaxLodLevels());
}

TEST_F(TerrainTest, AttributesRebuildOnceOnApply)
{
    // Both the names and their order are compared, so a new, renamed or moved attribute has to be
    // entered here as well. SetAttribute further down finds its target by these names.
    const Vector<AttributeInfo>* attributes = terrain_->GetAttributes();
    ASSERT_NE(nullptr, attributes);
    const char* names[] = {"Is Enabled", "Height Map", "Material", "Vertex Spacing", "Patch Size", "Max LOD Levels",
                           "Smooth Height Map", "Is Occluder", "Can Be Occluded", "Cast Shadows", "Draw Distance",
                           "Shadow Distance", "LOD Bias", "Max Lights", "View Mask", "Light Mask", "Shadow Mask",
                           "Zone Mask", "Occlusion LOD level"};
    // This is an ASSERT because the loop after it indexes 19 entries of both lists.
    ASSERT_EQ(19u, attributes->Size());
    for (unsigned i = 0; i < 19; ++i)
        EXPECT_STREQ(names[i], (*attributes)[i].name_.CString());

    terrain_->SetHeightMap(MakeImage(65, 65, [](int, int) { return 3; }));
    listener_->created = 0;
    // The attribute setters take the values but build nothing: the event count stays 0 and the
    // grid stays 2 by 2. ApplyAttributes then does one build for both changes, so loading a scene
    // does not rebuild once per value.
    EXPECT_TRUE(terrain_->SetAttribute("Patch Size", Variant(16)));
    EXPECT_TRUE(terrain_->SetAttribute("Vertex Spacing", Variant(Vector3(2.0f, 0.5f, 2.0f))));
    EXPECT_EQ(0u, listener_->created);
    EXPECT_EQ(IntVector2(2, 2), terrain_->GetNumPatches());
    terrain_->ApplyAttributes();
    EXPECT_EQ(1u, listener_->created);
    // The 64 cells now split into 4 patches of 16 a side, and the height becomes 3 * 0.5 = 1.5
    // with the new vertical spacing.
    EXPECT_EQ(IntVector2(4, 4), terrain_->GetNumPatches());
    EXPECT_FLOAT_EQ(1.5f, terrain_->GetRawHeight(1, 1));
    // Nothing changed since the last call, so a second apply must not build again.
    terrain_->ApplyAttributes();
    EXPECT_EQ(1u, listener_->created);

    // The full update removed the nodes beyond the smaller grid only; clearing the height map removes none.
    terrain_->SetPatchSize(32);
    // Back at 32 the grid is 2 by 2, so coordinates 2 and 3 fall outside it, while Patch_1_1
    // belongs to both grids and stays.
    EXPECT_EQ(nullptr, node_->GetChild("Patch_3_0"));
    EXPECT_EQ(nullptr, node_->GetChild("Patch_0_2"));
    EXPECT_NE(nullptr, node_->GetChild("Patch_1_1"));
    terrain_->SetHeightMap(nullptr);
    EXPECT_NE(nullptr, node_->GetChild("Patch_1_1"));
    node_->SetPosition(Vector3(0.0f, 4.0f, 0.0f));
    // With no height data the answer is the node's own y of 4, and the normal is straight up. The
    // query's y of 100 plays no part.
    EXPECT_FLOAT_EQ(4.0f, terrain_->GetHeight(Vector3(3.0f, 100.0f, 2.0f)));
    EXPECT_EQ(Vector3::UP, terrain_->GetNormal(Vector3::ZERO));
}

TEST_F(TerrainTest, CompressedHeightMapRefused)
{
    // This map is the state the refusal must leave alone: 33 vertices a side at a height of 8 *
    // 0.25 = 2.
    terrain_->SetHeightMap(MakeImage(33, 33, [](int, int) { return 8; }));
    // A 4 x 4 DXT1 file: the header and one block.
    std::vector<unsigned char> dds(128 + 8, 0);
    // DDS header fields are 32-bit little-endian, and the offsets count from the start of the file
    // including the four magic bytes: header size at 4, flags at 8, height at 12, width at 16,
    // pixel format from 76, caps at 108.
    auto put = [&dds](unsigned offset, unsigned value) {
        for (unsigned i = 0; i < 4; ++i)
            dds[offset + i] = (unsigned char)(value >> (8 * i));
    };
    memcpy(dds.data(), "DDS ", 4);
    put(4, 124);
    put(8, 0x1007);
    put(12, 4);
    put(16, 4);
    put(76, 32);
    put(80, 4);
    memcpy(&dds[84], "DXT1", 4);
    put(108, 0x1000);
    SharedPtr<Image> compressed(new Image(context_));
    MemoryBuffer source(dds.data(), (unsigned)dds.size());
    // Loading and compression are asserted first, so that the refusal below can only come from the
    // terrain and not from a malformed file.
    ASSERT_TRUE(compressed->Load(source));
    ASSERT_TRUE(compressed->IsCompressed());
    errors_->clear();
    EXPECT_FALSE(terrain_->SetHeightMap(compressed));
    ASSERT_EQ(1u, errors_->lines().size());
    EXPECT_EQ("ERROR: Can not use a compressed image as a terrain heightmap", errors_->lines()[0]);
    // The refused image must replace neither the size nor the heights that were there.
    EXPECT_EQ(IntVector2(33, 33), terrain_->GetNumVertices());
    EXPECT_FLOAT_EQ(2.0f, terrain_->GetRawHeight(0, 0));
}

TEST_F(TerrainTest, OnePixelReloadRebuildsTheWidenedRegion)
{
    // The image is always filled again from this vector, so a change made here reaches the terrain
    // at the next reload.
    std::vector<int> pixels(129 * 129, 20);
    SharedPtr<Image> image = MakeImage(129, 129, [&pixels](int x, int row) { return pixels[row * 129 + x]; });
    terrain_->SetHeightMap(image);
    ASSERT_EQ(IntVector2(4, 4), terrain_->GetNumPatches());
    // Collects the address of each patch's vertex data. A rebuilt patch has new data, so a changed
    // address marks a rebuild. The addresses are only compared, never read through, since the old
    // data may be gone by then.
    auto positions = [this]() {
        std::vector<const void*> data;
        for (unsigned i = 0; i < 16; ++i)
        {
            const unsigned char* vertexData;
            unsigned vertexSize, indexSize;
            const unsigned char* indexData;
            const PODVector<VertexElement>* elements;
            terrain_->GetPatch(i)->GetGeometry()->GetRawData(vertexData, vertexSize, indexData, indexSize, elements);
            data.push_back(vertexData);
        }
        return data;
    };

    // Patch index is z * 4 + x. Pixel (40, 40) widens to 32..48, which stays in column and row 1:
    // patch 5. Pixel (33, 33) widens to 25..41 and touches columns and rows 0 and 1. Pixel (97, 2)
    // spans x 89..105, columns 2 and 3, in row 0. For (127, 2) the range runs past the edge and is
    // clamped to column 3.
    struct Case
    {
        int x, z;
        std::vector<int> rebuilt; // patch indices
    };
    // Widened by 2^(levels - 1) = 8 vertices, then divided by the patch size.
    for (const Case& c : {Case{40, 40, {5}}, Case{33, 33, {0, 1, 4, 5}}, Case{97, 2, {2, 3}}, Case{127, 2, {3}}})
    {
        // Changed pixels keep their 90 from case to case, so each reload differs from the one
        // before it by exactly one pixel.
        std::vector<const void*> before = positions();
        listener_->created = 0;
        // Vertex row z is image row 128 - z, the same flip as in the layout test.
        pixels[(128 - c.z) * 129 + c.x] = 90;
        image->SetData(MakeImage(129, 129, [&pixels](int x, int row) { return pixels[row * 129 + x]; })->GetData());
        // No file is read again here, so the test sends the reload event itself, after the new
        // pixels are in place.
        image->SendEvent(E_RELOADFINISHED);
        EXPECT_EQ(1u, listener_->created);
        // The changed pixel reads 90 * 0.25 = 22.5, where its surroundings are at 20 * 0.25 = 5.
        EXPECT_FLOAT_EQ(22.5f, terrain_->GetRawHeight(c.x, c.z));
        std::vector<const void*> after = positions();
        for (int i = 0; i < 16; ++i)
        {
            // Both directions are checked: a patch in the list that kept its data fails, and so
            // does a patch outside the list that was built for nothing.
            bool expected = std::find(c.rebuilt.begin(), c.rebuilt.end(), i) != c.rebuilt.end();
            EXPECT_EQ(expected, before[i] != after[i]) << "pixel " << c.x << "," << c.z << " patch " << i;
        }
    }
    // Rebuilt patch geometry shows the new height.
    const float* vertex = (const float*)terrain_->GetPatch(5)->GetVertexBuffer()->GetShadowData() + 12 * (8 * 33 + 8);
    // Patch 5 starts at vertex (32, 32), so its local vertex (8, 8) is terrain vertex (40, 40),
    // the pixel of the first case. Float 1 of a vertex is its height.
    EXPECT_FLOAT_EQ(22.5f, vertex[1]);
}

TEST_F(TerrainTest, SmoothingWeights)
{
    // Set before the height map, so the first build already smooths.
    terrain_->SetSmoothing(true);
    terrain_->SetHeightMap(MakeImage(33, 33, [](int x, int row) { return x == 10 && row == 32 - 10 ? 160 : 0; }));
    // The peak of 160 * 0.25 = 40 is spread by weights of 4, 2 and 1 sixteenths: the centre keeps
    // 10, a direct neighbour gets 5 and a diagonal one 2.5. Two vertices away nothing arrives.
    EXPECT_FLOAT_EQ(160 * 0.25f * 4 * 0.0625f, terrain_->GetRawHeight(10, 10));
    EXPECT_FLOAT_EQ(160 * 0.25f * 2 * 0.0625f, terrain_->GetRawHeight(11, 10));
    EXPECT_FLOAT_EQ(160 * 0.25f * 0.0625f, terrain_->GetRawHeight(9, 11));
    EXPECT_FLOAT_EQ(0.0f, terrain_->GetRawHeight(12, 10));
    // The source height stays unsmoothed, so smoothing is worked out from the original values and
    // not from its own output.
    EXPECT_FLOAT_EQ(160 * 0.25f, terrain_->GetSourceHeight(10, 10));
}

TEST_F(TerrainTest, FlatErrorsAndLevelChoice)
{
    terrain_->SetHeightMap(MakeImage(33, 33, [](int, int) { return 40; }));
    TerrainPatch* patch = terrain_->GetPatch(0u);
    ASSERT_NE(nullptr, patch);
    // On flat ground a coarser level loses nothing, yet levels 1 to 3 report 1, 2 and 4, half
    // their vertex steps of 2, 4 and 8. Without that floor a flat patch would count as exact at
    // its coarsest level from any distance.
    const PODVector<float>& errors = patch->GetLodErrors();
    ASSERT_EQ(4u, errors.Size());
    EXPECT_EQ(0.0f, errors[0]);
    EXPECT_EQ(1.0f, errors[1]);
    EXPECT_EQ(2.0f, errors[2]);
    EXPECT_EQ(4.0f, errors[3]);
    // Vertex (5, 7) is not on the level 3 grid, whose step is 8, so its height there is
    // interpolated. On flat ground that still gives 40 * 0.25 = 10.
    EXPECT_FLOAT_EQ(10.0f, terrain_->GetLodHeight(5, 7, 3));

    // An unrotated camera looks along +z, so it is moved back from this centre by the wanted
    // distance and keeps the patch straight ahead.
    Vector3 centre = patch->GetWorldBoundingBox().Center();
    Camera* camera = MakeCamera(Vector3::ZERO, Quaternion::IDENTITY);
    FrameInfo frame;
    frame.camera_ = camera;
    for (auto [distance, level] : {std::pair{100.0f, 0u}, {200.0f, 1u}, {500.0f, 2u}, {1000.0f, 3u}})
    {
        camera->GetNode()->SetPosition(centre - Vector3(0.0f, 0.0f, distance));
        // UpdateBatches chooses the level from the camera distance; UpdateGeometry then puts the
        // matching index range on the geometry. Checking the range before the second call would
        // see the previous level.
        patch->UpdateBatches(frame);
        EXPECT_EQ(level, patch->GetLodLevel()) << distance;
        patch->UpdateGeometry(frame);
        // Ranges are indexed as level * 16 plus the set of stitched edges. A lone patch has no
        // neighbours, so that set is 0 and level 2, for instance, uses range 32.
        const Pair<unsigned, unsigned>& range = terrain_->GetDrawRanges()[level * 16];
        EXPECT_EQ(range.first_, patch->GetGeometry()->GetIndexStart());
        EXPECT_EQ(range.second_, patch->GetGeometry()->GetIndexCount());
    }
    // Full detail is what decals and GetLodGeometry(0) see whatever the level.
    EXPECT_EQ(patch->GetMaxLodGeometry(), patch->GetLodGeometry(0, 0));
    // Full detail is 32 * 32 cells of two triangles: 6144 indices. Asking for any level but 0
    // gives the geometry being drawn, as the next check shows for 2.
    EXPECT_EQ(6144u, patch->GetLodGeometry(0, 0)->GetIndexCount());
    EXPECT_EQ(patch->GetGeometry(), patch->GetLodGeometry(0, 2));
}

TEST_F(TerrainTest, NeighbourCorrectionAndStitching)
{
    terrain_->SetHeightMap(MakeImage(65, 33, [](int, int) { return 40; }));
    TerrainPatch* west = terrain_->GetPatch(0, 0);
    TerrainPatch* east = terrain_->GetPatch(1, 0);
    // From 1000 units a lone patch picked level 3 in the test before, so any lower level seen here
    // comes from the neighbour rule.
    Camera* camera = MakeCamera(east->GetWorldBoundingBox().Center() + Vector3(0.0f, 0.0f, -1000.0f),
                                Quaternion::IDENTITY);
    FrameInfo frame;
    frame.camera_ = camera;
    // The west patch still holds level 0: the east one may be at most one level coarser.
    east->UpdateBatches(frame);
    EXPECT_EQ(1u, east->GetLodLevel());
    // The finer patch does the stitching. West is at level 0 beside an east at level 1, so it uses
    // range 0 * 16 + 8, where 8 stands for its east edge.
    terrain_->UpdatePatchLod(west);
    const PODVector<Pair<unsigned, unsigned>>& ranges = terrain_->GetDrawRanges();
    EXPECT_EQ(ranges[8].first_, west->GetGeometry()->GetIndexStart());
    EXPECT_EQ(ranges[8].second_, west->GetGeometry()->GetIndexCount());
    terrain_->UpdatePatchLod(east);
    // East is the coarser of the two and needs no stitching, so it uses the plain range of level
    // 1: 1 * 16 + 0.
    EXPECT_EQ(ranges[16].first_, east->GetGeometry()->GetIndexStart());
    // A coarsest-level patch is never stitched.
    west->UpdateBatches(frame);
    // Each update may go only one level past the neighbour, so the patches climb in turn: west to
    // 2, east to 3, west to 3, east stays at 3. Updating one patch alone would stop it after one
    // step.
    east->UpdateBatches(frame);
    west->UpdateBatches(frame);
    east->UpdateBatches(frame);
    EXPECT_EQ(3u, east->GetLodLevel());
    terrain_->UpdatePatchLod(east);
    // Level 3 has the single range 3 * 16 = 48, with 4 * 4 * 2 triangles in 96 indices.
    EXPECT_EQ(ranges[48].first_, east->GetGeometry()->GetIndexStart());
    EXPECT_EQ(96u, east->GetGeometry()->GetIndexCount());
}

TEST_F(TerrainTest, QueriesOnTheDrawnTriangles)
{
    terrain_->SetHeightMap(MakeImage(33, 33, [](int x, int row) { return (x * 13 + row * 29) % 200; }));
    // A vertical scale of 2 and an offset of -2 turn a raw height h into 2h - 2, the form used in
    // the checks below.
    node_->SetTransform(Vector3(5.0f, -2.0f, 7.0f), Quaternion::IDENTITY, Vector3(1.0f, 2.0f, 1.0f));
    const Vector2& origin = terrain_->GetPatchWorldOrigin();
    // Turns terrain vertex coordinates into a world position. It leaves scale out, which holds
    // only because the x and z scales are 1.
    auto world = [&](float x, float z) { return Vector3(5.0f + origin.x_ + x, 0.0f, 7.0f + origin.y_ + z); };
    EXPECT_FLOAT_EQ(terrain_->GetRawHeight(6, 9) * 2.0f - 2.0f, terrain_->GetHeight(world(6, 9)));
    // A cell centre lies on the diagonal the two triangles share.
    float diagonal = (terrain_->GetRawHeight(7, 9) + terrain_->GetRawHeight(6, 10)) * 0.5f;
    EXPECT_FLOAT_EQ(diagonal * 2.0f - 2.0f, terrain_->GetHeight(world(6.5f, 9.5f)));
    // The position is rounded to the nearest vertex, 6.3 to 6 and 8.6 to 9, and z is flipped to
    // image row 32 - 9 = 23.
    EXPECT_EQ(IntVector2(6, 32 - 9), terrain_->WorldToHeightMap(world(6.3f, 8.6f)));
    EXPECT_NEAR(1.0f, terrain_->GetNormal(world(6.2f, 9.7f)).Length(), 1e-5f);

    // Hostile positions and a zero spacing written through the attribute are answered from the edge vertices.
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Vector3& p : {Vector3(nan, 0.0f, nan), Vector3(inf, 0.0f, -inf), Vector3(1e30f, 0.0f, -1e30f)})
    {
        EXPECT_TRUE(std::isfinite(terrain_->GetHeight(p)));
        EXPECT_TRUE(std::isfinite(terrain_->GetNormal(p).x_));
        IntVector2 pixel = terrain_->WorldToHeightMap(p);
        EXPECT_TRUE(pixel.x_ >= 0 && pixel.x_ <= 32 && pixel.y_ >= 0 && pixel.y_ <= 32);
    }
    // Each axis is clamped by itself: x to the last vertex, 32, and z to the first, 0.
    EXPECT_FLOAT_EQ(terrain_->GetRawHeight(32, 0) * 2.0f - 2.0f, terrain_->GetHeight(Vector3(1e30f, 0.0f, -1e30f)));
    // No ApplyAttributes follows, so the queries meet the zero spacing while the old grid is still
    // in place, and must not divide by it.
    terrain_->SetAttribute("Vertex Spacing", Variant(Vector3(0.0f, 0.25f, 0.0f)));
    EXPECT_TRUE(std::isfinite(terrain_->GetHeight(world(3.0f, 3.0f))));
    EXPECT_TRUE(std::isfinite(terrain_->GetNormal(world(3.0f, 3.0f)).y_));
}

TEST_F(TerrainTest, OcclusionWithoutDataAndUnsupportedRays)
{
    // A patch no terrain has filled draws nothing, and says so without stopping the other occluders.
    Node* loose = scene_->CreateChild("Loose");
    // Made by hand, so the patch has no owner and no geometry. The true result below means that
    // drawing may go on to the next occluder, not that something was drawn.
    TerrainPatch* patch = loose->CreateComponent<TerrainPatch>();
    SharedPtr<OcclusionBuffer> buffer(new OcclusionBuffer(context_));
    EXPECT_TRUE(patch->DrawOcclusion(buffer));
    EXPECT_EQ(0u, patch->GetNumOccluderTriangles());
    // Removed so that the ray queries below can meet only the terrain's own patch.
    loose->Remove();

    terrain_->SetHeightMap(MakeImage(33, 33, [](int, int) { return 4; }));
    TerrainPatch* built = terrain_->GetPatch(0u);
    // By default the coarsest level is the occluder, with 32 triangles. Level 1 has 16 * 16 cells
    // and so 512.
    EXPECT_EQ(96u / 3, built->GetNumOccluderTriangles());
    terrain_->SetOcclusionLodLevel(1);
    EXPECT_EQ(1536u / 3, built->GetNumOccluderTriangles());

    // The ray queries go through the octree, so it is brought up to date with the new patch first.
    octree_->Update(FrameInfo());
    PODVector<RayQueryResult> results;
    RayOctreeQuery query(results, Ray(Vector3(0.0f, 10.0f, 0.0f), Vector3::DOWN), RAY_TRIANGLE_UV);
    octree_->Raycast(query);
    EXPECT_TRUE(results.Empty());
    ASSERT_EQ(1u, listener_->warnings.size());
    EXPECT_EQ("WARNING: RAY_TRIANGLE_UV query level is not supported for TerrainPatch component", listener_->warnings[0]);

    RayOctreeQuery obb(results, Ray(Vector3(0.0f, 10.0f, 0.0f), Vector3::DOWN), RAY_OBB);
    octree_->Raycast(obb);
    ASSERT_EQ(1u, results.Size());
    // The flat patch lies at 4 * 0.25 = 1, so a ray going down from 10 meets its box after 9
    // units.
    EXPECT_FLOAT_EQ(9.0f, results[0].distance_);
    EXPECT_EQ(Vector3::UP, results[0].normal_);
    // A hit exactly at the maximum distance is not one.
    results.Clear();
    RayOctreeQuery limited(results, Ray(Vector3(0.0f, 10.0f, 0.0f), Vector3::DOWN), RAY_TRIANGLE, 9.0f);
    octree_->Raycast(limited);
    EXPECT_TRUE(results.Empty());
}

// Embree reports hits on both sides of a triangle, while the engine counts only those facing the
// ray. Rejecting a hit here makes Embree go on searching, so it finds the nearest front face
// instead of stopping at a back face.
void RejectBackFaces(const RTCFilterFunctionNArguments* args)
{
    // The pointer set by rtcSetGeometryUserData: the list of world-space corners, three in a row
    // for each triangle.
    const std::vector<Vector3>* world = static_cast<const std::vector<Vector3>*>(args->geometryUserPtr);
    for (unsigned i = 0; i < args->N; ++i)
    {
        // Entries whose valid value is 0 carry no hit and must not be read.
        if (!args->valid[i])
            continue;
        const Vector3* t = &(*world)[3 * RTCHitN_primID(args->hit, args->N, i)];
        Vector3 direction(RTCRayN_dir_x(args->ray, args->N, i), RTCRayN_dir_y(args->ray, args->N, i),
                          RTCRayN_dir_z(args->ray, args->N, i));
        // A ray meets the front when it runs against the face normal. Zero means that it runs
        // along the plane, which is rejected as well.
        if (direction.DotProduct((t[1] - t[0]).CrossProduct(t[2] - t[0])) >= 0.0f)
            args->valid[i] = 0;
    }
}

TEST_F(TerrainTest, TriangleRaysAgreeWithEmbree)
{
    // The fixed seed gives the same heights in each run, so a failing case can be repeated.
    std::mt19937 random(123);
    std::vector<int> pixels(65 * 65);
    for (int& p : pixels)
        p = (int)(random() % 256);
    terrain_->SetHeightMap(MakeImage(65, 65, [&pixels](int x, int row) { return pixels[row * 65 + x]; }));
    // The rotation and the unequal scales make the test cover the change between world and local
    // space, where distance and normal would otherwise agree too easily.
    node_->SetTransform(Vector3(1.0f, 2.0f, 3.0f), Quaternion(20.0f, Vector3::UP), Vector3(1.5f, 0.5f, 1.2f));

    // The full-detail triangles of every patch, in world space.
    std::vector<Vector3> world, local;
    for (unsigned i = 0; i < terrain_->GetNumPatchList(); ++i)
    {
        TerrainPatch* patch = terrain_->GetPatch(i);
        // Level 0 is used because triangle ray queries work on full detail, whatever level is
        // drawn.
        Geometry* geometry = patch->GetLodGeometry(0, 0);
        const unsigned char* vertexData;
        const unsigned char* indexData;
        unsigned vertexSize, indexSize;
        const PODVector<VertexElement>* elements;
        geometry->GetRawData(vertexData, vertexSize, indexData, indexSize, elements);
        ASSERT_TRUE(vertexData && indexData);
        // The indices are read as 16-bit values below, which needs this size.
        ASSERT_EQ(2u, indexSize);
        const Matrix3x4& transform = patch->GetNode()->GetWorldTransform();
        const unsigned short* index = (const unsigned short*)indexData + geometry->GetIndexStart();
        for (unsigned k = 0; k < geometry->GetIndexCount(); ++k)
        {
            // The position is at the start of a vertex, so its address can be read as a Vector3.
            // Both lists grow together, and triangle p has its corners at 3p to 3p + 2 in either
            // of them.
            local.push_back(*(const Vector3*)(vertexData + index[k] * vertexSize));
            world.push_back(transform * local.back());
        }
    }

    RTCDevice device = rtcNewDevice("threads=1");
    ASSERT_NE(nullptr, device);
    RTCScene rtcScene = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0,
                                                                 RTC_FORMAT_FLOAT3, 3 * sizeof(float), world.size()));
    auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0,
                                                                   RTC_FORMAT_UINT3, 3 * sizeof(unsigned),
                                                                   world.size() / 3));
    for (unsigned i = 0; i < world.size(); ++i)
    {
        vertices[3 * i] = world[i].x_;
        vertices[3 * i + 1] = world[i].y_;
        vertices[3 * i + 2] = world[i].z_;
        // Corners are not shared, so the index list simply counts up. Embree's primID is then the
        // triangle's place in the two lists, which the filter and the normal check rely on.
        indices[i] = i;
    }
    // Embree keeps only the address, so world must stay alive and unchanged until the last ray has
    // been cast.
    rtcSetGeometryUserData(geometry, &world);
    rtcSetGeometryIntersectFilterFunction(geometry, RejectBackFaces);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(rtcScene, geometry);
    // The scene holds its own reference after the attach, so the local one can go.
    rtcReleaseGeometry(geometry);
    rtcCommitScene(rtcScene);

    octree_->Update(FrameInfo());
    // The scaled terrain reaches 48 units to either side on one axis and 38.4 on the other, before
    // it is turned. Starts up to 55 units out therefore give misses as well as hits.
    std::uniform_real_distribution<float> across(-55.0f, 55.0f), tilt(-0.6f, 0.6f);
    unsigned hits = 0;
    for (unsigned r = 0; r < 500; ++r)
    {
        // The highest possible point is 63.75 * 0.5 + 2 = 33.875, so a start at y = 60 is always
        // above the surface.
        Ray ray(Vector3(across(random), 60.0f, across(random)), Vector3(tilt(random), -1.0f, tilt(random)));
        PODVector<RayQueryResult> results;
        RayOctreeQuery query(results, ray, RAY_TRIANGLE);
        octree_->Raycast(query);

        RTCIntersectContext rtcContext;
        rtcInitIntersectContext(&rtcContext);
        RTCRayHit rayHit{};
        rayHit.ray.org_x = ray.origin_.x_;
        rayHit.ray.org_y = ray.origin_.y_;
        rayHit.ray.org_z = ray.origin_.z_;
        // The direction is read back from the ray rather than taken from the random numbers, so
        // both sides measure distance in the same unit.
        rayHit.ray.dir_x = ray.direction_.x_;
        rayHit.ray.dir_y = ray.direction_.y_;
        rayHit.ray.dir_z = ray.direction_.z_;
        rayHit.ray.tfar = M_INFINITY;
        rayHit.ray.mask = ~0u;
        // The geometry id stays at this value when nothing is hit, which is how a miss is
        // recognised below.
        rayHit.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(rtcScene, &rtcContext, &rayHit);

        if (rayHit.hit.geomID == RTC_INVALID_GEOMETRY_ID)
        {
            EXPECT_TRUE(results.Empty()) << "ray " << r;
            continue;
        }
        ++hits;
        ASSERT_FALSE(results.Empty()) << "ray " << r;
        // The octree sorts its results by distance.
        EXPECT_NEAR(rayHit.ray.tfar, results[0].distance_, 1e-4f) << "ray " << r;
        // The engine's normal: the node's transform applied to the local face normal, as a direction.
        const Vector3* t = &local[3 * rayHit.hit.primID];
        Vector3 normal =
            (node_->GetWorldTransform() * Vector4((t[1] - t[0]).CrossProduct(t[2] - t[0]), 0.0f)).Normalized();
        EXPECT_LT((normal - results[0].normal_).Length(), 1e-3f) << "ray " << r;
    }
    // Guards against a run in which the two sides agree only because nearly all the rays miss.
    EXPECT_GT(hits, 200u);
    // The scene goes before the device it was made on.
    rtcReleaseScene(rtcScene);
    rtcReleaseDevice(device);
}


TEST_F(TerrainTest, HostileSceneFileValues)
{
    // A scene file may hold any spacing and any counts: the build and the queries stay finite and in bounds.
    terrain_->SetHeightMap(MakeImage(65, 65, [](int x, int row) { return (x + row) % 256; }));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The loop keeps one terrain, so each spacing also has to replace a bad one: NaN, infinities
    // of both signs, then a negative, a huge and a zero value together.
    for (const Vector3& spacing : {Vector3(nan, nan, nan), Vector3(inf, -inf, inf), Vector3(-1.0f, 1e30f, 0.0f)})
    {
        terrain_->SetAttribute("Vertex Spacing", Variant(spacing));
        terrain_->SetAttribute("Max LOD Levels", Variant(1000));
        terrain_->SetAttribute("Occlusion LOD level", Variant(-7));
        terrain_->SetAttribute("Patch Size", Variant(-32));
        terrain_->ApplyAttributes();
        // The level count of 1000 is clamped to 4 and the patch size of -32 is refused in favour
        // of 32, so the 65 pixels still make 2 * 2 = 4 patches.
        EXPECT_EQ(4u, terrain_->GetMaxLodLevels());
        EXPECT_EQ(32, terrain_->GetPatchSize());
        EXPECT_EQ(4u, terrain_->GetNumPatchList());
        // The value is not checked, since these spacings give no meaningful height. The call only
        // has to come back, and the same goes for the ray query below.
        terrain_->GetHeight(Vector3(1.0f, 2.0f, 3.0f));
        IntVector2 pixel = terrain_->WorldToHeightMap(Vector3(1.0f, 2.0f, 3.0f));
        EXPECT_TRUE(pixel.x_ >= 0 && pixel.x_ <= 64 && pixel.y_ >= 0 && pixel.y_ <= 64);
        octree_->Update(FrameInfo());
        PODVector<RayQueryResult> results;
        RayOctreeQuery query(results, Ray(Vector3(0.0f, 100.0f, 0.0f), Vector3::DOWN), RAY_TRIANGLE);
        octree_->Raycast(query);
    }
}


TEST_F(TerrainTest, SettingsReachEveryPatch)
{
    // Settings made before the patches exist are copied at creation; later ones reach every live patch.
    terrain_->SetViewMask(0x0f);
    terrain_->SetCastShadows(true);
    terrain_->SetEnabled(false);
    terrain_->SetHeightMap(MakeImage(65, 65, [](int, int) { return 1; }));
    SharedPtr<Material> material(new Material(context_));
    terrain_->SetMaterial(material);
    terrain_->SetLodBias(0.5f);
    terrain_->SetOccluder(true);
    for (unsigned i = 0; i < terrain_->GetNumPatchList(); ++i)
    {
        TerrainPatch* patch = terrain_->GetPatch(i);
        EXPECT_FALSE(patch->IsEnabled());
        EXPECT_EQ(0x0fu, patch->GetViewMask());
        EXPECT_TRUE(patch->GetCastShadows());
        EXPECT_EQ(material, patch->GetBatches()[0].material_);
        EXPECT_FLOAT_EQ(0.5f, patch->GetLodBias());
        EXPECT_TRUE(patch->IsOccluder());
    }
    terrain_->SetEnabled(true);
    EXPECT_TRUE(terrain_->GetPatch(3u)->IsEnabled());
    // The material was made in code and never named, so its reference holds only the type. The
    // height map carries the name that MakeImage gave it.
    EXPECT_EQ(ResourceRef(Material::GetTypeStatic()), terrain_->GetMaterialAttr());
    EXPECT_STREQ("hm.png", terrain_->GetHeightMapAttr().name_.CString());
}

}
