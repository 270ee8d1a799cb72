// The graphics device's per-frame costs beside the same work done without it, in the same run: the scratch pool
// beside malloc/free of the same sizes, and a frame (BeginFrame, Clear, EndFrame) beside the same GL calls made
// raw on the same context (surfaceless EGL pbuffer, 640 x 480), each finished as a rendered frame is before the
// owner reads it back. Also counts the allocations the pool makes after
// warm-up (expected: none). The face models' per-frame vertex rewrite, shadowed and through the scratch pool, beside
// raw glBufferSubData of the same bytes. Shader first use and batch switching, camera planes and read-back, and a
// frame of 1,000 draws with two materials beside a naive loop that sets every state for every draw; --draw-frames
// runs only that frame of one side, for draws_bench.py to count its GL calls under apitrace.

#include "gl_host.h"
#include "alloc_count.h"
#include "pairs.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Shader.h"
#include "Rudi3R/Graphics/ShaderProgram.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Graphics/WindowRecord.h"

#include "gl_loader.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>
#include <cstdlib>
#include <new>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

const unsigned sizes[] = {4096, 24576, 65536, 98304};

struct Device
{
    GLHost host;
    SharedPtr<Context> context;
    SharedPtr<Graphics> graphics;
};

Device* SharedDevice()
{
    static Device* device = nullptr;
    if (device)
        return device;
    device = new Device();
    GLHostOptions options;
    options.egl = true;
    if (!device->host.Create(options))
    {
        fprintf(stderr, "no GL context: %s\n", device->host.Error().c_str());
        exit(1);
    }
    device->context = new Context();
    device->graphics = new Graphics(device->context);
    device->context->RegisterSubsystem(device->graphics);
    device->graphics->SetExternalWindow((void*)1);
    device->graphics->SetMode(0, 0);
    device->graphics->GetWindow()->width_ = options.width;
    device->graphics->GetWindow()->height_ = options.height;
    if (!device->graphics->SetMode(options.width, options.height))
        exit(1);
    return device;
}

BenchPair ScratchPair()
{
    Graphics* graphics = SharedDevice()->graphics;
    BenchPair pair;
    pair.name = "scratch reserve+free (4..96 KiB)";
    pair.ops = 4;
    pair.ours = [graphics] {
        for (unsigned size : sizes)
        {
            void* p = graphics->ReserveScratchBuffer(size);
            static_cast<volatile unsigned char*>(p)[0] = 1;
            graphics->FreeScratchBuffer(p);
        }
    };
    pair.anchor = [] {
        for (unsigned size : sizes)
        {
            void* p = malloc(size);
            static_cast<volatile unsigned char*>(p)[0] = 1;
            free(p);
        }
    };
    pair.anchorName = "malloc+free";
    return pair;
}

BenchPair FramePair()
{
    Graphics* graphics = SharedDevice()->graphics;
    BenchPair pair;
    pair.name = "frame begin+clear+end 640x480";
    pair.ops = 1;
    pair.ours = [graphics] {
        graphics->BeginFrame();
        graphics->Clear(CLEAR_COLOR | CLEAR_DEPTH, Color(0.2f, 0.3f, 0.4f, 1.0f));
        graphics->EndFrame();
        glFinish();
    };
    pair.anchor = [] {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glViewport(0, 0, 640, 480);
        glClearColor(0.2f, 0.3f, 0.4f, 1.0f);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glFinish();
    };
    pair.anchorName = "raw GL calls";
    return pair;
}

// The mask renderer's per-frame face update: two 2,000-vertex models (position, normal, uv) rewritten each frame.
const unsigned FACE_VERTICES = 2000;
const unsigned FACE_BYTES = FACE_VERTICES * 32;

struct Faces
{
    SharedPtr<VertexBuffer> buffers[2];
    GLuint raw[2] = {0, 0};
    std::vector<unsigned char> source = std::vector<unsigned char>(FACE_BYTES, 7);
    std::vector<unsigned char> staging = std::vector<unsigned char>(FACE_BYTES);
};

