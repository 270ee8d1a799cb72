// A frame of 1,000 boxes in 10 materials (one shader pair, static geometry, no instancing) drawn through a batch
// queue sorted by state, each batch prepared with its parameter groups, beside a naive GL loop on the same program,
// geometry and target that sets the program, the render states, the vertex layout and every uniform block for
// every draw. Both finish the frame with glFinish. --frames ours|naive N runs only N frames of one side, for
// block_writes_bench.py to count the uniform block writes under apitrace.

#include "box_geometry.h"
#include "gl_host.h"
#include "pairs.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Batch.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/ShaderProgram.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"

#include "gl_loader.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

const unsigned NUM_BOXES = 1000;
const unsigned NUM_MATERIALS = 10;
/// Uniform block bindings: one per parameter group and stage.
const unsigned NUM_BINDINGS = 2 * MAX_SHADER_PARAMETER_GROUPS;

struct Frame
{
    GLHost host;
    SharedPtr<Context> context;
    SharedPtr<Graphics> graphics;
    SharedPtr<Renderer> renderer;
    SharedPtr<View> view;
    SharedPtr<Node> cameraNode;
    Camera* camera = nullptr;
    SharedPtr<Geometry> geometry;
    SharedPtr<Technique> technique;
    Vector<SharedPtr<Material>> materials;
    std::vector<Matrix3x4> transforms;
    BatchQueue queue;
    // The naive side's own copies of what the engine's blocks hold after a frame.
    GLuint program = 0;
    GLuint buffers[NUM_BINDINGS] = {};
    std::vector<unsigned char> blocks[NUM_BINDINGS];
    GLint position = -1;
    GLint normal = -1;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
};

Frame* MakeFrame()
{
    Frame* frame = new Frame();
    GLHostOptions options;
    options.egl = true;
    if (!frame->host.Create(options))
    {
        fprintf(stderr, "no GL context: %s\n", frame->host.Error().c_str());
        exit(1);
    }
    Context* context = frame->context = new Context();
    context->RegisterSubsystem(new Log(context));
    context->GetSubsystem<Log>()->SetQuiet(true);
    context->RegisterSubsystem(new FileSystem(context));
    ResourceCache* cache = new ResourceCache(context);
    context->RegisterSubsystem(cache);
    cache->AddResourceDir(BATCH_FIXTURES, 0);
    cache->AddResourceDir(RUDI3R_ASSETS, 1);
    RegisterGraphicsLibrary(context);
    frame->graphics = new Graphics(context);
    context->RegisterSubsystem(frame->graphics);
    frame->renderer = new Renderer(context);
    context->RegisterSubsystem(frame->renderer);
    Graphics* graphics = frame->graphics;
    graphics->SetExternalWindow((void*)1);
    graphics->SetMode(0, 0);
    graphics->GetWindow()->width_ = options.width;
    graphics->GetWindow()->height_ = options.height;
    if (!graphics->SetMode(options.width, options.height))
        exit(1);
    frame->view = new View(context);

    frame->cameraNode = new Node(context);
    frame->cameraNode->SetPosition(Vector3(0.0f, 0.0f, -10.0f));
    frame->camera = frame->cameraNode->CreateComponent<Camera>();
    frame->camera->SetOrthographic(true);
    frame->camera->SetOrthoSize(Vector2(64.0f, 48.0f));
    frame->geometry = R3DFrame::MakeBoxGeometry(context);
    frame->technique = cache->GetResource<Technique>("Techniques/Batch.xml");
    Pass* pass = frame->technique->GetPass("base");
    Zone* zone = frame->renderer->GetDefaultZone();
    zone->SetAmbientColor(Color(0.8f, 0.8f, 0.8f));
    for (unsigned m = 0; m < NUM_MATERIALS; ++m)
    {
        SharedPtr<Material> material(new Material(context));
        material->SetTechnique(0, frame->technique);
        material->SetShaderParameter("MatDiffColor", Vector4(0.1f * (float)m, 1.0f, 0.5f, 1.0f));
        frame->materials.Push(material);
    }

    // 40 x 25 boxes over the frame, materials interleaved so that only the sort brings them together.
    frame->transforms.reserve(NUM_BOXES);
    for (unsigned i = 0; i < NUM_BOXES; ++i)
        frame->transforms.push_back(Matrix3x4(Vector3(-31.2f + 1.6f * (float)(i % 40), -19.2f + 1.6f * (float)(i / 40), 0.0f),
                                              Quaternion(15.0f * (float)i, Vector3::UP), Vector3::ONE));
    ShaderVariation* vs = graphics->GetShader(VS, "Batch", "");
    ShaderVariation* ps = graphics->GetShader(PS, "Batch", "");
    frame->queue.Clear(1000);
    for (unsigned i = 0; i < NUM_BOXES; ++i)
    {
        Batch batch;
        batch.geometry_ = frame->geometry;
        batch.material_ = frame->materials[i % NUM_MATERIALS];
        batch.pass_ = pass;
        batch.zone_ = zone;
        batch.isBase_ = true;
        batch.worldTransform_ = &frame->transforms[i];
        batch.numWorldTransforms_ = 1;
        batch.distance_ = (float)(i % 7);
        batch.vertexShader_ = vs;
        batch.pixelShader_ = ps;
        batch.CalculateSortKey();
        frame->queue.batches_.Push(batch);
    }
    frame->queue.SortFrontToBack();

    graphics->SetShaders(vs, ps);
    frame->program = graphics->GetShaderProgram()->GetGPUObjectName();
    frame->position = glGetAttribLocation(frame->program, "iPos");
    frame->normal = glGetAttribLocation(frame->program, "iNormal");
    frame->vertexBuffer = frame->geometry->GetVertexBuffer(0)->GetGPUObjectName();
    frame->indexBuffer = frame->geometry->GetIndexBuffer()->GetGPUObjectName();
    glGenBuffers(NUM_BINDINGS, frame->buffers);
    return frame;
}

