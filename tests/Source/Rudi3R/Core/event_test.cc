// Event delivery and the context: the delivery consequences as one table (receivers that unsubscribe, subscribe,
// destroy the sender or themselves during a delivery, specific and any-sender subscriptions, nested sends), then
// the context's registries, warnings and teardown order.
#include "Rudi3R/Container/LogSink.h"
#include "Rudi3R/Core/Context.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace Rudi3R;

namespace
{

// Drives event sends through small Object subclasses and checks what can be observed: which
// receivers ran and in what order, which sender, handler and data map they saw, and how the
// context's registries and teardown behave. Receivers append their names to a call list they share
// by reference and then run an optional action, which lets a case change subscriptions or destroy
// objects in the middle of a delivery. Log messages are collected in a vector by a temporary
// handler, and the named subsystems report their destruction through a global pointer. Both lists
// have to be cleared or set up just before the step that checks them.
RUDI3R_EVENT(E_UPDATE, Update) {}
RUDI3R_EVENT(E_INNER, Inner) {}

std::vector<std::string> logged;
// Puts the level in front of the text, so one string comparison checks both: level 2 and "Attempt"
// become "2 Attempt".
void CaptureLog(int level, const char* message) { logged.push_back(std::to_string(level) + " " + message); }

class Sender : public Object
{
    RUDI3R_OBJECT(Sender, Object)
public:
    explicit Sender(Context* context) : Object(context) {}
};

// Records "name" (or "name:tag") on each call and then runs its action.
class Receiver : public Object
{
    RUDI3R_OBJECT(Receiver, Object)
public:
    // The call list is held by reference and must outlive the receiver.
    Receiver(Context* context, std::string name, std::vector<std::string>& calls)
        : Object(context), name_(std::move(name)), calls_(calls)
    {
    }
    // A null sender means any sender. The two forms bind different handlers, so the call list
    // shows which subscription delivered the event.
    void Subscribe(Object* sender = nullptr)
    {
        if (sender)
            SubscribeToEvent(sender, E_UPDATE, RUDI3R_HANDLER(Receiver, HandleSpecific));
        else
            SubscribeToEvent(E_UPDATE, RUDI3R_HANDLER(Receiver, HandleUpdate));
    }
    void HandleUpdate(StringHash eventType, VariantMap& eventData)
    {
        // The name is recorded before the action runs, so a receiver that destroys itself in its
        // action still appears in the list.
        calls_.push_back(name_);
        if (action_)
            action_();
    }
    void HandleSpecific(StringHash eventType, VariantMap& eventData)
    {
        calls_.push_back(name_ + ":specific");
        if (action_)
            action_();
    }

    std::string name_;
    std::vector<std::string>& calls_;
    // Empty by default, in which case the handler only records its name.
    std::function<void()> action_;
};

}

