// Script instances in a real scene: the order of the calls the scene drives, the subscriptions each class needs,
// delayed method calls, class and file changes, reloads, IsA, handler methods, the context accessors seen from
// inside the methods, and methods that remove their own node or component.
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Core/Thread.h"
#include "Rudi3R/IO/FileSystem.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/ResourceCache.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneEvents.h"
#include "Rudi3R/scripting/Script.h"
#include "Rudi3R/scripting/ScriptContextAccess.h"
#include "Rudi3R/scripting/ScriptFile.h"
#include "Rudi3R/scripting/ScriptInstance.h"

#include <angelscript.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace Rudi3R;

namespace
{

std::vector<std::string> trace;

void Trace(const String& text)
{
    trace.push_back(text.CString());
}

void TraceStep(const String& text, float step)
{
    trace.push_back(std::string(text.CString()) + " " + std::to_string(step).substr(0, 4));
}

/// What the accessors answered inside one script call.
struct Probe
{
    ScriptInstance* instance;
    Node* node;
    Scene* scene;
    ScriptEventListener* listener;
    Object* listenerObject;
};
std::vector<Probe> probes;

void ProbeAccessors()
{
    probes.push_back({GetScriptContextInstance(), GetScriptContextNode(), GetScriptContextScene(),
                      GetScriptContextEventListener(), GetScriptContextEventListenerObject()});
}

void Queue(float delay, bool repeat, const String& declaration)
{
    if (ScriptInstance* instance = GetScriptContextInstance())
        instance->DelayedExecute(delay, repeat, declaration);
}

void RemoveMyNode()
{
    if (Node* node = GetScriptContextNode())
        node->Remove();
}

void RemoveMe()
{
    if (ScriptInstance* instance = GetScriptContextInstance())
        instance->Remove();
}

void ChangeMyClass(const String& name)
{
    if (ScriptInstance* instance = GetScriptContextInstance())
        instance->SetClassName(name);
}

const char* LIFE = "class Life : ScriptObject {\n"
                   "  void Start() { Trace(\"Start\"); Queue(0.5f, true, \"Tick\"); }\n"
                   "  void Stop() { Trace(\"Stop\"); }\n"
                   "  void DelayedStart() { Trace(\"DelayedStart\"); }\n"
                   "  void Update(float step) { TraceStep(\"Update\", step); }\n"
                   "  void PostUpdate(float step) { TraceStep(\"PostUpdate\", step); }\n"
                   "  void Tick() { Trace(\"Tick\"); }\n"
                   "}\n"
                   "class OnlyDelayed : ScriptObject { void DelayedStart() { Trace(\"DelayedStart\"); } }\n"
                   "class Idle : ScriptObject { void Later() { Trace(\"Later\"); } }\n"
                   "class Echo : ScriptObject {\n"
                   "  void Again() { Trace(\"Again\"); Queue(0.0f, false, \"Again\"); }\n"
                   "  void Once() { Trace(\"Once\"); }\n"
                   "}\n"
                   "class Moved : ScriptObject {\n"
                   "  void Start() { Trace(\"Start\"); }\n"
                   "  void TransformChanged() { Trace(\"TransformChanged\"); }\n"
                   "}\n"
                   "interface Shape {}\n"
                   "class Base : ScriptObject {}\n"
                   "class Derived : Base, Shape {}\n"
                   "void GlobalProbe() { ProbeAccessors(); }\n"
                   "class Prober : ScriptObject {\n"
                   "  void Start() { ProbeAccessors(); GlobalProbe(); }\n"
                   "  void Look() { ProbeAccessors(); }\n"
                   "}\n"
                   "class Suicidal : ScriptObject {\n"
                   "  int n = 0;\n"
                   "  void Update(float) { n += 1; RemoveMyNode(); n += 1; Trace(\"after \" + n); }\n"
                   "  void Stop() { Trace(\"Stop\"); }\n"
                   "}\n"
                   "class Quitter : ScriptObject {\n"
                   "  void Update(float) { RemoveMe(); Trace(\"after\"); }\n"
                   "  void Stop() { Trace(\"Stop\"); }\n"
                   "}\n"
                   "class Changer : ScriptObject {\n"
                   "  void Update(float) { ChangeMyClass(\"Idle\"); Trace(\"after\"); }\n"
                   "  void Stop() { Trace(\"Stop\"); ChangeMyClass(\"Base\"); }\n"
                   "}\n"
                   "class Listener : ScriptObject {\n"
                   "  void Start() { }\n"
                   "  void Full(StringHash type, VariantMap& data) { Trace(\"Full\"); }\n"
                   "  void Bare() { Trace(\"Bare\"); }\n"
                   "}\n";

/// The lines the log writes at error or warning level, without their level.
class Problems : public Object
{
    RUDI3R_OBJECT(Problems, Object)

public:
    explicit Problems(Context* context) : Object(context)
    {
        SubscribeToEvent(E_LOGMESSAGE, RUDI3R_HANDLER(Problems, HandleLogMessage));
    }
    std::vector<std::string> Take() { return std::move(lines_); }

private:
    void HandleLogMessage(StringHash, VariantMap& eventData)
    {
        int level = eventData[LogMessage::P_LEVEL].GetInt();
        if (level == LOG_ERROR || level == LOG_WARNING)
            lines_.push_back(eventData[LogMessage::P_MESSAGE].GetString().CString());
    }
    std::vector<std::string> lines_;
};

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

}

class ScriptInstanceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Thread::SetMainThread();
        trace.clear();
        probes.clear();
        char pattern[] = "/tmp/rudi3r_script_instance_XXXXXX";
        dir_ = mkdtemp(pattern);
        context_ = new Context();
        Log* log = new Log(context_.Get());
        context_->RegisterSubsystem(log);
        log->SetLevel(LOG_DEBUG);
        log->SetQuiet(true);
        problems_ = new Problems(context_.Get());
        context_->RegisterSubsystem(new FileSystem(context_.Get()));
        cache_ = new ResourceCache(context_.Get());
        context_->RegisterSubsystem(cache_);
        ASSERT_TRUE(cache_->AddResourceDir(dir_.c_str(), 0));
        script_ = new Script(context_.Get());
        context_->RegisterSubsystem(script_);
        asIScriptEngine* engine = script_->GetScriptEngine();
        ASSERT_GE(engine->RegisterGlobalFunction("void Trace(const String&in)", asFUNCTION(Trace), asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void TraceStep(const String&in, float)", asFUNCTION(TraceStep),
                                                 asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void ProbeAccessors()", asFUNCTION(ProbeAccessors), asCALL_CDECL),
                  0);
        ASSERT_GE(engine->RegisterGlobalFunction("void Queue(float, bool, const String&in)", asFUNCTION(Queue),
                                                 asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void RemoveMyNode()", asFUNCTION(RemoveMyNode), asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void RemoveMe()", asFUNCTION(RemoveMe), asCALL_CDECL), 0);
        ASSERT_GE(engine->RegisterGlobalFunction("void ChangeMyClass(const String&in)", asFUNCTION(ChangeMyClass),
                                                 asCALL_CDECL), 0);
        std::ofstream(dir_ + "/Life.as") << LIFE;
        file_ = cache_->GetResource<ScriptFile>("Life.as");
        ASSERT_TRUE(file_ && file_->IsCompiled());
        scene_ = new Scene(context_.Get());
        defaultScene_ = new Scene(context_.Get());
        script_->SetDefaultScene(defaultScene_);
        node_ = scene_->CreateChild("Holder");
    }
    void TearDown() override
    {
        scene_.Reset();
        defaultScene_.Reset();
        problems_.Reset();
        context_.Reset();
        ASSERT_EQ(0, system(("rm -rf " + dir_).c_str()));
    }
    ScriptInstance* Attach(const char* className, Node* node = nullptr)
    {
        ScriptInstance* instance = (node ? node : node_.Get())->CreateComponent<ScriptInstance>();
        EXPECT_TRUE(instance->CreateObject(file_, className)) << className;
        return instance;
    }
    /// Scene updates at a fixed step.
    void Frames(int count, float step = 0.25f)
    {
        for (int i = 0; i < count; ++i)
        {
            trace.push_back("frame " + std::to_string(i + 1));
            scene_->Update(step);
        }
    }

    std::string dir_;
    SharedPtr<Context> context_;
    SharedPtr<Problems> problems_;
    ResourceCache* cache_;
    Script* script_;
    ScriptFile* file_;
    SharedPtr<Scene> scene_;
    SharedPtr<Scene> defaultScene_;
    WeakPtr<Node> node_;
};

