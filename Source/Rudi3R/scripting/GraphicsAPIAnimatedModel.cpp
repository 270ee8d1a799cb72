// Skeletal and morph animation as scripts see it: "AnimationBlendMode", "AnimationState" (counted: the model's list
// holds one reference and every script handle another, so a state a script holds outlives its removal), the
// animated model with the members of every static model, and the animation controller, which names animations by
// their resource names. Setting a model from a script also makes the skeleton's bone nodes; bone weights set by
// name through "boneWeights" never spread to child bones.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/AnimationController.h"
#include "Rudi3R/Graphics/AnimationState.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIHelpers.h"
#include "Rudi3R/scripting/GraphicsAPIMethodRows.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

#define RUDI3R_STATE(declaration, name, parameters, result)                                                          \
    {declaration, asMETHODPR(AnimationState, name, parameters, result), asCALL_THISCALL}
#define RUDI3R_MODEL(declaration, name, parameters, result)                                                          \
    {declaration, asMETHODPR(AnimatedModel, name, parameters, result), asCALL_THISCALL}
#define RUDI3R_ADAPTER(declaration, function) {declaration, asFUNCTION(function), asCALL_CDECL_OBJLAST}

const MethodRow STATE_MEMBERS[] = {
    RUDI3R_STATE("void AddWeight(float)", AddWeight, (float), void),
    RUDI3R_STATE("void AddTime(float)", AddTime, (float), void),
    RUDI3R_STATE("void Apply()", Apply, (), void),
    RUDI3R_STATE("void SetBoneWeight(uint, float, bool recursive = false)", SetBoneWeight, (unsigned, float, bool),
                 void),
    RUDI3R_STATE("void SetBoneWeight(const String&in, float, bool recursive = false)", SetBoneWeight,
                 (const String&, float, bool), void),
    RUDI3R_STATE("void SetBoneWeight(StringHash, float, bool recursive = false)", SetBoneWeight,
                 (StringHash, float, bool), void),
    RUDI3R_STATE("float GetBoneWeight(uint) const", GetBoneWeight, (unsigned) const, float),
    RUDI3R_STATE("float GetBoneWeight(StringHash) const", GetBoneWeight, (StringHash) const, float),
    RUDI3R_STATE("uint GetTrackIndex(const String&in) const", GetTrackIndex, (const String&) const, unsigned),
    RUDI3R_STATE("uint GetTrackIndex(StringHash) const", GetTrackIndex, (StringHash) const, unsigned),
    RUDI3R_STATE("void set_startBone(Bone@+)", SetStartBone, (Bone*), void),
    RUDI3R_STATE("Bone@+ get_startBone() const", GetStartBone, () const, Bone*),
    RUDI3R_STATE("void set_looped(bool)", SetLooped, (bool), void),
    RUDI3R_STATE("bool get_looped() const", IsLooped, () const, bool),
    RUDI3R_STATE("void set_weight(float)", SetWeight, (float), void),
    RUDI3R_STATE("float get_weight() const", GetWeight, () const, float),
    RUDI3R_STATE("void set_blendMode(AnimationBlendMode)", SetBlendMode, (AnimationBlendMode), void),
    RUDI3R_STATE("AnimationBlendMode get_blendMode() const", GetBlendMode, () const, AnimationBlendMode),
    RUDI3R_STATE("void set_time(float)", SetTime, (float), void),
    RUDI3R_STATE("float get_time() const", GetTime, () const, float),
    RUDI3R_STATE("void set_layer(uint8)", SetLayer, (unsigned char), void),
    RUDI3R_STATE("uint8 get_layer() const", GetLayer, () const, unsigned char),
    RUDI3R_STATE("Animation@+ get_animation() const", GetAnimation, () const, Animation*),
    RUDI3R_STATE("AnimatedModel@+ get_model() const", GetModel, () const, AnimatedModel*),
    RUDI3R_STATE("Node@+ get_node() const", GetNode, () const, Node*),
    RUDI3R_STATE("bool get_enabled() const", IsEnabled, () const, bool),
    RUDI3R_STATE("float get_length() const", GetLength, () const, float),
    RUDI3R_ADAPTER("void set_boneWeights(const String&in, float)", AnimationStateSetBoneWeight),
    // Declared without const for scripts, as they have always called it.
    RUDI3R_STATE("float get_boneWeights(const String&in)", GetBoneWeight, (const String&) const, float),
};
static_assert(sizeof(STATE_MEMBERS) / sizeof(STATE_MEMBERS[0]) == 29, "AnimationState has 29 own members");

