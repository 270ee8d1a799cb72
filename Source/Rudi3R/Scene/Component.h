#pragma once

#include "Rudi3R/Scene/Animatable.h"

namespace Rudi3R
{

class DebugRenderer;
class Node;
class Scene;

/// Base of everything attached to a scene node. Holds its node (not owning: the node's component list owns the
/// component), its scene ID and its own enabled flag, and the hooks through which the node tells it about
/// attachment, scene membership, transform changes and enabling. Engine main thread only.
class Component : public Animatable
{
    RUDI3R_OBJECT(Component, Animatable)

public:
    explicit Component(Context* context);
    ~Component() override;

    /// Type hash, ID, attribute block.
    bool Save(Serializer& dest) const override;
    /// "type" and "id", then the attribute block and animations.
    bool SaveXML(XMLElement& dest) const override;
    bool SaveJSON(JSONValue& dest) const override;
    void MarkNetworkUpdate() override;

    /// Called when the component's or its node's enabled state changes.
    virtual void OnSetEnabled() {}
    virtual void GetDependencyNodes(PODVector<Node*>& dest) {}
    virtual void DrawDebugGeometry(DebugRenderer* debug, bool depthTest) {}

    void SetEnabled(bool enable);
    /// Detaches from the node, which normally destroys the component.
    void Remove();

    unsigned GetID() const { return id_; }
    Node* GetNode() const { return node_; }
    Scene* GetScene() const;
    bool IsEnabled() const { return enabled_; }
    /// Enabled, attached, and the node enabled.
    bool IsEnabledEffective() const;
    /// The node's first component of exactly that type; null without a node.
    Component* GetComponent(StringHash type) const;
    void GetComponents(PODVector<Component*>& dest, StringHash type) const;
    template <class T> T* GetComponent() const { return static_cast<T*>(GetComponent(T::GetTypeStatic())); }
    template <class T> void GetComponents(PODVector<T*>& dest) const
    {
        GetComponents(reinterpret_cast<PODVector<Component*>&>(dest), T::GetTypeStatic());
    }
    Component* GetFixedUpdateSource() { return nullptr; }

    // Used by the node and the scene only.
    void SetID(unsigned id) { id_ = id; }
    void SetNode(Node* node);
    /// Called by the scene when the component enters (scene) or leaves (null) it.
    virtual void OnSceneSet(Scene* scene) {}
    /// Called for listeners when their node becomes dirty, and once when the component is added.
    virtual void OnMarkedDirty(Node* node) {}
    /// Called for listeners when their node's enabled state changes.
    virtual void OnNodeSetEnabled(Node* node) {}

protected:
    virtual void OnNodeSet(Node* node) {}
    void OnAttributeAnimationAdded() override;
    void OnAttributeAnimationRemoved() override;
    void HandleAttributeAnimationUpdate(StringHash eventType, VariantMap& eventData);

    Node* node_;
    unsigned id_;
    bool networkUpdate_;
    bool enabled_;
};

}
