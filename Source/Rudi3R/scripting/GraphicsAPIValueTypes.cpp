// The value types of graphics records, each the engine record itself (the ray query result a script-side copy),
// constructed and destroyed in the storage the script engine passes last.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/Drawable.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/OctreeQuery.h"
#include "Rudi3R/Graphics/ShadowParameters.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/scripting/CoreAPIFlags.h"

#include <angelscript.h>

#include <new>

namespace Rudi3R
{

// The flags each type is registered with are those of its C++ record: the three parameter records and the key
// frame are trivially copied and destroyed; the others own a variant, a counted technique or weak references.
static_assert(ValueTypeTraits<BiasParameters>() == asOBJ_APP_CLASS_C, "BiasParameters changed its traits");
static_assert(ValueTypeTraits<CascadeParameters>() == asOBJ_APP_CLASS_C, "CascadeParameters changed its traits");
static_assert(ValueTypeTraits<FocusParameters>() == asOBJ_APP_CLASS_C, "FocusParameters changed its traits");
static_assert(ValueTypeTraits<AnimationKeyFrame>() == asOBJ_APP_CLASS_C, "AnimationKeyFrame changed its traits");
// The letters stand for constructor, destructor, assignment and copy constructor. The script
// engine uses these flags to decide how native code passes and returns the type. A wrong flag
// would not be noticed at registration but would make calls read the wrong registers or memory, so
// a changed record has to stop the build here.
static_assert(ValueTypeTraits<AnimationTriggerPoint>() == asOBJ_APP_CLASS_CDAK, "AnimationTriggerPoint changed");
static_assert(ValueTypeTraits<TechniqueEntry>() == asOBJ_APP_CLASS_CDAK, "TechniqueEntry changed its traits");
static_assert(ValueTypeTraits<ScriptRayQueryResult>() == asOBJ_APP_CLASS_CDAK, "ScriptRayQueryResult changed");
// The bias, three floats, comes back from native code in float registers, which the script engine reads only when
// told. The cascade and the key frame (trivially copied, over 16 bytes) come back through memory as the script
// engine expects; it cannot pass them to native code by value (it refuses such a registration), so natives take
// them by reference.
static_assert(sizeof(BiasParameters) == 3 * sizeof(float), "BiasParameters is no longer three floats");
// Sixteen bytes is the most that the 64-bit convention of Linux and macOS returns in registers.
// The cascade holds six floats, 24 bytes; the key frame holds a time, two three-float vectors and
// a four-float rotation, 44 bytes.
static_assert(sizeof(CascadeParameters) > 16 && sizeof(AnimationKeyFrame) > 16, "would come back in registers");

// Copies the engine's result field by field. The drawable and the node end up in weak references,
// so a script may keep the result longer than those objects live and then reads null instead of a
// dangling pointer.
ScriptRayQueryResult::ScriptRayQueryResult(const RayQueryResult& result)
    : position_(result.position_), normal_(result.normal_), textureUV_(result.textureUV_),
      distance_(result.distance_), drawable_(result.drawable_), node_(result.node_), subObject_(result.subObject_)
{
}

namespace
{

// Builds the object in memory that the script engine has already set aside, so nothing is
// allocated for the record itself. The pointer is the last parameter in this and the following
// constructors because they are registered with asCALL_CDECL_OBJLAST.
template <class T> void ConstructDefault(T* ptr)
{
    new (ptr) T();
}

// The storage is raw memory, so the copy constructor has to be used; an assignment would treat
// whatever bytes are there as a live object.
template <class T> void ConstructCopy(const T& other, T* ptr)
{
    new (ptr) T(other);
}

// Ends the object without freeing its memory, which belongs to the script engine. Registered for
// the types that lack asOBJ_POD; the bias, cascade and focus records are simply dropped.
template <class T> void Destruct(T* ptr)
{
    ptr->~T();
}

// Parameters follow the order in the script declaration, with the storage added at the end. A
// script's BiasParameters(0.1, 0.5) arrives with normalOffset 0, filled in from the declaration's
// default.
void ConstructBiasParametersInit(float constantBias, float slopeScaledBias, float normalOffset, BiasParameters* ptr)
{
    new (ptr) BiasParameters(constantBias, slopeScaledBias, normalOffset);
}

// Six floats in a row give the compiler no way to notice a swapped pair, so this order has to be
// checked by eye against the declaration and the record's constructor. With five values from a
// script, biasAutoAdjust arrives as 1.
void ConstructCascadeParametersInit(float split1, float split2, float split3, float split4, float fadeStart,
                                    float biasAutoAdjust, CascadeParameters* ptr)
{
    new (ptr) CascadeParameters(split1, split2, split3, split4, fadeStart, biasAutoAdjust);
}

// Matches the third entry of FOCUS_PARAMETERS_DECLARATIONS: three bools, then two floats. No
// defaults are declared, so scripts give all five values.
void ConstructFocusParametersInit(bool focus, bool nonUniform, bool autoSize, float quantize, float minView,
                                  FocusParameters* ptr)
{
    new (ptr) FocusParameters(focus, nonUniform, autoSize, quantize, minView);
}

// Gives null once the drawable is gone. The pointer is returned uncounted; the "@+" in the
// declaration makes the script engine take the reference for the handle.
Drawable* RayQueryResultGetDrawable(ScriptRayQueryResult* result)
{
    return result->drawable_.Get();
}

// The node has a weak reference of its own, so it is tested apart from the drawable.
Node* RayQueryResultGetNode(ScriptRayQueryResult* result)
{
    return result->node_.Get();
}

/// A fresh variant, then the source's data assigned into it.
void ConstructAnimationTriggerPointCopy(const AnimationTriggerPoint& other, AnimationTriggerPoint* ptr)
{
    new (ptr) AnimationTriggerPoint();
    // The copy is made member by member, so a field added to AnimationTriggerPoint must be added
    // here too, or script copies would hold its default value.
    ptr->time_ = other.time_;
    ptr->data_ = other.data_;
}

// The value comes first and the entry last, as the calling convention asks. The script engine
// releases its handle after the call, so the entry must hold a reference of its own, which the
// assignment to the counted pointer takes. Passing null empties the entry.
void TechniqueEntrySetTechnique(Technique* technique, TechniqueEntry* entry)
{
    // Setting the technique that is already there leaves the reference count alone.
    if (entry->technique_ != technique)
        entry->technique_ = technique;
}

// Hands out the pointer without adding a reference; as with the other getters, "@+" covers that.
// An entry without a technique gives null.
Technique* TechniqueEntryGetTechnique(TechniqueEntry* entry)
{
    return entry->technique_.Get();
}

// Kept in one constant array so that the very texts that are registered are also the ones checked
// at compile time. RegisterFocusParameters picks them by index, so the order is fixed: default,
// copy, then the five-value form.
constexpr const char* FOCUS_PARAMETERS_DECLARATIONS[] = {"void f()", "void f(const FocusParameters&in)",
                                                         "void f(bool, bool, bool, float, float)"};

// True when no text in the array takes or returns the record by value. The first and third texts
// do not mention the record at all, and the check has to accept those as well. Being constexpr, it
// can be used in the assertion below, so a bad declaration fails the build and not the start of
// the program.
constexpr bool FocusParametersDeclarationsByReference()
{
    for (const char* declaration : FOCUS_PARAMETERS_DECLARATIONS)
    {
        if (!TakesFocusParametersByReference(declaration))
            return false;
    }
    return true;
}
static_assert(FocusParametersDeclarationsByReference(), "FocusParameters passed by value");
// Tries the check on known answers, since a check that accepted everything would also satisfy the
// assertion above. A by-value return and a by-value parameter must be refused; a reference in
// either position must be accepted.
static_assert(TakesFocusParametersByReference("void f(const FocusParameters&in)") &&
                  !TakesFocusParametersByReference("FocusParameters get_shadowFocus() const") &&
                  !TakesFocusParametersByReference("void set_shadowFocus(FocusParameters)") &&
                  TakesFocusParametersByReference("const FocusParameters& get_shadowFocus() const"),
              "the by-value check reads declarations wrongly");

// Registers the default and copy constructors, after the type itself. The copy declaration is
// passed in because the script name can differ from the C++ name, as with ScriptRayQueryResult,
// which scripts call RayQueryResult. Two types do not come through here: the focus record uses its
// checked texts, and the trigger point has its own copy function.
template <class T> void RegisterCopyBehaviours(asIScriptEngine* engine, const char* name, const char* copyDeclaration)
{
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, "void f()", asFUNCTION(ConstructDefault<T>),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, copyDeclaration, asFUNCTION(ConstructCopy<T>),
                                    asCALL_CDECL_OBJLAST);
}

}

