// Batches, groups and queues drawn on llvmpipe: the queue loop's order, stencil references and scissor choices read
// back from GL, a negative light's blend equation, and groups drawn one by one or instanced. Batch collection by a
// view of a scene of test drawables: splitting and grouping, lit base, lit alpha, light limits, technique choice and
// vertex light queues.

#include "graphics_fixture.h"

#include "box_geometry.h"

#include "Rudi3R/Graphics/Batch.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/ConstantBuffer.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/ShaderProgram.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <vector>

using namespace Rudi3R;

class BatchDrawTest : public GraphicsFixture
{
protected:
    void SetUp() override
    {
        GraphicsFixture::SetUp();
        context_->RegisterSubsystem(new FileSystem(context_));
        ResourceCache* cache = new ResourceCache(context_);
        context_->RegisterSubsystem(cache);
        cache->AddResourceDir(BATCH_FIXTURES, 0);
        cache->AddResourceDir(RUDI3R_ASSETS, 1);
        RegisterGraphicsLibrary(context_);
        renderer_ = new Renderer(context_);
        context_->RegisterSubsystem(renderer_);
        StartDevice();
        view_ = new View(context_);

        cameraNode_ = new Node(context_);
        cameraNode_->SetPosition(Vector3(0.0f, 0.0f, -10.0f));
        camera_ = cameraNode_->CreateComponent<Camera>();
        camera_->SetAspectRatio(640.0f / 480.0f);
        camera_->SetOrthographic(true);
        camera_->SetOrthoSize(Vector2(16.0f, 12.0f));
        geometry_ = R3DFrame::MakeBoxGeometry(context_);
        technique_ = new Technique(context_);
        pass_ = technique_->CreatePass("base");
        material_ = new Material(context_);
        material_->SetTechnique(0, technique_);
        material_->SetShaderParameter("MatDiffColor", Vector4(1.0f, 1.0f, 1.0f, 1.0f));
        zone_ = renderer_->GetDefaultZone();
        zone_->SetAmbientColor(Color(1.0f, 1.0f, 1.0f));
        lightNode_ = new Node(context_);
        light_ = lightNode_->CreateComponent<Light>();
        light_->SetLightType(LIGHT_POINT);
        light_->SetRange(2.0f);
        lightQueue_.light_ = light_;
    }
    void TearDown() override
    {
        // The GL context outlives this test's device, and the next device takes GL's state as the defaults.
        graphics_->SetScissorTest(false);
        graphics_->SetStencilTest(false);
        graphics_->SetBlendMode(BLEND_REPLACE);
        graphics_->SetDepthWrite(true);
        graphics_->SetDepthTest(CMP_LESSEQUAL);
        lightNode_.Reset();
        material_.Reset();
        technique_.Reset();
        geometry_.Reset();
        cameraNode_.Reset();
        view_.Reset();
        renderer_.Reset();
        GraphicsFixture::TearDown();
    }

    /// A base batch drawing the box at a pixel-sized place of the 640x480 frame (16 x 12 units, 40 px a unit).
    Batch BoxBatch(const Matrix3x4* transform, unsigned char lightMask)
    {
        Batch batch;
        batch.geometry_ = geometry_;
        batch.material_ = material_;
        batch.pass_ = pass_;
        batch.zone_ = zone_;
        batch.isBase_ = true;
        batch.lightMask_ = lightMask;
        batch.worldTransform_ = transform;
        batch.numWorldTransforms_ = 1;
        batch.vertexShader_ = graphics_->GetShader(VS, "Batch", "");
        batch.pixelShader_ = graphics_->GetShader(PS, "Batch", "");
        return batch;
    }

    static Matrix3x4 At(float x, float y) { return Matrix3x4(Vector3(x, y, 0.0f), Quaternion::IDENTITY, Vector3::ONE); }

