// Per frame, a 10k-vertex, 64-bone animated model with two states (lerp and additive, weight 0.5 each) and three
// morphs over all vertices with weights changing every frame: AddTime, UpdateAnimation, UpdateMorphs, UpdateSkinning
// and the draw through the GPU-skinning shaders to glFinish. Prints "ns per frame" for anim_model_bench.py, then the
// same without the draw.
//
//   rudi3r_anim_model_bench [FRAMES]

#include "gl_host.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/Geometry.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/IndexBuffer.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/VertexBuffer.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Graphics/WindowRecord.h"

#include "gl_loader.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Rudi3R;

namespace
{

// Times a skinned and morphed model frame by frame and prints the mean, first with drawing and
// then without. After the GL host and the engine have started, main builds the mesh with MakeModel
// and two clips with MakeAnimation, then hands each frame to one lambda. That lambda moves the
// animation times and morph weights on before it updates the model, and draws from the batch only
// after the update, so that the draw uses this frame's pose. The GL context has to exist before
// the graphics device is set up on it.
const unsigned VERTICES = 10000;
const unsigned BONES = 64;
const unsigned MORPHS = 3;
const float LENGTH = 2.0f;

/// Position, colour, blend weights, blend indices: 36 bytes.
struct SkinVertex
{
    // The members must keep the order and sizes of the elements named in the mask given to
    // SetSize, since the vertices are handed to SetData as raw bytes.
    float position[3];
    unsigned char color[4];
    float weights[4];
    unsigned char indices[4];
};

SharedPtr<Model> MakeModel(Context* context)
{
    std::vector<SkinVertex> vertices(VERTICES);
    for (unsigned v = 0; v < VERTICES; ++v)
    {
        // The vertices form a grid of 100 by 100 from -1 to 0.98 on both axes. Vertex 250 is
        // column 50 of row 2, so x is 0.5, y is 0.02 and its position is (0, -0.96).
        SkinVertex& s = vertices[v];
        float x = (float)(v % 100) / 100.0f, y = (float)(v / 100) / 100.0f;
        s.position[0] = x * 2.0f - 1.0f;
        s.position[1] = y * 2.0f - 1.0f;
        s.position[2] = 0.0f;
        memset(s.color, 255, 4);
        // Neighbouring vertices share bones, so the skinned triangles stay small, as on a real mesh.
        unsigned bone = (v % 100) * (BONES - 2) / 99;
        // The four influences alternate between two adjacent bones, giving each half of the total
        // weight of 1. The last column gets bone 62 and so also 63, the highest index there is,
        // which is why the column is scaled by BONES - 2.
        for (unsigned k = 0; k < 4; ++k)
        {
            s.indices[k] = (unsigned char)(bone + k % 2);
            s.weights[k] = 0.25f;
        }
    }
    std::vector<unsigned short> indices;
    // Each triangle joins a vertex, its right neighbour and the vertex one row on. Stepping by two
    // starts in even columns, so v + 1 never wraps into the next row. The last v is 9898, which
    // makes 9998 the highest index, within the buffer and within 16 bits.
    for (unsigned v = 0; v + 101 < VERTICES; v += 2)
    {
        for (unsigned i : {v, v + 1, v + 100})
            indices.push_back((unsigned short)i);
    }

    SharedPtr<VertexBuffer> vb(new VertexBuffer(context));
    vb->SetShadowed(true);
    vb->SetSize(VERTICES, MASK_POSITION | MASK_COLOR | MASK_BLENDWEIGHTS | MASK_BLENDINDICES);
    vb->SetData(vertices.data());
    SharedPtr<IndexBuffer> ib(new IndexBuffer(context));
    ib->SetShadowed(true);
    ib->SetSize((unsigned)indices.size(), false);
    ib->SetData(indices.data());

    SharedPtr<Model> model(new Model(context));
    Vector<SharedPtr<VertexBuffer>> vbs;
    vbs.Push(vb);
    model->SetVertexBuffers(vbs, PODVector<unsigned>{0}, PODVector<unsigned>{VERTICES});
    Vector<SharedPtr<IndexBuffer>> ibs;
    ibs.Push(ib);
    model->SetIndexBuffers(ibs);
    model->SetNumGeometries(1);
    SharedPtr<Geometry> geometry(new Geometry(context));
    geometry->SetVertexBuffer(0, vb);
    geometry->SetIndexBuffer(ib);
    geometry->SetDrawRange(TRIANGLE_LIST, 0, (unsigned)indices.size());
    model->SetGeometry(0, 0, geometry);
    // Set by hand, wider than the grid to leave room for bones and morphs to move vertices.
    model->SetBoundingBox(BoundingBox(-2.0f, 2.0f));

    Skeleton skeleton;
    // Each bone sits 0.01 along x from its parent, and its offset matrix takes that total away
    // again: bone 5 rests at 0.05 and has an offset of -0.05. In the rest pose the two cancel out
    // and the vertices stay where they are.
    for (unsigned i = 0; i < BONES; ++i)
    {
        Bone bone;
        bone.name_ = "Bone" + String(i);
        bone.nameHash_ = bone.name_;
        bone.parentIndex_ = i ? i - 1 : 0;
        bone.initialPosition_ = i ? Vector3(0.01f, 0, 0) : Vector3::ZERO;
        bone.offsetMatrix_ = Matrix3x4(Vector3(-0.01f * i, 0, 0), Quaternion::IDENTITY, Vector3::ONE);
        skeleton.GetModifiableBones().Push(bone);
    }
    skeleton.SetRootBoneIndex(0);
    model->SetSkeleton(skeleton);

    Vector<ModelMorph> morphs(MORPHS);
    for (unsigned m = 0; m < MORPHS; ++m)
    {
        morphs[m].name_ = "Morph" + String(m);
        morphs[m].nameHash_ = morphs[m].name_;
        VertexBufferMorph data;
        data.elementMask_ = MASK_POSITION;
        data.vertexCount_ = VERTICES;
        data.dataSize_ = VERTICES * 16;
        data.morphData_ = new unsigned char[data.dataSize_];
        // A record is 16 bytes, the vertex index in the first 4 and the position delta in the
        // other 12, which dataSize_ has to match. Vertex 9 starts at byte 144 and, in the second
        // morph, moves by (0.002, 0.004, 0).
        for (unsigned v = 0; v < VERTICES; ++v)
        {
            float delta[3] = {0.001f * (m + 1), 0.002f * (float)(v % 7), 0.0f};
            memcpy(data.morphData_.Get() + v * 16, &v, 4);
            memcpy(data.morphData_.Get() + v * 16 + 4, delta, 12);
        }
        // Key 0 is the index of the model's only vertex buffer.
        morphs[m].buffers_[0] = data;
    }
    model->SetMorphs(morphs);
    return model;
}

// The seed shifts which pose falls on which key, so two clips made with different seeds disagree
// and blending them has an effect. For bone 1 at key 2 the rotation angle is 6 with seed 0 and 15
// with seed 3.
SharedPtr<Animation> MakeAnimation(Context* context, const char* name, unsigned seed)
{
    SharedPtr<Animation> animation(new Animation(context));
    animation->SetName(name);
    animation->SetLength(LENGTH);
    for (unsigned i = 0; i < BONES; ++i)
    {
        AnimationTrack* track = animation->CreateTrack("Bone" + String(i));
        track->channelMask_ = CHANNEL_POSITION | CHANNEL_ROTATION | CHANNEL_SCALE;
        for (unsigned k = 0; k < 5; ++k)
        {
            AnimationKeyFrame frame;
            // Five keys at 0, 0.5, 1, 1.5 and 2 seconds, the last exactly at the end of the clip.
            frame.time_ = LENGTH * k / 4.0f;
            frame.position_ = Vector3(0.01f, 0.001f * ((i + k + seed) % 5), 0);
            frame.rotation_ = Quaternion(3.0f * ((i * 7 + k * 3 + seed) % 11), Vector3(0.3f, 0.5f, 0.8f).Normalized());
            frame.scale_ = Vector3::ONE * (1.0f + 0.01f * (k % 3));
            track->AddKeyFrame(frame);
        }
    }
    return animation;
}

}

