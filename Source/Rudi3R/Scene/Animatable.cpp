/*
 * Plays value animations on the attributes of an object. Each animated attribute has a record in
 * attributeAnimationInfos_, keyed by attribute name, and playing a record writes its values back
 * through ApplyValue. An object animation is a group of such animations: setting it spreads its
 * entries into records, on this object or on the targets FindAttributeAnimationTarget picks, and
 * its events keep those records in step afterwards. UpdateAttributeAnimations has to be called
 * with the elapsed time; it advances the records and removes finished ones. Loading replaces the
 * animations, the object animation first and single attributes after it.
 */
#include "Rudi3R/Scene/Animatable.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Resource/XMLElement.h"

namespace Rudi3R
{

namespace
{

void Error(const String& message)
{
    WriteLogMessage(LOG_ERROR, message.CString());
}

}

AttributeAnimationInfo::AttributeAnimationInfo(Animatable* target, const AttributeInfo& attributeInfo,
                                               ValueAnimation* attributeAnimation, WrapMode wrapMode, float speed)
    : ValueAnimationInfo(target, attributeAnimation, wrapMode, speed), attributeInfo_(attributeInfo)
{
}

AttributeAnimationInfo::AttributeAnimationInfo(const AttributeAnimationInfo& other)
    : ValueAnimationInfo(other), attributeInfo_(other.attributeInfo_)
{
}

AttributeAnimationInfo::~AttributeAnimationInfo() = default;

void AttributeAnimationInfo::ApplyValue(const Variant& newValue)
{
    // The cast holds because the constructor takes its target as an Animatable. A null target
    // means there is nothing left to write to.
    Animatable* animatable = static_cast<Animatable*>(target_.Get());
    if (!animatable)
        return;
    animatable->OnSetAttribute(attributeInfo_, newValue);
    // Follows every single value, so three attributes animated in one step cause three applies.
    animatable->ApplyAttributes();
}

// Enabled from the start, so a record plays from the first update after it is set.
Animatable::Animatable(Context* context) : Serializable(context), animationEnabled_(true)
{
}

Animatable::~Animatable() = default;

// The attribute carries only a type and a resource name, so an object animation without a name is
// not represented by it; the save methods embed that one instead.
void Animatable::RegisterObject(Context* context)
{
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Object Animation", GetObjectAnimationAttr, SetObjectAnimationAttr, ResourceRef,
                                    ResourceRef(ObjectAnimation::GetTypeStatic()), AM_DEFAULT);
}

// False can come after part of the data has taken effect: attributes and animations read before
// the failing element stay set.
bool Animatable::LoadXML(const XMLElement& source, bool setInstanceDefault)
{
    if (!Serializable::LoadXML(source, setInstanceDefault))
        return false;

    // Goes through the setter so that records spread onto other targets are removed and the event
    // subscriptions end. The Clear that follows reaches only the records of this object.
    SetObjectAnimation(nullptr);
    attributeAnimationInfos_.Clear();

    XMLElement objectAnimElem = source.GetChild("objectanimation");
    if (objectAnimElem)
    {
        // Loaded completely before it is set, because setting it spreads the entries it has at
        // that moment.
        SharedPtr<ObjectAnimation> objectAnimation(new ObjectAnimation(context_));
        if (!objectAnimation->LoadXML(objectAnimElem))
            return false;
        SetObjectAnimation(objectAnimation);
    }

    // Read after the object animation, so an entry here for the same attribute replaces the record
    // that was spread from it.
    for (XMLElement animElem = source.GetChild("attributeanimation"); animElem;
         animElem = animElem.GetNext("attributeanimation"))
    {
        String name = animElem.GetAttribute("name");
        SharedPtr<ValueAnimation> attributeAnimation(new ValueAnimation(context_));
        if (!attributeAnimation->LoadXML(animElem))
            return false;
        WrapMode wrapMode = WrapModeFromName(animElem.GetAttribute("wrapmode"));
        float speed = animElem.GetFloat("speed");
        SetAttributeAnimation(name, attributeAnimation, wrapMode, speed);
    }
    return true;
}

