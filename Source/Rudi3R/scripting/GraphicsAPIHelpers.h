#pragma once

// The graphics script methods that sit between a script form and the engine's, one registration a script type, for
// the graphics registrations that register those types to call (each needs its type, and the types its
// declarations name, registered first):
// - "Graphics" (shader precache from a file or buffer, resolutions, multisample levels) with the global "graphics";
//   "Renderer" (VSM shadow parameters) with the global "renderer";
// - "Octree" ray casts (all hits nearest first; the nearest, or a result at infinite distance with null drawable and
//   node) and volume queries into script arrays, with the scene's and the global "octree" (the scene node's own
//   component, never created by asking);
// - the three "Viewport" factories;
// - "Texture2D" and "TextureCube" read back into a new image: null for a format other than RGBA or RGB, a cube face
//   outside the six, or a read that fails (with an ERROR; the image is never handed out unread);
// - the clones of animations and particle effects, each reaching the script with exactly one reference;
// - animation triggers by index ("Index out of bounds" past the end), morph names (empty past the end), an
//   animated model's model with bone nodes, animation states and bone weights for one bone only.
// The material, technique, model and animation methods of this kind are plain functions their registrations bind
// in their own places among those classes' members (object last): clones with exactly one reference for the
// script (technique pass names kept or suffixed), technique entries, animation key frames and triggers by index
// ("Index out of bounds" past the end, then a default record), shader parameter names in byte order, technique
// pass names and passes, removing all tracks with a true result, morph names (empty past the end), an animated
// model's model with its bone nodes, animation states made with no reference of their own and bone weights for one
// bone only. The arrays are null when no script runs or the array could not be made (its own script exception is
// then set).
// Thread: registration and every binding run on the thread of the script engine.

class asIScriptEngine;

namespace Rudi3R
{

class AnimatedModel;
class Animation;
class AnimationState;
class CScriptArray;
class File;
class Graphics;
class Material;
class Model;
class Node;
class Renderer;
class String;
class Technique;
class Vector2;
class VectorBuffer;
struct AnimationKeyFrame;
struct AnimationTrack;
struct AnimationTriggerPoint;
struct TechniqueEntry;

/// A default technique entry, the result of a technique entry index past the end.
extern const TechniqueEntry noTechniqueEntry;

void RegisterGraphicsHelpers(asIScriptEngine* engine);
void RegisterRendererHelpers(asIScriptEngine* engine);
/// Needs "RayQueryLevel" and the constants DRAWABLE_ANY and DEFAULT_VIEWMASK registered first.
void RegisterOctreeHelpers(asIScriptEngine* engine);
void RegisterViewportFactories(asIScriptEngine* engine);
void RegisterTexture2DReadBack(asIScriptEngine* engine);
void RegisterTextureCubeReadBack(asIScriptEngine* engine);
void RegisterAnimationHelpers(asIScriptEngine* engine);
void RegisterAnimationStateHelpers(asIScriptEngine* engine);
void RegisterAnimatedModelHelpers(asIScriptEngine* engine);
void RegisterParticleEffectHelpers(asIScriptEngine* engine);

// The graphics and renderer methods and lookups the two classes' registrations bind among their members.
Graphics* GetGraphics();
Renderer* GetRenderer();
void GraphicsPrecacheShaders(File* file, Graphics* graphics);
void GraphicsPrecacheShadersVectorBuffer(VectorBuffer& buffer, Graphics* graphics);
CScriptArray* GraphicsGetResolutions(Graphics* graphics);
CScriptArray* GraphicsGetMultiSampleLevels(Graphics* graphics);
void RendererSetVSMShadowParameters(const Vector2& parameters, Renderer* renderer);

Material* MaterialClone(const String& cloneName, Material* material);
Technique* TechniqueClone(const String& cloneName, Technique* technique);
Technique* TechniqueClonePrefix(const String& cloneName, const String& passSuffix, Technique* technique);
Model* ModelClone(const String& cloneName, Model* model);
const TechniqueEntry& MaterialGetTechniqueEntry(unsigned index, Material* material);
CScriptArray* MaterialGetShaderParameterNames(Material* material);
CScriptArray* TechniqueGetPassNames(const Technique& technique);
CScriptArray* TechniqueGetPasses(const Technique& technique);
Animation* AnimationClone(const String& cloneName, Animation* animation);
bool AnimationRemoveAllTracks(Animation* animation);
const AnimationKeyFrame& AnimationTrackGetKeyFrame(unsigned index, AnimationTrack* track);
const AnimationTriggerPoint& AnimationGetTrigger(unsigned index, Animation* animation);
const String& AnimatedModelGetMorphName(unsigned index, AnimatedModel* model);
void AnimatedModelSetModel(Model* model, AnimatedModel* animatedModel);
AnimationState* ConstructAnimationState(Node* node, Animation* animation);
void AnimationStateSetBoneWeight(const String& name, float weight, AnimationState* state);

}
