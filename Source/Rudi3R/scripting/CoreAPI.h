#pragma once

// The core part of the script interface: "StringHash", the variants ("VariantType", "Variant", "VariantMap") with
// the resource references ("ResourceRef", "ResourceRefList") and "RefCounted", "Spline" with "InterpolationMode",
// the conversions, split and join of "String" with the global string functions, the process functions, and the
// object, event, global-variable and time functions.
//
// Value types are the engine objects themselves, registered with the flags their C++ types really have (checked at
// compile time): StringHash and Timer are trivially copied and travel in registers (ALLINTS); every type that owns
// memory (Variant, VariantMap, ResourceRef, ResourceRefList, Spline, AttributeInfo, WeakHandle) has constructors,
// destructor and assignment of its own and always travels through memory.
//
// A script object held by a Variant is kept by its address (the Variant's layout knows nothing more); the Script
// subsystem keeps each such object's weak-reference flag beside it, so a variant whose script object is gone reads
// null, also when handed to a script function as an argument.
//
// Script-visible errors are script exceptions ("Index out of bounds" for a resource list name past the end); spline
// knot type mismatches are logged by the engine spline at error level.
//
// Thread: registration and every binding run on the thread of the script engine.

class asIScriptEngine;

namespace Rudi3R
{

/// Everything below, in this order.
void RegisterCoreAPI(asIScriptEngine* engine);

void RegisterStringHash(asIScriptEngine* engine);
/// "VariantType", "ResourceRef", "ResourceRefList", "RefCounted", then "Variant" and "VariantMap".
void RegisterVariant(asIScriptEngine* engine);
void RegisterSpline(asIScriptEngine* engine);
void RegisterStringUtils(asIScriptEngine* engine);
void RegisterProcessUtils(asIScriptEngine* engine);
/// "AttributeInfo", "Object", the global event, variable and type-name functions, then "WeakHandle".
void RegisterObject(asIScriptEngine* engine);
/// "Timer", "Time" with its properties, and the global `time`.
void RegisterTimer(asIScriptEngine* engine);

}
