// Nodes and components without a scene, placeholders and the resolver: cached world transforms and their dirtying
// (listener order and pruning), scale rules, parenting that keeps the world transform (and a refused move that
// keeps everything), enabling, the component base and its records, the placeholder's kept data and name search,
// and ID rewriting.
#include "Rudi3R/IO/MemoryBuffer.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/JSONFile.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/Scene/SceneResolver.h"
#include "Rudi3R/Scene/UnknownComponent.h"
#include "log_capture.h"
#include "probe_component.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Rudi3R;
using probe::Widget;

namespace
{

void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x_, b.x_, tolerance);
    EXPECT_NEAR(a.y_, b.y_, tolerance);
    EXPECT_NEAR(a.z_, b.z_, tolerance);
}

void ExpectSameRotation(const Quaternion& a, const Quaternion& b)
{
    EXPECT_NEAR(Abs(a.DotProduct(b)), 1.0f, 1e-5f);
}

class NodeTest : public ::testing::Test
{
protected:
    NodeTest() : context(new Context())
    {
        RegisterSceneLibrary(context);
        Widget::RegisterObject(context);
    }

    SharedPtr<Node> Named(const char* name)
    {
        SharedPtr<Node> node(new Node(context));
        node->SetName(name);
        return node;
    }

    SharedPtr<Context> context;
};

}

TEST_F(NodeTest, WorldTransformsAreCachedAndDirtiedDownTheTree)
{
    SharedPtr<Node> a = Named("a");
    Node* b = a->CreateChild("b");
    Node* c = b->CreateChild("c");
    a->SetPosition(Vector3(1, 0, 0));
    b->SetRotation(Quaternion(90.0f, Vector3::UP));
    c->SetPosition(Vector3(0, 0, 2));
    ExpectNear(c->GetWorldPosition(), Vector3(3, 0, 0));
    EXPECT_FALSE(a->IsDirty() || b->IsDirty() || c->IsDirty());

    a->Translate(Vector3(0, 1, 0), TS_PARENT);
    EXPECT_TRUE(a->IsDirty() && b->IsDirty() && c->IsDirty());
    ExpectNear(c->GetWorldPosition(), Vector3(3, 1, 0));
    EXPECT_FALSE(a->IsDirty() || b->IsDirty() || c->IsDirty());

    // A scene as parent counts as the identity, however it is moved.
    SharedPtr<Scene> scene(new Scene(context));
    scene->SetPosition(Vector3(100, 0, 0));
    scene->SetScale(3.0f);
    Node* child = scene->CreateChild("child");
    child->SetPosition(Vector3(1, 2, 3));
    ExpectNear(child->GetWorldPosition(), Vector3(1, 2, 3));
}

TEST_F(NodeTest, ScaleRulesAndTwoDimensionalForms)
{
    SharedPtr<Node> node = Named("n");
    node->SetScale(Vector3(0, 2, 0));
    EXPECT_EQ(node->GetScale(), Vector3(1e-6f, 2, 1e-6f));
    node->SetTransform(Vector3::ZERO, Quaternion::IDENTITY, Vector3::ZERO);
    EXPECT_EQ(node->GetScale(), Vector3::ZERO);
    node->SetScale(1.0f);
    node->Scale(0.0f);
    EXPECT_EQ(node->GetScale(), Vector3::ZERO);
    node->SetTransform2D(Vector2(1, 2), 30.0f, 2.0f);
    EXPECT_EQ(node->GetScale(), Vector3(2, 2, 2));
    node->SetTransform2D(Vector2(1, 2), 30.0f, Vector2(2, 2));
    EXPECT_EQ(node->GetScale(), Vector3(2, 2, 1));
    EXPECT_NEAR(node->GetRotation2D(), 30.0f, 1e-4f);

    node->SetWorldPosition(Vector3(5, 5, 5));
    EXPECT_FALSE(node->LookAt(Vector3(5, 5, 5)));
    Quaternion before = node->GetRotation();
    EXPECT_FALSE(node->IsDirty());
    EXPECT_EQ(node->GetRotation(), before);
    EXPECT_TRUE(node->LookAt(Vector3(5, 5, 10)));
    ExpectNear(node->GetWorldDirection(), Vector3::FORWARD);
}

