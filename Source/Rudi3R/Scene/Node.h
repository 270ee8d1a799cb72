#pragma once

#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Math/Matrix3x4.h"
#include "Rudi3R/Scene/Animatable.h"

namespace Rudi3R
{

class Component;
class Scene;
class SceneResolver;

/// How an ID is chosen for a new node or component: from the replicated range or the local one.
enum CreateMode : int
{
    REPLICATED = 0,
    LOCAL = 1,
};

/// The space a relative transform operation works in.
enum TransformSpace : int
{
    TS_LOCAL = 0,
    TS_PARENT,
    TS_WORLD,
};

static const unsigned FIRST_REPLICATED_ID = 0x1;
static const unsigned LAST_REPLICATED_ID = 0xffffff;
static const unsigned FIRST_LOCAL_ID = 0x01000000;
static const unsigned LAST_LOCAL_ID = 0xffffffff;

/// An element of the scene graph: a named, tagged object with a local transform relative to its parent, a lazily
/// computed world transform, and ordered lists of child nodes and components that it owns. Parents, scenes and
/// listeners hold it by plain or weak reference. Engine main thread only.
class Node : public Animatable
{
    RUDI3R_OBJECT(Node, Animatable)

public:
    explicit Node(Context* context);
    /// Removes every child, then every component, then leaves its scene.
    ~Node() override;
    /// The factory and the node's attributes.
    static void RegisterObject(Context* context);

    /// Nesting of node records beyond this fails a load.
    static const unsigned MAX_RECORD_DEPTH = 256;

    /// A whole node from its record (the stored ID first): loaded with its children, IDs resolved, attributes
    /// applied. The node keeps its own ID.
    bool Load(Deserializer& source, bool setInstanceDefault = false) override;
    bool LoadXML(const XMLElement& source, bool setInstanceDefault = false) override;
    bool LoadJSON(const JSONValue& source, bool setInstanceDefault = false) override;
    /// The node record: ID, attribute block, components and children.
    bool Save(Serializer& dest) const override;
    bool SaveXML(XMLElement& dest) const override;
    bool SaveJSON(JSONValue& dest) const override;
    /// A record whose stored ID was read already, its objects registered with the resolver; children and
    /// components replace the node's own. With rewriteIDs every new object gets a fresh ID of the mode's space.
    bool Load(Deserializer& source, SceneResolver& resolver, bool loadChildren = true, bool rewriteIDs = false,
              CreateMode mode = REPLICATED);
    bool LoadXML(const XMLElement& source, SceneResolver& resolver, bool loadChildren = true, bool rewriteIDs = false,
                 CreateMode mode = REPLICATED);
    bool LoadJSON(const JSONValue& source, SceneResolver& resolver, bool loadChildren = true, bool rewriteIDs = false,
                  CreateMode mode = REPLICATED);
    /// Stand-alone documents of the node (root element "node").
    bool SaveXML(Serializer& dest, const String& indentation = "\t") const;
    bool SaveJSON(Serializer& dest, const String& indentation = "\t") const;
    /// Applies every component's attributes, then every child's.
    void ApplyAttributes() override;
    /// Nodes keep attributes equal to their defaults in XML and JSON.
    bool SaveDefaultAttributes() const override { return true; }
    void MarkNetworkUpdate() override;

    // Links and identity.
    void SetID(unsigned id) { id_ = id; }
    void SetScene(Scene* scene) { scene_ = scene; }
    /// Leaves the scene: no ID, no scene, no owner.
    void ResetScene();
    void SetOwner(void* owner) { owner_ = owner; }
    /// Moves under another parent, keeping the world transform; null does nothing.
    void SetParent(Node* parent);
    /// Sends "NodeNameChanged" in a scene; an equal name changes nothing.
    void SetName(const String& name);
    /// Removes every tag, then adds the list (duplicates dropped).
    void SetTags(const StringVector& tags);
    /// Ignores an empty tag and one already present.
    void AddTag(const String& tag);
    void AddTags(const String& tags, char separator = ';');
    void AddTags(const StringVector& tags);
    bool RemoveTag(const String& tag);
    void RemoveAllTags();
    void SetVar(StringHash key, const Variant& value);
    void SetNetPositionAttr(const Vector3& value);
    void SetNetRotationAttr(const PODVector<unsigned char>& value);
    void SetNetParentAttr(const PODVector<unsigned char>& value);

