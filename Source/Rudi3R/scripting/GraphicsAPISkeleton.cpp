// Bones, skeletons and the debug renderer's drawing methods. A script handle to a bone or skeleton pins the
// skeleton: the model that owns it stays alive, and bones it replaces while the handle is held stay readable.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/DebugRenderer.h"
#include "Rudi3R/Graphics/Skeleton.h"
#include "Rudi3R/Math/Polyhedron.h"
#include "Rudi3R/Math/Sphere.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/ScriptContextAccess.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

// A bone has no count of its own and passes the reference to its skeleton, so handles to two bones
// of one skeleton add two references there. A bone without a skeleton counts nothing.
void BoneAddRef(Bone* bone)
{
    if (bone->skeleton_)
        bone->skeleton_->AddHandleRef();
}

// Mirrors the add. The bone's skeleton_ must be the same at both calls, because a pointer changed
// in between would leave one skeleton with a reference too many and release another too early.
void BoneReleaseRef(Bone* bone)
{
    if (bone->skeleton_)
        bone->skeleton_->ReleaseHandleRef();
}

void SkeletonAddRef(Skeleton* skeleton)
{
    skeleton->AddHandleRef();
}

void SkeletonReleaseRef(Skeleton* skeleton)
{
    skeleton->ReleaseHandleRef();
}

// The object comes last to suit the calling convention. Assigning the node already held does
// nothing, and a null handle from the script clears the link.
void BoneSetNode(Node* node, Bone* bone)
{
    if (bone->node_ != node)
        bone->node_ = node;
}

Node* BoneGetNode(Bone* bone)
{
    return bone->node_.Get();
}

DebugRenderer* SceneGetDebugRenderer(Scene* scene)
{
    // The scene node's own components only (the scene's GetComponent looks components up by ID).
    return scene ? static_cast<Node*>(scene)->GetComponent<DebugRenderer>() : nullptr;
}

// Looks in the scene of the running script context. With no such scene, the null test in the
// function above turns the result into a null handle.
DebugRenderer* GetDebugRenderer()
{
    return SceneGetDebugRenderer(GetScriptContextScene());
}

void DebugRendererAddSkeleton(Skeleton* skeleton, const Color& color, bool depthTest, DebugRenderer* debug)
{
    if (skeleton)
        debug->AddSkeleton(*skeleton, color, depthTest);
}

// Registers a reference type with add and release behaviours but no factory, so scripts can hold
// handles but not create objects. The size is 0 because AngelScript never allocates the type
// itself. Both function parameters are typed on T, so pairing Bone with the skeleton's functions
// does not compile.
template <class T> void RegisterPinnedType(asIScriptEngine* engine, const char* name, void (*addRef)(T*),
                                           void (*release)(T*))
{
    engine->RegisterObjectType(name, 0, asOBJ_REF);
    engine->RegisterObjectBehaviour(name, asBEHAVE_ADDREF, "void f()", asFUNCTION(addRef), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectBehaviour(name, asBEHAVE_RELEASE, "void f()", asFUNCTION(release), asCALL_CDECL_OBJLAST);
}

struct DebugMethod
{
    const char* declaration;
    asSFuncPtr method;
};

}

