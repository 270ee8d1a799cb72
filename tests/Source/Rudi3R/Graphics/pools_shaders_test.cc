// Shader variations of batches and light volumes, the light-volume geometries and cube maps, the cull mode of
// mirrored cameras and the stencil marking of light volumes, on the project's shaders and a real device.

#include "pools_fixture.h"

#include "Rudi3R/Graphics/Batch.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Shader.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/Zone.h"

#include <vector>

using namespace Rudi3R;

namespace
{

/// The defines a variation was compiled with, as the device keeps them (sorted, single-spaced).
String Normalized(const char* defines)
{
    // Expected lists go through the engine's own normaliser, so a literal below may name its
    // defines in any order and end in a space.
    return Shader::NormalizeDefines(defines);
}

}

// Gives each test a fresh technique to which it adds passes; a pass carries the tables of vertex
// and pixel shaders that the renderer fills and picks from. The technique needs its name because
// the missing-shader message contains it.
class ShaderVariationTest : public PoolsTest
{
protected:
    void SetUp() override
    {
        PoolsTest::SetUp();
        // One update runs before every test body, so a test can read the renderer's variation
        // lists without updating first.
        renderer_->Update(0.0f);
        technique_ = new Technique(context_);
        technique_->SetName("Techniques/Lit.xml");
    }
    void TearDown() override
    {
        technique_.Reset();
        PoolsTest::TearDown();
    }

    // Adds a pass to technique_ with one shader name for both stages. The lighting mode decides
    // how large the shader tables become. They are not loaded here: a test calls LoadPassShaders,
    // or leaves it to the first SetBatchShaders on the pass.
    Pass* MakePass(const char* name, PassLightingMode mode, const char* shader = "LitSolid")
    {
        Pass* pass = technique_->CreatePass(name);
        pass->SetVertexShader(shader);
        pass->SetPixelShader(shader);
        pass->SetLightingMode(mode);
        return pass;
    }

    SharedPtr<Technique> technique_;
};