    // Local transform.
    void SetPosition(const Vector3& position);
    void SetPosition2D(const Vector2& position) { SetPosition(Vector3(position.x_, position.y_, 0.0f)); }
    void SetPosition2D(float x, float y) { SetPosition(Vector3(x, y, 0.0f)); }
    void SetRotation(const Quaternion& rotation);
    void SetRotation2D(float rotation) { SetRotation(Quaternion(rotation)); }
    void SetDirection(const Vector3& direction);
    /// Zero components are stored as 1e-6.
    void SetScale(const Vector3& scale);
    void SetScale(float scale) { SetScale(Vector3(scale, scale, scale)); }
    void SetScale2D(const Vector2& scale) { SetScale(Vector3(scale.x_, scale.y_, 1.0f)); }
    void SetScale2D(float x, float y) { SetScale(Vector3(x, y, 1.0f)); }
    void SetTransform(const Vector3& position, const Quaternion& rotation);
    /// The scale is stored as given, zeros included.
    void SetTransform(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
    void SetTransform(const Vector3& position, const Quaternion& rotation, float scale)
    {
        SetTransform(position, rotation, Vector3(scale, scale, scale));
    }
    void SetTransform2D(const Vector2& position, float rotation) { SetTransform(To3D(position), Quaternion(rotation)); }
    void SetTransform2D(const Vector2& position, float rotation, float scale)
    {
        SetTransform(To3D(position), Quaternion(rotation), scale);
    }
    void SetTransform2D(const Vector2& position, float rotation, const Vector2& scale)
    {
        SetTransform(To3D(position), Quaternion(rotation), Vector3(scale.x_, scale.y_, 1.0f));
    }
    /// Stores the three values and nothing else: no dirtying, no listeners, no network mark.
    void SetTransformSilent(const Vector3& position, const Quaternion& rotation, const Vector3& scale);

    // World transform: converted into the parent's space (unchanged under a scene or without a parent).
    void SetWorldPosition(const Vector3& position);
    void SetWorldPosition2D(const Vector2& position) { SetWorldPosition(To3D(position)); }
    void SetWorldPosition2D(float x, float y) { SetWorldPosition(Vector3(x, y, 0.0f)); }
    void SetWorldRotation(const Quaternion& rotation);
    void SetWorldRotation2D(float rotation) { SetWorldRotation(Quaternion(rotation)); }
    void SetWorldDirection(const Vector3& direction);
    void SetWorldScale(const Vector3& scale);
    void SetWorldScale(float scale) { SetWorldScale(Vector3(scale, scale, scale)); }
    void SetWorldScale2D(const Vector2& scale) { SetWorldScale(Vector3(scale.x_, scale.y_, 1.0f)); }
    void SetWorldScale2D(float x, float y) { SetWorldScale(Vector3(x, y, 1.0f)); }
    void SetWorldTransform(const Vector3& position, const Quaternion& rotation);
    void SetWorldTransform(const Vector3& position, const Quaternion& rotation, float scale);
    void SetWorldTransform(const Vector3& position, const Quaternion& rotation, const Vector3& scale);
    void SetWorldTransform2D(const Vector2& position, float rotation)
    {
        SetWorldTransform(To3D(position), Quaternion(rotation));
    }
    void SetWorldTransform2D(const Vector2& position, float rotation, float scale)
    {
        SetWorldTransform(To3D(position), Quaternion(rotation), scale);
    }
    void SetWorldTransform2D(const Vector2& position, float rotation, const Vector2& scale)
    {
        SetWorldTransform(To3D(position), Quaternion(rotation), Vector3(scale.x_, scale.y_, 1.0f));
    }

    // Relative operations (angles in degrees).
    void Translate(const Vector3& delta, TransformSpace space = TS_LOCAL);
    void Translate2D(const Vector2& delta, TransformSpace space = TS_LOCAL) { Translate(To3D(delta), space); }
    void Rotate(const Quaternion& delta, TransformSpace space = TS_LOCAL);
    void Rotate2D(float delta, TransformSpace space = TS_LOCAL) { Rotate(Quaternion(delta), space); }
    void RotateAround(const Vector3& point, const Quaternion& delta, TransformSpace space = TS_LOCAL);
    void RotateAround2D(const Vector2& point, float delta, TransformSpace space = TS_LOCAL)
    {
        RotateAround(To3D(point), Quaternion(delta), space);
    }
    void Pitch(float angle, TransformSpace space = TS_LOCAL) { Rotate(Quaternion(angle, Vector3::RIGHT), space); }
    void Yaw(float angle, TransformSpace space = TS_LOCAL) { Rotate(Quaternion(angle, Vector3::UP), space); }
    void Roll(float angle, TransformSpace space = TS_LOCAL) { Rotate(Quaternion(angle, Vector3::FORWARD), space); }
    /// False, and nothing changed, when the target is at the node's own position or no rotation can be formed.
    bool LookAt(const Vector3& target, const Vector3& up = Vector3::UP, TransformSpace space = TS_WORLD);
    /// Multiplies the scale, zeros kept.
    void Scale(float scale) { Scale(Vector3(scale, scale, scale)); }
    void Scale(const Vector3& scale);
    void Scale2D(const Vector2& scale) { Scale(Vector3(scale.x_, scale.y_, 1.0f)); }

    // Enabling.
    void SetEnabled(bool enable) { SetEnabled(enable, false, true); }
    void SetDeepEnabled(bool enable) { SetEnabled(enable, true, false); }
    void ResetDeepEnabled();
    void SetEnabledRecursive(bool enable) { SetEnabled(enable, true, true); }

    // Children.
    Node* CreateChild(const String& name = String::EMPTY, CreateMode mode = REPLICATED, unsigned id = 0);
    Node* CreateChild(unsigned id, CreateMode mode);
    /// Refuses null, itself, a current child and an ancestor, silently.
    void AddChild(Node* node, unsigned index = M_MAX_UNSIGNED);
    void RemoveChild(Node* node);
    void RemoveAllChildren() { RemoveChildren(true, true, true); }
    void RemoveChildren(bool removeReplicated, bool removeLocal, bool recursive);
    /// Leaves the parent.
    void Remove();

    // Components.
    Component* CreateComponent(StringHash type, CreateMode mode = REPLICATED, unsigned id = 0);
    Component* GetOrCreateComponent(StringHash type, CreateMode mode = REPLICATED, unsigned id = 0);
    /// An unregistered type gets a placeholder that keeps its data.
    Component* SafeCreateComponent(const String& typeName, StringHash type, CreateMode mode, unsigned id);
    void AddComponent(Component* component, unsigned id, CreateMode mode);
    void RemoveComponent(Component* component);
    void RemoveComponent(StringHash type);
    void RemoveComponents(bool removeReplicated, bool removeLocal);
    void RemoveComponents(StringHash type);
    void RemoveAllComponents() { RemoveComponents(true, true); }
    void ReorderComponent(Component* component, unsigned index);
    template <class T> T* CreateComponent(CreateMode mode = REPLICATED, unsigned id = 0)
    {
        return static_cast<T*>(CreateComponent(T::GetTypeStatic(), mode, id));
    }

    // Cloning.
    /// A copy of the node with its subtree under the same parent, IDs referring inside it rewritten.
    Node* Clone(CreateMode mode = REPLICATED);
    Component* CloneComponent(Component* component, unsigned id = 0);
    Component* CloneComponent(Component* component, CreateMode mode, unsigned id = 0);
    Node* CloneRecursive(Node* parent, SceneResolver& resolver, CreateMode mode);

    // Listeners.
    void AddListener(Component* component);
    void RemoveListener(Component* component);

    // Reads.
    unsigned GetID() const { return id_; }
    bool IsReplicated() const { return id_ < FIRST_LOCAL_ID; }
    const String& GetName() const { return name_; }
    StringHash GetNameHash() const { return nameHash_; }
    Node* GetParent() const { return parent_; }
    Scene* GetScene() const { return scene_; }
    void* GetOwner() const { return owner_; }
    bool IsEnabled() const { return enabled_; }
    bool IsEnabledSelf() const { return enabledPrev_; }
    bool IsDirty() const { return dirty_; }

    const Vector3& GetPosition() const { return position_; }
    Vector2 GetPosition2D() const { return Vector2(position_.x_, position_.y_); }
    const Quaternion& GetRotation() const { return rotation_; }
    float GetRotation2D() const { return rotation_.RollAngle(); }
    Vector3 GetDirection() const { return rotation_ * Vector3::FORWARD; }
    Vector3 GetUp() const { return rotation_ * Vector3::UP; }
    Vector3 GetRight() const { return rotation_ * Vector3::RIGHT; }
    const Vector3& GetScale() const { return scale_; }
    Vector2 GetScale2D() const { return Vector2(scale_.x_, scale_.y_); }
    Matrix3x4 GetTransform() const { return Matrix3x4(position_, rotation_, scale_); }

    const Matrix3x4& GetWorldTransform() const
    {
        if (dirty_)
            UpdateWorldTransform();
        return worldTransform_;
    }
    Vector3 GetWorldPosition() const { return GetWorldTransform().Translation(); }
    Vector2 GetWorldPosition2D() const
    {
        Vector3 position = GetWorldPosition();
        return Vector2(position.x_, position.y_);
    }
    Quaternion GetWorldRotation() const
    {
        if (dirty_)
            UpdateWorldTransform();
        return worldRotation_;
    }
    float GetWorldRotation2D() const { return GetWorldRotation().RollAngle(); }
    Vector3 GetWorldDirection() const { return GetWorldRotation() * Vector3::FORWARD; }
    Vector3 GetWorldUp() const { return GetWorldRotation() * Vector3::UP; }
    Vector3 GetWorldRight() const { return GetWorldRotation() * Vector3::RIGHT; }
    Vector3 GetWorldScale() const { return GetWorldTransform().Scale(); }
    Vector2 GetWorldScale2D() const
    {
        Vector3 scale = GetWorldScale();
        return Vector2(scale.x_, scale.y_);
    }
    Vector3 LocalToWorld(const Vector3& position) const { return GetWorldTransform() * position; }
    Vector3 LocalToWorld(const Vector4& vector) const { return GetWorldTransform() * vector; }
    Vector2 LocalToWorld2D(const Vector2& vector) const;
    Vector3 WorldToLocal(const Vector3& position) const { return GetWorldTransform().Inverse() * position; }
    Vector3 WorldToLocal(const Vector4& vector) const { return GetWorldTransform().Inverse() * vector; }
    Vector2 WorldToLocal2D(const Vector2& vector) const;

    unsigned GetNumChildren(bool recursive = false) const;
    const Vector<SharedPtr<Node>>& GetChildren() const { return children_; }
    void GetChildren(PODVector<Node*>& dest, bool recursive = false) const;
    void GetChildrenRecursive(PODVector<Node*>& dest) const;
    void GetChildrenWithComponent(PODVector<Node*>& dest, StringHash type, bool recursive = false) const;
    void GetChildrenWithTag(PODVector<Node*>& dest, const String& tag, bool recursive = false) const;
    Node* GetChild(unsigned index) const;
    Node* GetChild(const String& name, bool recursive = false) const { return GetChild(StringHash(name), recursive); }
    Node* GetChild(const char* name, bool recursive = false) const { return GetChild(StringHash(name), recursive); }
    Node* GetChild(StringHash nameHash, bool recursive = false) const;
    unsigned GetNumPersistentChildren() const;

    unsigned GetNumComponents() const { return components_.Size(); }
    unsigned GetNumPersistentComponents() const;
    unsigned GetNumNetworkComponents() const;
    const Vector<SharedPtr<Component>>& GetComponents() const { return components_; }
    void GetComponents(PODVector<Component*>& dest, StringHash type, bool recursive = false) const;
    void GetComponentsRecursive(PODVector<Component*>& dest, StringHash type) const;
    Component* GetComponent(StringHash type, bool recursive = false) const;
    Component* GetParentComponent(StringHash type, bool fullTraversal = false) const;
    bool HasComponent(StringHash type) const;
    const Vector<WeakPtr<Component>>& GetListeners() const { return listeners_; }
    const StringVector& GetTags() const { return tags_; }
    const Variant& GetVar(StringHash key) const;
    const VariantMap& GetVars() const { return vars_; }
    const Vector3& GetNetPositionAttr() const { return position_; }
    const PODVector<unsigned char>& GetNetRotationAttr() const;
    const PODVector<unsigned char>& GetNetParentAttr() const;
    bool HasTag(const String& tag) const { return tags_.Contains(tag); }
    template <class T> T* GetComponent(bool recursive = false) const
    {
        return static_cast<T*>(GetComponent(T::GetTypeStatic(), recursive));
    }

    /// Sets the node dirty, with its subtree and listeners.
    void MarkDirty();
    /// Nothing to mark without replication states.
    void MarkReplicationDirty() {}

protected:
    void OnAttributeAnimationAdded() override;
    void OnAttributeAnimationRemoved() override;
    void HandleAttributeAnimationUpdate(StringHash eventType, VariantMap& eventData);
    /// Follows '/'-separated paths: "#index" steps into a child, "@Type" or "@Type#n" picks a component.
    Animatable* FindAttributeAnimationTarget(const String& name, String& outName) override;

    /// The node's user variables ("Variables").
    VariantMap vars_;
    /// Queued in the scene for a network update (nothing sends them, so it stays set).
    bool networkUpdate_;
    StringVector tags_;

private:
    void SendTagRemoved(const String& tag);
    /// False, with an error, beyond the nesting limit.
    bool CheckDepth(unsigned depth) const;
    bool LoadRecord(Deserializer& source, SceneResolver& resolver, bool loadChildren, bool rewriteIDs,
                    CreateMode mode, unsigned depth);
    bool LoadRecordXML(const XMLElement& source, SceneResolver& resolver, bool loadChildren, bool rewriteIDs,
                       CreateMode mode, unsigned depth);
    bool LoadRecordJSON(const JSONValue& source, SceneResolver& resolver, bool loadChildren, bool rewriteIDs,
                        CreateMode mode, unsigned depth);
    static Vector3 To3D(const Vector2& v) { return Vector3(v.x_, v.y_, 0.0f); }
    bool ParentIsIdentity() const;
    void UpdateWorldTransform() const;
    void SetEnabled(bool enable, bool recursive, bool storeSelf);
    /// The common step of every child removal (the child sits at the index).
    void RemoveChild(unsigned index);
    void RemoveComponent(unsigned index);
    void GetChildrenRecursive(PODVector<Node*>& dest, StringHash componentType, const String* tag) const;

    mutable Matrix3x4 worldTransform_;
    mutable bool dirty_;
    bool enabled_;
    bool enabledPrev_;
    Node* parent_;
    Scene* scene_;
    unsigned id_;
    Vector3 position_;
    Quaternion rotation_;
    Vector3 scale_;
    mutable Quaternion worldRotation_;
    Vector<SharedPtr<Component>> components_;
    Vector<SharedPtr<Node>> children_;
    Vector<WeakPtr<Component>> listeners_;
    PODVector<Node*> dependencyNodes_;
    void* owner_;
    String name_;
    StringHash nameHash_;
    mutable VectorBuffer attrBuffer_;
};

}
