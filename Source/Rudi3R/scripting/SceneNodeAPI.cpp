// Nodes for scripts: the node member set shared by "Node" and "Scene" (transforms, coordinate conversions, name,
// ID, variables, children, components and tags), the members only "Node" has, and the registration step that makes
// "Component", "Node" and "DebugRenderer" in the order their declarations name one another.
#include "Rudi3R/scripting/SceneAPI.h"

#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"
#include "Rudi3R/scripting/ScriptInstance.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

// The C++ side of the script's CreateComponent. The node is the last parameter because the table
// registers this with asCALL_CDECL_OBJLAST, which passes the script object after the declared
// arguments; moving it breaks every call without a compile error.
Component* NodeCreateComponent(const String& typeName, CreateMode mode, unsigned id, Node* node)
{
    // Components are looked up by hashed type name, so the script's string is turned into a
    // StringHash here. The mode and ID arrive filled in even when a script leaves them out,
    // because the declaration in NODE_MEMBERS carries its own defaults (REPLICATED and 0); C++
    // default arguments play no part in calls made through a function pointer.
    return node->CreateComponent(StringHash(typeName), mode, id);
}

// Takes the same arguments as NodeCreateComponent, so a script can swap one call for the other.
// The result is a borrowed pointer: the declaration returns "Component@+", and that auto handle
// makes the script engine add the script's reference itself, so no wrapper here may add one.
Component* NodeGetOrCreateComponent(const String& typeName, CreateMode mode, unsigned id, Node* node)
{
    return node->GetOrCreateComponent(StringHash(typeName), mode, id);
}

// Shares its script name with the overload that takes a component handle, which is bound straight
// to Node. The script compiler picks between the two by argument type, a string leading here.
void NodeRemoveComponent(const String& typeName, Node* node)
{
    node->RemoveComponent(StringHash(typeName));
}

// The plural form by type name. Its script overload with two bools goes directly to
// Node::RemoveComponents, so a change made in this wrapper does not reach that path.
void NodeRemoveComponents(const String& typeName, Node* node)
{
    node->RemoveComponents(StringHash(typeName));
}

bool NodeHasComponent(const String& typeName, Node* node)
{
    return node->HasComponent(StringHash(typeName));
}

// With recursive false, the declaration's default, the search stays on this node. The script's
// indexed access to components does not come through here but through NodeGetComponent.
Component* NodeGetComponentWithType(const String& typeName, bool recursive, Node* node)
{
    return node->GetComponent(StringHash(typeName), recursive);
}

// The flag is passed on unchanged. The script declaration defaults it to false, so a script has to
// ask for the full traversal explicitly.
Component* NodeGetParentComponentWithType(const String& typeName, bool fullTraversal, Node* node)
{
    return node->GetParentComponent(StringHash(typeName), fullTraversal);
}

// Backs the script property numChildren. A node with two children, the first of which has three of
// its own, gives 2 here and 5 from NodeGetNumChildrenRecursive. This is the count that bounds the
// index of NodeGetChild; the recursive one does not.
unsigned NodeGetNumChildrenNonRecursive(Node* node)
{
    return node->GetNumChildren(false);
}

// Backs numAllChildren, which counts the whole subtree below the node. It needs its own wrapper
// because a property getter cannot take the flag as an argument.
unsigned NodeGetNumChildrenRecursive(Node* node)
{
    return node->GetNumChildren(true);
}

// Backs the indexed property children, so a script's node.children[i] ends here. It reaches direct
// children, with valid indices from 0 to numChildren - 1.
Node* NodeGetChild(unsigned index, Node* node)
{
    const Vector<SharedPtr<Node>>& children = node->GetChildren();
    // The index is unsigned, so one comparison covers both ends: a script value of -1 arrives as
    // 4294967295 and fails like any other index that is too large. With three children, 2 is
    // accepted and 3 is not; with none, every index fails.
    if (index < children.Size())
        return children[index];
    SetScriptException("Index out of bounds");
    // Setting the exception does not leave this C++ function, so a value must still be returned.
    // Null is the one that gives the auto handle nothing to reference.
    return nullptr;
}

