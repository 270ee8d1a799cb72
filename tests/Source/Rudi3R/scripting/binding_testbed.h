#pragma once

// A small class hierarchy exposed to scripts through the binding templates, for the tests only: two sibling Object
// classes, a resource and two components (one with the node accessor and debug drawing, one without). Before it,
// the layer types the templates build on ("RefCounted" ... "Component") and minimal stand-ins for the script types
// other registrations own ("StringHash", "Variant", "VariantMap", "AttributeInfo", "File", "VectorBuffer",
// "XMLElement", "JSONValue", "ObjectAnimation", "ValueAnimation", "WrapMode", "Node", "DebugRenderer"), then a few
// global helpers the test scripts use to look inside. The product registers none of this.

#include "Rudi3R/Resource/Resource.h"
#include "Rudi3R/Scene/Component.h"

class asIScriptEngine;

namespace binding_testbed
{

using namespace Rudi3R;

/// Objects of the testbed's classes alive now (all classes together).
int LiveTestObjects();

class TestAlpha : public Object
{
    RUDI3R_OBJECT(TestAlpha, Object)

public:
    explicit TestAlpha(Context* context);
    ~TestAlpha() override;
};

/// Answers the event "Ping": remembers how many entries its data had and writes "Written" = 42 into it.
class TestBeta : public Object
{
    RUDI3R_OBJECT(TestBeta, Object)

public:
    explicit TestBeta(Context* context);
    ~TestBeta() override;

    void HandlePing(StringHash eventType, VariantMap& eventData);
};

/// Holds a text, loaded from and saved to a stream as one string.
class TestResource : public Resource
{
    RUDI3R_OBJECT(TestResource, Resource)

public:
    explicit TestResource(Context* context);
    ~TestResource() override;

    bool BeginLoad(Deserializer& source) override;
    bool Save(Serializer& dest) const override;

    String text_;
    unsigned loads_ = 0;
};

/// Attributes "Count" (int) and "Weight" (float); records its debug drawing.
class TestComponent : public Component
{
    RUDI3R_OBJECT(TestComponent, Component)

public:
    explicit TestComponent(Context* context);
    ~TestComponent() override;
    static void RegisterObject(Context* context);

    void DrawDebugGeometry(DebugRenderer* debug, bool depthTest) override;

    int count_ = 0;
    float weight_ = 0.0f;
    /// "d" for each draw with the depth test, "n" for each without.
    String draws_;
};

/// Registered through the component layer without the node accessor and debug drawing.
class TestBareComponent : public Component
{
    RUDI3R_OBJECT(TestBareComponent, Component)

public:
    explicit TestBareComponent(Context* context);
    ~TestBareComponent() override;
};

/// The testbed's factories, categories and attributes in the context ("TestAlpha" in the category "Test Category").
void RegisterTestbedClasses(Context* context);
/// Stand-ins, layer types, the testbed classes and the helper functions, in an order where every type comes before
/// the declarations that name it.
void RegisterTestbedScriptTypes(asIScriptEngine* engine);

/// The file the helper "File@+ TestFile(bool write)" opens.
void SetTestFilePath(const String& path);

}