// A plain-data type: asOBJ_POD lets the script engine copy the bytes, so neither a destructor nor
// an assignment operator is registered.
void RegisterBiasParameters(asIScriptEngine* engine)
{
    const char* name = "BiasParameters";
    // Without asOBJ_APP_CLASS_ALLFLOATS a bias returned by value would be looked for in the wrong
    // registers.
    engine->RegisterObjectType(name, sizeof(BiasParameters), asOBJ_VALUE | asOBJ_POD | asOBJ_APP_CLASS_ALLFLOATS |
                                                                 ValueTypeTraits<BiasParameters>());
    RegisterCopyBehaviours<BiasParameters>(engine, name, "void f(const BiasParameters&in)");
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, "void f(float, float, float normalOffset = 0.0f)",
                                    asFUNCTION(ConstructBiasParametersInit), asCALL_CDECL_OBJLAST);
    // Properties are byte offsets into the C++ record, so scripts read and write the fields
    // directly, with no setter in between. asOFFSET follows a moved field by itself, but the
    // declared type must still match it.
    engine->RegisterObjectProperty(name, "float constantBias", asOFFSET(BiasParameters, constantBias_));
    engine->RegisterObjectProperty(name, "float slopeScaledBias", asOFFSET(BiasParameters, slopeScaledBias_));
    engine->RegisterObjectProperty(name, "float normalOffset", asOFFSET(BiasParameters, normalOffset_));
}