const MethodRow MODEL_MEMBERS[] = {
    RUDI3R_MODEL("AnimationState@+ AddAnimationState(Animation@+)", AddAnimationState, (Animation*),
                 AnimationState*),
    RUDI3R_MODEL("void RemoveAnimationState(Animation@+)", RemoveAnimationState, (Animation*), void),
    RUDI3R_MODEL("void RemoveAnimationState(const String&in)", RemoveAnimationState, (const String&), void),
    RUDI3R_MODEL("void RemoveAnimationState(AnimationState@+)", RemoveAnimationState, (AnimationState*), void),
    RUDI3R_MODEL("void RemoveAnimationState(uint)", RemoveAnimationState, (unsigned), void),
    RUDI3R_MODEL("void RemoveAllAnimationStates()", RemoveAllAnimationStates, (), void),
    RUDI3R_MODEL("void SetMorphWeight(uint, float)", SetMorphWeight, (unsigned, float), void),
    RUDI3R_MODEL("void ResetMorphWeights()", ResetMorphWeights, (), void),
    RUDI3R_MODEL("float GetMorphWeight(uint) const", GetMorphWeight, (unsigned) const, float),
    RUDI3R_MODEL("AnimationState@+ GetAnimationState(Animation@+) const", GetAnimationState, (Animation*) const,
                 AnimationState*),
    RUDI3R_MODEL("AnimationState@+ GetAnimationState(uint) const", GetAnimationState, (unsigned) const,
                 AnimationState*),
    RUDI3R_MODEL("void UpdateBoneBoundingBox()", UpdateBoneBoundingBox, (), void),
    RUDI3R_ADAPTER("void set_model(Model@+)", AnimatedModelSetModel),
    RUDI3R_MODEL("void set_animationLodBias(float)", SetAnimationLodBias, (float), void),
    RUDI3R_MODEL("float get_animationLodBias() const", GetAnimationLodBias, () const, float),
    RUDI3R_MODEL("void set_updateInvisible(bool)", SetUpdateInvisible, (bool), void),
    RUDI3R_MODEL("bool get_updateInvisible() const", GetUpdateInvisible, () const, bool),
    RUDI3R_MODEL("Skeleton@+ get_skeleton()", GetSkeleton, (), Skeleton&),
    RUDI3R_MODEL("uint get_numAnimationStates() const", GetNumAnimationStates, () const, unsigned),
    RUDI3R_MODEL("AnimationState@+ get_animationStates(const String&in) const", GetAnimationState,
                 (const String&) const, AnimationState*),
    RUDI3R_MODEL("uint get_numMorphs() const", GetNumMorphs, () const, unsigned),
    RUDI3R_ADAPTER("const String& get_morphNames(uint) const", AnimatedModelGetMorphName),
    RUDI3R_MODEL("void set_morphWeights(const String&in, float)", SetMorphWeight, (const String&, float), void),
    RUDI3R_MODEL("float get_morphWeights(const String&in) const", GetMorphWeight, (const String&) const, float),
};
static_assert(sizeof(MODEL_MEMBERS) / sizeof(MODEL_MEMBERS[0]) == 24, "AnimatedModel has 24 own members");

#undef RUDI3R_STATE
#undef RUDI3R_MODEL
#undef RUDI3R_ADAPTER

}

void RegisterAnimatedModel(asIScriptEngine* engine)
{
    RegisterRefCounted<AnimationState>(engine, "AnimationState");
    RegisterStaticModel<AnimatedModel>(engine, "AnimatedModel", false);
    engine->RegisterEnum("AnimationBlendMode");
    engine->RegisterEnumValue("AnimationBlendMode", "ABM_LERP", ABM_LERP);
    engine->RegisterEnumValue("AnimationBlendMode", "ABM_ADDITIVE", ABM_ADDITIVE);
    // The script engine's reference for the returned handle is the new state's first.
    engine->RegisterObjectBehaviour("AnimationState", asBEHAVE_FACTORY, "AnimationState@+ f(Node@+, Animation@+)",
                                    asFUNCTION(ConstructAnimationState), asCALL_CDECL);
    RegisterMethodRows(engine, "AnimationState", STATE_MEMBERS);
    RegisterMethodRows(engine, "AnimatedModel", MODEL_MEMBERS);
}