// The counterpart of NodeGetChild for the indexed property components, bounded by numComponents.
// The same unsigned check applies, and an index out of range raises a script exception instead of
// quietly yielding null.
Component* NodeGetComponent(unsigned index, Node* node)
{
    const Vector<SharedPtr<Component>>& components = node->GetComponents();
    if (index < components.Size())
        return components[index];
    SetScriptException("Index out of bounds");
    return nullptr;
}

// Collects into a vector of plain pointers, then converts that to a script array. The array is
// declared as a bare "@" in NODE_MEMBERS, not "@+", so the script takes over the reference it is
// returned with; changing the declaration to "@+" would add a second one that nobody releases.
CScriptArray* NodeGetChildren(bool recursive, Node* node)
{
    PODVector<Node*> nodes;
    node->GetChildren(nodes, recursive);
    // The type string has to name the same array type as the return type in the script
    // declaration. The script engine cannot check what a C++ function really returns, so a
    // mismatch would show up as wrong element handling at run time.
    return VectorToHandleArray<Node>(nodes, "Array<Node@>");
}

CScriptArray* NodeGetChildrenWithComponent(const String& typeName, bool recursive, Node* node)
{
    PODVector<Node*> nodes;
    // The component type is hashed as in NodeCreateComponent. The declaration defaults recursive
    // to false, so without the flag the search covers direct children.
    node->GetChildrenWithComponent(nodes, StringHash(typeName), recursive);
    return VectorToHandleArray<Node>(nodes, "Array<Node@>");
}

CScriptArray* NodeGetChildrenWithTag(const String& tag, bool recursive, Node* node)
{
    PODVector<Node*> nodes;
    // The tag is passed on as text, unlike component type names, which the neighbouring wrappers
    // hash first.
    node->GetChildrenWithTag(nodes, tag, recursive);
    return VectorToHandleArray<Node>(nodes, "Array<Node@>");
}

CScriptArray* NodeGetChildrenWithScript(bool recursive, Node* node)
{
    PODVector<Node*> nodes;
    // The type to look for is fixed to ScriptInstance, which is why this overload takes no name.
    // The script overload with a string argument is NodeGetChildrenWithClassName, where the string
    // names a script class and not a component type.
    node->GetChildrenWithComponent(nodes, ScriptInstance::GetTypeStatic(), recursive);
    return VectorToHandleArray<Node>(nodes, "Array<Node@>");
}

/// A node is listed once for each of its script instances whose class is, or derives from, the named class.
CScriptArray* NodeGetChildrenWithClassName(const String& className, bool recursive, Node* node)
{
    PODVector<Node*> nodes;
    // The first pass narrows the search to nodes that carry a script instance; the loops below
    // then test the class of each instance. The recursive flag matters here alone, since the
    // second pass looks at the nodes already found.
    node->GetChildrenWithComponent(nodes, ScriptInstance::GetTypeStatic(), recursive);
    PODVector<Node*> result;
    for (Node* child : nodes)
    {
        for (const SharedPtr<Component>& component : child->GetComponents())
        {
            // A node found above can also hold components of other types, and GetComponents
            // returns them all. This test must come before the static_cast below, which checks
            // nothing itself and would treat an unrelated component as a ScriptInstance.
            if (!component->IsInstanceOf<ScriptInstance>())
                continue;
            if (static_cast<ScriptInstance*>(component.Get())->IsA(className))
                result.Push(child);
        }
    }
    return VectorToHandleArray<Node>(result, "Array<Node@>");
}

CScriptArray* NodeGetComponents(Node* node)
{
    // The node keeps its components in shared pointers while the conversion is given plain ones,
    // hence the unpacking loop. Order is kept, so element i of the array is the component that
    // components[i] would give at the same moment.
    PODVector<Component*> components;
    for (const SharedPtr<Component>& component : node->GetComponents())
        components.Push(component.Get());
    return VectorToHandleArray<Component>(components, "Array<Component@>");
}

CScriptArray* NodeGetComponentsWithType(const String& typeName, bool recursive, Node* node)
{
    PODVector<Component*> components;
    // This overload fills the vector itself and can descend into child nodes, whereas
    // NodeGetComponents above lists the node's own components.
    node->GetComponents(components, StringHash(typeName), recursive);
    return VectorToHandleArray<Component>(components, "Array<Component@>");
}