bool Animatable::SaveXML(XMLElement& dest) const
{
    if (!Serializable::SaveXML(dest))
        return false;

    // An object animation from the resource cache is referred to, not embedded.
    if (objectAnimation_ && objectAnimation_->GetName().Empty())
    {
        XMLElement objectAnimElem = dest.CreateChild("objectanimation");
        if (!objectAnimation_->SaveXML(objectAnimElem))
            return false;
    }

    for (HashMap<String, SharedPtr<AttributeAnimationInfo>>::ConstIterator i = attributeAnimationInfos_.Begin();
         i != attributeAnimationInfos_.End(); ++i)
    {
        ValueAnimation* attributeAnimation = i->second_->GetAnimation();
        // An animation that has an owner is not written, which leaves just those set on their own.
        if (attributeAnimation->GetOwner())
            continue;
        XMLElement animElem = dest.CreateChild("attributeanimation");
        // The names "name", "wrapmode" and "speed" are the ones LoadXML reads back and must stay
        // the same on both sides.
        animElem.SetAttribute("name", i->second_->GetAttributeInfo().name_);
        if (!attributeAnimation->SaveXML(animElem))
            return false;
        animElem.SetAttribute("wrapmode", WrapModeName(i->second_->GetWrapMode()));
        animElem.SetFloat("speed", i->second_->GetSpeed());
    }
    return true;
}

// Keeps the order of LoadXML: old animations out, then the object animation, then the single
// attributes that may override it.
bool Animatable::LoadJSON(const JSONValue& source, bool setInstanceDefault)
{
    if (!Serializable::LoadJSON(source, setInstanceDefault))
        return false;

    SetObjectAnimation(nullptr);
    attributeAnimationInfos_.Clear();

    const JSONValue& objectAnimValue = source.Get("objectanimation");
    if (!objectAnimValue.IsNull())
    {
        SharedPtr<ObjectAnimation> objectAnimation(new ObjectAnimation(context_));
        if (!objectAnimation->LoadJSON(objectAnimValue))
            return false;
        SetObjectAnimation(objectAnimation);
    }

    const JSONValue& attributeAnimValue = source.Get("attributeanimation");
    if (attributeAnimValue.IsNull())
        return true;
    // Data of the wrong kind costs only the attribute animations. What was loaded before stays,
    // and the load counts as successful.
    if (!attributeAnimValue.IsObject())
    {
        WriteLogMessage(LOG_WARNING,
                        "'attributeanimation' value is present in JSON data, but is not a JSON object; skipping it");
        return true;
    }
    for (ConstJSONObjectIterator i = attributeAnimValue.Begin(); i != attributeAnimValue.End(); ++i)
    {
        const JSONValue& value = i->second_;
        SharedPtr<ValueAnimation> attributeAnimation(new ValueAnimation(context_));
        if (!attributeAnimation->LoadJSON(value))
            return false;
        WrapMode wrapMode = WrapModeFromName(value.Get("wrapmode").GetString());
        float speed = value.Get("speed").GetFloat();
        // The key of the JSON entry decides the attribute; the "name" member that SaveJSON also
        // writes is not read here.
        SetAttributeAnimation(i->first_, attributeAnimation, wrapMode, speed);
    }
    return true;
}

