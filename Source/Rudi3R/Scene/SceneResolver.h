#pragma once

#include "Rudi3R/Container/HashMap.h"
#include "Rudi3R/Core/Ptr.h"

namespace Rudi3R
{

class Component;
class Node;

/// Collects the IDs a loaded, cloned or instantiated tree had in its record, with the objects that now stand for
/// them, then rewrites the components' node and component ID attributes to the new IDs. Weak references: an object
/// destroyed before resolution is simply not found. A plain value owned by its user; engine main thread only.
class SceneResolver
{
public:
    SceneResolver();
    ~SceneResolver();

    void Reset();
    /// Null is ignored; a second entry for an old ID replaces the first.
    void AddNode(unsigned oldID, Node* node);
    void AddComponent(unsigned oldID, Component* component);
    /// Rewrites every recorded component's ID attributes, then forgets everything.
    void Resolve();

private:
    HashMap<unsigned, WeakPtr<Node>> nodes_;
    HashMap<unsigned, WeakPtr<Component>> components_;
};

}
