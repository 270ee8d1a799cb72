// The scene: IDs and their spaces, registries through moves within and between scenes, ID clashes, tags and
// variable names, the structural events in the order the operations send them, the update's five events with
// their values, cloning through the resolver, the node attribute table, animation target paths, and a component
// taken from another node.
#include "Rudi3R/Core/CoreEvents.h"
#include "Rudi3R/Resource/JSONValue.h"
#include "Rudi3R/Scene/Scene.h"
#include "log_capture.h"
#include "probe_component.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace Rudi3R;
using probe::Widget;

namespace
{

/// Every scene event of one scene as "Name param=value ...", pointers named by their node's name.
class SceneEventLog : public Object
{
    RUDI3R_OBJECT(SceneEventLog, Object)

public:
    explicit SceneEventLog(Context* context) : Object(context) {}
    // Each type gets its own handler object, and the scene is named as sender, so events of a
    // second scene stay out of the log even when a node moves there.
    void Listen(Scene* scene)
    {
        for (StringHash type : {E_NODEADDED, E_NODEREMOVED, E_COMPONENTADDED, E_COMPONENTREMOVED, E_NODENAMECHANGED,
                                E_NODEENABLEDCHANGED, E_NODETAGADDED, E_NODETAGREMOVED, E_COMPONENTENABLEDCHANGED,
                                E_NODECLONED, E_COMPONENTCLONED, E_SCENEUPDATE, E_ATTRIBUTEANIMATIONUPDATE,
                                E_SCENESUBSYSTEMUPDATE, E_UPDATESMOOTHING, E_SCENEPOSTUPDATE})
            SubscribeToEvent(scene, type, new EventHandlerImpl<SceneEventLog>(this, &SceneEventLog::Handle));
    }
    // Turns one event into one text line. The parameters are tried in the fixed order of the list,
    // not in the map's own order, so tests can compare whole strings.
    void Handle(StringHash eventType, VariantMap& eventData)
    {
        std::string line = EventNameRegistrar::GetEventName(eventType).CString();
        for (const char* param : {"Parent", "Node", "CloneNode", "Tag", "TimeStep", "Constant"})
        {
            // A parameter that the event does not carry is skipped, so a NodeAdded line shows no
            // Tag or TimeStep.
            VariantMap::ConstIterator i = eventData.Find(StringHash(param));
            if (i == eventData.End())
                continue;
            line += std::string(" ") + param + "=";
            if (i->second_.GetType() == VAR_PTR)
            {
                Node* node = dynamic_cast<Node*>(i->second_.GetPtr());
                // Name and ID are read while the event is being sent. A node that gets its name or
                // a new ID later appears here with the values it had at that moment.
                line += node ? std::string(node->GetName().CString()) + "#" + std::to_string(node->GetID()) : "?";
            }
            else
                line += i->second_.ToString().CString();
        }
        lines.push_back(line);
    }
    std::vector<std::string> lines;
};

class Smoothing : public Object
{
    RUDI3R_OBJECT(Smoothing, Object)

public:
    explicit Smoothing(Context* context) : Object(context) {}
    // Keeps the values of the latest event only; a further update overwrites them.
    void Handle(StringHash, VariantMap& data)
    {
        constant = data[UpdateSmoothing::P_CONSTANT].GetFloat();
        snap = data[UpdateSmoothing::P_SQUAREDSNAPTHRESHOLD].GetFloat();
    }
    float constant = 0, snap = 0;
};

class SceneTest : public ::testing::Test
{
protected:
    // The types are registered before the scene exists because tests create components by type
    // hash, which needs the context to know them. Listening starts last, so the log begins with
    // what a test itself does.
    SceneTest() : context(new Context())
    {
        RegisterSceneLibrary(context);
        Widget::RegisterObject(context);
        scene = new Scene(context);
        events = new SceneEventLog(context);
        events->Listen(scene);
    }

    // Declared first and so destroyed last: the event log and the scene go before the context they
    // were created with.
    SharedPtr<Context> context;
    SharedPtr<Scene> scene;
    SharedPtr<SceneEventLog> events;
};

}