    /// The pixel of GL's buffer under world point (x, y) (rows bottom-up), read as stencil or red.
    static int StencilAt(float x, float y)
    {
        unsigned char value = 0;
        glReadPixels((int)(320 + x * 40), (int)(240 + y * 40), 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &value);
        return value;
    }
    static int RedAt(float x, float y)
    {
        unsigned char rgba[4] = {0, 0, 0, 0};
        glReadPixels((int)(320 + x * 40), (int)(240 + y * 40), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
        return rgba[0];
    }

    void BeginFrame()
    {
        ASSERT_TRUE(graphics_->BeginFrame());
        graphics_->SetViewport(IntRect(0, 0, 640, 480));
        graphics_->SetStencilTest(false);
        graphics_->SetScissorTest(false);
        graphics_->Clear(CLEAR_COLOR | CLEAR_DEPTH | CLEAR_STENCIL, Color::BLACK, 1.0f, 0);
    }

    SharedPtr<Renderer> renderer_;
    SharedPtr<View> view_;
    SharedPtr<Node> cameraNode_;
    Camera* camera_ = nullptr;
    SharedPtr<Geometry> geometry_;
    SharedPtr<Technique> technique_;
    Pass* pass_ = nullptr;
    SharedPtr<Material> material_;
    Zone* zone_ = nullptr;
    SharedPtr<Node> lightNode_;
    Light* light_ = nullptr;
    LightBatchQueue lightQueue_;
};

// Groups go first, each batch and group writes its own light mask when marking, and the scissor is off for base
// and unlit batches but fitted to a point light for a lit one.
TEST_F(BatchDrawTest, QueueDrawsGroupsFirstWithStencilAndScissor)
{
    BeginFrame();
    Matrix3x4 transforms[] = {At(-4, 0), At(-2, 0), At(2, 0), At(4, 0)};
    BatchQueue queue;
    queue.Clear(1000);
    BatchGroup group(BoxBatch(&transforms[0], 0x21));
    group.instances_.Push(InstanceData(&transforms[0], nullptr, 1.0f));
    group.instances_.Push(InstanceData(&transforms[1], nullptr, 1.0f));
    queue.batchGroups_[BatchGroupKey(group)] = group;
    queue.batches_.Push(BoxBatch(&transforms[2], 0x42));
    queue.batches_.Push(BoxBatch(&transforms[3], 0x84));
    queue.SortFrontToBack();

    unsigned batchesBefore = graphics_->GetNumBatches();
    queue.Draw(view_, camera_, true, false, true);
    EXPECT_EQ(batchesBefore + 4, graphics_->GetNumBatches());
    EXPECT_EQ(0x21, StencilAt(-4, 0));
    EXPECT_EQ(0x21, StencilAt(-2, 0));
    EXPECT_EQ(0x42, StencilAt(2, 0));
    EXPECT_EQ(0x84, StencilAt(4, 0));
    EXPECT_EQ(0, StencilAt(0, 0));
    EXPECT_FALSE(graphics_->GetScissorTest());

    // A lit batch under a point light draws inside the light's scissor; the base batch before it had none.
    lightNode_->SetPosition(Vector3(4.0f, 0.0f, 0.0f));
    queue.batches_[1].isBase_ = false;
    queue.batches_[1].lightQueue_ = &lightQueue_;
    graphics_->SetScissorTest(true, IntRect(0, 0, 10, 10));
    queue.Draw(view_, camera_, false, false, true);
    EXPECT_TRUE(graphics_->GetScissorTest());
    EXPECT_FALSE(graphics_->GetStencilTest());

    // With the view's own light optimisation the queue leaves scissor and stencil as they were.
    graphics_->SetScissorTest(true, IntRect(0, 0, 10, 10));
    graphics_->SetStencilTest(true, CMP_EQUAL, OP_KEEP, OP_KEEP, OP_KEEP, 1);
    queue.batches_[1].isBase_ = true;
    queue.Draw(view_, camera_, false, true, true);
    EXPECT_TRUE(graphics_->GetScissorTest());
    EXPECT_TRUE(graphics_->GetStencilTest());
    graphics_->EndFrame();
}

// A negative light turns the additive modes into subtraction (GL's reverse subtract); other modes and positive
// lights keep theirs.
TEST_F(BatchDrawTest, NegativeLightSubtracts)
{
    BeginFrame();
    Matrix3x4 transform = At(0, 0);
    struct
    {
        BlendMode pass;
        float brightness;
        BlendMode expected;
        GLint equation;
    } cases[] = {
        {BLEND_ADD, -1.0f, BLEND_SUBTRACT, GL_FUNC_REVERSE_SUBTRACT},
        {BLEND_ADDALPHA, -1.0f, BLEND_SUBTRACTALPHA, GL_FUNC_REVERSE_SUBTRACT},
        {BLEND_ALPHA, -1.0f, BLEND_ALPHA, GL_FUNC_ADD},
        {BLEND_ADD, 1.0f, BLEND_ADD, GL_FUNC_ADD},
    };
    for (const auto& c : cases)
    {
        pass_->SetBlendMode(c.pass);
        light_->SetBrightness(c.brightness);
        Batch batch = BoxBatch(&transform, 0xff);
        batch.lightQueue_ = &lightQueue_;
        batch.isBase_ = false;
        batch.Draw(view_, camera_, true);
        EXPECT_EQ(c.expected, graphics_->GetBlendMode()) << c.pass << " " << c.brightness;
        GLint equation = 0;
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &equation);
        EXPECT_EQ(c.equation, equation) << c.pass << " " << c.brightness;
    }
    graphics_->EndFrame();
}

