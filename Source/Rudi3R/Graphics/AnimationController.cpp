/*
 * Plays animations on a node by pairing two lists: controls, which hold what is wanted (target
 * weight, fade time, speed), and animation states, which hold the actual time, weight and layer.
 * The states belong to the node's AnimatedModel when it has one, else to the controller's own
 * list. Commands such as Play and Stop mostly change the controls, and Update, run on each scene
 * post-update while enabled, moves the states towards them and drops finished ones. For the
 * network, the controls that have a state are packed into a byte buffer, which the receiving side
 * reads record by record and applies to its own controls and states.
 */
#include "Rudi3R/Graphics/AnimationController.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"

#include <climits>
#include <cstring>

namespace Rudi3R
{

/// Set-time and set-weight commands are announced this long after they were given.
static const float COMMAND_STAY_TIME = 0.25f;
/// Animations a network update no longer names fade out over this time.
static const float NETWORK_FADE_OUT_TIME = 0.1f;
/// "Node Animation States" restores at most this many states.
static const int MAX_NODE_ANIMATION_STATES = 256;
/// Entries per control in "Animations" and per state in "Node Animation States".
static const unsigned CONTROL_ATTR_ENTRIES = 5;
static const unsigned NODE_STATE_ATTR_ENTRIES = 3;

/// Flags of a network animation record.
enum NetAnimationFlag : unsigned char
{
    // The start bone, auto fade, set-time and set-weight bits announce extra bytes in the record;
    // the looped, additive and remove-on-completion bits are the whole value themselves. Writer
    // and reader must agree on every bit, since a wrong one shifts all bytes after it.
    CTRL_LOOPED = 0x01,
    CTRL_STARTBONE = 0x02,
    CTRL_AUTOFADE = 0x04,
    CTRL_SETTIME = 0x08,
    CTRL_SETWEIGHT = 0x10,
    CTRL_REMOVEONCOMPLETION = 0x20,
    CTRL_ADDITIVE = 0x40
};

/// Network record scalings.
static const float SPEED_SCALE = 2048.0f;
static const float WEIGHT_SCALE = 255.0f;
static const float FADE_SCALE = 64.0f;
static const float SET_TIME_SCALE = 65535.0f;

namespace
{

/// Reads a received network buffer without passing its end: every read checks the bytes left and, once one fails,
/// the reader stays failed and returns zeros.
class NetAnimationReader
{
public:
    // Keeps a pointer into the vector and copies nothing, so the vector must stay unchanged while
    // the reader and the names taken from it are in use.
    explicit NetAnimationReader(const PODVector<unsigned char>& bytes)
        : data_(bytes.Buffer()), size_(bytes.Size()), pos_(0), failed_(false)
    {
    }

    bool Failed() const { return failed_; }
    unsigned char UByte() { return Has(1) ? data_[pos_++] : 0; }
    // The 16 bits are taken as a signed number: bytes 00 F8 give 0xF800, which is -2048, a speed
    // of -1 after scaling.
    short Short() { return (short)UShort(); }
    unsigned short UShort() { return (unsigned short)Raw(2); }
    unsigned UInt() { return Raw(4); }
    /// Three bytes of 7 bits with a continuation bit, then a whole fourth byte.
    unsigned VLE()
    {
        unsigned value = 0;
        for (unsigned shift = 0; shift < 21; shift += 7)
        {
            // Low bits come first: bytes 0x81 0x01 give 1 | 1 << 7 = 129. A byte below 0x80 ends
            // the number, and so does a failed read, as it returns 0.
            unsigned char byte = UByte();
            value |= (unsigned)(byte & 0x7f) << shift;
            if (byte < 0x80)
                return value;
        }
        return value | (unsigned)UByte() << 21;
    }
    /// The bytes before the next zero byte, which is passed; fails without one.
    const char* ZeroTerminated(unsigned& length)
    {
        const unsigned char* start = data_ + pos_;
        // The search covers just the bytes left, so a name without its end fails here instead of
        // running on past the buffer.
        const void* zero = failed_ || pos_ >= size_ ? nullptr : memchr(start, 0, size_ - pos_);
        if (!zero)
        {
            failed_ = true;
            length = 0;
            return "";
        }
        length = (unsigned)((const unsigned char*)zero - start);
        // The added 1 steps over the zero byte. As that byte was found inside the buffer, pos_
        // reaches size_ at most.
        pos_ += length + 1;
        return (const char*)start;
    }

private:
    bool Has(unsigned bytes)
    {
        // Every advance of pos_ follows a check, so pos_ stays at or below size_ and this unsigned
        // subtraction cannot wrap round to a huge number.
        if (!failed_ && size_ - pos_ >= bytes)
            return true;
        failed_ = true;
        return false;
    }
    /// Little-endian.
    unsigned Raw(unsigned bytes)
    {
        // A value that is only partly there counts as missing: nothing is consumed and 0 is
        // returned, with the failure kept for the caller to test.
        if (!Has(bytes))
            return 0;
        unsigned value = 0;
        for (unsigned i = 0; i < bytes; ++i)
            value |= (unsigned)data_[pos_ + i] << (8 * i);
        pos_ += bytes;
        return value;
    }