TEST(EventTest, DeliveryConsequences)
{
    struct Case
    {
        // Printed when a row fails, since the loop gives no other hint which one it was.
        const char* what;
        // Given A, B, C (any sender, in that order), D (not subscribed), the sender S and a second sender T.
        std::function<void(std::vector<SharedPtr<Receiver>>&, SharedPtr<Sender>& s)> setUp;
        // Call order of the first send only. A receiver added during delivery is reached when A
        // adds it, but not when C, the last in line, does.
        std::vector<std::string> expected;
    } cases[] = {
        {"A unsubscribes B", [](auto& r, auto& s) { r[0]->action_ = [&r] { r[1]->UnsubscribeFromEvent(E_UPDATE); }; },
         {"A"}},
        {"B unsubscribes A", [](auto& r, auto& s) { r[1]->action_ = [&r] { r[0]->UnsubscribeFromEvent(E_UPDATE); }; },
         {"A", "B", "C"}},
        {"A subscribes D", [](auto& r, auto& s) { r[0]->action_ = [&r] { r[3]->Subscribe(); }; }, {"A", "B", "C", "D"}},
        {"C subscribes D", [](auto& r, auto& s) { r[2]->action_ = [&r] { r[3]->Subscribe(); }; }, {"A", "B", "C"}},
        // Same size after a removal and an addition: the receiver due next is gone, so the phase ends.
        {"A swaps B for D",
         [](auto& r, auto& s) {
             // Three receivers before and after: A, B, C becomes A, C, D. B was due next and is no
             // longer subscribed, so neither C nor D is called.
             r[0]->action_ = [&r] {
                 r[1]->UnsubscribeFromEvent(E_UPDATE);
                 r[3]->Subscribe();
             };
         },
         {"A"}},
        {"A swaps C for D",
         [](auto& r, auto& s) {
             // Here A, B, C becomes A, B, D. B is still there as the next one due, and D follows
             // in third place, so both are called.
             r[0]->action_ = [&r] {
                 r[2]->UnsubscribeFromEvent(E_UPDATE);
                 r[3]->Subscribe();
             };
         },
         {"A", "B", "D"}},
        {"B also subscribed to S", [](auto& r, auto& s) { r[1]->Subscribe(s); }, {"B:specific", "A", "C"}},
        {"A destroys the sender", [](auto& r, auto& s) { r[0]->action_ = [&s] { s.Reset(); }; }, {"A"}},
        {"B destroys itself", [](auto& r, auto& s) { r[1]->action_ = [&r] { r[1].Reset(); }; }, {"A", "B", "C"}},
        // The second handler replaces the first; A keeps its place and is called once.
        {"A subscribes twice", [](auto& r, auto& s) { r[0]->Subscribe(); }, {"A", "B", "C"}},
    };
    for (const Case& c : cases)
    {
        // Each row gets a new context, so no subscription carries over. It is declared first and
        // therefore destroyed last, after the receivers and senders that were constructed with its
        // address.
        Context context;
        std::vector<std::string> calls;
        std::vector<SharedPtr<Receiver>> r;
        for (const char* name : {"A", "B", "C", "D"})
            r.push_back(SharedPtr<Receiver>(new Receiver(&context, name, calls)));
        // Subscribing in index order gives the basic call order A, B, C. D is left out so that a
        // row can add it during the delivery.
        for (int i = 0; i < 3; ++i)
            r[i]->Subscribe();
        SharedPtr<Sender> s(new Sender(&context));
        // Runs after the three subscriptions, so a row that subscribes A or B again adds to an
        // existing one. The actions capture r and s by reference and are valid only within this
        // iteration.
        c.setUp(r, s);
        s->SendEvent(E_UPDATE);
        EXPECT_EQ(c.expected, calls) << c.what;
        // Later sends by another object still work.
        SharedPtr<Sender> t(new Sender(&context));
        // Actions are removed so that the second send changes nothing. The null check is for the
        // row in which B resets its own pointer.
        for (auto& receiver : r)
        {
            if (receiver)
                receiver->action_ = nullptr;
        }
        calls.clear();
        t->SendEvent(E_UPDATE);
        // Only asks that somebody was called, because the receivers still subscribed differ from
        // row to row.
        EXPECT_FALSE(calls.empty()) << c.what;
    }
}