// A group of static geometry draws each instance with its own transform; once instanced and placed in the
// instancing buffer it is one instanced draw, and every box lands where its transform puts it.
TEST_F(BatchDrawTest, GroupDrawsInstancedOnceItIsPlaced)
{
    ASSERT_TRUE(graphics_->GetInstancingSupport());
    ASSERT_NE(nullptr, renderer_->GetInstancingBuffer());
    std::vector<Matrix3x4> transforms;
    for (int i = 0; i < 100; ++i)
        transforms.push_back(At(-7.0f + (float)(i % 10) * 1.5f, -5.0f + (float)(i / 10) * 1.1f));
    BatchGroup group(BoxBatch(&transforms[0], 0xff));
    for (const Matrix3x4& transform : transforms)
        group.instances_.Push(InstanceData(&transform, nullptr, 1.0f));
    Matrix3x4 scaled(Vector3::ZERO, Quaternion::IDENTITY, Vector3(0.5f, 0.5f, 0.5f));
    for (Matrix3x4& transform : transforms)
        transform = transform * scaled;

    for (bool placed : {false, true})
    {
        if (placed)
        {
            group.geometryType_ = 2;
            group.vertexShader_ = graphics_->GetShader(VS, "Batch", "INSTANCED");
            ASSERT_TRUE(renderer_->ResizeInstancingBuffer(100));
            VertexBuffer* buffer = renderer_->GetInstancingBuffer();
            void* data = buffer->Lock(0, 100, true);
            ASSERT_NE(nullptr, data);
            unsigned freeIndex = 0;
            group.SetInstancingData(data, buffer->GetVertexSize(), freeIndex);
            buffer->Unlock();
            EXPECT_EQ(0u, group.startIndex_);
        }
        BeginFrame();
        unsigned batchesBefore = graphics_->GetNumBatches();
        group.Draw(view_, camera_, true);
        EXPECT_EQ(batchesBefore + (placed ? 1u : 100u), graphics_->GetNumBatches()) << placed;
        int lit = 0;
        for (const Matrix3x4& transform : transforms)
            lit += RedAt(transform.m03_, transform.m13_) > 128;
        EXPECT_EQ(100, lit) << placed;
        EXPECT_LT(RedAt(-7.75f, -5.5f), 128) << placed;
        graphics_->EndFrame();
    }
}

// The pass's render states: cull mode 3 lets the material decide (its shadow cull mode on the shadow pass, which also
// keeps the depth bias), a flipped camera swaps the winding, the higher fill mode wins, depth writes need both the
// pass and the caller.
TEST_F(BatchDrawTest, RenderStatesFollowPassMaterialAndCamera)
{
    BeginFrame();
    Matrix3x4 transform = At(0, 0);
    Pass* shadowPass = technique_->CreatePass("shadow");
    material_->SetCullMode(CULL_CW);
    material_->SetShadowCullMode(CULL_NONE);
    material_->SetDepthBias(BiasParameters(0.25f, 2.0f));
    struct
    {
        bool shadow;
        CullMode passCull;
        bool flip;
        FillMode materialFill;
        FillMode cameraFill;
        bool passDepthWrite;
        bool allowDepthWrite;
        CullMode cull;
        FillMode fill;
        bool depthWrite;
        float bias;
    } cases[] = {
        {false, MAX_CULLMODES, false, FILL_SOLID, FILL_SOLID, true, true, CULL_CW, FILL_SOLID, true, 0.25f},
        {true, MAX_CULLMODES, false, FILL_SOLID, FILL_SOLID, true, true, CULL_NONE, FILL_SOLID, true, 0.5f},
        {false, CULL_CCW, true, FILL_WIREFRAME, FILL_SOLID, true, false, CULL_CW, FILL_WIREFRAME, false, 0.25f},
        {false, CULL_CW, false, FILL_SOLID, FILL_POINT, false, true, CULL_CW, FILL_POINT, false, 0.25f},
    };
    for (const auto& c : cases)
    {
        Pass* pass = c.shadow ? shadowPass : pass_;
        pass->SetCullMode(c.passCull);
        pass->SetDepthWrite(c.passDepthWrite);
        material_->SetFillMode(c.materialFill);
        camera_->SetFillMode(c.cameraFill);
        camera_->SetFlipVertical(c.flip);
        graphics_->SetDepthBias(0.5f, 0.0f);
        Batch batch = BoxBatch(&transform, 0xff);
        batch.pass_ = pass;
        batch.Prepare(view_, camera_, true, c.allowDepthWrite);
        EXPECT_EQ(c.cull, graphics_->GetCullMode()) << c.shadow << c.passCull;
        EXPECT_EQ(c.fill, graphics_->GetFillMode()) << c.shadow << c.passCull;
        EXPECT_EQ(c.depthWrite, graphics_->GetDepthWrite()) << c.shadow << c.passCull;
        EXPECT_FLOAT_EQ(c.bias, graphics_->GetDepthConstantBias()) << c.shadow << c.passCull;
    }
    camera_->SetFlipVertical(false);
    camera_->SetFillMode(FILL_SOLID);
    graphics_->SetFillMode(FILL_SOLID);
    graphics_->SetCullMode(CULL_CCW);
    graphics_->SetDepthBias(0.0f, 0.0f);
    graphics_->EndFrame();
}