TEST_F(ScriptInstanceTest, TheSceneDrivesStartDelayedCallsDelayedStartUpdateAndPostUpdateInOrder)
{
    ScriptInstance* instance = Attach("Life");
    EXPECT_EQ(trace, std::vector<std::string>{"Start"});
    trace.clear();
    Frames(4);
    // The repeating call with period 0.5 is due at exactly 0 on frame 2, then again on frame 4.
    std::vector<std::string> expected = {"frame 1", "DelayedStart", "Update 0.25", "PostUpdate 0.25",
                                         "frame 2", "Tick", "Update 0.25", "PostUpdate 0.25",
                                         "frame 3", "Update 0.25", "PostUpdate 0.25",
                                         "frame 4", "Tick", "Update 0.25", "PostUpdate 0.25"};
    EXPECT_EQ(trace, expected);

    // Disabled, the frame runs nothing and the delayed call does not advance; DelayedStart does not come back.
    trace.clear();
    instance->SetEnabled(false);
    EXPECT_FALSE(instance->IsSubscribedToUpdate());
    Frames(1);
    instance->SetEnabled(true);
    Frames(2);
    expected = {"frame 1", "frame 1", "Update 0.25", "PostUpdate 0.25", "frame 2", "Tick", "Update 0.25",
                "PostUpdate 0.25"};
    EXPECT_EQ(trace, expected);

    trace.clear();
    node_->RemoveComponent(instance);
    EXPECT_EQ(trace, std::vector<std::string>{"Stop"});
}

TEST_F(ScriptInstanceTest, TheUpdateSubscriptionIsMadeOnlyWhenTheClassOrAQueuedCallNeedsIt)
{
    ScriptInstance* delayedOnly = Attach("OnlyDelayed");
    EXPECT_TRUE(delayedOnly->IsSubscribedToUpdate());
    ScriptInstance* idle = Attach("Idle");
    EXPECT_FALSE(idle->IsSubscribedToUpdate());
    idle->DelayedExecute(-1.0f, false, "Later");
    EXPECT_TRUE(idle->IsSubscribedToUpdate());
    Frames(2);
    EXPECT_EQ(trace, (std::vector<std::string>{"frame 1", "DelayedStart", "Later", "frame 2"}));
    // The subscriptions stay after DelayedStart ran and the one-shot call went.
    EXPECT_TRUE(delayedOnly->IsSubscribedToUpdate());
    EXPECT_TRUE(idle->IsSubscribedToUpdate());
    EXPECT_TRUE(idle->GetDelayedCalls().Empty());

    // Leaving the scene drops the subscriptions; entering one makes those the object still needs.
    ScriptInstance* life = Attach("Life");
    SharedPtr<Node> holder(node_.Get());
    holder->Remove();
    EXPECT_FALSE(delayedOnly->IsSubscribedToUpdate());
    EXPECT_FALSE(life->IsSubscribedToUpdate());
    EXPECT_FALSE(life->HasEventHandler(E_SCENEPOSTUPDATE));
    problems_->Take();
    scene_->AddChild(holder);
    EXPECT_TRUE(life->IsSubscribedToUpdate());
    EXPECT_TRUE(life->HasEventHandler(scene_, E_SCENEPOSTUPDATE));
    EXPECT_FALSE(delayedOnly->IsSubscribedToUpdate());
}

TEST_F(ScriptInstanceTest, ACallQueuedByADueCallWaitsForTheNextUpdate)
{
    ScriptInstance* echo = Attach("Echo");
    echo->DelayedExecute(0.0f, false, "Again");
    echo->DelayedExecute(0.0f, false, "Once");
    echo->DelayedExecute(0.0f, true, "Later");
    echo->ClearDelayedExecute("Later");
    Frames(2);
    EXPECT_EQ(trace, (std::vector<std::string>{"frame 1", "Again", "Once", "frame 2", "Again"}));
    EXPECT_EQ(echo->GetDelayedCalls().Size(), 1u);
    echo->ClearDelayedExecute();
    EXPECT_TRUE(echo->GetDelayedCalls().Empty());
}

// A script that schedules without end, or a saved scene claiming more calls than a script may hold, stops at the
// bound: the list, and each frame's pass over it, stay finite.
TEST_F(ScriptInstanceTest, DelayedCallsStopAtTheirBoundScheduledOrLoaded)
{
    ScriptInstance* echo = Attach("Echo");
    ScriptFile* file = echo->GetScriptFile();
    for (unsigned i = 0; i < MAX_DELAYED_CALLS + 3; ++i)
    {
        echo->DelayedExecute(1.0f, false, "Once");
        file->DelayedExecute(1.0f, false, "Once");
    }
    EXPECT_EQ(echo->GetDelayedCalls().Size(), MAX_DELAYED_CALLS);
    EXPECT_EQ(file->GetDelayedCalls().Size(), MAX_DELAYED_CALLS);
    file->ClearDelayedExecute();

    // What a full list saves loads again whole; one call more is refused whole.
    PODVector<unsigned char> full = echo->GetDelayedCallsAttr();
    echo->ClearDelayedExecute();
    echo->SetDelayedCallsAttr(full);
    EXPECT_EQ(echo->GetDelayedCalls().Size(), MAX_DELAYED_CALLS);
    VectorBuffer over;
    over.WriteVLE(MAX_DELAYED_CALLS + 1);
    for (unsigned i = 0; i <= MAX_DELAYED_CALLS; ++i)
    {
        over.WriteFloat(1.0f);
        over.WriteFloat(1.0f);
        over.WriteUByte(0);
        over.WriteString("Once");
        over.WriteVLE(0);
    }
    echo->SetDelayedCallsAttr(over.GetBuffer());
    EXPECT_TRUE(echo->GetDelayedCalls().Empty());
}

