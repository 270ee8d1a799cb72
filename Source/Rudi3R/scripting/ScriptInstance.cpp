#include "Rudi3R/scripting/ScriptInstance.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"
#include "Rudi3R/scripting/ScriptFile.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

/// The declarations of the method table, in slot order.
const char* const METHOD_DECLARATIONS[MAX_SCRIPT_METHODS] = {
    "void Start()",
    "void Stop()",
    "void DelayedStart()",
    "void Update(float)",
    "void PostUpdate(float)",
    "void FixedUpdate(float)",
    "void FixedPostUpdate(float)",
    "void Load(Deserializer&)",
    "void Save(Serializer&)",
    "void ReadNetworkUpdate(Deserializer&)",
    "void WriteNetworkUpdate(Serializer&)",
    "void ApplyAttributes()",
    "void TransformChanged()",
};

/// The "TimeStep" of a scene update as a float; any other type, or none, is 0.
float ReadSceneTimeStep(const VariantMap& eventData)
{
    auto i = eventData.Find(SceneUpdate::P_TIMESTEP);
    if (i == eventData.End())
        return 0.0f;
    switch (i->second_.GetType())
    {
    case VAR_FLOAT: return i->second_.GetFloat();
    case VAR_DOUBLE: return (float)i->second_.GetDouble();
    case VAR_INT: return (float)i->second_.GetInt();
    default: return 0.0f;
    }
}

/// Subscriptions a released object leaves in place: those that bring the next object after a reload.
const PODVector<StringHash>& ReloadEvents()
{
    static const PODVector<StringHash> events = {E_RELOADSTARTED, E_RELOADFINISHED};
    return events;
}

}

ScriptInstance::ScriptInstance(Context* context)
    : Component(context), scriptObject_(nullptr), nextDelayedCallId_(0), subscribed_(false),
      subscribedPostFixed_(false)
{
    for (asIScriptFunction*& method : methods_)
        method = nullptr;
    ClearScriptAttributes();
}

ScriptInstance::~ScriptInstance()
{
    ReleaseObject();
}

void ScriptInstance::RegisterObject(Context* context)
{
    context->RegisterFactory<ScriptInstance>("Logic");
}

void ScriptInstance::OnSetEnabled()
{
    UpdateEventSubscription();
}

void ScriptInstance::OnMarkedDirty(Node*)
{
    // The scene has no threaded update phase: dirty notifications always come on the engine thread, so the method
    // runs at once.
    if (scriptObject_ && methods_[METHOD_TRANSFORMCHANGED])
        Call(methods_[METHOD_TRANSFORMCHANGED], VariantVector());
}

void ScriptInstance::OnSceneSet(Scene* scene)
{
    if (scene)
    {
        UpdateEventSubscription();
        return;
    }
    UnsubscribeFromEvent(E_SCENEUPDATE);
    UnsubscribeFromEvent(E_SCENEPOSTUPDATE);
    subscribed_ = false;
    subscribedPostFixed_ = false;
}

void ScriptInstance::SetScriptFile(ScriptFile* file)
{
    ScriptFile* current = scriptFile_.Get();
    if (file == current && scriptObject_)
        return;
    ReleaseObject();
    if (current)
    {
        UnsubscribeFromEvent(current, E_RELOADSTARTED);
        UnsubscribeFromEvent(current, E_RELOADFINISHED);
    }
    if (file)
    {
        SubscribeToEvent(file, E_RELOADSTARTED, RUDI3R_HANDLER(ScriptInstance, HandleScriptFileReload));
        SubscribeToEvent(file, E_RELOADFINISHED, RUDI3R_HANDLER(ScriptInstance, HandleScriptFileReloadFinished));
    }
    scriptFile_ = file;
    CreateObject();
    MarkNetworkUpdate();
}

void ScriptInstance::SetClassName(const String& className)
{
    if (className == className_ && scriptObject_)
        return;
    ReleaseObject();
    className_ = className;
    CreateObject();
    MarkNetworkUpdate();
}

bool ScriptInstance::CreateObject(ScriptFile* file, const String& className)
{
    className_.Clear();
    SetScriptFile(file);
    SetClassName(className);
    return scriptObject_ != nullptr;
}