TEST(EventTest, SubscriptionsNestingAndThreads)
{
    Context context;
    std::vector<std::string> calls;
    SharedPtr<Sender> s(new Sender(&context));
    SharedPtr<Sender> inner(new Sender(&context));
    SharedPtr<Receiver> a(new Receiver(&context, "A", calls));
    SharedPtr<Receiver> x(new Receiver(&context, "X", calls));

    // With only a sender-specific subscription, the query by event type alone is true, while the
    // query with a null sender is false.
    a->Subscribe(s);
    EXPECT_TRUE(a->HasSubscribedToEvent(E_UPDATE));
    EXPECT_TRUE(a->HasSubscribedToEvent(s, E_UPDATE));
    EXPECT_FALSE(a->HasSubscribedToEvent(nullptr, E_UPDATE));
    // Unsubscribing by event type alone also removes the subscription that was made for one
    // sender.
    a->UnsubscribeFromEvent(E_UPDATE);
    EXPECT_FALSE(a->HasSubscribedToEvent(E_UPDATE));
    // A specific subscription without a sender deletes the handler (no leak) and subscribes nothing.
    a->SubscribeToEvent(nullptr, E_UPDATE, new EventHandlerImpl<Receiver>(a, &Receiver::HandleUpdate));
    EXPECT_FALSE(a->HasSubscribedToEvent(E_UPDATE));

    // Nested send: the inner delivery has its own sender and data map; afterwards the outer sender is back and the
    // current handler reads null.
    Object* seenInner = nullptr;
    Object* seenOuterAfter = nullptr;
    // Starts as a non-null marker that is never dereferenced, so reading null later proves that
    // the action stored it.
    EventHandler* handlerAfter = reinterpret_cast<EventHandler*>(1);
    VariantMap* outerMap = nullptr;
    VariantMap* innerMap = nullptr;
    x->SubscribeToEvent(E_INNER, new EventHandlerImpl<Receiver>(x, &Receiver::HandleUpdate));
    // Runs inside the inner delivery. Only the map's address is kept, to be compared with the
    // outer one.
    x->action_ = [&] {
        seenInner = x->GetEventSender();
        innerMap = &x->GetEventDataMap();
    };
    a->Subscribe();
    a->action_ = [&] {
        EXPECT_NE(nullptr, a->GetEventHandler());
        outerMap = &a->GetEventDataMap();
        (*outerMap)[StringHash("kept")] = 1;
        // Handlers run before SendEvent returns, so the lines below see the state that the
        // finished inner delivery leaves to the outer handler.
        inner->SendEvent(E_INNER);
        seenOuterAfter = a->GetEventSender();
        handlerAfter = a->GetEventHandler();
        // The inner send must not clear the map that the outer delivery is still using.
        EXPECT_TRUE(outerMap->Contains(StringHash("kept")));
    };
    s->SendEvent(E_UPDATE);
    EXPECT_EQ(inner.Get(), seenInner);
    EXPECT_EQ(s.Get(), seenOuterAfter);
    EXPECT_EQ(nullptr, handlerAfter);
    EXPECT_NE(outerMap, innerMap);
    // Outside a delivery there is no sender to report.
    EXPECT_EQ(nullptr, s->GetEventSender());

    // Only the main thread (the context's) may send.
    logged.clear();
    LogMessageHandler previous = SetLogMessageHandler(CaptureLog);
    calls.clear();
    std::thread other([&] { s->SendEvent(E_UPDATE); });
    // Joining first means that calls and logged are read only after the other thread has finished
    // with them.
    other.join();
    SetLogMessageHandler(previous);
    EXPECT_TRUE(calls.empty());
    // Has to stop the test on failure, because the next line reads the first element.
    ASSERT_EQ(1u, logged.size());
    EXPECT_EQ("3 Sending events is only supported from the main thread", logged[0]);

    // Destroying a sender drops the handlers subscribed to it.
    a->Subscribe(inner);
    // The query names the sender, since A also holds an any-sender subscription from above that
    // would make the query by type alone true.
    EXPECT_TRUE(a->HasSubscribedToEvent(inner, E_UPDATE));
    // Kept as a lookup key for the query after the object is gone.
    Sender* innerRaw = inner.Get();
    inner.Reset();
    EXPECT_FALSE(a->HasSubscribedToEvent(innerRaw, E_UPDATE));

    // Registering a known name again returns the same hash, and a hash that was never registered
    // reads as an empty name.
    EXPECT_EQ(StringHash("Update"), EventNameRegistrar::RegisterEventName("Update"));
    EXPECT_STREQ("Update", EventNameRegistrar::GetEventName(E_UPDATE).CString());
    EXPECT_STREQ("", EventNameRegistrar::GetEventName(StringHash("NeverSent")).CString());
}