// Same plain-data scheme as the bias, without the float-register flag, because this record comes
// back through memory.
void RegisterCascadeParameters(asIScriptEngine* engine)
{
    const char* name = "CascadeParameters";
    engine->RegisterObjectType(name, sizeof(CascadeParameters),
                               asOBJ_VALUE | asOBJ_POD | ValueTypeTraits<CascadeParameters>());
    RegisterCopyBehaviours<CascadeParameters>(engine, name, "void f(const CascadeParameters&in)");
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT,
                                    "void f(float, float, float, float, float, float biasAutoAdjust = 1.0)",
                                    asFUNCTION(ConstructCascadeParametersInit), asCALL_CDECL_OBJLAST);
    // The four splits are parts of one C++ member, so their places are counted from its start:
    // with 4-byte floats, split1 to split4 lie 0, 4, 8 and 12 bytes into splits_. This holds only
    // while splits_ is four floats in a row.
    const int splits = asOFFSET(CascadeParameters, splits_);
    engine->RegisterObjectProperty(name, "float split1", splits);
    engine->RegisterObjectProperty(name, "float split2", splits + (int)sizeof(float));
    engine->RegisterObjectProperty(name, "float split3", splits + 2 * (int)sizeof(float));
    engine->RegisterObjectProperty(name, "float split4", splits + 3 * (int)sizeof(float));
    engine->RegisterObjectProperty(name, "float fadeStart", asOFFSET(CascadeParameters, fadeStart_));
    engine->RegisterObjectProperty(name, "float biasAutoAdjust", asOFFSET(CascadeParameters, biasAutoAdjust_));
}

