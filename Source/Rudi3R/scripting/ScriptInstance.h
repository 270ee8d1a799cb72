#pragma once

// The scene component that gives a node behaviour written in script: it names a script file and a class, keeps one
// object of that class alive while both are set, and drives it from the scene (start, stop, per-frame updates,
// transform changes), runs the object's delayed method calls and routes engine events to its handler methods. It
// survives a reload of its file: the object goes on "ReloadStarted" and a new one comes on "ReloadFinished".
//
// Engine thread only. The file is held weakly; the object is held by one reference and points back to the component
// through its user data slot 0. Every call into the object holds the component and the object, so a method that
// removes its own node or component, or changes the class, ends cleanly. Errors go to the engine log.

#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Scene/Component.h"
#include "Rudi3R/scripting/ScriptEventListener.h"
#include "Rudi3R/scripting/ScriptFile.h"

class asIScriptFunction;
class asIScriptObject;

namespace Rudi3R
{

class ScriptFile;

/// The well-known methods, in the order of the method table.
enum ScriptInstanceMethod
{
    METHOD_START = 0,
    METHOD_STOP,
    METHOD_DELAYEDSTART,
    METHOD_UPDATE,
    METHOD_POSTUPDATE,
    METHOD_FIXEDUPDATE,
    METHOD_FIXEDPOSTUPDATE,
    METHOD_LOAD,
    METHOD_SAVE,
    METHOD_READNETWORKUPDATE,
    METHOD_WRITENETWORKUPDATE,
    METHOD_APPLYATTRIBUTES,
    METHOD_TRANSFORMCHANGED,
    MAX_SCRIPT_METHODS
};

class ScriptInstance : public Component, public ScriptEventListener
{
    RUDI3R_OBJECT(ScriptInstance, Component)

public:
    explicit ScriptInstance(Context* context);
    ~ScriptInstance() override;
    /// The factory, in the category "Logic".
    static void RegisterObject(Context* context);

    void OnSetEnabled() override;
    void OnMarkedDirty(Node* node) override;
    void OnSceneSet(Scene* scene) override;

    /// Changes the file; the object of the current class is made from the new one.
    void SetScriptFile(ScriptFile* file);
    /// Changes the class; the same name while an object exists changes nothing, else creation is tried again.
    void SetClassName(const String& className);
    /// Sets both and makes a fresh object even when neither changed; whether an object now exists.
    bool CreateObject(ScriptFile* file, const String& className);

    /// Runs a method of the object; false without an object, or (logged) when the class has no such method. Arguments
    /// a script built (origin CALL_FROM_SCRIPT) are held to the method's parameter types.
    bool Execute(const String& declaration, const VariantVector& parameters = VariantVector(),
                 ScriptCallOrigin origin = CALL_FROM_ENGINE);
    bool Execute(asIScriptFunction* method, const VariantVector& parameters = VariantVector());
    /// Queues a method call due after the delay (a negative one is 0), once or every delay; nothing without an object.
    void DelayedExecute(float delay, bool repeat, const String& declaration,
                        const VariantVector& parameters = VariantVector());
    /// Removes the calls queued with exactly that declaration text, or all of them for an empty one.
    void ClearDelayedExecute(const String& declaration = String());

    void AddEventHandler(StringHash eventType, const String& handlerName) override;
    void AddEventHandler(Object* sender, StringHash eventType, const String& handlerName) override;
    void RemoveEventHandler(StringHash eventType) override;
    void RemoveEventHandler(Object* sender, StringHash eventType) override;
    void RemoveEventHandlers(Object* sender) override;
    void RemoveEventHandlers() override;
    void RemoveEventHandlersExcept(const PODVector<StringHash>& exceptions) override;
    bool HasEventHandler(StringHash eventType) const override;
    bool HasEventHandler(Object* sender, StringHash eventType) const override;

    /// The class name, or (with an object) the name of one of its script base classes; interfaces do not count.
    bool IsA(const String& className) const;
    bool HasMethod(const String& declaration) const;

    /// Null when none is set or the file is gone.
    ScriptFile* GetScriptFile() const;
    asIScriptObject* GetScriptObject() const { return scriptObject_; }
    const String& GetClassName() const { return className_; }
    asIScriptFunction* GetMethod(ScriptInstanceMethod method) const { return methods_[method]; }
    const Vector<DelayedCall>& GetDelayedCalls() const { return delayedCalls_; }
    bool IsSubscribedToUpdate() const { return subscribed_; }