void ScriptInstance::CreateObject()
{
    // Stop of the previous object may have made one already (by changing the class): the last request wins.
    ReleaseObject();
    ScriptFile* file = scriptFile_.Get();
    if (!file || className_.Empty())
        return;
    // Creation runs script code (constructors, TransformChanged, Start) that may remove this component.
    SharedPtr<ScriptInstance> keep(Refs() ? this : nullptr);
    asIScriptObject* object = file->CreateObject(className_, false);
    if (!object)
    {
        Log::Write(LOG_ERROR, "Failed to create object of class " + className_ + " from " + file->GetName());
        return;
    }
    scriptObject_ = object;
    object->SetUserData(this, 0);
    GetScriptMethods();
    GetScriptAttributes();
    UpdateEventSubscription();
    if (scriptObject_ == object && methods_[METHOD_START])
        Call(methods_[METHOD_START], VariantVector());
}

void ScriptInstance::ReleaseObject()
{
    if (!scriptObject_)
        return;
    // Stop may remove this component or release the object itself; both stay until the release is done.
    SharedPtr<ScriptInstance> keep(Refs() ? this : nullptr);
    asIScriptObject* object = scriptObject_;
    object->AddRef();
    // Stop runs once even when it releases the object itself (changing the class or the file).
    asIScriptFunction* stop = methods_[METHOD_STOP];
    methods_[METHOD_STOP] = nullptr;
    if (stop)
        Call(stop, VariantVector());
    if (scriptObject_ != object)
    {
        // Stop released the object already (it changed the class or the file).
        object->Release();
        return;
    }
    UnsubscribeFromAllEventsExcept(ReloadEvents(), false);
    if (node_)
        node_->RemoveListener(this);
    subscribed_ = false;
    subscribedPostFixed_ = false;
    ClearScriptMethods();
    ClearScriptAttributes();
    object->SetUserData(nullptr, 0);
    scriptObject_ = nullptr;
    object->Release();
    object->Release();
}

void ScriptInstance::GetScriptMethods()
{
    ScriptFile* file = scriptFile_.Get();
    for (unsigned i = 0; i < MAX_SCRIPT_METHODS; ++i)
        methods_[i] = file ? file->GetMethod(scriptObject_, METHOD_DECLARATIONS[i]) : nullptr;
}

void ScriptInstance::ClearScriptMethods()
{
    for (asIScriptFunction*& method : methods_)
        method = nullptr;
    delayedCalls_.Clear();
}

void ScriptInstance::UpdateEventSubscription()
{
    Scene* scene = GetScene();
    if (!scene)
    {
        Log::Write(LOG_WARNING, "Node is detached from scene, can not subscribe script object to update events");
        return;
    }
    if (scriptObject_ && IsEnabledEffective())
    {
        if (!subscribed_ &&
            (methods_[METHOD_UPDATE] || methods_[METHOD_DELAYEDSTART] || !delayedCalls_.Empty()))
        {
            SubscribeToEvent(scene, E_SCENEUPDATE, RUDI3R_HANDLER(ScriptInstance, HandleSceneUpdate));
            subscribed_ = true;
        }
        if (!subscribedPostFixed_)
        {
            if (methods_[METHOD_POSTUPDATE])
                SubscribeToEvent(scene, E_SCENEPOSTUPDATE, RUDI3R_HANDLER(ScriptInstance, HandleScenePostUpdate));
            subscribedPostFixed_ = true;
        }
        // Adding the listener to a node with a dirty transform calls OnMarkedDirty at once.
        if (methods_[METHOD_TRANSFORMCHANGED] && node_)
            node_->AddListener(this);
        return;
    }
    if (subscribed_)
    {
        UnsubscribeFromEvent(scene, E_SCENEUPDATE);
        subscribed_ = false;
    }
    if (subscribedPostFixed_)
    {
        UnsubscribeFromEvent(scene, E_SCENEPOSTUPDATE);
        subscribedPostFixed_ = false;
    }
    if (methods_[METHOD_TRANSFORMCHANGED] && node_)
        node_->RemoveListener(this);
}