    const unsigned char* data_;
    unsigned size_;
    unsigned pos_;
    bool failed_;
};

/// One received record, read whole before anything of it is applied; the name points into the buffer.
struct NetAnimationRecord
{
    const char* name = "";
    unsigned nameLength = 0;
    unsigned char flags = 0;
    unsigned char layer = 0;
    // The numbers stay in their sent form until they are applied: speed in steps of 1/2048,
    // weights in 1/255, fade times in 1/64 of a second and the set time in 1/65535 of the
    // animation's length.
    short speed = 0;
    unsigned char targetWeight = 0;
    unsigned char fadeTime = 0;
    unsigned startBoneHash = 0;
    unsigned char autoFadeTime = 0;
    unsigned char setTimeRev = 0;
    unsigned short setTime = 0;
    unsigned char setWeightRev = 0;
    unsigned char setWeight = 0;

    // Reads the fields in the order GetNetAnimationsAttr writes them, so a change to one needs the
    // same change in the other. One test at the end is enough because a failed reader stays
    // failed.
    bool Read(NetAnimationReader& reader)
    {
        name = reader.ZeroTerminated(nameLength);
        flags = reader.UByte();
        layer = reader.UByte();
        speed = reader.Short();
        targetWeight = reader.UByte();
        fadeTime = reader.UByte();
        if (flags & CTRL_STARTBONE)
            startBoneHash = reader.UInt();
        if (flags & CTRL_AUTOFADE)
            autoFadeTime = reader.UByte();
        if (flags & CTRL_SETTIME)
        {
            setTimeRev = reader.UByte();
            setTime = reader.UShort();
        }
        if (flags & CTRL_SETWEIGHT)
        {
            setWeightRev = reader.UByte();
            setWeight = reader.UByte();
        }
        return !reader.Failed();
    }
};

/// Scaled, truncated towards zero and limited to 0..255 (NaN gives 0).
unsigned char ScaledByte(float value, float scale)
{
    // With FADE_SCALE a fade of 0.2 s becomes 12.8, is cut to 12 and arrives as 0.1875 s. The
    // limit of 255 caps a sent fade at about 3.98 s.
    return (unsigned char)Clamp(TruncateToInt(value * scale), 0, 255);
}

}

AnimationController::AnimationController(Context* context) : Component(context) {}

AnimationController::~AnimationController() = default;

void AnimationController::RegisterObject(Context* context)
{
    using ClassName = AnimationController;
    context->RegisterFactory<AnimationController>("Logic");

    RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Animations", GetAnimationsAttr, SetAnimationsAttr, VariantVector,
                                    Variant::emptyVariantVector, AM_FILE | AM_NOEDIT);
    // Files store controls and node states as two separate attributes; the network gets one buffer
    // that carries the control values together with the layer, looping, blend mode and start bone
    // of their states.
    RUDI3R_ACCESSOR_ATTRIBUTE("Network Animations", GetNetAnimationsAttr, SetNetAnimationsAttr,
                              PODVector<unsigned char>, Variant::emptyBuffer, AM_NET | AM_LATESTDATA | AM_NOEDIT);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Node Animation States", GetNodeAnimationStatesAttr, SetNodeAnimationStatesAttr,
                                    VariantVector, Variant::emptyVariantVector, AM_FILE | AM_NOEDIT);
}

void AnimationController::OnSetEnabled()
{
    // Without a scene there is no event sender to subscribe to; OnSceneSet makes the subscription
    // once a scene arrives.
    Scene* scene = GetScene();
    if (!scene)
        return;
    if (IsEnabledEffective())
        SubscribeToEvent(scene, E_SCENEPOSTUPDATE, RUDI3R_HANDLER(AnimationController, HandleScenePostUpdate));
    else
        UnsubscribeFromEvent(scene, E_SCENEPOSTUPDATE);
}

void AnimationController::OnSceneSet(Scene* scene)
{
    // A null scene means the node has left its scene, so there is no sender to name and the event
    // is dropped by its type alone.
    if (!scene)
        UnsubscribeFromEvent(E_SCENEPOSTUPDATE);
    else if (IsEnabledEffective())
        SubscribeToEvent(scene, E_SCENEPOSTUPDATE, RUDI3R_HANDLER(AnimationController, HandleScenePostUpdate));
}

void AnimationController::HandleScenePostUpdate(StringHash eventType, VariantMap& eventData)
{
    Update(eventData[ScenePostUpdate::P_TIMESTEP].GetFloat());
}

