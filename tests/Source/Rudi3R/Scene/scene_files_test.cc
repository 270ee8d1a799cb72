// Scene files: node records and whole scenes in binary, XML and JSON saved, loaded and saved again byte for byte
// (with an unregistered component kept as it was), the empty record's layout, a package refused before anything is
// cleared, every truncation and many bit flips of a binary scene failing or loading cleanly, nesting beyond the
// limit refused, short writes reported, and a prefab instantiated twice referring inside each copy.
#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Math/Random.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/UnknownComponent.h"
#include "log_capture.h"
#include "probe_component.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace Rudi3R;
using probe::Widget;

namespace
{

// Takes a fixed number of bytes in total and then reports short writes. With room for 5, two
// writes of 4 return 4 and 1, and later ones return 0. The data itself is dropped.
class ShortWriter : public Serializer
{
public:
    explicit ShortWriter(unsigned room) : room_(room) {}
    unsigned Write(const void* data, unsigned size) override
    {
        unsigned n = size < room_ ? size : room_;
        room_ -= n;
        return n;
    }

private:
    unsigned room_;
};

// The length is passed explicitly because binary data holds zero bytes, where a plain C string
// would end.
std::string Bytes(const VectorBuffer& buffer)
{
    return std::string((const char*)buffer.GetData(), buffer.GetSize());
}

// Each test gets its own fixture and so its own context, with the library and Widget registered
// before a scene is built.
class SceneFilesTest : public ::testing::Test
{
protected:
    SceneFilesTest() : context(new Context())
    {
        RegisterSceneLibrary(context);
        Widget::RegisterObject(context);
    }

    /// A seeded tree of nodes with transforms, tags, variables, widgets referring to other nodes, a local branch
    /// and a placeholder of an unregistered type.
    SharedPtr<Scene> Build(unsigned count, unsigned seed)
    {
        // Needs a count of at least 2, as the placeholder below is attached to nodes[1].
        SharedPtr<Scene> scene(new Scene(context));
        scene->SetName("seeded");
        scene->RegisterVar("Speed");
        // The standard fixes the output of mt19937, so a seed gives the same sequence everywhere.
        // Adding or moving a call to rng changes the rest of the tree.
        std::mt19937 rng(seed);
        // The scene itself is entry 0, so it can be picked as a parent or as a target. For i = 1
        // it is the only choice, which makes the first node its direct child.
        std::vector<Node*> nodes{scene.Get()};
        for (unsigned i = 1; i < count; ++i)
        {
            Node* parent = nodes[rng() % nodes.size()];
            Node* node = parent->CreateChild(String("n") + String(i), i % 17 == 0 ? LOCAL : REPLICATED);
            node->SetTransform(Vector3((float)(rng() % 100) / 8, (float)i, -1.5f), Quaternion((float)(i % 90), Vector3::UP),
                               Vector3(1.0f, 2.0f, 0.5f));
            if (i % 3 == 0)
                node->AddTag(String("t") + String(i % 5));
            if (i % 4 == 0)
                node->SetVar(StringHash("Speed"), Variant((float)i));
            if (i % 5 == 0)
            {
                Widget* widget = static_cast<Widget*>(node->CreateComponent(Widget::GetTypeStatic()));
                // The node joins the list only at the end of the loop body, so the target is the
                // scene or a node made earlier, never the widget's own node.
                widget->targetNode_ = (int)nodes[rng() % nodes.size()]->GetID();
                // Quarters are exact in a float: i = 5 gives 1.25.
                widget->brightness_ = (float)i / 4;
            }
            nodes.push_back(node);
        }
        Node* holder = nodes[1];
        const unsigned char unknownBytes[] = {9, 8, 7, 0, 1};
        // No factory is registered for "Gizmo", so the scene has to keep its data without knowing
        // the attributes. The bytes loaded below are that data.
        Component* unknown = holder->SafeCreateComponent(String::EMPTY, StringHash("Gizmo"), REPLICATED, 0);
        MemoryBuffer block(unknownBytes, sizeof unknownBytes);
        unknown->Load(block);
        return scene;
    }