bool Animatable::SaveJSON(JSONValue& dest) const
{
    if (!Serializable::SaveJSON(dest))
        return false;

    // Only an object animation without a resource name is embedded, as in SaveXML.
    if (objectAnimation_ && objectAnimation_->GetName().Empty())
    {
        JSONValue objectAnimValue;
        if (!objectAnimation_->SaveJSON(objectAnimValue))
            return false;
        dest["objectanimation"].Swap(objectAnimValue);
    }

    JSONValue attributeAnimValue;
    for (HashMap<String, SharedPtr<AttributeAnimationInfo>>::ConstIterator i = attributeAnimationInfos_.Begin();
         i != attributeAnimationInfos_.End(); ++i)
    {
        ValueAnimation* attributeAnimation = i->second_->GetAnimation();
        if (attributeAnimation->GetOwner())
            continue;
        const String& name = i->second_->GetAttributeInfo().name_;
        // Indexing by name creates the entry, which turns the null value into an object. LoadJSON
        // takes a null as having no entries.
        JSONValue& value = attributeAnimValue[name];
        value["name"] = name;
        if (!attributeAnimation->SaveJSON(value))
            return false;
        value["wrapmode"] = WrapModeName(i->second_->GetWrapMode());
        value["speed"] = i->second_->GetSpeed();
    }
    // Null when no animation of its own qualified.
    dest["attributeanimation"].Swap(attributeAnimValue);
    return true;
}

// The flag is what UpdateAttributeAnimations checks. With an object animation it is also written
// into the other targets, directly and not by this method, so object animations set on those
// targets do not pass it on further.
void Animatable::SetAnimationEnabled(bool enable)
{
    if (objectAnimation_)
    {
        // Snapshot: the names are read while targets change.
        Vector<String> names;
        for (HashMap<String, SharedPtr<ValueAnimationInfo>>::ConstIterator i =
                 objectAnimation_->GetAttributeAnimationInfos().Begin();
             i != objectAnimation_->GetAttributeAnimationInfos().End(); ++i)
            names.Push(i->first_);
        // Several names may lead to the same target, which then appears once. This object is left
        // out, as its own flag is set at the end in either case.
        HashSet<Animatable*> targets;
        for (const String& name : names)
        {
            String outName;
            Animatable* target = FindAttributeAnimationTarget(name, outName);
            if (target && target != this)
                targets.Insert(target);
        }
        for (Animatable* target : targets)
            target->animationEnabled_ = enable;
    }
    animationEnabled_ = enable;
}

// With an object animation, only the attributes it names are moved, on whichever target each
// belongs to, and other records of this object keep their time. Without one, every record of this
// object is moved.
void Animatable::SetAnimationTime(float time)
{
    if (objectAnimation_)
    {
        Vector<String> names;
        for (HashMap<String, SharedPtr<ValueAnimationInfo>>::ConstIterator i =
                 objectAnimation_->GetAttributeAnimationInfos().Begin();
             i != objectAnimation_->GetAttributeAnimationInfos().End(); ++i)
            names.Push(i->first_);
        for (const String& name : names)
        {
            String outName;
            Animatable* target = FindAttributeAnimationTarget(name, outName);
            if (target)
                target->SetAttributeAnimationTime(outName, time);
        }
        return;
    }

    // Strong references keep each record alive through the loop even if setting the time of one
    // causes another to be removed from the map.
    Vector<SharedPtr<AttributeAnimationInfo>> infos;
    for (HashMap<String, SharedPtr<AttributeAnimationInfo>>::ConstIterator i = attributeAnimationInfos_.Begin();
         i != attributeAnimationInfos_.End(); ++i)
        infos.Push(i->second_);
    for (AttributeAnimationInfo* info : infos)
        info->SetTime(time);
}

// The old animation is taken off completely before the new one is spread, so an attribute named by
// both ends up with the new record. Setting the animation already in place changes nothing, and
// its records play on undisturbed. Null only removes.
void Animatable::SetObjectAnimation(ObjectAnimation* objectAnimation)
{
    if (objectAnimation == objectAnimation_)
        return;

    if (objectAnimation_)
    {
        // Holds the old animation until both events are unsubscribed, even if code run by the
        // removal releases the member.
        SharedPtr<ObjectAnimation> old(objectAnimation_);
        OnObjectAnimationRemoved(old);
        UnsubscribeFromEvent(old, E_ATTRIBUTEANIMATIONADDED);
        UnsubscribeFromEvent(old, E_ATTRIBUTEANIMATIONREMOVED);
    }

    objectAnimation_ = objectAnimation;

    if (objectAnimation_)
    {
        // Existing entries are spread first and the events subscribed to afterwards, so the
        // handlers deal only with later changes.
        OnObjectAnimationAdded(objectAnimation_);
        SubscribeToEvent(objectAnimation_, E_ATTRIBUTEANIMATIONADDED,
                         RUDI3R_HANDLER(Animatable, HandleAttributeAnimationAdded));
        SubscribeToEvent(objectAnimation_, E_ATTRIBUTEANIMATIONREMOVED,
                         RUDI3R_HANDLER(Animatable, HandleAttributeAnimationRemoved));
    }
}