std::shared_ptr<Faces> MakeFaces(bool shadowed)
{
    Device* device = SharedDevice();
    auto faces = std::make_shared<Faces>();
    PODVector<VertexElement> elements;
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_NORMAL));
    elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD));
    for (unsigned i = 0; i < 2; ++i)
    {
        faces->buffers[i] = new VertexBuffer(device->context);
        faces->buffers[i]->SetShadowed(shadowed);
        faces->buffers[i]->SetSize(FACE_VERTICES, elements, true);
        glGenBuffers(1, &faces->raw[i]);
        glBindBuffer(GL_ARRAY_BUFFER, faces->raw[i]);
        glBufferData(GL_ARRAY_BUFFER, FACE_BYTES, nullptr, GL_DYNAMIC_DRAW);
    }
    // The raw side binds its own buffers: the device must not believe its binding is still current.
    device->graphics->SetVBO(0);
    return faces;
}

void WriteFaces(Faces& faces)
{
    for (SharedPtr<VertexBuffer>& buffer : faces.buffers)
    {
        void* data = buffer->Lock(0, FACE_VERTICES);
        memcpy(data, faces.source.data(), FACE_BYTES);
        buffer->Unlock();
    }
}

BenchPair FacesPair(bool shadowed)
{
    auto faces = MakeFaces(shadowed);
    BenchPair pair;
    pair.name = shadowed ? "2 faces lock+write+unlock shadowed" : "2 faces lock+write+unlock scratch";
    pair.ops = 1;
    pair.ours = [faces] { WriteFaces(*faces); };
    pair.anchor = [faces] {
        // The same writing of the vertices into the application's own array, then the upload.
        for (GLuint raw : faces->raw)
        {
            memcpy(faces->staging.data(), faces->source.data(), FACE_BYTES);
            glBindBuffer(GL_ARRAY_BUFFER, raw);
            glBufferSubData(GL_ARRAY_BUFFER, 0, FACE_BYTES, faces->staging.data());
        }
        // Leave the device's recorded binding true.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    };
    pair.anchorName = "write to array + raw glBufferSubData";
    return pair;
}

void CountFaceAllocations()
{
    for (bool shadowed : {true, false})
    {
        auto faces = MakeFaces(shadowed);
        for (unsigned frame = 0; frame < 3; ++frame)
        {
            WriteFaces(*faces);
            SharedDevice()->graphics->EndFrame();
        }
        unsigned long before = allocations.load();
        for (unsigned frame = 0; frame < 1000; ++frame)
        {
            WriteFaces(*faces);
            SharedDevice()->graphics->EndFrame();
        }
        printf("allocations in 1000 face frames after warm-up (%s): %lu\n", shadowed ? "shadowed" : "scratch",
               allocations.load() - before);
    }
}

// Shader pairs of the probe shader with distinct define sets.
std::vector<std::pair<ShaderVariation*, ShaderVariation*>> ShaderPairs(unsigned count)
{
    Device* device = SharedDevice();
    if (!device->context->GetSubsystem<ResourceCache>())
    {
        device->context->RegisterSubsystem(new FileSystem(device->context));
        ResourceCache* cache = new ResourceCache(device->context);
        device->context->RegisterSubsystem(cache);
        cache->AddResourceDir(SHADER_FIXTURES, 0);
    }
    std::vector<std::pair<ShaderVariation*, ShaderVariation*>> pairs;
    for (unsigned i = 0; i < count; ++i)
    {
        String defines = ToString("DIFFMAP SET%u", i);
        pairs.emplace_back(device->graphics->GetShader(VS, "Probe", defines),
                           device->graphics->GetShader(PS, "Probe", defines));
    }
    return pairs;
}

// Compiles and links a pair of texts with raw GL, reads its interface as the engine does, deletes it.
void RawFirstUse(const std::string& vsText, const std::string& psText)
{
    GLuint shaders[2] = {glCreateShader(GL_VERTEX_SHADER), glCreateShader(GL_FRAGMENT_SHADER)};
    const char* texts[2] = {vsText.c_str(), psText.c_str()};
    GLuint program = glCreateProgram();
    for (unsigned i = 0; i < 2; ++i)
    {
        glShaderSource(shaders[i], 1, &texts[i], nullptr);
        glCompileShader(shaders[i]);
        GLint ok = 0;
        glGetShaderiv(shaders[i], GL_COMPILE_STATUS, &ok);
        glAttachShader(program, shaders[i]);
    }
    glLinkProgram(program);
    GLint ok = 0, count = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    glUseProgram(program);
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    char name[256];
    for (GLint i = 0; i < count; ++i)
    {
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, (GLuint)i, sizeof name, nullptr, &size, &type, name);
        glGetUniformLocation(program, name);
    }
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(shaders[0]);
    glDeleteShader(shaders[1]);
}