    SharedPtr<Context> context;
};

}

TEST_F(SceneFilesTest, BinaryScenesSaveLoadAndSaveAgainByteForByte)
{
    LogCapture log;
    SharedPtr<Scene> scene = Build(60, 3);
    VectorBuffer first;
    ASSERT_TRUE(scene->Save(first));
    SharedPtr<Scene> loaded(new Scene(context));
    MemoryBuffer reader(first.GetData(), first.GetSize());
    ASSERT_TRUE(loaded->Load(reader));
    VectorBuffer second;
    ASSERT_TRUE(loaded->Save(second));
    // Comparing the bytes covers IDs, order and values at once, including the placeholder's data.
    EXPECT_EQ(Bytes(first), Bytes(second));
    EXPECT_EQ(loaded->GetNumChildren(true), scene->GetNumChildren(true));
    EXPECT_EQ(loaded->GetName(), "seeded");
    // The loaded scene was never given this name by hand. Asking with "speed" and getting "Speed"
    // shows that the hash ignores case while the stored name keeps it.
    EXPECT_EQ(loaded->GetVarName(StringHash("speed")), "Speed");
}

TEST_F(SceneFilesTest, TextScenesSaveLoadAndSaveAgainByteForByte)
{
    LogCapture log;
    SharedPtr<Scene> scene = Build(40, 4);
    // Text forms carry the placeholder's attributes only after a text load; start from one.
    for (int form = 0; form < 2; ++form)
    {
        // Three saves are made per form, XML for 0 and JSON for 1. The first comes from the built
        // scene, the second from a scene loaded from it, the third from a scene loaded from the
        // second. Only the last two must match.
        VectorBuffer first;
        ASSERT_TRUE(form ? scene->SaveJSON(first, "\t") : scene->SaveXML(first, "\t"));
        SharedPtr<Scene> loaded(new Scene(context));
        MemoryBuffer reader(first.GetData(), first.GetSize());
        ASSERT_TRUE(form ? loaded->LoadJSON(reader) : loaded->LoadXML(reader));
        VectorBuffer second;
        ASSERT_TRUE(form ? loaded->SaveJSON(second, "\t") : loaded->SaveXML(second, "\t"));
        SharedPtr<Scene> again(new Scene(context));
        MemoryBuffer reader2(second.GetData(), second.GetSize());
        ASSERT_TRUE(form ? again->LoadJSON(reader2) : again->LoadXML(reader2));
        VectorBuffer third;
        ASSERT_TRUE(form ? again->SaveJSON(third, "\t") : again->SaveXML(third, "\t"));
        EXPECT_EQ(Bytes(second), Bytes(third)) << form;
        EXPECT_EQ(loaded->GetNumChildren(true), scene->GetNumChildren(true)) << form;
    }
}

TEST_F(SceneFilesTest, RecordLayoutAndRefusals)
{
    SharedPtr<Node> node(new Node(context));
    node->SetID(77);
    VectorBuffer record;
    ASSERT_TRUE(node->Save(record));
    VectorBuffer block;
    // The qualified call bypasses Node's own Save and writes just the attribute block, which gives
    // the size to compare with.
    ASSERT_TRUE(node->Serializable::Save(block));
    // A bare node's record is four bytes, then the attribute block, then two bytes that are both
    // zero for a node with no components and no children.
    ASSERT_EQ(record.GetSize(), 4u + block.GetSize() + 2u);
    EXPECT_EQ(record.GetData()[record.GetSize() - 1], 0);
    EXPECT_EQ(record.GetData()[record.GetSize() - 2], 0);

    SharedPtr<Scene> scene = Build(10, 5);
    unsigned children = scene->GetNumChildren(true);
    const char package[] = "UPAK\0\0\0\0";
    // sizeof counts the terminating zero of the literal too, so the buffer is nine bytes long.
    MemoryBuffer notAScene(package, sizeof package);
    LogCapture log;
    EXPECT_FALSE(scene->Load(notAScene));
    EXPECT_EQ(scene->GetNumChildren(true), children);
    // Exactly one line is expected. The second space after the colon follows the place of the
    // source's name, and this buffer was given none.
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR:  is not a valid scene file"});

    // Moves the point of failure through the start of the file byte by byte. The limit must stay
    // below the size of the saved scene, or the last rounds would succeed.
    for (unsigned room = 0; room < 40; ++room)
    {
        ShortWriter shortWriter(room);
        EXPECT_FALSE(scene->Save(shortWriter)) << room;
    }
}