TEST_F(ShaderVariationTest, PassTablesHoldEveryVariation)
{
    Pass* unlit = MakePass("base", LIGHTING_UNLIT);
    Pass* vertex = MakePass("vertexlit", LIGHTING_PERVERTEX);
    Pass* pixel = MakePass("light", LIGHTING_PERPIXEL);
    pixel->SetVertexShaderDefines("D");
    pixel->SetPixelShaderDefines("P");
    struct
    {
        Pass* pass;
        // Table sizes are products of the choices. Vertex shaders: 7 geometry types for unlit, 7 x
        // 5 vertex-light counts (0 to 4) = 35 for per-vertex, 7 x 9 light and shadow kinds = 63
        // for per-pixel. Pixel shaders: fog off or on gives 2, and per-pixel lighting has 16 light
        // variants x 2 = 32.
        unsigned vs, ps;
    } shapes[] = {{unlit, 7, 2}, {vertex, 35, 2}, {pixel, 63, 32}};
    for (const auto& shape : shapes)
    {
        renderer_->LoadPassShaders(shape.pass);
        ASSERT_EQ(shape.vs, shape.pass->GetVertexShaders().Size());
        ASSERT_EQ(shape.ps, shape.pass->GetPixelShaders().Size());
        for (auto& shader : shape.pass->GetVertexShaders())
            ASSERT_NE(nullptr, shader);
        // Equal frame numbers mark the tables as current; PassesReloadAfterShaderReload makes them
        // differ to force a reload.
        EXPECT_EQ(renderer_->GetShadersChangedFrameNumber(), shape.pass->GetShadersLoadedFrameNumber());
    }

    struct
    {
        Pass* pass;
        ShaderType type;
        // A per-pixel vertex index is geometry type x 9 + light kind (directional, spot, point) +
        // 3 for shadow or 6 for shadow with normal offset: 13 = 1 x 9 + 1 + 3 is a skinned,
        // shadowed spot. A per-vertex one is geometry type x 5 + light count: 18 = 3 x 5 + 3. A
        // per-pixel pixel index starts from 0 to 3, where 3 is a point light with a cube mask, and
        // adds 4 for specular, 8 for shadow and 16 for fog: 25 = 1 + 8 + 16.
        unsigned index;
        const char* defines;
    } entries[] = {
        {pixel, VS, 13, "D PERPIXEL SPOTLIGHT SHADOW SKINNED "},
        {pixel, VS, 0, "D PERPIXEL DIRLIGHT "},
        {pixel, VS, 62, "D PERPIXEL POINTLIGHT SHADOW NORMALOFFSET TRAILBONE "},
        {pixel, VS, 26, "D PERPIXEL POINTLIGHT SHADOW NORMALOFFSET INSTANCED "},
        {pixel, PS, 15, "P PERPIXEL POINTLIGHT CUBEMASK SPECULAR SHADOW PCF_SHADOW "},
        {pixel, PS, 7, "P PERPIXEL POINTLIGHT CUBEMASK SPECULAR "},
        {pixel, PS, 16, "P PERPIXEL DIRLIGHT HEIGHTFOG "},
        {pixel, PS, 25, "P PERPIXEL SPOTLIGHT SHADOW PCF_SHADOW HEIGHTFOG "},
        {vertex, VS, 18, "NUMVERTEXLIGHTS=3 BILLBOARD "},
        {vertex, VS, 34, "NUMVERTEXLIGHTS=4 TRAILBONE "},
        {vertex, PS, 1, "HEIGHTFOG "},
        {unlit, VS, 4, "DIRBILLBOARD "},
        {unlit, VS, 5, "TRAILFACECAM "},
        {unlit, PS, 0, ""},
    };
    for (const auto& e : entries)
    {
        auto& table = e.type == VS ? e.pass->GetVertexShaders() : e.pass->GetPixelShaders();
        EXPECT_EQ(Normalized(e.defines), table[e.index]->GetDefines()) << e.defines;
        EXPECT_EQ(String("LitSolid"), table[e.index]->GetName());
    }

    // The variance shadow define reaches the shadow pass only.
    renderer_->SetShadowQuality(SHADOWQUALITY_VSM);
    Pass* shadow = MakePass("shadow", LIGHTING_UNLIT, "Shadow");
    renderer_->LoadPassShaders(shadow);
    // The unlit pass is loaded again after the quality change, so the absence of VSM_SHADOW comes
    // from the kind of pass and not from a table built earlier. Entry 1 is the skinned geometry in
    // both tables.
    renderer_->LoadPassShaders(unlit);
    EXPECT_EQ(Normalized("VSM_SHADOW SKINNED "), shadow->GetVertexShaders()[1]->GetDefines());
    EXPECT_EQ(Normalized("SKINNED "), unlit->GetVertexShaders()[1]->GetDefines());
}