void RegisterAnimationController(asIScriptEngine* engine)
{
    const char* name = "AnimationController";
    RegisterComponent<AnimationController>(engine, name, true, true);
#define RUDI3R_CONTROL(declaration, method, parameters, result)                                                      \
    {declaration, asMETHODPR(AnimationController, method, parameters, result)}
    const ThisCallMethod methods[] = {
        RUDI3R_CONTROL("bool Play(const String&in, uint8, bool, float fadeTime = 0.0f)", Play,
                       (const String&, unsigned char, bool, float), bool),
        RUDI3R_CONTROL("bool PlayExclusive(const String&in, uint8, bool, float fadeTime = 0.0f)", PlayExclusive,
                       (const String&, unsigned char, bool, float), bool),
        // The engine's result (whether a state was found) is not part of the script form.
        RUDI3R_CONTROL("void Stop(const String&in, float fadeTime = 0.0f)", Stop, (const String&, float), bool),
        RUDI3R_CONTROL("void StopLayer(uint8, float fadeTime = 0.0f)", StopLayer, (unsigned char, float), void),
        RUDI3R_CONTROL("void StopAll(float fadeTime = 0.0f)", StopAll, (float), void),
        RUDI3R_CONTROL("bool Fade(const String&in, float, float)", Fade, (const String&, float, float), bool),
        RUDI3R_CONTROL("bool FadeOthers(const String&in, float, float)", FadeOthers, (const String&, float, float),
                       bool),
        RUDI3R_CONTROL("bool SetLayer(const String&in, uint8)", SetLayer, (const String&, unsigned char), bool),
        RUDI3R_CONTROL("bool SetStartBone(const String&in, const String&in)", SetStartBone,
                       (const String&, const String&), bool),
        RUDI3R_CONTROL("bool SetTime(const String&in, float)", SetTime, (const String&, float), bool),
        RUDI3R_CONTROL("bool SetWeight(const String&in, float)", SetWeight, (const String&, float), bool),
        RUDI3R_CONTROL("bool SetLooped(const String&in, bool)", SetLooped, (const String&, bool), bool),
        RUDI3R_CONTROL("bool SetBlendMode(const String&in, AnimationBlendMode)", SetBlendMode,
                       (const String&, AnimationBlendMode), bool),
        RUDI3R_CONTROL("bool SetSpeed(const String&in, float)", SetSpeed, (const String&, float), bool),
        RUDI3R_CONTROL("bool SetAutoFade(const String&in, float)", SetAutoFade, (const String&, float), bool),
        RUDI3R_CONTROL("bool SetRemoveOnCompletion(const String&in, bool)", SetRemoveOnCompletion,
                       (const String&, bool), bool),
        RUDI3R_CONTROL("bool IsPlaying(const String&in) const", IsPlaying, (const String&) const, bool),
        RUDI3R_CONTROL("bool IsFadingIn(const String&in) const", IsFadingIn, (const String&) const, bool),
        RUDI3R_CONTROL("bool IsFadingOut(const String&in) const", IsFadingOut, (const String&) const, bool),
        RUDI3R_CONTROL("bool IsAtEnd(const String&in) const", IsAtEnd, (const String&) const, bool),
        RUDI3R_CONTROL("uint8 GetLayer(const String&in) const", GetLayer, (const String&) const, unsigned char),
        RUDI3R_CONTROL("const String& GetStartBone(const String&in) const", GetStartBoneName, (const String&) const,
                       const String&),
        RUDI3R_CONTROL("float GetTime(const String&in) const", GetTime, (const String&) const, float),
        RUDI3R_CONTROL("float GetWeight(const String&in) const", GetWeight, (const String&) const, float),
        RUDI3R_CONTROL("bool GetLooped(const String&in) const", IsLooped, (const String&) const, bool),
        RUDI3R_CONTROL("AnimationBlendMode GetBlendMode(const String&in) const", GetBlendMode, (const String&) const,
                       AnimationBlendMode),
        RUDI3R_CONTROL("float GetLength(const String&in) const", GetLength, (const String&) const, float),
        RUDI3R_CONTROL("float GetSpeed(const String&in) const", GetSpeed, (const String&) const, float),
        RUDI3R_CONTROL("float GetFadeTarget(const String&in) const", GetFadeTarget, (const String&) const, float),
        RUDI3R_CONTROL("float GetFadeTime(const String&in) const", GetFadeTime, (const String&) const, float),
        RUDI3R_CONTROL("float GetAutoFade(const String&in) const", GetAutoFade, (const String&) const, float),
        // Declared without const for scripts, as they have always called it.
        RUDI3R_CONTROL("bool GetRemoveOnCompletion(const String&in)", GetRemoveOnCompletion, (const String&) const,
                       bool),
        RUDI3R_CONTROL("AnimationState@+ GetAnimationState(const String&in) const", GetAnimationState,
                       (const String&) const, AnimationState*),
        RUDI3R_CONTROL("AnimationState@+ GetAnimationState(StringHash) const", GetAnimationState,
                       (StringHash) const, AnimationState*),
    };
#undef RUDI3R_CONTROL
    static_assert(sizeof(methods) / sizeof(methods[0]) == 34, "AnimationController has 34 own members");
    RegisterThisCallMethods(engine, name, methods);
}

}