TEST_F(SceneTest, IDsAndTheirSpaces)
{
    // The scene is a node too and takes ID 1 in its own registry, so the first replicated child
    // gets 2. ID 0 finds nothing.
    EXPECT_EQ(scene->GetID(), 1u);
    EXPECT_EQ(scene->GetNode(1), scene.Get());
    EXPECT_EQ(scene->GetNode(0), nullptr);
    Node* first = scene->CreateChild("first");
    EXPECT_EQ(first->GetID(), 2u);
    Node* local = scene->CreateChild("local", LOCAL);
    EXPECT_EQ(local->GetID(), FIRST_LOCAL_ID);
    // A replicated component on a local node is made local.
    Component* widget = local->CreateComponent(Widget::GetTypeStatic());
    // Nodes and components are counted apart: this widget and the node holding it both have
    // FIRST_LOCAL_ID without a clash.
    EXPECT_EQ(widget->GetID(), FIRST_LOCAL_ID);
    EXPECT_EQ(scene->GetComponent(FIRST_LOCAL_ID), widget);
    // A taken explicit ID is replaced by a free one.
    EXPECT_EQ(scene->CreateChild("again", REPLICATED, 2)->GetID(), 3u);

    // The counters wrap at the end of their spaces, skipping IDs in use.
    scene->SetAttribute("Next Replicated Node ID", Variant((int)LAST_REPLICATED_ID));
    EXPECT_EQ(scene->GetFreeNodeID(REPLICATED), LAST_REPLICATED_ID);
    // GetFreeNodeID moves the counter on but registers nothing. After the last ID the search
    // starts over at 1, passes the scene (1), "first" (2) and "again" (3), and stops at 4.
    EXPECT_EQ(scene->GetFreeNodeID(REPLICATED), 4u);
    scene->SetAttribute("Next Local Node ID", Variant((int)LAST_LOCAL_ID));
    EXPECT_EQ(scene->GetFreeNodeID(LOCAL), LAST_LOCAL_ID);
    // The wrapped local counter meets the node "local" on the first ID of its space and goes one
    // further.
    EXPECT_EQ(scene->GetFreeNodeID(LOCAL), FIRST_LOCAL_ID + 1);

    // Clears the replicated nodes and keeps the local ones.
    scene->Clear(true, false);
    EXPECT_EQ(scene->GetNode(2), nullptr);
    EXPECT_EQ(scene->GetNode(FIRST_LOCAL_ID), local);
    // The replicated counter starts again as well. Had it gone on from the 4 handed out above,
    // this node would get 5.
    EXPECT_EQ(scene->CreateChild("fresh")->GetID(), 2u);
}

TEST_F(SceneTest, StructuralEventsInOrder)
{
    Node* a = scene->CreateChild("a");
    Node* b = scene->CreateChild("b");
    Node* c = a->CreateChild("c");
    c->AddTags("x;y");
    // Drops the lines of the setup, so the comparison below sees only the tag change and the move.
    events->lines.clear();

    // SetTags removes the old tags before adding the new ones, so "y", which is in both sets, is
    // sent as removed and then as added.
    c->SetTags(StringVector{"y", "z"});
    // A move inside one scene keeps the node's ID, here 4. The removal names the old parent and is
    // sent before the addition names the new one.
    b->AddChild(c);
    EXPECT_EQ(c->GetID(), 4u);
    EXPECT_EQ(events->lines, (std::vector<std::string>{
                                 "NodeTagRemoved Node=c#4 Tag=x", "NodeTagRemoved Node=c#4 Tag=y",
                                 "NodeTagAdded Node=c#4 Tag=y", "NodeTagAdded Node=c#4 Tag=z",
                                 "NodeRemoved Parent=a#2 Node=c#4", "NodeAdded Parent=b#3 Node=c#4"}));
    PODVector<Node*> tagged;
    // The tag was stored as "z", so finding it as "Z" shows that the lookup ignores case.
    EXPECT_TRUE(scene->GetNodesWithTag(tagged, "Z"));
    EXPECT_EQ(tagged.Size(), 1u);
    EXPECT_FALSE(scene->GetNodesWithTag(tagged, "never"));

    events->lines.clear();
    scene->CreateChild("named");
    // The new node joins the scene before it is named, so NodeAdded shows an empty name and the
    // name follows as a separate event. The parent is the unnamed scene, hence "#1".
    EXPECT_EQ(events->lines, (std::vector<std::string>{"NodeAdded Parent=#1 Node=#5", "NodeNameChanged Node=named#5"}));

    // To another scene: removed from the first with its IDs reset, registered afresh in the second.
    SharedPtr<Scene> other(new Scene(context));
    Node* holder = other->CreateChild("holder");
    Component* widget = c->CreateComponent(Widget::GetTypeStatic());
    events->lines.clear();
    // The target scene has given 1 to itself and 2 to "holder", so the node changes from 4 to 3.
    // Its component is registered there along with it.
    holder->AddChild(c);
    EXPECT_EQ(events->lines, std::vector<std::string>{"NodeRemoved Parent=b#3 Node=c#4"});
    EXPECT_EQ(c->GetScene(), other.Get());
    EXPECT_EQ(c->GetID(), 3u);
    EXPECT_EQ(other->GetComponent(widget->GetID()), widget);
    EXPECT_EQ(scene->GetNode(4), nullptr);
    // A tag that was once used still answers true after its last node has left, with an empty
    // result. Only a tag the scene has never seen gives false, so callers must check the list and
    // not just the return value.
    EXPECT_TRUE(scene->GetNodesWithTag(tagged, "z"));
    EXPECT_TRUE(tagged.Empty());
}