void RegisterFocusParameters(asIScriptEngine* engine)
{
    const char* name = "FocusParameters";
    // No flag tells the script engine how mixed bools and floats come back in registers: it refuses every
    // by-value return, and every declaration here and in the light bindings takes the record by reference.
    engine->RegisterObjectType(name, sizeof(FocusParameters),
                               asOBJ_VALUE | asOBJ_POD | ValueTypeTraits<FocusParameters>());
    // Taken from the checked array. A text written directly at this call would escape the
    // compile-time check.
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, FOCUS_PARAMETERS_DECLARATIONS[0],
                                    asFUNCTION(ConstructDefault<FocusParameters>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, FOCUS_PARAMETERS_DECLARATIONS[1],
                                    asFUNCTION(ConstructCopy<FocusParameters>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, FOCUS_PARAMETERS_DECLARATIONS[2],
                                    asFUNCTION(ConstructFocusParametersInit), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectProperty(name, "bool focus", asOFFSET(FocusParameters, focus_));
    engine->RegisterObjectProperty(name, "bool nonUniform", asOFFSET(FocusParameters, nonUniform_));
    engine->RegisterObjectProperty(name, "bool autoSize", asOFFSET(FocusParameters, autoSize_));
    engine->RegisterObjectProperty(name, "float quantize", asOFFSET(FocusParameters, quantize_));
    engine->RegisterObjectProperty(name, "float minView", asOFFSET(FocusParameters, minView_));
}

// The script name is RayQueryResult, but the storage is a ScriptRayQueryResult. Size, behaviours
// and offsets must all refer to the script-side type; using the engine's RayQueryResult for any of
// them would reserve the wrong size or reach the wrong field.
void RegisterRayQueryResult(asIScriptEngine* engine)
{
    const char* name = "RayQueryResult";
    engine->RegisterObjectType(name, sizeof(ScriptRayQueryResult),
                               asOBJ_VALUE | ValueTypeTraits<ScriptRayQueryResult>());
    RegisterCopyBehaviours<ScriptRayQueryResult>(engine, name, "void f(const RayQueryResult&in)");
    engine->RegisterObjectBehaviour(name, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(Destruct<ScriptRayQueryResult>),
                                    asCALL_CDECL_OBJLAST);
    // Without asOBJ_POD the script engine does not copy bytes for an assignment, and it must not
    // here: weak references have to pass through the C++ operator to keep their bookkeeping right.
    engine->RegisterObjectMethod(name, "RayQueryResult& opAssign(const RayQueryResult&in)",
                                 asMETHODPR(ScriptRayQueryResult, operator=, (const ScriptRayQueryResult&),
                                            ScriptRayQueryResult&),
                                 asCALL_THISCALL);
    // The drawable and node are methods and not properties because the fields are weak references,
    // whose layout is not that of a script handle. With no set_ counterpart, scripts can only read
    // them.
    engine->RegisterObjectMethod(name, "Drawable@+ get_drawable() const", asFUNCTION(RayQueryResultGetDrawable),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(name, "Node@+ get_node() const", asFUNCTION(RayQueryResultGetNode),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectProperty(name, "Vector3 position", asOFFSET(ScriptRayQueryResult, position_));
    engine->RegisterObjectProperty(name, "Vector3 normal", asOFFSET(ScriptRayQueryResult, normal_));
    engine->RegisterObjectProperty(name, "Vector2 textureUV", asOFFSET(ScriptRayQueryResult, textureUV_));
    engine->RegisterObjectProperty(name, "float distance", asOFFSET(ScriptRayQueryResult, distance_));
    engine->RegisterObjectProperty(name, "uint subObject", asOFFSET(ScriptRayQueryResult, subObject_));
}

// Registered without asOBJ_POD although the record is trivially copied, so the script engine
// requires a destructor behaviour; the one given has nothing to do.
void RegisterAnimationKeyFrame(asIScriptEngine* engine)
{
    const char* name = "AnimationKeyFrame";
    engine->RegisterObjectType(name, sizeof(AnimationKeyFrame), asOBJ_VALUE | ValueTypeTraits<AnimationKeyFrame>());
    RegisterCopyBehaviours<AnimationKeyFrame>(engine, name, "void f(const AnimationKeyFrame&in)");
    engine->RegisterObjectBehaviour(name, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(Destruct<AnimationKeyFrame>),
                                    asCALL_CDECL_OBJLAST);
    // The declarations need Vector3 and Quaternion registered first.
    engine->RegisterObjectProperty(name, "float time", asOFFSET(AnimationKeyFrame, time_));
    engine->RegisterObjectProperty(name, "Vector3 position", asOFFSET(AnimationKeyFrame, position_));
    engine->RegisterObjectProperty(name, "Quaternion rotation", asOFFSET(AnimationKeyFrame, rotation_));
    engine->RegisterObjectProperty(name, "Vector3 scale", asOFFSET(AnimationKeyFrame, scale_));
}

// Uses its own copy constructor function in place of RegisterCopyBehaviours, so the two
// constructors are registered one by one.
void RegisterAnimationTriggerPoint(asIScriptEngine* engine)
{
    const char* name = "AnimationTriggerPoint";
    engine->RegisterObjectType(name, sizeof(AnimationTriggerPoint),
                               asOBJ_VALUE | ValueTypeTraits<AnimationTriggerPoint>());
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, "void f()",
                                    asFUNCTION(ConstructDefault<AnimationTriggerPoint>), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(name, asBEHAVE_CONSTRUCT, "void f(const AnimationTriggerPoint&in)",
                                    asFUNCTION(ConstructAnimationTriggerPointCopy), asCALL_CDECL_OBJLAST);
    // The whole record goes, its variant with whatever it held.
    engine->RegisterObjectBehaviour(name, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(Destruct<AnimationTriggerPoint>),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectProperty(name, "float time", asOFFSET(AnimationTriggerPoint, time_));
    // Exposed in place: a script that changes data works on the record's own Variant, not on a
    // copy. The Variant type must be known by then.
    engine->RegisterObjectProperty(name, "Variant data", asOFFSET(AnimationTriggerPoint, data_));
}

// The entry owns a counted technique, so construction, assignment and destruction all go through
// C++; copying its bytes would duplicate the pointer without counting it, and the technique would
// later be released once too often.
void RegisterTechniqueEntry(asIScriptEngine* engine)
{
    const char* name = "TechniqueEntry";
    engine->RegisterObjectType(name, sizeof(TechniqueEntry), asOBJ_VALUE | ValueTypeTraits<TechniqueEntry>());
    RegisterCopyBehaviours<TechniqueEntry>(engine, name, "void f(const TechniqueEntry&in)");
    engine->RegisterObjectBehaviour(name, asBEHAVE_DESTRUCT, "void f()", asFUNCTION(Destruct<TechniqueEntry>),
                                    asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(name, "TechniqueEntry& opAssign(const TechniqueEntry&in)",
                                 asMETHODPR(TechniqueEntry, operator=, (const TechniqueEntry&), TechniqueEntry&),
                                 asCALL_THISCALL);
    // Goes through functions because the field is a counted pointer. A directly exposed property
    // would let scripts overwrite it without the count being kept.
    engine->RegisterObjectMethod(name, "void set_technique(Technique@+)", asFUNCTION(TechniqueEntrySetTechnique),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod(name, "Technique@+ get_technique() const", asFUNCTION(TechniqueEntryGetTechnique),
                                 asCALL_CDECL_OBJLAST);
    // The two plain numbers are written straight into the record, so no range check happens at
    // this point.
    engine->RegisterObjectProperty(name, "int qualityLevel", asOFFSET(TechniqueEntry, qualityLevel_));
    engine->RegisterObjectProperty(name, "float lodDistance", asOFFSET(TechniqueEntry, lodDistance_));
}

}