// The object group as Prepare writes it into the program's block: skin matrices 12 floats each; a billboard's
// rotation from its second transform with the scale taken out, or the camera's rotation without one.
TEST_F(BatchDrawTest, ObjectGroupCarriesSkinMatricesAndBillboardRotation)
{
    BeginFrame();
    auto block = [this](StringHash parameter) -> const float* {
        const ShaderParameter* info = graphics_->GetShaderProgram()->GetParameter(parameter);
        return info && info->bufferPtr_ ? reinterpret_cast<const float*>(info->bufferPtr_->GetShadowData() + info->location_)
                                        : nullptr;
    };
    Matrix3x4 bones[3] = {At(1, 2), Matrix3x4(Vector3(3, 4, 5), Quaternion(30.0f, Vector3::UP), Vector3(2, 2, 2)),
                          At(-1, 0)};
    Batch skinned = BoxBatch(&bones[0], 0xff);
    skinned.geometryType_ = 1;
    skinned.numWorldTransforms_ = 3;
    skinned.vertexShader_ = graphics_->GetShader(VS, "Batch", "SKINNED");
    skinned.Prepare(view_, camera_, true, true);
    const float* skin = block(VSP_SKINMATRICES);
    ASSERT_NE(nullptr, skin);
    for (unsigned i = 0; i < 36; ++i)
        EXPECT_EQ(bones[i / 12].Data()[i % 12], skin[i]) << i;

    Quaternion turn(40.0f, Vector3(1, 1, 0).Normalized());
    cameraNode_->SetRotation(Quaternion(25.0f, Vector3::RIGHT));
    Matrix3x4 billboard[2] = {At(0, 0), Matrix3x4(Vector3(7, 8, 9), turn, Vector3(2, 3, 4))};
    for (unsigned transforms : {2u, 1u})
    {
        Batch batch = BoxBatch(&billboard[0], 0xff);
        batch.geometryType_ = 3;
        batch.numWorldTransforms_ = transforms;
        batch.vertexShader_ = graphics_->GetShader(VS, "Batch", "BILLBOARD");
        // A fresh transform pointer each round, so the object group is sent again.
        Matrix3x4 own = billboard[0];
        batch.worldTransform_ = transforms == 2 ? billboard : &own;
        batch.Prepare(view_, camera_, true, true);
        const float* rotation = block(VSP_BILLBOARDROT);
        ASSERT_NE(nullptr, rotation);
        Matrix3 expected = (transforms == 2 ? turn : cameraNode_->GetWorldRotation()).RotationMatrix();
        for (unsigned row = 0; row < 3; ++row)
        {
            for (unsigned column = 0; column < 3; ++column)
                EXPECT_NEAR(expected.Data()[row * 3 + column], rotation[row * 4 + column], 1e-6f)
                    << transforms << " " << row << column;
        }
    }
    cameraNode_->SetRotation(Quaternion::IDENTITY);
    graphics_->EndFrame();
}

namespace
{

/// A drawable whose source batches the test sets, optionally all drawing the same array of transforms.
class SourceBatchDrawable : public Drawable
{
    RUDI3R_OBJECT(SourceBatchDrawable, Drawable)

public:
    explicit SourceBatchDrawable(Context* context) : Drawable(context, DRAWABLE_GEOMETRY)
    {
        boundingBox_ = BoundingBox(-0.5f, 0.5f);
    }
    void SetSourceBatches(Geometry* geometry, Material* material, unsigned count, const Matrix3x4* transforms = nullptr,
                          unsigned numTransforms = 1)
    {
        batches_.Resize(count);
        for (SourceBatch& batch : batches_)
        {
            batch.geometry_ = geometry;
            batch.material_ = material;
        }
        transforms_ = transforms;
        numTransforms_ = numTransforms;
    }
    void UpdateBatches(const FrameInfo& frame) override
    {
        Drawable::UpdateBatches(frame);
        for (SourceBatch& batch : batches_)
        {
            if (transforms_)
            {
                batch.worldTransform_ = transforms_;
                batch.numWorldTransforms_ = numTransforms_;
            }
        }
    }

protected:
    void OnWorldBoundingBoxUpdate() override { worldBoundingBox_ = boundingBox_.Transformed(node_->GetWorldTransform()); }

private:
    const Matrix3x4* transforms_ = nullptr;
    unsigned numTransforms_ = 1;
};

unsigned CountInstances(const BatchQueue& queue, int geometryType = -1)
{
    unsigned total = 0;
    for (auto i = queue.batchGroups_.Begin(); i != queue.batchGroups_.End(); ++i)
    {
        if (geometryType < 0 || i->second_.geometryType_ == (unsigned)geometryType)
            total += i->second_.instances_.Size();
    }
    return total;
}

}