TEST_F(ScriptInstanceTest, ClassAndFileChangesReleaseAndRecreateTheObject)
{
    ScriptInstance* instance = Attach("Life");
    asIScriptObject* first = instance->GetScriptObject();
    EXPECT_EQ(first->GetUserData(0), instance);
    trace.clear();
    instance->SetClassName("Life");
    EXPECT_EQ(instance->GetScriptObject(), first);
    EXPECT_TRUE(trace.empty());
    // The same file and class made fresh: Stop on the old object, Start on the new.
    EXPECT_TRUE(instance->CreateObject(file_, "Life"));
    EXPECT_EQ(trace, (std::vector<std::string>{"Stop", "Start"}));
    EXPECT_EQ(instance->GetDelayedCalls().Size(), 1u);

    // A class that cannot be made leaves the component empty; the same name again retries.
    instance->SetClassName("Shape");
    EXPECT_EQ(instance->GetScriptObject(), nullptr);
    EXPECT_TRUE(Contains(problems_->Take(), "Failed to create object of class Shape from Life.as"));
    instance->SetClassName("Missing");
    EXPECT_TRUE(Contains(problems_->Take(), "Failed to create object of class Missing from Life.as"));
    EXPECT_EQ(instance->GetMethod(METHOD_START), nullptr);
    EXPECT_FALSE(instance->Execute("Tick"));
    instance->SetClassName("Idle");
    EXPECT_TRUE(instance->HasMethod("Later"));
    EXPECT_FALSE(instance->Execute("Nothing"));
    EXPECT_TRUE(Contains(problems_->Take(), "Method Nothing not found in class Idle"));
}

TEST_F(ScriptInstanceTest, IsAGoesByTheClassNameAndItsScriptBasesButNotInterfaces)
{
    ScriptInstance* instance = Attach("Derived");
    struct
    {
        const char* name;
        bool is;
    } cases[] = {{"Derived", true}, {"Base", true}, {"Shape", false}, {"ScriptObject", false}, {"derived", false}};
    for (const auto& c : cases)
        EXPECT_EQ(instance->IsA(c.name), c.is) << c.name;
    // Without an object only the stored class name counts.
    instance->SetClassName("Nowhere");
    problems_->Take();
    EXPECT_TRUE(instance->IsA("Nowhere"));
    EXPECT_FALSE(instance->IsA("Base"));
}

TEST_F(ScriptInstanceTest, TransformChangedComesBeforeStartOnADirtyNodeAndOnEveryMove)
{
    node_->SetPosition(Vector3(1.0f, 2.0f, 3.0f));
    ASSERT_TRUE(node_->IsDirty());
    Attach("Moved");
    EXPECT_EQ(trace, (std::vector<std::string>{"TransformChanged", "Start"}));
    trace.clear();
    node_->GetWorldPosition();
    node_->SetPosition(Vector3(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(trace, std::vector<std::string>{"TransformChanged"});
}

TEST_F(ScriptInstanceTest, AccessorsAnswerFromTheTopOfTheCallStack)
{
    ScriptInstance* instance = Attach("Prober");
    ASSERT_EQ(probes.size(), 2u);
    // Inside the method: the instance, its node and its scene, the instance as listener.
    EXPECT_EQ(probes[0].instance, instance);
    EXPECT_EQ(probes[0].node, node_.Get());
    EXPECT_EQ(probes[0].scene, scene_.Get());
    EXPECT_EQ(probes[0].listener, static_cast<ScriptEventListener*>(instance));
    EXPECT_EQ(probes[0].listenerObject, static_cast<Object*>(instance));
    // A global function it calls: no instance, no node, the default scene, the file.
    EXPECT_EQ(probes[1].instance, nullptr);
    EXPECT_EQ(probes[1].node, nullptr);
    EXPECT_EQ(probes[1].scene, defaultScene_.Get());
    EXPECT_EQ(probes[1].listener, static_cast<ScriptEventListener*>(file_));
    EXPECT_EQ(probes[1].listenerObject, static_cast<Object*>(file_));

    // A node in no scene: the node as attached, the default scene.
    SharedPtr<Node> loose(new Node(context_.Get()));
    ScriptInstance* detached = loose->CreateComponent<ScriptInstance>();
    detached->CreateObject(file_, "Prober");
    EXPECT_TRUE(Contains(problems_->Take(),
                         "Node is detached from scene, can not subscribe script object to update events"));
    ASSERT_EQ(probes.size(), 4u);
    EXPECT_EQ(probes[2].node, loose.Get());
    EXPECT_EQ(probes[2].scene, defaultScene_.Get());

    // An object the script made itself, outside any instance.
    asIScriptObject* own = file_->CreateObject("Prober");
    probes.clear();
    file_->Execute(own, "Look");
    own->Release();
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].instance, nullptr);
    EXPECT_EQ(probes[0].listener, static_cast<ScriptEventListener*>(file_));

    // No script running.
    EXPECT_EQ(GetScriptContext(), nullptr);
    EXPECT_EQ(GetScriptContextInstance(), nullptr);
    EXPECT_EQ(GetScriptContextNode(), nullptr);
    EXPECT_EQ(GetScriptContextScene(), nullptr);
    EXPECT_EQ(GetScriptContextEventListener(), nullptr);
    EXPECT_EQ(GetScriptContextEventListenerObject(), nullptr);
}

