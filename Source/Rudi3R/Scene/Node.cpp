/*
 * Keeps one node of the scene tree: its local transform, tags, variables, enabled state and parent
 * link. World values are derived from the local ones: a change stores the local value, then
 * MarkDirty flags the node and its subtree and tells the listeners, and UpdateWorldTransform later
 * rebuilds the cached result through the parent. World-space setters first convert their input
 * into the parent's space. Changes are also queued for the network, and name, tag and enabled
 * changes are sent as scene events. Attribute paths for animations are resolved here to a node or
 * component.
 */
#include "Rudi3R/Scene/Node.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/StringUtils.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/Scene/Component.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SmoothedTransform.h"

namespace Rudi3R
{

namespace
{

/// Below this every component of a look direction counts as zero.
const float LOOK_EPSILON = 1.1920929e-7f;

}

// Starts clean: the cached world values are identity, which is what the initial local values would
// give.
Node::Node(Context* context)
    : Animatable(context), networkUpdate_(false), worldTransform_(Matrix3x4::IDENTITY), dirty_(false), enabled_(true),
      enabledPrev_(true), parent_(nullptr), scene_(nullptr), id_(0), position_(Vector3::ZERO),
      rotation_(Quaternion::IDENTITY), scale_(Vector3::ONE), worldRotation_(Quaternion::IDENTITY), owner_(nullptr)
{
}

Node::~Node()
{
    // Children and components go first, while scene_ is still set; the scene hears about this node
    // itself last.
    RemoveChildren(true, true, true);
    RemoveComponents(true, true);
    if (scene_)
        scene_->NodeRemoved(this);
}

void Node::RegisterObject(Context* context)
{
    context->RegisterFactory<Node>();
    RUDI3R_ACCESSOR_ATTRIBUTE("Is Enabled", IsEnabled, SetEnabled, bool, true, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Name", GetName, SetName, String, String::EMPTY, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Tags", GetTags, SetTags, StringVector, Variant::emptyStringVector, AM_DEFAULT);
    // Position and rotation are registered twice: these two for files, and the network forms
    // below, whose setters can hand the value to a SmoothedTransform.
    RUDI3R_ACCESSOR_ATTRIBUTE("Position", GetPosition, SetPosition, Vector3, Vector3::ZERO, AM_FILE);
    RUDI3R_ACCESSOR_ATTRIBUTE("Rotation", GetRotation, SetRotation, Quaternion, Quaternion::IDENTITY, AM_FILE);
    RUDI3R_ACCESSOR_ATTRIBUTE("Scale", GetScale, SetScale, Vector3, Vector3::ONE, AM_DEFAULT);
    RUDI3R_ATTRIBUTE("Variables", VAR_VARIANTMAP, vars_, Variant::emptyVariantMap, AM_FILE);
    RUDI3R_ACCESSOR_ATTRIBUTE("Network Position", GetNetPositionAttr, SetNetPositionAttr, Vector3, Vector3::ZERO,
                              AM_NET | AM_LATESTDATA | AM_NOEDIT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Network Rotation", GetNetRotationAttr, SetNetRotationAttr, PODVector<unsigned char>,
                              Variant::emptyBuffer, AM_NET | AM_LATESTDATA | AM_NOEDIT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Network Parent Node", GetNetParentAttr, SetNetParentAttr, PODVector<unsigned char>,
                              Variant::emptyBuffer, AM_NET | AM_NOEDIT);
}

void Node::ApplyAttributes()
{
    // Components come before children, so the call runs down the tree from the top. The size is
    // read again on each pass, since applying attributes may change the list.
    for (unsigned i = 0; i < components_.Size(); ++i)
        components_[i]->ApplyAttributes();
    for (unsigned i = 0; i < children_.Size(); ++i)
        children_[i]->ApplyAttributes();
}

void Node::MarkNetworkUpdate()
{
    if (!networkUpdate_ && scene_ && id_ < FIRST_LOCAL_ID)
    {
        scene_->MarkNetworkUpdate(this);
        networkUpdate_ = true;
    }
}

void Node::ResetScene()
{
    SetID(0);
    SetScene(nullptr);
    SetOwner(nullptr);
}

void Node::SetParent(Node* parent)
{
    if (!parent)
        return;
    // Taken before the move, because the world transform is computed through parent_.
    Matrix3x4 oldWorldTransform = GetWorldTransform();
    parent->AddChild(this);
    // A refused move (the parent would form a cycle) keeps the transform as it was.
    if (parent_ != parent)
        return;

    // Solves parent * local = old world for the local transform. A node at world (5,0,0) moved
    // below an unrotated, unscaled parent at (2,0,0) gets the local position (3,0,0). Directly
    // below the scene, world and local are the same, so no inverse is needed.
    Matrix3x4 newTransform =
        parent == scene_ ? oldWorldTransform : parent->GetWorldTransform().Inverse() * oldWorldTransform;
    Vector3 position, scale;
    Quaternion rotation;
    newTransform.Decompose(position, rotation, scale);
    SetTransform(position, rotation, scale);
}

void Node::SetName(const String& name)
{
    if (name == name_)
        return;
    name_ = name;
    // Renewed together with the name, so the two agree by the time the event goes out.
    nameHash_ = StringHash(name);
    MarkNetworkUpdate();

    if (scene_)
    {
        VariantMap& eventData = GetEventDataMap();
        eventData[NodeNameChanged::P_SCENE] = scene_;
        eventData[NodeNameChanged::P_NODE] = this;
        scene_->SendEvent(E_NODENAMECHANGED, eventData);
    }
}

void Node::SetTags(const StringVector& tags)
{
    RemoveAllTags();
    AddTags(tags);
}

void Node::AddTag(const String& tag)
{
    // Keeps the list free of empty and repeated tags; a repeat sends no event and marks nothing
    // for the network.
    if (tag.Empty() || HasTag(tag))
        return;
    tags_.Push(tag);
    if (scene_)
    {
        scene_->NodeTagAdded(this, tag);
        VariantMap& eventData = GetEventDataMap();
        eventData[NodeTagAdded::P_SCENE] = scene_;
        eventData[NodeTagAdded::P_NODE] = this;
        eventData[NodeTagAdded::P_TAG] = tag;
        scene_->SendEvent(E_NODETAGADDED, eventData);
    }
    MarkNetworkUpdate();
}

void Node::AddTags(const String& tags, char separator)
{
    // With ';' as separator, "a;b;a" adds a and b; the second a is dropped by AddTag.
    AddTags(tags.Split(separator));
}

void Node::AddTags(const StringVector& tags)
{
    // A copy: the list may be this node's own.
    StringVector added(tags);
    for (const String& tag : added)
        AddTag(tag);
}

bool Node::RemoveTag(const String& tag)
{
    unsigned index = tags_.IndexOf(tag);
    if (index == tags_.Size())
        return false;
    // The argument may refer to an element of tags_, which Erase would change or destroy, so the
    // event gets a copy.
    String removed(tag);
    tags_.Erase(index);
    if (scene_)
        SendTagRemoved(removed);
    MarkNetworkUpdate();
    return true;
}

void Node::RemoveAllTags()
{
    if (scene_)
    {
        // Handlers run while tags_ is still filled, unlike in RemoveTag, where the tag is already
        // gone. The loop walks a copy, so a handler that edits the list does not disturb it.
        StringVector removed(tags_);
        for (const String& tag : removed)
            SendTagRemoved(tag);
    }
    tags_.Clear();
    MarkNetworkUpdate();
}

void Node::SendTagRemoved(const String& tag)
{
    // Needs a scene; both callers test scene_ first. The scene is told before the event is sent.
    scene_->NodeTagRemoved(this, tag);
    VariantMap& eventData = GetEventDataMap();
    eventData[NodeTagRemoved::P_SCENE] = scene_;
    eventData[NodeTagRemoved::P_NODE] = this;
    eventData[NodeTagRemoved::P_TAG] = tag;
    scene_->SendEvent(E_NODETAGREMOVED, eventData);
}

void Node::SetVar(StringHash key, const Variant& value)
{
    vars_[key] = value;
    MarkNetworkUpdate();
}

const Variant& Node::GetVar(StringHash key) const
{
    // Find and not the index operator, which would insert a missing key. The reference returned
    // for a missing key is to the shared empty variant.
    VariantMap::ConstIterator i = vars_.Find(key);
    return i != vars_.End() ? i->second_ : Variant::EMPTY;
}

void Node::SetNetPositionAttr(const Vector3& value)
{
    // A node that smooths its network updates moves there over the next scene updates.
    SmoothedTransform* transform = GetComponent<SmoothedTransform>();
    if (transform)
        transform->SetTargetPosition(value);
    else
        SetPosition(value);
}

void Node::SetNetRotationAttr(const PODVector<unsigned char>& value)
{
    // Reads the packed form that GetNetRotationAttr writes.
    MemoryBuffer buffer(value);
    Quaternion rotation = buffer.ReadPackedQuaternion();
    SmoothedTransform* transform = GetComponent<SmoothedTransform>();
    if (transform)
        transform->SetTargetRotation(rotation);
    else
        SetRotation(rotation);
}

void Node::SetNetParentAttr(const PODVector<unsigned char>& value)
{
    if (!scene_)
        return;
    // The buffer has three forms, told apart by where it ends: empty means the scene itself, an ID
    // alone means that node, and an ID with a name hash means a node of that name below the one
    // with the ID. When a lookup fails, the present parent stays.
    MemoryBuffer buffer(value);
    if (buffer.IsEof())
    {
        scene_->AddChild(this);
        return;
    }
    unsigned baseNodeID = buffer.ReadNetID();
    Node* baseNode = scene_->GetNode(baseNodeID);
    if (!baseNode)
    {
        WriteLogMessage(LOG_WARNING, ("Failed to find parent node " + String(baseNodeID)).CString());
        return;
    }
    if (buffer.IsEof())
    {
        baseNode->AddChild(this);
        return;
    }
    StringHash nameHash = buffer.ReadStringHash();
    // The search goes through all levels, because the ID belongs to the nearest replicated
    // ancestor, which may lie several levels above the parent.
    Node* parentNode = baseNode->GetChild(nameHash, true);
    if (parentNode)
        parentNode->AddChild(this);
    else
        WriteLogMessage(LOG_WARNING, ("Failed to find parent node with name hash " + nameHash.ToString()).CString());
}

const PODVector<unsigned char>& Node::GetNetRotationAttr() const
{
    // GetNetParentAttr fills the same buffer, so the returned reference holds this value only
    // until the next call of either getter; copy it to keep it.
    attrBuffer_.Clear();
    attrBuffer_.WritePackedQuaternion(rotation_);
    return attrBuffer_.GetBuffer();
}

const PODVector<unsigned char>& Node::GetNetParentAttr() const
{
    attrBuffer_.Clear();
    // Without a scene or parent, or directly below the scene, the buffer stays empty, which
    // SetNetParentAttr reads as the scene.
    if (scene_ && parent_ && parent_ != scene_)
    {
        // A replicated parent by ID; a local one by its nearest replicated ancestor and its name.
        if (parent_->GetID() < FIRST_LOCAL_ID)
            attrBuffer_.WriteNetID(parent_->GetID());
        else
        {
            // For a replicated A with a local child B, whose local child C is this node's parent,
            // the climb from C stops at A; A's ID and C's name hash are written.
            Node* current = parent_;
            while (current->GetID() >= FIRST_LOCAL_ID && current->parent_)
                current = current->parent_;
            attrBuffer_.WriteNetID(current->GetID());
            attrBuffer_.WriteStringHash(parent_->GetNameHash());
        }
    }
    return attrBuffer_.GetBuffer();
}

Animatable* Node::FindAttributeAnimationTarget(const String& name, String& outName)
{
    // A path is a run of "#index" child steps, then at most one "@Type" or "@Type#index" component
    // step, then the attribute name. "#1/#0/@Light#1/Color" goes to child 1, to its child 0, to
    // that node's second Light, and yields "Color". On failure the result is null and outName is
    // left alone.
    StringVector names = name.Split('/');
    // An empty path names nothing.
    if (names.Empty())
    {
        WriteLogMessage(LOG_ERROR, ("Invalid name " + name).CString());
        return nullptr;
    }
    if (names.Size() == 1)
    {
        outName = name;
        return this;
    }

    Node* node = this;
    unsigned i = 0;
    // Stops before the last part, which is the attribute name, or at the first part that is not a
    // child step.
    for (; i + 1 < names.Size(); ++i)
    {
        if (names[i].Front() != '#')
            break;
        unsigned index = ToUInt(names[i].Substring(1, names[i].Length() - 1));
        node = node->GetChild(index);
        if (!node)
        {
            WriteLogMessage(LOG_ERROR, ("Could not find node by name " + name).CString());
            return nullptr;
        }
    }
    // Every part before the last was a child step, as in "#0/Position", so the attribute belongs
    // to the node reached.
    if (i == names.Size() - 1)
    {
        outName = names.Back();
        return node;
    }
    // A component step must stand right before the attribute name: "@Light/#0/Color" stops at part
    // 0 of 3 where part 1 is required, and is refused.
    if (i != names.Size() - 2 || names[i].Front() != '@')
    {
        WriteLogMessage(LOG_ERROR, ("Invalid name " + name).CString());
        return nullptr;
    }

    StringVector componentNames = names[i].Substring(1, names[i].Length() - 1).Split('#');
    // "@" alone names no type.
    if (componentNames.Empty())
    {
        WriteLogMessage(LOG_ERROR, ("Invalid name " + name).CString());
        return nullptr;
    }
    Component* component = nullptr;
    if (componentNames.Size() == 1)
        component = node->GetComponent(StringHash(componentNames[0]));
    else
    {
        unsigned index = ToUInt(componentNames[1]);
        PODVector<Component*> components;
        node->GetComponents(components, StringHash(componentNames[0]));
        // An index past the end leaves component null and is reported below as not found.
        if (index < components.Size())
            component = components[index];
    }
    if (!component)
    {
        WriteLogMessage(LOG_ERROR, ("Could not find component by name " + name).CString());
        return nullptr;
    }
    outName = names.Back();
    return component;
}

void Node::SetPosition(const Vector3& position)
{
    // Stored before MarkDirty, because a listener may ask for the world transform at once; it
    // would otherwise cache the old position as up to date.
    position_ = position;
    MarkDirty();
    MarkNetworkUpdate();
}

void Node::SetRotation(const Quaternion& rotation)
{
    rotation_ = rotation;
    MarkDirty();
    MarkNetworkUpdate();
}

void Node::SetDirection(const Vector3& direction)
{
    // Replaces the whole rotation. No up vector is taken; LookAt is the way to control the roll.
    SetRotation(Quaternion(Vector3::FORWARD, direction));
}

void Node::SetScale(const Vector3& scale)
{
    scale_ = scale;
    // A zero scale would make the world transform singular.
    if (scale_.x_ == 0.0f)
        scale_.x_ = M_EPSILON;
    if (scale_.y_ == 0.0f)
        scale_.y_ = M_EPSILON;
    if (scale_.z_ == 0.0f)
        scale_.z_ = M_EPSILON;
    MarkDirty();
    MarkNetworkUpdate();
}

void Node::SetTransform(const Vector3& position, const Quaternion& rotation)
{
    position_ = position;
    rotation_ = rotation;
    MarkDirty();
    MarkNetworkUpdate();
}

void Node::SetTransform(const Vector3& position, const Quaternion& rotation, const Vector3& scale)
{
    position_ = position;
    rotation_ = rotation;
    scale_ = scale;
    MarkDirty();
    MarkNetworkUpdate();
}

void Node::SetTransformSilent(const Vector3& position, const Quaternion& rotation, const Vector3& scale)
{
    // Marks nothing and calls no listener, so a cached world transform stays in use until
    // something marks the node dirty.
    position_ = position;
    rotation_ = rotation;
    scale_ = scale;
}

void Node::SetWorldPosition(const Vector3& position)
{
    // With an unrotated, unscaled parent at (10,0,0), the world position (12,0,0) is stored as
    // (2,0,0).
    SetPosition(ParentIsIdentity() ? position : parent_->GetWorldTransform().Inverse() * position);
}

void Node::SetWorldRotation(const Quaternion& rotation)
{
    // World rotation is parent * local, so the parent's inverse goes on the left.
    SetRotation(ParentIsIdentity() ? rotation : parent_->GetWorldRotation().Inverse() * rotation);
}

void Node::SetWorldDirection(const Vector3& direction)
{
    Vector3 localDirection = ParentIsIdentity() ? direction : parent_->GetWorldRotation().Inverse() * direction;
    SetRotation(Quaternion(Vector3::FORWARD, localDirection));
}

void Node::SetWorldScale(const Vector3& scale)
{
    // Divides axis by axis: a world scale of 6 below a parent of world scale 2 is stored as 3.
    SetScale(ParentIsIdentity() ? scale : scale / parent_->GetWorldScale());
}

void Node::SetWorldTransform(const Vector3& position, const Quaternion& rotation)
{
    // Each part is converted through the parent alone, so the order does not affect the final
    // values. Listeners called from the first step still see the old rotation.
    SetWorldPosition(position);
    SetWorldRotation(rotation);
}

void Node::SetWorldTransform(const Vector3& position, const Quaternion& rotation, float scale)
{
    SetWorldPosition(position);
    SetWorldRotation(rotation);
    SetWorldScale(scale);
}

void Node::SetWorldTransform(const Vector3& position, const Quaternion& rotation, const Vector3& scale)
{
    SetWorldPosition(position);
    SetWorldRotation(rotation);
    SetWorldScale(scale);
}

void Node::Translate(const Vector3& delta, TransformSpace space)
{
    switch (space)
    {
    // The delta is turned by the node's own rotation but not multiplied by its scale.
    case TS_LOCAL: position_ += rotation_ * delta; break;
    case TS_PARENT: position_ += delta; break;
    case TS_WORLD:
        // The w of 0 keeps the parent's position out, since a delta is not a point. Below an
        // unrotated parent at (10,0,0) with scale 2, a delta of (4,0,0) becomes (2,0,0); treated
        // as a point it would become (-3,0,0).
        position_ += ParentIsIdentity() ? delta : parent_->GetWorldTransform().Inverse() * Vector4(delta, 0.0f);
        break;
    }
    MarkDirty();
    MarkNetworkUpdate();
}

void Node::Rotate(const Quaternion& delta, TransformSpace space)
{
    switch (space)
    {
    // A delta on the right turns about the node's own axes, one on the left about the parent's.
    case TS_LOCAL: rotation_ = (rotation_ * delta).Normalized(); break;
    case TS_PARENT: rotation_ = (delta * rotation_).Normalized(); break;
    case TS_WORLD:
        if (ParentIsIdentity())
            rotation_ = (delta * rotation_).Normalized();
        else
        {
            Quaternion worldRotation = GetWorldRotation();
            // With world W = P * R, this product reduces to P^-1 * delta * P * R, so the new world
            // rotation is delta * W: the turn is about the world axes.
            rotation_ = rotation_ * worldRotation.Inverse() * delta * worldRotation;
        }
        break;
    }
    MarkDirty();
    MarkNetworkUpdate();
}

void Node::RotateAround(const Vector3& point, const Quaternion& delta, TransformSpace space)
{
    Vector3 parentSpacePoint;
    Quaternion oldRotation = rotation_;
    switch (space)
    {
    case TS_LOCAL:
        // Must come before rotation_ changes, since GetTransform is built from it.
        parentSpacePoint = GetTransform() * point;
        rotation_ = (rotation_ * delta).Normalized();
        break;
    case TS_PARENT:
        parentSpacePoint = point;
        rotation_ = (delta * rotation_).Normalized();
        break;
    case TS_WORLD:
        if (ParentIsIdentity())
        {
            parentSpacePoint = point;
            rotation_ = (delta * rotation_).Normalized();
        }
        else
        {
            parentSpacePoint = parent_->GetWorldTransform().Inverse() * point;
            Quaternion worldRotation = GetWorldRotation();
            rotation_ = rotation_ * worldRotation.Inverse() * delta * worldRotation;
        }
        break;
    }
    // The offset from the pivot is taken out of the old rotation and put back with the new one.
    // Position (2,0,0), pivot (1,0,0) and no rotation give the offset (1,0,0); half a turn about Y
    // makes it (-1,0,0), so the node ends at (0,0,0).
    Vector3 oldRelativePosition = oldRotation.Inverse() * (position_ - parentSpacePoint);
    position_ = rotation_ * oldRelativePosition + parentSpacePoint;
    MarkDirty();
    MarkNetworkUpdate();
}

bool Node::LookAt(const Vector3& target, const Vector3& up, TransformSpace space)
{
    // Only the target is converted from the given space; up is used as a world direction whatever
    // the space.
    Vector3 worldSpaceTarget;
    switch (space)
    {
    case TS_LOCAL: worldSpaceTarget = GetWorldTransform() * target; break;
    case TS_PARENT: worldSpaceTarget = ParentIsIdentity() ? target : parent_->GetWorldTransform() * target; break;
    case TS_WORLD: worldSpaceTarget = target; break;
    }
    Vector3 lookDir = worldSpaceTarget - GetWorldPosition();
    // A target at the node's own position gives no direction. All three components must be tiny:
    // (0,0,0.5) is accepted. Both false returns leave the rotation unchanged.
    if (Abs(lookDir.x_) <= LOOK_EPSILON && Abs(lookDir.y_) <= LOOK_EPSILON && Abs(lookDir.z_) <= LOOK_EPSILON)
        return false;
    Quaternion newRotation;
    if (!newRotation.FromLookRotation(lookDir, up))
        return false;
    SetWorldRotation(newRotation);
    return true;
}

void Node::Scale(const Vector3& scale)
{
    scale_ *= scale;
    MarkDirty();
    MarkNetworkUpdate();
}

void Node::ResetDeepEnabled()
{
    // Goes back to the last state set with storeSelf, and passes false for it so that this state
    // is kept. If a child was disabled on its own and the whole tree then disabled without
    // storing, the parent comes back enabled and the child stays disabled.
    SetEnabled(enabledPrev_, false, false);
    for (unsigned i = 0; i < children_.Size(); ++i)
        children_[i]->ResetDeepEnabled();
}

void Node::SetEnabled(bool enable, bool recursive, bool storeSelf)
{
    if (GetType() == Scene::GetTypeStatic())
    {
        WriteLogMessage(LOG_ERROR, "Can not change enabled state of the Scene");
        return;
    }
    if (storeSelf)
        enabledPrev_ = enable;

    if (enable != enabled_)
    {
        enabled_ = enable;
        MarkNetworkUpdate();

        // The index moves on only past a live listener; Erase puts the next entry in the place of
        // an expired one.
        for (unsigned i = 0; i < listeners_.Size();)
        {
            if (Component* listener = listeners_[i].Get())
            {
                listener->OnNodeSetEnabled(this);
                ++i;
            }
            else
                listeners_.Erase(i);
        }
        if (scene_)
        {
            VariantMap& eventData = GetEventDataMap();
            eventData[NodeEnabledChanged::P_SCENE] = scene_;
            eventData[NodeEnabledChanged::P_NODE] = this;
            scene_->SendEvent(E_NODEENABLEDCHANGED, eventData);
        }
        // Copies: a component's handler may change the list.
        Vector<SharedPtr<Component>> components(components_);
        // The copied shared pointers also keep each component alive if a handler removes it from
        // the node.
        for (Component* component : components)
        {
            component->OnSetEnabled();
            if (scene_)
            {
                VariantMap& eventData = GetEventDataMap();
                eventData[ComponentEnabledChanged::P_SCENE] = scene_;
                eventData[ComponentEnabledChanged::P_NODE] = this;
                eventData[ComponentEnabledChanged::P_COMPONENT] = component;
                scene_->SendEvent(E_COMPONENTENABLEDCHANGED, eventData);
            }
        }
    }

    // Outside the change test above, so children are reached even when this node already had the
    // requested state.
    if (recursive)
    {
        Vector<SharedPtr<Node>> children(children_);
        for (Node* child : children)
            child->SetEnabled(enable, recursive, storeSelf);
    }
}

void Node::MarkDirty()
{
    Node* cur = this;
    for (;;)
    {
        // Stopping early relies on descendants that use this transform being dirty already. That
        // holds because UpdateWorldTransform asks the parent for its world values before clearing
        // its own flag; clearing a child alone would cut it off from later changes.
        if (cur->dirty_)
            return;
        // Set before the listeners run, so one that marks this node again returns at once while
        // the flag stands.
        cur->dirty_ = true;

        for (unsigned j = 0; j < cur->listeners_.Size();)
        {
            if (Component* listener = cur->listeners_[j].Get())
            {
                listener->OnMarkedDirty(cur);
                ++j;
            }
            else
            {
                // Pruned by moving the last entry here; the same place is looked at again.
                cur->listeners_[j] = cur->listeners_.Back();
                cur->listeners_.Pop();
            }
        }

        Vector<SharedPtr<Node>>& children = cur->children_;
        if (children.Empty())
            return;
        // Recursion serves the second and later children; the first is handled by the loop. A
        // chain of 100 nodes with one child each therefore takes a single call.
        for (unsigned i = 1; i < children.Size(); ++i)
            children[i]->MarkDirty();
        cur = children[0];
    }
}

void Node::OnAttributeAnimationAdded()
{
    // Subscribes with the first animation only; the update then plays all of this node's records
    // until the last is removed.
    if (attributeAnimationInfos_.Size() == 1)
        SubscribeToEvent(scene_, E_ATTRIBUTEANIMATIONUPDATE, RUDI3R_HANDLER(Node, HandleAttributeAnimationUpdate));
}

void Node::OnAttributeAnimationRemoved()
{
    if (attributeAnimationInfos_.Empty())
        UnsubscribeFromEvent(scene_, E_ATTRIBUTEANIMATIONUPDATE);
}

void Node::HandleAttributeAnimationUpdate(StringHash eventType, VariantMap& eventData)
{
    UpdateAttributeAnimations(eventData[AttributeAnimationUpdate::P_TIMESTEP].GetFloat());
}

bool Node::ParentIsIdentity() const
{
    // The scene's own transform is left out on purpose of the rule: below the scene, local values
    // serve directly as world values.
    return !parent_ || parent_ == scene_;
}

void Node::UpdateWorldTransform() const
{
    Matrix3x4 transform = GetTransform();
    if (ParentIsIdentity())
    {
        worldTransform_ = transform;
        worldRotation_ = rotation_;
    }
    else
    {
        // Below an unrotated parent at (10,0,0) with scale 2, a local position of (1,0,0) gives
        // (12,0,0). The rotation is multiplied separately, so it need not be extracted from a
        // scaled matrix.
        worldTransform_ = parent_->GetWorldTransform() * transform;
        worldRotation_ = parent_->GetWorldRotation() * rotation_;
    }
    dirty_ = false;
}

}