BenchPair FirstUsePair()
{
    Graphics* graphics = SharedDevice()->graphics;
    auto pairs = std::make_shared<std::vector<std::pair<ShaderVariation*, ShaderVariation*>>>(ShaderPairs(20));
    auto texts = std::make_shared<std::vector<std::pair<std::string, std::string>>>();
    for (const auto& p : *pairs)
    {
        Shader* shader = p.first->GetOwner();
        texts->emplace_back(p.first->AssembleSource(shader->GetSourceCode(VS)).CString(),
                            p.second->AssembleSource(shader->GetSourceCode(PS)).CString());
    }
    BenchPair pair;
    pair.name = "first use of 20 shader pairs";
    pair.ops = 20;
    pair.ours = [graphics, pairs] {
        for (const auto& p : *pairs)
        {
            // Released variations compile again and their pair links again on the next selection.
            p.first->Release();
            p.second->Release();
            graphics->SetShaders(p.first, p.second);
        }
        graphics->SetShaders(nullptr, nullptr);
    };
    pair.anchor = [texts] {
        for (const auto& t : *texts)
            RawFirstUse(t.first, t.second);
    };
    pair.anchorName = "raw compile+link+introspect";
    return pair;
}

// 1,000 batches over 50 linked pairs, each writing a material colour that reaches its buffer before the draw.
BenchPair BatchesPair()
{
    Graphics* graphics = SharedDevice()->graphics;
    auto pairs = std::make_shared<std::vector<std::pair<ShaderVariation*, ShaderVariation*>>>(ShaderPairs(50));
    auto programs = std::make_shared<std::vector<GLuint>>();
    for (const auto& p : *pairs)
    {
        graphics->SetShaders(p.first, p.second);
        programs->push_back(graphics->GetShaderProgram()->GetGPUObjectName());
    }
    graphics->SetShaders(nullptr, nullptr);
    GLuint raw = 0;
    glGenBuffers(1, &raw);
    BenchPair pair;
    pair.name = "1000 batches over 50 linked pairs";
    pair.ops = 1000;
    pair.ours = [graphics, pairs] {
        for (unsigned i = 0; i < 1000; ++i)
        {
            const auto& p = (*pairs)[(i * 7) % pairs->size()];
            graphics->SetShaders(p.first, p.second);
            graphics->SetShaderParameter(PSP_MATDIFFCOLOR, Color(0.001f * i, 0.5f, 0.5f, 1.0f));
            graphics->PrepareDraw();
        }
    };
    pair.anchor = [programs, raw] {
        for (unsigned i = 0; i < 1000; ++i)
        {
            glUseProgram((*programs)[(i * 7) % programs->size()]);
            float color[4] = {0.001f * i, 0.5f, 0.5f, 1.0f};
            glBindBuffer(GL_UNIFORM_BUFFER, raw);
            glBufferData(GL_UNIFORM_BUFFER, sizeof color, color, GL_DYNAMIC_DRAW);
        }
        glUseProgram(0);
    };
    pair.anchorName = "raw glUseProgram+glBufferData";
    return pair;
}