int main(int argc, char** argv)
{
    unsigned frames = argc > 1 ? (unsigned)atoi(argv[1]) : 500;
    GLHostOptions options;
    options.egl = true;
    GLHost host;
    if (!host.Create(options))
    {
        fprintf(stderr, "no GL context: %s\n", host.Error().c_str());
        return 1;
    }
    SharedPtr<Context> context(new Context());
    SharedPtr<Graphics> graphics(new Graphics(context));
    context->RegisterSubsystem(graphics);
    context->RegisterSubsystem(new FileSystem(context));
    ResourceCache* cache = new ResourceCache(context);
    context->RegisterSubsystem(cache);
    cache->AddResourceDir(SHADER_FIXTURES, 0);
    // The window belongs to the host, so its size is written into the engine's window record by
    // hand. That happens between the two SetMode calls, and the second asks for the same size.
    graphics->SetExternalWindow((void*)1);
    graphics->SetMode(0, 0);
    graphics->GetWindow()->width_ = options.width;
    graphics->GetWindow()->height_ = options.height;
    if (!graphics->SetMode(options.width, options.height))
        return 1;
    RegisterSceneLibrary(context);

    SharedPtr<Rudi3R::Scene> scene(new Rudi3R::Scene(context));
    scene->CreateComponent<Octree>();
    AnimatedModel* model = scene->CreateChild("Figure")->CreateComponent<AnimatedModel>();
    model->SetModel(MakeModel(context));
    AnimationState* lerp = model->AddAnimationState(MakeAnimation(context, "a", 0));
    AnimationState* additive = model->AddAnimationState(MakeAnimation(context, "b", 3));
    lerp->SetWeight(0.5f);
    lerp->SetLooped(true);
    additive->SetWeight(0.5f);
    additive->SetLooped(true);
    additive->SetBlendMode(ABM_ADDITIVE);
    additive->SetLayer(1);

    SharedPtr<Texture2D> target(new Texture2D(context));
    target->SetSize(256, 256, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    ShaderVariation* vs = graphics->GetShader(VS, "Skin", "");
    ShaderVariation* ps = graphics->GetShader(PS, "Skin", "");

    // The number n drives only the morph weights and the frame number; the animation times move on
    // by a fixed step with each call, whatever n is.
    auto frame = [&](unsigned n, bool draw) {
        lerp->AddTime(1.0f / 60.0f);
        additive->AddTime(1.0f / 60.0f);
        // The weights swing between 0.1 and 0.9 and never reach zero, so no morph drops out of a
        // frame; adding m puts the three out of step.
        for (unsigned m = 0; m < MORPHS; ++m)
            model->SetMorphWeight(m, 0.5f + 0.4f * sinf(0.1f * n + m));
        FrameInfo info;
        info.frameNumber_ = n;
        info.timeStep_ = 1.0f / 60.0f;
        // No renderer is created here to drive the updates, so both are called directly, after the
        // new times and weights are in place.
        model->Update(info);
        model->UpdateGeometry(info);
        if (!draw)
            return;
        graphics->BeginFrame();
        graphics->SetRenderTarget(0, target);
        graphics->SetDepthStencil((RenderSurface*)nullptr);
        graphics->SetViewport(IntRect(0, 0, 256, 256));
        graphics->Clear(CLEAR_COLOR, Color::BLACK);
        graphics->SetCullMode(CULL_NONE);
        graphics->SetDepthTest(CMP_ALWAYS);
        graphics->SetShaders(vs, ps);
        const SourceBatch& batch = model->GetBatches()[0];
        // The count is in floats, 12 for each 3x4 matrix, so 64 transforms make 768.
        graphics->SetShaderParameter(VSP_SKINMATRICES, batch.worldTransform_->Data(), 12 * batch.numWorldTransforms_);
        batch.geometry_->Draw(graphics);
        graphics->EndFrame();
        // Waits until GL has carried out the frame; without it the clock would cover little more
        // than handing over the commands.
        glFinish();
    };
    // These frames are not timed, so first-use costs of the draw stay out of the figures.
    for (unsigned n = 0; n < 20; ++n)
        frame(n, true);
    // With the draw, then the CPU side alone (animation, skinning, morphs with their uploads).
    for (bool draw : {true, false})
    {
        // Both passes start again at frame number 20 and so repeat the same morph weights, while
        // the animation times run on from the first pass. In the second pass nothing waits for GL,
        // so uploads count only for the time their calls take.
        auto start = std::chrono::steady_clock::now();
        for (unsigned n = 0; n < frames; ++n)
            frame(20 + n, draw);
        double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / frames;
        printf("%.1f ns per frame%s\n", ns, draw ? "" : " without the draw");
    }
    return 0;
}