TEST_F(ShaderVariationTest, DeferredLightVariations)
{
    const Vector<String>& variations = renderer_->GetDeferredLightPSVariations();
    // The list is 2 camera kinds x 3 shadow kinds x 8 light kinds. The index is the light kind (0
    // to 3) + 4 for specular + 8 for shadow or 16 for shadow with normal offset + 24 for an
    // orthographic camera: 47 = 3 + 4 + 16 + 24. Fog has no place in it, unlike in the pass
    // tables.
    ASSERT_EQ(48u, variations.Size());
    EXPECT_EQ(String("PERPIXEL DIRLIGHT SHADOW PCF_SHADOW "), variations[8]);
    EXPECT_EQ(String("PERPIXEL DIRLIGHT SHADOW PCF_SHADOW ORTHO "), variations[32]);
    EXPECT_EQ(String("PERPIXEL DIRLIGHT ORTHO "), variations[24]);
    EXPECT_EQ(String("PERPIXEL POINTLIGHT CUBEMASK SPECULAR "), variations[7]);
    EXPECT_EQ(String("PERPIXEL POINTLIGHT CUBEMASK SPECULAR SHADOW NORMALOFFSET PCF_SHADOW ORTHO "), variations[47]);

    // A quality change rebuilds them at the next update.
    renderer_->SetShadowQuality(SHADOWQUALITY_VSM);
    renderer_->Update(0.0f);
    // Index 9 = 1 + 8 is the shadowed spot light; the filter define changes while the layout of
    // the list stays the same.
    EXPECT_EQ(String("PERPIXEL SPOTLIGHT SHADOW VSM_SHADOW "), renderer_->GetDeferredLightPSVariations()[9]);

    // A shadowed directional light with specular seen by an orthographic camera.
    Light* light = MakeLight(LIGHT_DIRECTIONAL);
    light->SetSpecularIntensity(1.0f);
    LightBatchQueue queue;
    queue.light_ = light;
    // The texture gets neither size nor data: for the choice of shader it only matters that the
    // queue's shadow map is not null.
    SharedPtr<Texture2D> map(new Texture2D(context_));
    queue.shadowMap_ = map;
    Batch batch;
    batch.lightQueue_ = &queue;
    camera_->SetOrthographic(true);
    // The caller's defines are joined to the chosen ones for each stage separately. The vertex
    // side gets only the directional and orthographic defines, while specular, shadow and filter
    // go to the pixel side.
    renderer_->SetLightVolumeBatchShaders(batch, camera_, "LitSolid", "LitSolid", "VD", "PD");
    ASSERT_NE(nullptr, batch.vertexShader_);
    ASSERT_NE(nullptr, batch.pixelShader_);
    EXPECT_EQ(Normalized("DIRLIGHT ORTHO VD"), batch.vertexShader_->GetDefines());
    EXPECT_EQ(Normalized("PERPIXEL DIRLIGHT SPECULAR SHADOW VSM_SHADOW ORTHO PD"), batch.pixelShader_->GetDefines());

    // A point light with a shape and a normal-offset shadow, perspective camera, no defines of the caller.
    camera_->SetOrthographic(false);
    light->SetLightType(LIGHT_POINT);
    light->SetShapeTexture(map);
    light->SetShadowBias(BiasParameters(0.0001f, 0.5f, 0.5f));
    // The renderer's switch wins over the light, whose specular intensity is still 1, so SPECULAR
    // must vanish. NORMALOFFSET comes from the third bias value, 0.5.
    renderer_->SetSpecularLighting(false);
    renderer_->SetLightVolumeBatchShaders(batch, camera_, "LitSolid", "LitSolid", "", "");
    // Neither a point light nor a perspective camera adds a vertex define, so with none from the
    // caller the list is empty.
    EXPECT_EQ(String::EMPTY, batch.vertexShader_->GetDefines());
    EXPECT_EQ(Normalized("PERPIXEL POINTLIGHT CUBEMASK SHADOW NORMALOFFSET VSM_SHADOW "),
              batch.pixelShader_->GetDefines());
}

