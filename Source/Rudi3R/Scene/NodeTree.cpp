/*
 * Adds, removes, finds and copies the children and components of a node. The node's lists hold
 * both through shared pointers, while listeners are held weakly. Adding puts the object into the
 * list, registers it with the scene and sends the added event last; removing sends its event
 * first, while the object is still linked, and then unregisters and unlinks it. The creating
 * methods go through AddChild and AddComponent, so registration and events happen there. Cloning
 * builds on the same creating methods and records in a resolver which new object stands for which
 * old ID; the resolver runs once the whole subtree is copied.
 */
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Scene/Component.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneResolver.h"
#include "Rudi3R/Scene/UnknownComponent.h"

// The node's tree: children, components, listeners, queries and cloning, with the scene's registries and events
// kept in step.
namespace Rudi3R
{

namespace
{

/// The mode a copy or loaded object takes: replicated only when asked for and the source was replicated.
CreateMode CopyMode(CreateMode mode, unsigned sourceID)
{
    // Both conditions must hold, so mode REPLICATED never turns a local source into a replicated
    // copy.
    return mode == REPLICATED && sourceID < FIRST_LOCAL_ID ? REPLICATED : LOCAL;
}

}

Node* Node::CreateChild(unsigned id, CreateMode mode)
{
    SharedPtr<Node> newNode(new Node(context_));
    // An ID of 0 or one already taken is replaced by a free one from the range of mode; otherwise
    // mode has no effect. Outside a scene the ID is kept as given, even if it is 0.
    if (scene_ && (!id || scene_->GetNode(id)))
        id = scene_->GetFreeNodeID(mode);
    // Set before AddChild, which registers the node and sends the event, so that both work with
    // the final ID.
    newNode->SetID(id);
    AddChild(newNode);
    // The local shared pointer ends here; the entry in children_ is what keeps the node alive for
    // the caller.
    return newNode;
}

Node* Node::CreateChild(const String& name, CreateMode mode, unsigned id)
{
    Node* newNode = CreateChild(id, mode);
    // The name is set after the node has been added, so handlers of E_NODEADDED see the node
    // without it.
    newNode->SetName(name);
    return newNode;
}

void Node::AddChild(Node* node, unsigned index)
{
    // Adding a node that is already a child does nothing, so it cannot be used to change the
    // position among siblings.
    if (!node || node == this || node->parent_ == this)
        return;
    // Refuses an ancestor, which would close a loop and make walks up or down the tree endless.
    // With A over B over C, C->AddChild(A) climbs from B to A, finds the match and returns.
    for (Node* ancestor = parent_; ancestor; ancestor = ancestor->parent_)
    {
        if (ancestor == node)
            return;
    }

    // The old parent's list may hold the last reference; without this one the node could be
    // destroyed between leaving that list and entering the new one.
    SharedPtr<Node> nodeShared(node);
    if (Node* oldParent = node->parent_)
    {
        // Between different scenes a full removal is needed, so that the old scene unregisters the
        // node. Two parents without a scene compare equal and take the other branch.
        if (oldParent->scene_ != scene_)
            oldParent->RemoveChild(node);
        else
        {
            // A move within one scene keeps the node registered.
            if (scene_)
            {
                VariantMap& eventData = GetEventDataMap();
                eventData[NodeRemoved::P_SCENE] = scene_;
                eventData[NodeRemoved::P_PARENT] = oldParent;
                eventData[NodeRemoved::P_NODE] = node;
                scene_->SendEvent(E_NODEREMOVED, eventData);
            }
            oldParent->children_.Erase(oldParent->children_.IndexOf(nodeShared));
        }
    }

    // An index past the end appends: index 10 with 3 children inserts at 3.
    children_.Insert(Min(index, children_.Size()), nodeShared);
    // Skipped for a move within one scene, where the node is still registered.
    if (scene_ && node->scene_ != scene_)
        scene_->NodeAdded(node);
    node->parent_ = this;
    node->MarkDirty();
    node->MarkNetworkUpdate();

    // Sent last, when list, parent and registration agree, so that a handler sees the finished
    // state.
    if (scene_)
    {
        VariantMap& eventData = GetEventDataMap();
        eventData[NodeAdded::P_SCENE] = scene_;
        eventData[NodeAdded::P_PARENT] = this;
        eventData[NodeAdded::P_NODE] = node;
        scene_->SendEvent(E_NODEADDED, eventData);
    }
}

// Does nothing for null or for a node that is not a direct child.
void Node::RemoveChild(Node* node)
{
    if (!node)
        return;
    for (unsigned i = 0; i < children_.Size(); ++i)
    {
        if (children_[i] == node)
        {
            RemoveChild(i);
            return;
        }
    }
}

// The index must be in range; it is not checked here. The event goes out while the child still has
// its parent and its place in the list, so handlers can look at where it was.
void Node::RemoveChild(unsigned index)
{
    // Holds the child until the list no longer does.
    SharedPtr<Node> child(children_[index]);
    // No events while this node is being destroyed.
    if (Refs() > 0 && scene_)
    {
        VariantMap& eventData = GetEventDataMap();
        eventData[NodeRemoved::P_SCENE] = scene_;
        eventData[NodeRemoved::P_PARENT] = this;
        eventData[NodeRemoved::P_NODE] = child.Get();
        scene_->SendEvent(E_NODEREMOVED, eventData);
    }
    child->parent_ = nullptr;
    child->MarkDirty();
    child->MarkNetworkUpdate();
    if (scene_)
        scene_->NodeRemoved(child);
    // A handler may have moved it already; look it up only then, so that clearing a large list stays linear.
    unsigned current = index < children_.Size() && children_[index] == child ? index : children_.IndexOf(child);
    // A handler that removed an earlier sibling shifts the child, say from 2 to 1, and the lookup
    // then finds it at 1. If it has left the list altogether, nothing is erased.
    if (current < children_.Size())
        children_.Erase(current);
}

// With recursive set, the subtree of a child that stays is cleaned too: removing just local nodes
// takes the local descendants of a replicated child. Descendants leave before the child itself.
void Node::RemoveChildren(bool removeReplicated, bool removeLocal, bool recursive)
{
    unsigned numRemoved = 0;
    // Walks backwards so that erasing entry i leaves the lower indices valid. The unsigned index
    // ends the loop by wrapping: 0 - 1 becomes the largest value, which is not below Size(). An
    // empty list stops at once in the same way.
    for (unsigned i = children_.Size() - 1; i < children_.Size(); --i)
    {
        bool remove = false;
        Node* childNode = children_[i];
        if (recursive)
            childNode->RemoveChildren(removeReplicated, removeLocal, true);
        if (childNode->GetID() < FIRST_LOCAL_ID && removeReplicated)
            remove = true;
        else if (childNode->GetID() >= FIRST_LOCAL_ID && removeLocal)
            remove = true;
        if (remove)
        {
            RemoveChild(i);
            ++numRemoved;
        }
    }
    if (numRemoved)
        MarkReplicationDirty();
}

// The parent may hold the last reference, in which case the node is destroyed during this call and
// must not be touched afterwards. A node without a parent is left alone.
void Node::Remove()
{
    if (parent_)
        parent_->RemoveChild(this);
}

Component* Node::CreateComponent(StringHash type, CreateMode mode, unsigned id)
{
    // A local node takes no replicated components; the request is turned into a local one.
    if (id_ >= FIRST_LOCAL_ID && mode == REPLICATED)
        mode = LOCAL;

    SharedPtr<Component> newComponent;
    // The cast yields null both when the type cannot be created and when the created object is not
    // a component.
    newComponent.DynamicCast(context_->CreateObject(type));
    if (!newComponent)
    {
        WriteLogMessage(LOG_ERROR, ("Could not create unknown component type " + type.ToString()).CString());
        return nullptr;
    }
    AddComponent(newComponent, id, mode);
    return newComponent;
}

Component* Node::GetOrCreateComponent(StringHash type, CreateMode mode, unsigned id)
{
    Component* oldComponent = GetComponent(type);
    // An existing component is returned as it is, and mode and id are then ignored.
    return oldComponent ? oldComponent : CreateComponent(type, mode, id);
}

// Stands in for CreateComponent where the type may be unknown, as in loading and cloning: an
// unknown type gets a placeholder instead of null. Null is still possible if a known type cannot
// be created as a component.
Component* Node::SafeCreateComponent(const String& typeName, StringHash type, CreateMode mode, unsigned id)
{
    if (id_ >= FIRST_LOCAL_ID && mode == REPLICATED)
        mode = LOCAL;

    if (!context_->GetTypeName(type).Empty())
        return CreateComponent(type, mode, id);

    WriteLogMessage(LOG_WARNING, ("Component type " + type.ToString() +
                                  " not known, creating UnknownComponent as placeholder")
                                     .CString());
    SharedPtr<UnknownComponent> newComponent(new UnknownComponent(context_));
    // Binary records carry a type hash without a name, so the hash alone has to identify the type.
    // A name beginning with "Unknown" is not taken as the type's name either.
    if (typeName.Empty() || typeName.StartsWith("Unknown", false))
        newComponent->SetType(type);
    else
        newComponent->SetTypeName(typeName);
    AddComponent(newComponent, id, mode);
    return newComponent;
}

void Node::AddComponent(Component* component, unsigned id, CreateMode mode)
{
    if (!component)
        return;
    // Held for the duration: leaving the old node may release it.
    SharedPtr<Component> componentShared(component);
    // If the old node is this one, the component is removed and added again, which sends both
    // events and moves it to the end of the list.
    if (Node* oldNode = component->GetNode())
    {
        WriteLogMessage(LOG_WARNING,
                        ("Component " + component->GetTypeName() + " already belongs to a node!").CString());
        // Listed by two nodes it would be deregistered by one while the other still holds it.
        oldNode->RemoveComponent(component);
    }

    components_.Push(componentShared);
    component->SetNode(this);
    if (scene_)
    {
        // 0 or a taken ID is replaced by a free one; the branch without a scene keeps the ID as
        // given.
        if (!id || scene_->GetComponent(id))
            id = scene_->GetFreeComponentID(mode);
        // The ID must be final before the scene registers the component, since the scene looks
        // components up by ID.
        component->SetID(id);
        scene_->ComponentAdded(component);
    }
    else
        component->SetID(id);
    component->OnMarkedDirty(this);
    component->MarkNetworkUpdate();
    MarkNetworkUpdate();
    MarkReplicationDirty();

    if (scene_)
    {
        VariantMap& eventData = GetEventDataMap();
        eventData[ComponentAdded::P_SCENE] = scene_;
        eventData[ComponentAdded::P_NODE] = this;
        eventData[ComponentAdded::P_COMPONENT] = component;
        scene_->SendEvent(E_COMPONENTADDED, eventData);
    }
}

// The overload by index does not mark replication state itself, so its callers do. That lets
// RemoveComponents mark once for a whole batch.
void Node::RemoveComponent(Component* component)
{
    for (unsigned i = 0; i < components_.Size(); ++i)
    {
        if (components_[i] == component)
        {
            RemoveComponent(i);
            MarkReplicationDirty();
            return;
        }
    }
}

// Removes the first match and leaves further components of the same type in place.
void Node::RemoveComponent(StringHash type)
{
    for (unsigned i = 0; i < components_.Size(); ++i)
    {
        if (components_[i]->GetType() == type)
        {
            RemoveComponent(i);
            MarkReplicationDirty();
            return;
        }
    }
}

void Node::RemoveComponents(bool removeReplicated, bool removeLocal)
{
    unsigned numRemoved = 0;
    // Runs backwards and ends by unsigned wrap, as in RemoveChildren.
    for (unsigned i = components_.Size() - 1; i < components_.Size(); --i)
    {
        bool remove = false;
        Component* component = components_[i];
        if (component->GetID() < FIRST_LOCAL_ID && removeReplicated)
            remove = true;
        else if (component->GetID() >= FIRST_LOCAL_ID && removeLocal)
            remove = true;
        if (remove)
        {
            RemoveComponent(i);
            ++numRemoved;
        }
    }
    if (numRemoved)
        MarkReplicationDirty();
}

void Node::RemoveComponents(StringHash type)
{
    unsigned numRemoved = 0;
    for (unsigned i = components_.Size() - 1; i < components_.Size(); --i)
    {
        if (components_[i]->GetType() == type)
        {
            RemoveComponent(i);
            ++numRemoved;
        }
    }
    if (numRemoved)
        MarkReplicationDirty();
}

void Node::RemoveComponent(unsigned index)
{
    // Keeps the component alive through the steps below, even when the list holds the last other
    // reference.
    SharedPtr<Component> component(components_[index]);
    if (Refs() > 0 && scene_)
    {
        VariantMap& eventData = GetEventDataMap();
        eventData[ComponentRemoved::P_SCENE] = scene_;
        eventData[ComponentRemoved::P_NODE] = this;
        eventData[ComponentRemoved::P_COMPONENT] = component.Get();
        scene_->SendEvent(E_COMPONENTREMOVED, eventData);
    }
    // Once off this node, the component should no longer be told when the node is marked dirty.
    RemoveListener(component);
    if (scene_)
        scene_->ComponentRemoved(component);
    component->SetNode(nullptr);
    // Looked up again because a handler of the event may have changed the list, so index may now
    // name another component or none.
    unsigned current = components_.IndexOf(component);
    if (current < components_.Size())
        components_.Erase(current);
}

void Node::ReorderComponent(Component* component, unsigned index)
{
    // Just the order changes: the component stays registered and no event is sent.
    if (!component || component->GetNode() != this)
        return;
    for (unsigned i = 0; i < components_.Size(); ++i)
    {
        if (components_[i] == component)
        {
            // Holds the component between Erase and Insert, when the list does not.
            SharedPtr<Component> holder(component);
            components_.Erase(i);
            // The index counts positions after the erase: moving A to 1 in A, B, C leaves B, C and
            // gives B, A, C. A larger index than the size puts it last.
            components_.Insert(Min(index, components_.Size()), holder);
            return;
        }
    }
}

void Node::AddListener(Component* component)
{
    if (!component)
        return;
    // A listener is kept once, which is why RemoveListener can stop at the first match.
    for (unsigned i = 0; i < listeners_.Size(); ++i)
    {
        if (listeners_[i].Get() == component)
            return;
    }
    // A weak pointer, so listening does not keep a component alive.
    listeners_.Push(WeakPtr<Component>(component));
    // The node was marked dirty before this listener joined, so the listener is told now;
    // otherwise it would miss that change.
    if (dirty_)
        component->OnMarkedDirty(this);
}

void Node::RemoveListener(Component* component)
{
    for (unsigned i = 0; i < listeners_.Size(); ++i)
    {
        if (listeners_[i].Get() == component)
        {
            listeners_.Erase(i);
            return;
        }
    }
}

Vector2 Node::LocalToWorld2D(const Vector2& vector) const
{
    // The 2D vector is lifted to 3D for the full transform, and the z of the result is dropped.
    Vector3 result = LocalToWorld(To3D(vector));
    return Vector2(result.x_, result.y_);
}

Vector2 Node::WorldToLocal2D(const Vector2& vector) const
{
    Vector3 result = WorldToLocal(To3D(vector));
    return Vector2(result.x_, result.y_);
}

unsigned Node::GetNumChildren(bool recursive) const
{
    if (!recursive)
        return children_.Size();
    // Counts the direct children, then adds each one's own total: two children, one of them with
    // three leaves, give 2 + 3 = 5. The node itself is not counted.
    unsigned allChildren = children_.Size();
    for (unsigned i = 0; i < children_.Size(); ++i)
        allChildren += children_[i]->GetNumChildren(true);
    return allChildren;
}

// The list holds plain pointers, which are good only as long as the nodes exist.
void Node::GetChildren(PODVector<Node*>& dest, bool recursive) const
{
    dest.Clear();
    if (!recursive)
    {
        for (unsigned i = 0; i < children_.Size(); ++i)
            dest.Push(children_[i]);
        return;
    }
    GetChildrenRecursive(dest);
}

void Node::GetChildrenRecursive(PODVector<Node*>& dest) const
{
    // A default StringHash and a null tag mean no filter, so all descendants are added.
    GetChildrenRecursive(dest, StringHash(), nullptr);
}

void Node::GetChildrenWithComponent(PODVector<Node*>& dest, StringHash type, bool recursive) const
{
    dest.Clear();
    if (recursive)
    {
        GetChildrenRecursive(dest, type, nullptr);
        return;
    }
    for (unsigned i = 0; i < children_.Size(); ++i)
    {
        if (children_[i]->HasComponent(type))
            dest.Push(children_[i]);
    }
}

void Node::GetChildrenWithTag(PODVector<Node*>& dest, const String& tag, bool recursive) const
{
    dest.Clear();
    if (recursive)
    {
        GetChildrenRecursive(dest, StringHash(), &tag);
        return;
    }
    for (unsigned i = 0; i < children_.Size(); ++i)
    {
        if (children_[i]->HasTag(tag))
            dest.Push(children_[i]);
    }
}

// Appends to dest without clearing it, as the recursion needs; the public methods clear it first.
// A node comes before its own descendants, and those before its next sibling.
void Node::GetChildrenRecursive(PODVector<Node*>& dest, StringHash componentType, const String* tag) const
{
    for (unsigned i = 0; i < children_.Size(); ++i)
    {
        Node* node = children_[i];
        // A component type takes precedence over the tag, which is then not looked at.
        bool wanted = componentType != StringHash() ? node->HasComponent(componentType)
                                                    : (!tag || node->HasTag(*tag));
        if (wanted)
            dest.Push(node);
        // Descends whether or not the node itself matched, so matches below a node that was left
        // out are still found.
        if (!node->children_.Empty())
            node->GetChildrenRecursive(dest, componentType, tag);
    }
}

Node* Node::GetChild(unsigned index) const
{
    return index < children_.Size() ? children_[index].Get() : nullptr;
}

// The search goes depth first: a match deep under the first child is returned ahead of a direct
// child that comes second.
Node* Node::GetChild(StringHash nameHash, bool recursive) const
{
    for (unsigned i = 0; i < children_.Size(); ++i)
    {
        if (children_[i]->GetNameHash() == nameHash)
            return children_[i];
        if (recursive)
        {
            if (Node* node = children_[i]->GetChild(nameHash, true))
                return node;
        }
    }
    return nullptr;
}

// Save writes this number ahead of the child records, so the test must stay the same as in its
// loop.
unsigned Node::GetNumPersistentChildren() const
{
    unsigned count = 0;
    for (unsigned i = 0; i < children_.Size(); ++i)
        count += children_[i]->IsTemporary() ? 0 : 1;
    return count;
}

unsigned Node::GetNumPersistentComponents() const
{
    unsigned count = 0;
    for (unsigned i = 0; i < components_.Size(); ++i)
        count += components_[i]->IsTemporary() ? 0 : 1;
    return count;
}

unsigned Node::GetNumNetworkComponents() const
{
    unsigned count = 0;
    for (unsigned i = 0; i < components_.Size(); ++i)
        count += components_[i]->GetID() < FIRST_LOCAL_ID ? 1 : 0;
    // IDs below FIRST_LOCAL_ID belong to replicated components.
    return count;
}

void Node::GetComponents(PODVector<Component*>& dest, StringHash type, bool recursive) const
{
    dest.Clear();
    if (!recursive)
    {
        for (unsigned i = 0; i < components_.Size(); ++i)
        {
            if (components_[i]->GetType() == type)
                dest.Push(components_[i]);
        }
        return;
    }
    GetComponentsRecursive(dest, type);
}

// Appends without clearing, this node's components first and then those of each child's subtree.
void Node::GetComponentsRecursive(PODVector<Component*>& dest, StringHash type) const
{
    for (unsigned i = 0; i < components_.Size(); ++i)
    {
        if (components_[i]->GetType() == type)
            dest.Push(components_[i]);
    }
    for (unsigned i = 0; i < children_.Size(); ++i)
        children_[i]->GetComponentsRecursive(dest, type);
}

// This node's own components are all tried before any child, and types must match exactly by hash.
Component* Node::GetComponent(StringHash type, bool recursive) const
{
    for (unsigned i = 0; i < components_.Size(); ++i)
    {
        if (components_[i]->GetType() == type)
            return components_[i];
    }
    if (recursive)
    {
        for (unsigned i = 0; i < children_.Size(); ++i)
        {
            if (Component* component = children_[i]->GetComponent(type, true))
                return component;
        }
    }
    return nullptr;
}

// Starts at the parent, so this node's own components are not considered. Without fullTraversal
// the search ends after that one parent; with it, the nearest ancestor wins.
Component* Node::GetParentComponent(StringHash type, bool fullTraversal) const
{
    for (Node* current = parent_; current; current = current->parent_)
    {
        if (Component* component = current->GetComponent(type))
            return component;
        if (!fullTraversal)
            break;
    }
    return nullptr;
}

bool Node::HasComponent(StringHash type) const
{
    for (unsigned i = 0; i < components_.Size(); ++i)
    {
        if (components_[i]->GetType() == type)
            return true;
    }
    return false;
}

}