// Null removes the record of that name. The animation already playing only gets its new wrap mode
// and speed, so its position is kept: changing speed from 1 to 2 does not restart it. Another
// animation replaces the record with a fresh one. An unknown attribute or a wrong value type is
// logged and leaves the existing state as it was.
void Animatable::SetAttributeAnimation(const String& name, ValueAnimation* attributeAnimation, WrapMode wrapMode,
                                       float speed)
{
    AttributeAnimationInfo* info = GetAttributeAnimationInfo(name);

    if (attributeAnimation)
    {
        AttributeInfo attributeInfo;
        if (info)
        {
            if (info->GetAnimation() == attributeAnimation)
            {
                info->SetWrapMode(wrapMode);
                info->SetSpeed(speed);
                return;
            }
            // A record already knows its attribute, so the search by name is needed only for the
            // first animation of an attribute.
            attributeInfo = info->GetAttributeInfo();
        }
        else
        {
            const Vector<AttributeInfo>* attributes = GetAttributes();
            if (!attributes)
            {
                Error(GetTypeName() + " has no attributes");
                return;
            }
            bool found = false;
            for (const AttributeInfo& attr : *attributes)
            {
                if (attr.name_ == name)
                {
                    attributeInfo = attr;
                    found = true;
                    break;
                }
            }
            if (!found)
            {
                Error("Invalid name: " + name);
                return;
            }
        }

        // Checked before anything is changed, since the animation's values are written to the
        // attribute as they are: a colour animation cannot drive a float attribute.
        if (attributeAnimation->GetValueType() != attributeInfo.type_)
        {
            Error("Invalid value type");
            return;
        }

        if (attributeInfo.mode_ & AM_NET)
        {
            // The set stores addresses, so the entry in the attribute list is looked up. The
            // address of the local attributeInfo would match nothing later and would not outlive
            // this call.
            if (const AttributeInfo* entry = FindAttributeEntry(attributeInfo.name_))
                animatedNetworkAttributes_.Insert(entry);
        }

        // Settled before the assignment below, which may free the record that info points to.
        // Replacing a record is not reported as an addition, so additions and removals stay paired
        // for each attribute.
        bool added = info == nullptr;
        attributeAnimationInfos_[name] =
            new AttributeAnimationInfo(this, attributeInfo, attributeAnimation, wrapMode, speed);
        if (added)
            OnAttributeAnimationAdded();
        return;
    }

    if (!info)
        return;
    // Has to come before the erase, because info belongs to the record being erased.
    if (info->GetAttributeInfo().mode_ & AM_NET)
    {
        if (const AttributeInfo* entry = FindAttributeEntry(info->GetAttributeInfo().name_))
            animatedNetworkAttributes_.Erase(entry);
    }
    attributeAnimationInfos_.Erase(name);
    OnAttributeAnimationRemoved();
}

void Animatable::SetAttributeAnimationWrapMode(const String& name, WrapMode wrapMode)
{
    if (AttributeAnimationInfo* info = GetAttributeAnimationInfo(name))
        info->SetWrapMode(wrapMode);
}

void Animatable::SetAttributeAnimationSpeed(const String& name, float speed)
{
    if (AttributeAnimationInfo* info = GetAttributeAnimationInfo(name))
        info->SetSpeed(speed);
}

// The record is held strongly here, since writing the value for the new time may run code that
// removes it from the map.
void Animatable::SetAttributeAnimationTime(const String& name, float time)
{
    SharedPtr<AttributeAnimationInfo> info(GetAttributeAnimationInfo(name));
    if (info)
        info->SetTime(time);
}