/// A scene of test drawables in a zone, seen by a camera at (0, 0, -20), collected by a view over a fixture path.
class BatchCollectTest : public BatchDrawTest
{
protected:
    void SetUp() override
    {
        BatchDrawTest::SetUp();
        context_->RegisterFactory<SourceBatchDrawable>();
        cache_ = context_->GetSubsystem<ResourceCache>();
        scene_ = new Scene(context_);
        octree_ = scene_->CreateComponent<Octree>();
        zone_ = scene_->CreateChild("zone")->CreateComponent<Zone>();
        zone_->SetBoundingBox(BoundingBox(-100.0f, 100.0f));
        Node* cameraNode = scene_->CreateChild("camera");
        cameraNode->SetPosition(Vector3(0.0f, 0.0f, -20.0f));
        sceneCamera_ = cameraNode->CreateComponent<Camera>();
        lit_ = new Material(context_);
        lit_->SetTechnique(0, cache_->GetResource<Technique>("Techniques/Batch.xml"));
        other_ = lit_->Clone();
    }
    void TearDown() override
    {
        collectView_.Reset();
        viewport_.Reset();
        scene_.Reset();
        lit_.Reset();
        other_.Reset();
        BatchDrawTest::TearDown();
    }

    SourceBatchDrawable* AddDrawable(const Vector3& position, Material* material, unsigned numBatches = 1,
                                     Geometry* geometry = nullptr)
    {
        Node* node = scene_->CreateChild("drawable");
        node->SetPosition(position);
        SourceBatchDrawable* drawable = node->CreateComponent<SourceBatchDrawable>();
        drawable->SetSourceBatches(geometry ? geometry : geometry_.Get(), material, numBatches);
        return drawable;
    }
    Light* AddLight(const Vector3& direction)
    {
        Node* node = scene_->CreateChild("light");
        node->SetDirection(direction);
        Light* light = node->CreateComponent<Light>();
        light->SetLightType(LIGHT_DIRECTIONAL);
        return light;
    }
    /// Defines and updates a view of the scene over the render path file for one frame.
    View* Collect(const char* renderPath)
    {
        viewport_ = new Viewport(context_, scene_, sceneCamera_);
        viewport_->SetRenderPath(cache_->GetResource<XMLFile>(renderPath));
        collectView_ = new View(context_);
        renderer_->Update(0.0f);
        EXPECT_TRUE(collectView_->Define(nullptr, viewport_));
        FrameInfo frame = renderer_->GetFrameInfo();
        frame.frameNumber_ = ++frameNumber_;
        frame.camera_ = sceneCamera_;
        frame.viewSize_ = collectView_->GetViewSize();
        octree_->Update(frame);
        collectView_->Update(frame);
        return collectView_;
    }
    const BatchQueue& BaseQueue() { return *collectView_->GetBatchQueue(collectView_->GetBasePassIndex()); }

    ResourceCache* cache_ = nullptr;
    SharedPtr<Scene> scene_;
    Octree* octree_ = nullptr;
    /// Holds the camera and every drawable.
    Zone* zone_ = nullptr;
    Camera* sceneCamera_ = nullptr;
    SharedPtr<Material> lit_;
    SharedPtr<Material> other_;
    SharedPtr<Viewport> viewport_;
    SharedPtr<View> collectView_;
    unsigned frameNumber_ = 0;
};

// Static batches: split per transform where instancing is not allowed, grouped where it is; a group switches to
// instancing at the minimum count and only then takes a place in the instancing buffer; geometry without indices is
// never instanced.
TEST_F(BatchCollectTest, StaticBatchesSplitOrGroup)
{
    Matrix3x4 transforms[3] = {At(-2, 0), At(0, 0), At(2, 0)};
    AddDrawable(Vector3::ZERO, lit_)->SetSourceBatches(geometry_, lit_, 1, transforms, 3);
    Collect("RenderPaths/BackToFront.xml");
    const BatchQueue& sorted = BaseQueue();
    ASSERT_EQ(3u, sorted.batches_.Size());
    EXPECT_TRUE(sorted.batchGroups_.Empty());
    for (unsigned i = 0; i < 3; ++i)
    {
        EXPECT_EQ(&transforms[i], sorted.batches_[i].worldTransform_);
        EXPECT_EQ(1u, sorted.batches_[i].numWorldTransforms_);
    }

    renderer_->SetMinInstances(3);
    AddDrawable(Vector3(3, 3, 0), other_);
    AddDrawable(Vector3(-3, 3, 0), other_);
    SharedPtr<Geometry> unindexed(new Geometry(context_));
    unindexed->SetVertexBuffer(0, geometry_->GetVertexBuffer(0));
    unindexed->SetDrawRange(TRIANGLE_LIST, 0, 0, 0, 24);
    AddDrawable(Vector3(0, -3, 0), other_, 1, unindexed);
    View* view = Collect("RenderPaths/Forward.xml");
    const BatchQueue& queue = BaseQueue();
    ASSERT_EQ(2u, queue.batchGroups_.Size());
    for (auto i = queue.batchGroups_.Begin(); i != queue.batchGroups_.End(); ++i)
    {
        const BatchGroup& group = i->second_;
        bool three = group.material_ == lit_;
        EXPECT_EQ(three ? 3u : 2u, group.instances_.Size());
        EXPECT_EQ(three ? 2u : 0u, group.geometryType_);
    }
    ASSERT_EQ(1u, queue.batches_.Size());
    EXPECT_EQ(unindexed, queue.batches_[0].geometry_);
    EXPECT_EQ(0u, queue.batches_[0].geometryType_);

    view->PrepareInstancingBuffer();
    for (auto i = queue.batchGroups_.Begin(); i != queue.batchGroups_.End(); ++i)
        EXPECT_EQ(i->second_.material_ == lit_ ? 0u : GROUP_NOT_PLACED, i->second_.startIndex_);
}