TEST_F(ScriptInstanceTest, AMethodThatRemovesItsNodeOrComponentOrClassEndsCleanly)
{
    Node* second = scene_->CreateChild("Second");
    Node* third = scene_->CreateChild("Third");
    Attach("Suicidal");
    Attach("Quitter", second);
    ScriptInstance* changer = Attach("Changer", third);
    Frames(1);
    EXPECT_EQ(node_.Get(), nullptr);
    EXPECT_EQ(second->GetNumComponents(), 0u);
    // Each method went on to its end; Stop ran once per object (for a removed component once it went).
    EXPECT_EQ(trace, (std::vector<std::string>{"frame 1", "after 2", "Stop", "after", "Stop", "Stop", "after"}));
    // The class Stop asked for was made and released again for the one asked first.
    EXPECT_EQ(changer->GetClassName(), "Idle");
    EXPECT_TRUE(changer->IsA("Idle"));
    EXPECT_NE(changer->GetScriptObject(), nullptr);
    Frames(1);
}

TEST_F(ScriptInstanceTest, HandlerMethodsRunOnTheObjectWhileTheComponentIsEnabled)
{
    ScriptInstance* instance = Attach("Listener");
    StringHash full("Custom"), bare("Other");
    instance->AddEventHandler(full, "Full");
    instance->AddEventHandler(bare, "Bare");
    instance->AddEventHandler(bare, "Missing");
    EXPECT_TRUE(Contains(problems_->Take(), "Event handler method Missing not found in Life.as"));
    instance->AddEventHandler(nullptr, bare, "Bare");
    EXPECT_TRUE(Contains(problems_->Take(), "Null event sender for event"));
    VariantMap data;
    scene_->SendEvent(full, data);
    scene_->SendEvent(bare, data);
    instance->SetEnabled(false);
    scene_->SendEvent(full, data);
    instance->SetEnabled(true);
    EXPECT_EQ(trace, (std::vector<std::string>{"Full", "Bare"}));
    instance->RemoveEventHandlers();
    EXPECT_FALSE(instance->HasEventHandler(full));
    // The reload subscriptions are the component's own and stay.
    EXPECT_TRUE(instance->HasEventHandler(file_, E_RELOADSTARTED));
}

TEST_F(ScriptInstanceTest, AReloadReleasesTheObjectAndMakesANewOneWithoutItsDelayedCalls)
{
    ScriptInstance* instance = Attach("Life");
    asIScriptObject* before = instance->GetScriptObject();
    trace.clear();
    VariantMap data;
    file_->SendEvent(E_RELOADSTARTED, data);
    EXPECT_EQ(instance->GetScriptObject(), nullptr);
    EXPECT_TRUE(instance->GetDelayedCalls().Empty());
    EXPECT_TRUE(instance->IsA("Life"));
    file_->SendEvent(E_RELOADFINISHED, data);
    ASSERT_NE(instance->GetScriptObject(), nullptr);
    EXPECT_EQ(trace, (std::vector<std::string>{"Stop", "Start"}));
    EXPECT_EQ(instance->GetScriptObject()->GetUserData(0), instance);
    (void)before;
}
