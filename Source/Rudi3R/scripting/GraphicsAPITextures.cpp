// Textures as scripts see them: the texture settings' enumerations, "Texture" and its four kinds, the viewport, the
// render surface of a render-target texture and the device's texture formats. Each texture kind has the whole texture
// layer (RegisterTexture<T>); the members are the engine's own, whose checks decide (a cube face or texture
// coordinate outside its enumeration reaches nothing, render surface viewport slots stop at the renderer's limit).
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/RenderSurface.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/Texture2DArray.h"
#include "Rudi3R/Graphics/Texture3D.h"
#include "Rudi3R/Graphics/TextureCube.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/Scene/Scene.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIHelpers.h"

#include <angelscript.h>

#include <cstring>

namespace Rudi3R
{

// Named, not anonymous: the build may compile this file in one unit with the other registrations.
namespace texture_bindings
{

/// One value of a settings enumeration; the rows of one enumeration follow each other.
struct EnumRow
{
    // Script name of the enumeration that the value belongs to. A name that differs from the row
    // before makes RegisterTextureEnums open a new enumeration.
    const char* type;
    const char* name;
    // Widened to int because the script engine takes enumeration values as int.
    int value;
};

// The values come from the C++ enumerators themselves, so a renumbered enumeration reaches scripts
// without an edit here; a new enumerator still needs its own row. Rows of one type must stay
// together: a TextureUsage row placed after the filter modes would ask for TextureUsage to be
// registered a second time, which the script engine answers with an error.
const EnumRow ENUM_ROWS[] = {
    {"TextureUsage", "TEXTURE_STATIC", TEXTURE_STATIC},
    {"TextureUsage", "TEXTURE_DYNAMIC", TEXTURE_DYNAMIC},
    {"TextureUsage", "TEXTURE_RENDERTARGET", TEXTURE_RENDERTARGET},
    {"TextureUsage", "TEXTURE_DEPTHSTENCIL", TEXTURE_DEPTHSTENCIL},
    {"TextureFilterMode", "FILTER_NEAREST", FILTER_NEAREST},
    {"TextureFilterMode", "FILTER_BILINEAR", FILTER_BILINEAR},
    {"TextureFilterMode", "FILTER_TRILINEAR", FILTER_TRILINEAR},
    {"TextureFilterMode", "FILTER_ANISOTROPIC", FILTER_ANISOTROPIC},
    {"TextureFilterMode", "FILTER_DEFAULT", FILTER_DEFAULT},
    {"TextureAddressMode", "ADDRESS_WRAP", ADDRESS_WRAP},
    {"TextureAddressMode", "ADDRESS_MIRROR", ADDRESS_MIRROR},
    {"TextureAddressMode", "ADDRESS_CLAMP", ADDRESS_CLAMP},
    {"TextureAddressMode", "ADDRESS_BORDER", ADDRESS_BORDER},
    {"TextureCoordinate", "COORD_U", COORD_U},
    {"TextureCoordinate", "COORD_V", COORD_V},
    {"TextureCoordinate", "COORD_W", COORD_W},
    {"RenderSurfaceUpdateMode", "SURFACE_MANUALUPDATE", SURFACE_MANUALUPDATE},
    {"RenderSurfaceUpdateMode", "SURFACE_UPDATEVISIBLE", SURFACE_UPDATEVISIBLE},
    {"RenderSurfaceUpdateMode", "SURFACE_UPDATEALWAYS", SURFACE_UPDATEALWAYS},
};

// Registers types and values in one walk over the table, noticing a new type by comparing
// neighbouring rows. From the fourth row to the fifth the name changes from TextureUsage to
// TextureFilterMode, so the fifth row registers the type and then its value, while rows six to
// nine add values only. The 19 rows give five enumerations.
void RegisterTextureEnums(asIScriptEngine* engine)
{
    const char* current = "";
    for (const EnumRow& row : ENUM_ROWS)
    {
        // Compares the text and not the pointers, because C++ does not promise that equal string
        // literals share one address. The assignment inside the call remembers the new name and
        // passes it on in one step.
        if (strcmp(row.type, current) != 0)
            engine->RegisterEnum(current = row.type);
        // Comes after the check above, since a value can be added only to an enumeration that the
        // script engine already knows.
        engine->RegisterEnumValue(row.type, row.name, row.value);
    }
}

// One row of a method table. Unlike the terrain's rows it carries its calling convention, because
// the viewport's table mixes real members with a free function that receives the object as its
// last argument.
struct Method
{
    const char* declaration;
    asSFuncPtr function;
    // Has to match the kind of pointer in the row: asCALL_THISCALL for asMETHODPR,
    // asCALL_CDECL_OBJLAST for a free function whose object comes last.
    asECallConvTypes convention;
};

// Does the work for tables of every length; the template below only supplies the count. The type
// must already be registered, since methods are attached by its name.
void RegisterMethods(asIScriptEngine* engine, const char* type, const Method* methods, unsigned count)
{
    // A refused row does not end the loop, so the rows after it are still tried. The script engine
    // remembers a failed registration and then declines to build script modules, so a mistyped
    // declaration shows when scripts are built and not at this call.
    for (unsigned i = 0; i < count; ++i)
        engine->RegisterObjectMethod(type, methods[i].declaration, methods[i].function, methods[i].convention);
}

// Takes the array by reference so that N is deduced from its type; a plain pointer parameter would
// lose the length.
template <unsigned N> void RegisterMethods(asIScriptEngine* engine, const char* type, const Method (&methods)[N])
{
    // Four arguments fit only the overload above, so this does not call itself.
    RegisterMethods(engine, type, methods, N);
}

/// The viewport's own conversion gives whole pixels; scripts have always read them as a Vector2, which the script
/// engine returns in other registers than the two ints, so the pixels are handed over as floats here.
Vector2 ViewportWorldToScreenPoint(const Vector3& worldPos, Viewport* viewport)
{
    // The viewport is the last parameter because the row is registered with asCALL_CDECL_OBJLAST.
    // Any fraction of a pixel is already gone in the IntVector2, so a point at pixel (12, 7)
    // reaches scripts as (12.0, 7.0).
    IntVector2 pixel = viewport->WorldToScreenPoint(worldPos);
    return Vector2((float)pixel.x_, (float)pixel.y_);
}

// The type comes first, then what creates viewports, then the members. The declarations name
// XMLFile, Scene, Camera, RenderPath, IntRect, Ray and the vector types, so all of those have to
// be registered earlier.
void RegisterViewport(asIScriptEngine* engine)
{
    RegisterObject<Viewport>(engine, "Viewport");
    RegisterViewportFactories(engine);
    // SetRenderPath exists in two overloads that reach scripts under different names: the XMLFile
    // form stays a method, the RenderPath form becomes the setter of renderPath. The signature
    // given to asMETHODPR chooses between them, so swapping the two argument types would hand a
    // pointer to the wrong overload.
    const Method methods[] = {
        {"void SetRenderPath(XMLFile@+)", asMETHODPR(Viewport, SetRenderPath, (XMLFile*), void), asCALL_THISCALL},
        {"void set_scene(Scene@+)", asMETHODPR(Viewport, SetScene, (Scene*), void), asCALL_THISCALL},
        {"Scene@+ get_scene() const", asMETHODPR(Viewport, GetScene, () const, Scene*), asCALL_THISCALL},
        {"void set_camera(Camera@+)", asMETHODPR(Viewport, SetCamera, (Camera*), void), asCALL_THISCALL},
        {"Camera@+ get_camera() const", asMETHODPR(Viewport, GetCamera, () const, Camera*), asCALL_THISCALL},
        {"void set_cullCamera(Camera@+)", asMETHODPR(Viewport, SetCullCamera, (Camera*), void), asCALL_THISCALL},
        {"Camera@+ get_cullCamera() const", asMETHODPR(Viewport, GetCullCamera, () const, Camera*), asCALL_THISCALL},
        {"void set_renderPath(RenderPath@+)", asMETHODPR(Viewport, SetRenderPath, (RenderPath*), void),
         asCALL_THISCALL},
        {"RenderPath@+ get_renderPath() const", asMETHODPR(Viewport, GetRenderPath, () const, RenderPath*),
         asCALL_THISCALL},
        {"void set_rect(const IntRect&in)", asMETHODPR(Viewport, SetRect, (const IntRect&), void), asCALL_THISCALL},
        {"const IntRect& get_rect() const", asMETHODPR(Viewport, GetRect, () const, const IntRect&), asCALL_THISCALL},
        {"void set_drawDebug(bool)", asMETHODPR(Viewport, SetDrawDebug, (bool), void), asCALL_THISCALL},
        {"bool get_drawDebug() const", asMETHODPR(Viewport, GetDrawDebug, () const, bool), asCALL_THISCALL},
        {"Ray GetScreenRay(int, int) const", asMETHODPR(Viewport, GetScreenRay, (int, int) const, Ray),
         asCALL_THISCALL},
        {"Vector2 WorldToScreenPoint(const Vector3&in) const", asFUNCTION(ViewportWorldToScreenPoint),
         asCALL_CDECL_OBJLAST},
        {"Vector3 ScreenToWorldPoint(int, int, float) const",
         asMETHODPR(Viewport, ScreenToWorldPoint, (int, int, float) const, Vector3), asCALL_THISCALL},
    };
    // Stops the build when a row is added or dropped without changing the number, so that a member
    // cannot vanish from scripts unnoticed. Factories and whatever RegisterObject brings are not
    // in the count.
    static_assert(sizeof(methods) / sizeof(methods[0]) == 16, "the viewport has 16 members of its own");
    RegisterMethods(engine, "Viewport", methods);
}

/// Counted like every engine object, but with none of the reference-counted layer's members or casts: scripts see
/// only the surface itself.
void RegisterRenderSurface(asIScriptEngine* engine)
{
    // The size is 0 because scripts hold a reference type by handle and do not allocate it
    // themselves. No factory is registered here, so scripts obtain a surface from a texture's
    // accessors or through a link from another surface.
    engine->RegisterObjectType("RenderSurface", 0, asOBJ_REF);
    // Adding and releasing a reference belong together: the script engine calls them as handles
    // are copied and dropped, and it rejects a counted reference type that lacks either.
    engine->RegisterObjectBehaviour("RenderSurface", asBEHAVE_ADDREF, "void f()",
                                    asMETHODPR(RenderSurface, AddRef, (), void), asCALL_THISCALL);
    engine->RegisterObjectBehaviour("RenderSurface", asBEHAVE_RELEASE, "void f()",
                                    asMETHODPR(RenderSurface, ReleaseRef, (), void), asCALL_THISCALL);
    // The rows name Texture, Viewport and two enumerations, which is why RegisterTextures runs
    // this after all of them. The type's own name can be used for the linked surfaces because it
    // was registered a few lines earlier. The accessors of viewports take an index first, which
    // makes viewports an indexed property in scripts, beside numViewports for its size.
    const Method methods[] = {
        {"void QueueUpdate()", asMETHODPR(RenderSurface, QueueUpdate, (), void), asCALL_THISCALL},
        {"Texture@+ get_parentTexture() const", asMETHODPR(RenderSurface, GetParentTexture, () const, Texture*),
         asCALL_THISCALL},
        {"int get_width() const", asMETHODPR(RenderSurface, GetWidth, () const, int), asCALL_THISCALL},
        {"int get_height() const", asMETHODPR(RenderSurface, GetHeight, () const, int), asCALL_THISCALL},
        {"TextureUsage get_usage() const", asMETHODPR(RenderSurface, GetUsage, () const, TextureUsage),
         asCALL_THISCALL},
        {"void set_numViewports(uint)", asMETHODPR(RenderSurface, SetNumViewports, (unsigned), void),
         asCALL_THISCALL},
        {"uint get_numViewports() const", asMETHODPR(RenderSurface, GetNumViewports, () const, unsigned),
         asCALL_THISCALL},
        {"void set_viewports(uint, Viewport@+)", asMETHODPR(RenderSurface, SetViewport, (unsigned, Viewport*), void),
         asCALL_THISCALL},
        {"Viewport@+ get_viewports(uint) const", asMETHODPR(RenderSurface, GetViewport, (unsigned) const, Viewport*),
         asCALL_THISCALL},
        {"void set_updateMode(RenderSurfaceUpdateMode)",
         asMETHODPR(RenderSurface, SetUpdateMode, (RenderSurfaceUpdateMode), void), asCALL_THISCALL},
        {"RenderSurfaceUpdateMode get_updateMode() const",
         asMETHODPR(RenderSurface, GetUpdateMode, () const, RenderSurfaceUpdateMode), asCALL_THISCALL},
        {"void set_linkedRenderTarget(RenderSurface@+)",
         asMETHODPR(RenderSurface, SetLinkedRenderTarget, (RenderSurface*), void), asCALL_THISCALL},
        {"RenderSurface@+ get_linkedRenderTarget() const",
         asMETHODPR(RenderSurface, GetLinkedRenderTarget, () const, RenderSurface*), asCALL_THISCALL},
        {"void set_linkedDepthStencil(RenderSurface@+)",
         asMETHODPR(RenderSurface, SetLinkedDepthStencil, (RenderSurface*), void), asCALL_THISCALL},
        {"RenderSurface@+ get_linkedDepthStencil() const",
         asMETHODPR(RenderSurface, GetLinkedDepthStencil, () const, RenderSurface*), asCALL_THISCALL},
    };
    // Counts the table rows only; the two reference-counting behaviours above are not part of the
    // 15.
    static_assert(sizeof(methods) / sizeof(methods[0]) == 15, "the render surface has 15 members");
    RegisterMethods(engine, "RenderSurface", methods);
}

// The other texture kinds follow the same pattern: RegisterTexture creates the type with its
// shared members, then a table adds what belongs to this kind alone. The type has to exist before
// the table is attached.
void RegisterTexture2D(asIScriptEngine* engine)
{
    RegisterTexture<Texture2D>(engine, "Texture2D");
    // Default arguments are not part of a C++ member pointer's type, so the native call needs
    // every argument and the script declaration has to state its own defaults. A script's
    // SetSize(256, 256, format) therefore arrives in C++ as four arguments, the last being
    // TEXTURE_STATIC. That name is looked up when the script call is compiled, from the
    // enumeration registered by RegisterTextureEnums.
    const Method methods[] = {
        {"bool SetSize(int, int, uint, TextureUsage usage = TEXTURE_STATIC)",
         asMETHODPR(Texture2D, SetSize, (int, int, unsigned, TextureUsage), bool), asCALL_THISCALL},
        {"bool SetData(Image@+, bool useAlpha = false)", asMETHODPR(Texture2D, SetData, (Image*, bool), bool),
         asCALL_THISCALL},
        {"RenderSurface@+ get_renderSurface() const",
         asMETHODPR(Texture2D, GetRenderSurface, () const, RenderSurface*), asCALL_THISCALL},
    };
    RegisterMethods(engine, "Texture2D", methods);
    RegisterTexture2DReadBack(engine);
}

void RegisterTexture2DArray(asIScriptEngine* engine)
{
    RegisterTexture<Texture2DArray>(engine, "Texture2DArray");
    // SetSize and SetData start with a uint that the 2D texture's forms do not have. A 2D style
    // call SetSize(256, 256, format) finds no match here, because four arguments are required
    // before the default.
    const Method methods[] = {
        {"bool SetSize(uint, int, int, uint, TextureUsage usage = TEXTURE_STATIC)",
         asMETHODPR(Texture2DArray, SetSize, (unsigned, int, int, unsigned, TextureUsage), bool), asCALL_THISCALL},
        {"bool SetData(uint, Image@+, bool useAlpha = false)",
         asMETHODPR(Texture2DArray, SetData, (unsigned, Image*, bool), bool), asCALL_THISCALL},
        {"void set_layers(uint)", asMETHODPR(Texture2DArray, SetLayers, (unsigned), void), asCALL_THISCALL},
        {"uint get_layers() const", asMETHODPR(Texture2DArray, GetLayers, () const, unsigned), asCALL_THISCALL},
        {"RenderSurface@+ get_renderSurface() const",
         asMETHODPR(Texture2DArray, GetRenderSurface, () const, RenderSurface*), asCALL_THISCALL},
    };
    RegisterMethods(engine, "Texture2DArray", methods);
}

// The only kind whose table offers no render surface, so nothing bound here leads from a 3D
// texture to a RenderSurface.
void RegisterTexture3D(asIScriptEngine* engine)
{
    RegisterTexture<Texture3D>(engine, "Texture3D");
    const Method methods[] = {
        {"bool SetSize(int, int, int, uint, TextureUsage usage = TEXTURE_STATIC)",
         asMETHODPR(Texture3D, SetSize, (int, int, int, unsigned, TextureUsage), bool), asCALL_THISCALL},
        {"bool SetData(Image@+, bool useAlpha = false)", asMETHODPR(Texture3D, SetData, (Image*, bool), bool),
         asCALL_THISCALL},
    };
    RegisterMethods(engine, "Texture3D", methods);
}

// CubeMapFace appears in the declarations below but has no rows in ENUM_ROWS, so it must have been
// made known to the script engine by the time the table is attached.
void RegisterTextureCube(asIScriptEngine* engine)
{
    RegisterTexture<TextureCube>(engine, "TextureCube");
    const Method methods[] = {
        {"bool SetSize(int, uint, TextureUsage usage = TEXTURE_STATIC)",
         asMETHODPR(TextureCube, SetSize, (int, unsigned, TextureUsage), bool), asCALL_THISCALL},
        {"bool SetData(CubeMapFace, Image@+, bool useAlpha = false)",
         asMETHODPR(TextureCube, SetData, (CubeMapFace, Image*, bool), bool), asCALL_THISCALL},
    };
    RegisterMethods(engine, "TextureCube", methods);
    RegisterTextureCubeReadBack(engine);
    // A cube has a surface for each face, so the accessor takes the face and reads in scripts as
    // an indexed property, where the 2D and array textures have a plain renderSurface. There is no
    // setter; scripts change the surface that they get, not which one the texture holds.
    engine->RegisterObjectMethod("TextureCube", "RenderSurface@+ get_renderSurfaces(CubeMapFace) const",
                                 asMETHODPR(TextureCube, GetRenderSurface, (CubeMapFace) const, RenderSurface*),
                                 asCALL_THISCALL);
}

// Needs no calling convention of its own, since the loop below registers every row as a plain C
// function.
struct FormatFunction
{
    const char* declaration;
    asSFuncPtr function;
};

// These are static members of Graphics, so they have no object and can be registered as global
// functions; scripts call GetRGBAFormat() without holding a Graphics handle. A function that
// became non-static would no longer fit asFUNCTION.
void RegisterFormatFunctions(asIScriptEngine* engine)
{
    // GetFormat goes through asFUNCTIONPR, which names its signature; the plain asFUNCTION used
    // for the others works only where the name alone picks one function. Its declaration also
    // needs the script String type to be registered before.
    const FormatFunction functions[] = {
        {"uint GetAlphaFormat()", asFUNCTION(Graphics::GetAlphaFormat)},
        {"uint GetLuminanceFormat()", asFUNCTION(Graphics::GetLuminanceFormat)},
        {"uint GetLuminanceAlphaFormat()", asFUNCTION(Graphics::GetLuminanceAlphaFormat)},
        {"uint GetRGBFormat()", asFUNCTION(Graphics::GetRGBFormat)},
        {"uint GetRGBAFormat()", asFUNCTION(Graphics::GetRGBAFormat)},
        {"uint GetRGBA16Format()", asFUNCTION(Graphics::GetRGBA16Format)},
        {"uint GetRGBAFloat16Format()", asFUNCTION(Graphics::GetRGBAFloat16Format)},
        {"uint GetRGBAFloat32Format()", asFUNCTION(Graphics::GetRGBAFloat32Format)},
        {"uint GetRG16Format()", asFUNCTION(Graphics::GetRG16Format)},
        {"uint GetRGFloat16Format()", asFUNCTION(Graphics::GetRGFloat16Format)},
        {"uint GetRGFloat32Format()", asFUNCTION(Graphics::GetRGFloat32Format)},
        {"uint GetFloat16Format()", asFUNCTION(Graphics::GetFloat16Format)},
        {"uint GetFloat32Format()", asFUNCTION(Graphics::GetFloat32Format)},
        {"uint GetLinearDepthFormat()", asFUNCTION(Graphics::GetLinearDepthFormat)},
        {"uint GetDepthStencilFormat()", asFUNCTION(Graphics::GetDepthStencilFormat)},
        {"uint GetReadableDepthFormat()", asFUNCTION(Graphics::GetReadableDepthFormat)},
        {"uint GetFormat(const String&in)", asFUNCTIONPR(Graphics::GetFormat, (const String&), unsigned)},
        {"uint GetMaxBones()", asFUNCTION(Graphics::GetMaxBones)},
    };
    // The 18 include GetMaxBones, which returns a limit and not a format.
    static_assert(sizeof(functions) / sizeof(functions[0]) == 18, "the device has 18 format functions");
    for (const FormatFunction& function : functions)
        engine->RegisterGlobalFunction(function.declaration, function.function, asCALL_CDECL);
}

}

// The order follows the names used in the declarations. The enumerations come first, because usage
// and update mode appear in later signatures. Texture and Viewport precede the render surface,
// which returns both, and the render surface precedes the 2D, array and cube textures, whose
// accessors return it. Moving a call above something it names makes its declaration unreadable to
// the script engine.
void RegisterTextures(asIScriptEngine* engine)
{
    using namespace texture_bindings;
    RegisterTextureEnums(engine);
    RegisterTexture<Texture>(engine, "Texture");
    RegisterViewport(engine);
    RegisterRenderSurface(engine);
    RegisterTexture2D(engine);
    RegisterTexture2DArray(engine);
    RegisterTexture3D(engine);
    RegisterTextureCube(engine);
    // Uses only uint and String, so its place in this sequence is free.
    RegisterFormatFunctions(engine);
}

}
