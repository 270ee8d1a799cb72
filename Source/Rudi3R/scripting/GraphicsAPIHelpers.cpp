// The graphics script methods whose script form differs from the engine's: subsystem and scene component lookups,
// octree queries into script arrays, viewport factories, texture read-back into images, clones handed over with
// one reference and list getters with index checks.
#include "Rudi3R/scripting/GraphicsAPIHelpers.h"

#include "Rudi3R/Graphics/AnimatedModel.h"
#include "Rudi3R/Graphics/Animation.h"
#include "Rudi3R/Graphics/AnimationState.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/DrawableExport.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/Octree.h"
#include "Rudi3R/Graphics/OctreeQuery.h"
#include "Rudi3R/Graphics/ParticleEffect.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Container/Sort.h"
#include "Rudi3R/IO/File.h"
#include "Rudi3R/IO/Log.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/Addons.h"
#include "Rudi3R/scripting/GraphicsAPI.h"
#include "Rudi3R/scripting/ScriptArrayConversions.h"
#include "Rudi3R/scripting/ScriptContextAccess.h"

#include <angelscript.h>

#include <cstring>

namespace Rudi3R
{

// Holds C++ functions that stand between script calls and engine objects, and the Register
// functions that bind many of them. Arguments come from the script, the object comes last, and
// results are turned into script arrays, handles or references. Reference ownership follows the
// declaration: "@+" lets AngelScript take its own reference, while "@" hands over one that the
// function has already added. Getters that return references need something to refer to when an
// index is out of range; this empty entry serves that purpose for techniques.
const TechniqueEntry noTechniqueEntry;

namespace
{

/// Raises "Index out of bounds" on the running script when index is not below count.
bool CheckHelperIndex(unsigned index, unsigned count)
{
    // The index is unsigned and the last valid one is count - 1: with a count of 3, index 2 passes
    // and index 3 fails. With a count of 0 every index fails.
    if (index < count)
        return true;
    // No script context is active when C++ calls a getter directly; then the check fails without
    // raising anything.
    if (asIScriptContext* context = asGetActiveContext())
        context->SetException("Index out of bounds");
    // SetException only marks the script context and does not unwind C++, so the caller carries on
    // and still has to return something valid.
    return false;
}

// Yields null when no script context can supply the engine's Context, so the global getters built
// on it can hand a null handle to the script.
template <class T> T* GetScriptSubsystem()
{
    Context* context = GetScriptContext();
    return context ? context->GetSubsystem<T>() : nullptr;
}

}

// Adds no reference of its own; the "@+" in the registered declaration makes AngelScript take one
// for the script's handle.
Graphics* GetGraphics()
{
    return GetScriptSubsystem<Graphics>();
}

Renderer* GetRenderer()
{
    return GetScriptSubsystem<Renderer>();
}

void GraphicsPrecacheShaders(File* file, Graphics* graphics)
{
    // The script passes a handle, which may be null; the engine call needs a reference, so a null
    // file is ignored here.
    if (file)
        graphics->PrecacheShaders(*file);
}

// The second overload of the script's PrecacheShaders. The buffer arrives by reference rather than
// as a handle, so there is no null case to handle.
void GraphicsPrecacheShadersVectorBuffer(VectorBuffer& buffer, Graphics* graphics)
{
    graphics->PrecacheShaders(buffer);
}

CScriptArray* GraphicsGetResolutions(Graphics* graphics)
{
    // The type name has to match the element type given to the template, since AngelScript looks
    // up the array type by this text. The declaration returns "@", so the new array's reference
    // passes to the script.
    return VectorToArray<IntVector2>(graphics->GetResolutions(), "Array<IntVector2>");
}

CScriptArray* GraphicsGetMultiSampleLevels(Graphics* graphics)
{
    return VectorToArray<int>(graphics->GetMultiSampleLevels(), "Array<int>");
}

// A script property setter takes a single value, so the two parameters travel as one Vector2 and
// are split here into x and y.
void RendererSetVSMShadowParameters(const Vector2& parameters, Renderer* renderer)
{
    renderer->SetVSMShadowParameters(parameters.x_, parameters.y_);
}

namespace
{

Octree* SceneGetOctree(Scene* scene)
{
    // The scene node's own components only (the scene's GetComponent looks components up by ID).
    return scene ? static_cast<Node*>(scene)->GetComponent<Octree>() : nullptr;
}

// Looks in the scene of the running script; when there is none, SceneGetOctree turns the null
// scene into a null octree.
Octree* GetOctree()
{
    return SceneGetOctree(GetScriptContextScene());
}

// The parameters follow the script declaration in order, with the octree added at the end, where
// asCALL_CDECL_OBJLAST puts the object.
CScriptArray* OctreeRaycast(const Ray& ray, RayQueryLevel level, float maxDistance, unsigned char drawableFlags,
                            unsigned viewMask, Octree* octree)
{
    // The query fills this vector during Raycast, so it is declared first and outlives the query.
    PODVector<RayQueryResult> results;
    RayOctreeQuery query(results, ray, level, maxDistance, drawableFlags, viewMask);
    octree->Raycast(query);
    // Script-side copies hold the drawable and node weakly.
    Vector<ScriptRayQueryResult> kept;
    // The final size is known, so the copies are made without the vector growing on the way.
    kept.Reserve(results.Size());
    for (const RayQueryResult& result : results)
        kept.Push(ScriptRayQueryResult(result));
    return VectorToArray<ScriptRayQueryResult>(kept, "Array<RayQueryResult>");
}

// Returns one result by value rather than an array, so a miss needs a result of its own instead of
// an empty list.
ScriptRayQueryResult OctreeRaycastSingle(const Ray& ray, RayQueryLevel level, float maxDistance,
                                         unsigned char drawableFlags, unsigned viewMask, Octree* octree)
{
    PODVector<RayQueryResult> results;
    RayOctreeQuery query(results, ray, level, maxDistance, drawableFlags, viewMask);
    octree->RaycastSingle(query);
    // Only the first entry is used, and it is copied before the local vector goes away.
    if (!results.Empty())
        return ScriptRayQueryResult(results[0]);
    ScriptRayQueryResult none;
    // A miss is reported as an infinite distance, so a script that tests for a hit nearer than
    // some limit, say 50, correctly finds none.
    none.distance_ = M_INFINITY;
    return none;
}

// One body for every shaped query. Query needs a constructor taking the result vector, the shape,
// the flags and the mask; the table in RegisterOctreeHelpers pairs it with points, boxes, frustums
// and spheres.
template <class Query, class Shape>
CScriptArray* QueryDrawables(const Shape& shape, unsigned char drawableFlags, unsigned viewMask, Octree* octree)
{
    PODVector<Drawable*> drawables;
    Query query(drawables, shape, drawableFlags, viewMask);
    // The drawables are collected in the local vector as plain pointers and turned into script
    // handles straight afterwards.
    octree->GetDrawables(query);
    return VectorToHandleArray<Drawable>(drawables, "Array<Drawable@>");
}

// Kept apart from the template because this query has no shape to pass on.
CScriptArray* OctreeGetAllDrawables(unsigned char drawableFlags, unsigned viewMask, Octree* octree)
{
    PODVector<Drawable*> drawables;
    AllContentOctreeQuery query(drawables, drawableFlags, viewMask);
    octree->GetDrawables(query);
    return VectorToHandleArray<Drawable>(drawables, "Array<Drawable@>");
}

Viewport* ConstructViewport()
{
    Context* context = GetScriptContext();
    // The new viewport is returned without adding a reference; the factory's "@+" makes
    // AngelScript take the script's reference.
    return context ? new Viewport(context) : nullptr;
}

// Scene, camera and render path are passed on as they come, null included. The script declaration
// makes the render path optional with null as its default.
Viewport* ConstructViewportSceneCamera(Scene* scene, Camera* camera, RenderPath* renderPath)
{
    Context* context = GetScriptContext();
    return context ? new Viewport(context, scene, camera, renderPath) : nullptr;
}

Viewport* ConstructViewportSceneCameraRect(Scene* scene, Camera* camera, const IntRect& rect, RenderPath* renderPath)
{
    Context* context = GetScriptContext();
    return context ? new Viewport(context, scene, camera, rect, renderPath) : nullptr;
}

/// A zeroed image of the texture's size for RGBA or RGB textures, without references yet; null for any other format.
Image* ImageFor(const Texture* texture)
{
    // The component count doubles as the format test: 4 for RGBA, 3 for RGB, and 0 for a format
    // that cannot be copied into the image as it is.
    unsigned components = texture->GetFormat() == Graphics::GetRGBAFormat()  ? 4
                          : texture->GetFormat() == Graphics::GetRGBFormat() ? 3
                                                                             : 0;
    if (!components)
        return nullptr;
    Image* image = new Image(texture->GetContext());
    if (!image->SetSize(texture->GetWidth(), texture->GetHeight(), components))
    {
        // Nothing holds a reference to the image yet, so it is deleted directly.
        delete image;
        return nullptr;
    }
    // Clears the whole buffer so that bytes a read leaves untouched are zero. A 256 by 128 RGBA
    // texture takes 256 * 128 * 4 = 131072 bytes. The cast comes first so that the product is
    // formed in size_t: 32768 * 32768 * 4 is 4294967296, one more than 32 bits can hold.
    memset(image->GetData(), 0, (size_t)texture->GetWidth() * texture->GetHeight() * components);
    return image;
}

/// The read image, or null with an ERROR when the read failed (never memory that was not read). Passes to the
/// script without a reference of ours ("@+").
Image* ReadImage(Image* image, bool read, const Texture* texture)
{
    // The read has already taken place: callers run GetData as the argument for this flag, writing
    // into the image's own buffer.
    if (read)
        return image;
    RUDI3R_LOGERROR("Failed to read texture " + texture->GetName() + " into an image");
    // The image has no owner at this point, so it would leak if it were merely dropped.
    delete image;
    return nullptr;
}

Image* Texture2DGetImage(Texture2D* texture)
{
    Image* image = ImageFor(texture);
    // Reads mip level 0, whose size is the one ImageFor gave the image. An unsupported format
    // returns null without a log line, whereas a failed read logs an error.
    return image ? ReadImage(image, texture->GetData(0, image->GetData()), texture) : nullptr;
}

// The face is compared as unsigned, so one test covers both ends: a face of -1 becomes a huge
// number and is refused like one past the last. The check comes before the image is allocated.
Image* TextureCubeGetImage(CubeMapFace face, TextureCube* texture)
{
    // Scripts can cast any number to a face.
    if ((unsigned)face >= MAX_CUBEMAP_FACES)
        return nullptr;
    Image* image = ImageFor(texture);
    return image ? ReadImage(image, texture->GetData(face, 0, image->GetData()), texture) : nullptr;
}

/// One reference passes to the script ("@", not "@+").
template <class T> T* DetachClone(SharedPtr<T> clone)
{
    // The added reference is the one the script will own. If the shared pointer holds the only
    // one, the count goes from 1 to 2 here and back to 1 when the pointer is destroyed; without
    // this step the clone would be deleted on return. A null clone is passed on as null.
    if (clone)
        clone->AddRef();
    return clone.Get();
}

ParticleEffect* ParticleEffectClone(const String& cloneName, ParticleEffect* effect)
{
    return DetachClone(effect->Clone(cloneName));
}

}

Material* MaterialClone(const String& cloneName, Material* material)
{
    return DetachClone(material->Clone(cloneName));
}

// Serves the form without a pass suffix by passing String::EMPTY to the same engine call that
// TechniqueClonePrefix uses.
Technique* TechniqueClone(const String& cloneName, Technique* technique)
{
    return DetachClone(technique->Clone(cloneName, String::EMPTY));
}

Technique* TechniqueClonePrefix(const String& cloneName, const String& passSuffix, Technique* technique)
{
    return DetachClone(technique->Clone(cloneName, passSuffix));
}

Model* ModelClone(const String& cloneName, Model* model)
{
    return DetachClone(model->Clone(cloneName));
}

Animation* AnimationClone(const String& cloneName, Animation* animation)
{
    return DetachClone(animation->Clone(cloneName));
}

const TechniqueEntry& MaterialGetTechniqueEntry(unsigned index, Material* material)
{
    // The entry is fetched only after the index has passed. Otherwise the script exception is set
    // and the shared empty entry is returned, so the reference stays valid even though the call
    // failed.
    return CheckHelperIndex(index, material->GetNumTechniques()) ? material->GetTechniqueEntry(index) : noTechniqueEntry;
}

CScriptArray* MaterialGetShaderParameterNames(Material* material)
{
    Vector<String> names;
    // The readable name is stored in the parameter's value, so it is taken from there and not from
    // the map's key.
    for (auto i = material->GetShaderParameters().Begin(); i != material->GetShaderParameters().End(); ++i)
        names.Push(i->second_.name_);
    // Sorting makes the list independent of the map's iteration order, so scripts see the names in
    // a stable order.
    Sort(names.Begin(), names.End());
    return VectorToArray<String>(names, "Array<String>");
}

CScriptArray* TechniqueGetPassNames(const Technique& technique)
{
    return VectorToArray<String>(technique.GetPassNames(), "Array<String>");
}

// The array holds handles to the technique's own passes, so a change made through one of them
// affects the technique.
CScriptArray* TechniqueGetPasses(const Technique& technique)
{
    return VectorToHandleArray<Pass>(technique.GetPasses(), "Array<Pass@>");
}

bool AnimationRemoveAllTracks(Animation* animation)
{
    animation->RemoveAllTracks();
    // The engine call's outcome is not consulted: the result is true even for an animation that
    // had no tracks.
    return true;
}

const AnimationKeyFrame& AnimationTrackGetKeyFrame(unsigned index, AnimationTrack* track)
{
    // A static object, because the function returns a reference that must stay valid after it
    // returns.
    static const AnimationKeyFrame none;
    // GetKeyFrame yields a pointer that is dereferenced at once, so the bounds check has to come
    // first. With 10 key frames, index 10 returns the empty frame and sets the exception.
    return CheckHelperIndex(index, track->GetNumKeyFrames()) ? *track->GetKeyFrame(index) : none;
}

const AnimationTriggerPoint& AnimationGetTrigger(unsigned index, Animation* animation)
{
    // A script that catches the exception must not get a usable reference: this one is to an empty trigger.
    static const AnimationTriggerPoint none;
    return CheckHelperIndex(index, animation->GetNumTriggers()) ? *animation->GetTrigger(index) : none;
}

const String& AnimatedModelGetMorphName(unsigned index, AnimatedModel* model)
{
    // Unlike the getters that use CheckHelperIndex, a bad index raises no script exception here;
    // the script receives String::EMPTY and carries on.
    return index < model->GetNumMorphs() ? model->GetMorphs()[index].name_ : String::EMPTY;
}

// A property setter has room for the model only, so the engine's second argument is fixed to true.
void AnimatedModelSetModel(Model* model, AnimatedModel* animatedModel)
{
    animatedModel->SetModel(model, true);
}

AnimationState* ConstructAnimationState(Node* node, Animation* animation)
{
    // No reference is added here; the "@+" of the factory declaration lets AngelScript take the
    // script's own.
    return new AnimationState(node, animation);
}

// Backs the indexed property boneWeights, with the name as index and the weight as value. That
// form has no place for a third argument, so it is fixed to false.
void AnimationStateSetBoneWeight(const String& name, float weight, AnimationState* state)
{
    state->SetBoneWeight(name, weight, false);
}

namespace
{

struct Row
{
    const char* declaration;
    // Stored by asFUNCTION, which erases the signature, so the compiler cannot tell whether the
    // function fits its declaration.
    asSFuncPtr function;
};

// Every row is registered as asCALL_CDECL_OBJLAST, so each function must take the script arguments
// in order and then the object. Raycast, for instance, has five script parameters and six in C++,
// the last being the octree.
void RegisterRows(asIScriptEngine* engine, const char* type, const Row* rows, unsigned count)
{
    for (unsigned i = 0; i < count; ++i)
        engine->RegisterObjectMethod(type, rows[i].declaration, rows[i].function, asCALL_CDECL_OBJLAST);
}

// Deduces the row count from the array itself, so a table can grow without a number to keep in
// step.
template <unsigned N> void RegisterRows(asIScriptEngine* engine, const char* type, const Row (&rows)[N])
{
    RegisterRows(engine, type, rows, N);
}

}

// The types "Graphics", File, VectorBuffer and IntVector2 and the Array template have to be
// registered before this runs, since the declarations name them.
void RegisterGraphicsHelpers(asIScriptEngine* engine)
{
    const Row rows[] = {
        {"void PrecacheShaders(File@+)", asFUNCTION(GraphicsPrecacheShaders)},
        {"void PrecacheShaders(VectorBuffer&)", asFUNCTION(GraphicsPrecacheShadersVectorBuffer)},
        {"Array<IntVector2>@ get_resolutions() const", asFUNCTION(GraphicsGetResolutions)},
        {"Array<int>@ get_multiSampleLevels() const", asFUNCTION(GraphicsGetMultiSampleLevels)},
    };
    RegisterRows(engine, "Graphics", rows);
    engine->RegisterGlobalFunction("Graphics@+ get_graphics()", asFUNCTION(GetGraphics), asCALL_CDECL);
}

void RegisterRendererHelpers(asIScriptEngine* engine)
{
    engine->RegisterObjectMethod("Renderer", "void set_vsmShadowParameters(const Vector2&in)",
                                 asFUNCTION(RendererSetVSMShadowParameters), asCALL_CDECL_OBJLAST);
    engine->RegisterGlobalFunction("Renderer@+ get_renderer()", asFUNCTION(GetRenderer), asCALL_CDECL);
}

void RegisterOctreeHelpers(asIScriptEngine* engine)
{
    // The default arguments are text for the script compiler, so names such as M_INFINITY and
    // DRAWABLE_ANY have to be visible to scripts. The GetDrawables overloads differ in their first
    // parameter. The extra parentheses around the template functions keep the comma between the
    // template arguments from splitting the macro's argument.
    const Row rows[] = {
        {"Array<RayQueryResult>@ Raycast(const Ray&in, RayQueryLevel level = RAY_TRIANGLE, float maxDistance = "
         "M_INFINITY, uint8 drawableFlags = DRAWABLE_ANY, uint viewMask = DEFAULT_VIEWMASK) const",
         asFUNCTION(OctreeRaycast)},
        {"RayQueryResult RaycastSingle(const Ray&in, RayQueryLevel level = RAY_TRIANGLE, float maxDistance = "
         "M_INFINITY, uint8 drawableFlags = DRAWABLE_ANY, uint viewMask = DEFAULT_VIEWMASK) const",
         asFUNCTION(OctreeRaycastSingle)},
        {"Array<Drawable@>@ GetDrawables(const Vector3&in, uint8 drawableFlags = DRAWABLE_ANY, uint viewMask = "
         "DEFAULT_VIEWMASK)",
         asFUNCTION((QueryDrawables<PointOctreeQuery, Vector3>))},
        {"Array<Drawable@>@ GetDrawables(const BoundingBox&in, uint8 drawableFlags = DRAWABLE_ANY, uint viewMask = "
         "DEFAULT_VIEWMASK)",
         asFUNCTION((QueryDrawables<BoxOctreeQuery, BoundingBox>))},
        {"Array<Drawable@>@ GetDrawables(const Frustum&in, uint8 drawableFlags = DRAWABLE_ANY, uint viewMask = "
         "DEFAULT_VIEWMASK)",
         asFUNCTION((QueryDrawables<FrustumOctreeQuery, Frustum>))},
        {"Array<Drawable@>@ GetDrawables(const Sphere&in, uint8 drawableFlags = DRAWABLE_ANY, uint viewMask = "
         "DEFAULT_VIEWMASK)",
         asFUNCTION((QueryDrawables<SphereOctreeQuery, Sphere>))},
        {"Array<Drawable@>@ GetAllDrawables(uint8 drawableFlags = DRAWABLE_ANY, uint viewMask = DEFAULT_VIEWMASK)",
         asFUNCTION(OctreeGetAllDrawables)},
    };
    RegisterRows(engine, "Octree", rows);
    // Adds a method to "Scene", so that type has to be registered by now, as well as "Octree".
    engine->RegisterObjectMethod("Scene", "Octree@+ get_octree() const", asFUNCTION(SceneGetOctree),
                                 asCALL_CDECL_OBJLAST);
    engine->RegisterGlobalFunction("Octree@+ get_octree()", asFUNCTION(GetOctree), asCALL_CDECL);
}

// The three factories differ in their parameters, and each is tied to a C++ function with exactly
// that list. A factory has no object yet, hence plain asCALL_CDECL.
void RegisterViewportFactories(asIScriptEngine* engine)
{
    engine->RegisterObjectBehaviour("Viewport", asBEHAVE_FACTORY, "Viewport@+ f()", asFUNCTION(ConstructViewport),
                                    asCALL_CDECL);
    engine->RegisterObjectBehaviour("Viewport", asBEHAVE_FACTORY,
                                    "Viewport@+ f(Scene@+, Camera@+, RenderPath@+ renderPath = null)",
                                    asFUNCTION(ConstructViewportSceneCamera), asCALL_CDECL);
    engine->RegisterObjectBehaviour("Viewport", asBEHAVE_FACTORY,
                                    "Viewport@+ f(Scene@+, Camera@+, const IntRect&in, RenderPath@+ renderPath = null)",
                                    asFUNCTION(ConstructViewportSceneCameraRect), asCALL_CDECL);
}

void RegisterTexture2DReadBack(asIScriptEngine* engine)
{
    // "@+" fits a function that returns an image with no reference added; a plain "@" would claim
    // a reference that was never counted.
    engine->RegisterObjectMethod("Texture2D", "Image@+ GetImage() const", asFUNCTION(Texture2DGetImage),
                                 asCALL_CDECL_OBJLAST);
}

void RegisterTextureCubeReadBack(asIScriptEngine* engine)
{
    engine->RegisterObjectMethod("TextureCube", "Image@+ GetImage(CubeMapFace) const",
                                 asFUNCTION(TextureCubeGetImage), asCALL_CDECL_OBJLAST);
}

void RegisterAnimationHelpers(asIScriptEngine* engine)
{
    // Clone is declared with "@" because DetachClone has already added the script's reference;
    // with "@+" AngelScript would add a second one and the clone would never be freed.
    const Row rows[] = {
        {"Animation@ Clone(const String&in cloneName = String()) const", asFUNCTION(AnimationClone)},
        {"const AnimationTriggerPoint& get_triggers(uint) const", asFUNCTION(AnimationGetTrigger)},
    };
    RegisterRows(engine, "Animation", rows);
}

void RegisterAnimationStateHelpers(asIScriptEngine* engine)
{
    engine->RegisterObjectBehaviour("AnimationState", asBEHAVE_FACTORY, "AnimationState@+ f(Node@+, Animation@+)",
                                    asFUNCTION(ConstructAnimationState), asCALL_CDECL);
    engine->RegisterObjectMethod("AnimationState", "void set_boneWeights(const String&in, float)",
                                 asFUNCTION(AnimationStateSetBoneWeight), asCALL_CDECL_OBJLAST);
}

void RegisterAnimatedModelHelpers(asIScriptEngine* engine)
{
    const Row rows[] = {
        {"const String& get_morphNames(uint) const", asFUNCTION(AnimatedModelGetMorphName)},
        {"void set_model(Model@+)", asFUNCTION(AnimatedModelSetModel)},
    };
    RegisterRows(engine, "AnimatedModel", rows);
}

void RegisterParticleEffectHelpers(asIScriptEngine* engine)
{
    // Follows the same ownership rule as the animation's Clone: the reference added by DetachClone
    // passes to the script.
    engine->RegisterObjectMethod("ParticleEffect", "ParticleEffect@ Clone(const String&in cloneName = String()) const",
                                 asFUNCTION(ParticleEffectClone), asCALL_CDECL_OBJLAST);
}

}