void RegisterSkeleton(asIScriptEngine* engine)
{
    // Bone precedes Skeleton because the skeleton's methods return Bone handles. The properties
    // below are read and written straight at their memory offsets, with no setter running, so a
    // script's change to initialPosition notifies nothing. The name and bounding box are declared
    // const and stay read-only.
    RegisterPinnedType<Bone>(engine, "Bone", BoneAddRef, BoneReleaseRef);
    engine->RegisterObjectProperty("Bone", "const String name", asOFFSET(Bone, name_));
    engine->RegisterObjectProperty("Bone", "Vector3 initialPosition", asOFFSET(Bone, initialPosition_));
    engine->RegisterObjectProperty("Bone", "Quaternion initialRotation", asOFFSET(Bone, initialRotation_));
    engine->RegisterObjectProperty("Bone", "Vector3 initialScale", asOFFSET(Bone, initialScale_));
    engine->RegisterObjectProperty("Bone", "bool animated", asOFFSET(Bone, animated_));
    engine->RegisterObjectProperty("Bone", "float radius", asOFFSET(Bone, radius_));
    engine->RegisterObjectProperty("Bone", "const BoundingBox boundingBox", asOFFSET(Bone, boundingBox_));
    engine->RegisterObjectMethod("Bone", "void set_node(Node@+)", asFUNCTION(BoneSetNode), asCALL_CDECL_OBJLAST);
    engine->RegisterObjectMethod("Bone", "Node@+ get_node() const", asFUNCTION(BoneGetNode), asCALL_CDECL_OBJLAST);

    RegisterPinnedType<Skeleton>(engine, "Skeleton", SkeletonAddRef, SkeletonReleaseRef);
    engine->RegisterObjectMethod("Skeleton", "void Reset()", asMETHOD(Skeleton, Reset), asCALL_THISCALL);
    // GetBone is overloaded by name and by index, so the signature has to be spelled out. For the
    // returned handle, the "@+" makes AngelScript call BoneAddRef, which is how fetching a bone
    // pins its skeleton.
    engine->RegisterObjectMethod("Skeleton", "Bone@+ GetBone(const String&in) const",
                                 asMETHODPR(Skeleton, GetBone, (const String&), Bone*), asCALL_THISCALL);
    engine->RegisterObjectMethod("Skeleton", "Bone@+ get_rootBone() const", asMETHOD(Skeleton, GetRootBone),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("Skeleton", "uint get_numBones() const", asMETHOD(Skeleton, GetNumBones),
                                 asCALL_THISCALL);
    engine->RegisterObjectMethod("Skeleton", "Bone@+ get_bones(uint)",
                                 asMETHODPR(Skeleton, GetBone, (unsigned), Bone*), asCALL_THISCALL);
}

// DebugRenderer and Scene are only extended here, so both types must have been registered earlier.
void RegisterDebugRenderer(asIScriptEngine* engine)
{
    // The defaults belong to the script declarations; C++ defaults are invisible to AngelScript
    // and have to be repeated. They fill from the right, so passing depthTest to AddNode means
    // passing scale too. Rows using asMETHOD work only while that C++ name has a single overload.
    const DebugMethod methods[] = {
        {"void AddLine(const Vector3&in, const Vector3&in, const Color&in, bool depthTest = true)",
         asMETHODPR(DebugRenderer, AddLine, (const Vector3&, const Vector3&, const Color&, bool), void)},
        {"void AddTriangle(const Vector3&in, const Vector3&in, const Vector3&in, const Color&in, bool depthTest = "
         "true)",
         asMETHODPR(DebugRenderer, AddTriangle, (const Vector3&, const Vector3&, const Vector3&, const Color&, bool),
                    void)},
        {"void AddNode(Node@+, float scale = 1.0, bool depthTest = true)", asMETHOD(DebugRenderer, AddNode)},
        {"void AddBoundingBox(const BoundingBox&in, const Color&in, bool depthTest = true)",
         asMETHODPR(DebugRenderer, AddBoundingBox, (const BoundingBox&, const Color&, bool), void)},
        {"void AddFrustum(const Frustum&in, const Color&in, bool depthTest = true)",
         asMETHOD(DebugRenderer, AddFrustum)},
        {"void AddPolyhedron(const Polyhedron&in, const Color&in, bool depthTest = true)",
         asMETHOD(DebugRenderer, AddPolyhedron)},
        {"void AddSphere(const Sphere&in, const Color&in, bool depthTest = true)", asMETHOD(DebugRenderer, AddSphere)},
    };
    for (const DebugMethod& method : methods)
        engine->RegisterObjectMethod("DebugRenderer", method.declaration, method.method, asCALL_THISCALL);
    // The engine draws a skeleton it is given by reference; a null handle draws nothing.
    engine->RegisterObjectMethod("DebugRenderer", "void AddSkeleton(Skeleton@+, const Color&in, bool depthTest = true)",
                                 asFUNCTION(DebugRendererAddSkeleton), asCALL_CDECL_OBJLAST);
    // With steps defaulting to 64, a script that wants to turn off the depth test for a circle
    // must also write the step count.
    const DebugMethod shapes[] = {
        {"void AddCircle(const Vector3&in, const Vector3&in, float, const Color&in, int steps = 64, bool depthTest = "
         "true)",
         asMETHOD(DebugRenderer, AddCircle)},
        {"void AddCross(const Vector3&in, float size, const Color&in, bool depthTest = true)",
         asMETHOD(DebugRenderer, AddCross)},
        {"void AddQuad(const Vector3&in, float, float, const Color&in, bool depthTest = true)",
         asMETHOD(DebugRenderer, AddQuad)},
    };
    for (const DebugMethod& method : shapes)
        engine->RegisterObjectMethod("DebugRenderer", method.declaration, method.method, asCALL_THISCALL);

    // Scripts get two routes with one name: scene.debugRenderer asks a given scene, and the global
    // debugRenderer uses the script's current one. Either can be null when the scene has no such
    // component.
    engine->RegisterObjectMethod("Scene", "DebugRenderer@+ get_debugRenderer() const",
                                 asFUNCTION(SceneGetDebugRenderer), asCALL_CDECL_OBJLAST);
    engine->RegisterGlobalFunction("DebugRenderer@+ get_debugRenderer()", asFUNCTION(GetDebugRenderer), asCALL_CDECL);
}

}
