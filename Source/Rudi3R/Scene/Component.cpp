/*
 * Links a component to the node that holds it and routes its work through that node: the scene,
 * sibling components and effective enabled state are looked up there on each call, with a null,
 * false or empty answer while node_ is null. The save methods write type and ID ahead of the
 * attribute block. Network marking and animation updates go through the scene.
 */
#include "Rudi3R/Scene/Component.h"

#include "Rudi3R/IO/Serializer.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Resource/XMLElement.h"
#include "Rudi3R/Scene/Scene.h"

namespace Rudi3R
{

Component::Component(Context* context)
    : Animatable(context), node_(nullptr), id_(0), networkUpdate_(false), enabled_(true)
{
}

Component::~Component() = default;

bool Component::Save(Serializer& dest) const
{
    if (!dest.WriteStringHash(GetType()) || !dest.WriteUInt(id_))
        return false;
    return Animatable::Save(dest);
}

bool Component::SaveXML(XMLElement& dest) const
{
    if (!dest.SetString("type", GetTypeName()) || !dest.SetUInt("id", id_))
        return false;
    return Animatable::SaveXML(dest);
}

bool Component::SaveJSON(JSONValue& dest) const
{
    dest.Set("type", JSONValue(GetTypeName()));
    dest.Set("id", JSONValue(id_));
    return Animatable::SaveJSON(dest);
}

void Component::MarkNetworkUpdate()
{
    // The flag is raised only once a scene was found, so a call made while detached leaves it
    // clear and a later one can still queue the component. IDs from FIRST_LOCAL_ID up are not
    // queued.
    if (!networkUpdate_ && id_ < FIRST_LOCAL_ID)
    {
        if (Scene* scene = GetScene())
        {
            scene->MarkNetworkUpdate(this);
            networkUpdate_ = true;
        }
    }
}

void Component::SetEnabled(bool enable)
{
    if (enable == enabled_)
        return;
    // Stored before the hook and the event, so both see the new state; setting the same state
    // again triggers neither.
    enabled_ = enable;
    OnSetEnabled();
    MarkNetworkUpdate();

    if (Scene* scene = GetScene())
    {
        VariantMap& eventData = GetEventDataMap();
        eventData[ComponentEnabledChanged::P_SCENE] = scene;
        eventData[ComponentEnabledChanged::P_NODE] = node_;
        eventData[ComponentEnabledChanged::P_COMPONENT] = this;
        scene->SendEvent(E_COMPONENTENABLEDCHANGED, eventData);
    }
}

void Component::Remove()
{
    if (node_)
        node_->RemoveComponent(this);
}

Scene* Component::GetScene() const
{
    return node_ ? node_->GetScene() : nullptr;
}

bool Component::IsEnabledEffective() const
{
    return enabled_ && node_ && node_->IsEnabled();
}

Component* Component::GetComponent(StringHash type) const
{
    return node_ ? node_->GetComponent(type) : nullptr;
}

void Component::GetComponents(PODVector<Component*>& dest, StringHash type) const
{
    if (node_)
        node_->GetComponents(dest, type, false);
    else
        dest.Clear();
}

void Component::SetNode(Node* node)
{
    node_ = node;
    OnNodeSet(node_);
}

void Component::OnAttributeAnimationAdded()
{
    // The hook runs after the insert, so a size of 1 means the first animation; later ones find
    // the subscription in place.
    if (attributeAnimationInfos_.Size() == 1)
        SubscribeToEvent(GetScene(), E_ATTRIBUTEANIMATIONUPDATE,
                         RUDI3R_HANDLER(Component, HandleAttributeAnimationUpdate));
}

void Component::OnAttributeAnimationRemoved()
{
    if (attributeAnimationInfos_.Empty())
        UnsubscribeFromEvent(GetScene(), E_ATTRIBUTEANIMATIONUPDATE);
}

void Component::HandleAttributeAnimationUpdate(StringHash eventType, VariantMap& eventData)
{
    UpdateAttributeAnimations(eventData[AttributeAnimationUpdate::P_TIMESTEP].GetFloat());
}

}
