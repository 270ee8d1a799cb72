#pragma once

// One playing instance of an animation: the play position, weight, layer, looping and blend mode, the tracks bound
// to the nodes they move (each with a per-bone weight and a cached key-frame index), time advance with the
// "AnimationFinished" and "AnimationTrigger" events, and the sampled key frames written into the nodes. Two modes,
// fixed at construction: model animation drives the bone nodes of an animated model's skeleton from a start bone,
// blended by weight, per-bone weight and blend mode, written silently (the model dirties its node tree once); node
// animation drives a plain hierarchy below a root node at full weight through the notifying setters.
//
// Triggers of a step fire after the finish event: the ones between the old and the new time, on a wrap first those
// from the old time to the end and then those from the start to the new time (going backwards the mirror image); a
// state that does not loop and already stood at its end (or start, going backwards) fires nothing. Events are sent
// from the model's node (model animation) or the root node; without a live one none is sent (a model state whose
// model left its node still advances). A handler may destroy the state or the node: AddTime notices
// after every send and stops. Held by a shared pointer; holds the animation strongly and the nodes weakly, so it
// outlives them and then does nothing. Main thread only.

#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Core/RefCounted.h"
#include "Rudi3R/Graphics/Animation.h"

namespace Rudi3R
{

class AnimatedModel;
class Node;
struct Bone;

enum AnimationBlendMode
{
    ABM_LERP = 0,
    ABM_ADDITIVE
};

struct AnimationStateTrack
{
    AnimationTrack* track_ = nullptr;
    /// The skeleton bone the track drives; only model animation has one.
    Bone* bone_ = nullptr;
    WeakPtr<Node> node_;
    float weight_ = 1.0f;
    unsigned keyFrame_ = 0;
};

class AnimationState : public RefCounted
{
public:
    /// Model animation: weight 0, tracks bound from the skeleton's root bone.
    AnimationState(AnimatedModel* model, Animation* animation);
    /// Node animation: weight 1, tracks bound at once to the root node and its descendants by name hash.
    AnimationState(Node* node, Animation* animation);
    ~AnimationState() override;

    /// Model animation only: rebinds the tracks to the bones below this bone (null: the root bone).
    void SetStartBone(Bone* startBone);
    void SetLooped(bool looped) { looped_ = looped; }
    /// Model animation only (node states keep 1): clamped to 0..1, marks the model's animation dirty on a change.
    void SetWeight(float weight);
    void AddWeight(float delta);
    /// Model animation only (node states blend with ABM_LERP).
    void SetBlendMode(AnimationBlendMode mode);
    /// Clamped to 0..the length; needs an animation.
    void SetTime(float time);
    /// Advances the time and sends the finish and trigger events.
    void AddTime(float delta);
    /// A change re-sorts the model's states before they are next applied.
    void SetLayer(unsigned char layer);
    /// Clamped to 0..1; recursive spreads it to the tracks of the node's descendants, through nodes that have one.
    void SetBoneWeight(unsigned index, float weight, bool recursive = false);
    void SetBoneWeight(const String& name, float weight, bool recursive = false);
    void SetBoneWeight(StringHash nameHash, float weight, bool recursive = false);
    /// Writes the sampled key frames into the nodes; nothing without an animation or at weight 0.
    void Apply();
    /// The model drops the state or replaces its bones: the state forgets its start bone and its tracks' bones,
    /// which it must not reach afterwards (a holder may keep the state alive).
    void ReleaseBones();

    Animation* GetAnimation() const { return animation_; }
    /// The model while it lives.
    AnimatedModel* GetModel() const;
    Node* GetNode() const;
    /// Only while the model lives.
    Bone* GetStartBone() const;
    bool IsEnabled() const { return weight_ > 0.0f; }
    bool IsLooped() const { return looped_; }
    float GetWeight() const { return weight_; }
    AnimationBlendMode GetBlendMode() const { return blendingMode_; }
    float GetTime() const { return time_; }
    float GetLength() const;
    unsigned char GetLayer() const { return layer_; }
    unsigned GetNumTracks() const { return stateTracks_.Size(); }
    /// The first track writing this node (a gone node counts as null); M_MAX_UNSIGNED when none.
    unsigned GetTrackIndex(Node* node) const;
    unsigned GetTrackIndex(const String& name) const;
    unsigned GetTrackIndex(StringHash nameHash) const;
    float GetBoneWeight(unsigned index) const;
    float GetBoneWeight(const String& name) const;
    float GetBoneWeight(StringHash nameHash) const;

private:
    void ApplyToModel();
    void ApplyToNodes();
    void ApplyTrack(AnimationStateTrack& stateTrack, float weight, bool silent);
    /// Sends the triggers with low <= time < high, in the animation's order; false when a handler destroyed the
    /// sender or the state.
    bool SendTriggers(Node* sender, float low, float high);

    WeakPtr<AnimatedModel> model_;
    WeakPtr<Node> node_;
    SharedPtr<Animation> animation_;
    Bone* startBone_;
    Vector<AnimationStateTrack> stateTracks_;
    bool looped_;
    float weight_;
    float time_;
    unsigned char layer_;
    AnimationBlendMode blendingMode_;
};

}
