/*
 * Binds an animation's tracks to bones or nodes, moves the play position and writes the sampled
 * key frames into those nodes. Binding happens in the constructors and, for a model, again in
 * SetStartBone; each bound track then keeps its node, weight and last key-frame index in
 * stateTracks_. AddTime moves the time through SetTime and only then sends events, while Apply
 * samples at whatever time was last stored, so a step shows only once Apply has run. ApplyTrack
 * blends against the transform the node has at that moment, so the order in which several states
 * are applied changes the result.
 */
#include "Rudi3R/Graphics/AnimationState.h"

#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/DrawableEvents.h"
#include "Rudi3R/Graphics/Skeleton.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Math/MathDefs.h"
#include "Rudi3R/Scene/Node.h"

#include <cmath>

namespace Rudi3R
{

/// Weights this close to 0 leave a bone as it is, and this close to 1 take the sample as it is.
static const float WEIGHT_EPSILON = 1.1920929e-7f;

AnimationState::AnimationState(AnimatedModel* model, Animation* animation)
    : model_(model), animation_(animation), startBone_(nullptr), looped_(false), weight_(0.0f), time_(0.0f),
      layer_(0), blendingMode_(ABM_LERP)
{
    // Null picks the skeleton's root bone. The call reads model_ and animation_, which the
    // initializer list has already set; without either of them, or without a root bone, the state
    // starts with no tracks.
    SetStartBone(nullptr);
}

AnimationState::AnimationState(Node* node, Animation* animation)
    : node_(node), animation_(animation), startBone_(nullptr), looped_(false), weight_(1.0f), time_(0.0f),
      layer_(0), blendingMode_(ABM_LERP)
{
    if (!animation_ || !node)
        return;
    const HashMap<StringHash, AnimationTrackSlot>& tracks = animation_->GetTracks();
    for (const auto& entry : tracks)
    {
        AnimationTrack* track = animation_->GetTrack(entry.first_);
        // A single-track animation drives the root node, whatever its name.
        Node* target = track->nameHash_ == node->GetNameHash() || tracks.Size() == 1
                           ? node
                           : node->GetChild(track->nameHash_, true);
        if (!target)
        {
            // One missing node costs only its own track; the remaining tracks are still bound and
            // play.
            RUDI3R_LOGWARNING("Node " + track->name_ + " not found for node animation " + animation_->GetName());
            continue;
        }
        AnimationStateTrack stateTrack;
        stateTrack.track_ = track;
        stateTrack.node_ = target;
        stateTracks_.Push(stateTrack);
    }
}

AnimationState::~AnimationState() = default;

Node* AnimationState::GetNode() const
{
    return node_;
}

AnimatedModel* AnimationState::GetModel() const
{
    return model_;
}

Bone* AnimationState::GetStartBone() const
{
    // startBone_ is a plain pointer to a bone of the model's skeleton, so it is not handed out
    // once the model has gone.
    return model_ ? startBone_ : nullptr;
}

void AnimationState::SetStartBone(Bone* startBone)
{
    AnimatedModel* model = model_;
    if (!model || !animation_)
        return;
    Skeleton& skeleton = model->GetSkeleton();
    if (!startBone)
        startBone = skeleton.GetRootBone();
    if (!startBone)
        return;
    // The same bone is bound again only while no track is bound. A start bone that had no node, or
    // matched nothing, can therefore be retried with the same argument.
    if (startBone == startBone_ && !stateTracks_.Empty())
        return;
    startBone_ = startBone;
    stateTracks_.Clear();
    Node* startNode = startBone->node_;
    if (!startNode)
        return;

    const HashMap<StringHash, AnimationTrackSlot>& tracks = animation_->GetTracks();
    for (const auto& entry : tracks)
    {
        AnimationTrack* track = animation_->GetTrack(entry.first_);
        Bone* bone = nullptr;
        // The start bone is compared directly because GetChild looks below the start node and
        // would not find the node itself. Any other track needs both a descendant node and a
        // skeleton bone with its name hash, so tracks for bones outside this branch are left out.
        if (track->nameHash_ == startBone->nameHash_)
            bone = startBone;
        else if (startNode->GetChild(track->nameHash_, true))
            bone = skeleton.GetBone(track->nameHash_);
        if (!bone || !bone->node_)
            continue;
        AnimationStateTrack stateTrack;
        stateTrack.track_ = track;
        stateTrack.bone_ = bone;
        stateTrack.node_ = bone->node_;
        stateTracks_.Push(stateTrack);
    }
    model->MarkAnimationDirty();
}

void AnimationState::SetWeight(float weight)
{
    AnimatedModel* model = model_;
    if (!model)
        return;
    // Clamping comes before the comparison, so asking for 1.5 when the weight is already 1 changes
    // nothing and does not dirty the model.
    weight = Clamp(weight, 0.0f, 1.0f);
    if (weight == weight_)
        return;
    weight_ = weight;
    model->MarkAnimationDirty();
}

void AnimationState::AddWeight(float delta)
{
    if (delta != 0.0f)
        SetWeight(weight_ + delta);
}

void AnimationState::SetBlendMode(AnimationBlendMode mode)
{
    AnimatedModel* model = model_;
    if (!model || mode == blendingMode_)
        return;
    blendingMode_ = mode;
    model->MarkAnimationDirty();
}

void AnimationState::SetLayer(unsigned char layer)
{
    if (layer == layer_)
        return;
    layer_ = layer;
    if (AnimatedModel* model = model_)
        model->MarkAnimationOrderDirty();
}

float AnimationState::GetLength() const
{
    return animation_ ? animation_->GetLength() : 0.0f;
}

void AnimationState::SetTime(float time)
{
    // NaN is turned away here because it compares unequal to everything: the test against time_
    // below would not stop it, and later steps would keep adding to it.
    if (!animation_ || IsNaN(time))
        return;
    time = Clamp(time, 0.0f, animation_->GetLength());
    if (time == time_)
        return;
    time_ = time;
    if (AnimatedModel* model = model_)
        model->MarkAnimationDirty();
}

void AnimationState::AddTime(float delta)
{
    if (!animation_)
        return;
    AnimatedModel* model = model_;
    // A model state whose model left its node still advances; it only has nobody to send its events from.
    Node* sender = model ? model->GetNode() : node_.Get();
    // A node animation whose root node has gone stops here and its time stands still.
    if (!sender && !model)
        return;
    float length = animation_->GetLength();
    // The negated comparison also rejects a NaN length. A zero length or an infinite step would
    // make the remainder below NaN.
    if (delta == 0.0f || !std::isfinite(delta) || !(length > 0.0f))
        return;

    float oldTime = time_;
    float newTime = oldTime + delta;
    bool wrapped = false;
    // One remainder, however many lengths the step spans: a tiny length (even a denormal one) or a huge step
    // costs the same as any other.
    if (looped_ && (newTime >= length || newTime < 0.0f))
    {
        wrapped = true;
        // With length 2, time 1.5 and step 5 the sum 6.5 leaves 0.5. Backwards, time 0.5 and step
        // -1 give -0.5; fmod keeps the sign, so one length is added and the result is 1.5.
        double rest = std::fmod(double(oldTime) + double(delta), double(length));
        if (rest < 0.0)
            rest += length;
        newTime = float(rest);
        // A tiny negative remainder plus the length can round up to the length itself when
        // narrowed to float. It becomes 0, so a wrapped time stays below the length.
        if (!(newTime < length))
            newTime = 0.0f;
    }
    // The time is stored before anything is sent, so a handler that asks for it sees the new
    // position. Without looping, SetTime also cuts an overshoot back to 0 or the length.
    SetTime(newTime);
    bool finished = wrapped;
    // A state that stood at its end (or its start, going backwards) has nothing more to finish or to pass.
    bool stoodAtEnd = !looped_ && (delta > 0.0f ? oldTime >= length : oldTime <= 0.0f);
    // Exact equality is enough because the clamp in SetTime stores the limit itself when the step
    // reaches or passes it.
    if (!looped_ && !stoodAtEnd)
        finished = delta > 0.0f ? time_ == length : time_ == 0.0f;

    if (!sender)
        return;
    // Both are watched weakly because a handler may release either one; a strong reference here
    // would keep the state alive and hide that.
    WeakPtr<Node> senderWeak(sender);
    WeakPtr<AnimationState> self(this);
    if (finished)
    {
        VariantMap& eventData = sender->GetEventDataMap();
        eventData[AnimationFinished::P_NODE] = sender;
        eventData[AnimationFinished::P_ANIMATION] = animation_;
        eventData[AnimationFinished::P_NAME] = animation_->GetAnimationName();
        eventData[AnimationFinished::P_LOOPED] = looped_;
        sender->SendEvent(E_ANIMATIONFINISHED, eventData);
        if (senderWeak.Expired() || self.Expired())
            return;
    }

    if (!animation_->GetNumTriggers() || stoodAtEnd)
        return;
    if (!wrapped)
    {
        // Unlooped, the window ends where the step would have gone, so a trigger at the very end is passed.
        float end = oldTime + delta;
        // The window includes its low end and excludes its high end, so neighbouring steps do not
        // share a trigger. Going 0.4 to 0.5 and then 0.5 to 0.6, a trigger at 0.5 fires in the
        // second step only. Backwards the bounds swap, and 0.5 belongs to the step that arrives
        // there.
        SendTriggers(sender, Min(oldTime, end), Max(oldTime, end));
        return;
    }
    if (delta > 0.0f)
    {
        // With length 2, a step of 1 from 1.5 sends 1.5 to 2 and then 0 to 0.5. The second part
        // runs only if the first returned true, since otherwise the state or its sender no longer
        // exists.
        if (SendTriggers(sender, oldTime, length))
            SendTriggers(sender, 0.0f, newTime);
    }
    else if (SendTriggers(sender, 0.0f, oldTime))
        SendTriggers(sender, newTime, length);
}

bool AnimationState::SendTriggers(Node* sender, float low, float high)
{
    WeakPtr<Node> senderWeak(sender);
    WeakPtr<AnimationState> self(this);
    // The animation may go with the state inside a handler.
    SharedPtr<Animation> animation(animation_);
    // The count and the trigger pointer are read anew in each round, as a handler may have changed
    // the animation's triggers during the previous send.
    for (unsigned i = 0; i < animation->GetNumTriggers(); ++i)
    {
        const AnimationTriggerPoint* trigger = animation->GetTrigger(i);
        if (trigger->time_ < low || trigger->time_ >= high)
            continue;
        VariantMap& eventData = sender->GetEventDataMap();
        eventData[AnimationTrigger::P_NODE] = sender;
        eventData[AnimationTrigger::P_ANIMATION] = animation;
        eventData[AnimationTrigger::P_NAME] = animation->GetAnimationName();
        eventData[AnimationTrigger::P_TIME] = trigger->time_;
        eventData[AnimationTrigger::P_DATA] = trigger->data_;
        sender->SendEvent(E_ANIMATIONTRIGGER, eventData);
        if (senderWeak.Expired() || self.Expired())
            return false;
    }
    return true;
}

void AnimationState::SetBoneWeight(unsigned index, float weight, bool recursive)
{
    // This also catches M_MAX_UNSIGNED, which the look-ups return for an unknown name, so the
    // overloads below need no check of their own.
    if (index >= stateTracks_.Size())
        return;
    weight = Clamp(weight, 0.0f, 1.0f);
    if (weight != stateTracks_[index].weight_)
    {
        stateTracks_[index].weight_ = weight;
        if (AnimatedModel* model = model_)
            model->MarkAnimationDirty();
    }
    Node* node = stateTracks_[index].node_;
    if (!recursive || !node)
        return;
    // Children are visited even when this track's weight was already right, as theirs may differ.
    // A child without a track ends the descent there, and nodes further down keep their weights.
    for (unsigned i = 0; i < node->GetNumChildren(); ++i)
    {
        unsigned childIndex = GetTrackIndex(node->GetChild(i));
        if (childIndex != M_MAX_UNSIGNED)
            SetBoneWeight(childIndex, weight, true);
    }
}

void AnimationState::SetBoneWeight(const String& name, float weight, bool recursive)
{
    SetBoneWeight(GetTrackIndex(name), weight, recursive);
}

void AnimationState::SetBoneWeight(StringHash nameHash, float weight, bool recursive)
{
    SetBoneWeight(GetTrackIndex(nameHash), weight, recursive);
}

unsigned AnimationState::GetTrackIndex(Node* node) const
{
    for (unsigned i = 0; i < stateTracks_.Size(); ++i)
    {
        if (stateTracks_[i].node_.Get() == node)
            return i;
    }
    return M_MAX_UNSIGNED;
}

unsigned AnimationState::GetTrackIndex(const String& name) const
{
    for (unsigned i = 0; i < stateTracks_.Size(); ++i)
    {
        Node* node = stateTracks_[i].node_;
        if (node && node->GetName() == name)
            return i;
    }
    return M_MAX_UNSIGNED;
}

unsigned AnimationState::GetTrackIndex(StringHash nameHash) const
{
    for (unsigned i = 0; i < stateTracks_.Size(); ++i)
    {
        Node* node = stateTracks_[i].node_;
        if (node && node->GetNameHash() == nameHash)
            return i;
    }
    return M_MAX_UNSIGNED;
}

float AnimationState::GetBoneWeight(unsigned index) const
{
    return index < stateTracks_.Size() ? stateTracks_[index].weight_ : 0.0f;
}

float AnimationState::GetBoneWeight(const String& name) const
{
    return GetBoneWeight(GetTrackIndex(name));
}

float AnimationState::GetBoneWeight(StringHash nameHash) const
{
    return GetBoneWeight(GetTrackIndex(nameHash));
}

void AnimationState::Apply()
{
    if (!animation_ || !IsEnabled())
        return;
    if (model_)
        ApplyToModel();
    else
        ApplyToNodes();
}

void AnimationState::ReleaseBones()
{
    // The tracks keep their nodes and weights, but ApplyToModel skips a track without a bone. With
    // the start bone null, a later SetStartBone does not take its early return and binds afresh.
    startBone_ = nullptr;
    for (AnimationStateTrack& stateTrack : stateTracks_)
        stateTrack.bone_ = nullptr;
}

void AnimationState::ApplyToModel()
{
    for (AnimationStateTrack& stateTrack : stateTracks_)
    {
        // The two weights multiply: a state at 0.5 with a bone weight of 0.5 moves the bone by
        // 0.25. Bones with animated_ off keep the transform they have.
        float finalWeight = weight_ * stateTrack.weight_;
        if (Abs(finalWeight) <= WEIGHT_EPSILON || !stateTrack.bone_ || !stateTrack.bone_->animated_)
            continue;
        ApplyTrack(stateTrack, finalWeight, true);
    }
}

void AnimationState::ApplyToNodes()
{
    // Full weight is passed for every track, so per-track weights have no effect on node
    // animation.
    for (AnimationStateTrack& stateTrack : stateTracks_)
        ApplyTrack(stateTrack, 1.0f, false);
}

void AnimationState::ApplyTrack(AnimationStateTrack& stateTrack, float weight, bool silent)
{
    const AnimationTrack* track = stateTrack.track_;
    Node* node = stateTrack.node_;
    if (!node || !track || track->keyFrames_.Empty())
        return;

    // This is a reference into the track, so the index found now is the starting hint for the next
    // look-up.
    unsigned& frame = stateTrack.keyFrame_;
    track->GetKeyFrameIndex(time_, frame);
    unsigned nextFrame = frame + 1;
    bool interpolate = true;
    if (nextFrame >= track->keyFrames_.Size())
    {
        // Past the last key a state that does not loop holds that key, while a looped one blends
        // on towards the first.
        if (!looped_)
        {
            nextFrame = frame;
            interpolate = false;
        }
        else
            nextFrame = 0;
    }

    const AnimationKeyFrame& key = track->keyFrames_[frame];
    const unsigned char channels = track->channelMask_;
    Vector3 position = key.position_;
    Quaternion rotation = key.rotation_;
    Vector3 scale = key.scale_;
    if (interpolate)
    {
        const AnimationKeyFrame& next = track->keyFrames_[nextFrame];
        float interval = next.time_ - key.time_;
        // Across the loop seam the next key has the smaller time. With length 2, a last key at 1.8
        // and a first key at 0.1, the interval is -1.7 + 2 = 0.3, and time 1.95 gives t = 0.5. An
        // interval of 0, as with a single looped key, takes the next key whole instead of dividing
        // by zero.
        if (interval < 0.0f)
            interval += animation_->GetLength();
        float t = interval > 0.0f ? (time_ - key.time_) / interval : 1.0f;
        if (channels & CHANNEL_POSITION)
            position = key.position_.Lerp(next.position_, t);
        if (channels & CHANNEL_ROTATION)
            rotation = key.rotation_.Slerp(next.rotation_, t);
        if (channels & CHANNEL_SCALE)
            scale = key.scale_.Lerp(next.scale_, t);
    }

    const Bone* bone = stateTrack.bone_;
    if (blendingMode_ == ABM_ADDITIVE && bone)
    {
        // Only the sample's offset from the bone's initial pose is added. With the node at 3, a
        // sample of 5, an initial value of 4 and weight 0.5, the result is 3.5.
        if (channels & CHANNEL_POSITION)
            position = node->GetPosition() + (position - bone->initialPosition_) * weight;
        if (channels & CHANNEL_ROTATION)
        {
            // This is the turn that leads from the initial rotation to the sampled one. It is
            // applied on top of the node's current rotation, and a partial weight goes only part
            // of the way there.
            Quaternion delta = rotation * bone->initialRotation_.Inverse();
            Quaternion target = (delta * node->GetRotation()).Normalized();
            rotation = Equals(weight, 1.0f) ? target : node->GetRotation().Slerp(target, weight);
        }
        if (channels & CHANNEL_SCALE)
            scale = node->GetScale() + (scale - bone->initialScale_) * weight;
    }
    else if (!Equals(weight, 1.0f))
    {
        // The blend starts from what the node holds now, including what earlier states wrote. A
        // node at 2 with a sample of 6 and weight 0.25 ends at 3.
        if (channels & CHANNEL_POSITION)
            position = node->GetPosition().Lerp(position, weight);
        if (channels & CHANNEL_ROTATION)
            rotation = node->GetRotation().Slerp(rotation, weight);
        if (channels & CHANNEL_SCALE)
            scale = node->GetScale().Lerp(scale, weight);
    }

    if (silent)
    {
        // The silent setter takes all three parts at once, so a channel the track does not have is
        // filled with the node's current value to leave it unchanged.
        node->SetTransformSilent(channels & CHANNEL_POSITION ? position : node->GetPosition(),
                                 channels & CHANNEL_ROTATION ? rotation : node->GetRotation(),
                                 channels & CHANNEL_SCALE ? scale : node->GetScale());
        return;
    }
    if (channels & CHANNEL_POSITION)
        node->SetPosition(position);
    if (channels & CHANNEL_ROTATION)
        node->SetRotation(rotation);
    if (channels & CHANNEL_SCALE)
        node->SetScale(scale);
}

}