TEST_F(ShaderVariationTest, BatchIndicesFollowGeometryLightShadowAndFog)
{
    Pass* pixel = MakePass("light", LIGHTING_PERPIXEL);
    Pass* vertex = MakePass("base", LIGHTING_PERVERTEX);
    Pass* unlit = MakePass("alpha", LIGHTING_UNLIT);
    SharedPtr<Texture2D> map(new Texture2D(context_));
    SharedPtr<Zone> fogZone(new Zone(context_));
    fogZone->SetHeightFog(true);
    SharedPtr<Material> dull(new Material(context_));
    // The "dull material" row proves something only if a new material has no specular, so this is
    // checked first.
    ASSERT_FALSE(dull->GetSpecular());

    struct
    {
        const char* name;
        Pass* pass;
        unsigned geometryType;
        LightType light;
        bool shadowed, normalOffset, shape, specular, heightFog, dullMaterial, allowShadows, dynamicInstancing;
        unsigned vertexLights;
        // The expected table indices, and the geometry type that the call leaves in the batch. The
        // first row is geometry 1 x 9 + point 2 + normal-offset shadow 6 = 17 for the vertex
        // shader, and masked point 3 + specular 4 + shadow 8 + fog 16 = 31 for the pixel shader.
        unsigned vs, ps, writtenType;
    } cases[] = {
        {"skinned shadowed point with shape", pixel, 1, LIGHT_POINT, true, true, true, true, true, false, true, true,
         0, 17, 31, 1},
        {"static directional", pixel, 0, LIGHT_DIRECTIONAL, false, false, false, false, false, false, true, true, 0, 0,
         0, 0},
        {"spot, shadows not allowed", pixel, 0, LIGHT_SPOT, true, false, false, true, false, false, false, true, 0, 1,
         5, 0},
        {"dull material: no specular", pixel, 0, LIGHT_SPOT, false, false, false, true, false, true, true, true, 0, 1,
         1, 0},
        {"instanced with dynamic instancing", pixel, 2, LIGHT_SPOT, true, false, false, false, false, false, true,
         true, 0, 22, 9, 2},
        {"instanced without dynamic instancing", pixel, 2, LIGHT_SPOT, true, false, false, false, false, false, true,
         false, 0, 4, 9, 0},
        {"type 7 shaded as static", pixel, 7, LIGHT_POINT, false, false, false, false, false, false, true, true, 0, 2,
         2, 0},
        {"per-vertex, three lights, billboard", vertex, 3, LIGHT_DIRECTIONAL, false, false, false, false, false, false,
         true, true, 3, 18, 0, 3},
        {"per-vertex with fog", vertex, 0, LIGHT_DIRECTIONAL, false, false, false, false, true, false, true, true, 0, 0,
         1, 0},
        {"unlit trail", unlit, 6, LIGHT_DIRECTIONAL, false, false, false, false, true, false, true, true, 0, 6, 1, 6},
    };
    for (const auto& c : cases)
    {
        // Type 2 depends on this switch. When on, the shadowed spot gets 2 x 9 + 4 = 22 and keeps
        // type 2; when off, it is drawn as static with index 4, and the batch's type is rewritten
        // to 0. Type 7, past the last geometry type, also becomes 0.
        renderer_->SetDynamicInstancing(c.dynamicInstancing);
        Light* light = MakeLight(c.light);
        light->SetSpecularIntensity(c.specular ? 1.0f : 0.0f);
        light->SetShadowBias(BiasParameters(0.0001f, 0.5f, c.normalOffset ? 0.5f : 0.0f));
        light->SetShapeTexture(c.shape ? map.Get() : nullptr);
        // The batch keeps the address of this queue, so both live within the same pass of the
        // loop.
        LightBatchQueue queue;
        queue.light_ = light;
        queue.shadowMap_ = c.shadowed ? map.Get() : nullptr;
        // The same light is pushed repeatedly because only the number of entries selects the
        // variation: three lights on a billboard give 3 x 5 + 3 = 18.
        for (unsigned i = 0; i < c.vertexLights; ++i)
            queue.vertexLights_.Push(light);
        Batch batch;
        batch.pass_ = c.pass;
        batch.geometryType_ = c.geometryType;
        batch.lightQueue_ = &queue;
        // A null zone means no height fog, and a null material does not suppress specular: the
        // "shadows not allowed" row has none and still expects pixel index 1 + 4 = 5.
        batch.zone_ = c.heightFog ? fogZone.Get() : nullptr;
        batch.material_ = c.dullMaterial ? dull.Get() : nullptr;
        renderer_->SetBatchShaders(batch, technique_, c.allowShadows);
        // The tables are read only after the call, since no test code has loaded these passes and
        // SetBatchShaders fills them on first use. Pointers are compared, so the batch must hold
        // the very entry of the table.
        EXPECT_EQ(c.pass->GetVertexShaders()[c.vs].Get(), batch.vertexShader_) << c.name;
        EXPECT_EQ(c.pass->GetPixelShaders()[c.ps].Get(), batch.pixelShader_) << c.name;
        EXPECT_EQ(c.writtenType, batch.geometryType_) << c.name;
    }
    EXPECT_EQ(0, Count("ERROR: Technique Techniques/Lit.xml has missing shaders"));
}

