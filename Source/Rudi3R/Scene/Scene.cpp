/*
 * Runs the root of a node tree: hands out IDs, looks nodes and components up by them, and drives
 * the frame update. Node and component code reports arrivals and departures through NodeAdded,
 * NodeRemoved and their component counterparts, which keep the registries and the tag index in
 * step and recurse through the subtree. The registries hold raw pointers, so an object must be
 * reported as removed before it dies. HandleUpdate passes the engine's time step to Update, which
 * advances a running asynchronous load and, unless that load builds the scene, sends the scene
 * events in a fixed order.
 */
#include "Rudi3R/Scene/Scene.h"

#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Scene/Component.h"
#include "Rudi3R/Scene/SmoothedTransform.h"
#include "Rudi3R/Scene/SplinePath.h"
#include "Rudi3R/Scene/UnknownComponent.h"

#include <cmath>

namespace Rudi3R
{

namespace
{

const float MIN_TIME_SCALE = 0.000001f;

/// The next candidate of a space's counter, wrapping to the space's first ID after its last.
unsigned NextID(unsigned& counter, CreateMode mode)
{
    unsigned candidate = counter;
    // The old counter value is the candidate and the counter moves on. After 0xFFFFFF the
    // replicated counter goes back to 1, so it does not run into the local IDs, which start at
    // 0x1000000.
    if (mode == REPLICATED)
        counter = candidate > LAST_REPLICATED_ID - 1 ? FIRST_REPLICATED_ID : candidate + 1;
    else
        counter = candidate == LAST_LOCAL_ID ? FIRST_LOCAL_ID : candidate + 1;
    return candidate;
}

/// A candidate the registry does not hold. At most size + 1 distinct candidates can be tried before one is free;
/// when none is after that many, the space is full.
template <class T> unsigned FreeID(unsigned& counter, CreateMode mode, const HashMap<unsigned, T*>& registry,
                                   const char* what)
{
    // With IDs 1 and 2 taken and the counter at 1, the three tries allowed give 1, 2 and 3; 3 is
    // returned and the counter is left at 4.
    for (unsigned tries = 0; tries <= registry.Size(); ++tries)
    {
        unsigned candidate = NextID(counter, mode);
        if (!registry.Contains(candidate))
            return candidate;
    }
    WriteLogMessage(LOG_ERROR, (String("No free ") + what + " ID left in the " +
                                (mode == REPLICATED ? "replicated" : "local") + " range")
                                   .CString());
    return 0;
}

}

Scene::Scene(Context* context)
    : Node(context), replicatedNodeID_(FIRST_REPLICATED_ID), replicatedComponentID_(FIRST_REPLICATED_ID),
      localNodeID_(FIRST_LOCAL_ID), localComponentID_(FIRST_LOCAL_ID), checksum_(0), timeScale_(1.0f),
      elapsedTime_(0.0f), smoothingConstant_(50.0f), snapThreshold_(5.0f), asyncLoadingMs_(5), updateEnabled_(true),
      asyncLoading_(false)
{
    // The registries are still empty, so the root gets ID 1. It is set before NodeAdded registers
    // the scene as one of its own nodes.
    SetID(GetFreeNodeID(REPLICATED));
    NodeAdded(this);
    SubscribeToEvent(E_UPDATE, RUDI3R_HANDLER(Scene, HandleUpdate));
}

Scene::~Scene()
{
    RemoveAllComponents();
    RemoveAllChildren();

    // Nodes still registered (held elsewhere) leave the scene.
    PODVector<Node*> remaining;
    // Collected first and detached afterwards, so that the maps are not walked while nodes change
    // state. The scene itself is among them, as its constructor registered it.
    for (HashMap<unsigned, Node*>::ConstIterator i = replicatedNodes_.Begin(); i != replicatedNodes_.End(); ++i)
        remaining.Push(i->second_);
    for (HashMap<unsigned, Node*>::ConstIterator i = localNodes_.Begin(); i != localNodes_.End(); ++i)
        remaining.Push(i->second_);
    for (Node* node : remaining)
        node->ResetScene();
}

void Scene::RegisterObject(Context* context)
{
    context->RegisterFactory<Scene>();
    RUDI3R_ACCESSOR_ATTRIBUTE("Name", GetName, SetName, String, String::EMPTY, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Time Scale", GetTimeScale, SetTimeScale, float, 1.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Smoothing Constant", GetSmoothingConstant, SetSmoothingConstant, float, 50.0f,
                              AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Snap Threshold", GetSnapThreshold, SetSnapThreshold, float, 5.0f, AM_DEFAULT);
    RUDI3R_ACCESSOR_ATTRIBUTE("Elapsed Time", GetElapsedTime, SetElapsedTime, float, 0.0f, AM_FILE);
    // The counters are stored, so a loaded scene goes on handing out IDs from where the saved one
    // stopped.
    RUDI3R_ATTRIBUTE("Next Replicated Node ID", VAR_INT, replicatedNodeID_, (int)FIRST_REPLICATED_ID,
                     AM_FILE | AM_NOEDIT);
    RUDI3R_ATTRIBUTE("Next Replicated Component ID", VAR_INT, replicatedComponentID_, (int)FIRST_REPLICATED_ID,
                     AM_FILE | AM_NOEDIT);
    RUDI3R_ATTRIBUTE("Next Local Node ID", VAR_INT, localNodeID_, (int)FIRST_LOCAL_ID, AM_FILE | AM_NOEDIT);
    RUDI3R_ATTRIBUTE("Next Local Component ID", VAR_INT, localComponentID_, (int)FIRST_LOCAL_ID,
                     AM_FILE | AM_NOEDIT);
    RUDI3R_ATTRIBUTE("Variables", VAR_VARIANTMAP, vars_, Variant::emptyVariantMap, AM_FILE);
    RUDI3R_MIXED_ACCESSOR_ATTRIBUTE("Variable Names", GetVarNamesAttr, SetVarNamesAttr, String, String::EMPTY,
                                    AM_FILE | AM_NOEDIT);
}

void Scene::MarkNetworkUpdate()
{
    if (!networkUpdate_)
    {
        MarkNetworkUpdate(this);
        networkUpdate_ = true;
    }
}

void Scene::Update(float timeStep)
{
    if (asyncLoading_)
    {
        UpdateAsyncLoading();
        // The mode stays after the load: the frame that finishes it is skipped too.
        if (asyncProgress_.mode_ > LOAD_RESOURCES_ONLY)
            return;
    }
    // Scaled first, so the events, the smoothing and the elapsed time agree: at time scale 2 a
    // step of 0.02 counts as 0.04.
    timeStep *= timeScale_;

    VariantMap& eventData = GetEventDataMap();
    eventData[SceneUpdate::P_SCENE] = this;
    eventData[SceneUpdate::P_TIMESTEP] = timeStep;
    // Held: a handler may release the scene's last outside reference.
    SharedPtr<Scene> self(Refs() > 0 ? this : nullptr);
    SendEvent(E_SCENEUPDATE, eventData);
    SendEvent(E_ATTRIBUTEANIMATIONUPDATE, eventData);
    SendEvent(E_SCENESUBSYSTEMUPDATE, eventData);

    // Exponential smoothing factor, 1 - 2^(-step * constant). A step of 0.02 with a constant of 50
    // gives 1 - 2^-1 = 0.5. Two steps of 0.01 leave about 0.7071 * 0.7071 = 0.5 of the distance as
    // well, so the result does not depend on the frame rate.
    float constant = 1.0f - Clamp(powf(2.0f, -timeStep * smoothingConstant_), 0.0f, 1.0f);
    float squaredSnapThreshold = snapThreshold_ * snapThreshold_;
    // Kept in a map of its own, so that eventData still holds the scene and step for the
    // post-update event.
    smoothingData_[UpdateSmoothing::P_CONSTANT] = constant;
    smoothingData_[UpdateSmoothing::P_SQUAREDSNAPTHRESHOLD] = squaredSnapThreshold;
    SendEvent(E_UPDATESMOOTHING, smoothingData_);

    SendEvent(E_SCENEPOSTUPDATE, eventData);
    elapsedTime_ += timeStep;
}

void Scene::HandleUpdate(StringHash eventType, VariantMap& eventData)
{
    if (!updateEnabled_)
        return;
    // Qualified in full because inside the class plain Update names the method.
    Update(eventData[Rudi3R::Update::P_TIMESTEP].GetFloat());
}

void Scene::Clear(bool clearReplicated, bool clearLocal)
{
    // Ends a running load before the nodes its resolver refers to are removed.
    StopAsyncLoading();
    RemoveChildren(clearReplicated, clearLocal, true);
    RemoveComponents(clearReplicated, clearLocal);

    if (clearReplicated && clearLocal)
    {
        UnregisterAllVars();
        SetName(String::EMPTY);
        fileName_.Clear();
        checksum_ = 0;
    }
    if (clearReplicated)
    {
        // The root keeps its ID, so if that is 1 the next node asked for gets 2: FreeID tries 1,
        // finds it taken and moves on.
        replicatedNodeID_ = FIRST_REPLICATED_ID;
        replicatedComponentID_ = FIRST_REPLICATED_ID;
    }
    if (clearLocal)
    {
        localNodeID_ = FIRST_LOCAL_ID;
        localComponentID_ = FIRST_LOCAL_ID;
    }
}

void Scene::AddRequiredPackageFile(PackageFile* package)
{
    if (package)
        requiredPackageFiles_.Push(SharedPtr<PackageFile>(package));
}

void Scene::SetTimeScale(float scale)
{
    // A scale of 0 or below becomes 0.000001, so scene time slows almost to a stop but does not
    // run backwards. To halt the engine-driven update, use SetUpdateEnabled(false).
    timeScale_ = Max(scale, MIN_TIME_SCALE);
    Node::MarkNetworkUpdate();
}

void Scene::SetSmoothingConstant(float constant)
{
    smoothingConstant_ = Max(constant, MIN_TIME_SCALE);
    Node::MarkNetworkUpdate();
}

void Scene::SetSnapThreshold(float threshold)
{
    // Update squares the threshold, so a negative value would lose its sign there: -5 would act as
    // 5.
    snapThreshold_ = Max(threshold, 0.0f);
    Node::MarkNetworkUpdate();
}

Node* Scene::GetNode(unsigned id) const
{
    // The ID alone tells the space: 0xFFFFFF is searched among the replicated nodes, 0x1000000
    // among the local ones. ID 0 is never registered, so it finds nothing.
    const HashMap<unsigned, Node*>& registry = id > LAST_REPLICATED_ID ? localNodes_ : replicatedNodes_;
    HashMap<unsigned, Node*>::ConstIterator i = registry.Find(id);
    return i != registry.End() ? i->second_ : nullptr;
}

Component* Scene::GetComponent(unsigned id) const
{
    const HashMap<unsigned, Component*>& registry = id > LAST_REPLICATED_ID ? localComponents_ : replicatedComponents_;
    HashMap<unsigned, Component*>::ConstIterator i = registry.Find(id);
    return i != registry.End() ? i->second_ : nullptr;
}

// An entry stays in the index when its last node loses the tag, so true may come with an empty
// list. On false dest is empty.
bool Scene::GetNodesWithTag(PODVector<Node*>& dest, const String& tag) const
{
    dest.Clear();
    HashMap<StringHash, PODVector<Node*>>::ConstIterator i = taggedNodes_.Find(StringHash(tag));
    if (i == taggedNodes_.End())
        return false;
    dest = i->second_;
    return true;
}

void Scene::RegisterVar(const String& name)
{
    varNames_[StringHash(name)] = name;
}

void Scene::UnregisterVar(const String& name)
{
    varNames_.Erase(StringHash(name));
}

const String& Scene::GetVarName(StringHash hash) const
{
    HashMap<StringHash, String>::ConstIterator i = varNames_.Find(hash);
    return i != varNames_.End() ? i->second_ : String::EMPTY;
}

String Scene::GetVarNamesAttr() const
{
    String ret;
    for (HashMap<StringHash, String>::ConstIterator i = varNames_.Begin(); i != varNames_.End(); ++i)
    {
        if (!ret.Empty())
            ret += ';';
        ret += i->second_;
    }
    return ret;
}

// Replaces the whole table. A name must not contain ';', since it would come back as two.
void Scene::SetVarNamesAttr(const String& value)
{
    StringVector varNames = value.Split(';');
    varNames_.Clear();
    for (const String& name : varNames)
        varNames_[StringHash(name)] = name;
}

// Takes a node and its subtree into the scene. The check on the current scene makes a second call
// for the same node do nothing, and SetScene comes before the registering steps so that code run
// by them finds the node already here.
void Scene::NodeAdded(Node* node)
{
    if (!node || node->GetScene() == this)
        return;
    // The old scene must let go first, since its NodeRemoved resets the node's scene and would
    // otherwise undo SetScene.
    if (Scene* oldScene = node->GetScene())
        oldScene->NodeRemoved(node);
    node->SetScene(this);

    unsigned id = node->GetID();
    if (!id)
    {
        id = GetFreeNodeID(REPLICATED);
        node->SetID(id);
    }
    // A full space leaves the node without an ID and unregistered.
    if (id)
    {
        HashMap<unsigned, Node*>& registry = id > LAST_REPLICATED_ID ? localNodes_ : replicatedNodes_;
        HashMap<unsigned, Node*>::Iterator i = registry.Find(id);
        if (i != registry.End() && i->second_ != node)
        {
            WriteLogMessage(LOG_WARNING, ("Overwriting node with ID " + String(id)).CString());
            // The earlier holder leaves the scene with its whole subtree; the entry is then
            // written for the newcomer.
            NodeRemoved(i->second_);
        }
        registry[id] = node;
        if (id <= LAST_REPLICATED_ID)
        {
            MarkNetworkUpdate(node);
            MarkReplicationDirty(node);
        }
    }

    for (const String& tag : node->GetTags())
        taggedNodes_[StringHash(tag)].Push(node);

    // Copies: registering may run code (a component's scene hook) that changes the lists.
    Vector<SharedPtr<Component>> components(node->GetComponents());
    for (Component* component : components)
        ComponentAdded(component);
    Vector<SharedPtr<Node>> children(node->GetChildren());
    for (Node* child : children)
        NodeAdded(child);
}

void Scene::NodeRemoved(Node* node)
{
    if (!node || node->GetScene() != this)
        return;

    unsigned id = node->GetID();
    HashMap<unsigned, Node*>& registry = id > LAST_REPLICATED_ID ? localNodes_ : replicatedNodes_;
    // Only its own entry: after a clash the ID belongs to the newcomer.
    HashMap<unsigned, Node*>::Iterator i = registry.Find(id);
    if (i != registry.End() && i->second_ == node)
        registry.Erase(i);
    if (id && id <= LAST_REPLICATED_ID)
        MarkReplicationDirty(node);
    node->ResetScene();

    for (const String& tag : node->GetTags())
        taggedNodes_[StringHash(tag)].Remove(node);

    Vector<SharedPtr<Component>> components(node->GetComponents());
    for (Component* component : components)
        ComponentRemoved(component);
    Vector<SharedPtr<Node>> children(node->GetChildren());
    for (Node* child : children)
        NodeRemoved(child);
}

void Scene::ComponentAdded(Component* component)
{
    if (!component)
        return;
    unsigned id = component->GetID();
    // A component arriving from another scene has ID 0 here, set by ComponentRemoved, and so gets
    // a fresh replicated ID.
    if (!id)
    {
        id = GetFreeComponentID(REPLICATED);
        component->SetID(id);
    }
    if (id)
    {
        HashMap<unsigned, Component*>& registry = id > LAST_REPLICATED_ID ? localComponents_ : replicatedComponents_;
        HashMap<unsigned, Component*>::Iterator i = registry.Find(id);
        if (i != registry.End() && i->second_ != component)
        {
            WriteLogMessage(LOG_WARNING, ("Overwriting component with ID " + String(id)).CString());
            ComponentRemoved(i->second_);
        }
        registry[id] = component;
    }
    // Called after registering, so the hook can find the component by ID. It is called with a full
    // space too, though the component is then not registered.
    component->OnSceneSet(this);
}

void Scene::ComponentRemoved(Component* component)
{
    if (!component)
        return;
    unsigned id = component->GetID();
    HashMap<unsigned, Component*>& registry = id > LAST_REPLICATED_ID ? localComponents_ : replicatedComponents_;
    HashMap<unsigned, Component*>::Iterator i = registry.Find(id);
    if (i != registry.End() && i->second_ == component)
        registry.Erase(i);
    component->SetID(0);
    component->OnSceneSet(nullptr);
}

void Scene::NodeTagAdded(Node* node, const String& tag)
{
    taggedNodes_[StringHash(tag)].Push(node);
}

void Scene::NodeTagRemoved(Node* node, const String& tag)
{
    taggedNodes_[StringHash(tag)].Remove(node);
}

// The ID is not reserved until NodeAdded stores it; the advanced counter keeps the next request
// from getting the same one until the space wraps.
unsigned Scene::GetFreeNodeID(CreateMode mode)
{
    if (mode == REPLICATED)
        return FreeID(replicatedNodeID_, REPLICATED, replicatedNodes_, "node");
    return FreeID(localNodeID_, LOCAL, localNodes_, "node");
}

unsigned Scene::GetFreeComponentID(CreateMode mode)
{
    if (mode == REPLICATED)
        return FreeID(replicatedComponentID_, REPLICATED, replicatedComponents_, "component");
    return FreeID(localComponentID_, LOCAL, localComponents_, "component");
}

void Scene::MarkNetworkUpdate(Node* node)
{
    // Kept as IDs in a set: marking twice leaves one entry, and a deleted node leaves no dangling
    // pointer.
    if (node)
        networkUpdateNodes_.Insert(node->GetID());
}

void Scene::MarkNetworkUpdate(Component* component)
{
    if (component)
        networkUpdateComponents_.Insert(component->GetID());
}

void RegisterSceneLibrary(Context* context)
{
    ValueAnimation::RegisterObject(context);
    ObjectAnimation::RegisterObject(context);
    Node::RegisterObject(context);
    Scene::RegisterObject(context);
    SmoothedTransform::RegisterObject(context);
    UnknownComponent::RegisterObject(context);
    SplinePath::RegisterObject(context);
}

}