CScriptArray* NodeGetTags(Node* node)
{
    // Backs the script property tags. The member tables hold no setter for it, so scripts change
    // tags through AddTag, AddTags, RemoveTag and RemoveAllTags; editing the array they get here
    // is not a way to do so.
    return VectorToArray<String>(node->GetTags(), "Array<String>");
}

/// Any access may be a change, so the node is flagged for replication first.
VariantMap& NodeGetVars(Node* node)
{
    // The script writes through the returned reference after this function has ended, so there is
    // no later point here at which a change could be noticed. The price is that merely reading
    // vars flags the node too.
    node->MarkNetworkUpdate();
    // Node's getter returns a const reference, but the script declaration is a writable
    // "VariantMap&", so that a script can assign entries in place. Without the cast the binding
    // could offer reading alone.
    return const_cast<VariantMap&>(node->GetVars());
}

bool NodeSaveXML(File* file, const String& indentation, Node* node)
{
    // A script may pass a null handle for the file; the short circuit then returns false before
    // the dereference. The qualified Node:: call fixes the function to Node's own version,
    // whatever class the object really has. The file is declared "File@+", so the script engine
    // releases the handle after the call and this wrapper must not.
    return file && node->Node::SaveXML(*file, indentation);
}

// The buffer is a script reference and not a handle, so unlike the file it cannot be null and
// needs no test.
bool NodeSaveXMLVectorBuffer(VectorBuffer& buffer, const String& indentation, Node* node)
{
    return node->Node::SaveXML(buffer, indentation);
}

// The JSON forms take no indentation in their script declarations, so a tab is set here; the XML
// forms have the same value as a default that scripts can override.
bool NodeSaveJSON(File* file, Node* node)
{
    return file && node->Node::SaveJSON(*file, "\t");
}

bool NodeSaveJSONVectorBuffer(VectorBuffer& buffer, Node* node)
{
    return node->Node::SaveJSON(buffer, "\t");
}

// One line of a registration table. The macros below each expand to two initializers, the function
// and its calling convention, so a row written as a declaration plus a macro fills all three
// fields; reordering the fields breaks the tables.
struct MemberRow
{
    // The script-side signature, parsed by the script engine at registration. Nothing compares it
    // with the C++ function beside it, so parameter types, their order and the return type must be
    // kept in step by hand.
    const char* declaration;
    asSFuncPtr function;
    // Kept per row because one table mixes real methods with free wrapper functions, and the
    // script engine has to place the object differently for the two.
    asDWORD callConvention;
};

// Spells out parameters and return type because many Node methods are overloaded; SetTransform
// alone appears with three parameter lists, and a bare name would not say which is meant. A const
// method needs the const written after its parameter list.
#define NODE_METHOD(name, params, result) asMETHODPR(Node, name, params, result), asCALL_THISCALL
// For free functions whose last parameter is the node. A wrapper that took the node first would
// compile here and fail when called.
#define NODE_WRAPPER(function) asFUNCTION(function), asCALL_CDECL_OBJLAST