TEST_F(ShaderVariationTest, MissingShadersReportedOncePerTechnique)
{
    Pass* pixel = MakePass("light", LIGHTING_PERPIXEL);
    // A per-pixel batch without a light: null shaders, nothing reported.
    Batch unlitBatch;
    unlitBatch.pass_ = pixel;
    // A non-null marker that is never dereferenced: the null expected below then shows that the
    // call cleared the field, and not that it was null from the start.
    unlitBatch.vertexShader_ = reinterpret_cast<ShaderVariation*>(1);
    renderer_->SetBatchShaders(unlitBatch, technique_, true);
    EXPECT_EQ(nullptr, unlitBatch.vertexShader_);
    EXPECT_EQ(nullptr, unlitBatch.pixelShader_);

    Pass* missing = MakePass("alpha", LIGHTING_UNLIT, "NoSuchShader");
    SharedPtr<Technique> other(new Technique(context_));
    other->SetName("Techniques/Other.xml");
    Pass* otherMissing = other->CreatePass("base");
    otherMissing->SetVertexShader("NoSuchShader");
    otherMissing->SetPixelShader("NoSuchShader");
    // The two techniques alternate for three rounds, so one message for each requires remembering
    // every technique already reported, not just the latest.
    for (int i = 0; i < 3; ++i)
    {
        Batch batch;
        batch.pass_ = missing;
        renderer_->SetBatchShaders(batch, technique_, true);
        EXPECT_EQ(nullptr, batch.vertexShader_);
        Batch otherBatch;
        otherBatch.pass_ = otherMissing;
        renderer_->SetBatchShaders(otherBatch, other, true);
    }
    EXPECT_EQ(1, Count("ERROR: Technique Techniques/Lit.xml has missing shaders"));
    EXPECT_EQ(1, Count("ERROR: Technique Techniques/Other.xml has missing shaders"));
}

TEST_F(ShaderVariationTest, PassesReloadAfterShaderReload)
{
    Pass* pass = MakePass("base", LIGHTING_UNLIT);
    Batch batch;
    batch.pass_ = pass;
    renderer_->SetBatchShaders(batch, technique_, true);
    ASSERT_NE(nullptr, batch.vertexShader_);
    // Sets the pass's frame number one ahead of the renderer's. The reload expected below
    // therefore follows from the numbers being different, not from the pass being older.
    pass->MarkShadersLoaded(renderer_->GetShadersChangedFrameNumber() + 1);
    // A stale table is reloaded as a whole on the next batch.
    pass->GetVertexShaders()[0].Reset();
    // Only entry 0 was emptied. Its return, the matching frame numbers and the batch's pointer
    // together show that the reload happened before the batch picked its shader.
    renderer_->SetBatchShaders(batch, technique_, true);
    EXPECT_NE(nullptr, pass->GetVertexShaders()[0]);
    EXPECT_EQ(renderer_->GetShadersChangedFrameNumber(), pass->GetShadersLoadedFrameNumber());
    EXPECT_EQ(pass->GetVertexShaders()[0].Get(), batch.vertexShader_);

    recorder_->Clear();
    renderer_->ReloadShaders();
    renderer_->Update(0.0f);
    EXPECT_EQ(1, Count("DEBUG: Reloading shaders"));
}

class LightVolumeTest : public PoolsTest
{
};