// The pointer is borrowed from the record, so a caller that keeps it beyond the record's life
// needs a reference of its own.
ValueAnimation* Animatable::GetAttributeAnimation(const String& name) const
{
    AttributeAnimationInfo* info = GetAttributeAnimationInfo(name);
    return info ? info->GetAnimation() : nullptr;
}

// Without a record, the getters answer with the neutral settings: looping, speed 1 and time 0. A
// caller that must tell this from a real record can check GetAttributeAnimation for null.
WrapMode Animatable::GetAttributeAnimationWrapMode(const String& name) const
{
    AttributeAnimationInfo* info = GetAttributeAnimationInfo(name);
    return info ? info->GetWrapMode() : WM_LOOP;
}

float Animatable::GetAttributeAnimationSpeed(const String& name) const
{
    AttributeAnimationInfo* info = GetAttributeAnimationInfo(name);
    return info ? info->GetSpeed() : 1.0f;
}

float Animatable::GetAttributeAnimationTime(const String& name) const
{
    AttributeAnimationInfo* info = GetAttributeAnimationInfo(name);
    return info ? info->GetTime() : 0.0f;
}

// Compares by address. The argument must be the entry from the attribute list itself; an equal
// copy is not found.
bool Animatable::IsAnimatedNetworkAttribute(const AttributeInfo& attrInfo) const
{
    return animatedNetworkAttributes_.Contains(&attrInfo);
}

ResourceRef Animatable::GetObjectAnimationAttr() const
{
    return ResourceRef(ObjectAnimation::GetTypeStatic(), objectAnimation_ ? objectAnimation_->GetName() : String::EMPTY);
}

void Animatable::SetObjectAnimationAttr(const ResourceRef& value)
{
    // An empty name is also what the getter returns for an animation without a resource name.
    // Ignoring it means that writing the attribute back does not remove such an animation.
    if (value.name_.Empty())
        return;
    ResourceCache* cache = GetSubsystem<ResourceCache>();
    if (cache)
        SetObjectAnimation(static_cast<ObjectAnimation*>(cache->GetResource(ObjectAnimation::GetTypeStatic(), value.name_)));
}

// Here every name means an attribute of this object, unchanged. The callers nevertheless allow for
// a null target and for another object, and they go on with outName, not with the name they passed
// in.
Animatable* Animatable::FindAttributeAnimationTarget(const String& name, String& outName)
{
    outName = name;
    return this;
}

// A name that leads to no target is skipped without a message. A null animation removes the record
// from the target.
void Animatable::SetObjectAttributeAnimation(const String& name, ValueAnimation* attributeAnimation, WrapMode wrapMode,
                                             float speed)
{
    String outName;
    Animatable* target = FindAttributeAnimationTarget(name, outName);
    if (target)
        target->SetAttributeAnimation(outName, attributeAnimation, wrapMode, speed);
}

// Each entry brings its own wrap mode and speed, while the value animation is passed on by pointer
// and not duplicated.
void Animatable::OnObjectAnimationAdded(ObjectAnimation* objectAnimation)
{
    if (!objectAnimation)
        return;
    // Copies: spreading an entry may run code that changes the object animation.
    HashMap<String, SharedPtr<ValueAnimationInfo>> infos = objectAnimation->GetAttributeAnimationInfos();
    for (HashMap<String, SharedPtr<ValueAnimationInfo>>::ConstIterator i = infos.Begin(); i != infos.End(); ++i)
        SetObjectAttributeAnimation(i->first_, i->second_->GetAnimation(), i->second_->GetWrapMode(),
                                    i->second_->GetSpeed());
}

void Animatable::OnObjectAnimationRemoved(ObjectAnimation* objectAnimation)
{
    if (!objectAnimation)
        return;
    HashMap<String, SharedPtr<ValueAnimationInfo>> infos = objectAnimation->GetAttributeAnimationInfos();
    // Removal goes by name alone; the wrap mode and speed are only there to fill the parameters.
    for (HashMap<String, SharedPtr<ValueAnimationInfo>>::ConstIterator i = infos.Begin(); i != infos.End(); ++i)
        SetObjectAttributeAnimation(i->first_, nullptr, WM_LOOP, 1.0f);
}

