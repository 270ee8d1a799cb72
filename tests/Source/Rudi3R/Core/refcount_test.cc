// Reference counts, the count record's lifetime under strong and weak pointers, and type records. These also run
// under valgrind memcheck (rudi3r_objects_valgrind_test) to show no record or object is leaked or freed twice.
#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Core/TypeInfo.h"
#include "Rudi3R/Container/Vector.h"

#include <gtest/gtest.h>

using namespace Rudi3R;

namespace
{

// A root with the three type queries, standing where the engine's Object stands: it has no record of its own.
class Root : public RefCounted
{
public:
    virtual ~Root() { ++destroyed; }
    virtual StringHash GetType() const = 0;
    virtual const String& GetTypeName() const = 0;
    virtual const TypeInfo* GetTypeInfo() const = 0;
    static const TypeInfo* GetTypeInfoStatic() { return nullptr; }
    bool IsInstanceOf(StringHash type) const { return GetTypeInfo() && GetTypeInfo()->IsTypeOf(type); }

    SharedPtr<Root> child_;
    static int destroyed;
};
int Root::destroyed = 0;

class Serializable : public Root
{
    RUDI3R_OBJECT(Serializable, Root)
};
class Component : public Serializable
{
    RUDI3R_OBJECT(Component, Serializable)
};
class Light : public Component
{
    RUDI3R_OBJECT(Light, Component)
};

}

TEST(RefCountTest, CountsAndRecordLifetime)
{
    Root::destroyed = 0;
    Light* raw = new Light();
    EXPECT_EQ(0, raw->Refs());
    EXPECT_EQ(0, raw->WeakRefs());
    RefCount* record = raw->RefCountPtr();
    EXPECT_EQ(1, record->weakRefs_);

    WeakPtr<Light> weak;
    {
        SharedPtr<Light> strong(raw);
        EXPECT_EQ(1, strong.Refs());
        weak = strong;
        EXPECT_EQ(1, weak.WeakRefs());
        EXPECT_EQ(2, record->weakRefs_);
        // Self-assignment and assigning the same object change no count.
        strong = strong;
        strong = raw;
        weak = weak;
        weak = strong;
        EXPECT_EQ(1, strong.Refs());
        EXPECT_EQ(1, weak.WeakRefs());
        EXPECT_EQ(raw, weak.Get());
    }
    // The object is gone with its last strong reference; the record waits, expired, for the weak one.
    EXPECT_EQ(1, Root::destroyed);
    EXPECT_TRUE(weak.Expired());
    EXPECT_EQ(nullptr, weak.Get());
    EXPECT_EQ(0, weak.Refs());
    EXPECT_EQ(-1, record->refs_);
    EXPECT_EQ(1, weak.WeakRefs());
    WeakPtr<Light> second(weak);
    EXPECT_EQ(2, second.WeakRefs());
    second.Reset();
    weak.Reset();  // frees the record (valgrind sees no leak and no double free)

    // An object never given a strong reference is deleted directly; its record goes with it.
    delete new Light();
    EXPECT_EQ(2, Root::destroyed);
}

TEST(RefCountTest, AssigningAnObjectOnlyTheOldOneKeepsAlive)
{
    Root::destroyed = 0;
    SharedPtr<Root> p(new Light());
    p->child_ = new Component();
    p->child_->child_ = new Serializable();
    // p's object holds the only reference to its child: the child is referenced before the parent is released.
    p = p->child_;
    EXPECT_EQ(1, Root::destroyed);
    EXPECT_EQ(StringHash("Component"), p->GetType());
    EXPECT_EQ(1, p.Refs());
    p = p->child_;
    EXPECT_EQ(2, Root::destroyed);
    p.Reset();
    EXPECT_EQ(3, Root::destroyed);

    // A weak pointer reassigned from one that reaches it only through the old record.
    SharedPtr<Root> holder(new Light());
    WeakPtr<Root> weak(holder);
    WeakPtr<Root> other(holder);
    weak = other;
    EXPECT_EQ(2, weak.WeakRefs());
}

// Growing a vector of strong and weak pointers, and reserving it smaller again, leaves every count where it was:
// the objects live on in the new storage, and expired weak pointers still read as null.
TEST(RefCountTest, VectorGrowthKeepsEveryCount)
{
    Root::destroyed = 0;
    {
        Vector<SharedPtr<Light>> strong;
        Vector<WeakPtr<Light>> weak;
        WeakPtr<Light> expired;
        {
            SharedPtr<Light> gone(new Light());
            expired = gone;
        }
        EXPECT_EQ(1, Root::destroyed);
        for (int i = 0; i < 40; ++i)
        {
            strong.Push(SharedPtr<Light>(new Light()));
            strong.Push(strong.Back());
            weak.Push(strong.Back());
            weak.Push(expired);
            weak.Insert(0, weak.Back());
        }
        weak.Reserve(weak.Size());
        strong.Reserve(strong.Size());
        for (unsigned i = 0; i < 40; ++i)
        {
            EXPECT_EQ(strong[2 * i], strong[2 * i + 1]);
            EXPECT_EQ(2, strong[2 * i].Refs()) << i;
            EXPECT_EQ(1, strong[2 * i].WeakRefs()) << i;
        }
        unsigned expiredSeen = 0;
        for (const WeakPtr<Light>& pointer : weak)
        {
            if (pointer.Expired())
            {
                ++expiredSeen;
                EXPECT_EQ(nullptr, pointer.Get());
            }
        }
        EXPECT_EQ(80u, expiredSeen);
        EXPECT_EQ(1, Root::destroyed);
    }
    EXPECT_EQ(41, Root::destroyed);
}

TEST(TypeInfoTest, ChainsAndCasts)
{
    SharedPtr<Root> light(new Light());
    for (const char* name : {"Light", "Component", "Serializable"})
        EXPECT_TRUE(light->IsInstanceOf(StringHash(name))) << name;
    EXPECT_FALSE(light->IsInstanceOf(StringHash("Root")));
    EXPECT_FALSE(light->IsInstanceOf(StringHash("Object")));
    EXPECT_STREQ("Light", light->GetTypeName().CString());
    EXPECT_EQ(Component::GetTypeInfoStatic(), Light::GetTypeInfoStatic()->GetBaseTypeInfo());
    EXPECT_EQ(nullptr, Serializable::GetTypeInfoStatic()->GetBaseTypeInfo());
    EXPECT_TRUE(Light::GetTypeInfoStatic()->IsTypeOf(Serializable::GetTypeInfoStatic()));
    EXPECT_FALSE(Serializable::GetTypeInfoStatic()->IsTypeOf(Light::GetTypeInfoStatic()));

    SharedPtr<Component> component = DynamicCast<Component>(light);
    EXPECT_EQ(light.Get(), component.Get());
    EXPECT_EQ(2, light.Refs());
    SharedPtr<Root> serializable(new Serializable());
    EXPECT_TRUE(DynamicCast<Light>(serializable).Null());
    EXPECT_EQ(1, serializable.Refs());
}