TEST_F(LightVolumeTest, VolumesEncloseTheirLights)
{
    Geometry* quad = renderer_->GetQuadGeometry();
    ASSERT_NE(nullptr, quad);
    EXPECT_EQ(quad, renderer_->GetLightGeometry(MakeLight(LIGHT_DIRECTIONAL)));
    // A type outside the enumeration and a null light both give no geometry instead of a default
    // volume.
    EXPECT_EQ(nullptr, renderer_->GetLightGeometry(MakeLight((LightType)9)));
    EXPECT_EQ(nullptr, renderer_->GetLightGeometry(nullptr));
    Geometry* spot = renderer_->GetLightGeometry(MakeLight(LIGHT_SPOT));
    Geometry* point = renderer_->GetLightGeometry(MakeLight(LIGHT_POINT));
    ASSERT_NE(nullptr, spot);
    ASSERT_NE(nullptr, point);

    struct
    {
        Geometry* geometry;
        unsigned vertices, indices;
        /// Every face plane at least this far from the origin, facing out (0 for the quad, which is flat).
        float minDistance;
    } volumes[] = {{quad, 4, 6, -1.0f}, {spot, 8, 36, -1.0f}, {point, 24, 132, 1.0f - 1e-5f}};
    for (const auto& v : volumes)
    {
        EXPECT_EQ(TRIANGLE_LIST, v.geometry->GetPrimitiveType());
        EXPECT_EQ(0u, v.geometry->GetIndexStart());
        EXPECT_EQ(v.indices, v.geometry->GetIndexCount());
        EXPECT_EQ(0u, v.geometry->GetVertexStart());
        EXPECT_EQ(v.vertices, v.geometry->GetVertexCount());
        VertexBuffer* vb = v.geometry->GetVertexBuffer(0);
        IndexBuffer* ib = v.geometry->GetIndexBuffer();
        // The vertices and indices are read back from the CPU-side copies, so both buffers must
        // keep one.
        ASSERT_TRUE(vb->IsShadowed());
        ASSERT_TRUE(ib->IsShadowed());
        EXPECT_EQ(MASK_POSITION, vb->GetElementMask());
        EXPECT_EQ(2u, ib->GetIndexSize());
        if (v.minDistance < 0.0f)
            continue;
        // The point volume: a closed polyhedron (every edge shared by two triangles in opposite directions) whose
        // triangles all face away from the centre at distance 1 or more, so it holds the unit sphere.
        auto* positions = reinterpret_cast<const Vector3*>(vb->GetShadowData());
        // Both casts rest on the formats checked above: with positions as the sole element the
        // vertices lie as consecutive Vector3 values, and an index takes two bytes.
        auto* indices = reinterpret_cast<const unsigned short*>(ib->GetShadowData());
        // Counts directed edges: entry i x 24 + j is the number of triangles running from vertex i
        // to j. Triangle 0, 1, 2 raises entries 1, 26 and 48. In a closed, consistently wound
        // surface each entry equals its mirror j x 24 + i.
        std::vector<int> edges(24 * 24, 0);
        for (unsigned t = 0; t < v.indices; t += 3)
        {
            Vector3 a = positions[indices[t]], b = positions[indices[t + 1]], c = positions[indices[t + 2]];
            Vector3 normal = (b - a).CrossProduct(c - a).Normalized();
            // With a unit normal, the dot product with any corner is the signed distance of the
            // triangle's plane from the centre. Its size is tested here with 1e-5 of slack for
            // rounding, and its sign in the loop further down.
            float distance = normal.DotProduct(a);
            EXPECT_GE(Abs(distance), v.minDistance) << t / 3;
            for (unsigned e = 0; e < 3; ++e)
                ++edges[indices[t + e] * 24 + indices[t + (e + 1) % 3]];
        }
        for (unsigned i = 0; i < 24; ++i)
            for (unsigned j = 0; j < 24; ++j)
                EXPECT_EQ(edges[i * 24 + j], edges[j * 24 + i]) << i << "-" << j;
        // One winding throughout: the signed distances share a sign.
        int positive = 0;
        for (unsigned t = 0; t < v.indices; t += 3)
        {
            Vector3 a = positions[indices[t]], b = positions[indices[t + 1]], c = positions[indices[t + 2]];
            // Only the sign counts here, so the normal is not scaled to unit length. All 44
            // triangles or none must be positive, which leaves open which winding the volume uses
            // but forbids a mixture.
            positive += (b - a).CrossProduct(c - a).DotProduct(a) > 0.0f;
        }
        EXPECT_TRUE(positive == 0 || positive == 44) << positive;
    }
}

TEST_F(LightVolumeTest, CubeMapsSelectFacesAndIndirect)
{
    TextureCube* select = renderer_->GetFaceSelectCubeMap();
    TextureCube* indirection = renderer_->GetIndirectionCubeMap();
    ASSERT_NE(nullptr, select);
    ASSERT_NE(nullptr, indirection);
    EXPECT_EQ(1, select->GetWidth());
    EXPECT_EQ(256, indirection->GetWidth());
    EXPECT_EQ(FILTER_NEAREST, select->GetFilterMode());
    EXPECT_EQ(FILTER_BILINEAR, indirection->GetFilterMode());
    for (TextureCoordinate coord : {COORD_U, COORD_V, COORD_W})
        EXPECT_EQ(ADDRESS_CLAMP, indirection->GetAddressMode(coord));
    // One RGBA face of 256 x 256 texels, reused for all faces as each read overwrites it.
    std::vector<unsigned char> texels(256 * 256 * 4);
    for (unsigned f = 0; f < MAX_CUBEMAP_FACES; ++f)
    {
        unsigned char one[4];
        ASSERT_TRUE(select->GetData((CubeMapFace)f, 0, one));
        // Faces come in opposite pairs, so f / 2 is the axis: faces 0 and 1 light channel 0, faces
        // 4 and 5 channel 2. The fourth channel stays 0.
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_EQ(c == f / 2 ? 255 : 0, one[c]) << f;
        ASSERT_TRUE(indirection->GetData((CubeMapFace)f, 0, texels.data()));
        // Sampling every 17th row and 13th column keeps the check short. Since 255 = 15 x 17, the
        // first and last rows are both included.
        for (unsigned y = 0; y < 256; y += 17)
            for (unsigned x = 0; x < 256; x += 13)
            {
                // A texel holds its column, its row counted from the bottom, the side of the axis,
                // and the axis as 170, 85 or 0. Face 3 at column 13, row 17 gives 13, 238, 255,
                // 85.
                const unsigned char* t = &texels[(y * 256 + x) * 4];
                ASSERT_EQ(x, t[0]);
                ASSERT_EQ(255 - y, t[1]);
                ASSERT_EQ(f % 2 ? 255 : 0, t[2]);
                ASSERT_EQ(170 - 85 * (f / 2), t[3]);
            }
    }
    EXPECT_FALSE(indirection->IsDataLost());
}

