#pragma once

#include "Rudi3R/Container/HashSet.h"
#include "Rudi3R/IO/PackageFile.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/SceneResolver.h"

#include <functional>

namespace Rudi3R
{

class Component;

/// What an asynchronous load reads: resources only, or the scene too.
enum LoadMode : int
{
    LOAD_RESOURCES_ONLY = 0,
    LOAD_SCENE,
    LOAD_SCENE_AND_RESOURCES,
};

/// Where an asynchronous load stands.
struct AsyncProgress
{
    Deserializer* file_ = nullptr;
    SharedPtr<RefCounted> fileHolder_;
    SharedPtr<XMLFile> xmlFile_;
    SharedPtr<JSONFile> jsonFile_;
    XMLElement xmlElement_;
    unsigned jsonIndex_ = 0;
    LoadMode mode_ = LOAD_SCENE;
    unsigned loadedResources_ = 0;
    unsigned totalResources_ = 0;
    unsigned loadedNodes_ = 0;
    unsigned totalNodes_ = 0;
};

/// The root node of a scene graph. Keeps the ID registries of every node and component in its tree (replicated IDs
/// 1..0xFFFFFF, local ones from 0x1000000, nodes and components apart; the registries never own), the tag index and
/// the names of user variables, and runs the per-frame scene update with its time scale and smoothing settings,
/// sending the scene's update events in order. Engine main thread only.
class Scene : public Node
{
    RUDI3R_OBJECT(Scene, Node)

public:
    explicit Scene(Context* context);
    ~Scene() override;
    /// The factory and the scene's own attributes (it does not inherit the node's).
    static void RegisterObject(Context* context);

    void MarkNetworkUpdate() override;

    using Node::LoadJSON;
    using Node::LoadXML;
    using Node::SaveJSON;
    using Node::SaveXML;
    /// A binary scene ("USCN"); any other file is refused before the scene is cleared.
    bool Load(Deserializer& source, bool setInstanceDefault = false) override;
    bool Save(Serializer& dest) const override;
    bool LoadXML(const XMLElement& source, bool setInstanceDefault = false) override;
    bool LoadJSON(const JSONValue& source, bool setInstanceDefault = false) override;
    /// Whole XML and JSON scene documents.
    bool LoadXML(Deserializer& source);
    bool LoadJSON(Deserializer& source);
    bool SaveXML(Serializer& dest, const String& indentation = "\t") const;
    bool SaveJSON(Serializer& dest, const String& indentation = "\t") const;
    /// Starts loading a scene a few root-level nodes per update, within the loading budget: the scene's own record
    /// now, then whole root-level child records until the budget is spent (at least one per update). The update
    /// of those frames, and of the one that finishes, is skipped. A file given here is kept alive for the load.
    bool LoadAsync(Deserializer* file, LoadMode mode = LOAD_SCENE_AND_RESOURCES);
    bool LoadAsyncXML(Deserializer* file, LoadMode mode = LOAD_SCENE_AND_RESOURCES);
    bool LoadAsyncJSON(Deserializer* file, LoadMode mode = LOAD_SCENE_AND_RESOURCES);
    void StopAsyncLoading();
    /// At least 1.
    void SetAsyncLoadingMs(int ms);
    int GetAsyncLoadingMs() const { return asyncLoadingMs_; }
    bool IsAsyncLoading() const { return asyncLoading_; }
    LoadMode GetAsyncLoadMode() const { return asyncProgress_.mode_; }
    float GetAsyncProgress() const;
    /// A stored node record as a new child of the scene, with fresh IDs; null, leaving nothing, on failure.
    Node* Instantiate(Deserializer& source, const Vector3& position, const Quaternion& rotation,
                      CreateMode mode = REPLICATED);
    Node* InstantiateXML(const XMLElement& source, const Vector3& position, const Quaternion& rotation,
                         CreateMode mode = REPLICATED);
    Node* InstantiateJSON(const JSONValue& source, const Vector3& position, const Quaternion& rotation,
                          CreateMode mode = REPLICATED);
    Node* InstantiateXML(Deserializer& source, const Vector3& position, const Quaternion& rotation,
                         CreateMode mode = REPLICATED);
    Node* InstantiateJSON(Deserializer& source, const Vector3& position, const Quaternion& rotation,
                          CreateMode mode = REPLICATED);