// The first light draws the base of source batches 0 to 31 (lit base); batch 32 and above has no flag, so it gets a
// light pass and its own base pass. A negative light lights no base.
TEST_F(BatchCollectTest, LitBaseCoversTheFirst32SourceBatches)
{
    AddDrawable(Vector3::ZERO, lit_, 33);
    Light* light = AddLight(Vector3(0.2f, -1.0f, 0.5f));
    View* view = Collect("RenderPaths/Forward.xml");
    ASSERT_EQ(1u, view->GetLightQueues().Size());
    const LightBatchQueue& lightQueue = view->GetLightQueues()[0];
    EXPECT_EQ(32u, CountInstances(lightQueue.litBaseBatches_));
    EXPECT_EQ(1u, CountInstances(lightQueue.litBatches_) + lightQueue.litBatches_.batches_.Size());
    EXPECT_EQ(1u, CountInstances(BaseQueue()) + BaseQueue().batches_.Size());

    light->SetBrightness(-1.0f);
    view = Collect("RenderPaths/Forward.xml");
    const LightBatchQueue& negative = view->GetLightQueues()[0];
    EXPECT_TRUE(negative.negative_);
    EXPECT_EQ(0u, CountInstances(negative.litBaseBatches_) + negative.litBaseBatches_.batches_.Size());
    EXPECT_EQ(33u, CountInstances(negative.litBatches_));
    EXPECT_EQ(33u, CountInstances(BaseQueue()));
}

// Lit transparent batches go to the alpha pass one by one (never instanced), and are dropped without one.
TEST_F(BatchCollectTest, LitAlphaIsNeverInstanced)
{
    SharedPtr<Material> glass(new Material(context_));
    glass->SetTechnique(0, cache_->GetResource<Technique>("Techniques/BatchAlpha.xml"));
    for (int i = 0; i < 3; ++i)
        AddDrawable(Vector3(-2.0f + 2.0f * (float)i, 0, 0), glass);
    AddLight(Vector3(0.2f, -1.0f, 0.5f));
    View* view = Collect("RenderPaths/Forward.xml");
    const BatchQueue* alpha = view->GetBatchQueue(view->GetAlphaPassIndex());
    ASSERT_NE(nullptr, alpha);
    EXPECT_TRUE(alpha->batchGroups_.Empty());
    unsigned lit = 0;
    for (const Batch& batch : alpha->batches_)
        lit += batch.lightQueue_ != nullptr;
    EXPECT_EQ(6u, alpha->batches_.Size());
    EXPECT_EQ(3u, lit);

    view = Collect("RenderPaths/NoAlpha.xml");
    EXPECT_EQ(nullptr, view->GetBatchQueue(view->GetAlphaPassIndex()));
    const LightBatchQueue& lightQueue = view->GetLightQueues()[0];
    EXPECT_TRUE(lightQueue.litBatches_.IsEmpty() && lightQueue.litBaseBatches_.IsEmpty());
}

// A drawable limited to one light is lit by the strongest after LimitLights; the other becomes a vertex light.
TEST_F(BatchCollectTest, LightLimitedDrawablesAreLitAfterLimiting)
{
    AddDrawable(Vector3::ZERO, lit_)->SetMaxLights(1);
    Light* strong = AddLight(Vector3(0.0f, -1.0f, 0.5f));
    strong->SetBrightness(4.0f);
    AddLight(Vector3(1.0f, -1.0f, 0.0f))->SetBrightness(0.5f);
    View* view = Collect("RenderPaths/Forward.xml");
    ASSERT_EQ(2u, view->GetLightQueues().Size());
    unsigned litQueues = 0;
    for (const LightBatchQueue& queue : view->GetLightQueues())
    {
        bool drawn = !queue.litBaseBatches_.IsEmpty() || !queue.litBatches_.IsEmpty();
        litQueues += drawn;
        EXPECT_EQ(drawn, queue.light_ == strong);
    }
    EXPECT_EQ(1u, litQueues);
}

