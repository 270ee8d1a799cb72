#pragma once

// What scripts see of the scene library: the attribute modes, serializable and animatable objects, value and object
// animations, components, nodes and scenes with their components "SmoothedTransform" and "SplinePath", the global
// accessors node and scene, and the object categories of the engine context.
//
// RegisterSceneAPI registers all of it once per script engine, after the core, I/O and resource registrations whose
// script types its declarations name ("Variant", "AttributeInfo", "File", "VectorBuffer", "Resource", "XMLElement",
// "JSONValue", "XMLFile", "JSONFile", "PackageFile"), and before the graphics registration, which adds the drawing
// members of "DebugRenderer" and the drawables on top of "Component". The order inside it is fixed: every type is
// registered before the first declaration that names it. Results of the script engine's registration calls are not
// examined; a refused declaration reaches the engine's message callback and leaves that one member out.
//
// Every member calls one operation of the engine class it is bound to, directly or through a wrapper taking the
// object last; nothing here keeps state but the empty attribute description. Thread: registration on the thread
// that creates the Script subsystem; every bound call on the thread that runs scripts (the engine's main thread).

#include "Rudi3R/Core/Attribute.h"

class asIScriptEngine;

namespace Rudi3R
{

class CScriptArray;
class String;

/// The description the attribute-description accessor gives for an index that does not exist: type none, no name,
/// no enumeration names, no accessor, an empty default and mode AM_DEFAULT. Lives for the whole process.
extern const AttributeInfo noAttributeInfo;

/// Whether every script type the scene declarations name from earlier registrations is there. Without them the
/// scene API would register half its members, so the script subsystem keeps the step waiting instead.
bool SceneAPITypesRegistered(asIScriptEngine* engine);

/// The whole scene script API, in its fixed order.
void RegisterSceneAPI(asIScriptEngine* engine);

/// The parts RegisterSceneAPI runs in turn (each needs the ones before it).
void RegisterValueAnimation(asIScriptEngine* engine);
void RegisterObjectAnimation(asIScriptEngine* engine);
/// "CreateMode", "TransformSpace", "Component" (in three steps), "Node" with its factories, node and "DebugRenderer".
void RegisterNode(asIScriptEngine* engine);
void RegisterSmoothedTransform(asIScriptEngine* engine);
void RegisterSplinePath(asIScriptEngine* engine);
/// "LoadMode", the ID constants, "Scene" with its factories and members, node.scene, scene and the category lists.
void RegisterScene(asIScriptEngine* engine);

/// The node member set (transforms, name, ID, variables, children, components, tags) on className, whose engine
/// class is Node or derives from it with Node as its primary base.
void RegisterNodeMembers(asIScriptEngine* engine, const char* className);

/// The names of the engine context's object categories, sorted byte-wise, as a new "Array<String>" (null when no
/// script runs).
CScriptArray* GetObjectCategories();
/// The type names of the factories registered under the category (exact name; letter case counts), sorted
/// byte-wise; an empty array for a category that does not exist; types without a factory are left out.
CScriptArray* GetObjectsByCategory(const String& categoryName);

}