// The camera planes of one frame (Y at full size, U and V at half) uploaded through Texture2D::SetData.
BenchPair PlanesPair(int width, int height)
{
    Device* device = SharedDevice();
    struct Planes
    {
        SharedPtr<Texture2D> textures[3];
        GLuint raw[3] = {0, 0, 0};
        std::vector<unsigned char> bytes[3];
        int widths[3];
        int heights[3];
    };
    auto planes = std::make_shared<Planes>();
    for (unsigned i = 0; i < 3; ++i)
    {
        planes->widths[i] = i ? width / 2 : width;
        planes->heights[i] = i ? height / 2 : height;
        planes->bytes[i].assign((size_t)planes->widths[i] * planes->heights[i], (unsigned char)(40 * i));
        planes->textures[i] = new Texture2D(device->context);
        planes->textures[i]->SetNumLevels(1);
        planes->textures[i]->SetSize(planes->widths[i], planes->heights[i], Graphics::GetLuminanceFormat(),
                                     TEXTURE_DYNAMIC);
        glGenTextures(1, &planes->raw[i]);
    }
    BenchPair pair;
    pair.name = ToString("3 planes SetData %dx%d", width, height).CString();
    pair.ops = 1;
    pair.ours = [planes] {
        for (unsigned i = 0; i < 3; ++i)
            planes->textures[i]->SetData(0, 0, 0, planes->widths[i], planes->heights[i], planes->bytes[i].data());
    };
    pair.anchor = [planes] {
        for (unsigned i = 0; i < 3; ++i)
        {
            glBindTexture(GL_TEXTURE_2D, planes->raw[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, planes->widths[i], planes->heights[i], 0, GL_RED, GL_UNSIGNED_BYTE,
                         planes->bytes[i].data());
        }
        glBindTexture(GL_TEXTURE_2D, 0);
    };
    pair.anchorName = "raw glTexImage2D";
    return pair;
}

// The rendered frame read back: a 640x480 RGBA target through Texture2D::GetData.
BenchPair ReadBackPair()
{
    Device* device = SharedDevice();
    SharedPtr<Texture2D> target(new Texture2D(device->context));
    target->SetSize(640, 480, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    auto buffer = std::make_shared<std::vector<unsigned char>>(target->GetDataSize(640, 480));
    GLuint name = target->GetGPUObjectName();
    BenchPair pair;
    pair.name = "GetData 640x480 RGBA";
    pair.ops = 1;
    pair.ours = [target, buffer] { target->GetData(0, buffer->data()); };
    pair.anchor = [name, buffer] {
        glBindTexture(GL_TEXTURE_2D, name);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, buffer->data());
        glBindTexture(GL_TEXTURE_2D, 0);
    };
    pair.anchorName = "raw glGetTexImage";
    return pair;
}

// The naive side of the draws pair without the device's re-issue that only the timing needs (for the GL-call count).
std::function<void()> naiveDrawFrame;

// The naive loop: every state of every draw set again, as a program without a state cache does.
void NaiveDraws(const GLuint programs[2], GLuint ubo, GLuint texture0, GLuint texture1, GLuint vbName, GLuint ibName)
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, 64, 64);
    for (unsigned i = 0; i < 1000; ++i)
    {
        unsigned m = i & 1;
        glUseProgram(programs[m]);
        float color[4] = {m ? 1.0f : 0.5f, m ? 1.0f : 0.5f, m ? 1.0f : 0.5f, 1.0f};
        glBindBuffer(GL_UNIFORM_BUFFER, ubo);
        glBufferData(GL_UNIFORM_BUFFER, sizeof color, color, GL_DYNAMIC_DRAW);
        glBindBufferBase(GL_UNIFORM_BUFFER, 11, ubo);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, m ? texture1 : texture0);
        if (m)
        {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glBlendEquation(GL_FUNC_ADD);
            glEnable(GL_CULL_FACE);
            glCullFace(GL_FRONT);
        }
        else
        {
            glDisable(GL_BLEND);
            glDisable(GL_CULL_FACE);
        }
        glBindBuffer(GL_ARRAY_BUFFER, vbName);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, reinterpret_cast<const void*>(12));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibName);
        glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
    }
    glFinish();
}