void AnimationController::Update(float timeStep)
{
    // Lets the loop notice that an event handler has destroyed this controller; after that no
    // member may be touched.
    WeakPtr<AnimationController> self(this);
    // The index advances only at the end of the body, when the control at i is kept. After a
    // removal the next control has moved into slot i and must be handled there.
    for (unsigned i = 0; i < animations_.Size();)
    {
        AnimationState* state = GetAnimationState(animations_[i].hash_);
        bool remove = false;
        if (state && animations_[i].speed_ != 0.0f)
        {
            // The state's event handlers may change the controls, the states or the controller itself.
            StringHash hash = animations_[i].hash_;
            // Nothing fetched before this call may be relied on after it, so the lines below check
            // the controller, the index and the control's hash again and look the state up anew.
            state->AddTime(animations_[i].speed_ * timeStep);
            if (self.Expired() || i >= animations_.Size())
                return;
            // Another control now sits in this slot. Going round without advancing i gives that
            // one its turn in this update.
            if (animations_[i].hash_ != hash)
                continue;
            state = GetAnimationState(hash);
        }
        // The reference is taken only now because a handler run by AddTime may have grown the list
        // and moved its elements.
        AnimationControl& control = animations_[i];
        if (!state)
            remove = true;
        else
        {
            float targetWeight = control.targetWeight_;
            float fadeTime = control.fadeTime_;
            // A non-looped animation that has reached its end fades out by itself. Only the local
            // values are replaced; the control keeps its own target, so setting the time back
            // before the end makes that target count again.
            if (!state->IsLooped() && state->GetTime() >= state->GetLength() && control.autoFadeTime_ > 0.0f)
            {
                targetWeight = 0.0f;
                fadeTime = control.autoFadeTime_;
            }
            float weight = state->GetWeight();
            if (weight != targetWeight)
            {
                if (fadeTime > 0.0f)
                {
                    // The fade time is the time for a full change from 0 to 1. With 0.5 s and a
                    // step of 0.1 s the weight moves by 0.2, so going from 1 to 0.5 takes about
                    // 0.25 s. Min and Max stop it exactly on the target, which the comparison
                    // above relies on.
                    float weightDelta = 1.0f / fadeTime * timeStep;
                    if (weight < targetWeight)
                        weight = Min(weight + weightDelta, targetWeight);
                    else
                        weight = Max(weight - weightDelta, targetWeight);
                    state->SetWeight(weight);
                }
                else
                    state->SetWeight(targetWeight);
            }
            // Weight 0 alone is not the end: a state about to fade in can still be at 0, for
            // instance after a step of 0 s, and its non-zero target and fade time keep it.
            remove = state->GetWeight() == 0.0f && (targetWeight == 0.0f || fadeTime == 0.0f) &&
                     control.removeOnCompletion_;
        }

        // While this time runs, each network buffer built repeats the last set-time command, so
        // that one lost update does not lose the command. The receiver tells repeats apart by the
        // revision number.
        if (control.setTimeTtl_ > 0.0f)
            control.setTimeTtl_ = Max(control.setTimeTtl_ - timeStep, 0.0f);
        if (control.setWeightTtl_ > 0.0f)
            control.setWeightTtl_ = Max(control.setWeightTtl_ - timeStep, 0.0f);

        if (remove)
        {
            // The state goes before its control. A control whose state has already gone arrives
            // here with a null state and is just erased.
            if (state)
                RemoveAnimationState(state);
            animations_.Erase(i);
            MarkNetworkUpdate();
        }
        else
            ++i;
    }

    // The model applies its own states; the node states are the controller's to apply.
    Vector<SharedPtr<AnimationState>> nodeStates = nodeAnimationStates_;
    // Runs over a copy that shares ownership, so a change to nodeAnimationStates_ during Apply
    // neither upsets the loop nor destroys a state still in use.
    for (const SharedPtr<AnimationState>& state : nodeStates)
        state->Apply();
}

AnimatedModel* AnimationController::GetModel() const
{
    // Looked up on every call and not kept, so adding or removing a model takes effect at once.
    // The result decides which list of states all other methods work on.
    return node_ ? node_->GetComponent<AnimatedModel>() : nullptr;
}

AnimationState* AnimationController::GetAnimationState(const String& name) const
{
    return GetAnimationState(StringHash(name));
}

AnimationState* AnimationController::GetAnimationState(StringHash nameHash) const
{
    return GetAnimationState(GetModel(), nameHash);
}

AnimationState* AnimationController::GetAnimationState(AnimatedModel* model, StringHash nameHash) const
{
    if (model)
        return model->GetAnimationState(nameHash);
    for (const SharedPtr<AnimationState>& state : nodeAnimationStates_)
    {
        Animation* animation = state->GetAnimation();
        // Matches either the resource name or the name stored in the animation. States restored
        // without an animation are passed over.
        if (animation && (animation->GetNameHash() == nameHash || animation->GetAnimationNameHash() == nameHash))
            return state;
    }
    return nullptr;
}

AnimationState* AnimationController::AddAnimationState(Animation* animation)
{
    if (!animation)
        return nullptr;
    if (AnimatedModel* model = GetModel())
        return model->AddAnimationState(animation);
    // The list holds the owning reference; the plain pointer returned is good for as long as the
    // state stays in that list.
    SharedPtr<AnimationState> state(new AnimationState(node_, animation));
    nodeAnimationStates_.Push(state);
    return state;
}