void DrawOurs(Frame* frame)
{
    Graphics* graphics = frame->graphics;
    graphics->BeginFrame();
    graphics->SetViewport(IntRect(0, 0, 640, 480));
    graphics->Clear(CLEAR_COLOR | CLEAR_DEPTH);
    frame->queue.Draw(frame->view, frame->camera, false, false, true);
    graphics->EndFrame();
    glFinish();
}

/// What the engine's blocks hold after one of its frames, so the naive loop draws with the same values. (Read-back
/// calls the engine's loader has no use for come straight from the context.)
void CopyEngineBlocks(Frame* frame)
{
    typedef void (*GetIndexedInteger)(GLenum, GLuint, GLint*);
    typedef void (*GetBufferInteger)(GLenum, GLenum, GLint*);
    typedef void (*GetBufferBytes)(GLenum, GLintptr, GLsizeiptr, void*);
    auto glGetIntegeri_v = reinterpret_cast<GetIndexedInteger>(frame->host.GetProc("glGetIntegeri_v"));
    auto glGetBufferParameteriv = reinterpret_cast<GetBufferInteger>(frame->host.GetProc("glGetBufferParameteriv"));
    auto glGetBufferSubData = reinterpret_cast<GetBufferBytes>(frame->host.GetProc("glGetBufferSubData"));
    for (unsigned binding = 0; binding < NUM_BINDINGS; ++binding)
    {
        GLint buffer = 0;
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, binding, &buffer);
        if (!buffer)
            continue;
        GLint size = 0;
        glBindBuffer(GL_UNIFORM_BUFFER, (GLuint)buffer);
        glGetBufferParameteriv(GL_UNIFORM_BUFFER, GL_BUFFER_SIZE, &size);
        frame->blocks[binding].resize((size_t)size);
        glGetBufferSubData(GL_UNIFORM_BUFFER, 0, size, frame->blocks[binding].data());
        glBindBuffer(GL_UNIFORM_BUFFER, frame->buffers[binding]);
        glBufferData(GL_UNIFORM_BUFFER, size, nullptr, GL_DYNAMIC_DRAW);
    }
    glBindBuffer(GL_UNIFORM_BUFFER, 0);
}

// Every state and block of every draw set again, as a program without a state cache or parameter groups does.
void DrawNaive(Frame* frame)
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 640, 480);
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const unsigned objectBinding = SP_OBJECT;
    const unsigned materialBinding = SP_MATERIAL + MAX_SHADER_PARAMETER_GROUPS;
    for (unsigned i = 0; i < NUM_BOXES; ++i)
    {
        glUseProgram(frame->program);
        Matrix4 model = frame->transforms[i].ToMatrix4();
        memcpy(frame->blocks[objectBinding].data(), model.Data(), sizeof(float) * 16);
        const Variant& color = frame->materials[i % NUM_MATERIALS]->GetShaderParameter("MatDiffColor");
        memcpy(frame->blocks[materialBinding].data(), &color.GetVector4(), sizeof(Vector4));
        for (unsigned binding = 0; binding < NUM_BINDINGS; ++binding)
        {
            if (frame->blocks[binding].empty())
                continue;
            glBindBuffer(GL_UNIFORM_BUFFER, frame->buffers[binding]);
            glBufferSubData(GL_UNIFORM_BUFFER, 0, (GLsizeiptr)frame->blocks[binding].size(),
                            frame->blocks[binding].data());
            glBindBufferBase(GL_UNIFORM_BUFFER, binding, frame->buffers[binding]);
        }
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glBindBuffer(GL_ARRAY_BUFFER, frame->vertexBuffer);
        glEnableVertexAttribArray((GLuint)frame->position);
        glVertexAttribPointer((GLuint)frame->position, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
        glEnableVertexAttribArray((GLuint)frame->normal);
        glVertexAttribPointer((GLuint)frame->normal, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(12));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, frame->indexBuffer);
        glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
}

Frame* SharedFrame()
{
    static Frame* frame = nullptr;
    if (!frame)
    {
        frame = MakeFrame();
        DrawOurs(frame);
        CopyEngineBlocks(frame);
        frame->graphics->ResetCachedState();
    }
    return frame;
}

BenchPair DrawPair()
{
    Frame* frame = SharedFrame();
    BenchPair pair;
    pair.name = "1000 boxes, 10 materials";
    pair.ops = NUM_BOXES;
    pair.ours = [frame] { DrawOurs(frame); };
    pair.anchor = [frame] {
        DrawNaive(frame);
        // The raw loop changed what the device believes is bound and set: make it forget.
        frame->graphics->ResetCachedState();
    };
    pair.anchorName = "naive GL loop, every state per draw";
    return pair;
}

}

int main(int argc, char** argv)
{
    // A fixed number of rasteriser threads keeps runs comparable on a shared machine.
    setenv("LP_NUM_THREADS", "2", 0);
    if (argc == 4 && !strcmp(argv[1], "--frames"))
    {
        bool ours = !strcmp(argv[2], "ours");
        if (!ours && strcmp(argv[2], "naive"))
        {
            fprintf(stderr, "--frames takes ours or naive\n");
            return 2;
        }
        Frame* frame = SharedFrame();
        for (int i = 0; i < atoi(argv[3]); ++i)
            ours ? DrawOurs(frame) : DrawNaive(frame);
        printf("%s frames drawn\n", argv[2]);
        return 0;
    }
    int result = RunPairs(argc, argv, {{"draws", DrawPair}});
    return result;
}