TEST_F(SceneTest, AnIDClashKeepsTheNewcomer)
{
    Node* old = scene->CreateChild("old", REPLICATED, 5);
    // Outside a scene there is no registry to check against, so the node can take ID 5 although
    // "old" already has it. The clash arises only in AddChild.
    SharedPtr<Node> newcomer(new Node(context));
    newcomer->SetName("new");
    newcomer->SetID(5);
    LogCapture log;
    // AddChild keeps the ID the node brings along, unlike CreateChild, which replaces a taken ID
    // with a free one.
    scene->AddChild(newcomer);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARNING: Overwriting node with ID 5"});
    EXPECT_EQ(scene->GetNode(5), newcomer.Get());
    // The loser of the clash keeps its place as a child but has ID 0, so it can no longer be found
    // by ID.
    EXPECT_EQ(old->GetID(), 0u);
    EXPECT_EQ(old->GetParent(), scene.Get());
}

TEST_F(SceneTest, UpdateSendsItsFiveEvents)
{
    // The scale multiplies the incoming step before any event goes out: 0.1 * 2 = 0.2 in each
    // TimeStep below.
    scene->SetTimeScale(2.0f);
    VariantMap& data = scene->GetEventDataMap();
    data[Update::P_TIMESTEP] = 0.1f;
    // The scene handles E_UPDATE even when it sends the event itself, so the test needs no engine
    // to drive it.
    scene->SendEvent(E_UPDATE, data);
    ASSERT_EQ(events->lines.size(), 5u);
    EXPECT_EQ(events->lines[0], "SceneUpdate TimeStep=0.2");
    EXPECT_EQ(events->lines[1], "AttributeAnimationUpdate TimeStep=0.2");
    EXPECT_EQ(events->lines[2], "SceneSubsystemUpdate TimeStep=0.2");
    // Only the first 24 characters are compared, which ends just before "=" and the float. The
    // constant's value is checked in the next test.
    EXPECT_EQ(events->lines[3].substr(0, 24), "UpdateSmoothing Constant");
    EXPECT_EQ(events->lines[4], "ScenePostUpdate TimeStep=0.2");
    EXPECT_NEAR(scene->GetElapsedTime(), 0.2f, 1e-6f);

    // An Int step counts; a String one is 0; disabled updates send nothing.
    data = scene->GetEventDataMap();
    data[Update::P_TIMESTEP] = 1;
    scene->SendEvent(E_UPDATE, data);
    // The step of 1 is doubled by the time scale and added to the earlier 0.2, which gives 2.2.
    EXPECT_NEAR(scene->GetElapsedTime(), 2.2f, 1e-5f);
    scene->SetUpdateEnabled(false);
    events->lines.clear();
    scene->SendEvent(E_UPDATE, data);
    EXPECT_TRUE(events->lines.empty());

    scene->SetTimeScale(0.0f);
    scene->SetSnapThreshold(-2.0f);
    // The time scale is held at a small positive minimum and never becomes zero, while a negative
    // snap threshold is raised to exactly 0.
    EXPECT_EQ(scene->GetTimeScale(), 0.000001f);
    EXPECT_EQ(scene->GetSnapThreshold(), 0.0f);
}