void AnimationController::RemoveAnimationState(AnimationState* state)
{
    if (!state)
        return;
    if (AnimatedModel* model = GetModel())
    {
        model->RemoveAnimationState(state);
        return;
    }
    for (unsigned i = 0; i < nodeAnimationStates_.Size(); ++i)
    {
        if (nodeAnimationStates_[i] == state)
        {
            nodeAnimationStates_.Erase(i);
            return;
        }
    }
}

// The two results are independent: index is M_MAX_UNSIGNED when there is no control, and state is
// null when there is no state. Either can be missing while the other is found, so callers that
// need both must test both.
void AnimationController::FindAnimation(const String& name, unsigned& index, AnimationState*& state) const
{
    StringHash nameHash(name);
    state = GetAnimationState(nameHash);
    // Controls are keyed by the resource name, whichever name found the state.
    if (state && state->GetAnimation())
        nameHash = state->GetAnimation()->GetNameHash();
    index = M_MAX_UNSIGNED;
    for (unsigned i = 0; i < animations_.Size(); ++i)
    {
        if (animations_[i].hash_ == nameHash)
        {
            index = i;
            break;
        }
    }
}

const AnimationControl* AnimationController::FindControl(const String& name) const
{
    unsigned index;
    AnimationState* state;
    FindAnimation(name, index, state);
    // Points into the list of controls, so it holds only until a control is added or removed.
    return index != M_MAX_UNSIGNED ? &animations_[index] : nullptr;
}

bool AnimationController::Play(const String& name, unsigned char layer, bool looped, float fadeInTime)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    Animation* animation = cache ? cache->GetResource<Animation>(name) : nullptr;
    if (!animation)
        return false;

    unsigned index;
    AnimationState* state;
    // Searches by the loaded resource's own name, the same one a new control is stored under
    // below, so a repeated Play finds the existing control and adds no second one.
    FindAnimation(animation->GetName(), index, state);
    // A state that already exists is reused with its time and weight as they are, so playing a
    // running animation again changes its settings but does not restart it.
    if (!state)
        state = AddAnimationState(animation);
    if (!state)
        return false;
    if (index == M_MAX_UNSIGNED)
    {
        AnimationControl control;
        control.name_ = animation->GetName();
        control.hash_ = animation->GetNameHash();
        animations_.Push(control);
        index = animations_.Size() - 1;
    }

    state->SetLayer(layer);
    state->SetLooped(looped);
    // The state's weight is not touched here; Update raises it to 1 over the fade time, or in one
    // step when that is 0.
    animations_[index].targetWeight_ = 1.0f;
    animations_[index].fadeTime_ = fadeInTime;
    MarkNetworkUpdate();
    return true;
}

bool AnimationController::PlayExclusive(const String& name, unsigned char layer, bool looped, float fadeTime)
{
    FadeOthers(name, 0.0f, fadeTime);
    return Play(name, layer, looped, fadeTime);
}

bool AnimationController::Stop(const String& name, float fadeOutTime)
{
    unsigned index;
    AnimationState* state;
    FindAnimation(name, index, state);
    if (index != M_MAX_UNSIGNED)
    {
        // Only the goal is set. Update does the fading and, if removeOnCompletion_ is set, erases
        // the control and its state once the weight is 0.
        animations_[index].targetWeight_ = 0.0f;
        animations_[index].fadeTime_ = fadeOutTime;
        MarkNetworkUpdate();
    }
    return index != M_MAX_UNSIGNED || state != nullptr;
}

void AnimationController::StopLayer(unsigned char layer, float fadeOutTime)
{
    bool needUpdate = false;
    for (AnimationControl& control : animations_)
    {
        // The layer is kept in the state, not in the control, so a control without a state belongs
        // to no layer and is left alone.
        AnimationState* state = GetAnimationState(control.hash_);
        if (state && state->GetLayer() == layer)
        {
            control.targetWeight_ = 0.0f;
            control.fadeTime_ = fadeOutTime;
            needUpdate = true;
        }
    }
    if (needUpdate)
        MarkNetworkUpdate();
}

void AnimationController::StopAll(float fadeOutTime)
{
    if (animations_.Empty())
        return;
    for (AnimationControl& control : animations_)
    {
        control.targetWeight_ = 0.0f;
        control.fadeTime_ = fadeOutTime;
    }
    MarkNetworkUpdate();
}

bool AnimationController::Fade(const String& name, float targetWeight, float fadeTime)
{
    return CommandControl(name, false, [targetWeight, fadeTime](AnimationControl& control) {
        control.targetWeight_ = Clamp(targetWeight, 0.0f, 1.0f);
        control.fadeTime_ = fadeTime;
    });
}