/// The node member set in registration order: transforms, conversions, children, components and tags, properties.
const MemberRow NODE_MEMBERS[] = {
    {"void SetPosition2D(float, float)", NODE_METHOD(SetPosition2D, (float, float), void)},
    {"void SetScale(float)", NODE_METHOD(SetScale, (float), void)},
    {"void SetScale2D(float, float)", NODE_METHOD(SetScale2D, (float, float), void)},
    {"void SetTransform(const Vector3&in, const Quaternion&in)",
     NODE_METHOD(SetTransform, (const Vector3&, const Quaternion&), void)},
    {"void SetTransform(const Vector3&in, const Quaternion&in, const Vector3&in)",
     NODE_METHOD(SetTransform, (const Vector3&, const Quaternion&, const Vector3&), void)},
    {"void SetTransform(const Vector3&in, const Quaternion&in, float)",
     NODE_METHOD(SetTransform, (const Vector3&, const Quaternion&, float), void)},
    {"void SetTransform2D(const Vector2&in, float)", NODE_METHOD(SetTransform2D, (const Vector2&, float), void)},
    {"void SetTransform2D(const Vector2&in, float, const Vector2&in)",
     NODE_METHOD(SetTransform2D, (const Vector2&, float, const Vector2&), void)},
    {"void SetTransform2D(const Vector2&in, float, float)",
     NODE_METHOD(SetTransform2D, (const Vector2&, float, float), void)},
    {"void SetWorldTransform(const Vector3&in, const Quaternion&in)",
     NODE_METHOD(SetWorldTransform, (const Vector3&, const Quaternion&), void)},
    {"void SetWorldTransform(const Vector3&in, const Quaternion&in, const Vector3&in)",
     NODE_METHOD(SetWorldTransform, (const Vector3&, const Quaternion&, const Vector3&), void)},
    {"void SetWorldTransform(const Vector3&in, const Quaternion&in, float)",
     NODE_METHOD(SetWorldTransform, (const Vector3&, const Quaternion&, float), void)},
    {"void SetWorldTransform2D(const Vector2&in, float)",
     NODE_METHOD(SetWorldTransform2D, (const Vector2&, float), void)},
    {"void SetWorldTransform2D(const Vector2&in, float, const Vector2&in)",
     NODE_METHOD(SetWorldTransform2D, (const Vector2&, float, const Vector2&), void)},
    {"void SetWorldTransform2D(const Vector2&in, float, float)",
     NODE_METHOD(SetWorldTransform2D, (const Vector2&, float, float), void)},
    {"void Translate(const Vector3&in, TransformSpace space = TS_LOCAL)",
     NODE_METHOD(Translate, (const Vector3&, TransformSpace), void)},
    {"void Translate2D(const Vector2&in, TransformSpace space = TS_LOCAL)",
     NODE_METHOD(Translate2D, (const Vector2&, TransformSpace), void)},
    {"void Rotate(const Quaternion&in, TransformSpace space = TS_LOCAL)",
     NODE_METHOD(Rotate, (const Quaternion&, TransformSpace), void)},
    {"void Rotate2D(float, TransformSpace space = TS_LOCAL)", NODE_METHOD(Rotate2D, (float, TransformSpace), void)},
    {"void RotateAround(const Vector3&in, const Quaternion&in, TransformSpace space = TS_LOCAL)",
     NODE_METHOD(RotateAround, (const Vector3&, const Quaternion&, TransformSpace), void)},
    {"void RotateAround2D(const Vector2&in, float, TransformSpace space = TS_LOCAL)",
     NODE_METHOD(RotateAround2D, (const Vector2&, float, TransformSpace), void)},
    {"void Pitch(float, TransformSpace space = TS_LOCAL)", NODE_METHOD(Pitch, (float, TransformSpace), void)},
    {"void Yaw(float, TransformSpace space = TS_LOCAL)", NODE_METHOD(Yaw, (float, TransformSpace), void)},
    {"void Roll(float, TransformSpace space = TS_LOCAL)", NODE_METHOD(Roll, (float, TransformSpace), void)},
    {"bool LookAt(const Vector3&in, const Vector3&in up = Vector3(0, 1, 0), TransformSpace space = TS_WORLD)",
     NODE_METHOD(LookAt, (const Vector3&, const Vector3&, TransformSpace), bool)},
    {"void Scale(float)", NODE_METHOD(Scale, (float), void)},
    {"void Scale(const Vector3&in)", NODE_METHOD(Scale, (const Vector3&), void)},
    {"void Scale2D(const Vector2&in)", NODE_METHOD(Scale2D, (const Vector2&), void)},

    {"Vector3 LocalToWorld(const Vector3&in) const", NODE_METHOD(LocalToWorld, (const Vector3&) const, Vector3)},
    {"Vector3 LocalToWorld(const Vector4&in) const", NODE_METHOD(LocalToWorld, (const Vector4&) const, Vector3)},
    {"Vector2 LocalToWorld2D(const Vector2&in) const", NODE_METHOD(LocalToWorld2D, (const Vector2&) const, Vector2)},
    {"Vector3 WorldToLocal(const Vector3&in) const", NODE_METHOD(WorldToLocal, (const Vector3&) const, Vector3)},
    {"Vector3 WorldToLocal(const Vector4&in) const", NODE_METHOD(WorldToLocal, (const Vector4&) const, Vector3)},
    {"Vector2 WorldToLocal2D(const Vector2&in) const", NODE_METHOD(WorldToLocal2D, (const Vector2&) const, Vector2)},

    {"Node@+ CreateChild(const String&in name = String(), CreateMode mode = REPLICATED, uint id = 0)",
     NODE_METHOD(CreateChild, (const String&, CreateMode, unsigned), Node*)},
    {"void AddChild(Node@+, uint index = M_MAX_UNSIGNED)", NODE_METHOD(AddChild, (Node*, unsigned), void)},
    {"void RemoveChild(Node@+)", NODE_METHOD(RemoveChild, (Node*), void)},
    {"void RemoveAllChildren()", NODE_METHOD(RemoveAllChildren, (), void)},
    {"void RemoveChildren(bool, bool, bool)", NODE_METHOD(RemoveChildren, (bool, bool, bool), void)},
    {"void Remove()", NODE_METHOD(Remove, (), void)},
    {"Component@+ CreateComponent(const String&in, CreateMode mode = REPLICATED, uint id = 0)",
     NODE_WRAPPER(NodeCreateComponent)},
    {"Component@+ GetOrCreateComponent(const String&in, CreateMode mode = REPLICATED, uint id = 0)",
     NODE_WRAPPER(NodeGetOrCreateComponent)},
    {"Component@+ CloneComponent(Component@+, uint id = 0)",
     NODE_METHOD(CloneComponent, (Component*, unsigned), Component*)},
    {"Component@+ CloneComponent(Component@+, CreateMode, uint id = 0)",
     NODE_METHOD(CloneComponent, (Component*, CreateMode, unsigned), Component*)},
    {"void RemoveComponent(Component@+)", NODE_METHOD(RemoveComponent, (Component*), void)},
    {"void RemoveComponent(const String&in)", NODE_WRAPPER(NodeRemoveComponent)},
    {"void RemoveComponents(bool, bool)", NODE_METHOD(RemoveComponents, (bool, bool), void)},
    {"void RemoveComponents(const String&in)", NODE_WRAPPER(NodeRemoveComponents)},
    {"void RemoveAllComponents()", NODE_METHOD(RemoveAllComponents, (), void)},
    {"void ReorderComponent(Component@+, uint)", NODE_METHOD(ReorderComponent, (Component*, unsigned), void)},
    {"void AddTag(const String&in)", NODE_METHOD(AddTag, (const String&), void)},
    {"void AddTags(const String&in, int8 separator = ';')", NODE_METHOD(AddTags, (const String&, char), void)},
    {"bool RemoveTag(const String&in)", NODE_METHOD(RemoveTag, (const String&), bool)},
    {"void RemoveAllTags()", NODE_METHOD(RemoveAllTags, (), void)},
    {"Array<Node@>@ GetChildren(bool recursive = false) const", NODE_WRAPPER(NodeGetChildren)},
    {"Array<Node@>@ GetChildrenWithComponent(const String&in, bool recursive = false) const",
     NODE_WRAPPER(NodeGetChildrenWithComponent)},
    {"Array<Node@>@ GetChildrenWithTag(const String&in, bool recursive = false) const",
     NODE_WRAPPER(NodeGetChildrenWithTag)},
    {"Array<Node@>@ GetChildrenWithScript(bool recursive = false) const", NODE_WRAPPER(NodeGetChildrenWithScript)},
    {"Array<Node@>@ GetChildrenWithScript(const String&in, bool recursive = false) const",
     NODE_WRAPPER(NodeGetChildrenWithClassName)},
    {"Node@+ GetChild(const String&in, bool recursive = false) const",
     NODE_METHOD(GetChild, (const String&, bool) const, Node*)},
    {"Array<Component@>@ GetComponents() const", NODE_WRAPPER(NodeGetComponents)},
    {"Array<Component@>@ GetComponents(const String&in, bool recursive = false) const",
     NODE_WRAPPER(NodeGetComponentsWithType)},
    {"Component@+ GetComponent(const String&in, bool recursive = false) const",
     NODE_WRAPPER(NodeGetComponentWithType)},
    {"Component@+ GetParentComponent(const String&in, bool fullTraversal = false) const",
     NODE_WRAPPER(NodeGetParentComponentWithType)},
    {"bool HasComponent(const String&in) const", NODE_WRAPPER(NodeHasComponent)},
    {"bool HasTag(const String&in)", NODE_METHOD(HasTag, (const String&) const, bool)},

    {"const Vector3& get_position() const", NODE_METHOD(GetPosition, () const, const Vector3&)},
    {"void set_position(const Vector3&in)", NODE_METHOD(SetPosition, (const Vector3&), void)},
    {"Vector2 get_position2D() const", NODE_METHOD(GetPosition2D, () const, Vector2)},
    {"void set_position2D(const Vector2&in)", NODE_METHOD(SetPosition2D, (const Vector2&), void)},
    {"const Quaternion& get_rotation() const", NODE_METHOD(GetRotation, () const, const Quaternion&)},
    {"void set_rotation(const Quaternion&in)", NODE_METHOD(SetRotation, (const Quaternion&), void)},
    {"float get_rotation2D() const", NODE_METHOD(GetRotation2D, () const, float)},
    {"void set_rotation2D(float)", NODE_METHOD(SetRotation2D, (float), void)},
    {"Vector3 get_direction() const", NODE_METHOD(GetDirection, () const, Vector3)},
    {"void set_direction(const Vector3&in)", NODE_METHOD(SetDirection, (const Vector3&), void)},
    {"Vector3 get_up() const", NODE_METHOD(GetUp, () const, Vector3)},
    {"Vector3 get_right() const", NODE_METHOD(GetRight, () const, Vector3)},
    {"const Vector3& get_scale() const", NODE_METHOD(GetScale, () const, const Vector3&)},
    {"void set_scale(const Vector3&in)", NODE_METHOD(SetScale, (const Vector3&), void)},
    {"Vector2 get_scale2D() const", NODE_METHOD(GetScale2D, () const, Vector2)},
    {"void set_scale2D(const Vector2&in)", NODE_METHOD(SetScale2D, (const Vector2&), void)},
    {"Vector3 get_worldPosition()", NODE_METHOD(GetWorldPosition, () const, Vector3)},
    {"void set_worldPosition(const Vector3&in)", NODE_METHOD(SetWorldPosition, (const Vector3&), void)},
    {"Vector2 get_worldPosition2D()", NODE_METHOD(GetWorldPosition2D, () const, Vector2)},
    {"void set_worldPosition2D(const Vector2&in)", NODE_METHOD(SetWorldPosition2D, (const Vector2&), void)},
    {"Quaternion get_worldRotation()", NODE_METHOD(GetWorldRotation, () const, Quaternion)},
    {"void set_worldRotation(const Quaternion&in)", NODE_METHOD(SetWorldRotation, (const Quaternion&), void)},
    {"float get_worldRotation2D()", NODE_METHOD(GetWorldRotation2D, () const, float)},
    {"void set_worldRotation2D(float)", NODE_METHOD(SetWorldRotation2D, (float), void)},
    {"Vector3 get_worldDirection()", NODE_METHOD(GetWorldDirection, () const, Vector3)},
    {"void set_worldDirection(const Vector3&in)", NODE_METHOD(SetWorldDirection, (const Vector3&), void)},
    {"Vector3 get_worldUp()", NODE_METHOD(GetWorldUp, () const, Vector3)},
    {"Vector3 get_worldRight()", NODE_METHOD(GetWorldRight, () const, Vector3)},
    {"Vector3 get_worldScale()", NODE_METHOD(GetWorldScale, () const, Vector3)},
    {"void set_worldScale(const Vector3&in)", NODE_METHOD(SetWorldScale, (const Vector3&), void)},
    {"Vector2 get_worldScale2D()", NODE_METHOD(GetWorldScale2D, () const, Vector2)},
    {"void set_worldScale2D(const Vector2&in)", NODE_METHOD(SetWorldScale2D, (const Vector2&), void)},
    {"Matrix3x4 get_transform() const", NODE_METHOD(GetTransform, () const, Matrix3x4)},
    {"const Matrix3x4& get_worldTransform() const", NODE_METHOD(GetWorldTransform, () const, const Matrix3x4&)},
    {"uint get_id()", NODE_METHOD(GetID, () const, unsigned)},
    {"void set_id(uint)", NODE_METHOD(SetID, (unsigned), void)},
    {"const String& get_name() const", NODE_METHOD(GetName, () const, const String&)},
    {"void set_name(const String&in)", NODE_METHOD(SetName, (const String&), void)},
    {"VariantMap& get_vars()", NODE_WRAPPER(NodeGetVars)},

    {"uint get_numChildren() const", NODE_WRAPPER(NodeGetNumChildrenNonRecursive)},
    {"uint get_numAllChildren() const", NODE_WRAPPER(NodeGetNumChildrenRecursive)},
    {"Node@+ get_children(uint) const", NODE_WRAPPER(NodeGetChild)},
    {"uint get_numComponents() const", NODE_METHOD(GetNumComponents, () const, unsigned)},
    {"Component@+ get_components(uint) const", NODE_WRAPPER(NodeGetComponent)},
    {"Node@+ get_parent() const", NODE_METHOD(GetParent, () const, Node*)},
    {"void set_parent(Node@+)", NODE_METHOD(SetParent, (Node*), void)},
    {"Array<String>@ get_tags()", NODE_WRAPPER(NodeGetTags)},
};