TEST_F(SceneTest, SmoothingConstantOfTheUpdate)
{
    SharedPtr<Smoothing> smoothing(new Smoothing(context));
    smoothing->SubscribeToEvent(scene, E_UPDATESMOOTHING, new EventHandlerImpl<Smoothing>(smoothing, &Smoothing::Handle));
    scene->SetTimeScale(2.0f);
    scene->Update(0.1f);
    // The scaled step of 0.2 gives the exponent 10, that is 50 per second, so the constant is 1 -
    // 1/1024, about 0.999. With an unscaled step the exponent would be only 5.
    EXPECT_NEAR(smoothing->constant, 1.0f - std::pow(2.0f, -10.0f), 1e-6f);
    EXPECT_EQ(smoothing->snap, 25.0f);
}

TEST_F(SceneTest, CloneRefersInsideTheCopy)
{
    Node* original = scene->CreateChild("original");
    Node* inner = original->CreateChild("inner");
    Widget* widget = static_cast<Widget*>(original->CreateComponent(Widget::GetTypeStatic()));
    // The link is stored as a plain ID, not as a pointer. Copied as it stands it would still name
    // the original's child, so cloning has to translate it.
    widget->targetNode_ = (int)inner->GetID();
    Widget* temporary = static_cast<Widget*>(original->CreateComponent(Widget::GetTypeStatic()));
    // Temporary components are left out of a clone, which is why the copy has one component and
    // the original two.
    temporary->SetTemporary(true);
    events->lines.clear();

    Node* copy = original->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), "original");
    ASSERT_EQ(copy->GetNumComponents(), 1u);
    Node* copiedInner = copy->GetChild("inner");
    ASSERT_NE(copiedInner, nullptr);
    Widget* copiedWidget = static_cast<Widget*>(copy->GetComponents()[0].Get());
    // The copied link names the child inside the copy. The next check rules out that both children
    // merely share an ID.
    EXPECT_EQ(copiedWidget->targetNode_, (int)copiedInner->GetID());
    EXPECT_NE(copiedInner->GetID(), inner->GetID());
    // Once after the copy, once after the resolver.
    EXPECT_EQ(copiedWidget->applied, 2);

    LogCapture log;
    // A clone is placed under the original's parent, so the scene, having none, gives null and an
    // error.
    EXPECT_EQ(scene->Clone(), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Can not clone node without a parent"});
}

TEST_F(SceneTest, AComponentHeldByAnotherNodeLeavesItFirst)
{
    Node* a = scene->CreateChild("a");
    Node* b = scene->CreateChild("b");
    Component* widget = a->CreateComponent(Widget::GetTypeStatic());
    unsigned id = widget->GetID();
    events->lines.clear();
    LogCapture log;
    // ID 0 asks for a free one. The test holds only a raw pointer, so the move itself must keep
    // the component alive between leaving "a" and entering "b".
    b->AddComponent(widget, 0, REPLICATED);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARNING: Component Widget already belongs to a node!"});
    EXPECT_EQ(a->GetNumComponents(), 0u);
    EXPECT_EQ(b->GetNumComponents(), 1u);
    EXPECT_EQ(widget->GetNode(), b);
    // Looked up by the ID the component has now, which need not be the one it had before the move.
    EXPECT_EQ(scene->GetComponent(widget->GetID()), widget);
    EXPECT_EQ(events->lines, (std::vector<std::string>{"ComponentRemoved Node=a#2", "ComponentAdded Node=b#3"}));
    EXPECT_NE(id, 0u);
}