bool ScriptInstance::Call(asIScriptFunction* method, const VariantVector& parameters)
{
    ScriptFile* file = scriptFile_.Get();
    if (!method || !scriptObject_ || !file)
        return false;
    // The method may remove the node or this component, or release the object (changing class or file): both
    // live until it returns.
    SharedPtr<ScriptInstance> keep(Refs() ? this : nullptr);
    SharedPtr<ScriptFile> keepFile(file);
    asIScriptObject* object = scriptObject_;
    object->AddRef();
    bool result = file->Execute(object, method, parameters, true, CALL_FROM_ENGINE);
    object->Release();
    return result;
}

bool ScriptInstance::Execute(const String& declaration, const VariantVector& parameters)
{
    ScriptFile* file = scriptFile_.Get();
    if (!scriptObject_ || !file)
        return false;
    asIScriptFunction* method = file->GetMethod(scriptObject_, declaration);
    if (!method)
    {
        Log::Write(LOG_ERROR, "Method " + declaration + " not found in class " + className_);
        return false;
    }
    return Call(method, parameters);
}

bool ScriptInstance::Execute(asIScriptFunction* method, const VariantVector& parameters)
{
    return Call(method, parameters);
}

void ScriptInstance::DelayedExecute(float delay, bool repeat, const String& declaration,
                                    const VariantVector& parameters)
{
    if (!scriptObject_)
        return;
    DelayedCall call;
    call.period_ = call.delay_ = delay > 0.0f ? delay : 0.0f;
    call.repeat_ = repeat;
    call.declaration_ = declaration;
    call.parameters_ = parameters;
    call.id_ = nextDelayedCallId_++;
    delayedCalls_.Push(call);
    if (!subscribed_)
        UpdateEventSubscription();
}

void ScriptInstance::ClearDelayedExecute(const String& declaration)
{
    if (declaration.Empty())
    {
        delayedCalls_.Clear();
        return;
    }
    for (unsigned i = delayedCalls_.Size(); i-- > 0;)
    {
        if (delayedCalls_[i].declaration_ == declaration)
            delayedCalls_.Erase(i);
    }
}

void ScriptInstance::HandleSceneUpdate(StringHash, VariantMap& eventData)
{
    if (!scriptObject_)
        return;
    SharedPtr<ScriptInstance> keep(Refs() ? this : nullptr);
    asIScriptObject* object = scriptObject_;
    float timeStep = ReadSceneTimeStep(eventData);

    // Only the calls present now take part (one queued by a call waits for the next update, else a call queuing
    // itself without delay would run on and on); calls stay in queuing order, so a call is found again by its id.
    unsigned idLimit = nextDelayedCallId_;
    unsigned i = 0;
    while (scriptObject_ == object && i < delayedCalls_.Size() && delayedCalls_[i].id_ < idLimit)
    {
        DelayedCall& call = delayedCalls_[i];
        call.delay_ -= timeStep;
        if (call.delay_ > 0.0f)
        {
            ++i;
            continue;
        }
        unsigned id = call.id_;
        bool repeat = call.repeat_;
        if (repeat)
            call.delay_ += call.period_;
        // The list may change while the method runs: the call is copied out and found again by its id.
        String declaration = call.declaration_;
        VariantVector parameters = call.parameters_;
        Execute(declaration, parameters);
        unsigned at = 0;
        while (at < delayedCalls_.Size() && delayedCalls_[at].id_ < id)
            ++at;
        if (at < delayedCalls_.Size() && delayedCalls_[at].id_ == id)
        {
            if (repeat)
                ++at;
            else
                delayedCalls_.Erase(at);
        }
        i = at;
    }
    if (scriptObject_ != object)
        return;

    if (asIScriptFunction* delayedStart = methods_[METHOD_DELAYEDSTART])
    {
        methods_[METHOD_DELAYEDSTART] = nullptr;
        Call(delayedStart, VariantVector());
        if (scriptObject_ != object)
            return;
    }
    if (methods_[METHOD_UPDATE])
    {
        timeStepArgument_.Resize(1);
        timeStepArgument_[0] = timeStep;
        Call(methods_[METHOD_UPDATE], timeStepArgument_);
    }
}

void ScriptInstance::HandleScenePostUpdate(StringHash, VariantMap& eventData)
{
    if (!scriptObject_ || !methods_[METHOD_POSTUPDATE])
        return;
    timeStepArgument_.Resize(1);
    timeStepArgument_[0] = eventData[ScenePostUpdate::P_TIMESTEP];
    Call(methods_[METHOD_POSTUPDATE], timeStepArgument_);
}