/// What "Scene" does not get: enabling, marking dirty, saving one node, cloning.
const MemberRow NODE_ONLY_MEMBERS[] = {
    {"void SetDeepEnabled(bool)", NODE_METHOD(SetDeepEnabled, (bool), void)},
    {"void ResetDeepEnabled()", NODE_METHOD(ResetDeepEnabled, (), void)},
    {"void SetEnabledRecursive(bool)", NODE_METHOD(SetEnabledRecursive, (bool), void)},
    {"void MarkDirty()", NODE_METHOD(MarkDirty, (), void)},
    {"void set_enabled(bool)", NODE_METHOD(SetEnabled, (bool), void)},
    {"bool get_enabled() const", NODE_METHOD(IsEnabled, () const, bool)},
    {"bool get_enabledSelf() const", NODE_METHOD(IsEnabledSelf, () const, bool)},
    {"bool SaveXML(File@+, const String&in indentation = \"\t\")", NODE_WRAPPER(NodeSaveXML)},
    {"bool SaveXML(VectorBuffer&, const String&in indentation = \"\t\")", NODE_WRAPPER(NodeSaveXMLVectorBuffer)},
    {"bool SaveJSON(File@+)", NODE_WRAPPER(NodeSaveJSON)},
    {"bool SaveJSON(VectorBuffer&)", NODE_WRAPPER(NodeSaveJSONVectorBuffer)},
    {"Node@+ Clone(CreateMode mode = REPLICATED)", NODE_METHOD(Clone, (CreateMode), Node*)},
};

