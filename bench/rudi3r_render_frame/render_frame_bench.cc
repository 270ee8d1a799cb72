// A frame of 1,000 boxes in 4 lit materials (a zone's ambient and one directional light) at 640x480, drawn by the
// engine the whole way (octree update, View::Define, Update and Render through the forward path, the boxes grouped and
// instanced) beside a naive GL program with its own equivalent shader that sets the program, the render states, the
// vertex layout and every uniform for each box and draws it alone. Both clear, draw and finish with glFinish; the
// figure per side is the median frame of 300 interleaved rounds by default, the ratio the naive frame's time over
// ours (the goal is at least 1.0).

#include "box_geometry.h"
#include "pairs.h"
#include "rudi3r_start.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/WorkQueue.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/View.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/WindowRecord.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include "gl_loader.h"

#include <cstdio>
#include <cstring>
#include <vector>

using namespace Rudi3R;
using namespace bench_pairs;

namespace
{

const unsigned NUM_BOXES = 1000;
const unsigned NUM_MATERIALS = 4;
const int WIDTH = 640;
const int HEIGHT = 480;
const Color AMBIENT(0.2f, 0.2f, 0.2f);
const Vector3 LIGHT_DIRECTION(0.3f, -0.5f, 0.8f);

const char* const NAIVE_VS = R"(#version 150
in vec3 iPos;
in vec3 iNormal;
uniform mat4 uModel;
uniform mat4 uViewProj;
out vec3 vNormal;
void main()
{
    vec4 world = uModel * vec4(iPos, 1.0);
    vNormal = mat3(uModel) * iNormal;
    gl_Position = uViewProj * world;
}
)";

const char* const NAIVE_PS = R"(#version 150
in vec3 vNormal;
uniform vec4 uDiffuse;
uniform vec3 uAmbient;
uniform vec3 uToLight;
uniform vec3 uLightColor;
out vec4 fragColor;
void main()
{
    float lambert = max(dot(normalize(vNormal), uToLight), 0.0);
    fragColor = vec4(uDiffuse.rgb * (uAmbient + uLightColor * lambert), uDiffuse.a);
}
)";

struct Frame : Rudi3RStart
{
    SharedPtr<Scene> scene;
    Octree* octree = nullptr;
    Camera* camera = nullptr;
    SharedPtr<Viewport> viewport;
    SharedPtr<View> view;
    SharedPtr<Geometry> geometry;
    std::vector<Matrix4> models;
    std::vector<Vector4> colours;
    Matrix4 viewProj;
    // The naive side's program, uniform locations and vertex array.
    GLuint program = 0;
    GLint uModel = -1, uViewProj = -1, uDiffuse = -1, uAmbient = -1, uToLight = -1, uLightColor = -1;
    GLuint vertexArray = 0;
};

GLuint Compile(GLenum type, const char* source)
{
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

/// 40 x 25 turned boxes facing a camera, materials interleaved so that only batching brings them together.
void BuildScene(Frame* frame)
{
    Context* context = frame->context;
    Scene* scene = frame->scene = new Scene(context);
    frame->octree = scene->CreateComponent<Octree>();
    Zone* zone = scene->CreateChild("zone")->CreateComponent<Zone>();
    zone->SetBoundingBox(BoundingBox(-1000.0f, 1000.0f));
    zone->SetAmbientColor(AMBIENT);
    Node* lightNode = scene->CreateChild("light");
    lightNode->SetDirection(LIGHT_DIRECTION);
    lightNode->CreateComponent<Light>()->SetLightType(LIGHT_DIRECTIONAL);
    Node* cameraNode = scene->CreateChild("camera");
    cameraNode->SetPosition(Vector3(0.0f, 0.0f, -45.0f));
    frame->camera = cameraNode->CreateComponent<Camera>();
    frame->camera->SetFarClip(200.0f);

    frame->geometry = R3DFrame::MakeBoxGeometry(context);
    SharedPtr<Model> model(new Model(context));
    model->SetNumGeometries(1);
    model->SetGeometry(0, 0, frame->geometry);
    model->SetBoundingBox(BoundingBox(-0.5f, 0.5f));
    Technique* technique = context->GetSubsystem<ResourceCache>()->GetResource<Technique>("Techniques/NoTexture.xml");
    Vector<SharedPtr<Material>> materials;
    for (unsigned m = 0; m < NUM_MATERIALS; ++m)
    {
        SharedPtr<Material> material(new Material(context));
        material->SetTechnique(0, technique);
        Vector4 colour(0.3f + 0.2f * (float)m, 0.8f - 0.15f * (float)m, 0.5f, 1.0f);
        material->SetShaderParameter("MatDiffColor", colour);
        materials.Push(material);
        frame->colours.push_back(colour);
    }
    for (unsigned i = 0; i < NUM_BOXES; ++i)
    {
        Node* node = scene->CreateChild("box");
        node->SetTransform(Vector3(-31.2f + 1.6f * (float)(i % 40), -19.2f + 1.6f * (float)(i / 40), 0.0f),
                           Quaternion(15.0f * (float)i, Vector3::UP));
        StaticModel* box = node->CreateComponent<StaticModel>();
        box->SetModel(model);
        box->SetMaterial(materials[i % NUM_MATERIALS]);
        // The naive side's column-major model matrix.
        frame->models.push_back(node->GetWorldTransform().ToMatrix4().Transpose());
    }
    frame->viewport = new Viewport(context, scene, frame->camera);
    frame->viewport->SetRenderPath(context->GetSubsystem<ResourceCache>()->GetResource<XMLFile>(
        "RenderPaths/Forward.xml"));
    frame->view = new View(context);
}

void DrawOurs(Frame* frame)
{
    Graphics* graphics = frame->graphics;
    Renderer* renderer = frame->renderer;
    renderer->Update(1.0f / 30.0f);
    graphics->BeginFrame();
    frame->view->Define(nullptr, frame->viewport);
    FrameInfo info = renderer->GetFrameInfo();
    info.camera_ = frame->camera;
    info.viewSize_ = frame->view->GetViewSize();
    frame->octree->Update(info);
    frame->view->Update(info);
    renderer->PrepareViewRender();
    frame->view->Render();
    graphics->EndFrame();
    glFinish();
}

void MakeNaive(Frame* frame)
{
    GLuint program = frame->program = glCreateProgram();
    glAttachShader(program, Compile(GL_VERTEX_SHADER, NAIVE_VS));
    glAttachShader(program, Compile(GL_FRAGMENT_SHADER, NAIVE_PS));
    glBindAttribLocation(program, 0, "iPos");
    glBindAttribLocation(program, 1, "iNormal");
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        fprintf(stderr, "the naive program did not link\n");
        exit(1);
    }
    frame->uModel = glGetUniformLocation(program, "uModel");
    frame->uViewProj = glGetUniformLocation(program, "uViewProj");
    frame->uDiffuse = glGetUniformLocation(program, "uDiffuse");
    frame->uAmbient = glGetUniformLocation(program, "uAmbient");
    frame->uToLight = glGetUniformLocation(program, "uToLight");
    frame->uLightColor = glGetUniformLocation(program, "uLightColor");
    glGenVertexArrays(1, &frame->vertexArray);
    // The same projection the engine's camera builds, in GL's column order.
    frame->viewProj = (frame->camera->GetProjection() * frame->camera->GetView().ToMatrix4()).Transpose();
}

