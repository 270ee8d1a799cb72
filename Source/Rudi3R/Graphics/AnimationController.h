#pragma once

// The component that plays animations by name on its node: start on a layer, fade weights towards targets, advance
// at a per-animation speed, fade out at the end of a non-looped run, and remove what faded out. Model mode (the node
// has an AnimatedModel: the states live in the model) or node mode (the controller owns node animation states, kept
// at full weight, and applies them after every update) is chosen anew on every call.
//
// Its playing set is an attribute in three encodings: a value list for scene files ("Animations"), a compact record
// for network replication ("Network Animations"), and the node animation states ("Node Animation States"). A
// received network buffer is read within its bounds: the first incomplete record is not applied, logs one WARNING
// and, like an unknown animation (ERROR "Animation update applying aborted due to unknown animation"), leaves the
// fade-out of animations the sender no longer plays for a later update.
//
// Driven by its scene's "ScenePostUpdate" while effectively enabled. Engine main thread only; created by the factory
// (category "Logic") and owned by its node. It holds no pointer to the model; the model owns its states.

#include "Rudi3R/Graphics/AnimationState.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Scene/Component.h"

namespace Rudi3R
{

class AnimatedModel;

/// What the controller keeps for one animation it plays.
struct AnimationControl
{
    /// Resource name of the animation; the key is its hash.
    String name_;
    StringHash hash_;
    float speed_ = 1.0f;
    float targetWeight_ = 0.0f;
    /// Seconds a fade over the whole range 0..1 takes; 0 or less takes the target at once.
    float fadeTime_ = 0.0f;
    /// Above 0: fade time used to fade out a non-looped animation at its end.
    float autoFadeTime_ = 0.0f;
    /// Seconds for which the last SetTime and SetWeight are still announced to the network.
    float setTimeTtl_ = 0.0f;
    float setWeightTtl_ = 0.0f;
    /// Fraction of the length x 65535, and weight x 255.
    unsigned short setTime_ = 0;
    unsigned char setWeight_ = 0;
    unsigned char setTimeRev_ = 0;
    unsigned char setWeightRev_ = 0;
    bool removeOnCompletion_ = true;
};

class AnimationController : public Component
{
    RUDI3R_OBJECT(AnimationController, Component)

public:
    explicit AnimationController(Context* context);
    ~AnimationController() override;
    /// Factory in "Logic" and the four attributes.
    static void RegisterObject(Context* context);

    void OnSetEnabled() override;
    /// Advances, fades and removes; then applies the node animation states.
    void Update(float timeStep);

    bool Play(const String& name, unsigned char layer, bool looped, float fadeInTime = 0.0f);
    bool PlayExclusive(const String& name, unsigned char layer, bool looped, float fadeTime = 0.0f);
    bool Stop(const String& name, float fadeOutTime = 0.0f);
    void StopLayer(unsigned char layer, float fadeOutTime = 0.0f);
    void StopAll(float fadeOutTime = 0.0f);
    bool Fade(const String& name, float targetWeight, float fadeTime);
    bool FadeOthers(const String& name, float targetWeight, float fadeTime);
    bool SetLayer(const String& name, unsigned char layer);
    bool SetStartBone(const String& name, const String& startBoneName);
    bool SetTime(const String& name, float time);
    bool SetSpeed(const String& name, float speed);
    bool SetWeight(const String& name, float weight);
    bool SetLooped(const String& name, bool enable);
    bool SetBlendMode(const String& name, AnimationBlendMode mode);
    bool SetRemoveOnCompletion(const String& name, bool removeOnCompletion);
    bool SetAutoFade(const String& name, float fadeOutTime);

    bool IsPlaying(const String& name) const;
    bool IsFadingIn(const String& name) const;
    bool IsFadingOut(const String& name) const;
    bool IsAtEnd(const String& name) const;
    unsigned char GetLayer(const String& name) const;
    Bone* GetStartBone(const String& name) const;
    const String& GetStartBoneName(const String& name) const;
    float GetTime(const String& name) const;
    float GetWeight(const String& name) const;
    bool IsLooped(const String& name) const;
    AnimationBlendMode GetBlendMode(const String& name) const;
    float GetLength(const String& name) const;
    float GetSpeed(const String& name) const;
    float GetFadeTarget(const String& name) const;
    float GetFadeTime(const String& name) const;
    float GetAutoFade(const String& name) const;
    bool GetRemoveOnCompletion(const String& name) const;

    /// Model mode: the model's state; node mode: the first node state with that resource or animation name hash.
    AnimationState* GetAnimationState(const String& name) const;
    AnimationState* GetAnimationState(StringHash nameHash) const;
    const Vector<AnimationControl>& GetAnimations() const { return animations_; }
    const Vector<SharedPtr<AnimationState>>& GetNodeAnimationStates() const { return nodeAnimationStates_; }

    void SetAnimationsAttr(const VariantVector& value);
    void SetNetAnimationsAttr(const PODVector<unsigned char>& value);
    void SetNodeAnimationStatesAttr(const VariantVector& value);
    VariantVector GetAnimationsAttr() const;
    const PODVector<unsigned char>& GetNetAnimationsAttr() const;
    VariantVector GetNodeAnimationStatesAttr() const;

protected:
    void OnSceneSet(Scene* scene) override;

private:
    AnimatedModel* GetModel() const;
    /// The look-up of the mode the caller found.
    AnimationState* GetAnimationState(AnimatedModel* model, StringHash nameHash) const;
    AnimationState* AddAnimationState(Animation* animation);
    void RemoveAnimationState(AnimationState* state);
    /// Index of the control (M_MAX_UNSIGNED when none) and the state; the file-internal name resolves to the
    /// resource name.
    void FindAnimation(const String& name, unsigned& index, AnimationState*& state) const;
    /// The control of the name, or null.
    const AnimationControl* FindControl(const String& name) const;
    void HandleScenePostUpdate(StringHash eventType, VariantMap& eventData);
    /// Runs a command on the named state and marks the network update; false without a state.
    template <class F> bool CommandState(const String& name, F command)
    {
        AnimationState* state = GetAnimationState(name);
        if (!state)
            return false;
        command(state);
        MarkNetworkUpdate();
        return true;
    }
    /// The same on the named control (and only when its state exists, if asked).
    template <class F> bool CommandControl(const String& name, bool needsState, F command)
    {
        unsigned index;
        AnimationState* state;
        FindAnimation(name, index, state);
        if (index == M_MAX_UNSIGNED || (needsState && !state))
            return false;
        command(animations_[index]);
        MarkNetworkUpdate();
        return true;
    }
    /// A query of the named state, or the fallback without one.
    template <class T> T FromState(const String& name, T (AnimationState::*query)() const, T fallback) const
    {
        AnimationState* state = GetAnimationState(name);
        return state ? (state->*query)() : fallback;
    }
    /// A field of the named control, or the fallback without one.
    template <class T> T FromControl(const String& name, T AnimationControl::*field, T fallback) const
    {
        const AnimationControl* control = FindControl(name);
        return control ? control->*field : fallback;
    }

    Vector<AnimationControl> animations_;
    Vector<SharedPtr<AnimationState>> nodeAnimationStates_;
    mutable VectorBuffer attrBuffer_;
    /// Scratch of the network attribute: the controls' states while writing, the controls named while reading.
    mutable PODVector<AnimationState*> netStates_;
    PODVector<bool> netProcessed_;
};

}