TEST_F(SceneFilesTest, DamagedBinaryScenesFailOrLoadCleanly)
{
    LogCapture log;
    SharedPtr<Scene> small = Build(20, 6);
    VectorBuffer data;
    ASSERT_TRUE(small->Save(data));
    // Stops one short of the full size, since the complete data would load. Every shorter prefix
    // has to be reported as a failure, even one that ends between two records.
    for (unsigned size = 0; size < data.GetSize(); ++size)
    {
        SharedPtr<Scene> target(new Scene(context));
        MemoryBuffer cut(data.GetData(), size);
        EXPECT_FALSE(target->Load(cut)) << size;
    }

    SharedPtr<Scene> big = Build(200, 7);
    VectorBuffer bigData;
    ASSERT_TRUE(big->Save(bigData));
    std::mt19937 rng(8);
    for (unsigned i = 0; i < 200; ++i)
    {
        // Each round damages a new copy, so exactly one bit differs from the saved scene.
        PODVector<unsigned char> copy(bigData.GetData(), bigData.GetSize());
        unsigned bit = rng() % (copy.Size() * 8);
        // The bit number splits into a byte index and a position in that byte: 8003 gives byte
        // 1000 and bit 3, so the mask is 8.
        copy[bit / 8] ^= (unsigned char)(1u << (bit % 8));
        SharedPtr<Scene> target(new Scene(context));
        MemoryBuffer damaged(copy);
        // The result is ignored on purpose: a flipped bit in a coordinate may still load, while
        // one in a count may not. What is tested is that the call returns.
        target->Load(damaged);
    }
}

TEST_F(SceneFilesTest, NestingBeyondTheLimitIsRefused)
{
    SharedPtr<Scene> scene(new Scene(context));
    Node* node = scene;
    // Builds a single chain of nodes, each the child of the one before, two levels longer than the
    // limit.
    for (unsigned i = 0; i < Node::MAX_RECORD_DEPTH + 2; ++i)
        node = node->CreateChild();
    VectorBuffer data;
    // Saving such a chain succeeds; the limit is enforced when loading.
    ASSERT_TRUE(scene->Save(data));
    SharedPtr<Scene> target(new Scene(context));
    MemoryBuffer reader(data.GetData(), data.GetSize());
    LogCapture log;
    EXPECT_FALSE(target->Load(reader));
    EXPECT_FALSE(log.lines().empty());
}