// Every state and uniform of every draw set again, as a program without a state cache, batching or instancing does.
void DrawNaive(Frame* frame)
{
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, WIDTH, HEIGHT);
    glDepthMask(GL_TRUE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    Vector3 toLight = -LIGHT_DIRECTION.Normalized();
    GLuint vertexBuffer = frame->geometry->GetVertexBuffer(0)->GetGPUObjectName();
    GLuint indexBuffer = frame->geometry->GetIndexBuffer()->GetGPUObjectName();
    for (unsigned i = 0; i < NUM_BOXES; ++i)
    {
        glUseProgram(frame->program);
        glUniformMatrix4fv(frame->uModel, 1, GL_FALSE, frame->models[i].Data());
        glUniformMatrix4fv(frame->uViewProj, 1, GL_FALSE, frame->viewProj.Data());
        glUniform4fv(frame->uDiffuse, 1, frame->colours[i % NUM_MATERIALS].Data());
        glUniform3fv(frame->uAmbient, 1, AMBIENT.Data());
        glUniform3fv(frame->uToLight, 1, toLight.Data());
        const float white[3] = {1.0f, 1.0f, 1.0f};
        glUniform3fv(frame->uLightColor, 1, white);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_FRONT);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glBindVertexArray(frame->vertexArray);
        glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<const void*>(12));
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
        glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
    }
    glBindVertexArray(0);
    glFinish();
}

/// Pixels not left at the clear colour: both sides must draw the same boxes for the ratio to mean anything.
unsigned CoveredPixels()
{
    std::vector<unsigned char> pixels(WIDTH * HEIGHT * 4);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadPixels(0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    unsigned covered = 0;
    for (size_t i = 0; i < pixels.size(); i += 4)
        covered += pixels[i] | pixels[i + 1] | pixels[i + 2] ? 1 : 0;
    return covered;
}

Frame* SharedFrame()
{
    static Frame* frame = nullptr;
    if (!frame)
    {
        frame = new Frame();
        StartRudi3R(*frame, {RUDI3R_ASSETS}, WIDTH, HEIGHT);
        BuildScene(frame);
        DrawOurs(frame);
        unsigned ours = CoveredPixels();
        MakeNaive(frame);
        DrawNaive(frame);
        unsigned naive = CoveredPixels();
        frame->graphics->ResetCachedState();
        printf("pixels covered by the boxes: ours %u, naive %u\n", ours, naive);
    }
    return frame;
}

BenchPair FramePair()
{
    Frame* frame = SharedFrame();
    BenchPair pair;
    pair.name = "frame, 1000 boxes, 4 materials";
    pair.ops = 1;
    pair.ours = [frame] { DrawOurs(frame); };
    pair.anchor = [frame] {
        DrawNaive(frame);
        // The raw program changed what the device believes is bound and set: make it forget.
        frame->graphics->ResetCachedState();
    };
    pair.anchorName = "naive GL, one draw per box";
    return pair;
}

}

int main(int argc, char** argv)
{
    // A fixed number of rasteriser threads keeps runs comparable on a shared machine.
    setenv("LP_NUM_THREADS", "2", 0);
    std::vector<char*> args(argv, argv + argc);
    char rounds[] = "--rounds";
    char count[] = "300";
    if (argc == 1)
    {
        args.push_back(rounds);
        args.push_back(count);
    }
    return RunPairs((int)args.size(), args.data(), {{"frame", FramePair}});
}