    /// This instance's own attribute list: copies of the six registered attributes, then (while an object exists)
    /// one per public member of its class whose type has an attribute type.
    const Vector<AttributeInfo>* GetAttributes() const override { return &attributes_; }
    /// Node and component handles take IDs, kept pending until ApplyAttributes; resource handles take references.
    void OnSetAttribute(const AttributeInfo& attr, const Variant& src) override;
    void OnGetAttribute(const AttributeInfo& attr, Variant& dest) const override;
    /// Resolves the pending node and component IDs in the scene (outside one they stay pending), then runs the
    /// object's "ApplyAttributes".
    void ApplyAttributes() override;
    ResourceRef GetScriptFileAttr() const;
    void SetScriptFileAttr(const ResourceRef& value);
    /// The pending delayed calls: a VLE count, then per call the period and the remaining delay (floats), the
    /// repeat byte, the zero-terminated declaration and the parameters as a variant vector.
    PODVector<unsigned char> GetDelayedCallsAttr() const;
    /// Replaces the pending calls; a buffer that does not hold them whole is refused (one ERROR, no calls).
    void SetDelayedCallsAttr(const PODVector<unsigned char>& value);
    /// What the object's "Save" writes; empty when the class has none.
    PODVector<unsigned char> GetScriptDataAttr() const;
    /// Hands the bytes to the object's "Load"; nothing when the class has none.
    void SetScriptDataAttr(const PODVector<unsigned char>& value);
    PODVector<unsigned char> GetScriptNetworkDataAttr() const;
    void SetScriptNetworkDataAttr(const PODVector<unsigned char>& value);

private:
    void CreateObject();
    void ReleaseObject();
    void GetScriptMethods();
    void ClearScriptMethods();
    /// The script attributes: listed, stored across a reload and restored by a later step of the scripting work.
    void GetScriptAttributes();
    void ClearScriptAttributes();
    void StoreScriptAttributes();
    void RestoreScriptAttributes();
    /// Whether the member behind a script attribute is a resource handle (a ResourceRef value member is not).
    bool IsResourceHandle(const AttributeInfo& attr) const;
    void UpdateEventSubscription();
    /// What a Save-like method writes into a fresh buffer; empty without an object or the method.
    PODVector<unsigned char> SaveThrough(asIScriptFunction* method) const;
    void LoadThrough(asIScriptFunction* method, const PODVector<unsigned char>& value);
    /// Runs a method on the object with the component and the object held for the call.
    bool Call(asIScriptFunction* method, const VariantVector& parameters, ScriptCallOrigin origin = CALL_FROM_ENGINE);

    void HandleSceneUpdate(StringHash eventType, VariantMap& eventData);
    void HandleScenePostUpdate(StringHash eventType, VariantMap& eventData);
    void HandleScriptEvent(StringHash eventType, VariantMap& eventData);
    void HandleScriptFileReload(StringHash eventType, VariantMap& eventData);
    void HandleScriptFileReloadFinished(StringHash eventType, VariantMap& eventData);
    /// The method a handler name means on the object: "void name(StringHash, VariantMap&)", else the name as is.
    asIScriptFunction* FindHandlerMethod(const String& handlerName);

    WeakPtr<ScriptFile> scriptFile_;
    asIScriptObject* scriptObject_;
    String className_;
    asIScriptFunction* methods_[MAX_SCRIPT_METHODS];
    Vector<DelayedCall> delayedCalls_;
    unsigned nextDelayedCallId_;
    bool subscribed_;
    bool subscribedPostFixed_;
    /// The two pointer arguments of a handler, refilled each delivery.
    VariantVector handlerArguments_;
    /// The one float argument of the update methods, refilled each frame.
    VariantVector timeStepArgument_;
    Vector<AttributeInfo> attributes_;
    /// Member address -> node or component ID set but not yet resolved.
    HashMap<void*, unsigned> pendingIds_;
    /// Member addresses of the resource handle members.
    HashSet<void*> resourceHandles_;
    /// Member values kept across a reload of the file, by member name.
    HashMap<String, Variant> storedAttributes_;
};

}