// Works in two passes: all records are advanced first, then the finished ones are removed. With
// records A and B where A ends in this step, B is still advanced before A is taken out.
void Animatable::UpdateAttributeAnimations(float timeStep)
{
    if (!animationEnabled_)
        return;

    // A snapshot: handlers of event frames and attribute writes may add or remove records, or destroy this object.
    WeakPtr<Animatable> self(this);
    Vector<SharedPtr<AttributeAnimationInfo>> infos;
    infos.Reserve(attributeAnimationInfos_.Size());
    for (HashMap<String, SharedPtr<AttributeAnimationInfo>>::ConstIterator i = attributeAnimationInfos_.Begin();
         i != attributeAnimationInfos_.End(); ++i)
        infos.Push(i->second_);

    Vector<SharedPtr<AttributeAnimationInfo>> finished;
    for (const SharedPtr<AttributeAnimationInfo>& info : infos)
    {
        // A record removed by an earlier one's handlers is not played.
        if (GetAttributeAnimationInfo(info->GetAttributeInfo().name_) != info)
            continue;
        if (info->Update(timeStep))
            finished.Push(info);
        // Once the object is gone no member may be touched, so this check comes before the next
        // lookup in the map.
        if (self.Expired())
            return;
    }

    for (const SharedPtr<AttributeAnimationInfo>& info : finished)
    {
        // Only the record that finished; one set in its place since stays.
        const String& name = info->GetAttributeInfo().name_;
        // The name is a reference into the record. The entry in finished keeps that record alive
        // while the map lets go of it.
        if (GetAttributeAnimationInfo(name) == info)
            SetAttributeAnimation(name, nullptr, WM_LOOP, 1.0f);
        if (self.Expired())
            return;
    }
}

// Gives a plain pointer that is good only until the record is replaced or erased; callers that run
// other code in between take a strong reference.
AttributeAnimationInfo* Animatable::GetAttributeAnimationInfo(const String& name) const
{
    HashMap<String, SharedPtr<AttributeAnimationInfo>>::ConstIterator i = attributeAnimationInfos_.Find(name);
    return i != attributeAnimationInfos_.End() ? i->second_.Get() : nullptr;
}

void Animatable::HandleAttributeAnimationAdded(StringHash eventType, VariantMap& eventData)
{
    if (!objectAnimation_)
        return;
    const String& name = eventData[AttributeAnimationAdded::P_ATTRIBUTEANIMATIONNAME].GetString();
    // The settings are read from the object animation itself, as only the name is taken from the
    // event. An entry that cannot be found is ignored.
    ValueAnimationInfo* info = objectAnimation_->GetAttributeAnimationInfo(name);
    if (!info)
        return;
    SetObjectAttributeAnimation(name, info->GetAnimation(), info->GetWrapMode(), info->GetSpeed());
}

void Animatable::HandleAttributeAnimationRemoved(StringHash eventType, VariantMap& eventData)
{
    if (!objectAnimation_)
        return;
    // Copied, so the name does not depend on the event data while the removal runs.
    String name = eventData[AttributeAnimationRemoved::P_ATTRIBUTEANIMATIONNAME].GetString();
    SetObjectAttributeAnimation(name, nullptr, WM_LOOP, 1.0f);
}

// Returns the address inside the attribute list, which serves as the key in
// animatedNetworkAttributes_. Insertion and removal both come through here, so they agree on the
// entry.
const AttributeInfo* Animatable::FindAttributeEntry(const String& name) const
{
    const Vector<AttributeInfo>* attributes = GetAttributes();
    if (!attributes)
        return nullptr;
    for (const AttributeInfo& attr : *attributes)
    {
        if (attr.name_ == name)
            return &attr;
    }
    return nullptr;
}

}