#undef NODE_METHOD
#undef NODE_WRAPPER

// The count is a separate argument because an array passed to a function decays to a pointer and
// loses its length. Rows are registered from first to last, so any type a row names must exist
// before this is called.
void RegisterMembers(asIScriptEngine* engine, const char* className, const MemberRow* rows, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        engine->RegisterObjectMethod(className, rows[i].declaration, rows[i].function, rows[i].callConvention);
}

// Runs before the member tables, whose declarations use both enumerations as parameter types and
// their values as defaults, as in "TransformSpace space = TS_LOCAL". The numbers come from the C++
// enumerators, so script and engine values cannot drift apart.
void RegisterNodeEnums(asIScriptEngine* engine)
{
    engine->RegisterEnum("CreateMode");
    engine->RegisterEnumValue("CreateMode", "REPLICATED", REPLICATED);
    engine->RegisterEnumValue("CreateMode", "LOCAL", LOCAL);
    engine->RegisterEnum("TransformSpace");
    engine->RegisterEnumValue("TransformSpace", "TS_LOCAL", TS_LOCAL);
    engine->RegisterEnumValue("TransformSpace", "TS_PARENT", TS_PARENT);
    engine->RegisterEnumValue("TransformSpace", "TS_WORLD", TS_WORLD);
}

