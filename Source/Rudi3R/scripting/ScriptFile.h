#pragma once

// A script file: the resource that holds one compiled script module (named after the resource), loaded from source
// text with its top-level "#include" directives, or from byte code marked "ASBC". Once compiled it looks up and runs
// its functions and the methods of its script objects with Variant arguments, creates script objects of its
// classes, delivers engine events to the handlers its scripts name, and runs their delayed calls on "Update".
//
// Lives on the thread that owns the engine context (the mask renderer's); the module is created and discarded under
// the script subsystem's module lock, nothing else is locked. Shared by reference count between the resource cache
// and its users; holds the script subsystem strongly, so the engine outlives every file.
//
// Outside input is bounded: byte code loads only from the subsystem's trusted byte-code folders (the library does
// not check byte code, so crafted byte code could corrupt memory), an include may not name an absolute path, a
// ".." or a backslash (it is reported as missing), a byte-code stream that ends early fails the load, and an
// argument whose Variant does not hold the declared parameter's type refuses the call.

#include "Rudi3R/Container/ArrayPtr.h"
#include "Rudi3R/Container/HashSet.h"
#include "Rudi3R/Resource/Resource.h"
#include "Rudi3R/scripting/ScriptEventListener.h"

#include <angelscript.h>

namespace Rudi3R
{

class Script;
class ScriptFile;

/// Who supplies the arguments of a call. Pointers held by VoidPtr Variants carry no type, so only the engine's own
/// callers (event delivery, stored script data) may pass them; arguments a script built never pass one.
enum ScriptCallOrigin
{
    CALL_FROM_SCRIPT = 0,
    CALL_FROM_ENGINE,
};

/// Writes the byte code the module produces to an engine stream.
class ByteCodeSerializer : public asIBinaryStream
{
public:
    explicit ByteCodeSerializer(Serializer& dest) : dest_(dest) {}

    int Read(void* ptr, asUINT size) override;
    /// Negative when the stream took fewer bytes.
    int Write(const void* ptr, asUINT size) override;

private:

    Serializer& dest_;
};

/// Hands the module byte code from an engine stream.
class ByteCodeDeserializer : public asIBinaryStream
{
public:
    explicit ByteCodeDeserializer(Deserializer& source) : source_(source) {}

    /// Negative when the stream ends before size bytes, so a cut byte-code file fails to load.
    int Read(void* ptr, asUINT size) override;
    int Write(const void* ptr, asUINT size) override;

private:
    Deserializer& source_;
};

/// The receiver of a script file's event subscriptions for one script object, or for the file's global functions
/// (no object). Holds the object's weak-reference flag, not the object: a handler of an object the script released
/// is never called, and the invoker goes.
class ScriptEventInvoker : public Object
{
    RUDI3R_OBJECT(ScriptEventInvoker, Object)

public:
    ScriptEventInvoker(ScriptFile* file, asIScriptObject* object);
    ~ScriptEventInvoker() override;

    /// True without an object, else while the object lives.
    bool IsObjectAlive() const;
    /// Runs the handler function carried by the invoked subscription, with the event type and data when it takes
    /// parameters.
    void HandleScriptEvent(StringHash eventType, VariantMap& eventData);
    /// Notes a subscription, for knowing when none is left.
    void NoteSubscription(Object* sender, StringHash eventType);
    /// Whether a subscription noted is still in place.
    bool HasSubscriptions();

    asIScriptObject* GetObject() const { return object_; }

private:
    ScriptFile* file_;
    asILockableSharedBool* weakRefFlag_;
    asIScriptObject* object_;
    /// (sender, event type) of the subscriptions made; a null sender for any sender.
    PODVector<Pair<Object*, StringHash>> subscriptions_;
    /// The two pointer arguments of a handler, refilled each delivery (read before the handler runs).
    VariantVector arguments_;
};

class ScriptFile : public Resource, public ScriptEventListener
{
    RUDI3R_OBJECT(ScriptFile, Resource)

public:
    explicit ScriptFile(Context* context);
    ~ScriptFile() override;
    /// The object factory, without a category.
    static void RegisterObject(Context* context);

    /// Releases the module, makes a fresh one and adds the source with its includes, or keeps byte code for EndLoad.
    bool BeginLoad(Deserializer& source) override;
    /// Builds the module, or loads the byte code kept by BeginLoad.
    bool EndLoad() override;
    /// "ASBC", then the module's byte code without debug information; false when not compiled.
    bool SaveByteCode(Serializer& dest);

    /// The function of that declaration (a bare name means "void name()"); every lookup, a miss too, is asked of
    /// the module once.
    asIScriptFunction* GetFunction(const String& declaration);
    /// The object's method of that declaration (a base class declaration finds the override), once per class.
    asIScriptFunction* GetMethod(asIScriptObject* object, const String& declaration);