// 1,000 batches per frame into a 64x64 target: two materials (two shader pairs and two textures), alternating
// blend and cull, one small indexed quad each; beside a naive GL loop that sets every state for every draw.
BenchPair DrawPair()
{
    Device* device = SharedDevice();
    Graphics* graphics = device->graphics;
    // Sets up the resource cache the shaders come from.
    ShaderPairs(0);
    auto pairs = std::make_shared<std::vector<std::pair<ShaderVariation*, ShaderVariation*>>>();
    pairs->emplace_back(graphics->GetShader(VS, "Flat", "DIFFMAP"), graphics->GetShader(PS, "Flat", "DIFFMAP"));
    pairs->emplace_back(graphics->GetShader(VS, "Flat", "DIFFMAP ALT"), graphics->GetShader(PS, "Flat", "DIFFMAP ALT"));

    struct Scene
    {
        SharedPtr<Texture2D> target;
        SharedPtr<Texture2D> textures[2];
        SharedPtr<Geometry> geometry;
        GLuint programs[2];
        GLint colorLocations[2];
        GLuint ubo = 0;
    };
    auto scene = std::make_shared<Scene>();
    scene->target = new Texture2D(device->context);
    scene->target->SetSize(64, 64, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    std::vector<unsigned char> texels(16 * 16 * 4, 200);
    for (unsigned i = 0; i < 2; ++i)
    {
        scene->textures[i] = new Texture2D(device->context);
        scene->textures[i]->SetNumLevels(1);
        scene->textures[i]->SetSize(16, 16, Graphics::GetRGBAFormat(), TEXTURE_STATIC);
        scene->textures[i]->SetData(0, 0, 0, 16, 16, texels.data());
    }
    const float vertices[] = {-0.1f, 0.1f, 0, 0, 0, 0.1f, 0.1f, 0, 1, 0, 0.1f, -0.1f, 0, 1, 1, -0.1f, -0.1f, 0, 0, 1};
    const unsigned short indices[] = {0, 2, 1, 0, 3, 2};
    PODVector<VertexElement> elements;
    elements.Push(VertexElement(TYPE_VECTOR3, SEM_POSITION));
    elements.Push(VertexElement(TYPE_VECTOR2, SEM_TEXCOORD));
    SharedPtr<VertexBuffer> vb(new VertexBuffer(device->context));
    vb->SetSize(4, elements);
    vb->SetData(vertices);
    SharedPtr<IndexBuffer> ib(new IndexBuffer(device->context));
    ib->SetSize(6, false);
    ib->SetData(indices);
    scene->geometry = new Geometry(device->context);
    scene->geometry->SetVertexBuffer(0, vb);
    scene->geometry->SetIndexBuffer(ib);
    scene->geometry->SetDrawRange(TRIANGLE_LIST, 0, 6, false);
    for (unsigned i = 0; i < 2; ++i)
    {
        graphics->SetShaders((*pairs)[i].first, (*pairs)[i].second);
        scene->programs[i] = graphics->GetShaderProgram()->GetGPUObjectName();
    }
    graphics->SetShaders(nullptr, nullptr);
    glGenBuffers(1, &scene->ubo);

    BenchPair pair;
    pair.name = "1000 draws, 2 materials";
    pair.ops = 1000;
    pair.ours = [graphics, pairs, scene] {
        graphics->BeginFrame();
        graphics->SetRenderTarget(0, scene->target);
        graphics->SetViewport(IntRect(0, 0, 64, 64));
        for (unsigned i = 0; i < 1000; ++i)
        {
            unsigned m = i & 1;
            graphics->SetShaders((*pairs)[m].first, (*pairs)[m].second);
            graphics->SetShaderParameter(PSP_MATDIFFCOLOR, m ? Color::WHITE : Color::GRAY);
            graphics->SetTexture(TU_DIFFUSE, scene->textures[m]);
            graphics->SetBlendMode(m ? BLEND_ALPHA : BLEND_REPLACE);
            graphics->SetCullMode(m ? CULL_CCW : CULL_NONE);
            scene->geometry->Draw(graphics);
        }
        graphics->EndFrame();
        glFinish();
    };
    auto vbName = vb->GetGPUObjectName();
    auto ibName = ib->GetGPUObjectName();
    pair.anchor = [scene, vbName, ibName, graphics] {
        NaiveDraws(scene->programs, scene->ubo, scene->textures[0]->GetGPUObjectName(),
                   scene->textures[1]->GetGPUObjectName(), vbName, ibName);
        // The raw loop changed what the device believes is bound: make it forget.
        graphics->ResetCachedState();
    };
    pair.anchorName = "naive GL loop, every state per draw";
    naiveDrawFrame = [scene, vbName, ibName] {
        NaiveDraws(scene->programs, scene->ubo, scene->textures[0]->GetGPUObjectName(),
                   scene->textures[1]->GetGPUObjectName(), vbName, ibName);
    };
    return pair;
}

void CountSteadyStateAllocations()
{
    Graphics* graphics = SharedDevice()->graphics;
    for (unsigned round = 0; round < 3; ++round)
    {
        for (unsigned size : sizes)
            graphics->FreeScratchBuffer(graphics->ReserveScratchBuffer(size));
        graphics->BeginFrame();
        graphics->EndFrame();
    }
    unsigned long before = allocations.load();
    for (unsigned round = 0; round < 1000; ++round)
    {
        for (unsigned size : sizes)
            graphics->FreeScratchBuffer(graphics->ReserveScratchBuffer(size));
        graphics->BeginFrame();
        graphics->Clear(CLEAR_COLOR);
        graphics->EndFrame();
    }
    printf("allocations in 1000 frames after warm-up (scratch use, begin, clear, end): %lu\n",
           allocations.load() - before);
}

}