namespace
{

// Null turns recording off. While set, it must point to a list that outlives every Named object
// destroyed in that time.
std::vector<std::string>* teardown = nullptr;

class Named : public Object
{
    RUDI3R_OBJECT(Named, Object)
public:
    explicit Named(Context* context) : Object(context) {}
    ~Named() override
    {
        if (teardown)
            teardown->push_back(name_);
    }
    // Filled in by the constructors the macro below generates; a plain Named leaves it empty.
    std::string name_;
};

// Makes a class whose recorded name equals its type name, so destroying a Log appends "Log".
#define RUDI3R_NAMED_SUBSYSTEM(className)                                                                            \
    class className : public Named                                                                                     \
    {                                                                                                                  \
        RUDI3R_OBJECT(className, Named)                                                                                \
    public:                                                                                                            \
        explicit className(Context* context) : Named(context) { name_ = #className; }                                  \
    };
// All but Light are registered as subsystems; Light serves the factory and attribute checks.
RUDI3R_NAMED_SUBSYSTEM(Log)
RUDI3R_NAMED_SUBSYSTEM(Time)
RUDI3R_NAMED_SUBSYSTEM(WorkQueue)
RUDI3R_NAMED_SUBSYSTEM(FileSystem)
RUDI3R_NAMED_SUBSYSTEM(ResourceCache)
RUDI3R_NAMED_SUBSYSTEM(Graphics)
RUDI3R_NAMED_SUBSYSTEM(Renderer)
RUDI3R_NAMED_SUBSYSTEM(Script)
RUDI3R_NAMED_SUBSYSTEM(Light)

}

TEST(ContextTest, RegistriesWarningsAndTeardown)
{
    std::vector<std::string> order;
    // The inner block destroys the context while the list is still alive, so the order can be
    // compared afterwards.
    teardown = &order;
    {
        Context context;
        // The context keeps these objects alive and destroys them with itself. They are registered
        // in a different order from the expected teardown, where Renderer and Graphics come first
        // and the rest follow as registered.
        for (Object* subsystem : std::initializer_list<Object*>{
                 new Log(&context), new Time(&context), new WorkQueue(&context), new FileSystem(&context),
                 new ResourceCache(&context), new Graphics(&context), new Renderer(&context), new Script(&context)})
            context.RegisterSubsystem(subsystem);
        EXPECT_NE(nullptr, context.GetSubsystem<Renderer>());
        // A null registration is accepted and adds nothing to the eight names expected at
        // teardown.
        context.RegisterSubsystem(nullptr);

        // Factories, categories (the first created wins) and type names.
        context.RegisterFactory<Light>("Scene");
        context.RegisterFactory<Light>("Geometry");
        context.RegisterFactory<Light>("Scene");
        context.RegisterFactory(new ObjectFactoryImpl<Named>(&context), "");
        // Three registrations of Light name two categories, and the empty category of Named adds
        // none. "Scene" holds two entries because a repeated registration is not merged.
        EXPECT_EQ(2u, context.GetObjectCategories().Size());
        EXPECT_EQ(2u, context.GetObjectCategories()["Scene"]->Size());
        SharedPtr<Object> light = context.CreateObject(StringHash("Light"));
        ASSERT_TRUE(light.NotNull());
        EXPECT_STREQ("Scene", light->GetCategory().CString());
        EXPECT_TRUE(context.CreateObject(StringHash("Missing")).Null());
        // Type names come from factories, so Renderer, registered only as a subsystem, yields an
        // empty name.
        EXPECT_STREQ("", context.GetTypeName(StringHash("Renderer")).CString());
        // Destroying the light appends its name to the order list, so it has to go before the list
        // is cleared.
        light.Reset();
        order.clear();

        // Attributes: refused types warn, AM_NET lands in both lists, removal of the last drops the entry.
        logged.clear();
        LogMessageHandler previous = SetLogMessageHandler(CaptureLog);
        // The cast selects the constructor that takes an offset, as a literal 0 also converts to a
        // null accessor pointer.
        context.RegisterAttribute<Light>(AttributeInfo(VAR_VOIDPTR, "Bad", (size_t)0, Variant(), AM_DEFAULT));
        // Log has no factory, so the class name at the end of the expected warning is empty.
        context.RegisterAttribute<Log>(AttributeInfo(VAR_PTR, "Bad", (size_t)0, Variant(), AM_DEFAULT));
        context.CopyBaseAttributes<Light, Light>();
        SetLogMessageHandler(previous);
        std::vector<std::string> warnings = {"2 Attempt to register unsupported attribute type VoidPtr to class Light",
                                             "2 Attempt to register unsupported attribute type Ptr to class ",
                                             "2 Attempt to copy base attributes to itself for class Light"};
        EXPECT_EQ(warnings, logged);
        // Refused attributes leave no list at all, not an empty one.
        EXPECT_EQ(nullptr, context.GetAttributes(Light::GetTypeStatic()));
        context.RegisterAttribute<Light>(AttributeInfo(VAR_FLOAT, "Range", (size_t)0, Variant(1.0f), AM_DEFAULT));
        context.RegisterAttribute<Light>(AttributeInfo(VAR_BOOL, "Cast", (size_t)4, Variant(true), AM_FILE));
        EXPECT_EQ(2u, context.GetAttributes(Light::GetTypeStatic())->Size());
        // Range uses the default mode and is in both lists; Cast is file only, which gives two
        // entries against one.
        EXPECT_EQ(1u, context.GetNetworkAttributes(Light::GetTypeStatic())->Size());
        context.UpdateAttributeDefaultValue(Light::GetTypeStatic(), "Range", Variant(5.0f));
        EXPECT_TRUE(context.GetAttribute(Light::GetTypeStatic(), "Range")->defaultValue_ == 5.0f);
        // The network list holds its own copy, so the new default of 5 does not reach it.
        EXPECT_TRUE((*context.GetNetworkAttributes(Light::GetTypeStatic()))[0].defaultValue_ == 1.0f);
        // Attribute names are matched with case.
        EXPECT_EQ(nullptr, context.GetAttribute(Light::GetTypeStatic(), "range"));
        // The first type is the source and the second the destination: Named receives both of
        // Light's attributes.
        context.CopyBaseAttributes<Light, Named>();
        EXPECT_EQ(2u, context.GetAttributes(Named::GetTypeStatic())->Size());
        context.RemoveAttribute(Light::GetTypeStatic(), "Range");
        context.RemoveAttribute(Light::GetTypeStatic(), "Cast");
        EXPECT_EQ(nullptr, context.GetAttributes(Light::GetTypeStatic()));
        EXPECT_EQ(nullptr, context.GetNetworkAttributes(Light::GetTypeStatic()));

        // Globals and the pooled event data map.
        EXPECT_TRUE(context.GetGlobalVar(StringHash("g")).IsEmpty());
        context.SetGlobalVar(StringHash("g"), 3);
        EXPECT_TRUE(context.GetGlobalVar(StringHash("g")) == 3);
        // Asking again outside a send returns the same map, emptied. Contents obtained from an
        // earlier call are lost at the next one.
        VariantMap& first = context.GetEventDataMap();
        first[StringHash("x")] = 1;
        VariantMap& second = context.GetEventDataMap();
        EXPECT_EQ(&first, &second);
        EXPECT_TRUE(second.Empty());
    }
    std::vector<std::string> expected = {"Renderer", "Graphics", "Log", "Time", "WorkQueue", "FileSystem",
                                         "ResourceCache", "Script"};
    EXPECT_EQ(expected, order);
    // The list is about to go out of scope, and a Named destroyed later would write through a
    // dangling pointer.
    teardown = nullptr;
}