TEST_F(LightVolumeTest, MirroredCamerasSwapTheCullMode)
{
    struct
    {
        bool flip, reflection;
        // A vertical flip and a reflection each reverse the winding seen on screen, so one of them
        // swaps CW and CCW and both together cancel out. CULL_NONE has no opposite and stays.
        CullMode in, out;
    } cases[] = {
        {true, false, CULL_CCW, CULL_CW}, {true, true, CULL_CCW, CULL_CCW}, {false, true, CULL_CW, CULL_CCW},
        {false, false, CULL_CW, CULL_CW}, {true, false, CULL_NONE, CULL_NONE},
    };
    for (const auto& c : cases)
    {
        camera_->SetFlipVertical(c.flip);
        camera_->SetUseReflection(c.reflection);
        renderer_->SetCullMode(c.in, camera_);
        EXPECT_EQ(c.out, graphics_->GetCullMode()) << c.flip << c.reflection << c.in;
    }
    // Without a camera there is nothing to mirror, and the mode is applied as given.
    renderer_->SetCullMode(CULL_CW, nullptr);
    EXPECT_EQ(CULL_CW, graphics_->GetCullMode());
}

TEST_F(LightVolumeTest, StencilMarksOnlyFromOutsideTheVolume)
{
    ASSERT_TRUE(graphics_->BeginFrame());
    camera_->SetNearClip(0.5f);
    Light* point = MakeLight(LIGHT_POINT);
    point->SetRange(4.0f);
    // Restarts the stencil numbering at 1, from which the rows below count up.
    renderer_->PrepareViewRender();
    ASSERT_EQ(1, renderer_->GetLightStencilValue());

    struct
    {
        const char* name;
        Light* light;
        Vector3 cameraPos;
        bool marked;
        // The depth test used for marking. The light has range 4, so its enlarged sphere has
        // radius 5: 4.9 lies inside it, 5.5 is outside by 0.5, as much as the near clip distance,
        // and 20 is outside by 15. Near the volume its front could be cut by the near plane, hence
        // the back faces with CMP_GREATER.
        CompareMode depthTest;
    } cases[] = {
        {"directional", MakeLight(LIGHT_DIRECTIONAL), Vector3(0, 0, -20), false, CMP_LESSEQUAL},
        {"inside range x 1.25", point, Vector3(0, 0, -4.9f), false, CMP_LESSEQUAL},
        {"just outside: back faces", point, Vector3(0, 0, -5.5f), true, CMP_GREATER},
        {"far outside: front faces", point, Vector3(0, 0, -20), true, CMP_LESSEQUAL},
    };
    for (const auto& c : cases)
    {
        camera_->GetNode()->SetPosition(c.cameraPos);
        unsigned char before = renderer_->GetLightStencilValue();
        // Reset for each row, because the back-face case leaves CMP_GREATER behind and the
        // following row expects CMP_LESSEQUAL.
        graphics_->SetDepthTest(CMP_LESSEQUAL);
        renderer_->OptimizeLightByStencil(c.light, camera_);
        EXPECT_EQ(c.marked, graphics_->GetStencilTest()) << c.name;
        // A marked light uses up one stencil value and an unmarked one uses none. The cast makes
        // the expected sum wrap at 256 just as the counter does.
        EXPECT_EQ((unsigned char)(before + (c.marked ? 1 : 0)), renderer_->GetLightStencilValue()) << c.name;
        // Marking must touch only the stencil buffer, yet colour writes have to be on again for
        // the drawing that follows.
        EXPECT_TRUE(graphics_->GetColorWrite()) << c.name;
        if (c.marked)
        {
            EXPECT_EQ(c.depthTest, graphics_->GetDepthTest()) << c.name;
            EXPECT_FALSE(graphics_->GetDepthWrite()) << c.name;
        }
    }

    // A spot light: outside its frustum marks, inside does not.
    Light* spot = MakeLight(LIGHT_SPOT);
    spot->SetRange(10.0f);
    spot->SetFov(60.0f);
    // The light sits at the origin facing +Z, so this point lies on its axis at half its range,
    // while -5 is behind it.
    camera_->GetNode()->SetPosition(Vector3(0, 0, 5));
    renderer_->OptimizeLightByStencil(spot, camera_);
    EXPECT_FALSE(graphics_->GetStencilTest());
    camera_->GetNode()->SetPosition(Vector3(0, 0, -5));
    renderer_->OptimizeLightByStencil(spot, camera_);
    EXPECT_TRUE(graphics_->GetStencilTest());

    // The value runs to 255, wraps to 0, and the next light starts over at 1 after clearing the stencil buffer.
    camera_->GetNode()->SetPosition(Vector3(0, 0, -20));
    // The camera must be outside the volume here: a call that does not mark leaves the value
    // unchanged, and the loop would never end.
    while (renderer_->GetLightStencilValue() != 0)
        renderer_->OptimizeLightByStencil(point, camera_);
    renderer_->OptimizeLightByStencil(point, camera_);
    // The wrapped 0 is replaced by 1 for this light, and the increment after marking leaves 2 for
    // the next.
    EXPECT_EQ(2, renderer_->GetLightStencilValue());
    renderer_->PrepareViewRender();
    EXPECT_EQ(1, renderer_->GetLightStencilValue());
    graphics_->EndFrame();
}

