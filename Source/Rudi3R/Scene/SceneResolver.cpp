/*
 * Translates the IDs stored in a record into the IDs of the objects created from it. Loaders
 * register objects under their old IDs while the tree is built; Resolve then walks the registered
 * components and rewrites the attributes whose mode marks them as a node ID, a component ID or a
 * list of node IDs. It has to run after the whole tree is registered, since a component may refer
 * to an object that comes later in the record.
 */
#include "Rudi3R/Scene/SceneResolver.h"

#include "Rudi3R/Container/HashSet.h"
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Scene/Component.h"
#include "Rudi3R/Scene/Node.h"

namespace Rudi3R
{

namespace
{

/// An Int as is; a Float or Double truncated toward zero; anything else 0.
unsigned ReadID(const Variant& value)
{
    return value.GetUInt();
}

}

SceneResolver::SceneResolver() = default;

SceneResolver::~SceneResolver() = default;

void SceneResolver::Reset()
{
    nodes_.Clear();
    components_.Clear();
}

void SceneResolver::AddNode(unsigned oldID, Node* node)
{
    if (node)
        nodes_[oldID] = WeakPtr<Node>(node);
}

void SceneResolver::AddComponent(unsigned oldID, Component* component)
{
    if (component)
        components_[oldID] = WeakPtr<Component>(component);
}

// An attribute is read and written once per pass, so a new ID that happens to equal some other old
// ID is not translated a second time.
void SceneResolver::Resolve()
{
    // Types seen to have no ID attributes; further components of such a type are skipped without
    // scanning their attribute lists.
    HashSet<StringHash> noIDAttributes;

    auto resolveNode = [this](unsigned oldID) -> Node* {
        // Gives null both for an ID that was not registered and for a node destroyed since, as the
        // weak pointer is then empty.
        HashMap<unsigned, WeakPtr<Node>>::ConstIterator i = nodes_.Find(oldID);
        return i != nodes_.End() ? i->second_.Get() : nullptr;
    };

    for (HashMap<unsigned, WeakPtr<Component>>::ConstIterator i = components_.Begin(); i != components_.End(); ++i)
    {
        Component* component = i->second_.Get();
        if (!component || noIDAttributes.Contains(component->GetType()))
            continue;

        bool hasIDAttributes = false;
        const Vector<AttributeInfo>* attributes = component->GetAttributes();
        if (!attributes || attributes->Empty())
        {
            noIDAttributes.Insert(component->GetType());
            continue;
        }

        for (unsigned j = 0; j < attributes->Size(); ++j)
        {
            unsigned mode = attributes->At(j).mode_;
            if (mode & AM_NODEID)
            {
                hasIDAttributes = true;
                unsigned oldNodeID = ReadID(component->GetAttribute(j));
                // Zero stands for no reference, so it stays as it is and causes no warning.
                if (!oldNodeID)
                    continue;
                if (Node* node = resolveNode(oldNodeID))
                    component->SetAttribute(j, Variant((int)node->GetID()));
                else
                    WriteLogMessage(LOG_WARNING, ("Could not resolve node ID " + String(oldNodeID)).CString());
            }
            else if (mode & AM_COMPONENTID)
            {
                hasIDAttributes = true;
                unsigned oldComponentID = ReadID(component->GetAttribute(j));
                if (!oldComponentID)
                    continue;
                HashMap<unsigned, WeakPtr<Component>>::ConstIterator k = components_.Find(oldComponentID);
                Component* target = k != components_.End() ? k->second_.Get() : nullptr;
                if (target)
                    component->SetAttribute(j, Variant((int)target->GetID()));
                else
                    WriteLogMessage(LOG_WARNING,
                                    ("Could not resolve component ID " + String(oldComponentID)).CString());
            }
            else if (mode & AM_NODEIDVECTOR)
            {
                hasIDAttributes = true;
                // Keeps the value alive, because oldNodeIDs refers to the vector inside it.
                Variant attrValue = component->GetAttribute(j);
                const VariantVector& oldNodeIDs = attrValue.GetVariantVector();
                if (oldNodeIDs.Empty())
                    continue;
                // The count is copied; every element after it is resolved, whatever the count says.
                VariantVector newIDs;
                // Element 0 is a count, not an ID. With 5 now standing at 31 and 9 unknown, the
                // list 2, 5, 9 becomes 2, 31, 0: a lost node leaves a zero, so later entries keep
                // their places.
                newIDs.Push(Variant((int)ReadID(oldNodeIDs[0])));
                for (unsigned k = 1; k < oldNodeIDs.Size(); ++k)
                {
                    unsigned oldNodeID = ReadID(oldNodeIDs[k]);
                    Node* node = resolveNode(oldNodeID);
                    if (node)
                        newIDs.Push(Variant((int)node->GetID()));
                    else
                    {
                        newIDs.Push(Variant(0));
                        WriteLogMessage(LOG_WARNING, ("Could not resolve node ID " + String(oldNodeID)).CString());
                    }
                }
                component->SetAttribute(j, Variant(newIDs));
            }
        }
        if (!hasIDAttributes)
            noIDAttributes.Insert(component->GetType());
    }

    // Without this, another Resolve would take the IDs just written for old ones and translate
    // them again.
    nodes_.Clear();
    components_.Clear();
}

}
