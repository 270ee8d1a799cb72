#pragma once

// The graphics part of the script interface that the graphics registration entry runs before the texture, material
// and buffer bindings: render paths ("BlendMode", "CubeMapFace", "RenderCommandType", "RenderCommandSortMode",
// "RenderTargetSizeMode", "TextureUnit", the CLEAR_* constants, "RenderTargetInfo", "RenderPathCommand" and
// "RenderPath").
//
// Value types are the engine records themselves, registered with the flags their C++ types really have (checked at
// compile time): the render target and command own strings and variants and always travel through memory.
//
// Script-visible errors are script exceptions: "Index out of bounds" for a render target or command index at or past
// the count and for a texture unit or cube map face outside the engine's 16 units and 6 faces (scripts can cast any
// int to an enumeration); nothing is written then.
//
// Also the value types of the records that the material, light, octree and animation bindings hand to scripts,
// one registration a type, for those bindings to call: "BiasParameters", "CascadeParameters" and "FocusParameters"
// (copied bytewise; the bias travels in float registers), "RayQueryResult" (a script-side copy whose drawable and
// node read null once destroyed), "AnimationKeyFrame", "AnimationTriggerPoint" and "TechniqueEntry" (which holds
// its technique counted).
//
// Before those, "Bone" and "Skeleton" (reference types whose handles pin the skeleton: its owning model stays alive
// and bones it replaces meanwhile stay readable) and the debug renderer's drawing methods with the scene's and the
// global "debugRenderer" (the scene node's own component only, never created by asking); these need "Node",
// "Scene", "DebugRenderer" and the math volume types registered first.
//
// Needs "String", "Variant", "Vector2", "Vector3", "Quaternion", "Color", "RefCounted" and "XMLFile" registered
// first, and for the value types the reference types their declarations name ("Drawable", "Node", "Technique").
// Thread: registration and every binding run on the thread of the script engine.

#include "Rudi3R/Core/Ptr.h"
#include "Rudi3R/Math/Vector2.h"
#include "Rudi3R/Math/Vector3.h"

class asIScriptEngine;

namespace Rudi3R
{

class Drawable;
class Node;
struct RayQueryResult;

/// The whole graphics and drawable interface, in its fixed order: bones and skeletons, debug drawing, the camera,
/// render paths, textures, materials, buffers, models, animations, the drawable type flags and default masks (the
/// seven "uint" globals DRAWABLE_GEOMETRY ... DEFAULT_LIGHTMASK), "Drawable", every drawable class, the octree,
/// graphics, the renderer and "bool WriteDrawablesToOBJ(Array<Drawable@>@, File@+, bool, bool, bool = false)". A
/// declaration names only what an earlier step (or an earlier registration of the Script subsystem) registered.
///
/// The seven globals read the engine's values but are each engine's own copies: a script that assigns one changes
/// that copy only (the next Script reads the engine's value again), never the engine constant. WriteDrawablesToOBJ
/// skips null elements and returns false without writing anything for a null file.
void RegisterGraphicsAPI(asIScriptEngine* engine);

/// The class registrations the entry runs (the camera, the texture, material, model, animation and drawable
/// classes, the octree, graphics and the renderer), one source file each.
void RegisterCamera(asIScriptEngine* engine);
void RegisterTextures(asIScriptEngine* engine);
void RegisterMaterial(asIScriptEngine* engine);
void RegisterModel(asIScriptEngine* engine);
void RegisterAnimation(asIScriptEngine* engine);
void RegisterLight(asIScriptEngine* engine);
void RegisterZone(asIScriptEngine* engine);
void RegisterStaticModel(asIScriptEngine* engine);
void RegisterStaticModelGroup(asIScriptEngine* engine);
void RegisterAnimatedModel(asIScriptEngine* engine);
void RegisterAnimationController(asIScriptEngine* engine);
void RegisterBillboardSet(asIScriptEngine* engine);
void RegisterParticleEffect(asIScriptEngine* engine);
void RegisterParticleEmitter(asIScriptEngine* engine);
void RegisterRibbonTrail(asIScriptEngine* engine);
void RegisterCustomGeometry(asIScriptEngine* engine);
void RegisterDecalSet(asIScriptEngine* engine);
void RegisterTerrain(asIScriptEngine* engine);
void RegisterOctree(asIScriptEngine* engine);
void RegisterGraphics(asIScriptEngine* engine);
void RegisterRenderer(asIScriptEngine* engine);

/// "Bone" and "Skeleton".
void RegisterSkeleton(asIScriptEngine* engine);
/// The drawing methods of "DebugRenderer", "Scene::get_debugRenderer" and the global "get_debugRenderer".
void RegisterDebugRenderer(asIScriptEngine* engine);

/// The six enumerations, the three constants, "RenderTargetInfo", "RenderPathCommand" and "RenderPath", in order.
void RegisterRenderPath(asIScriptEngine* engine);

/// The 15 MASK_* constants, "PrimitiveType", "VertexElementType", "VertexElementSemantic", "VertexElement",
/// "VertexBuffer", "IndexBuffer" and "Geometry", in order. Needs "Object", "VectorBuffer" and "Array" first.
void RegisterBuffers(asIScriptEngine* engine);

void RegisterBiasParameters(asIScriptEngine* engine);
void RegisterCascadeParameters(asIScriptEngine* engine);
void RegisterFocusParameters(asIScriptEngine* engine);
void RegisterRayQueryResult(asIScriptEngine* engine);
void RegisterAnimationKeyFrame(asIScriptEngine* engine);
void RegisterAnimationTriggerPoint(asIScriptEngine* engine);
void RegisterTechniqueEntry(asIScriptEngine* engine);

/// A ray query result as scripts keep it: the octree's hit with weak references to the drawable and its node, so
/// that a result kept past either's destruction reads null instead of a freed object. Array conversions and single
/// ray casts fill it from the octree's results.
struct ScriptRayQueryResult
{
    ScriptRayQueryResult() = default;
    explicit ScriptRayQueryResult(const RayQueryResult& result);

    Vector3 position_{Vector3::ZERO};
    Vector3 normal_{Vector3::ZERO};
    Vector2 textureUV_{Vector2::ZERO};
    float distance_{0.0f};
    WeakPtr<Drawable> drawable_;
    WeakPtr<Node> node_;
    unsigned subObject_{0};
};

/// True when every "FocusParameters" in the declaration is a reference: the record (bools and floats mixed) cannot
/// travel by value between scripts and native code on this platform, so a declaration that passes or returns it by
/// value must never be registered (check it with static_assert).
constexpr bool TakesFocusParametersByReference(const char* declaration)
{
    const char name[] = "FocusParameters";
    for (const char* p = declaration; *p; ++p)
    {
        unsigned n = 0;
        while (name[n] && p[n] == name[n])
            ++n;
        if (name[n])
            continue;
        const char* after = p + n;
        while (*after == ' ')
            ++after;
        if (*after != '&')
            return false;
    }
    return true;
}

}