bool AnimationController::FadeOthers(const String& name, float targetWeight, float fadeTime)
{
    unsigned index;
    AnimationState* state;
    FindAnimation(name, index, state);
    // The layer to act on comes from the named animation's state, so without that state there is
    // nothing to compare the others with. Later on the result is true even if no other animation
    // shares the layer.
    if (index == M_MAX_UNSIGNED || !state)
        return false;

    unsigned char layer = state->GetLayer();
    bool needUpdate = false;
    for (unsigned i = 0; i < animations_.Size(); ++i)
    {
        if (i == index)
            continue;
        AnimationControl& control = animations_[i];
        AnimationState* otherState = GetAnimationState(control.hash_);
        if (otherState && otherState->GetLayer() == layer)
        {
            control.targetWeight_ = Clamp(targetWeight, 0.0f, 1.0f);
            control.fadeTime_ = fadeTime;
            needUpdate = true;
        }
    }
    if (needUpdate)
        MarkNetworkUpdate();
    return true;
}

bool AnimationController::SetLayer(const String& name, unsigned char layer)
{
    return CommandState(name, [layer](AnimationState* state) { state->SetLayer(layer); });
}

bool AnimationController::SetStartBone(const String& name, const String& startBoneName)
{
    // Bones belong to a model's skeleton, so this fails on a node that is animated without a
    // model.
    AnimatedModel* model = GetModel();
    if (!model)
        return false;
    AnimationState* state = model->GetAnimationState(name);
    if (!state)
        return false;
    state->SetStartBone(model->GetSkeleton().GetBone(startBoneName));
    MarkNetworkUpdate();
    return true;
}

bool AnimationController::SetTime(const String& name, float time)
{
    unsigned index;
    AnimationState* state;
    FindAnimation(name, index, state);
    if (index == M_MAX_UNSIGNED || !state)
        return false;
    float length = state->GetLength();
    time = Clamp(time, 0.0f, length);
    AnimationControl& control = animations_[index];
    state->SetTime(time);
    // Sent as a fraction of the length in 16 bits: 0.5 s of a 2 s animation is 0.25 * 65535 =
    // 16383.75, cut to 16383. The test on the length avoids a division by zero.
    control.setTime_ = length > 0.0f ? (unsigned short)(time / length * SET_TIME_SCALE) : 0;
    control.setTimeTtl_ = COMMAND_STAY_TIME;
    // Marks this as a new command even if the time is the same as before. The receiver only checks
    // that the number differs from its last one, so wrapping round to 0 still works.
    ++control.setTimeRev_;
    MarkNetworkUpdate();
    return true;
}

bool AnimationController::SetSpeed(const String& name, float speed)
{
    return CommandControl(name, false, [speed](AnimationControl& control) { control.speed_ = speed; });
}

bool AnimationController::SetWeight(const String& name, float weight)
{
    unsigned index;
    AnimationState* state;
    FindAnimation(name, index, state);
    if (index == M_MAX_UNSIGNED || !state)
        return false;
    weight = Clamp(weight, 0.0f, 1.0f);
    AnimationControl& control = animations_[index];
    // The control's target weight stays as it was, so the next Update starts moving the weight
    // from here back to that target, or jumps to it when the fade time is 0. Use Fade to change
    // the weight for good.
    state->SetWeight(weight);
    // Sent in steps of 1/255: a weight of 0.5 is 127.5, cut to 127, and arrives as about 0.498.
    control.setWeight_ = (unsigned char)(weight * WEIGHT_SCALE);
    control.setWeightTtl_ = COMMAND_STAY_TIME;
    ++control.setWeightRev_;
    MarkNetworkUpdate();
    return true;
}

bool AnimationController::SetLooped(const String& name, bool enable)
{
    return CommandState(name, [enable](AnimationState* state) { state->SetLooped(enable); });
}

bool AnimationController::SetBlendMode(const String& name, AnimationBlendMode mode)
{
    return CommandState(name, [mode](AnimationState* state) { state->SetBlendMode(mode); });
}

bool AnimationController::SetRemoveOnCompletion(const String& name, bool removeOnCompletion)
{
    return CommandControl(name, true, [removeOnCompletion](AnimationControl& control) {
        control.removeOnCompletion_ = removeOnCompletion;
    });
}

bool AnimationController::SetAutoFade(const String& name, float fadeOutTime)
{
    return CommandControl(name, false,
                          [fadeOutTime](AnimationControl& control) { control.autoFadeTime_ = Max(fadeOutTime, 0.0f); });
}

bool AnimationController::IsPlaying(const String& name) const
{
    return FindControl(name) != nullptr;
}

bool AnimationController::IsFadingIn(const String& name) const
{
    unsigned index;
    AnimationState* state;
    FindAnimation(name, index, state);
    if (index == M_MAX_UNSIGNED || !state)
        return false;
    const AnimationControl& control = animations_[index];
    // With a fade time of 0 the weight jumps to its target in the next Update, which does not
    // count as fading.
    return control.fadeTime_ != 0.0f && control.targetWeight_ > state->GetWeight();
}