TEST_F(SceneFilesTest, PrefabsInstantiateWithFreshIDsReferringInside)
{
    SharedPtr<XMLFile> prefab(new XMLFile(context));
    // The widget on node 50 names node 51, its child, as target. These numbers mean something only
    // within the prefab and must be replaced in each copy.
    ASSERT_TRUE(prefab->FromString(
        "<node id=\"50\"><attribute name=\"Name\" value=\"prefab\"/>"
        "<component type=\"Widget\" id=\"60\"><attribute name=\"Target Node\" value=\"51\"/></component>"
        "<node id=\"51\"><attribute name=\"Name\" value=\"part\"/></node></node>"));
    SharedPtr<Scene> scene(new Scene(context));
    Node* first = scene->InstantiateXML(prefab->GetRoot(), Vector3(1, 0, 0), Quaternion::IDENTITY, REPLICATED);
    Node* second = scene->InstantiateXML(prefab->GetRoot(), Vector3(2, 0, 0), Quaternion::IDENTITY, LOCAL);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->GetID(), second->GetID());
    // The LOCAL mode puts the second copy's ID in the local range.
    EXPECT_GE(second->GetID(), FIRST_LOCAL_ID);
    for (Node* copy : {first, second})
    {
        Node* part = copy->GetChild("part");
        ASSERT_NE(part, nullptr);
        Widget* widget = static_cast<Widget*>(copy->GetComponent(Widget::GetTypeStatic()));
        ASSERT_NE(widget, nullptr);
        // The target must be the part under this very copy. A link left at 51, or one leading to
        // the other copy's part, would fail here.
        EXPECT_EQ(widget->targetNode_, (int)part->GetID());
    }
    EXPECT_EQ(second->GetPosition(), Vector3(2, 0, 0));

    // A record that fails leaves nothing behind.
    const unsigned char broken[] = {1, 0, 0, 0, 5};
    // The data ends one byte after the four that start a record, so reading breaks off inside the
    // attributes.
    MemoryBuffer source(broken, sizeof broken);
    LogCapture log;
    unsigned before = scene->GetNumChildren();
    EXPECT_EQ(scene->Instantiate(source, Vector3::ZERO, Quaternion::IDENTITY), nullptr);
    EXPECT_EQ(scene->GetNumChildren(), before);
}

namespace
{

// Counts microseconds, as 2000 stands for 2 ms. It is not reset between the loads, which does no
// harm because only the time elapsed matters.
uint64_t fakeNow = 0;
uint64_t FakeClock()
{
    return fakeNow;
}

/// Advances the fake clock by 2 ms for every node the scene adds, and records the loading events.
class LoadWatcher : public Object
{
    RUDI3R_OBJECT(LoadWatcher, Object)

public:
    explicit LoadWatcher(Context* context) : Object(context) {}
    void Watch(Scene* scene)
    {
        for (StringHash type : {E_NODEADDED, E_ASYNCLOADPROGRESS, E_ASYNCLOADFINISHED, E_SCENEUPDATE})
            SubscribeToEvent(scene, type, new EventHandlerImpl<LoadWatcher>(this, &LoadWatcher::Handle));
    }
    void Handle(StringHash eventType, VariantMap& eventData)
    {
        if (eventType == E_NODEADDED)
        {
            // Nothing is logged for an added node; the event serves only to make time pass while
            // the scene is loading.
            fakeNow += 2000;
            return;
        }
        std::string line = EventNameRegistrar::GetEventName(eventType).CString();
        if (eventType == E_ASYNCLOADPROGRESS)
            line += " " + std::to_string(eventData[AsyncLoadProgress::P_LOADEDNODES].GetInt()) + "/" +
                    std::to_string(eventData[AsyncLoadProgress::P_TOTALNODES].GetInt());
        // Each line starts with the number of the update it came in, such as "3 AsyncLoadProgress
        // 3/10".
        lines.push_back(std::to_string(update) + " " + line);
    }
    // Set by the test before each scene update; the watcher itself never changes it.
    int update = 0;
    std::vector<std::string> lines;
};

}