/// The members of the component method set that name neither "Node" nor "DebugRenderer".
void RegisterComponentMembers(asIScriptEngine* engine, const char* className)
{
    // asMETHOD takes the bare name, which compiles as long as the method has no overloads; give
    // one of these an overload and its line needs asMETHODPR. The methods are Component's even
    // when className is "DebugRenderer", and the object's address is passed as it stands, so
    // Component has to be the primary base of any class registered here.
    engine->RegisterObjectMethod(className, "void Remove()", asMETHOD(Component, Remove), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "void set_enabled(bool)", asMETHOD(Component, SetEnabled),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool get_enabled() const", asMETHOD(Component, IsEnabled),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "bool get_enabledEffective() const",
                                 asMETHOD(Component, IsEnabledEffective), asCALL_THISCALL);
    engine->RegisterObjectMethod(className, "uint get_id()", asMETHOD(Component, GetID), asCALL_THISCALL);
}

void RegisterComponentNodeAccessor(asIScriptEngine* engine, const char* className)
{
    // Kept apart from the other component members because the declaration names "Node", which does
    // not exist when "Component" gets its first members.
    engine->RegisterObjectMethod(className, "Node@+ get_node() const", asMETHOD(Component, GetNode), asCALL_THISCALL);
}

/// Virtual: the component's own debug drawing runs.
void RegisterComponentDebugDrawing(asIScriptEngine* engine, const char* className)
{
    engine->RegisterObjectMethod(className, "void DrawDebugGeometry(DebugRenderer@+, bool)",
                                 asMETHOD(Component, DrawDebugGeometry), asCALL_THISCALL);
}

}