bool AnimationController::IsFadingOut(const String& name) const
{
    unsigned index;
    AnimationState* state;
    FindAnimation(name, index, state);
    if (index == M_MAX_UNSIGNED || !state)
        return false;
    const AnimationControl& control = animations_[index];
    // The second case is the automatic fade at the end of a non-looped animation. Update does not
    // write it into the control, so the target weight alone would not show it.
    return (control.fadeTime_ != 0.0f && control.targetWeight_ < state->GetWeight()) ||
           (!state->IsLooped() && state->GetTime() >= state->GetLength() && control.autoFadeTime_ != 0.0f);
}

bool AnimationController::IsAtEnd(const String& name) const
{
    unsigned index;
    AnimationState* state;
    FindAnimation(name, index, state);
    return index != M_MAX_UNSIGNED && state && state->GetTime() >= state->GetLength();
}

unsigned char AnimationController::GetLayer(const String& name) const
{
    return FromState(name, &AnimationState::GetLayer, (unsigned char)0);
}

Bone* AnimationController::GetStartBone(const String& name) const
{
    return FromState(name, &AnimationState::GetStartBone, (Bone*)nullptr);
}

const String& AnimationController::GetStartBoneName(const String& name) const
{
    Bone* bone = GetStartBone(name);
    // The method returns a reference, so the fallback has to be a string that outlives the call,
    // not a temporary.
    return bone ? bone->name_ : String::EMPTY;
}

float AnimationController::GetTime(const String& name) const
{
    return FromState(name, &AnimationState::GetTime, 0.0f);
}

float AnimationController::GetWeight(const String& name) const
{
    return FromState(name, &AnimationState::GetWeight, 0.0f);
}

bool AnimationController::IsLooped(const String& name) const
{
    return FromState(name, &AnimationState::IsLooped, false);
}

AnimationBlendMode AnimationController::GetBlendMode(const String& name) const
{
    return FromState(name, &AnimationState::GetBlendMode, ABM_LERP);
}

float AnimationController::GetLength(const String& name) const
{
    return FromState(name, &AnimationState::GetLength, 0.0f);
}

float AnimationController::GetSpeed(const String& name) const
{
    return FromControl(name, &AnimationControl::speed_, 0.0f);
}

float AnimationController::GetFadeTarget(const String& name) const
{
    return FromControl(name, &AnimationControl::targetWeight_, 0.0f);
}

float AnimationController::GetFadeTime(const String& name) const
{
    return FromControl(name, &AnimationControl::fadeTime_, 0.0f);
}

float AnimationController::GetAutoFade(const String& name) const
{
    return FromControl(name, &AnimationControl::autoFadeTime_, 0.0f);
}

bool AnimationController::GetRemoveOnCompletion(const String& name) const
{
    return FromControl(name, &AnimationControl::removeOnCompletion_, false);
}

void AnimationController::SetAnimationsAttr(const VariantVector& value)
{
    animations_.Clear();
    // Takes whole groups of five in the order GetAnimationsAttr writes them. An incomplete group
    // at the end is ignored: 12 values give two controls and the last two values are dropped.
    // Fields outside the group keep the defaults of a new control.
    for (unsigned index = 0; index + CONTROL_ATTR_ENTRIES <= value.Size(); index += CONTROL_ATTR_ENTRIES)
    {
        AnimationControl control;
        control.name_ = value[index].GetType() == VAR_STRING ? value[index].GetString() : String::EMPTY;
        control.hash_ = StringHash(control.name_);
        control.speed_ = value[index + 1].GetFloat();
        control.targetWeight_ = value[index + 2].GetFloat();
        control.fadeTime_ = value[index + 3].GetFloat();
        control.autoFadeTime_ = value[index + 4].GetFloat();
        animations_.Push(control);
    }
}

VariantVector AnimationController::GetAnimationsAttr() const
{
    VariantVector ret;
    ret.Reserve(animations_.Size() * CONTROL_ATTR_ENTRIES);
    for (const AnimationControl& control : animations_)
    {
        ret.Push(control.name_);
        ret.Push(control.speed_);
        ret.Push(control.targetWeight_);
        ret.Push(control.fadeTime_);
        ret.Push(control.autoFadeTime_);
    }
    return ret;
}

