// Batches, groups and queues drawn on llvmpipe: the queue loop's order, stencil references and scissor choices read
// back from GL, a negative light's blend equation, and groups drawn one by one or instanced.

#include "graphics_fixture.h"

#include "box_geometry.h"

#include "Rudi3R/Graphics/Batch.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"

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