// The timed first use must really compile and link every pair.
void CheckFirstUse()
{
    Graphics* graphics = SharedDevice()->graphics;
    unsigned linked = 0;
    for (const auto& p : ShaderPairs(20))
    {
        p.first->Release();
        p.second->Release();
        graphics->SetShaders(p.first, p.second);
        linked += graphics->GetShaderProgram() != nullptr && p.first->GetGPUObjectName() != 0;
    }
    graphics->SetShaders(nullptr, nullptr);
    printf("first-use pairs compiled and linked: %u of 20\n", linked);
}

// --draw-frames ours|naive N: only N frames of one side of the draws pair, for counting its GL calls under apitrace.
int DrawFrames(const char* side, int frames)
{
    BenchPair pair = DrawPair();
    bool ours = !strcmp(side, "ours");
    if (!ours && strcmp(side, "naive"))
    {
        fprintf(stderr, "--draw-frames takes ours or naive\n");
        return 2;
    }
    for (int i = 0; i < frames; ++i)
        (ours ? pair.ours : naiveDrawFrame)();
    printf("%d frames of %s\n", frames, side);
    return 0;
}

void ReleaseDevice()
{
    // The device goes before the GL context.
    Device* device = SharedDevice();
    device->graphics.Reset();
    device->context.Reset();
}

int main(int argc, char** argv)
{
    // A fixed number of rasteriser threads keeps runs comparable on a shared machine; every compile is cold.
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
    SharedDevice();
    if (argc == 4 && !strcmp(argv[1], "--draw-frames"))
    {
        int result = DrawFrames(argv[2], atoi(argv[3]));
        ReleaseDevice();
        return result;
    }
    CountSteadyStateAllocations();
    CountFaceAllocations();
    CheckFirstUse();
    int result = RunPairs(argc, argv,
                          {{"scratch", ScratchPair},
                           {"frame", FramePair},
                           {"faces shadowed", [] { return FacesPair(true); }},
                           {"faces scratch", [] { return FacesPair(false); }},
                           {"shader first use", FirstUsePair},
                           {"shader batches", BatchesPair},
                           {"planes 640", [] { return PlanesPair(640, 480); }},
                           {"planes 1280", [] { return PlanesPair(1280, 720); }},
                           {"readback", ReadBackPair},
                           {"draws", DrawPair}});
    ReleaseDevice();
    return result;
}