const PODVector<unsigned char>& AnimationController::GetNetAnimationsAttr() const
{
    // The buffer is a member that is refilled on each call, so the returned reference shows the
    // new content after the next call.
    attrBuffer_.Clear();
    AnimatedModel* model = GetModel();
    Bone* rootBone = model ? model->GetSkeleton().GetRootBone() : nullptr;

    // One look-up per control; the count goes first.
    netStates_.Clear();
    unsigned validAnimations = 0;
    for (const AnimationControl& control : animations_)
    {
        AnimationState* state = GetAnimationState(model, control.hash_);
        // Null states are pushed too, so netStates_[i] always belongs to animations_[i] in the
        // loop below.
        netStates_.Push(state);
        validAnimations += state != nullptr;
    }
    // Only controls with a state are counted, because the loop below writes no record for the
    // others and the receiver reads exactly this many.
    attrBuffer_.WriteVLE(validAnimations);

    for (unsigned i = 0; i < animations_.Size(); ++i)
    {
        const AnimationControl& control = animations_[i];
        AnimationState* state = netStates_[i];
        if (!state)
            continue;
        Bone* startBone = state->GetStartBone();

        unsigned char flags = 0;
        if (state->IsLooped())
            flags |= CTRL_LOOPED;
        if (state->GetBlendMode() == ABM_ADDITIVE)
            flags |= CTRL_ADDITIVE;
        // A start bone equal to the skeleton's root is not sent. The receiver sets a null start
        // bone when the flag is missing.
        if (startBone && model && startBone != rootBone)
            flags |= CTRL_STARTBONE;
        if (control.autoFadeTime_ > 0.0f)
            flags |= CTRL_AUTOFADE;
        if (control.removeOnCompletion_)
            flags |= CTRL_REMOVEONCOMPLETION;
        if (control.setTimeTtl_ > 0.0f)
            flags |= CTRL_SETTIME;
        if (control.setWeightTtl_ > 0.0f)
            flags |= CTRL_SETWEIGHT;

        // The added 1 sends the closing zero byte, which is how the receiver finds the end of the
        // name.
        attrBuffer_.Write(control.name_.CString(), control.name_.Length() + 1);
        // The fixed and optional fields of the record, little-endian, written at once.
        unsigned char fields[20];
        // The longest record takes 16 bytes: 6 fixed, 4 for the start bone, 1 for the auto fade, 3
        // for the set time and 2 for the set weight. Check this sum against the array size when
        // adding a field.
        unsigned size = 0;
        auto put = [&fields, &size](unsigned value, unsigned bytes) {
            for (unsigned b = 0; b < bytes; ++b)
                fields[size++] = (unsigned char)(value >> (8 * b));
        };
        put(flags, 1);
        put(state->GetLayer(), 1);
        // A speed of 1.5 is sent as 3072 and comes back exactly. The limits keep the value within
        // 16 signed bits, so speeds beyond about 16 either way arrive as about 16.
        put((unsigned)(short)Clamp(TruncateToInt(control.speed_ * SPEED_SCALE), -32767, 32767), 2);
        // The low 8 bits, as the receiver's byte reading expects of any weight.
        put((unsigned)TruncateToInt(control.targetWeight_ * WEIGHT_SCALE), 1);
        put(ScaledByte(control.fadeTime_, FADE_SCALE), 1);
        if (flags & CTRL_STARTBONE)
            put(startBone->nameHash_.Value(), 4);
        if (flags & CTRL_AUTOFADE)
            put(ScaledByte(control.autoFadeTime_, FADE_SCALE), 1);
        if (flags & CTRL_SETTIME)
        {
            put(control.setTimeRev_, 1);
            put(control.setTime_, 2);
        }
        if (flags & CTRL_SETWEIGHT)
        {
            put(control.setWeightRev_, 1);
            put(control.setWeight_, 1);
        }
        attrBuffer_.Write(fields, size);
    }
    return attrBuffer_.GetBuffer();
}

