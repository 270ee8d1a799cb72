// gfxprobe occlusion: the software occlusion buffer beside Mesa. Occluders (camera-facing quads wider than the view
// at three depths, and a triangle through the near plane) go into a 256x144 occlusion buffer and, as clip-space
// vertices from the camera's OpenGL projection, into a 256x144 depth target drawn with depth test LESS; window depth
// from that projection equals the buffer's z / w. The two depth images go to --out DIR as occl_engine.bin (int32,
// top row first) and occl_gl.bin (float, bottom row first). Then 2,000 seeded boxes at least a unit away from every
// occluder: the buffer's IsVisible beside a GL_SAMPLES_PASSED query of the box drawn after the occluders (depth test
// LESS, no depth writes), one line per box.

#include "gfxprobe.h"
#include "occlusion_fixtures.h"

#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/OcclusionBuffer.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/Scene/Scene.h"

#include <GL/gl.h>

#include <cstdio>
#include <random>
#include <vector>

using namespace Rudi3R;

namespace
{

const int BUFFER_WIDTH = 256;
const int BUFFER_HEIGHT = 144;
const GLenum SAMPLES_PASSED = 0x8914;
const GLenum QUERY_RESULT = 0x8866;

struct QueryCalls
{
    void (*genQueries)(GLsizei, GLuint*);
    void (*beginQuery)(GLenum, GLuint);
    void (*endQuery)(GLenum);
    void (*getQueryObjectuiv)(GLuint, GLenum, GLuint*);
    void (*readPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
};

}

bool BeginFlatDepthPass(Probe& probe, int width, int height, SharedPtr<Texture2D>& target,
                        SharedPtr<Texture2D>& depth)
{
    Graphics* graphics = probe.graphics;
    target = new Texture2D(probe.context);
    target->SetSize(width, height, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    depth = new Texture2D(probe.context);
    depth->SetSize(width, height, Graphics::GetReadableDepthFormat(), TEXTURE_DEPTHSTENCIL);
    ShaderVariation* vs = graphics->GetShader(VS, "Flat", "");
    ShaderVariation* ps = graphics->GetShader(PS, "Flat", "");
    if (!graphics->BeginFrame())
        return false;
    graphics->SetRenderTarget(0, target);
    graphics->SetDepthStencil(depth);
    graphics->SetViewport(IntRect(0, 0, width, height));
    graphics->Clear(CLEAR_COLOR | CLEAR_DEPTH, Color(0.0f, 0.0f, 0.0f, 1.0f), 1.0f);
    graphics->SetCullMode(CULL_NONE);
    graphics->SetDepthTest(CMP_LESS);
    graphics->SetDepthWrite(true);
    graphics->SetShaders(vs, ps);
    graphics->SetShaderParameter(PSP_MATDIFFCOLOR, Color(1.0f, 1.0f, 1.0f, 1.0f));
    return true;
}

int Occlusion(Probe& probe)
{
    Context* context = probe.context;
    if (!AddResourceCache(probe, SHADER_FIXTURES) || !StartDevice(probe))
        return 1;
    Graphics* graphics = probe.graphics;
    QueryCalls gl{(void (*)(GLsizei, GLuint*))probe.host.GetProc("glGenQueries"),
                  (void (*)(GLenum, GLuint))probe.host.GetProc("glBeginQuery"),
                  (void (*)(GLenum))probe.host.GetProc("glEndQuery"),
                  (void (*)(GLuint, GLenum, GLuint*))probe.host.GetProc("glGetQueryObjectuiv"),
                  (void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*))probe.host.GetProc("glReadPixels")};
    if (!gl.genQueries || !gl.beginQuery || !gl.endQuery || !gl.getQueryObjectuiv || !gl.readPixels)
        return 1;

    RegisterSceneLibrary(context);
    Camera::RegisterObject(context);
    SharedPtr<Rudi3R::Scene> scene(new Rudi3R::Scene(context));
    Node* cameraNode = scene->CreateChild();
    cameraNode->SetPosition(Vector3(0.3f, -0.2f, 0.1f));
    cameraNode->SetRotation(Quaternion(4.0f, -7.0f, 3.0f));
    Camera* camera = cameraNode->CreateComponent<Camera>();
    camera->SetNearClip(1.0f);
    camera->SetFarClip(80.0f);
    camera->SetFov(60.0f);
    camera->SetAspectRatio((float)BUFFER_WIDTH / BUFFER_HEIGHT);
    const Matrix3x4& toWorld = cameraNode->GetWorldTransform();

    // Occluders in view space: three quads wider than the view, and a triangle from in front of the near plane.
    const float quadDepths[] = {12.0f, 20.0f, 35.0f};
    const float quadExtents[][4] = {{-30, -2, -30, 3}, {-4, 30, -30, 30}, {-90, 90, -90, -4}};
    std::vector<Vector3> occluders;
    for (int q = 0; q < 3; ++q)
    {
        float z = quadDepths[q];
        const float* e = quadExtents[q];
        Vector3 a(e[0], e[2], z), b(e[1], e[2], z), c(e[1], e[3], z), d(e[0], e[3], z);
        occluders.insert(occluders.end(), {toWorld * a, toWorld * b, toWorld * c, toWorld * a, toWorld * c, toWorld * d});
    }
    occluders.insert(occluders.end(), {toWorld * Vector3(-1.0f, 0.5f, 0.3f), toWorld * Vector3(6.0f, -5.0f, 8.0f),
                                       toWorld * Vector3(-7.0f, -4.0f, 8.0f)});

    SharedPtr<OcclusionBuffer> buffer(new OcclusionBuffer(context));
    buffer->SetSize(BUFFER_WIDTH, BUFFER_HEIGHT, false);
    buffer->SetView(camera);
    buffer->Clear();
    buffer->SetCullMode(CULL_NONE);
    buffer->AddTriangles(Matrix3x4::IDENTITY, occluders.data(), sizeof(Vector3), 0, (unsigned)occluders.size());
    buffer->DrawTriangles();
    buffer->BuildDepthHierarchy();
    printf("probe: triangles %u\n", buffer->GetNumTriangles());
    std::string out = probe.options.out.empty() ? std::string(".") : probe.options.out;
    if (!WriteBytes(out + "/occl_engine.bin", buffer->GetBuffer(), BUFFER_WIDTH * BUFFER_HEIGHT * sizeof(int)))
        return 1;

    // The same triangles through GL.
    Matrix4 viewProj = camera->GetProjection(true) * camera->GetView();
    SharedPtr<Texture2D> target, depth;
    if (!BeginFlatDepthPass(probe, BUFFER_WIDTH, BUFFER_HEIGHT, target, depth))
        return 1;
    ClipGeometry(context, occluders, viewProj)->Draw(graphics);
    std::vector<float> glDepth(BUFFER_WIDTH * BUFFER_HEIGHT);
    gl.readPixels(0, 0, BUFFER_WIDTH, BUFFER_HEIGHT, GL_DEPTH_COMPONENT, GL_FLOAT, glDepth.data());
    if (!WriteBytes(out + "/occl_gl.bin", glDepth.data(), glDepth.size() * sizeof(float)))
        return 1;

    // Boxes beyond the near-plane triangle and at least a unit off every quad's depth.
    std::mt19937 random(23);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<BoundingBox> boxes;
    std::vector<Vector3> boxTriangles;
    while (boxes.size() < 2000)
    {
        float z = 10.0f + unit(random) * 60.0f;
        float halfHeight = z * 0.577f;
        Vector3 centre((unit(random) * 2.0f - 1.0f) * halfHeight * 1.8f, (unit(random) * 2.0f - 1.0f) * halfHeight, z);
        Vector3 half(0.1f + unit(random) * 1.5f, 0.1f + unit(random) * 1.5f, 0.1f + unit(random) * 1.5f);
        bool nearQuad = false;
        for (float qz : quadDepths)
            nearQuad |= centre.z_ - half.z_ - 1.0f < qz && centre.z_ + half.z_ + 1.0f > qz;
        if (nearQuad || centre.z_ - half.z_ < 9.0f)
            continue;
        BoundingBox box(centre - half, centre + half);
        boxes.push_back(box.Transformed(toWorld));
        BoxTriangles(boxes.back(), boxTriangles);
    }
    SharedPtr<Geometry> boxGeometry = ClipGeometry(context, boxTriangles, viewProj);
    graphics->SetDepthWrite(false);
    std::vector<GLuint> queries(boxes.size());
    gl.genQueries((GLsizei)queries.size(), queries.data());
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        boxGeometry->SetDrawRange(TRIANGLE_LIST, 0, 0, (unsigned)i * 36, 36);
        gl.beginQuery(SAMPLES_PASSED, queries[i]);
        boxGeometry->Draw(graphics);
        gl.endQuery(SAMPLES_PASSED);
    }
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        GLuint samples = 0;
        gl.getQueryObjectuiv(queries[i], QUERY_RESULT, &samples);
        printf("probe: box %zu visible %d samples %u\n", i, buffer->IsVisible(boxes[i]) ? 1 : 0, samples);
    }
    graphics->EndFrame();
    graphics->ResetRenderTargets();
    graphics->SetShaders(nullptr, nullptr);
    context->RemoveSubsystem(ResourceCache::GetTypeStatic());
    return 0;
}