TEST_F(ShaderVariationTest, EveryVariationCompilesAndLinks)
{
    // The project's shaders in every variation a pass can ask for, with each shadow filter, on this device.
    Pass* pixel = MakePass("light", LIGHTING_PERPIXEL);
    Pass* vertex = MakePass("base", LIGHTING_PERVERTEX);
    Pass* shadow = MakePass("shadow", LIGHTING_UNLIT, "Shadow");
    Pass* depth = MakePass("depth", LIGHTING_UNLIT, "Depth");
    Pass* basic = MakePass("alpha", LIGHTING_UNLIT, "Basic");
    basic->SetVertexShaderDefines("VERTEXCOLOR");
    // Failures are collected instead of stopping at the first, so one run tells how many pairs
    // fail and names one.
    std::vector<std::string> failed;
    for (ShadowQuality quality : {SHADOWQUALITY_PCF_16BIT, SHADOWQUALITY_SIMPLE_16BIT, SHADOWQUALITY_VSM})
    {
        renderer_->SetShadowQuality(quality);
        for (Pass* pass : {pixel, vertex, shadow, depth, basic})
        {
            // Loaded anew for each quality, since the tables were compiled with the defines of the
            // previous shadow filter.
            renderer_->LoadPassShaders(pass);
            auto& vs = pass->GetVertexShaders();
            auto& ps = pass->GetPixelShaders();
            // The two tables differ in length, so the longer one sets the count and the shorter
            // one wraps around: with 63 vertex and 32 pixel shaders, step 40 pairs vertex 40 with
            // pixel 8. Each entry is used at least once, though not in every combination.
            unsigned pairs = Max(vs.Size(), ps.Size());
            for (unsigned i = 0; i < pairs; ++i)
            {
                ShaderVariation* v = vs[i % vs.Size()];
                ShaderVariation* p = ps[i % ps.Size()];
                // A pair that fails to compile or link leaves no current program, which is what
                // the following check detects.
                graphics_->SetShaders(v, p);
                if (!graphics_->GetShaderProgram())
                    failed.push_back((v->GetFullName() + " + " + p->GetFullName()).CString());
            }
        }
    }
    EXPECT_TRUE(failed.empty()) << failed.size() << " failed, first " << (failed.empty() ? "" : failed[0]);
}