void AnimationController::SetNetAnimationsAttr(const PODVector<unsigned char>& value)
{
    NetAnimationReader reader(value);
    AnimatedModel* model = GetModel();
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    // Controls the buffer names, by index; controls appended below are named by it.
    netProcessed_.Resize(animations_.Size());
    for (bool& processed : netProcessed_)
        processed = false;

    // A buffer cut short (even before its count) applies its whole records and nothing after them.
    static const char* const cutShort = "Animation update cut short; the incomplete record and the fade-out were skipped";
    unsigned numAnimations = reader.VLE();
    if (reader.Failed())
    {
        RUDI3R_LOGWARNING(cutShort);
        return;
    }
    for (unsigned n = 0; n < numAnimations; ++n)
    {
        NetAnimationRecord record;
        // Returning here also skips the fade-out at the end: a control not named so far might have
        // been named in the part that was lost.
        if (!record.Read(reader))
        {
            RUDI3R_LOGWARNING(cutShort);
            return;
        }
        String name(record.name, record.nameLength);
        StringHash animHash(StringHash::Calculate(record.name, record.nameLength, 0));

        AnimationState* state = GetAnimationState(model, animHash);
        if (!state)
        {
            // An empty name is not looked up. It leaves the animation null, AddAnimationState then
            // returns null, and the update is given up below with the records before this one
            // already applied.
            Animation* animation = cache && record.nameLength ? cache->GetResource<Animation>(name) : nullptr;
            state = AddAnimationState(animation);
            if (!state)
            {
                RUDI3R_LOGERROR("Animation update applying aborted due to unknown animation");
                return;
            }
        }

        unsigned index = M_MAX_UNSIGNED;
        for (unsigned i = 0; i < animations_.Size(); ++i)
        {
            if (animations_[i].hash_ == animHash)
            {
                index = i;
                break;
            }
        }
        if (index == M_MAX_UNSIGNED)
        {
            AnimationControl control;
            control.name_ = name;
            control.hash_ = animHash;
            animations_.Push(control);
            // Must grow together with animations_, or the write to netProcessed_[index] below
            // would go past its end.
            netProcessed_.Push(true);
            index = animations_.Size() - 1;
        }
        netProcessed_[index] = true;
        AnimationControl& control = animations_[index];

        state->SetLayer(record.layer);
        state->SetLooped((record.flags & CTRL_LOOPED) != 0);
        state->SetBlendMode(record.flags & CTRL_ADDITIVE ? ABM_ADDITIVE : ABM_LERP);
        control.speed_ = record.speed / SPEED_SCALE;
        control.targetWeight_ = record.targetWeight / WEIGHT_SCALE;
        control.fadeTime_ = record.fadeTime / FADE_SCALE;
        if (record.flags & CTRL_STARTBONE)
        {
            if (model)
                state->SetStartBone(model->GetSkeleton().GetBone(StringHash(record.startBoneHash)));
        }
        else
            state->SetStartBone(nullptr);
        control.autoFadeTime_ = record.flags & CTRL_AUTOFADE ? record.autoFadeTime / FADE_SCALE : 0.0f;
        control.removeOnCompletion_ = (record.flags & CTRL_REMOVEONCOMPLETION) != 0;
        // The sender repeats a command for a quarter of a second. Without the revision check each
        // repeat would pull the time back to the same point.
        if ((record.flags & CTRL_SETTIME) && record.setTimeRev != control.setTimeRev_)
        {
            state->SetTime(state->GetLength() * (record.setTime / SET_TIME_SCALE));
            control.setTimeRev_ = record.setTimeRev;
        }
        if ((record.flags & CTRL_SETWEIGHT) && record.setWeightRev != control.setWeightRev_)
        {
            state->SetWeight(record.setWeight / WEIGHT_SCALE);
            control.setWeightRev_ = record.setWeightRev;
        }
    }

    // What the sender no longer plays fades out quickly.
    for (unsigned i = 0; i < animations_.Size(); ++i)
    {
        // Full weight is gone after 0.1 s. The fading itself, and the removal of controls marked
        // for it, is left to Update.
        if (!netProcessed_[i])
        {
            animations_[i].targetWeight_ = 0.0f;
            animations_[i].fadeTime_ = NETWORK_FADE_OUT_TIME;
        }
    }
}

void AnimationController::SetNodeAnimationStatesAttr(const VariantVector& value)
{
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    nodeAnimationStates_.Clear();
    unsigned index = 0;
    int numStates = value.Size() ? value[index++].GetInt() : 0;
    // The count comes from stored data, so it is limited before it sets the size of the
    // reservation and the number of loop rounds; a negative count gives no states.
    numStates = Clamp(numStates, 0, MAX_NODE_ANIMATION_STATES);
    nodeAnimationStates_.Reserve((unsigned)numStates);

    while (numStates--)
    {
        // When the values run out before the count does, the remaining states are made without an
        // animation, so the number of states still matches the limited count. With a count of 3
        // and values for 2, the third is such an empty one.
        if (index + NODE_STATE_ATTR_ENTRIES <= value.Size())
        {
            const ResourceRef& animRef = value[index++].GetResourceRef();
            Animation* animation =
                cache && !animRef.name_.Empty() ? cache->GetResource<Animation>(animRef.name_) : nullptr;
            SharedPtr<AnimationState> state(new AnimationState(node_, animation));
            nodeAnimationStates_.Push(state);
            const Variant& looped = value[index++];
            // Only a real bool that is true turns looping on; a value of another type counts as
            // false.
            state->SetLooped(looped.GetType() == VAR_BOOL && looped.GetBool());
            state->SetTime(value[index++].GetFloat());
        }
        else
            nodeAnimationStates_.Push(SharedPtr<AnimationState>(new AnimationState(node_, nullptr)));
    }
}

VariantVector AnimationController::GetNodeAnimationStatesAttr() const
{
    VariantVector ret;
    ret.Reserve(nodeAnimationStates_.Size() * NODE_STATE_ATTR_ENTRIES + 1);
    // The count goes first, then three values per state, so two states make 7 values.
    // SetNodeAnimationStatesAttr reads them back in this order.
    ret.Push((int)nodeAnimationStates_.Size());
    for (const SharedPtr<AnimationState>& state : nodeAnimationStates_)
    {
        Animation* animation = state->GetAnimation();
        // A state without an animation is written with an empty name, which loads again as a state
        // without one, so the positions of the others do not shift.
        ret.Push(ResourceRef(Animation::GetTypeStatic(), animation ? animation->GetName() : String::EMPTY));
        ret.Push(state->IsLooped());
        ret.Push(state->GetTime());
    }
    return ret;
}

}
