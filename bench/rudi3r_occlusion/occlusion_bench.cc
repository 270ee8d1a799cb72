// A frame of occlusion culling at 256 x 144: 5,000 occluder triangles drawn, the depth pyramid built and 10,000 boxes
// tested, beside llvmpipe (one rasteriser thread) drawing the same triangles depth-only into a 256 x 144 target and
// answering the same boxes with GL_SAMPLES_PASSED queries (each box drawn without depth writes), same run.

#include "gl_host.h"
#include "occlusion_fixtures.h"
#include "pairs.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Scene.h"

#include <GL/gl.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

const int WIDTH = 256;
const int HEIGHT = 144;
const unsigned TRIANGLES = 5000;
const unsigned BOXES = 10000;

// MakeSetup allocates one of these on the heap and main never deletes it, so both benchmark
// lambdas can hold the raw pointer for the rest of the process. The camera belongs to a child node
// of scene and is reachable here only while scene keeps that node.
struct Setup
{
    GLHost host;
    SharedPtr<Context> context;
    SharedPtr<Graphics> graphics;
    SharedPtr<Scene> scene;
    Camera* camera = nullptr;
    std::vector<Vector3> triangles;
    std::vector<BoundingBox> boxes;
    SharedPtr<OcclusionBuffer> buffer;
    SharedPtr<Geometry> occluders;
    SharedPtr<Geometry> boxGeometry;
    SharedPtr<Texture2D> target;
    SharedPtr<Texture2D> depth;
    ShaderVariation* vs = nullptr;
    ShaderVariation* ps = nullptr;
    std::vector<GLuint> queries;
    // Query entry points are fetched at run time through the host. MakeSetup fills them after the
    // context is created, and they stay null until then.
    void (*genQueries)(GLsizei, GLuint*) = nullptr;
    void (*beginQuery)(GLenum, GLuint) = nullptr;
    void (*endQuery)(GLenum) = nullptr;
    void (*getQueryObjectuiv)(GLuint, GLenum, GLuint*) = nullptr;
};