TEST_F(NodeTest, SetParentKeepsTheWorldTransformUnlessRefused)
{
    SharedPtr<Node> root = Named("root");
    Node* from = root->CreateChild("from");
    Node* to = root->CreateChild("to");
    from->SetTransform(Vector3(1, 2, 3), Quaternion(30, Vector3::UP), Vector3(2, 2, 2));
    to->SetTransform(Vector3(-4, 0, 1), Quaternion(-70, Vector3::RIGHT), Vector3(0.5f, 0.5f, 0.5f));
    Node* mover = from->CreateChild("mover");
    mover->SetTransform(Vector3(0, 1, 0), Quaternion(45, Vector3::FORWARD), Vector3(1, 3, 1));
    Vector3 position = mover->GetWorldPosition();
    Quaternion rotation = mover->GetWorldRotation();
    mover->SetParent(to);
    EXPECT_EQ(mover->GetParent(), to);
    ExpectNear(mover->GetWorldPosition(), position);
    ExpectSameRotation(mover->GetWorldRotation(), rotation);

    // A move under its own descendant is refused and leaves the transform alone.
    Node* below = mover->CreateChild("below");
    below->SetPosition(Vector3(9, 9, 9));
    Vector3 localBefore = mover->GetPosition();
    mover->SetParent(below);
    EXPECT_EQ(mover->GetParent(), to);
    EXPECT_EQ(mover->GetPosition(), localBefore);
}

TEST_F(NodeTest, ListenersAndEnabling)
{
    SharedPtr<Node> node = Named("n");
    Node* child = node->CreateChild("child");
    Widget* first = static_cast<Widget*>(node->CreateComponent(Widget::GetTypeStatic()));
    SharedPtr<Widget> second(new Widget(context));
    SharedPtr<Widget> third(new Widget(context));
    node->AddListener(first);
    node->AddListener(second);
    node->AddListener(third);
    node->AddListener(first);
    EXPECT_EQ(node->GetListeners().Size(), 3u);
    second.Reset();
    first->hooks.clear();
    third->hooks.clear();
    node->SetPosition(Vector3::ONE);
    // The expired middle entry is replaced by the last one.
    EXPECT_EQ(node->GetListeners().Size(), 2u);
    EXPECT_EQ(node->GetListeners()[1].Get(), third.Get());
    EXPECT_EQ(first->hooks, (std::vector<std::string>{"OnMarkedDirty n"}));

    first->hooks.clear();
    node->SetDeepEnabled(false);
    EXPECT_EQ(first->hooks, (std::vector<std::string>{"OnNodeSetEnabled n", "OnSetEnabled"}));
    EXPECT_FALSE(child->IsEnabled());
    EXPECT_TRUE(child->IsEnabledSelf());
    EXPECT_FALSE(first->IsEnabledEffective());
    node->ResetDeepEnabled();
    EXPECT_TRUE(child->IsEnabled() && node->IsEnabled());
    child->SetEnabled(false);
    node->SetDeepEnabled(true);
    node->ResetDeepEnabled();
    EXPECT_FALSE(child->IsEnabled());

    // Removing a listening component leaves no entry behind.
    node->RemoveComponent(first);
    EXPECT_EQ(node->GetListeners().Size(), 1u);
}