TEST_F(SceneTest, AttributeTablesAndSharedAccessors)
{
    // The modes in registration order. Adding, moving or changing a Node attribute means changing
    // this list, the two sizes and the accessor counts below.
    const unsigned nodeModes[] = {3, 3, 3, 1, 1, 3, 1, 14, 14, 10};
    const Vector<AttributeInfo>* nodeAttributes = context->GetAttributes(Node::GetTypeStatic());
    ASSERT_NE(nodeAttributes, nullptr);
    ASSERT_EQ(nodeAttributes->Size(), 10u);
    for (unsigned i = 0; i < 10; ++i)
        EXPECT_EQ(nodeAttributes->At(i).mode_, nodeModes[i]) << nodeAttributes->At(i).name_.CString();
    EXPECT_EQ(context->GetAttributes(Scene::GetTypeStatic())->Size(), 11u);

    // Counts accessor objects, not attributes: an accessor shared by several attributes counts
    // once, and attributes without one are left out.
    auto accessors = [&](StringHash type) {
        std::set<AttributeAccessor*> distinct;
        for (const AttributeInfo& attr : *context->GetAttributes(type))
            if (attr.accessor_)
                distinct.insert(attr.accessor_.Get());
        return distinct.size();
    };
    EXPECT_EQ(accessors(Node::GetTypeStatic()), 9u);
    EXPECT_EQ(accessors(Scene::GetTypeStatic()), 6u);

    // Node attributes are saved at their defaults too.
    SharedPtr<Node> node(new Node(context));
    JSONValue json;
    // The qualified call runs the base class version directly, so only the attribute block is
    // written.
    ASSERT_TRUE(node->Serializable::SaveJSON(json));
    // Seven of the modes above are odd (3 and 1) and those attributes are saved; 14 and 10 have
    // that bit clear and stay out.
    EXPECT_EQ(json.Get("attributes").GetFields().Size(), 7u);

    // Variable names: empty parts dropped, joined without a trailing separator, keyed case-insensitively.
    scene->SetVarNamesAttr("Speed;;Mood;");
    EXPECT_EQ(scene->GetVarNamesAttr(), "Speed;Mood");
    // The same name in other letters falls on the existing entry, so its spelling is replaced in
    // place and no third name appears.
    scene->RegisterVar("SPEED");
    EXPECT_EQ(scene->GetVarNamesAttr(), "SPEED;Mood");
}

TEST_F(SceneTest, AnimationTargetPaths)
{
    Node* first = scene->CreateChild("first");
    first->CreateChild("x");
    first->CreateChild("y");
    // Third child of "first", so "#0/#2" leads here from the scene: each "#" step is a zero-based
    // child index.
    Node* third = first->CreateChild("z");
    Widget* w0 = static_cast<Widget*>(third->CreateComponent(Widget::GetTypeStatic()));
    Widget* w1 = static_cast<Widget*>(third->CreateComponent(Widget::GetTypeStatic()));

    SharedPtr<ObjectAnimation> objectAnimation(new ObjectAnimation(context));
    SharedPtr<ValueAnimation> positions(new ValueAnimation(context));
    positions->SetKeyFrame(0, Variant(Vector3::ZERO));
    positions->SetKeyFrame(1, Variant(Vector3(10, 0, 0)));
    SharedPtr<ValueAnimation> floats(new ValueAnimation(context));
    floats->SetKeyFrame(0, Variant(0.0f));
    floats->SetKeyFrame(1, Variant(4.0f));
    objectAnimation->AddAttributeAnimation("#0/#2/Position", positions);
    // "@Widget#1" picks the node's second Widget, and the same path without an index picks the
    // first.
    objectAnimation->AddAttributeAnimation("#0/#2/@Widget#1/Brightness", floats);
    objectAnimation->AddAttributeAnimation("#0/#2/@Widget/Brightness", floats);
    scene->SetObjectAnimation(objectAnimation);
    // Five steps of 0.1 reach the middle of the one second between the keys, so 0 to 10 gives 5
    // and 0 to 4 gives 2. The summed float steps need a tolerance.
    for (int i = 0; i < 5; ++i)
        scene->Update(0.1f);
    EXPECT_NEAR(third->GetPosition().x_, 5.0f, 1e-4f);
    EXPECT_NEAR(w0->brightness_, 2.0f, 1e-4f);
    EXPECT_NEAR(w1->brightness_, 2.0f, 1e-4f);

    LogCapture log;
    const char* bad[] = {"#5/Position", "first/Position", "#0/@Nope/Brightness", "", "@/X", "#0/@Widget#7/X"};
    for (const char* path : bad)
        objectAnimation->AddAttributeAnimation(path, floats);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ERROR: Could not find node by name #5/Position",
                                                     "ERROR: Invalid name first/Position",
                                                     "ERROR: Could not find component by name #0/@Nope/Brightness",
                                                     "ERROR: Invalid name ", "ERROR: Invalid name @/X",
                                                     "ERROR: Could not find component by name #0/@Widget#7/X"}));
}

