#pragma once

#include "Rudi3R/Resource/Resource.h"

namespace Rudi3R
{

class JSONValue;
class XMLElement;

/// How values between key frames are found.
enum InterpMethod : int
{
    IM_NONE = 0,
    IM_LINEAR,
    IM_SPLINE,
};

/// What playback does past the end.
enum WrapMode : int
{
    WM_LOOP = 0,
    WM_ONCE,
    WM_CLAMP,
};

/// "None", "Linear", "Spline" (null-terminated).
extern const char* interpMethodNames[];
/// "Loop", "Once", "Clamp" (null-terminated).
extern const char* wrapModeNames[];

/// The wrap mode of exactly that name (letter case counts); Loop for any other text.
WrapMode WrapModeFromName(const String& name);
/// The mode's name; empty for a value outside the three.
const char* WrapModeName(WrapMode mode);

struct ValueKeyFrame
{
    float time_;
    Variant value_;
};

struct VAnimEventFrame
{
    float time_;
    StringHash eventType_;
    VariantMap eventData_;
};

/// Key frames of one value type with an interpolation method (steps, linear or a tension-scaled cubic Hermite
/// spline) and event frames to send when playback passes them. Loaded from XML (as a file or inside other
/// documents) and JSON (inside other documents). Shared by reference between the playback records that use it.
/// Engine main thread only.
class ValueAnimation : public Resource
{
    RUDI3R_OBJECT(ValueAnimation, Resource)

public:
    explicit ValueAnimation(Context* context);
    ~ValueAnimation() override;
    /// The factory only.
    static void RegisterObject(Context* context);

    bool BeginLoad(Deserializer& source) override;
    /// As an XML file with the root "valueanimation".
    bool Save(Serializer& dest) const override;
    bool LoadXML(const XMLElement& source);
    bool SaveXML(XMLElement& dest) const;
    bool LoadJSON(const JSONValue& source);
    bool SaveJSON(JSONValue& dest) const;

    /// Another type empties the key and event frames.
    void SetValueType(VariantType valueType);
    void SetInterpolationMethod(InterpMethod method);
    void SetSplineTension(float tension);
    void SetOwner(void* owner) { owner_ = owner; }
    /// The first key frame fixes the value type; another type, or a time already used, is refused.
    bool SetKeyFrame(float time, const Variant& value);
    void SetEventFrame(float time, const StringHash& eventType, const VariantMap& eventData = VariantMap());

    /// Steps always; linear with more than one key frame; spline with more than two.
    bool IsValid() const;
    void* GetOwner() const { return owner_; }
    InterpMethod GetInterpolationMethod() const { return interpolationMethod_; }
    float GetSplineTension() const { return splineTension_; }
    VariantType GetValueType() const { return valueType_; }
    float GetBeginTime() const { return beginTime_; }
    float GetEndTime() const { return endTime_; }
    /// The value at a time on the animation's own time line (before the first key the first pair extrapolates).
    /// Empty without key frames, or for a spline whose tangents cannot be made.
    Variant GetAnimationValue(float scaledTime);
    bool HasEventFrames() const { return !eventFrames_.Empty(); }
    /// Appends the frames with beginTime <= time <= endTime, in stored order.
    void GetEventFrames(float beginTime, float endTime, PODVector<const VAnimEventFrame*>& eventFrames) const;
    const Vector<ValueKeyFrame>& GetKeyFrames() const { return keyFrames_; }
    const Vector<VAnimEventFrame>& GetEventFrameList() const { return eventFrames_; }
    /// Changes with every change of the event frames, so that a sender can tell its frame pointers went stale.
    unsigned GetEventFramesVersion() const { return eventFramesVersion_; }

private:
    void UpdateSplineTangents();
    Variant LinearInterpolation(unsigned index1, unsigned index2, float scaledTime) const;
    Variant SplineInterpolation(unsigned index1, unsigned index2, float scaledTime);
    /// (value1 - value2) * t, per component.
    Variant SubstractAndMultiply(const Variant& value1, const Variant& value2, float t) const;

    void* owner_;
    InterpMethod interpolationMethod_;
    float splineTension_;
    VariantType valueType_;
    bool interpolatable_;
    float beginTime_;
    float endTime_;
    Vector<ValueKeyFrame> keyFrames_;
    /// The key frames' times, packed for the search.
    PODVector<float> keyTimes_;
    Vector<Variant> splineTangents_;
    bool splineTangentsDirty_;
    Vector<VAnimEventFrame> eventFrames_;
    unsigned eventFramesVersion_;
};

/// Plays one value animation on one target: wrap mode, speed, the current time and the start of the next event
/// window. Subclasses apply the sampled value. Engine main thread only.
class ValueAnimationInfo : public RefCounted
{
public:
    ValueAnimationInfo(ValueAnimation* animation, WrapMode wrapMode, float speed);
    ValueAnimationInfo(Object* target, ValueAnimation* animation, WrapMode wrapMode, float speed);
    /// Target, animation, wrap mode and speed; the times start at 0.
    ValueAnimationInfo(const ValueAnimationInfo& other);
    ~ValueAnimationInfo() override;

    /// Advances by timeStep x speed; true when finished (or when there is nothing to play).
    bool Update(float timeStep);
    /// Samples and applies the value at the time, then has the target send the event frames passed since the
    /// last step; true when finished (or when there is nothing to play).
    bool SetTime(float time);

    void SetWrapMode(WrapMode wrapMode) { wrapMode_ = wrapMode; }
    /// A negative speed plays backwards; a NaN or infinite one stands still.
    void SetSpeed(float speed);
    Object* GetTarget() const { return target_.Get(); }
    ValueAnimation* GetAnimation() const { return animation_; }
    WrapMode GetWrapMode() const { return wrapMode_; }
    float GetSpeed() const { return speed_; }
    float GetTime() const { return currentTime_; }

protected:
    virtual void ApplyValue(const Variant& newValue) {}
    float CalculateScaledTime(float currentTime, bool& finished) const;
    void GetEventFrames(float beginTime, float endTime, PODVector<const VAnimEventFrame*>& eventFrames);

    WeakPtr<Object> target_;
    SharedPtr<ValueAnimation> animation_;
    WrapMode wrapMode_;
    float speed_;
    float currentTime_;
    float lastScaledTime_;
};

}
