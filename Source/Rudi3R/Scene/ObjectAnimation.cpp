/*
 * Keeps value animations by name, each with a wrap mode and speed, and converts the set to and
 * from XML and JSON. A load empties the set, then builds one animation per stored element and
 * passes it to AddAttributeAnimation, the path callers use too, so loading also sends the added
 * events. Saving lets each animation write itself into the element that also carries its name,
 * wrap mode and speed. The getters share one lookup, and removal sends its event before the entry
 * goes.
 */
#include "Rudi3R/Scene/ObjectAnimation.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/SceneEvents.h"

namespace Rudi3R
{

ObjectAnimation::ObjectAnimation(Context* context) : Resource(context)
{
}

ObjectAnimation::~ObjectAnimation() = default;

void ObjectAnimation::RegisterObject(Context* context)
{
    context->RegisterFactory<ObjectAnimation>();
}

// Parses into a temporary XML document and hands its root to LoadXML. A parse failure leaves the
// present entries alone, since they are cleared in LoadXML.
bool ObjectAnimation::BeginLoad(Deserializer& source)
{
    SharedPtr<XMLFile> xmlFile(new XMLFile(context_));
    if (!xmlFile->Load(source))
        return false;
    return LoadXML(xmlFile->GetRoot());
}

bool ObjectAnimation::Save(Serializer& dest) const
{
    SharedPtr<XMLFile> xmlFile(new XMLFile(context_));
    XMLElement rootElem = xmlFile->CreateRoot("objectanimation");
    if (!SaveXML(rootElem))
        return false;
    return xmlFile->Save(dest);
}

// A failing element ends the load with false, and entries added before it stay: if the third of
// five differently named elements fails, the first two remain.
bool ObjectAnimation::LoadXML(const XMLElement& source)
{
    attributeAnimationInfos_.Clear();
    for (XMLElement animElem = source.GetChild("attributeanimation"); animElem;
         animElem = animElem.GetNext("attributeanimation"))
    {
        String name = animElem.GetAttribute("name");
        SharedPtr<ValueAnimation> animation(new ValueAnimation(context_));
        if (!animation->LoadXML(animElem))
            return false;
        WrapMode wrapMode = WrapModeFromName(animElem.GetAttribute("wrapmode"));
        float speed = animElem.GetFloat("speed");
        AddAttributeAnimation(name, animation, wrapMode, speed);
    }
    return true;
}

bool ObjectAnimation::SaveXML(XMLElement& dest) const
{
    for (HashMap<String, SharedPtr<ValueAnimationInfo>>::ConstIterator i = attributeAnimationInfos_.Begin();
         i != attributeAnimationInfos_.End(); ++i)
    {
        XMLElement animElem = dest.CreateChild("attributeanimation");
        animElem.SetAttribute("name", i->first_);
        const ValueAnimationInfo* info = i->second_;
        if (!info->GetAnimation()->SaveXML(animElem))
            return false;
        animElem.SetAttribute("wrapmode", WrapModeName(info->GetWrapMode()));
        animElem.SetFloat("speed", info->GetSpeed());
    }
    return true;
}

bool ObjectAnimation::LoadJSON(const JSONValue& source)
{
    attributeAnimationInfos_.Clear();
    const JSONValue& animations = source.Get("attributeanimations");
    // Anything but an object here counts as an empty set, not as an error.
    if (!animations.IsObject())
        return true;
    for (ConstJSONObjectIterator i = animations.Begin(); i != animations.End(); ++i)
    {
        const JSONValue& value = i->second_;
        SharedPtr<ValueAnimation> animation(new ValueAnimation(context_));
        if (!animation->LoadJSON(value))
            return false;
        WrapMode wrapMode = WrapModeFromName(value.Get("wrapmode").GetString());
        float speed = value.Get("speed").GetFloat();
        // The member key is the attribute name; the "name" value that SaveJSON writes inside the
        // object is not read here.
        AddAttributeAnimation(i->first_, animation, wrapMode, speed);
    }
    return true;
}

bool ObjectAnimation::SaveJSON(JSONValue& dest) const
{
    JSONValue animations;
    for (HashMap<String, SharedPtr<ValueAnimationInfo>>::ConstIterator i = attributeAnimationInfos_.Begin();
         i != attributeAnimationInfos_.End(); ++i)
    {
        const ValueAnimationInfo* info = i->second_;
        JSONValue& value = animations[i->first_];
        value["name"] = i->first_;
        if (!info->GetAnimation()->SaveJSON(value))
            return false;
        value["wrapmode"] = WrapModeName(info->GetWrapMode());
        value["speed"] = info->GetSpeed();
    }
    // The set is built apart and swapped in at the end, so a failing animation leaves dest
    // untouched.
    dest["attributeanimations"].Swap(animations);
    return true;
}

void ObjectAnimation::AddAttributeAnimation(const String& name, ValueAnimation* attributeAnimation, WrapMode wrapMode,
                                            float speed)
{
    if (!attributeAnimation)
        return;
    attributeAnimation->SetOwner(this);
    attributeAnimationInfos_[name] = new ValueAnimationInfo(attributeAnimation, wrapMode, speed);
    // Sent last, so a handler can already look the entry up by name and finds its owner set.
    SendAttributeAnimationEvent(E_ATTRIBUTEANIMATIONADDED, name);
}

void ObjectAnimation::RemoveAttributeAnimation(const String& name)
{
    HashMap<String, SharedPtr<ValueAnimationInfo>>::Iterator i = attributeAnimationInfos_.Find(name);
    if (i == attributeAnimationInfos_.End())
        return;
    // Sent while the entry still exists; the name is copied, since a handler may change the map.
    String removedName(name);
    SendAttributeAnimationEvent(E_ATTRIBUTEANIMATIONREMOVED, removedName);
    // Looked up again because a handler may have erased the entry, which would leave the earlier
    // iterator invalid.
    i = attributeAnimationInfos_.Find(removedName);
    if (i == attributeAnimationInfos_.End())
        return;
    // The owner is cleared while the entry still holds the animation, as erasing may drop the last
    // reference to it.
    i->second_->GetAnimation()->SetOwner(nullptr);
    attributeAnimationInfos_.Erase(i);
}

void ObjectAnimation::RemoveAttributeAnimation(ValueAnimation* attributeAnimation)
{
    if (!attributeAnimation)
        return;
    for (HashMap<String, SharedPtr<ValueAnimationInfo>>::Iterator i = attributeAnimationInfos_.Begin();
         i != attributeAnimationInfos_.End(); ++i)
    {
        if (i->second_->GetAnimation() == attributeAnimation)
        {
            // A copy, because the key is destroyed with its entry. The loop returns right after
            // the removal, since its iterator is no longer valid; further entries holding the same
            // animation stay.
            String name(i->first_);
            RemoveAttributeAnimation(name);
            return;
        }
    }
}

ValueAnimation* ObjectAnimation::GetAttributeAnimation(const String& name) const
{
    ValueAnimationInfo* info = GetAttributeAnimationInfo(name);
    return info ? info->GetAnimation() : nullptr;
}

WrapMode ObjectAnimation::GetAttributeAnimationWrapMode(const String& name) const
{
    ValueAnimationInfo* info = GetAttributeAnimationInfo(name);
    return info ? info->GetWrapMode() : WM_LOOP;
}

float ObjectAnimation::GetAttributeAnimationSpeed(const String& name) const
{
    ValueAnimationInfo* info = GetAttributeAnimationInfo(name);
    return info ? info->GetSpeed() : 1.0f;
}

ValueAnimationInfo* ObjectAnimation::GetAttributeAnimationInfo(const String& name) const
{
    HashMap<String, SharedPtr<ValueAnimationInfo>>::ConstIterator i = attributeAnimationInfos_.Find(name);
    return i != attributeAnimationInfos_.End() ? i->second_.Get() : nullptr;
}

// Serves both events: the keys of AttributeAnimationAdded are used for the removal event too, so
// the two must keep the same parameter names.
void ObjectAnimation::SendAttributeAnimationEvent(StringHash eventType, const String& name)
{
    VariantMap& eventData = GetEventDataMap();
    eventData[AttributeAnimationAdded::P_OBJECTANIMATION] = this;
    eventData[AttributeAnimationAdded::P_ATTRIBUTEANIMATIONNAME] = name;
    SendEvent(eventType, eventData);
}

}