TEST_F(NodeTest, ComponentBaseAndRecords)
{
    SharedPtr<Node> node = Named("n");
    Widget* widget = static_cast<Widget*>(node->CreateComponent(Widget::GetTypeStatic(), REPLICATED, 5));
    EXPECT_EQ(widget->GetID(), 5u);
    EXPECT_EQ(widget->hooks[0], "OnNodeSet n");
    EXPECT_EQ(widget->GetComponent(Widget::GetTypeStatic()), widget);
    node->SetEnabled(false);
    EXPECT_FALSE(widget->IsEnabledEffective());
    node->SetEnabled(true);
    widget->SetEnabled(false);
    EXPECT_FALSE(widget->IsEnabledEffective());

    SharedPtr<Widget> detached(new Widget(context));
    PODVector<Component*> found;
    found.Push(nullptr);
    detached->GetComponents(found, Widget::GetTypeStatic());
    EXPECT_TRUE(found.Empty());
    EXPECT_EQ(detached->GetComponent(Widget::GetTypeStatic()), nullptr);

    VectorBuffer binary;
    ASSERT_TRUE(widget->Save(binary));
    MemoryBuffer reader(binary.GetData(), binary.GetSize());
    EXPECT_EQ(reader.ReadStringHash(), Widget::GetTypeStatic());
    EXPECT_EQ(reader.ReadUInt(), 5u);
    SharedPtr<XMLFile> xml(new XMLFile(context));
    XMLElement element = xml->CreateRoot("component");
    ASSERT_TRUE(widget->SaveXML(element));
    EXPECT_EQ(element.GetAttribute("type"), "Widget");
    EXPECT_EQ(element.GetAttribute("id"), "5");

    LogCapture log;
    EXPECT_EQ(node->CreateComponent(StringHash("Nothing")), nullptr);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ERROR: Could not create unknown component type " +
                                                    std::string(StringHash("Nothing").ToString().CString())});
}

TEST_F(NodeTest, PlaceholderNameSearchMatchesTheFullCount)
{
    // The full count over one to three letters, in its order, as the reference.
    const char* letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    auto reference = [&](unsigned hash) -> std::string {
        for (unsigned length = 1; length <= 3; ++length)
        {
            unsigned count = 1;
            for (unsigned i = 0; i < length; ++i)
                count *= 52;
            for (unsigned k = 0; k < count; ++k)
            {
                std::string name;
                for (unsigned i = 0, rest = k; i < length; ++i, rest /= 52)
                    name += letters[rest % 52];
                if (StringHash(name.c_str()).Value() == hash)
                    return name;
            }
        }
        return "";
    };
    for (const char* name : {"a", "Z", "fox", "Kit", "zz", "ab"})
    {
        StringHash hash(name);
        unsigned candidates = 0;
        EXPECT_EQ(std::string(UnknownComponent::GenerateName(hash, &candidates).CString()), reference(hash.Value()))
            << name;
        EXPECT_LT(candidates, 1000000u);
    }
    unsigned candidates = 0;
    EXPECT_EQ(UnknownComponent::GenerateName(StringHash(12345u), &candidates), "ZZZZZ");
    EXPECT_EQ(candidates, 1u + 26 + 676 + 17576 + 456976);

    SharedPtr<UnknownComponent> placeholder(new UnknownComponent(context));
    placeholder->SetType(StringHash(12345u));
    EXPECT_EQ(placeholder->GetType(), StringHash(12345u));
    EXPECT_EQ(placeholder->GetTypeName(), "ZZZZZ");
}