TEST_F(SceneTest, EnablingTheSceneIsRefusedAndNodesSendTheirEvents)
{
    LogCapture log;
    scene->SetEnabled(false);
    EXPECT_TRUE(scene->IsEnabled());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Can not change enabled state of the Scene"});

    Node* node = scene->CreateChild("n");
    Widget* widget = static_cast<Widget*>(node->CreateComponent(Widget::GetTypeStatic()));
    events->lines.clear();
    node->SetEnabled(false);
    node->SetEnabled(false);
    widget->SetEnabled(false);
    widget->SetEnabled(false);
    // Disabling the node also sends an event for its component, and the component's own switch
    // then sends another. Repeating a call with the same value sends nothing.
    EXPECT_EQ(events->lines, (std::vector<std::string>{"NodeEnabledChanged Node=n#2", "ComponentEnabledChanged Node=n#2",
                                                       "ComponentEnabledChanged Node=n#2"}));
}

namespace
{

/// Runs an action from the first NodeRemoved the scene sends, then stops listening.
class RemovalAction : public Object
{
    RUDI3R_OBJECT(RemovalAction, Object)

public:
    RemovalAction(Context* context, Scene* scene, std::function<void()> action) : Object(context), action_(action)
    {
        SubscribeToEvent(scene, E_NODEREMOVED, RUDI3R_HANDLER(RemovalAction, Handle));
    }
    void Handle(StringHash, VariantMap&)
    {
        // Must come before the action: the action removes a node too, and that event would
        // otherwise enter this handler again.
        UnsubscribeFromAllEvents();
        action_();
    }
    std::function<void()> action_;
};

std::vector<std::string> ChildNames(Node* node)
{
    std::vector<std::string> names;
    for (Node* child : node->GetChildren())
        names.push_back(child->GetName().CString());
    return names;
}

}

// A handler of a removal that shifts the list leaves the right child removed; clearing goes last first.
TEST_F(SceneTest, ChildRemovalSurvivesHandlersThatChangeTheList)
{
    Node* parent = scene->CreateChild("parent");
    for (const char* name : {"a", "b", "c", "d"})
        parent->CreateChild(name);

    // A handler that takes out an earlier sibling shifts the removed child's place.
    SharedPtr<RemovalAction> action(
        new RemovalAction(context, scene, [&]() { parent->RemoveChild(parent->GetChild("a")); }));
    // "c" is at index 2 when the event goes out. The handler removes "a", so "c" slides to 1 and
    // "d" to 2; going on with the old index would remove "d" and leave "b" and "c".
    parent->RemoveChild(parent->GetChild("c"));
    EXPECT_EQ(ChildNames(parent), (std::vector<std::string>{"b", "d"}));

    // The new nodes get 7, 8 and 9. The counter goes on after "d" (6) and does not return to the
    // IDs freed by "a" and "c".
    for (const char* name : {"n0", "n1", "n2"})
        parent->CreateChild(name);
    events->lines.clear();
    // The action above has stopped listening by now, so nothing changes the list during this
    // removal.
    parent->RemoveAllChildren();
    EXPECT_TRUE(parent->GetChildren().Empty());
    EXPECT_EQ(events->lines, (std::vector<std::string>{"NodeRemoved Parent=parent#2 Node=n2#9",
                                                       "NodeRemoved Parent=parent#2 Node=n1#8",
                                                       "NodeRemoved Parent=parent#2 Node=n0#7",
                                                       "NodeRemoved Parent=parent#2 Node=d#6",
                                                       "NodeRemoved Parent=parent#2 Node=b#4"}));
}
