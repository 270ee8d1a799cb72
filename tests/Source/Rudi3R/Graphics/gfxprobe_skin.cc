// gfxprobe skin: animated models posed by their animation states, skinned on the GPU and on the CPU.
//
//   gfxprobe skin draw DIR MODEL ANIM [--out DIR]
//                                        poses MODEL (from the folder DIR) with ANIM at weight 1 and time 0, prints
//                                        the skin matrices and draws every batch on a 256x256 target through the
//                                        fixtures' "Skin" shaders fed "SkinMatrices"; writes DIR/skin.rgba
//   gfxprobe skin pose DIR MODEL LERP ADDITIVE
//                                        two states at weight 0.5 (LERP on layer 0, ADDITIVE on layer 1); each line of
//                                        standard input is "timeLerp timeAdditive" and one weight per bone for each
//                                        state (in bone order); prints the skin matrices after each line

#include "gfxprobe.h"

#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

using namespace Rudi3R;

namespace
{

const int SKIN_SIZE = 256;

void PrintSkinMatrices(AnimatedModel* model)
{
    const PODVector<Matrix3x4>& skin = model->GetSkinMatrices();
    for (unsigned i = 0; i < skin.Size(); ++i)
    {
        printf("probe: skin %u", i);
        for (unsigned k = 0; k < 12; ++k)
            printf(" %.9g", skin[i].Data()[k]);
        printf("\n");
    }
}

/// A scene with one node holding the animated model of the folder's file; null when it does not load.
AnimatedModel* LoadSkinnedModel(Probe& probe, SharedPtr<Rudi3R::Scene>& scene, const std::string& folder,
                         const std::string& name)
{
    ResourceCache* cache = probe.context->GetSubsystem<ResourceCache>();
    if (!cache || !cache->AddResourceDir(folder.c_str(), 1))
        return nullptr;
    Model* model = cache->GetResource<Model>(name.c_str());
    if (!model)
        return nullptr;
    RegisterSceneLibrary(probe.context);
    scene = new Rudi3R::Scene(probe.context);
    scene->CreateComponent<Octree>();
    AnimatedModel* drawable = scene->CreateChild("Figure")->CreateComponent<AnimatedModel>();
    drawable->SetModel(model);
    return drawable;
}

AnimationState* AddState(AnimatedModel* model, const std::string& name, float weight)
{
    ResourceCache* cache = model->GetSubsystem<ResourceCache>();
    Animation* animation = cache->GetResource<Animation>(name.c_str());
    AnimationState* state = model->AddAnimationState(animation);
    if (state)
        state->SetWeight(weight);
    return state;
}

void Pose(AnimatedModel* model)
{
    FrameInfo frame;
    model->Update(frame);
    model->UpdateGeometry(frame);
}

int SkinDraw(Probe& probe)
{
    const std::vector<std::string>& args = probe.options.args;
    if (args.size() != 4 || !AddResourceCache(probe, SHADER_FIXTURES) || !StartDevice(probe))
        return 2;
    SharedPtr<Rudi3R::Scene> scene;
    AnimatedModel* model = LoadSkinnedModel(probe, scene, args[1], args[2]);
    if (!model || !AddState(model, args[3], 1.0f))
        return 1;
    Pose(model);
    PrintSkinMatrices(model);

    Graphics* graphics = probe.graphics;
    SharedPtr<Texture2D> target(new Texture2D(probe.context));
    target->SetSize(SKIN_SIZE, SKIN_SIZE, Graphics::GetRGBAFormat(), TEXTURE_RENDERTARGET);
    ShaderVariation* vs = graphics->GetShader(VS, "Skin", "");
    ShaderVariation* ps = graphics->GetShader(PS, "Skin", "");
    if (!graphics->BeginFrame())
        return 1;
    graphics->SetRenderTarget(0, target);
    graphics->SetDepthStencil((RenderSurface*)nullptr);
    graphics->SetViewport(IntRect(0, 0, SKIN_SIZE, SKIN_SIZE));
    graphics->Clear(CLEAR_COLOR, Color(0.0f, 0.0f, 0.0f, 1.0f));
    graphics->SetCullMode(CULL_NONE);
    graphics->SetDepthTest(CMP_ALWAYS);
    graphics->SetDepthWrite(false);
    graphics->SetBlendMode(BLEND_REPLACE);
    graphics->SetShaders(vs, ps);
    for (const SourceBatch& batch : model->GetBatches())
    {
        if (batch.geometryType_ != AnimatedModel::SKINNED_GEOMETRY || !batch.geometry_)
            return 1;
        graphics->SetShaderParameter(VSP_SKINMATRICES, batch.worldTransform_->Data(), 12 * batch.numWorldTransforms_);
        batch.geometry_->Draw(graphics);
    }
    graphics->EndFrame();
    graphics->ResetRenderTargets();
    graphics->SetShaders(nullptr, nullptr);

    std::vector<unsigned char> pixels(target->GetDataSize(SKIN_SIZE, SKIN_SIZE));
    if (!target->GetData(0, pixels.data()))
        return 1;
    std::string path = (probe.options.out.empty() ? std::string(".") : probe.options.out) + "/skin.rgba";
    return WriteBytes(path, pixels.data(), pixels.size()) ? 0 : 1;
}

int SkinPose(Probe& probe)
{
    const std::vector<std::string>& args = probe.options.args;
    if (args.size() != 5 || !AddResourceCache(probe, ""))
        return 2;
    SharedPtr<Rudi3R::Scene> scene;
    AnimatedModel* model = LoadSkinnedModel(probe, scene, args[1], args[2]);
    if (!model)
        return 1;
    AnimationState* states[2] = {AddState(model, args[3], 0.5f), AddState(model, args[4], 0.5f)};
    if (!states[0] || !states[1])
        return 1;
    states[1]->SetBlendMode(ABM_ADDITIVE);
    states[1]->SetLayer(1);
    const Vector<Bone>& bones = model->GetSkeleton().GetBones();

    std::string line;
    while (std::getline(std::cin, line))
    {
        std::istringstream words(line);
        float times[2] = {};
        words >> times[0] >> times[1];
        for (AnimationState* state : states)
        {
            for (const Bone& bone : bones)
            {
                float weight = 1.0f;
                words >> weight;
                state->SetBoneWeight(bone.nameHash_, weight);
            }
        }
        states[0]->SetTime(times[0]);
        states[1]->SetTime(times[1]);
        Pose(model);
        PrintSkinMatrices(model);
    }
    return 0;
}

struct SkinCommand
{
    const char* name;
    int (*run)(Probe& probe);
};

const SkinCommand skinCommands[] = {
    {"draw", SkinDraw},
    {"pose", SkinPose},
};

}

int Skin(Probe& probe)
{
    for (const SkinCommand& command : skinCommands)
    {
        if (!probe.options.args.empty() && probe.options.args[0] == command.name)
            return command.run(probe);
    }
    fprintf(stderr, "usage: gfxprobe skin draw DIR MODEL ANIM [--out DIR] | pose DIR MODEL LERP ADDITIVE\n");
    return 2;
}