TEST_F(SceneFilesTest, AsyncLoadingSpendsItsBudgetPerUpdate)
{
    SharedPtr<Scene> source(new Scene(context));
    // Ten children with a leaf each make 20 nodes, yet the progress events count to 10, since a
    // leaf is loaded along with its parent.
    for (int i = 0; i < 10; ++i)
        source->CreateChild(String("c") + String(i))->CreateChild("leaf");
    for (int form = 0; form < 3; ++form)
    {
        VectorBuffer data;
        ASSERT_TRUE(form == 0 ? source->Save(data) : (form == 1 ? source->SaveXML(data) : source->SaveJSON(data)));
        // The old clock is kept so that it can be put back after the updates; the loads further
        // down depend on real time again.
        ClockFunction previous = SetClockFunction(FakeClock);
        SharedPtr<Scene> scene(new Scene(context));
        // A child and its leaf cost 4 ms of fake time against a budget of 1 ms, so each update
        // loads one child and stops.
        scene->SetAsyncLoadingMs(1);
        SharedPtr<LoadWatcher> watcher(new LoadWatcher(context));
        watcher->Watch(scene);
        // Has to stay alive through the updates below, as the scene is given only a pointer to it.
        MemoryBuffer file(data.GetData(), data.GetSize());
        ASSERT_TRUE(form == 0 ? scene->LoadAsync(&file, LOAD_SCENE)
                              : (form == 1 ? scene->LoadAsyncXML(&file, LOAD_SCENE) : scene->LoadAsyncJSON(&file, LOAD_SCENE)));
        // Twelve updates are just enough: ten load a child each, the eleventh finishes, and the
        // twelfth is the first ordinary one.
        for (watcher->update = 1; watcher->update <= 12; ++watcher->update)
            scene->Update(0.1f);
        SetClockFunction(previous);

        std::vector<std::string> expected;
        for (int i = 1; i <= 10; ++i)
            expected.push_back(std::to_string(i) + " AsyncLoadProgress " + std::to_string(i) + "/10");
        // The list is compared whole, so it also shows that no SceneUpdate is sent while loading,
        // nor in the update that finishes it.
        expected.push_back("11 AsyncLoadFinished");
        expected.push_back("12 SceneUpdate");
        EXPECT_EQ(watcher->lines, expected) << form;
        EXPECT_EQ(scene->GetNumChildren(true), 20u) << form;
        EXPECT_FALSE(scene->IsAsyncLoading());
    }

    // A large budget finishes in one update, without a progress event; a file that is no scene is refused.
    VectorBuffer data;
    ASSERT_TRUE(source->Save(data));
    SharedPtr<Scene> scene(new Scene(context));
    SharedPtr<LoadWatcher> watcher(new LoadWatcher(context));
    watcher->Watch(scene);
    scene->SetAsyncLoadingMs(0);
    // A budget of 0 is raised to 1.
    EXPECT_EQ(scene->GetAsyncLoadingMs(), 1);
    scene->SetAsyncLoadingMs(100000);
    MemoryBuffer file(data.GetData(), data.GetSize());
    ASSERT_TRUE(scene->LoadAsync(&file, LOAD_SCENE));
    watcher->update = 1;
    scene->Update(0.1f);
    EXPECT_EQ(watcher->lines, std::vector<std::string>{"1 AsyncLoadFinished"});
    LogCapture log;
    EXPECT_FALSE(scene->LoadAsync(nullptr));
    const char package[] = "UPAK0000";
    // The length of 8 leaves out the literal's terminating zero.
    MemoryBuffer notAScene(package, 8);
    EXPECT_FALSE(scene->LoadAsync(&notAScene, LOAD_SCENE));
    // The ten children from the load before are still there, so neither refused call cleared the
    // scene.
    EXPECT_EQ(scene->GetNumChildren(), 10u);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ERROR: Null file for async loading",
                                                     "ERROR:  is not a valid scene file"}));

    // A file cut inside its children ends the load with what it held.
    SharedPtr<Scene> cutScene(new Scene(context));
    // The missing 30 bytes are at the end, among the children's records, so the start of the file
    // is whole and LoadAsync still accepts it.
    MemoryBuffer cut(data.GetData(), data.GetSize() - 30);
    ASSERT_TRUE(cutScene->LoadAsync(&cut, LOAD_SCENE));
    // The cap of 20 updates turns a load that never ends into a failed check instead of a hanging
    // test.
    for (int i = 0; i < 20 && cutScene->IsAsyncLoading(); ++i)
        cutScene->Update(0.1f);
    EXPECT_FALSE(cutScene->IsAsyncLoading());
}