void RegisterNodeMembers(asIScriptEngine* engine, const char* className)
{
    // The division gives the row count from the table itself, so a new row needs no other edit. It
    // works because NODE_MEMBERS is visible here as an array and not as a pointer.
    RegisterMembers(engine, className, NODE_MEMBERS, sizeof NODE_MEMBERS / sizeof NODE_MEMBERS[0]);
}

// Breaks a circle of names: node members return and take "Component", component members mention
// "Node" and "DebugRenderer", and "DebugRenderer" has the component set too. Each type is
// therefore registered first with what can already be expressed, and the remaining members are
// added once the types they name exist.
void RegisterNode(asIScriptEngine* engine)
{
    RegisterNodeEnums(engine);

    // "Node" does not exist yet: the component set without the node accessor and debug drawing.
    RegisterAnimatable<Component>(engine, "Component");
    RegisterComponentMembers(engine, "Component");

    // Makes the type name known before its own members, many of which return or take "Node@".
    // "Component" is already there for the ones that deal with components.
    RegisterAnimatable<Node>(engine, "Node");
    RegisterNodeMembers(engine, "Node");
    RegisterMembers(engine, "Node", NODE_ONLY_MEMBERS, sizeof NODE_ONLY_MEMBERS / sizeof NODE_ONLY_MEMBERS[0]);
    RegisterObjectConstructor<Node>(engine, "Node");
    RegisterNamedObjectConstructor<Node>(engine, "Node");
    // A global function has no object to pass, hence plain asCALL_CDECL. The get_ prefix lets
    // scripts read it as the global property node.
    engine->RegisterGlobalFunction("Node@+ get_node()", asFUNCTION(GetScriptContextNode), asCALL_CDECL);

    // The first point at which this can succeed, now that "Node" is registered.
    RegisterComponentNodeAccessor(engine, "Component");

    RegisterAnimatable<DebugRenderer>(engine, "DebugRenderer");
    // Links the two script types. Registered types do not inherit members from one another in the
    // script engine, so the component members are registered again under the name "DebugRenderer"
    // in the lines that follow.
    RegisterSubclass<Component, DebugRenderer>(engine, "Component", "DebugRenderer");
    RegisterComponentMembers(engine, "DebugRenderer");
    RegisterComponentNodeAccessor(engine, "DebugRenderer");

    // Held back to the end because the declaration takes a "DebugRenderer@+". Both types get it
    // here, which completes the component member set on each.
    RegisterComponentDebugDrawing(engine, "Component");
    RegisterComponentDebugDrawing(engine, "DebugRenderer");
}

}
