#pragma once

#include "Rudi3R/Scene/ValueAnimation.h"

namespace Rudi3R
{

/// Value animations under attribute names, each with a wrap mode and a speed, in the order the names were first
/// added. Announces every entry added or removed ("AttributeAnimationAdded", "AttributeAnimationRemoved"), so that
/// the animatables using it follow later changes. Loaded from XML (a file of its own, or embedded) and JSON
/// (embedded). Engine main thread only.
class ObjectAnimation : public Resource
{
    RUDI3R_OBJECT(ObjectAnimation, Resource)

public:
    explicit ObjectAnimation(Context* context);
    ~ObjectAnimation() override;
    /// The factory only.
    static void RegisterObject(Context* context);

    bool BeginLoad(Deserializer& source) override;
    /// As an XML file with the root "objectanimation".
    bool Save(Serializer& dest) const override;
    bool LoadXML(const XMLElement& source);
    bool SaveXML(XMLElement& dest) const;
    bool LoadJSON(const JSONValue& source);
    bool SaveJSON(JSONValue& dest) const;

    /// Replaces an entry of the same name in place; a null animation does nothing.
    void AddAttributeAnimation(const String& name, ValueAnimation* attributeAnimation, WrapMode wrapMode = WM_LOOP,
                               float speed = 1.0f);
    void RemoveAttributeAnimation(const String& name);
    /// The first entry in order that holds the animation.
    void RemoveAttributeAnimation(ValueAnimation* attributeAnimation);

    ValueAnimation* GetAttributeAnimation(const String& name) const;
    WrapMode GetAttributeAnimationWrapMode(const String& name) const;
    float GetAttributeAnimationSpeed(const String& name) const;
    ValueAnimationInfo* GetAttributeAnimationInfo(const String& name) const;
    const HashMap<String, SharedPtr<ValueAnimationInfo>>& GetAttributeAnimationInfos() const
    {
        return attributeAnimationInfos_;
    }

private:
    void SendAttributeAnimationEvent(StringHash eventType, const String& name);

    HashMap<String, SharedPtr<ValueAnimationInfo>> attributeAnimationInfos_;
};

}
