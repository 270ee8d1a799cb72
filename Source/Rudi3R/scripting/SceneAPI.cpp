/*
 * Registers the scene part of the script interface with an AngelScript engine: attribute mode
 * constants, value and object animations, smoothed transforms, spline paths and the node and scene
 * types. RegisterSceneAPI runs the steps in an order that puts a type before the declarations
 * naming it. It does not test its own preconditions; SceneAPITypesRegistered lets a caller do that
 * first. Small free functions adapt native calls whose arguments or result differ from the script
 * form. At run time the two category functions answer from the current script context with sorted
 * name arrays.
 */
#include "Rudi3R/scripting/SceneAPI.h"

#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Scene/Animatable.h"
#include "Rudi3R/Scene/ObjectAnimation.h"
#include "Rudi3R/Scene/Serializable.h"
#include "Rudi3R/Scene/SmoothedTransform.h"
#include "Rudi3R/Scene/SplinePath.h"
#include "Rudi3R/Scene/ValueAnimation.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"

#include <angelscript.h>

namespace Rudi3R
{

// Stands outside the unnamed namespace, unlike the constants below. A const object at namespace
// scope still has internal linkage unless an earlier extern declaration says otherwise, so sharing
// it between source files depends on such a declaration being included above.
const AttributeInfo noAttributeInfo;

namespace
{

/// The types of the core, math, I/O and resource registrations that scene declarations name.
const char* const PREREQUISITE_TYPES[] = {
    "RefCounted", "Object", "String", "StringHash", "Variant", "VariantMap", "VariantType", "AttributeInfo",
    "Array", "Vector2", "Vector3", "Vector4", "Quaternion", "Matrix3x4", "InterpolationMode", "File",
    "VectorBuffer", "PackageFile", "Resource", "XMLElement", "XMLFile", "JSONValue", "JSONFile",
};

// One script constant: its full AngelScript declaration, with type and name, and the address it is
// read from.
struct ModeConstant
{
    const char* declaration;
    // The engine stores this address rather than the value, so it must stay valid for as long as
    // the script engine lives.
    const unsigned* value;
};

/// Bound by address: scripts read the engine's own constants.
const ModeConstant ATTRIBUTE_MODES[] = {
    {"const uint AM_FILE", &AM_FILE},
    {"const uint AM_NET", &AM_NET},
    {"const uint AM_DEFAULT", &AM_DEFAULT},
    {"const uint AM_LATESTDATA", &AM_LATESTDATA},
    {"const uint AM_NOEDIT", &AM_NOEDIT},
    {"const uint AM_NODEID", &AM_NODEID},
    {"const uint AM_COMPONENTID", &AM_COMPONENTID},
    {"const uint AM_NODEIDVECTOR", &AM_NODEIDVECTOR},
};

void RegisterAttributeModes(asIScriptEngine* engine)
{
    // RegisterGlobalProperty takes a pointer to non-const, hence the const_cast. The const in each
    // declaration makes the script compiler refuse an assignment, so scripts do not write to the
    // engine's constants.
    for (const ModeConstant& mode : ATTRIBUTE_MODES)
        engine->RegisterGlobalProperty(mode.declaration, const_cast<unsigned*>(mode.value));
}

/// Scripts see no result: a key at a time already keyed is simply not added.
void ValueAnimationSetKeyFrame(float time, const Variant& value, ValueAnimation* animation)
{
    animation->SetKeyFrame(time, value);
}

// Scripts name the event by text while the native call takes a StringHash, so the name is hashed
// here. A script that gives no event data arrives with VariantMap(), the default in the
// declaration.
void ValueAnimationSetEventFrame(float time, const String& eventType, const VariantMap& eventData,
                                 ValueAnimation* animation)
{
    animation->SetEventFrame(time, StringHash(eventType), eventData);
}

/// The names sorted as the engine sorts strings (byte-wise), as a new script array.
CScriptArray* SortedNameArray(Vector<String>& names)
{
    // Reorders the caller's own vector, which is why the parameter is not const; both callers pass
    // a local list they do not use again.
    Sort(names.Begin(), names.End());
    return VectorToArray<String>(names, "Array<String>");
}

}

// Precondition test for RegisterSceneAPI: true if the engine knows all the listed names, false at
// the first one missing. It looks at type names alone, not at their methods. When a new scene
// declaration names a further type from an earlier registration, that name belongs in the list
// too, or the test passes and the registration fails.
bool SceneAPITypesRegistered(asIScriptEngine* engine)
{
    for (const char* name : PREREQUISITE_TYPES)
    {
        // GetTypeInfoByName gives null for an unknown name. "Array" is looked up as the bare
        // template, without an element type.
        if (!engine->GetTypeInfoByName(name))
            return false;
    }
    return true;
}

// The enum goes first because the accessors below name it, and the type goes before its methods.
// RegisterObjectAnimation relies on this function having run, as it takes ValueAnimation handles.
void RegisterValueAnimation(asIScriptEngine* engine)
{
    engine->RegisterEnum("InterpMethod");
    // The values come from the C++ enumerators, so script and engine numbers cannot drift apart.
    engine->RegisterEnumValue("InterpMethod", "IM_NONE", IM_NONE);
    engine->RegisterEnumValue("InterpMethod", "IM_LINEAR", IM_LINEAR);
    engine->RegisterEnumValue("InterpMethod", "IM_SPLINE", IM_SPLINE);

    RegisterResource<ValueAnimation>(engine, "ValueAnimation");
    engine->RegisterObjectMethod("ValueAnimation", "void set_interpolationMethod(InterpMethod)",
                                 asMETHOD(ValueAnimation, SetInterpolationMethod), asCALL_THISCALL);
    engine->RegisterObjectMethod("ValueAnimation", "InterpMethod get_interpolationMethod() const",
                                 asMETHOD(ValueAnimation, GetInterpolationMethod), asCALL_THISCALL);
    engine->RegisterObjectMethod("ValueAnimation", "void set_splineTension(float)",
                                 asMETHOD(ValueAnimation, SetSplineTension), asCALL_THISCALL);
    engine->RegisterObjectMethod("ValueAnimation", "float get_splineTension() const",
                                 asMETHOD(ValueAnimation, GetSplineTension), asCALL_THISCALL);
    engine->RegisterObjectMethod("ValueAnimation", "void set_valueType(VariantType)",
                                 asMETHOD(ValueAnimation, SetValueType), asCALL_THISCALL);
    engine->RegisterObjectMethod("ValueAnimation", "VariantType get_valueType() const",
                                 asMETHOD(ValueAnimation, GetValueType), asCALL_THISCALL);
    engine->RegisterObjectMethod("ValueAnimation", "void SetKeyFrame(float, const Variant&in)",
                                 asFUNCTION(ValueAnimationSetKeyFrame), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("ValueAnimation",
                                 "void SetEventFrame(float, const String&in, const VariantMap&in eventData = VariantMap())",
                                 asFUNCTION(ValueAnimationSetEventFrame), asCALL_CDECL_OBJLAST);
    // Empty for an animation without key frames.
    engine->RegisterObjectMethod("ValueAnimation", "Variant GetAnimationValue(float)",
                                 asMETHOD(ValueAnimation, GetAnimationValue), asCALL_THISCALL);
    engine->RegisterObjectMethod("ValueAnimation", "float GetEndTime() const", asMETHOD(ValueAnimation, GetEndTime),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("ValueAnimation", "float GetBeginTime() const",
                                 asMETHOD(ValueAnimation, GetBeginTime), asCALL_THISCALL);
}

// Needs ValueAnimation. WrapMode comes before the methods that use it as argument, return type and
// default value.
void RegisterObjectAnimation(asIScriptEngine* engine)
{
    engine->RegisterEnum("WrapMode");
    engine->RegisterEnumValue("WrapMode", "WM_LOOP", WM_LOOP);
    engine->RegisterEnumValue("WrapMode", "WM_ONCE", WM_ONCE);
    engine->RegisterEnumValue("WrapMode", "WM_CLAMP", WM_CLAMP);

    RegisterResource<ObjectAnimation>(engine, "ObjectAnimation");
    // The defaults are part of the script text: AddAttributeAnimation("Position", a) reaches the
    // native method with WM_LOOP and 1.0f. The script compiler resolves WM_LOOP to the enum value
    // registered above, not to the C++ name.
    engine->RegisterObjectMethod(
        "ObjectAnimation",
        "void AddAttributeAnimation(const String&in, ValueAnimation@+, WrapMode wrapMode=WM_LOOP, float speed=1.0f)",
        asMETHOD(ObjectAnimation, AddAttributeAnimation), asCALL_THISCALL);
    engine->RegisterObjectMethod("ObjectAnimation", "void RemoveAttributeAnimation(const String&in)",
                                 asMETHODPR(ObjectAnimation, RemoveAttributeAnimation, (const String&), void),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("ObjectAnimation", "void RemoveAttributeAnimation(ValueAnimation@+)",
                                 asMETHODPR(ObjectAnimation, RemoveAttributeAnimation, (ValueAnimation*), void),
                                 asCALL_THISCALL);
    // The indexed properties read exactly what the three lookups read.
    const char* const lookups[][2] = {
        {"ValueAnimation@+ GetAttributeAnimation(const String&in) const",
         "ValueAnimation@+ get_attributeAnimations(const String&in) const"},
        {"WrapMode GetAttributeAnimationWrapMode(const String&in) const",
         "WrapMode get_wrapModes(const String&in) const"},
        {"float GetAttributeAnimationSpeed(const String&in) const", "float get_speeds(const String&in) const"},
    };
    // The order must match the rows of lookups, since one index picks from both. For i = 1 the
    // function is GetAttributeAnimationWrapMode, and the row holds its method form and
    // get_wrapModes. A swapped entry would still compile and then hand scripts a result of the
    // wrong type.
    const asSFuncPtr functions[] = {
        asMETHOD(ObjectAnimation, GetAttributeAnimation),
        asMETHOD(ObjectAnimation, GetAttributeAnimationWrapMode),
        asMETHOD(ObjectAnimation, GetAttributeAnimationSpeed),
    };
    for (unsigned i = 0; i < 3; ++i)
        engine->RegisterObjectMethod("ObjectAnimation", lookups[i][0], functions[i], asCALL_THISCALL);
    // An accessor with one argument becomes an indexed property: anim.speeds["Position"] calls
    // get_speeds("Position"). No set_ partners are registered, so these properties are read-only.
    for (unsigned i = 0; i < 3; ++i)
        engine->RegisterObjectMethod("ObjectAnimation", lookups[i][1], functions[i], asCALL_THISCALL);
}

// The targetPosition and targetRotation getters are declared as returning const references, the
// two world getters as returning values. Each declaration must match its native method, because
// the engine builds the call from the text and would misread the result otherwise.
void RegisterSmoothedTransform(asIScriptEngine* engine)
{
    RegisterComponent<SmoothedTransform>(engine, "SmoothedTransform", true, true);
    engine->RegisterObjectMethod("SmoothedTransform", "void Update(float, float)",
                                 asMETHOD(SmoothedTransform, Update), asCALL_THISCALL);
    engine->RegisterObjectMethod("SmoothedTransform", "void set_targetPosition(const Vector3&in)",
                                 asMETHOD(SmoothedTransform, SetTargetPosition), asCALL_THISCALL);
    engine->RegisterObjectMethod("SmoothedTransform", "const Vector3& get_targetPosition() const",
                                 asMETHOD(SmoothedTransform, GetTargetPosition), asCALL_THISCALL);
    engine->RegisterObjectMethod("SmoothedTransform", "void set_targetRotation(const Quaternion&in)",
                                 asMETHOD(SmoothedTransform, SetTargetRotation), asCALL_THISCALL);
    engine->RegisterObjectMethod("SmoothedTransform", "const Quaternion& get_targetRotation() const",
                                 asMETHOD(SmoothedTransform, GetTargetRotation), asCALL_THISCALL);
    engine->RegisterObjectMethod("SmoothedTransform", "void set_targetWorldPosition(const Vector3&in)",
                                 asMETHOD(SmoothedTransform, SetTargetWorldPosition), asCALL_THISCALL);
    engine->RegisterObjectMethod("SmoothedTransform", "Vector3 get_targetWorldPosition() const",
                                 asMETHOD(SmoothedTransform, GetTargetWorldPosition), asCALL_THISCALL);
    engine->RegisterObjectMethod("SmoothedTransform", "void set_targetWorldRotation(const Quaternion&in)",
                                 asMETHOD(SmoothedTransform, SetTargetWorldRotation), asCALL_THISCALL);
    engine->RegisterObjectMethod("SmoothedTransform", "Quaternion get_targetWorldRotation() const",
                                 asMETHOD(SmoothedTransform, GetTargetWorldRotation), asCALL_THISCALL);
    engine->RegisterObjectMethod("SmoothedTransform", "bool get_inProgress() const",
                                 asMETHOD(SmoothedTransform, IsInProgress), asCALL_THISCALL);
}

// Needs Node, since control points and the controlled node are Node handles, and
// InterpolationMode, which is a different enum from the InterpMethod of ValueAnimation.
void RegisterSplinePath(asIScriptEngine* engine)
{
    RegisterComponent<SplinePath>(engine, "SplinePath", true, true);
    // A call without an index passes M_MAX_UNSIGNED. The script compiler resolves that name, so it
    // has to exist as a script global, not just as a C++ constant.
    engine->RegisterObjectMethod("SplinePath", "void AddControlPoint(Node@+ point, uint index = M_MAX_UNSIGNED)",
                                 asMETHOD(SplinePath, AddControlPoint), asCALL_THISCALL);
    engine->RegisterObjectMethod("SplinePath", "void RemoveControlPoint(Node@+ point)",
                                 asMETHOD(SplinePath, RemoveControlPoint), asCALL_THISCALL);
    engine->RegisterObjectMethod("SplinePath", "void ClearControlPoints()", asMETHOD(SplinePath, ClearControlPoints),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("SplinePath", "void set_interpolationMode(InterpolationMode)",
                                 asMETHOD(SplinePath, SetInterpolationMode), asCALL_THISCALL);
    engine->RegisterObjectMethod("SplinePath", "void set_speed(float)", asMETHOD(SplinePath, SetSpeed),
                                 asCALL_THISCALL);
    // A method pair, not a property: the setter takes the travelled fraction, the getter gives a point in space.
    engine->RegisterObjectMethod("SplinePath", "void SetPosition(float)", asMETHOD(SplinePath, SetPosition),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("SplinePath", "void set_controlledNode(Node@+)",
                                 asMETHOD(SplinePath, SetControlledNode), asCALL_THISCALL);
    engine->RegisterObjectMethod("SplinePath", "InterpolationMode get_interpolationMode() const",
                                 asMETHOD(SplinePath, GetInterpolationMode), asCALL_THISCALL);
    engine->RegisterObjectMethod("SplinePath", "float get_speed() const", asMETHOD(SplinePath, GetSpeed),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("SplinePath", "float get_length() const", asMETHOD(SplinePath, GetLength),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("SplinePath", "Vector3 GetPosition() const", asMETHOD(SplinePath, GetPosition),
                                 asCALL_THISCALL);
    // With @+ the engine adds a reference for the script's handle, so releasing it later does not
    // take one from another owner.
    engine->RegisterObjectMethod("SplinePath", "Node@+ get_controlledNode() const",
                                 asMETHOD(SplinePath, GetControlledNode), asCALL_THISCALL);
    engine->RegisterObjectMethod("SplinePath", "Vector3 GetPoint(float) const", asMETHOD(SplinePath, GetPoint),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("SplinePath", "void Move(float)", asMETHOD(SplinePath, Move), asCALL_THISCALL);
    engine->RegisterObjectMethod("SplinePath", "void Reset()", asMETHOD(SplinePath, Reset), asCALL_THISCALL);
    engine->RegisterObjectMethod("SplinePath", "bool get_isFinished() const", asMETHOD(SplinePath, IsFinished),
                                 asCALL_THISCALL);
}

// Null means that there is no script context; with a context the result is an array, empty if no
// category exists.
CScriptArray* GetObjectCategories()
{
    Context* context = GetScriptContext();
    if (!context)
        return nullptr;
    Vector<String> names;
    for (const auto& category : context->GetObjectCategories())
        names.Push(category.first_);
    return SortedNameArray(names);
}

// Lists the types of one category for which the context has factory type info. An unknown category
// gives an empty array, not null; null again means no script context.
CScriptArray* GetObjectsByCategory(const String& categoryName)
{
    Context* context = GetScriptContext();
    if (!context)
        return nullptr;
    Vector<String> names;
    const HashMap<String, Vector<StringHash>>& categories = context->GetObjectCategories();
    auto category = categories.Find(categoryName);
    if (category != categories.End())
    {
        // An upper bound, as the loop can skip types: with 5 hashes of which 2 have no factory
        // type info, room for 5 is reserved and 3 names are returned.
        names.Reserve(category->second_.Size());
        for (StringHash type : category->second_)
        {
            if (context->GetFactoryTypeInfo(type))
                names.Push(context->GetTypeName(type));
        }
    }
    return SortedNameArray(names);
}

// Meant to run once per engine, after the prerequisite types are registered: AngelScript refuses a
// second registration of the same names. The order follows the declarations: ObjectAnimation takes
// ValueAnimation handles and SplinePath takes Node handles, so neither pair can be swapped.
void RegisterSceneAPI(asIScriptEngine* engine)
{
    RegisterAttributeModes(engine);
    RegisterSerializable<Serializable>(engine, "Serializable");
    RegisterValueAnimation(engine);
    RegisterObjectAnimation(engine);
    RegisterAnimatable<Animatable>(engine, "Animatable");
    RegisterNode(engine);
    RegisterSmoothedTransform(engine);
    RegisterSplinePath(engine);
    RegisterScene(engine);
}

}