    /// One scene step: "SceneUpdate", "AttributeAnimationUpdate", "SceneSubsystemUpdate", "UpdateSmoothing" and
    /// "ScenePostUpdate", then the elapsed time grows by the scaled step.
    void Update(float timeStep);
    void SetUpdateEnabled(bool enable) { updateEnabled_ = enable; }
    /// Removes the selected children and components; with both flags also the name, variable names, file name
    /// and checksum. The counters of the cleared spaces start again.
    void Clear(bool clearReplicated = true, bool clearLocal = true);
    /// At least 1e-6.
    void SetTimeScale(float scale);
    /// At least 1e-6.
    void SetSmoothingConstant(float constant);
    /// At least 0.
    void SetSnapThreshold(float threshold);
    void SetElapsedTime(float time) { elapsedTime_ = time; }

    /// Null for 0 and for an ID nobody holds.
    Node* GetNode(unsigned id) const;
    Component* GetComponent(unsigned id) const;
    bool GetNodesWithTag(PODVector<Node*>& dest, const String& tag) const;
    bool IsUpdateEnabled() const { return updateEnabled_; }
    float GetTimeScale() const { return timeScale_; }
    float GetSmoothingConstant() const { return smoothingConstant_; }
    float GetSnapThreshold() const { return snapThreshold_; }
    float GetElapsedTime() const { return elapsedTime_; }
    const String& GetFileName() const { return fileName_; }
    unsigned GetChecksum() const { return checksum_; }

    void RegisterVar(const String& name);
    void UnregisterVar(const String& name);
    void UnregisterAllVars() { varNames_.Clear(); }
    /// Packages the scene's resources come from, in the order added; a null package is not added.
    void AddRequiredPackageFile(PackageFile* package);
    void ClearRequiredPackageFiles() { requiredPackageFiles_.Clear(); }
    const Vector<SharedPtr<PackageFile>>& GetRequiredPackageFiles() const { return requiredPackageFiles_; }
    const String& GetVarName(StringHash hash) const;
    /// The names in order, separated by ';'.
    String GetVarNamesAttr() const;
    void SetVarNamesAttr(const String& value);

    // Registries: called by the node and component code.
    void NodeAdded(Node* node);
    void NodeRemoved(Node* node);
    void ComponentAdded(Component* component);
    void ComponentRemoved(Component* component);
    void NodeTagAdded(Node* node, const String& tag);
    void NodeTagRemoved(Node* node, const String& tag);
    /// A free ID of the mode's space; 0, with an error, when the space is full.
    unsigned GetFreeNodeID(CreateMode mode);
    unsigned GetFreeComponentID(CreateMode mode);
    void MarkNetworkUpdate(Node* node);
    void MarkNetworkUpdate(Component* component);
    void MarkReplicationDirty(Node* node) {}
    const HashSet<unsigned>& GetNetworkUpdateNodes() const { return networkUpdateNodes_; }
    const HashSet<unsigned>& GetNetworkUpdateComponents() const { return networkUpdateComponents_; }

private:
    void HandleUpdate(StringHash eventType, VariantMap& eventData);
    void BeginAsyncLoading(Deserializer* file, LoadMode mode);
    void UpdateAsyncLoading();
    /// Loads the next root-level child; false when the file holds no more.
    bool LoadAsyncChild();
    void FinishAsyncLoading();
    /// File name and checksum of the stream.
    void FinishLoading(Deserializer* source);
    void FinishSaving(Serializer* dest) const;
    Node* FinishInstance(Node* node, unsigned storedID, SceneResolver& resolver, const Vector3& position,
                         const Quaternion& rotation, const std::function<bool(Node*)>& load);

    HashMap<unsigned, Node*> replicatedNodes_;
    HashMap<unsigned, Node*> localNodes_;
    HashMap<unsigned, Component*> replicatedComponents_;
    HashMap<unsigned, Component*> localComponents_;
    HashMap<StringHash, PODVector<Node*>> taggedNodes_;
    AsyncProgress asyncProgress_;
    SceneResolver resolver_;
    mutable String fileName_;
    HashMap<StringHash, String> varNames_;
    Vector<SharedPtr<PackageFile>> requiredPackageFiles_;
    HashSet<unsigned> networkUpdateNodes_;
    HashSet<unsigned> networkUpdateComponents_;
    VariantMap smoothingData_;
    unsigned replicatedNodeID_;
    unsigned replicatedComponentID_;
    unsigned localNodeID_;
    unsigned localComponentID_;
    mutable unsigned checksum_;
    float timeScale_;
    float elapsedTime_;
    float smoothingConstant_;
    float snapThreshold_;
    int asyncLoadingMs_;
    bool updateEnabled_;
    bool asyncLoading_;
};

/// Registers the scene library's classes: value and object animations, nodes, scenes, placeholder components.
void RegisterSceneLibrary(Context* context);

}
