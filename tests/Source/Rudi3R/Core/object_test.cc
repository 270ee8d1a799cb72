// Engine objects: type records through Object, factories, event handler records and attribute descriptors. Also
// run under valgrind (rudi3r_objects_valgrind_test): cloned handlers and released accessors leak nothing.
#include "Rudi3R/Core/Attribute.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Core/Object.h"

#include <gtest/gtest.h>

using namespace Rudi3R;

namespace
{

// Checks the pieces beneath the context one at a time: type records and casts over a three-level
// class chain, factories, event handler records and attribute descriptors. The chain overrides one
// event method, so the data map shows which body a bound handler reached. An accessor with a fixed
// result shows through its reference count who shares it.
class Animatable : public Object
{
    RUDI3R_OBJECT(Animatable, Object)
public:
    explicit Animatable(Context* context) : Object(context) {}
};

class Component : public Animatable
{
    RUDI3R_OBJECT(Component, Animatable)
public:
    explicit Component(Context* context) : Animatable(context) {}
    // Writes a different key from the override in Light, so the map tells which of the two ran.
    virtual void HandleEvent(StringHash eventType, VariantMap& eventData) { eventData[StringHash("base")] = eventType; }
};

class Light : public Component
{
    RUDI3R_OBJECT(Light, Component)
public:
    explicit Light(Context* context) : Component(context) {}
    void HandleEvent(StringHash eventType, VariantMap& eventData) override { eventData[StringHash("light")] = eventType; }
};

class Counter : public AttributeAccessor
{
public:
    // Ignores the object, which is why the test can call it with null.
    void Get(const Rudi3R::Serializable* ptr, Variant& dest) const override { dest = 7; }
    void Set(Rudi3R::Serializable* ptr, const Variant& src) override {}
};

}

TEST(ObjectTest, TypeRecordsAndFactories)
{
    Context contextObject;
    Context* context = &contextObject;
    SharedPtr<ObjectFactory> factory(new ObjectFactoryImpl<Light>(context));
    EXPECT_STREQ("Light", factory->GetTypeName().CString());
    EXPECT_EQ(StringHash("Light"), factory->GetType());
    SharedPtr<Object> object = factory->CreateObject();
    // The returned pointer holds the only reference.
    EXPECT_EQ(1, object.Refs());
    EXPECT_EQ(context, object->GetContext());
    for (const char* name : {"Light", "Component", "Animatable"})
        EXPECT_TRUE(object->IsInstanceOf(StringHash(name))) << name;
    // Object has no type record of its own; the chain ends at Animatable, whose base record is
    // null.
    EXPECT_FALSE(object->IsInstanceOf(StringHash("Object")));
    EXPECT_TRUE(object->IsInstanceOf<Component>());
    EXPECT_FALSE(Object::IsTypeOf(StringHash("Light")));
    EXPECT_FALSE(Object::IsTypeOf(Light::GetTypeInfoStatic()));
    EXPECT_EQ(nullptr, Animatable::GetTypeInfoStatic()->GetBaseTypeInfo());
    // A failed cast gives a null pointer, while a successful one keeps the address.
    EXPECT_FALSE(DynamicCast<Light>(SharedPtr<Object>(new Animatable(context))).NotNull());
    EXPECT_EQ(object.Get(), DynamicCast<Component>(object).Get());
}

TEST(ObjectTest, EventHandlersInvokeAndClone)
{
    Context context;
    Light light(&context);
    // Only its address matters, to show that a clone carries the user data along.
    int userData = 0;
    // A handler bound to the base's virtual member resolves on the receiver at each call.
    EventHandlerImpl<Component> handler(&light, &Component::HandleEvent, &userData);
    EXPECT_EQ(nullptr, handler.next_);
    EXPECT_EQ(StringHash(), handler.GetEventType());
    handler.SetSenderAndEventType(&light, StringHash("Update"));
    VariantMap data;
    handler.Invoke(data);
    EXPECT_TRUE(data[StringHash("light")] == StringHash("Update"));
    EXPECT_FALSE(data.Contains(StringHash("base")));

    // A clone copies the receiver and user data but starts without sender or event type. The
    // caller owns it and has to delete it.
    EventHandler* clone = handler.Clone();
    EXPECT_EQ(&light, clone->GetReceiver());
    EXPECT_EQ(&userData, clone->GetUserData());
    EXPECT_EQ(nullptr, clone->GetSender());
    EXPECT_EQ(StringHash(), clone->GetEventType());
    delete clone;
}

TEST(ObjectTest, AttributeDescriptors)
{
    Counter* counter = new Counter();
    // The first reference. The descriptor raises the count to 2 and its copy to 3; overwriting the
    // copy gives 2, and leaving the block gives 1.
    SharedPtr<AttributeAccessor> keep(counter);
    {
        AttributeInfo byAccessor(VAR_INT, "Count", counter, Variant(3), AM_DEFAULT | AM_NOEDIT);
        EXPECT_EQ(2, keep.Refs());
        AttributeInfo copy;
        EXPECT_EQ(AM_DEFAULT, copy.mode_);
        EXPECT_EQ(VAR_NONE, copy.type_);
        copy = byAccessor;
        EXPECT_EQ(3, keep.Refs());
        EXPECT_STREQ("Count", copy.name_.CString());
        EXPECT_TRUE(copy.defaultValue_ == 3);
        Variant value;
        copy.accessor_->Get(nullptr, value);
        EXPECT_TRUE(value == 7);
        // A null name becomes an empty string, and the offset form releases the accessor the copy
        // held.
        copy = AttributeInfo(VAR_FLOAT, nullptr, (size_t)12, Variant(0.5f), AM_FILE);
        EXPECT_EQ(2, keep.Refs());
        EXPECT_TRUE(copy.name_.Empty());
        EXPECT_EQ(12u, copy.offset_);
        EXPECT_TRUE(copy.accessor_.Null());
    }
    EXPECT_EQ(1, keep.Refs());

    // Which modes reset-to-defaults skips.
    struct Mode
    {
        unsigned mode;
        // The rows show that 0x8, 0x10 and 0x40 each cause a skip, while 0x1, 0x2 and 0x4 do not:
        // 0x3 is kept and 0xB is skipped.
        bool skipped;
    } modes[] = {{0x1, false}, {0x3, false}, {0x9, true}, {0xA, true}, {0xB, true},
                 {0xE, true},  {0x11, true}, {0x41, true}, {0x43, true}, {0x4, false}};
    for (const Mode& m : modes)
        EXPECT_EQ(m.skipped, (m.mode & AM_SKIP_ON_RESET) != 0) << m.mode;
}