// Builds the whole scene once, outside the timed code, and hands both sides the same triangles,
// boxes and camera. The order matters: the GL context comes first, then the engine's subsystems,
// then the scene, then the buffers and textures. A failed context or a failed final SetMode ends
// the process.
Setup* MakeSetup()
{
    Setup* s = new Setup();
    GLHostOptions options;
    options.egl = true;
    if (!s->host.Create(options))
    {
        fprintf(stderr, "no GL context: %s\n", s->host.Error().c_str());
        exit(1);
    }
    s->genQueries = (void (*)(GLsizei, GLuint*))s->host.GetProc("glGenQueries");
    s->beginQuery = (void (*)(GLenum, GLuint))s->host.GetProc("glBeginQuery");
    s->endQuery = (void (*)(GLenum))s->host.GetProc("glEndQuery");
    s->getQueryObjectuiv = (void (*)(GLuint, GLenum, GLuint*))s->host.GetProc("glGetQueryObjectuiv");
    s->context = new Context();
    s->context->RegisterSubsystem(new FileSystem(s->context));
    ResourceCache* cache = new ResourceCache(s->context);
    s->context->RegisterSubsystem(cache);
    // The shader directory is added before the two Flat shaders are requested near the end of this
    // function.
    cache->AddResourceDir(SHADER_FIXTURES, 0);
    s->graphics = new Graphics(s->context);
    s->context->RegisterSubsystem(s->graphics);
    s->graphics->SetExternalWindow((void*)1);
    s->graphics->SetMode(0, 0);
    // The window record gets the host's size between the two SetMode calls, so the second call
    // asks for a mode that matches it. Only that second result is checked.
    s->graphics->GetWindow()->width_ = options.width;
    s->graphics->GetWindow()->height_ = options.height;
    if (!s->graphics->SetMode(options.width, options.height))
        exit(1);

    RegisterSceneLibrary(s->context);
    Camera::RegisterObject(s->context);
    s->scene = new Scene(s->context);
    s->camera = s->scene->CreateChild()->CreateComponent<Camera>();
    s->camera->SetNearClip(1.0f);
    s->camera->SetFarClip(100.0f);
    s->camera->SetFov(60.0f);
    // The cast keeps the division in floating point: 256 / 144 is 1.778, where integer division
    // would give 1.
    s->camera->SetAspectRatio((float)WIDTH / HEIGHT);

    // Small occluders scattered through the view, and boxes behind and among them.
    std::mt19937 random(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (unsigned i = 0; i < TRIANGLES; ++i)
    {
        // Depth runs from 5 to 45 and the corners add at most 0.5 either way, so occluders lie
        // between 4.5 and 45.5, inside the clip range of 1 to 100.
        float z = 5.0f + unit(random) * 40.0f;
        // The spread grows with z to follow the widening view. Half of 60 degrees has a tangent of
        // 0.577, and 0.577 * 16 / 9 is 1.026, so offsets of up to 0.6 z vertically and z
        // horizontally roughly fill the picture at each depth.
        Vector3 centre((unit(random) * 2 - 1) * z, (unit(random) * 2 - 1) * z * 0.6f, z);
        for (int k = 0; k < 3; ++k)
            s->triangles.push_back(centre + Vector3(unit(random) * 6 - 3, unit(random) * 6 - 3, unit(random) - 0.5f));
    }
    std::vector<Vector3> boxTriangles;
    for (unsigned i = 0; i < BOXES; ++i)
    {
        // Centres lie 10 to 90 deep and half sizes run from 0.2 to 1.2, so boxes span at most 8.8
        // to 91.2 and do not touch the near or far plane.
        float z = 10.0f + unit(random) * 80.0f;
        Vector3 centre((unit(random) * 2 - 1) * z, (unit(random) * 2 - 1) * z * 0.6f, z);
        float h = 0.2f + unit(random);
        s->boxes.push_back(BoundingBox(centre - Vector3(h, h, h), centre + Vector3(h, h, h)));
        // Vertices are collected in the same order as the boxes. The query loop relies on this,
        // and on 36 vertices per box, to find box i at vertex i * 36.
        BoxTriangles(s->boxes.back(), boxTriangles);
    }

    s->buffer = new OcclusionBuffer(s->context);
    s->buffer->SetSize(WIDTH, HEIGHT, false);
    s->buffer->SetView(s->camera);
    s->buffer->SetMaxTriangles(2 * TRIANGLES);
    // The matrix comes from the same camera that was given to the software buffer, so both sides
    // look at the scene from the same view. A change to the camera has to be made above this point
    // to reach both.
    Matrix4 viewProj = s->camera->GetProjection(true) * s->camera->GetView();
    s->occluders = ClipGeometry(s->context, s->triangles, viewProj);
    s->boxGeometry = ClipGeometry(s->context, boxTriangles, viewProj);
    s->target = new Texture2D(s->context);
    s->target->SetSize(WIDTH, HEIGHT, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    s->depth = new Texture2D(s->context);
    s->depth->SetSize(WIDTH, HEIGHT, Graphics::GetReadableDepthFormat(), TEXTURE_DEPTHSTENCIL);
    s->vs = s->graphics->GetShader(VS, "Flat", "");
    s->ps = s->graphics->GetShader(PS, "Flat", "");
    s->queries.resize(BOXES);
    // Query names are created once, one per box, so the timed frame only reuses them.
    s->genQueries((GLsizei)BOXES, s->queries.data());
    return s;
}

}

int main(int argc, char** argv)
{
    // One rasteriser thread, as the engine's buffer draws on one thread.
    setenv("LP_NUM_THREADS", "1", 1);
    // The environment variable has to be set before this call, because llvmpipe picks its thread
    // count while the context is being created.
    Setup* s = MakeSetup();
    // Receives the counts from both sides. Using the result in the final printf also keeps the
    // visibility work from being optimised away.
    auto hidden = std::make_shared<unsigned>(0);
    PairList pairs = {
        {"frame", [=]() {
             return BenchPair{"occlusion frame 5k tris 10k boxes", 1,
                              [=]() {
                                  OcclusionBuffer* buffer = s->buffer;
                                  // The order below is fixed: clear the last frame, queue the
                                  // triangles, rasterise them, build the pyramid from the finished
                                  // depth, and only then test boxes. Testing earlier would compare
                                  // against stale or incomplete depth.
                                  buffer->Clear();
                                  buffer->SetCullMode(CULL_NONE);
                                  // Vertices are already in world space, hence the identity
                                  // transform. They are tightly packed, so the stride is one
                                  // Vector3, and the count is in vertices: 15,000 for 5,000
                                  // triangles.
                                  buffer->AddTriangles(Matrix3x4::IDENTITY, s->triangles.data(), sizeof(Vector3), 0,
                                                       (unsigned)s->triangles.size());
                                  buffer->DrawTriangles();
                                  buffer->BuildDepthHierarchy();
                                  unsigned count = 0;
                                  for (const BoundingBox& box : s->boxes)
                                      count += buffer->IsVisible(box) ? 0 : 1;
                                  *hidden = count;
                              },
                              [=]() {
                                  Graphics* graphics = s->graphics;
                                  graphics->BeginFrame();
                                  graphics->SetRenderTarget(0, s->target);
                                  graphics->SetDepthStencil(s->depth);
                                  graphics->SetViewport(IntRect(0, 0, WIDTH, HEIGHT));
                                  graphics->Clear(CLEAR_DEPTH);
                                  // Only depth matters in this comparison, so colour output is
                                  // masked for both the occluders and the boxes.
                                  graphics->SetColorWrite(false);
                                  graphics->SetCullMode(CULL_NONE);
                                  graphics->SetDepthTest(CMP_LESS);
                                  graphics->SetDepthWrite(true);
                                  graphics->SetShaders(s->vs, s->ps);
                                  s->occluders->Draw(graphics);
                                  // Boxes are tested against the occluders alone. With depth
                                  // writes left on, an early box could hide a later one and the
                                  // count would depend on box order.
                                  graphics->SetDepthWrite(false);
                                  for (unsigned i = 0; i < BOXES; ++i)
                                  {
                                      // Selects the 12 triangles of one box; box 2, for example,
                                      // covers vertices 72 to 107. Each box needs its own draw
                                      // because a query counts samples over everything drawn
                                      // between begin and end.
                                      s->boxGeometry->SetDrawRange(TRIANGLE_LIST, 0, 0, i * 36, 36);
                                      s->beginQuery(0x8914, s->queries[i]);
                                      s->boxGeometry->Draw(graphics);
                                      s->endQuery(0x8914);
                                  }
                                  unsigned count = 0;
                                  // Results are read in a second loop, after every box has been
                                  // submitted, so waiting for an answer does not hold up the
                                  // remaining draws. Zero samples means the box is hidden.
                                  for (unsigned i = 0; i < BOXES; ++i)
                                  {
                                      GLuint samples = 0;
                                      s->getQueryObjectuiv(s->queries[i], 0x8866, &samples);
                                      count += samples ? 0 : 1;
                                  }
                                  // Restores the colour mask, so the state set for this depth-only
                                  // frame does not leak into later drawing.
                                  graphics->SetColorWrite(true);
                                  graphics->EndFrame();
                                  *hidden += count;
                              },
                              "llvmpipe depth draw + occlusion queries"};
         }},
    };
    int result = RunPairs(argc, argv, pairs);
    printf("hidden boxes (last runs summed): %u\n", *hidden);
    return result;
}