asIScriptFunction* ScriptInstance::FindHandlerMethod(const String& handlerName)
{
    ScriptFile* file = scriptFile_.Get();
    if (!file)
        return nullptr;
    asIScriptFunction* method = file->GetMethod(scriptObject_, "void " + handlerName + "(StringHash, VariantMap&)");
    if (!method)
        method = file->GetMethod(scriptObject_, handlerName);
    if (!method)
        Log::Write(LOG_ERROR, "Event handler method " + handlerName + " not found in " + file->GetName());
    return method;
}

void ScriptInstance::AddEventHandler(StringHash eventType, const String& handlerName)
{
    if (!scriptObject_)
        return;
    if (asIScriptFunction* method = FindHandlerMethod(handlerName))
        SubscribeToEvent(eventType, new EventHandlerImpl<ScriptInstance>(this, &ScriptInstance::HandleScriptEvent,
                                                                         method));
}

void ScriptInstance::AddEventHandler(Object* sender, StringHash eventType, const String& handlerName)
{
    if (!scriptObject_)
        return;
    if (!sender)
    {
        Log::Write(LOG_ERROR,
                   "Null event sender for event " + eventType.ToString() + ", handler " + handlerName);
        return;
    }
    if (asIScriptFunction* method = FindHandlerMethod(handlerName))
        SubscribeToEvent(sender, eventType,
                         new EventHandlerImpl<ScriptInstance>(this, &ScriptInstance::HandleScriptEvent, method));
}

void ScriptInstance::RemoveEventHandler(StringHash eventType)
{
    UnsubscribeFromEvent(eventType);
}

void ScriptInstance::RemoveEventHandler(Object* sender, StringHash eventType)
{
    UnsubscribeFromEvent(sender, eventType);
}

void ScriptInstance::RemoveEventHandlers(Object* sender)
{
    UnsubscribeFromEvents(sender);
}

void ScriptInstance::RemoveEventHandlers()
{
    UnsubscribeFromAllEventsExcept(PODVector<StringHash>(), true);
}

void ScriptInstance::RemoveEventHandlersExcept(const PODVector<StringHash>& exceptions)
{
    UnsubscribeFromAllEventsExcept(exceptions, true);
}

bool ScriptInstance::HasEventHandler(StringHash eventType) const
{
    return HasSubscribedToEvent(eventType);
}

bool ScriptInstance::HasEventHandler(Object* sender, StringHash eventType) const
{
    return HasSubscribedToEvent(sender, eventType);
}

void ScriptInstance::HandleScriptEvent(StringHash eventType, VariantMap& eventData)
{
    if (!IsEnabledEffective() || !scriptFile_.Get() || !scriptObject_)
        return;
    EventHandler* handler = GetEventHandler();
    asIScriptFunction* method = handler ? static_cast<asIScriptFunction*>(handler->GetUserData()) : nullptr;
    if (!method)
        return;
    handlerArguments_.Clear();
    if (method->GetParamCount())
    {
        handlerArguments_.Push(Variant(static_cast<void*>(&eventType)));
        handlerArguments_.Push(Variant(static_cast<void*>(&eventData)));
    }
    // A handler that raises the same event again refills the arguments: this call keeps its own.
    VariantVector arguments = handlerArguments_;
    Call(method, arguments);
}

void ScriptInstance::HandleScriptFileReload(StringHash, VariantMap&)
{
    StoreScriptAttributes();
    ReleaseObject();
}

void ScriptInstance::HandleScriptFileReloadFinished(StringHash, VariantMap&)
{
    if (className_.Empty())
        return;
    CreateObject();
    RestoreScriptAttributes();
}

bool ScriptInstance::IsA(const String& className) const
{
    if (className == className_)
        return true;
    if (!scriptObject_)
        return false;
    for (asITypeInfo* type = scriptObject_->GetObjectType()->GetBaseType(); type; type = type->GetBaseType())
    {
        if (className == type->GetName())
            return true;
    }
    return false;
}

bool ScriptInstance::HasMethod(const String& declaration) const
{
    ScriptFile* file = scriptFile_.Get();
    return file && scriptObject_ && file->GetMethod(scriptObject_, declaration);
}

ScriptFile* ScriptInstance::GetScriptFile() const
{
    return scriptFile_.Get();
}

}