    /// Runs a function at the subsystem's current nesting level. True when it ran, also when it ended in a script
    /// exception or was aborted; false when it was not found, could not be prepared, an argument was refused, or
    /// the nesting limit is reached.
    bool Execute(const String& declaration, const VariantVector& parameters = VariantVector(), bool unprepare = true,
                 ScriptCallOrigin origin = CALL_FROM_SCRIPT);
    bool Execute(asIScriptFunction* function, const VariantVector& parameters = VariantVector(), bool unprepare = true,
                 ScriptCallOrigin origin = CALL_FROM_SCRIPT);
    bool Execute(asIScriptObject* object, const String& declaration, const VariantVector& parameters = VariantVector(),
                 bool unprepare = true, ScriptCallOrigin origin = CALL_FROM_SCRIPT);
    bool Execute(asIScriptObject* object, asIScriptFunction* method, const VariantVector& parameters = VariantVector(),
                 bool unprepare = true, ScriptCallOrigin origin = CALL_FROM_SCRIPT);

    /// A new object of the class (or of the module's first class implementing the interface of that name), with
    /// one reference for the caller; null when there is none, the class is no "ScriptObject", or its factory fails.
    asIScriptObject* CreateObject(const String& className, bool useInterface = false);

    void AddEventHandler(StringHash eventType, const String& handlerName) override;
    void AddEventHandler(Object* sender, StringHash eventType, const String& handlerName) override;
    void RemoveEventHandler(StringHash eventType) override;
    void RemoveEventHandler(Object* sender, StringHash eventType) override;
    void RemoveEventHandlers(Object* sender) override;
    void RemoveEventHandlers() override;
    void RemoveEventHandlersExcept(const PODVector<StringHash>& exceptions) override;
    bool HasEventHandler(StringHash eventType) const override;
    bool HasEventHandler(Object* sender, StringHash eventType) const override;

    /// Schedules a call (a negative or NaN delay is 0) to run on "Update" once it is due, once or every delay.
    void DelayedExecute(float delay, bool repeat, const String& declaration,
                        const VariantVector& parameters = VariantVector());
    /// Removes every call scheduled with exactly that declaration text, or every call for an empty one.
    void ClearDelayedExecute(const String& declaration = String());
    /// Counts the calls down by "TimeStep" and runs those due; calls scheduled meanwhile wait for the next update.
    void HandleUpdate(StringHash eventType, VariantMap& eventData);
    /// Drops the invoker of that object (null: of the global functions), with its subscriptions.
    void CleanupEventInvoker(asIScriptObject* object);

    bool IsCompiled() const { return compiled_; }
    const Vector<DelayedCall>& GetDelayedCalls() const { return delayedCalls_; }
    unsigned GetNumEventInvokers() const { return eventInvokers_.Size(); }
    asIScriptModule* GetScriptModule() const { return scriptModule_; }
    Script* GetScriptSubsystem() const { return script_; }
    /// Entries of the function cache, misses included.
    unsigned GetNumCachedFunctions() const { return functions_.Size(); }
    /// Lookups the module (or a class) was asked, as opposed to those the caches answered.
    unsigned GetNumModuleLookups() const { return moduleLookups_; }

private:
    /// Runs the built module's global initialisers in a script-file context under the watchdog; false when one
    /// failed or was aborted (logged).
    bool InitGlobalVariables();
    /// Adds a source and, before it, the files its top-level include directives name (each once per load).
    bool AddScriptSection(asIScriptEngine* engine, Deserializer& source);
    /// Fills the context's arguments; false (logged) when one is refused.
    bool SetParameters(asIScriptContext* context, asIScriptFunction* function, const VariantVector& parameters,
                       ScriptCallOrigin origin);
    /// Prepares, fills and runs one call with the nesting level raised.
    bool Run(asIScriptObject* object, asIScriptFunction* function, const VariantVector& parameters, bool unprepare,
             ScriptCallOrigin origin);
    /// Forgets the module with its caches, delayed calls and invokers; the type cache goes under the module lock,
    /// then script garbage.
    void ReleaseModule();
    void AddEventHandlerInternal(asIScriptObject* receiver, Object* sender, StringHash eventType,
                                 const String& handlerName);
    /// The invoker of the running script's receiver; null with none or with no script running.
    ScriptEventInvoker* GetReceiverInvoker() const;
    /// Drops the invoker once it holds no subscription.
    void PruneEventInvoker(ScriptEventInvoker* invoker);

    SharedPtr<Script> script_;
    asIScriptModule* scriptModule_;
    bool compiled_;
    bool subscribed_;
    HashSet<String> includeFiles_;
    HashMap<asITypeInfo*, bool> validClasses_;
    HashMap<String, asIScriptFunction*> functions_;
    HashMap<asITypeInfo*, HashMap<String, asIScriptFunction*>> methods_;
    Vector<DelayedCall> delayedCalls_;
    unsigned nextDelayedCallId_;
    HashMap<asIScriptObject*, SharedPtr<ScriptEventInvoker>> eventInvokers_;
    SharedArrayPtr<unsigned char> byteCode_;
    unsigned byteCodeSize_;
    unsigned moduleLookups_;
};

/// The script file whose function the thread's running script context runs, or null (no context, or a module no
/// file owns).
ScriptFile* GetScriptContextFile();

/// Whether a script file name from script text (an include, a file a script names) may reach the resource cache:
/// not empty, not absolute, no ".." and no backslash (which the cache would turn into a separator).
bool IsSafeScriptFileName(const String& name);

}