namespace Rudi3R
{

Node* Node::Clone(CreateMode mode)
{
    // The copy becomes a sibling under the same parent, so a scene or a node without a parent has
    // no place for one.
    if (!parent_ || this == scene_)
    {
        WriteLogMessage(LOG_ERROR, "Can not clone node without a parent");
        return nullptr;
    }
    SceneResolver resolver;
    Node* clone = CloneRecursive(parent_, resolver, mode);
    // References inside the subtree may point to parts copied later, so they are turned to the
    // copies only after the recursion is done.
    resolver.Resolve();
    clone->ApplyAttributes();
    return clone;
}

Component* Node::CloneComponent(Component* component, unsigned id)
{
    if (!component)
    {
        WriteLogMessage(LOG_ERROR, "Null source component given for CloneComponent");
        return nullptr;
    }
    // The copy is local or replicated according to the source's ID, though SafeCreateComponent
    // still makes it local on a local node.
    return CloneComponent(component, component->GetID() >= FIRST_LOCAL_ID ? LOCAL : REPLICATED, id);
}

Component* Node::CloneComponent(Component* component, CreateMode mode, unsigned id)
{
    if (!component)
    {
        WriteLogMessage(LOG_ERROR, "Null source component given for CloneComponent");
        return nullptr;
    }
    Component* cloneComponent = SafeCreateComponent(component->GetTypeName(), component->GetType(), mode, id);
    if (!cloneComponent)
    {
        WriteLogMessage(LOG_ERROR, ("Could not clone component " + component->GetTypeName()).CString());
        return nullptr;
    }

    const Vector<AttributeInfo>* compAttributes = component->GetAttributes();
    const Vector<AttributeInfo>* cloneAttributes = cloneComponent->GetAttributes();
    if (compAttributes)
    {
        // Attributes are paired by position, and the clone may list fewer than the source or none,
        // for instance if it is a placeholder. With no list the count is 0, so the null pointer is
        // never followed.
        unsigned count = Min(compAttributes->Size(), cloneAttributes ? cloneAttributes->Size() : 0u);
        Variant value;
        for (unsigned i = 0; i < count; ++i)
        {
            const AttributeInfo& attr = compAttributes->At(i);
            // Attributes without AM_FILE are not copied and keep the values the clone was created
            // with.
            if (attr.mode_ & AM_FILE)
            {
                component->OnGetAttribute(attr, value);
                cloneComponent->OnSetAttribute(cloneAttributes->At(i), value);
            }
        }
        cloneComponent->ApplyAttributes();
    }

    // Sent after the attributes are applied, so handlers see the filled copy.
    if (scene_)
    {
        VariantMap& eventData = GetEventDataMap();
        eventData[ComponentCloned::P_SCENE] = scene_;
        eventData[ComponentCloned::P_COMPONENT] = component;
        eventData[ComponentCloned::P_CLONECOMPONENT] = cloneComponent;
        scene_->SendEvent(E_COMPONENTCLONED, eventData);
    }
    return cloneComponent;
}

Node* Node::CloneRecursive(Node* parent, SceneResolver& resolver, CreateMode mode)
{
    // The 0 asks for a fresh ID, as the source still uses its own.
    Node* cloneNode = parent->CreateChild(0, CopyMode(mode, id_));
    // Lets references to the source's ID be redirected to the copy, just as stored IDs are in
    // loading.
    resolver.AddNode(id_, cloneNode);

    const Vector<AttributeInfo>* attributes = GetAttributes();
    if (attributes)
    {
        Variant value;
        for (const AttributeInfo& attr : *attributes)
        {
            if (attr.mode_ & AM_FILE)
            {
                OnGetAttribute(attr, value);
                cloneNode->OnSetAttribute(attr, value);
            }
        }
    }

    // Copies of the lists: cloning under this node's own subtree would change them while they are walked.
    Vector<SharedPtr<Component>> components(components_);
    for (Component* component : components)
    {
        if (component->IsTemporary())
            continue;
        // The mode is chosen per component, because a replicated node can also carry local
        // components.
        Component* cloneComponent =
            cloneNode->CloneComponent(component, CopyMode(mode, component->GetID()), 0);
        if (cloneComponent)
            resolver.AddComponent(component->GetID(), cloneComponent);
    }
    Vector<SharedPtr<Node>> children(children_);
    for (Node* child : children)
    {
        if (!child->IsTemporary())
            child->CloneRecursive(cloneNode, resolver, mode);
    }

    // Children have finished their own recursion by now, so their events come before the one for
    // this node.
    if (scene_)
    {
        VariantMap& eventData = GetEventDataMap();
        eventData[NodeCloned::P_SCENE] = scene_;
        eventData[NodeCloned::P_NODE] = this;
        eventData[NodeCloned::P_CLONENODE] = cloneNode;
        scene_->SendEvent(E_NODECLONED, eventData);
    }
    return cloneNode;
}

}
