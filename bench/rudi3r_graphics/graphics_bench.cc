// The graphics device's per-frame costs beside the same work done without it, in the same run: the scratch pool
// beside malloc/free of the same sizes, and a frame (BeginFrame, Clear, EndFrame) beside the same GL calls made
// raw on the same context (surfaceless EGL pbuffer, 640 x 480), each finished as a rendered frame is before the
// owner reads it back. Also counts the allocations the pool makes after
// warm-up (expected: none). The face models' per-frame vertex rewrite, shadowed and through the scratch pool, beside
// raw glBufferSubData of the same bytes.

#include "gl_host.h"
#include "pairs.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/WindowRecord.h"

#include "gl_loader.h"

#include <atomic>
#include <memory>
#include <vector>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<unsigned long> allocations{0};
}

void* operator new(size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    void* p = malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void operator delete(void* p) noexcept
{
    free(p);
}
void operator delete[](void* p) noexcept
{
    free(p);
}
void operator delete(void* p, size_t) noexcept
{
    free(p);
}
void operator delete[](void* p, size_t) noexcept
{
    free(p);
}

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

int main(int argc, char** argv)
{
    // A fixed number of rasteriser threads keeps runs comparable on a shared machine.
    setenv("LP_NUM_THREADS", "2", 0);
    SharedDevice();
    CountSteadyStateAllocations();
    CountFaceAllocations();
    int result = RunPairs(argc, argv,
                          {{"scratch", ScratchPair},
                           {"frame", FramePair},
                           {"faces shadowed", [] { return FacesPair(true); }},
                           {"faces scratch", [] { return FacesPair(false); }}});
    // The device goes before the GL context.
    Device* device = SharedDevice();
    device->graphics.Reset();
    device->context.Reset();
    return result;
}
