/*
 * Binds the mask renderer to AngelScript in two halves. RegisterMaskAPI puts a script type, a
 * global getter and the renderer's methods into a script engine, leaving out the face-model
 * methods whose parameter types that engine lacks. GetMaskEngine is that getter at run time: it
 * finds the renderer through a global variable of the running script's engine context, which the
 * renderer sets in its Init.
 */
#include "render/rudi3r_mask_render_API.h"

#include "Rudi3R/Core/Context.h"
#include "Rudi3R/Graphics/Model.h"
#include "Rudi3R/Graphics/StaticModel.h"
#include "Rudi3R/IO/VectorBuffer.h"
#include "Rudi3R/Scene/Node.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/ScriptContextAccess.h"
#include "render/rudi3r_mask_render_impl.h"

#include <angelscript.h>

#include <initializer_list>

using namespace Rudi3R;

namespace mask {

// Registration takes these by index, so each string must keep its place. With "@+" AngelScript
// counts the references itself: the C++ functions return and take plain pointers without AddRef or
// ReleaseRef.
const char* const kMaskAPIDeclarations[5] = {
    "MaskEngine@+ get_maskengine()",
    "void LoadFailed()",
    "StaticModel@+ CreateFaceStaticModel(Node@+, int, String, Variant&in, VectorBuffer&out)",
    "void UpdateFaceStaticModel(Model@+, int, VectorBuffer&in)",
    "bool IsFaceDetected(int)",
};

namespace {

const char kTypeName[] = "MaskEngine";

// AngelScript treats an unknown type name in a declaration as a configuration error, so callers
// ask here before they register.
bool TypesExist(asIScriptEngine* engine, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (!engine->GetTypeInfoByName(name))
      return false;
  return true;
}

// asCALL_CDECL_OBJLAST passes the object as the last argument, which lets this free function
// forward to the member.
StaticModel* CreateFaceStaticModel(Node* node, int face, const String& texCoordFile, const Variant& indexFiles,
                                   VectorBuffer& indices, Rudi3RMaskRenderImpl* engine) {
  return engine->CreateFaceStaticModel(node, face, texCoordFile, indexFiles, indices);
}

}  // namespace

void RegisterMaskAPI(asIScriptEngine* engine) {
  if (TypesExist(engine, {"RefCounted", "Object", "StringHash", "String", "VariantMap"})) {
    RegisterObject<Rudi3RMaskRenderImpl>(engine, kTypeName);
  } else {
    // Size 0, because a reference type is handled through pointers; the two behaviours below let
    // script handles hold and drop references.
    engine->RegisterObjectType(kTypeName, 0, asOBJ_REF);
    engine->RegisterObjectBehaviour(kTypeName, asBEHAVE_ADDREF, "void f()",
                                    asMETHODPR(Rudi3RMaskRenderImpl, AddRef, (), void), asCALL_THISCALL);
    engine->RegisterObjectBehaviour(kTypeName, asBEHAVE_RELEASE, "void f()",
                                    asMETHODPR(Rudi3RMaskRenderImpl, ReleaseRef, (), void), asCALL_THISCALL);
  }
  engine->RegisterGlobalFunction(kMaskAPIDeclarations[0], asFUNCTION(GetMaskEngine), asCALL_CDECL);
  engine->RegisterObjectMethod(kTypeName, kMaskAPIDeclarations[1], asMETHOD(Rudi3RMaskRenderImpl, LoadFailed),
                               asCALL_THISCALL);
  if (TypesExist(engine, {"StaticModel", "Node", "String", "Variant", "VectorBuffer"}))
    engine->RegisterObjectMethod(kTypeName, kMaskAPIDeclarations[2], asFUNCTION(CreateFaceStaticModel),
                                 asCALL_CDECL_OBJLAST);
  if (TypesExist(engine, {"Model", "VectorBuffer"}))
    engine->RegisterObjectMethod(kTypeName, kMaskAPIDeclarations[3],
                                 asMETHOD(Rudi3RMaskRenderImpl, UpdateFaceStaticModel), asCALL_THISCALL);
  engine->RegisterObjectMethod(kTypeName, kMaskAPIDeclarations[4], asMETHOD(Rudi3RMaskRenderImpl, IsFaceDetected),
                               asCALL_THISCALL);
}

Rudi3RMaskRenderImpl* GetMaskEngine() {
  Context* context = GetScriptContext();
  if (!context)
    return nullptr;
  const Variant& value = context->GetGlobalVar("MaskEngine");
  // dynamic_cast gives null for an object of another class; the void pointer below carries no type
  // to check.
  if (value.GetType() == VAR_PTR)
    return dynamic_cast<Rudi3RMaskRenderImpl*>(value.GetPtr());
  if (value.GetType() == VAR_VOIDPTR)
    return static_cast<Rudi3RMaskRenderImpl*>(value.GetVoidPtr());
  return nullptr;
}

void SetOperatingSystemName(Context* context) { context->SetGlobalVar("OperatingSystem", String("LINUX")); }

}  // namespace mask