TEST_F(NodeTest, PlaceholdersKeepWhatTheyLoaded)
{
    SharedPtr<Node> node = Named("n");
    LogCapture log;
    Component* placeholder = node->SafeCreateComponent("Gizmo", StringHash("Gizmo"), REPLICATED, 3);
    ASSERT_NE(placeholder, nullptr);
    EXPECT_EQ(placeholder->GetTypeName(), "Gizmo");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARNING: Component type " +
                                                    std::string(StringHash("Gizmo").ToString().CString()) +
                                                    " not known, creating UnknownComponent as placeholder"});

    // Binary: the bytes after the header come back exactly.
    const unsigned char bytes[] = {1, 2, 3, 0, 255, 7};
    MemoryBuffer block(bytes, sizeof bytes);
    ASSERT_TRUE(placeholder->Load(block));
    VectorBuffer saved;
    ASSERT_TRUE(placeholder->Save(saved));
    ASSERT_EQ(saved.GetSize(), 8u + sizeof bytes);
    EXPECT_EQ(memcmp(saved.GetData() + 8, bytes, sizeof bytes), 0);

    // XML: texts kept as String attributes; a binary save then has only the header.
    SharedPtr<XMLFile> xml(new XMLFile(context));
    ASSERT_TRUE(xml->FromString("<component><attribute name=\"Speed\" value=\"2.5\"/><attribute value=\"x\"/>"
                                "<attribute name=\"Empty\"/></component>"));
    ASSERT_TRUE(placeholder->LoadXML(xml->GetRoot()));
    EXPECT_EQ(placeholder->GetNumAttributes(), 2u);
    EXPECT_TRUE(placeholder->SetAttribute("Speed", Variant("3")));
    EXPECT_FALSE(placeholder->SetAttribute("Speed", Variant(3)));
    log.clear();
    VectorBuffer headerOnly;
    ASSERT_TRUE(placeholder->Save(headerOnly));
    EXPECT_EQ(headerOnly.GetSize(), 8u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "WARNING: UnknownComponent loaded in XML mode, attributes will be empty for binary save"});
    JSONValue json;
    ASSERT_TRUE(placeholder->SaveJSON(json));
    ASSERT_EQ(json.Get("attributes").Size(), 2u);
    EXPECT_EQ(json.Get("attributes")[0].Get("value").GetString(), "3");
    EXPECT_EQ(json.Get("attributes")[1].Get("value").GetString(), "");

    // JSON "attributes" must be an array.
    SharedPtr<JSONFile> object(new JSONFile(context));
    ASSERT_TRUE(object->FromString("{\"attributes\": {\"Speed\": \"1\"}}"));
    ASSERT_TRUE(placeholder->LoadJSON(object->GetRoot()));
    EXPECT_EQ(placeholder->GetNumAttributes(), 0u);
}

TEST_F(NodeTest, ResolverRewritesStoredIDs)
{
    SharedPtr<Scene> scene(new Scene(context));
    Node* target = scene->CreateChild("target", REPLICATED, 12);
    Widget* targetWidget = static_cast<Widget*>(target->CreateComponent(Widget::GetTypeStatic(), REPLICATED, 40));
    Widget* widget = static_cast<Widget*>(scene->CreateChild("w")->CreateComponent(Widget::GetTypeStatic()));
    VariantVector list;
    list.Push(Variant(2));
    list.Push(Variant(7));
    list.Push(Variant(9));
    widget->nodeList_ = list;
    widget->targetNode_ = 7;
    widget->targetComponent_ = 33;

    SceneResolver resolver;
    resolver.AddNode(7, target);
    resolver.AddComponent(33, targetWidget);
    resolver.AddComponent(90, widget);
    LogCapture log;
    resolver.Resolve();
    EXPECT_EQ(widget->targetNode_, 12);
    EXPECT_EQ(widget->targetComponent_, 40);
    ASSERT_EQ(widget->nodeList_.Size(), 3u);
    EXPECT_EQ(widget->nodeList_[0], Variant(2));
    EXPECT_EQ(widget->nodeList_[1], Variant(12));
    EXPECT_EQ(widget->nodeList_[2], Variant(0));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"WARNING: Could not resolve node ID 9"});

    // A single zero stays without a message; list elements past the count, 0 included, are looked up; a second
    // resolve has nothing left to do.
    widget->targetNode_ = 0;
    widget->targetComponent_ = 0;
    resolver.AddNode(7, target);
    resolver.AddComponent(90, widget);
    log.clear();
    resolver.Resolve();
    EXPECT_EQ(widget->targetNode_, 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"WARNING: Could not resolve node ID 12",
                                                     "WARNING: Could not resolve node ID 0"}));
    log.clear();
    resolver.Resolve();
    EXPECT_TRUE(log.lines().empty());
}