// The technique for the view's material quality and the drawable's distance; one entry is taken untested, and when
// none qualifies the last one is.
TEST_F(BatchCollectTest, TechniqueByQualityAndDistance)
{
    SourceBatchDrawable* drawable = AddDrawable(Vector3::ZERO, lit_);
    renderer_->SetMaterialQuality(QUALITY_MEDIUM);
    View* view = Collect("RenderPaths/Forward.xml");
    SharedPtr<Technique> high(new Technique(context_));
    SharedPtr<Technique> medium(new Technique(context_));
    SharedPtr<Technique> far(new Technique(context_));
    SharedPtr<Material> material(new Material(context_));
    material->SetNumTechniques(1);
    material->SetTechnique(0, high, QUALITY_HIGH);
    EXPECT_EQ(high, view->GetTechnique(drawable, material));
    material->SetNumTechniques(3);
    material->SetTechnique(0, high, QUALITY_HIGH);
    material->SetTechnique(1, far, QUALITY_LOW, 1e6f);
    material->SetTechnique(2, medium, QUALITY_MEDIUM);
    EXPECT_EQ(medium, view->GetTechnique(drawable, material));
    material->SetTechnique(2, high, QUALITY_HIGH);
    EXPECT_EQ(high, view->GetTechnique(drawable, material));
    EXPECT_EQ(renderer_->GetDefaultMaterial()->GetTechnique(0), view->GetTechnique(drawable, nullptr));
}

// Two different vertex light sets whose addresses sum alike get queues of their own; the same set shares one.
TEST(VertexLightQueueTest, SetsWithEqualSumsStayApart)
{
    HashMap<unsigned long long, LightBatchQueue> queues;
    // Addresses only: the queues never look at the lights.
    Light* a = reinterpret_cast<Light*>(0x1000);
    Light* b = reinterpret_cast<Light*>(0x2000);
    Light* c = reinterpret_cast<Light*>(0x3000);
    Light* d = reinterpret_cast<Light*>(0x4000);
    PODVector<Light*> first, second, again;
    first.Push(a);
    first.Push(d);
    second.Push(b);
    second.Push(c);
    again.Push(a);
    again.Push(d);
    LightBatchQueue* one = GetVertexLightQueue(queues, first);
    LightBatchQueue* two = GetVertexLightQueue(queues, second);
    EXPECT_NE(one, two);
    EXPECT_EQ(first, one->vertexLights_);
    EXPECT_EQ(second, two->vertexLights_);
    EXPECT_EQ(one, GetVertexLightQueue(queues, again));
    EXPECT_EQ(nullptr, one->light_);
    EXPECT_EQ(2u, queues.Size());
}

// A visible material's render-target textures are asked to update once per frame, when their surface updates for
// visible materials only; the material is marked with the frame.
TEST_F(BatchCollectTest, RenderTargetMaterialsQueueTheirSurfaces)
{
    SharedPtr<Texture2D> target(new Texture2D(context_));
    ASSERT_TRUE(target->SetSize(32, 32, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET));
    SharedPtr<Texture2D> always(new Texture2D(context_));
    ASSERT_TRUE(always->SetSize(32, 32, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET));
    always->GetRenderSurface()->SetUpdateMode(SURFACE_UPDATEALWAYS);
    lit_->SetTexture(TU_DIFFUSE, target);
    lit_->SetTexture(TU_NORMAL, always);
    AddDrawable(Vector3::ZERO, lit_);
    Collect("RenderPaths/Forward.xml");
    EXPECT_TRUE(target->GetRenderSurface()->IsUpdateQueued());
    EXPECT_FALSE(always->GetRenderSurface()->IsUpdateQueued());
    EXPECT_EQ(frameNumber_, lit_->GetAuxViewFrameNumber());
}

// A light-volume path gives each per-pixel light one volume batch: the renderer's geometry for the light, drawn with
// the light's volume transform under its queue, with shaders from the command's names.
TEST_F(BatchCollectTest, LightVolumesGetOneBatchPerLight)
{
    AddDrawable(Vector3::ZERO, lit_);
    Light* light = AddLight(Vector3(0.2f, -1.0f, 0.5f));
    View* view = Collect("RenderPaths/Deferred.xml");
    ASSERT_TRUE(view->IsDeferred());
    ASSERT_EQ(1u, view->GetLightQueues().Size());
    const LightBatchQueue& queue = view->GetLightQueues()[0];
    ASSERT_EQ(1u, queue.volumeBatches_.Size());
    const Batch& volume = queue.volumeBatches_[0];
    EXPECT_EQ(renderer_->GetLightGeometry(light), volume.geometry_);
    EXPECT_EQ(&light->GetVolumeTransform(sceneCamera_), volume.worldTransform_);
    EXPECT_EQ(1u, volume.numWorldTransforms_);
    EXPECT_EQ(&queue, volume.lightQueue_);
    EXPECT_EQ(nullptr, volume.material_);
    EXPECT_EQ(nullptr, volume.pass_);
    EXPECT_FALSE(volume.isBase_);
    EXPECT_TRUE(volume.vertexShader_ && volume.pixelShader_);
    EXPECT_FLOAT_EQ(light->GetDistance(), volume.distance_);
}

