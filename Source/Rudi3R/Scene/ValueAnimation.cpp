/*
 * Stores values and events on a time line and plays them on a target object. The animation keeps
 * key frames of one type and event frames, both sorted by time, and computes the value at a given
 * time by steps, lines or splines. A playback record holds the speed, the wrap mode and its own
 * clock: Update advances the clock, the wrap mode folds it into the span of the key frames, the
 * value is applied, and then the events passed since the last step are sent. Spline tangents are
 * computed on demand after a change, and a version number tells a running playback that event
 * pointers it holds may be stale.
 */
#include "Rudi3R/Scene/ValueAnimation.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/XMLFile.h"

#include <cmath>
#include <limits>

namespace Rudi3R
{

// Indexed by the InterpMethod value and written to files by name, so order and spelling both
// matter. The null ends the list.
const char* interpMethodNames[] = {"None", "Linear", "Spline", nullptr};
// The position in this list is cast straight to WrapMode, so the order must match that enum.
const char* wrapModeNames[] = {"Loop", "Once", "Clamp", nullptr};

WrapMode WrapModeFromName(const String& name)
{
    for (int i = 0; wrapModeNames[i]; ++i)
    {
        if (name == wrapModeNames[i])
            return (WrapMode)i;
    }
    // An unknown or empty name means looping.
    return WM_LOOP;
}

const char* WrapModeName(WrapMode mode)
{
    // The cast turns a negative value into a very large one, so a single comparison guards both
    // ends of the table.
    return (unsigned)mode <= WM_CLAMP ? wrapModeNames[mode] : "";
}

namespace
{

// The start values of an empty span, +infinity for the begin and -infinity for the end, let the
// first key frame set both: a key at 2 gives Min(2, +inf) = 2 and Max(2, -inf) = 2.
const float INFINITE_TIME = std::numeric_limits<float>::infinity();

void Error(const char* message)
{
    WriteLogMessage(LOG_ERROR, message);
}

const char* InterpMethodName(InterpMethod method)
{
    return (unsigned)method <= IM_SPLINE ? interpMethodNames[method] : "";
}

// Blends two end values and their tangents with weights computed by the caller. It works on whole
// vectors; quaternions and colours are passed one component at a time.
template <class T> T Hermite(const T& a, const T& b, const T& ta, const T& tb, float h1, float h2, float h3, float h4)
{
    return a * h1 + b * h2 + ta * h3 + tb * h4;
}

}

ValueAnimation::ValueAnimation(Context* context)
    : Resource(context), owner_(nullptr), interpolationMethod_(IM_LINEAR), splineTension_(0.5f),
      valueType_(VAR_NONE), interpolatable_(false), beginTime_(INFINITE_TIME), endTime_(-INFINITE_TIME),
      splineTangentsDirty_(false), eventFramesVersion_(0)
{
}

ValueAnimation::~ValueAnimation() = default;

void ValueAnimation::RegisterObject(Context* context)
{
    context->RegisterFactory<ValueAnimation>();
}

bool ValueAnimation::BeginLoad(Deserializer& source)
{
    SharedPtr<XMLFile> xmlFile(new XMLFile(context_));
    // A file that cannot be parsed returns here, before anything in this animation has changed.
    if (!xmlFile->Load(source))
        return false;
    return LoadXML(xmlFile->GetRoot());
}

bool ValueAnimation::Save(Serializer& dest) const
{
    SharedPtr<XMLFile> xmlFile(new XMLFile(context_));
    XMLElement rootElem = xmlFile->CreateRoot("valueanimation");
    if (!SaveXML(rootElem))
        return false;
    return xmlFile->Save(dest);
}

// The order of the steps matters. The method is read while the type is still VAR_NONE, so a spline
// is accepted at first; the first key frame then sets the type and falls back to linear if that
// type is an integer one. Key frames that SetKeyFrame refuses, such as a second one at the same
// time, are skipped and the load still returns true.
bool ValueAnimation::LoadXML(const XMLElement& source)
{
    // The first key frame loaded sets the type, which clears any older key frames.
    valueType_ = VAR_NONE;
    eventFrames_.Clear();
    ++eventFramesVersion_;

    String method = source.GetAttribute("interpolationmethod");
    SetInterpolationMethod((InterpMethod)GetStringListIndex(method.CString(), interpMethodNames, IM_LINEAR));
    // Written straight to the field; the key frames that follow mark the tangents stale.
    if (interpolationMethod_ == IM_SPLINE)
        splineTension_ = source.GetFloat("splinetension");

    for (XMLElement keyFrameElem = source.GetChild("keyframe"); keyFrameElem;
         keyFrameElem = keyFrameElem.GetNext("keyframe"))
        SetKeyFrame(keyFrameElem.GetFloat("time"), keyFrameElem.GetVariant());

    // Must come after the key frames: the first of those sets the type, and SetValueType clears
    // the event frames.
    for (XMLElement eventFrameElem = source.GetChild("eventframe"); eventFrameElem;
         eventFrameElem = eventFrameElem.GetNext("eventframe"))
        SetEventFrame(eventFrameElem.GetFloat("time"), StringHash(eventFrameElem.GetUInt("eventtype")),
                      eventFrameElem.GetChild("eventdata").GetVariantMap());
    return true;
}

// The tension is written only for splines, as the loader reads it only then. Frames go out in time
// order, so each one is a plain append when loaded again.
bool ValueAnimation::SaveXML(XMLElement& dest) const
{
    dest.SetAttribute("interpolationmethod", InterpMethodName(interpolationMethod_));
    if (interpolationMethod_ == IM_SPLINE)
        dest.SetFloat("splinetension", splineTension_);

    for (const ValueKeyFrame& keyFrame : keyFrames_)
    {
        XMLElement keyFrameElem = dest.CreateChild("keyframe");
        keyFrameElem.SetFloat("time", keyFrame.time_);
        keyFrameElem.SetVariant(keyFrame.value_);
    }
    for (const VAnimEventFrame& eventFrame : eventFrames_)
    {
        XMLElement eventFrameElem = dest.CreateChild("eventframe");
        eventFrameElem.SetFloat("time", eventFrame.time_);
        // Only the hash of the event type is held, so a number is stored and not a name.
        eventFrameElem.SetUInt("eventtype", eventFrame.eventType_.Value());
        eventFrameElem.CreateChild("eventdata").SetVariantMap(eventFrame.eventData_);
    }
    return true;
}

// Follows the same order as LoadXML for the same reason: method, then key frames, then event
// frames.
bool ValueAnimation::LoadJSON(const JSONValue& source)
{
    valueType_ = VAR_NONE;
    eventFrames_.Clear();
    ++eventFramesVersion_;

    String method = source.Get("interpolationmethod").GetString();
    SetInterpolationMethod((InterpMethod)GetStringListIndex(method.CString(), interpMethodNames, IM_LINEAR));
    if (interpolationMethod_ == IM_SPLINE)
        splineTension_ = source.Get("splinetension").GetFloat();

    const JSONArray& keyFrames = source.Get("keyframes").GetArrayItems();
    for (unsigned i = 0; i < keyFrames.Size(); ++i)
        SetKeyFrame(keyFrames[i].Get("time").GetFloat(), keyFrames[i].Get("value").GetVariant());

    const JSONArray& eventFrames = source.Get("eventframes").GetArrayItems();
    for (unsigned i = 0; i < eventFrames.Size(); ++i)
    {
        const JSONValue& eventFrame = eventFrames[i];
        SetEventFrame(eventFrame.Get("time").GetFloat(), StringHash(eventFrame.Get("eventtype").GetUInt()),
                      eventFrame.Get("eventdata").GetVariantMap());
    }
    return true;
}

bool ValueAnimation::SaveJSON(JSONValue& dest) const
{
    dest.Set("interpolationmethod", JSONValue(InterpMethodName(interpolationMethod_)));
    if (interpolationMethod_ == IM_SPLINE)
        dest.Set("splinetension", JSONValue(splineTension_));

    JSONValue& keyFrames = dest["keyframes"];
    keyFrames.SetType(JSON_ARRAY);
    keyFrames.Resize(keyFrames_.Size());
    for (unsigned i = 0; i < keyFrames_.Size(); ++i)
    {
        JSONValue& keyFrame = keyFrames[i];
        keyFrame["time"] = keyFrames_[i].time_;
        keyFrame["value"].SetVariant(keyFrames_[i].value_, context_);
    }

    JSONValue& eventFrames = dest["eventframes"];
    eventFrames.SetType(JSON_ARRAY);
    eventFrames.Resize(eventFrames_.Size());
    for (unsigned i = 0; i < eventFrames_.Size(); ++i)
    {
        JSONValue& eventFrame = eventFrames[i];
        eventFrame["time"] = eventFrames_[i].time_;
        eventFrame["eventtype"] = eventFrames_[i].eventType_.Value();
        eventFrame["eventdata"].SetVariantMap(eventFrames_[i].eventData_, context_);
    }
    return true;
}

// Changing the type empties the animation, because one type must hold for all key frames. Setting
// the current type again returns early and keeps everything.
void ValueAnimation::SetValueType(VariantType valueType)
{
    if (valueType == valueType_)
        return;
    valueType_ = valueType;
    if (valueType_ == VAR_INTRECT || valueType_ == VAR_INTVECTOR2)
    {
        // Integer types can be blended linearly but not as splines, so a spline chosen earlier is
        // lowered to linear here. SetInterpolationMethod applies the same rule when the type is
        // known first.
        interpolatable_ = true;
        if (interpolationMethod_ == IM_SPLINE)
            interpolationMethod_ = IM_LINEAR;
    }
    else
        interpolatable_ = valueType_ >= VAR_FLOAT && valueType_ <= VAR_COLOR;

    keyFrames_.Clear();
    keyTimes_.Clear();
    eventFrames_.Clear();
    // The frames just cleared may still be pointed at by a playback that is sending events; the
    // new version makes it stop.
    ++eventFramesVersion_;
    beginTime_ = INFINITE_TIME;
    endTime_ = -INFINITE_TIME;
}

void ValueAnimation::SetInterpolationMethod(InterpMethod method)
{
    if (method == interpolationMethod_)
        return;
    if (method == IM_SPLINE && (valueType_ == VAR_INTRECT || valueType_ == VAR_INTVECTOR2))
        method = IM_LINEAR;
    interpolationMethod_ = method;
    splineTangentsDirty_ = true;
}

void ValueAnimation::SetSplineTension(float tension)
{
    splineTension_ = tension;
    splineTangentsDirty_ = true;
}

// Keeps the key frames sorted by time, with no time used twice and all of one type. The first
// frame decides that type. Returns false, with the frames unchanged, for a time that is not
// finite, another type or a time already taken.
bool ValueAnimation::SetKeyFrame(float time, const Variant& value)
{
    // A frame at no time (NaN, infinite) has no place in the order and would make the span endless.
    if (!std::isfinite(time))
        return false;
    if (valueType_ == VAR_NONE)
        SetValueType(value.GetType());
    else if (value.GetType() != valueType_)
        return false;

    ValueKeyFrame keyFrame = {time, value};
    // Frames that arrive in order are appended without a search.
    if (keyFrames_.Empty() || time > keyFrames_.Back().time_)
    {
        keyFrames_.Push(keyFrame);
        keyTimes_.Push(time);
    }
    else
    {
        // The time is not later than the last frame here, so the loop ends in a refusal or an
        // insert. With frames at 0, 1 and 3, a new one at 2 passes the first two and goes in at
        // index 2.
        for (unsigned i = 0; i < keyFrames_.Size(); ++i)
        {
            if (time == keyFrames_[i].time_)
                return false;
            if (time < keyFrames_[i].time_)
            {
                keyFrames_.Insert(i, keyFrame);
                // keyTimes_ repeats the times in the same order, because GetAnimationValue
                // searches that list and uses the index for keyFrames_.
                keyTimes_.Insert(i, time);
                break;
            }
        }
    }

    splineTangentsDirty_ = true;
    beginTime_ = Min(time, beginTime_);
    endTime_ = Max(time, endTime_);
    return true;
}

// Unlike key frames, events may share a time. Both comparisons place a new event behind those with
// an equal time, so they keep the order in which they were added: with events at 1, 2, 2 and 3,
// another at 2 lands just before the 3.
void ValueAnimation::SetEventFrame(float time, const StringHash& eventType, const VariantMap& eventData)
{
    if (!std::isfinite(time))
        return;
    VAnimEventFrame eventFrame = {time, eventType, eventData};
    // Raised before the list changes, since an append or insert can move the frames that pointers
    // from GetEventFrames refer to.
    ++eventFramesVersion_;
    if (eventFrames_.Empty() || time >= eventFrames_.Back().time_)
    {
        eventFrames_.Push(eventFrame);
        return;
    }
    for (unsigned i = 0; i < eventFrames_.Size(); ++i)
    {
        if (time < eventFrames_[i].time_)
        {
            eventFrames_.Insert(i, eventFrame);
            return;
        }
    }
}

// The least each method can work with: steps need nothing, a line needs two key frames, and a
// spline needs three so that at least one has a neighbour on both sides.
bool ValueAnimation::IsValid() const
{
    switch (interpolationMethod_)
    {
    case IM_NONE: return true;
    case IM_LINEAR: return keyFrames_.Size() > 1;
    case IM_SPLINE: return keyFrames_.Size() > 2;
    default: return false;
    }
}

// Finds the first key time beyond scaledTime and works on the segment that ends there. With keys
// at 0, 1 and 3, a time of 1 selects the segment from 1 to 3 and yields the value at 1; a time of
// 3 or later yields the last value. The time should not lie before the first key, which
// CalculateScaledTime ensures for playback. Not const, because a spline may have to renew its
// tangents.
Variant ValueAnimation::GetAnimationValue(float scaledTime)
{
    // An animation without key frames still counts as valid under steps: it has nothing to give.
    if (keyFrames_.Empty())
        return Variant();
    if (keyFrames_.Size() < 2)
        return keyFrames_[0].value_;

    const float* times = keyTimes_.Buffer();
    unsigned size = keyTimes_.Size();
    for (unsigned index = 1; index < size; ++index)
    {
        if (scaledTime < times[index])
        {
            if (interpolatable_ && interpolationMethod_ != IM_NONE)
            {
                if (interpolationMethod_ == IM_LINEAR)
                    return LinearInterpolation(index - 1, index, scaledTime);
                return SplineInterpolation(index - 1, index, scaledTime);
            }
            // Without blending, the value of the earlier key holds until the next key is reached.
            return keyFrames_[index - 1].value_;
        }
    }
    return keyFrames_.Back().value_;
}

// Both ends of the range are included. Results are appended to what the list already holds, which
// lets a looping playback collect two ranges in one list. The pointers refer to the stored frames
// and hold only while GetEventFramesVersion stays the same.
void ValueAnimation::GetEventFrames(float beginTime, float endTime,
                                    PODVector<const VAnimEventFrame*>& eventFrames) const
{
    for (const VAnimEventFrame& eventFrame : eventFrames_)
    {
        // The list is sorted, so no later frame can be in range.
        if (eventFrame.time_ > endTime)
            break;
        if (eventFrame.time_ >= beginTime)
            eventFrames.Push(&eventFrame);
    }
}

Variant ValueAnimation::LinearInterpolation(unsigned index1, unsigned index2, float scaledTime) const
{
    const ValueKeyFrame& keyFrame1 = keyFrames_[index1];
    const ValueKeyFrame& keyFrame2 = keyFrames_[index2];
    // The divisor is not zero, as two key frames cannot share a time. With 2 at time 1 and 6 at
    // time 3, time 1.5 gives t = 0.25 and the value 2 x 0.75 + 6 x 0.25 = 3.
    float t = (scaledTime - keyFrame1.time_) / (keyFrame2.time_ - keyFrame1.time_);
    const Variant& value1 = keyFrame1.value_;
    const Variant& value2 = keyFrame2.value_;

    switch (valueType_)
    {
    case VAR_FLOAT: return Variant((float)(value1.GetFloat() * (1.0 - t) + value2.GetFloat() * t));
    case VAR_VECTOR2: return Variant(value2.GetVector2() * t + value1.GetVector2() * (1.0f - t));
    case VAR_VECTOR3: return Variant(value2.GetVector3() * t + value1.GetVector3() * (1.0f - t));
    case VAR_VECTOR4: return Variant(value2.GetVector4() * t + value1.GetVector4() * (1.0f - t));
    // Rotations are blended along the arc, not number by number as the vectors are.
    case VAR_QUATERNION: return Variant(value1.GetQuaternion().Slerp(value2.GetQuaternion(), t));
    case VAR_COLOR: return Variant(value1.GetColor().Lerp(value2.GetColor(), t));
    case VAR_INTRECT:
    {
        // The casts drop the fraction towards zero: halfway from 0 to 7 is 3.5 and becomes 3, and
        // halfway to -7 becomes -3.
        float s = 1.0f - t;
        const IntRect& r1 = value1.GetIntRect();
        const IntRect& r2 = value2.GetIntRect();
        return Variant(IntRect((int)(r1.left_ * s + r2.left_ * t), (int)(r1.top_ * s + r2.top_ * t),
                               (int)(r1.right_ * s + r2.right_ * t), (int)(r1.bottom_ * s + r2.bottom_ * t)));
    }
    case VAR_INTVECTOR2:
    {
        float s = 1.0f - t;
        const IntVector2& v1 = value1.GetIntVector2();
        const IntVector2& v2 = value2.GetIntVector2();
        return Variant(IntVector2((int)(v1.x_ * s + v2.x_ * t), (int)(v1.y_ * s + v2.y_ * t)));
    }
    default: Error("Invalid value type for linear interpolation"); return Variant();
    }
}

// Returns an empty Variant when the tangents cannot be built. Otherwise it weights the two values
// and their tangents by cubic polynomials in t, so the curve passes through each key frame and
// neighbouring segments share the tangent there.
Variant ValueAnimation::SplineInterpolation(unsigned index1, unsigned index2, float scaledTime)
{
    if (splineTangentsDirty_)
        UpdateSplineTangents();
    // Below three key frames no tangents exist.
    if (splineTangentsDirty_ || splineTangents_.Size() != keyFrames_.Size())
        return Variant();

    const ValueKeyFrame& keyFrame1 = keyFrames_[index1];
    const ValueKeyFrame& keyFrame2 = keyFrames_[index2];
    float t = (scaledTime - keyFrame1.time_) / (keyFrame2.time_ - keyFrame1.time_);
    float tt = t * t;
    float ttt = t * tt;
    // At t = 0 only h1 is 1 and at t = 1 only h2 is 1, the others being 0, which makes the curve
    // meet both keys. At t = 0.5 the weights are 0.5, 0.5, 0.125 and -0.125.
    float h1 = 2.0f * ttt - 3.0f * tt + 1.0f;
    float h2 = -2.0f * ttt + 3.0f * tt;
    float h3 = ttt - 2.0f * tt + t;
    float h4 = ttt - tt;

    const Variant& v1 = keyFrame1.value_;
    const Variant& v2 = keyFrame2.value_;
    const Variant& t1 = splineTangents_[index1];
    const Variant& t2 = splineTangents_[index2];

    switch (valueType_)
    {
    case VAR_FLOAT: return Variant(Hermite(v1.GetFloat(), v2.GetFloat(), t1.GetFloat(), t2.GetFloat(), h1, h2, h3, h4));
    case VAR_VECTOR2:
        return Variant(Hermite(v1.GetVector2(), v2.GetVector2(), t1.GetVector2(), t2.GetVector2(), h1, h2, h3, h4));
    case VAR_VECTOR3:
        return Variant(Hermite(v1.GetVector3(), v2.GetVector3(), t1.GetVector3(), t2.GetVector3(), h1, h2, h3, h4));
    case VAR_VECTOR4:
        return Variant(Hermite(v1.GetVector4(), v2.GetVector4(), t1.GetVector4(), t2.GetVector4(), h1, h2, h3, h4));
    case VAR_QUATERNION:
    {
        // The four numbers, not normalised.
        const Quaternion& a = v1.GetQuaternion();
        const Quaternion& b = v2.GetQuaternion();
        const Quaternion& ta = t1.GetQuaternion();
        const Quaternion& tb = t2.GetQuaternion();
        return Variant(Quaternion(Hermite(a.w_, b.w_, ta.w_, tb.w_, h1, h2, h3, h4),
                                  Hermite(a.x_, b.x_, ta.x_, tb.x_, h1, h2, h3, h4),
                                  Hermite(a.y_, b.y_, ta.y_, tb.y_, h1, h2, h3, h4),
                                  Hermite(a.z_, b.z_, ta.z_, tb.z_, h1, h2, h3, h4)));
    }
    case VAR_COLOR:
    {
        const Color& a = v1.GetColor();
        const Color& b = v2.GetColor();
        const Color& ta = t1.GetColor();
        const Color& tb = t2.GetColor();
        // Alpha is treated like the other channels. Nothing is clamped here, so the tangents can
        // carry a channel beyond the two key values.
        return Variant(Color(Hermite(a.r_, b.r_, ta.r_, tb.r_, h1, h2, h3, h4),
                             Hermite(a.g_, b.g_, ta.g_, tb.g_, h1, h2, h3, h4),
                             Hermite(a.b_, b.b_, ta.b_, tb.b_, h1, h2, h3, h4),
                             Hermite(a.a_, b.a_, ta.a_, tb.a_, h1, h2, h3, h4)));
    }
    default: Error("Invalid value type for spline interpolation"); return Variant();
    }
}

// An inner tangent is the difference of the two neighbours times the tension: for the values 0, 4
// and 10 and a tension of 0.5, the middle one is (10 - 0) x 0.5 = 5.
void ValueAnimation::UpdateSplineTangents()
{
    splineTangents_.Clear();
    // Returns with the dirty flag still set, so the caller sees the failure and a later call tries
    // again.
    if (!IsValid())
        return;

    unsigned size = keyFrames_.Size();
    splineTangents_.Resize(size);
    for (unsigned i = 1; i + 1 < size; ++i)
        splineTangents_[i] = SubstractAndMultiply(keyFrames_[i + 1].value_, keyFrames_[i - 1].value_, splineTension_);

    // A curve whose ends meet is closed: both ends get the tangent across the join.
    if (keyFrames_[0].value_ == keyFrames_[size - 1].value_)
        splineTangents_[size - 1] =
            SubstractAndMultiply(keyFrames_[1].value_, keyFrames_[size - 2].value_, splineTension_);
    else
        splineTangents_[size - 1] = SubstractAndMultiply(keyFrames_[0].value_, keyFrames_[0].value_, splineTension_);
    splineTangents_[0] = splineTangents_[size - 1];
    splineTangentsDirty_ = false;
}

// Quaternions and colours are subtracted number by number. The result is a tangent and not itself
// a rotation or a colour, so it may hold negative numbers.
Variant ValueAnimation::SubstractAndMultiply(const Variant& value1, const Variant& value2, float t) const
{
    switch (valueType_)
    {
    case VAR_FLOAT: return Variant((value1.GetFloat() - value2.GetFloat()) * t);
    case VAR_VECTOR2: return Variant((value1.GetVector2() - value2.GetVector2()) * t);
    case VAR_VECTOR3: return Variant((value1.GetVector3() - value2.GetVector3()) * t);
    case VAR_VECTOR4: return Variant((value1.GetVector4() - value2.GetVector4()) * t);
    case VAR_QUATERNION:
    {
        const Quaternion& a = value1.GetQuaternion();
        const Quaternion& b = value2.GetQuaternion();
        return Variant(Quaternion((a.w_ - b.w_) * t, (a.x_ - b.x_) * t, (a.y_ - b.y_) * t, (a.z_ - b.z_) * t));
    }
    case VAR_COLOR:
    {
        const Color& a = value1.GetColor();
        const Color& b = value2.GetColor();
        return Variant(Color((a.r_ - b.r_) * t, (a.g_ - b.g_) * t, (a.b_ - b.b_) * t, (a.a_ - b.a_) * t));
    }
    default:
        Error("Invalid value type for spline interpolation's substract and multiply operation");
        return Variant();
    }
}

namespace
{

// A NaN or infinite speed would carry the time to no number or to infinity at once: it stands still.
float PlayableSpeed(float speed)
{
    return std::isfinite(speed) ? speed : 0.0f;
}

}

// Negative speeds are kept here, whereas the constructors raise them to 0.
void ValueAnimationInfo::SetSpeed(float speed)
{
    speed_ = PlayableSpeed(speed);
}

// PlayableSpeed runs first, so Max compares finite numbers only. A record built without a target
// reports itself as finished on every update.
ValueAnimationInfo::ValueAnimationInfo(ValueAnimation* animation, WrapMode wrapMode, float speed)
    : animation_(animation), wrapMode_(wrapMode), speed_(Max(PlayableSpeed(speed), 0.0f)), currentTime_(0.0f),
      lastScaledTime_(0.0f)
{
}

ValueAnimationInfo::ValueAnimationInfo(Object* target, ValueAnimation* animation, WrapMode wrapMode, float speed)
    : target_(target), animation_(animation), wrapMode_(wrapMode), speed_(Max(PlayableSpeed(speed), 0.0f)),
      currentTime_(0.0f), lastScaledTime_(0.0f)
{
}

// The copy plays the same animation on the same target but starts again at time 0. RefCounted is
// built afresh, so the copy does not take over the reference count.
ValueAnimationInfo::ValueAnimationInfo(const ValueAnimationInfo& other)
    : RefCounted(), target_(other.target_), animation_(other.animation_), wrapMode_(other.wrapMode_),
      speed_(other.speed_), currentTime_(0.0f), lastScaledTime_(0.0f)
{
}

ValueAnimationInfo::~ValueAnimationInfo() = default;

bool ValueAnimationInfo::Update(float timeStep)
{
    if (!animation_ || !target_.Get())
        return true;
    return SetTime(currentTime_ + timeStep * speed_);
}

// Sets the clock, applies the value and then sends the events between the previous position and
// the new one. currentTime_ keeps the time as given, while lastScaledTime_ holds the position
// within the key frames. A record with no references, such as one on the stack, is not wrapped in
// a SharedPtr, because releasing that pointer would delete it.
bool ValueAnimationInfo::SetTime(float time)
{
    if (!animation_ || !target_.Get())
        return true;
    if (IsNaN(time))
        time = 0.0f;

    currentTime_ = time;
    // Too few key frames for the method count as finished.
    if (!animation_->IsValid())
        return true;

    bool finished = false;
    float scaledTime = CalculateScaledTime(currentTime_, finished);
    // An event handler may release this record, its animation or its target: keep the first two alive for the
    // step, and look the target up before every send.
    SharedPtr<ValueAnimationInfo> self(Refs() > 0 ? this : nullptr);
    SharedPtr<ValueAnimation> animation(animation_);

    // Applied before the events go out, so that handlers run after the new value has been handed
    // over.
    ApplyValue(animation->GetAnimationValue(scaledTime));

    if (animation->HasEventFrames())
    {
        PODVector<const VAnimEventFrame*> eventFrames;
        GetEventFrames(lastScaledTime_, scaledTime, eventFrames);
        // Read once the list is complete and before the first send, so any later difference comes
        // from a handler.
        unsigned version = animation->GetEventFramesVersion();
        for (const VAnimEventFrame* eventFrame : eventFrames)
        {
            Object* target = target_.Get();
            // Frames edited by a handler leave the rest of the list pointing at freed memory: drop them.
            if (!target || animation->GetEventFramesVersion() != version)
                break;
            target->SendEvent(eventFrame->eventType_, const_cast<VariantMap&>(eventFrame->eventData_));
        }
    }

    // Still valid after a handler has dropped its reference to this record, because self holds one
    // until the end.
    lastScaledTime_ = scaledTime;
    return finished;
}

// Maps the running clock to a time within the key frames. Only WM_ONCE sets finished; in the other
// modes the value passed in stays as it is.
float ValueAnimationInfo::CalculateScaledTime(float currentTime, bool& finished) const
{
    float beginTime = animation_->GetBeginTime();
    float endTime = animation_->GetEndTime();

    switch (wrapMode_)
    {
    case WM_LOOP:
    {
        // A single frame (or none) spans nothing: it stands at its start; a time that ran off to infinity
        // starts again there too.
        float span = endTime - beginTime;
        if (!(span > 0.0f) || !std::isfinite(span) || !std::isfinite(currentTime))
            return beginTime;
        // fmodf keeps the sign of its first argument, hence the correction below. With key frames
        // from 1 to 4, time 9 gives fmod(8, 3) = 2 and so 3; time 0 gives -1, corrected to 2, and
        // so 3 as well.
        float time = fmodf(currentTime - beginTime, span);
        if (time < 0.0f)
            time += span;
        return beginTime + time;
    }
    case WM_ONCE:
        // Falls through to the clamp, so the finishing step still lands on the end: with an end of
        // 4, time 5 reports finished and returns 4.
        finished = currentTime >= endTime;
        [[fallthrough]];
    case WM_CLAMP: return currentTime < beginTime ? beginTime : (currentTime > endTime ? endTime : currentTime);
    default: Error("Unsupported attribute animation wrap mode"); return beginTime;
    }
}

// Collects the events between two positions, taking the wrap mode into account.
void ValueAnimationInfo::GetEventFrames(float beginTime, float endTime, PODVector<const VAnimEventFrame*>& eventFrames)
{
    switch (wrapMode_)
    {
    case WM_LOOP:
        if (beginTime < endTime)
            animation_->GetEventFrames(beginTime, endTime, eventFrames);
        else
        {
            // The position has wrapped, so the range has two parts, taken in playing order. On a
            // span from 1 to 4, going from 3.5 to 1.2 collects 3.5 to 4 first and then 1 to 1.2.
            animation_->GetEventFrames(beginTime, animation_->GetEndTime(), eventFrames);
            animation_->GetEventFrames(animation_->GetBeginTime(), endTime, eventFrames);
        }
        break;
    case WM_ONCE:
    // These modes do not wrap, so one range covers the step.
    case WM_CLAMP: animation_->GetEventFrames(beginTime, endTime, eventFrames); break;
    default: break;
    }
}

}
