#pragma once

#include "Rudi3R/Container/HashSet.h"
#include "Rudi3R/Scene/ObjectAnimation.h"
#include "Rudi3R/Scene/Serializable.h"

namespace Rudi3R
{

class Animatable;

/// Plays a value animation on one attribute of an animatable: the sampled value is written straight into the
/// attribute, then the object applies its attributes. Keeps its own copy of the attribute's descriptor, so that it
/// never refers into an attribute list that may change under it.
class AttributeAnimationInfo : public ValueAnimationInfo
{
public:
    AttributeAnimationInfo(Animatable* target, const AttributeInfo& attributeInfo, ValueAnimation* attributeAnimation,
                           WrapMode wrapMode, float speed);
    AttributeAnimationInfo(const AttributeAnimationInfo& other);
    ~AttributeAnimationInfo() override;

    const AttributeInfo& GetAttributeInfo() const { return attributeInfo_; }

protected:
    void ApplyValue(const Variant& newValue) override;

private:
    AttributeInfo attributeInfo_;
};

/// A serializable object whose attributes can be driven over time by value animations (one per attribute, each
/// with a wrap mode and a speed), and which can take over an object animation, spreading its entries over itself
/// and the objects the entry names lead to. Keeps its own animations in its XML and JSON records. The scene pulls
/// the playing: subclasses subscribe to its update while they have an animation (the two hooks). Engine main
/// thread only.
class Animatable : public Serializable
{
    RUDI3R_OBJECT(Animatable, Serializable)

public:
    explicit Animatable(Context* context);
    ~Animatable() override;
    /// Describes the "Object Animation" attribute (a reference resolved through the resource cache).
    static void RegisterObject(Context* context);

    bool LoadXML(const XMLElement& source, bool setInstanceDefault = false) override;
    bool SaveXML(XMLElement& dest) const override;
    bool LoadJSON(const JSONValue& source, bool setInstanceDefault = false) override;
    bool SaveJSON(JSONValue& dest) const override;

    /// Also sets the flag of every object the object animation's entries lead to.
    void SetAnimationEnabled(bool enable);
    void SetAnimationTime(float time);
    void SetObjectAnimation(ObjectAnimation* objectAnimation);
    void RemoveObjectAnimation() { SetObjectAnimation(nullptr); }
    /// A null animation removes the attribute's animation.
    void SetAttributeAnimation(const String& name, ValueAnimation* attributeAnimation, WrapMode wrapMode = WM_LOOP,
                               float speed = 1.0f);
    void RemoveAttributeAnimation(const String& name) { SetAttributeAnimation(name, nullptr); }
    void SetAttributeAnimationWrapMode(const String& name, WrapMode wrapMode);
    /// Not clamped: a negative speed plays backwards.
    void SetAttributeAnimationSpeed(const String& name, float speed);
    void SetAttributeAnimationTime(const String& name, float time);

    bool GetAnimationEnabled() const { return animationEnabled_; }
    ObjectAnimation* GetObjectAnimation() const { return objectAnimation_; }
    ValueAnimation* GetAttributeAnimation(const String& name) const;
    WrapMode GetAttributeAnimationWrapMode(const String& name) const;
    float GetAttributeAnimationSpeed(const String& name) const;
    float GetAttributeAnimationTime(const String& name) const;
    unsigned GetNumAttributeAnimations() const { return attributeAnimationInfos_.Size(); }
    bool IsAnimatedNetworkAttribute(const AttributeInfo& attrInfo) const;

    ResourceRef GetObjectAnimationAttr() const;
    void SetObjectAnimationAttr(const ResourceRef& value);

protected:
    /// Called after a record was added for a name that had none.
    virtual void OnAttributeAnimationAdded() = 0;
    /// Called after a record was removed.
    virtual void OnAttributeAnimationRemoved() = 0;
    /// The object that owns the attribute a (possibly path-carrying) name stands for, and the plain name; here the
    /// object itself and the name unchanged.
    virtual Animatable* FindAttributeAnimationTarget(const String& name, String& outName);

    void SetObjectAttributeAnimation(const String& name, ValueAnimation* attributeAnimation, WrapMode wrapMode,
                                     float speed);
    void OnObjectAnimationAdded(ObjectAnimation* objectAnimation);
    void OnObjectAnimationRemoved(ObjectAnimation* objectAnimation);
    /// Plays every record; finished ones are removed after the pass.
    void UpdateAttributeAnimations(float timeStep);
    AttributeAnimationInfo* GetAttributeAnimationInfo(const String& name) const;

    bool animationEnabled_;
    SharedPtr<ObjectAnimation> objectAnimation_;
    HashSet<const AttributeInfo*> animatedNetworkAttributes_;
    HashMap<String, SharedPtr<AttributeAnimationInfo>> attributeAnimationInfos_;

private:
    void HandleAttributeAnimationAdded(StringHash eventType, VariantMap& eventData);
    void HandleAttributeAnimationRemoved(StringHash eventType, VariantMap& eventData);
    /// The descriptor of that name in the type's list (a key of the animated network attributes), or null.
    const AttributeInfo* FindAttributeEntry(const String& name) const;
};

}