// The instancing buffer takes the scene passes' groups first, then per light its shadow splits, lit base and lit
// groups, one running index over all.
TEST_F(BatchCollectTest, InstancingBufferFollowsQueueOrder)
{
    for (int i = 0; i < 3; ++i)
        AddDrawable(Vector3(-2.0f + 2.0f * (float)i, 0, 0), lit_)->SetCastShadows(true);
    // Boxes outside the light's mask draw their base in the base pass.
    AddDrawable(Vector3(0, 3, 0), other_)->SetLightMask(0);
    AddDrawable(Vector3(0, -3, 0), other_)->SetLightMask(0);
    Light* light = AddLight(Vector3(0.2f, -1.0f, 0.5f));
    light->SetCastShadows(true);
    light->SetShadowCascade(CascadeParameters(40.0f, 0.0f, 0.0f, 0.0f, 0.8f));
    View* view = Collect("RenderPaths/Forward.xml");
    view->PrepareInstancingBuffer();
    ASSERT_EQ(1u, view->GetLightQueues().Size());
    const LightBatchQueue& queue = view->GetLightQueues()[0];
    ASSERT_EQ(1u, queue.shadowSplits_.Size());
    unsigned next = 0;
    auto expectPlaced = [&next](const BatchQueue& batches, const char* what) {
        for (auto i = batches.batchGroups_.Begin(); i != batches.batchGroups_.End(); ++i)
        {
            if (i->second_.geometryType_ != 2)
                continue;
            EXPECT_EQ(next, i->second_.startIndex_) << what;
            next += i->second_.instances_.Size();
        }
    };
    expectPlaced(BaseQueue(), "base");
    for (const LightBatchQueue& lightQueue : view->GetLightQueues())
    {
        for (const ShadowBatchQueue& split : lightQueue.shadowSplits_)
            expectPlaced(split.shadowBatches_, "shadow");
        expectPlaced(lightQueue.litBaseBatches_, "lit base");
        expectPlaced(lightQueue.litBatches_, "lit");
    }
    EXPECT_EQ(2u, CountInstances(BaseQueue(), 2));
    EXPECT_EQ(3u, CountInstances(queue.shadowSplits_[0].shadowBatches_, 2));
    EXPECT_EQ(3u, CountInstances(queue.litBaseBatches_, 2));
    EXPECT_EQ(8u, next);
}

// A base batch's light mask is the low byte of the drawable's mask and its zone's; marking to stencil keeps batches
// whose mask differs from the zone's out of instancing groups. The camera zone's override gives every batch that
// zone.
TEST_F(BatchCollectTest, LightMasksAndZones)
{
    zone_->SetLightMask(0xff0f);
    for (int i = 0; i < 2; ++i)
        AddDrawable(Vector3(-2.0f + 4.0f * (float)i, 2, 0), lit_)->SetLightMask(0xff);
    for (int i = 0; i < 2; ++i)
        AddDrawable(Vector3(-2.0f + 4.0f * (float)i, -2, 0), lit_)->SetLightMask(0x1f3);
    Node* insideNode = scene_->CreateChild("inner zone");
    Zone* inner = insideNode->CreateComponent<Zone>();
    inner->SetBoundingBox(BoundingBox(Vector3(-3, -3, -1), Vector3(-1, -1, 1)));
    inner->SetPriority(5);
    inner->SetLightMask(0xff0f);
    Collect("RenderPaths/Stencil.xml");
    const BatchQueue& queue = BaseQueue();
    ASSERT_EQ(1u, queue.batchGroups_.Size());
    const BatchGroup& group = queue.batchGroups_.Begin()->second_;
    EXPECT_EQ(2u, group.instances_.Size());
    EXPECT_EQ(0x0f, group.lightMask_);
    ASSERT_EQ(2u, queue.batches_.Size());
    unsigned inInner = 0;
    for (const Batch& batch : queue.batches_)
    {
        EXPECT_EQ(0x03, batch.lightMask_);
        inInner += batch.zone_ == inner;
    }
    EXPECT_EQ(1u, inInner);

    zone_->SetOverride(true);
    Collect("RenderPaths/Stencil.xml");
    for (const Batch& batch : BaseQueue().batches_)
        EXPECT_EQ(zone_, batch.zone_);
}
