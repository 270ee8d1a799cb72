// The graphics device and the renderer as scripts see them: "Graphics" (mode, window, screenshots, shader dumps and
// precache, capabilities and frame statistics) with the global "graphics", and the quality constants,
// "ShadowQuality" and "Renderer" (viewports, defaults, quality, shadow, instancing and occlusion settings, frame
// counters) with the global "renderer". Scripts never create either; both are the engine context's subsystems.
#include "Rudi3R/scripting/GraphicsAPI.h"

#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/RenderPath.h"
#include "Rudi3R/Graphics/Renderer.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Texture2D.h"
#include "Rudi3R/Graphics/Viewport.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/Resource/Image.h"
#include "Rudi3R/Resource/XMLFile.h"
#include "Rudi3R/scripting/BindingTemplates.h"
#include "Rudi3R/scripting/GraphicsAPIHelpers.h"
#include "Rudi3R/scripting/GraphicsAPIMethodRows.h"

#include <angelscript.h>

namespace Rudi3R
{

namespace
{

/// A null image takes no screenshot (the device's read-back needs somewhere to write).
bool GraphicsTakeScreenShot(Image* image, Graphics* graphics)
{
    // The null test comes first, so the pointer is dereferenced only when there is an image behind
    // it. A null image gives false, so a script that needs to know why the call returned false has
    // to check its own handle first.
    return image && graphics->TakeScreenShot(*image);
}

/// The renderer keeps no light ramp or spot material, only textures: handing a texture over as a "Material" would
/// let a script call material members on it, so scripts read null.
Material* RendererGetDefaultLightMaterial(Renderer*)
{
    // One function serves both the light ramp and the light spot property. The renderer parameter
    // is unused but has to stay, because the object-last convention passes the object to the
    // function whether it reads it or not.
    return nullptr;
}

// A row holds the address of an engine constant rather than its value, because AngelScript binds a
// global property to memory and reads it from there when a script uses the name. The variable
// behind the pointer must therefore outlive the script engine.
struct QualityConstant
{
    // The full script declaration, type included. Its "const" is what stops scripts from assigning
    // to the constant.
    const char* declaration;
    const int* value;
};

// The addresses are of namespace-scope constants, so they stay valid for the whole run. A further
// quality level needs a row here before scripts can name it.
const QualityConstant QUALITY_CONSTANTS[] = {
    {"const int QUALITY_LOW", &QUALITY_LOW},
    {"const int QUALITY_MEDIUM", &QUALITY_MEDIUM},
    {"const int QUALITY_HIGH", &QUALITY_HIGH},
    {"const int QUALITY_MAX", &QUALITY_MAX},
};

// Unlike the quality constants, enum values are copied into the script engine when they are
// registered, so a row carries the value itself and no address has to stay valid.
struct ShadowQualityName
{
    const char* name;
    ShadowQuality value;
};

// Each row carries its own value, so the order of rows has no effect on what scripts see. An
// enumerator without a row cannot be named by scripts, although a getter could still return its
// number.
constexpr ShadowQualityName SHADOW_QUALITIES[] = {
    {"SHADOWQUALITY_SIMPLE_16BIT", SHADOWQUALITY_SIMPLE_16BIT},
    {"SHADOWQUALITY_SIMPLE_24BIT", SHADOWQUALITY_SIMPLE_24BIT},
    {"SHADOWQUALITY_PCF_16BIT", SHADOWQUALITY_PCF_16BIT},
    {"SHADOWQUALITY_PCF_24BIT", SHADOWQUALITY_PCF_24BIT},
    {"SHADOWQUALITY_VSM", SHADOWQUALITY_VSM},
    {"SHADOWQUALITY_BLUR_VSM", SHADOWQUALITY_BLUR_VSM},
};

}

// Types named in the declarations below, such as Image, File, VectorBuffer, IntVector2, String and
// the Array template, must be registered before this runs, since AngelScript rejects a declaration
// that names an unknown type.
void RegisterGraphics(asIScriptEngine* engine)
{
    // The type has to exist before any method is attached to it, so this call stays ahead of the
    // tables.
    RegisterObject<Graphics>(engine, "Graphics");
    // SetMode is overloaded, so asMETHODPR spells out the parameter list and return type to pick
    // one version. No defaults are declared, so scripts pass either two arguments or all nine:
    // SetMode(1280, 720) reaches the two-integer version, while a call with three arguments
    // matches neither. SetWindowPosition is bound here with two integers and again below, with an
    // IntVector2, as the windowPosition property.
    const ThisCallMethod mode[] = {
        {"bool SetMode(int, int, bool, bool, bool, bool, bool, bool, int)",
         asMETHODPR(Graphics, SetMode, (int, int, bool, bool, bool, bool, bool, bool, int), bool)},
        {"bool SetMode(int, int)", asMETHODPR(Graphics, SetMode, (int, int), bool)},
        {"void SetWindowPosition(int, int)", asMETHODPR(Graphics, SetWindowPosition, (int, int), void)},
        {"bool ToggleFullscreen()", asMETHODPR(Graphics, ToggleFullscreen, (), bool)},
        {"void Maximize()", asMETHODPR(Graphics, Maximize, (), void)},
        {"void Minimize()", asMETHODPR(Graphics, Minimize, (), void)},
        {"void Close()", asMETHODPR(Graphics, Close, (), void)},
    };
    RegisterThisCallMethods(engine, "Graphics", mode);
    // This is a free function, not a member, so it cannot sit in the member tables. With the
    // object-last convention the script's argument arrives first and the Graphics object second,
    // matching the wrapper's parameter order. The "@+" makes AngelScript release the image handle
    // after the call, so the wrapper leaves reference counts alone.
    engine->RegisterObjectMethod("Graphics", "bool TakeScreenShot(Image@+)", asFUNCTION(GraphicsTakeScreenShot),
                                 asCALL_CDECL_OBJLAST);
    const ThisCallMethod dump[] = {
        {"void BeginDumpShaders(const String&in)", asMETHODPR(Graphics, BeginDumpShaders, (const String&), void)},
        {"void EndDumpShaders()", asMETHODPR(Graphics, EndDumpShaders, (), void)},
    };
    RegisterThisCallMethods(engine, "Graphics", dump);
    // Both rows give scripts the same name and AngelScript picks one by argument type. The C++
    // functions have different names because asFUNCTION cannot choose between overloads. The
    // buffer is taken by plain "&", which means in and out, so the function works on the script's
    // own object and not on a copy.
    const ThisCallMethod precache[] = {
        {"void PrecacheShaders(File@+)", asFUNCTION(GraphicsPrecacheShaders)},
        {"void PrecacheShaders(VectorBuffer&)", asFUNCTION(GraphicsPrecacheShadersVectorBuffer)},
    };
    // These rows have the same struct type as the member tables but hold free functions that take
    // the object last. The compiler cannot tell the two kinds apart, so each table must go to the
    // helper that fits its functions.
    RegisterObjectLastMethods(engine, "Graphics", precache);
    // The get_ and set_ prefixes form property accessors, so a script can write
    // graphics.windowTitle = "Demo" and reach SetWindowTitle. A getter and setter for one property
    // must agree on its type. Width, height, multisampling, fullscreen and similar mode values
    // have no setter row, so assigning to them does not compile; scripts change the mode through
    // SetMode or ToggleFullscreen. Getters declared as const String& hand out a reference into
    // engine memory, which scripts can read but not modify.
    const ThisCallMethod properties[] = {
        {"void set_windowTitle(const String&in)", asMETHODPR(Graphics, SetWindowTitle, (const String&), void)},
        {"const String& get_windowTitle() const", asMETHODPR(Graphics, GetWindowTitle, () const, const String&)},
        {"const String& get_apiName() const", asMETHODPR(Graphics, GetApiName, () const, const String&)},
        {"void set_windowIcon(Image@+)", asMETHODPR(Graphics, SetWindowIcon, (Image*), void)},
        {"void set_windowPosition(const IntVector2&in)",
         asMETHODPR(Graphics, SetWindowPosition, (const IntVector2&), void)},
        {"IntVector2 get_windowPosition() const", asMETHODPR(Graphics, GetWindowPosition, () const, IntVector2)},
        {"void set_sRGB(bool)", asMETHODPR(Graphics, SetSRGB, (bool), void)},
        {"bool get_sRGB() const", asMETHODPR(Graphics, GetSRGB, () const, bool)},
        {"void set_dither(bool)", asMETHODPR(Graphics, SetDither, (bool), void)},
        {"bool get_dither() const", asMETHODPR(Graphics, GetDither, () const, bool)},
        {"void set_flushGPU(bool)", asMETHODPR(Graphics, SetFlushGPU, (bool), void)},
        {"bool get_flushGPU() const", asMETHODPR(Graphics, GetFlushGPU, () const, bool)},
        {"void set_orientations(const String&in)", asMETHODPR(Graphics, SetOrientations, (const String&), void)},
        {"const String& get_orientations() const", asMETHODPR(Graphics, GetOrientations, () const, const String&)},
        {"int get_width() const", asMETHODPR(Graphics, GetWidth, () const, int)},
        {"int get_height() const", asMETHODPR(Graphics, GetHeight, () const, int)},
        {"int get_multiSample() const", asMETHODPR(Graphics, GetMultiSample, () const, int)},
        {"bool get_fullscreen() const", asMETHODPR(Graphics, GetFullscreen, () const, bool)},
        {"bool get_resizable() const", asMETHODPR(Graphics, GetResizable, () const, bool)},
        {"bool get_borderless() const", asMETHODPR(Graphics, GetBorderless, () const, bool)},
        {"bool get_vsync() const", asMETHODPR(Graphics, GetVSync, () const, bool)},
        {"bool get_tripleBuffer() const", asMETHODPR(Graphics, GetTripleBuffer, () const, bool)},
        {"bool get_initialized() const", asMETHODPR(Graphics, IsInitialized, () const, bool)},
        {"bool get_deviceLost() const", asMETHODPR(Graphics, IsDeviceLost, () const, bool)},
        {"uint get_numPrimitives() const", asMETHODPR(Graphics, GetNumPrimitives, () const, unsigned)},
        {"uint get_numBatches() const", asMETHODPR(Graphics, GetNumBatches, () const, unsigned)},
        {"bool get_instancingSupport() const", asMETHODPR(Graphics, GetInstancingSupport, () const, bool)},
        {"bool get_lightPrepassSupport() const", asMETHODPR(Graphics, GetLightPrepassSupport, () const, bool)},
        {"bool get_deferredSupport() const", asMETHODPR(Graphics, GetDeferredSupport, () const, bool)},
        {"bool get_hardwareShadowSupport() const", asMETHODPR(Graphics, GetHardwareShadowSupport, () const, bool)},
        {"bool get_readableDepthSupport() const", asMETHODPR(Graphics, GetReadableDepthSupport, () const, bool)},
        {"bool get_sRGBSupport() const", asMETHODPR(Graphics, GetSRGBSupport, () const, bool)},
        {"bool get_sRGBWriteSupport() const", asMETHODPR(Graphics, GetSRGBWriteSupport, () const, bool)},
    };
    RegisterThisCallMethods(engine, "Graphics", properties);
    // The returned handles have no "+", so AngelScript adds no reference of its own: each function
    // must return an array that already carries one reference for the script, which the script
    // releases when done. Adding the "+" here without changing the functions would leave one
    // reference too many.
    const ThisCallMethod lists[] = {
        {"Array<IntVector2>@ get_resolutions() const", asFUNCTION(GraphicsGetResolutions)},
        {"Array<int>@ get_multiSampleLevels() const", asFUNCTION(GraphicsGetMultiSampleLevels)},
    };
    RegisterObjectLastMethods(engine, "Graphics", lists);
    // A plain member again, so it needs its own table after the object-last rows, even for a
    // single entry.
    const ThisCallMethod desktop[] = {
        {"IntVector2 get_desktopResolution() const", asMETHODPR(Graphics, GetDesktopResolution, () const, IntVector2)},
    };
    RegisterThisCallMethods(engine, "Graphics", desktop);
    // A global get_ function without parameters reads in scripts as the variable "graphics". It
    // runs at each use, so nothing is cached on the script side. The "@+" takes a reference for
    // the script, so GetGraphics returns a plain pointer and must not add one itself.
    engine->RegisterGlobalFunction("Graphics@+ get_graphics()", asFUNCTION(GetGraphics), asCALL_CDECL);
}

// The steps depend on each other: the ShadowQuality enum must exist before the settings table
// names it, and the Renderer type before any of its methods. Viewport, XMLFile, RenderPath,
// Technique, Zone, Material, Vector2 and TextureFilterMode must already have been registered by
// the caller.
void RegisterRenderer(asIScriptEngine* engine)
{
    // The cast is needed only because the registration call takes a non-const pointer. Nothing
    // writes through it as long as each declaration in the table keeps its "const"; without that,
    // a script could assign to a constant C++ object, which is undefined behaviour.
    for (const QualityConstant& constant : QUALITY_CONSTANTS)
        engine->RegisterGlobalProperty(constant.declaration, const_cast<int*>(constant.value));
    // AngelScript attaches values to an enum that already exists, so the type is registered ahead
    // of the loop.
    engine->RegisterEnum("ShadowQuality");
    for (const ShadowQualityName& quality : SHADOW_QUALITIES)
        engine->RegisterEnumValue("ShadowQuality", quality.name, quality.value);

    RegisterObject<Renderer>(engine, "Renderer");
    // Accessors with an extra uint are indexed properties: renderer.viewports[0] = view calls
    // SetViewport(0, view), and reading the same expression calls GetViewport(0). The index goes
    // to the renderer unchecked by this layer. SetDefaultRenderPath has two C++ overloads, and
    // they are split by name for scripts: the XML file version is a method, and the RenderPath
    // version is the setter of a property.
    const ThisCallMethod first[] = {
        // Declared const for scripts, so they may call them through a const handle.
        {"void DrawDebugGeometry(bool) const", asMETHODPR(Renderer, DrawDebugGeometry, (bool), void)},
        {"void ReloadShaders() const", asMETHODPR(Renderer, ReloadShaders, (), void)},
        {"void set_numViewports(uint)", asMETHODPR(Renderer, SetNumViewports, (unsigned), void)},
        {"uint get_numViewports() const", asMETHODPR(Renderer, GetNumViewports, () const, unsigned)},
        {"void set_viewports(uint, Viewport@+)", asMETHODPR(Renderer, SetViewport, (unsigned, Viewport*), void)},
        {"Viewport@+ get_viewports(uint) const", asMETHODPR(Renderer, GetViewport, (unsigned) const, Viewport*)},
        {"void SetDefaultRenderPath(XMLFile@+)", asMETHODPR(Renderer, SetDefaultRenderPath, (XMLFile*), void)},
        {"void SetVSMShadowParameters(float, float)",
         asMETHODPR(Renderer, SetVSMShadowParameters, (float, float), void)},
        {"void set_defaultRenderPath(RenderPath@+)",
         asMETHODPR(Renderer, SetDefaultRenderPath, (RenderPath*), void)},
        {"RenderPath@+ get_defaultRenderPath() const",
         asMETHODPR(Renderer, GetDefaultRenderPath, () const, RenderPath*)},
        {"void set_defaultTechnique(Technique@+)", asMETHODPR(Renderer, SetDefaultTechnique, (Technique*), void)},
        // Non-const in C++: the first read loads the technique.
        {"Technique@+ get_defaultTechnique() const", asMETHODPR(Renderer, GetDefaultTechnique, (), Technique*)},
        {"Zone@+ get_defaultZone() const", asMETHODPR(Renderer, GetDefaultZone, () const, Zone*)},
        {"Material@+ get_defaultMaterial() const", asMETHODPR(Renderer, GetDefaultMaterial, () const, Material*)},
    };
    RegisterThisCallMethods(engine, "Renderer", first);
    // Keeping the two names registered lets scripts that read them compile. The handle they get is
    // null, so a script must test it before use; calling a member through it raises a script
    // exception. There is no setter for either.
    const ThisCallMethod lightMaterials[] = {
        {"Material@+ get_defaultLightRamp() const", asFUNCTION(RendererGetDefaultLightMaterial)},
        {"Material@+ get_defaultLightSpot() const", asFUNCTION(RendererGetDefaultLightMaterial)},
    };
    RegisterObjectLastMethods(engine, "Renderer", lightMaterials);
    // Texture and material quality are plain integers, so the QUALITY constants registered above
    // fit them directly, as in renderer.textureQuality = QUALITY_HIGH. The filter mode and shadow
    // quality use enum types instead. AngelScript passes those as 32-bit integers, so the C++
    // enums must keep that size for the calls to match.
    const ThisCallMethod settings[] = {
        {"void set_hdrRendering(bool)", asMETHODPR(Renderer, SetHDRRendering, (bool), void)},
        {"bool get_hdrRendering() const", asMETHODPR(Renderer, GetHDRRendering, () const, bool)},
        {"void set_specularLighting(bool)", asMETHODPR(Renderer, SetSpecularLighting, (bool), void)},
        {"bool get_specularLighting() const", asMETHODPR(Renderer, GetSpecularLighting, () const, bool)},
        {"void set_textureAnisotropy(int)", asMETHODPR(Renderer, SetTextureAnisotropy, (int), void)},
        {"int get_textureAnisotropy() const", asMETHODPR(Renderer, GetTextureAnisotropy, () const, int)},
        {"void set_textureFilterMode(TextureFilterMode)",
         asMETHODPR(Renderer, SetTextureFilterMode, (TextureFilterMode), void)},
        {"TextureFilterMode get_textureFilterMode() const",
         asMETHODPR(Renderer, GetTextureFilterMode, () const, TextureFilterMode)},
        {"void set_textureQuality(int)", asMETHODPR(Renderer, SetTextureQuality, (int), void)},
        {"int get_textureQuality() const", asMETHODPR(Renderer, GetTextureQuality, () const, int)},
        {"void set_materialQuality(int)", asMETHODPR(Renderer, SetMaterialQuality, (int), void)},
        {"int get_materialQuality() const", asMETHODPR(Renderer, GetMaterialQuality, () const, int)},
        {"void set_drawShadows(bool)", asMETHODPR(Renderer, SetDrawShadows, (bool), void)},
        {"bool get_drawShadows() const", asMETHODPR(Renderer, GetDrawShadows, () const, bool)},
        {"void set_shadowMapSize(int)", asMETHODPR(Renderer, SetShadowMapSize, (int), void)},
        {"int get_shadowMapSize() const", asMETHODPR(Renderer, GetShadowMapSize, () const, int)},
        {"void set_shadowQuality(ShadowQuality)", asMETHODPR(Renderer, SetShadowQuality, (ShadowQuality), void)},
        {"ShadowQuality get_shadowQuality() const", asMETHODPR(Renderer, GetShadowQuality, () const, ShadowQuality)},
        {"void set_shadowSoftness(float)", asMETHODPR(Renderer, SetShadowSoftness, (float), void)},
        {"float get_shadowSoftness() const", asMETHODPR(Renderer, GetShadowSoftness, () const, float)},
    };
    RegisterThisCallMethods(engine, "Renderer", settings);
    // The engine setter takes two floats, but a property setter takes one value, so a free
    // function accepts the pair as a Vector2. That type must match the one returned by the getter
    // in the next table, or the two would not form one property.
    engine->RegisterObjectMethod("Renderer", "void set_vsmShadowParameters(const Vector2&in)",
                                 asFUNCTION(RendererSetVSMShadowParameters), asCALL_CDECL_OBJLAST);
    // The counters that take a bool also become indexed properties, so a script writes
    // renderer.numLights[true], while numViews, numBatches and numPrimitives are read without an
    // index. Graphics has numBatches and numPrimitives too; those rows call the Graphics members
    // and these call the Renderer's, so a script should not treat the two sources as
    // interchangeable.
    const ThisCallMethod rest[] = {
        {"Vector2 get_vsmShadowParameters() const", asMETHODPR(Renderer, GetVSMShadowParameters, () const, Vector2)},
        {"void set_maxShadowMaps(int)", asMETHODPR(Renderer, SetMaxShadowMaps, (int), void)},
        {"int get_maxShadowMaps() const", asMETHODPR(Renderer, GetMaxShadowMaps, () const, int)},
        {"void set_reuseShadowMaps(bool)", asMETHODPR(Renderer, SetReuseShadowMaps, (bool), void)},
        {"bool get_reuseShadowMaps() const", asMETHODPR(Renderer, GetReuseShadowMaps, () const, bool)},
        {"void set_dynamicInstancing(bool)", asMETHODPR(Renderer, SetDynamicInstancing, (bool), void)},
        {"bool get_dynamicInstancing() const", asMETHODPR(Renderer, GetDynamicInstancing, () const, bool)},
        {"void set_minInstances(int)", asMETHODPR(Renderer, SetMinInstances, (int), void)},
        {"int get_minInstances() const", asMETHODPR(Renderer, GetMinInstances, () const, int)},
        {"void set_numExtraInstancingBufferElements(int)",
         asMETHODPR(Renderer, SetNumExtraInstancingBufferElements, (int), void)},
        {"int get_numExtraInstancingBufferElements() const",
         asMETHODPR(Renderer, GetNumExtraInstancingBufferElements, () const, int)},
        {"void set_maxSortedInstances(int)", asMETHODPR(Renderer, SetMaxSortedInstances, (int), void)},
        {"int get_maxSortedInstances() const", asMETHODPR(Renderer, GetMaxSortedInstances, () const, int)},
        {"void set_maxOccluderTriangles(int)", asMETHODPR(Renderer, SetMaxOccluderTriangles, (int), void)},
        {"int get_maxOccluderTriangles() const", asMETHODPR(Renderer, GetMaxOccluderTriangles, () const, int)},
        {"void set_occlusionBufferSize(int)", asMETHODPR(Renderer, SetOcclusionBufferSize, (int), void)},
        {"int get_occlusionBufferSize() const", asMETHODPR(Renderer, GetOcclusionBufferSize, () const, int)},
        {"void set_occluderSizeThreshold(float)", asMETHODPR(Renderer, SetOccluderSizeThreshold, (float), void)},
        {"float get_occluderSizeThreshold() const",
         asMETHODPR(Renderer, GetOccluderSizeThreshold, () const, float)},
        {"void set_threadedOcclusion(bool)", asMETHODPR(Renderer, SetThreadedOcclusion, (bool), void)},
        {"bool get_threadedOcclusion() const", asMETHODPR(Renderer, GetThreadedOcclusion, () const, bool)},
        {"void set_mobileShadowBiasMul(float)", asMETHODPR(Renderer, SetMobileShadowBiasMul, (float), void)},
        {"float get_mobileShadowBiasMul() const", asMETHODPR(Renderer, GetMobileShadowBiasMul, () const, float)},
        {"void set_mobileShadowBiasAdd(float)", asMETHODPR(Renderer, SetMobileShadowBiasAdd, (float), void)},
        {"float get_mobileShadowBiasAdd() const", asMETHODPR(Renderer, GetMobileShadowBiasAdd, () const, float)},
        {"void set_mobileNormalOffsetMul(float)", asMETHODPR(Renderer, SetMobileNormalOffsetMul, (float), void)},
        {"float get_mobileNormalOffsetMul() const",
         asMETHODPR(Renderer, GetMobileNormalOffsetMul, () const, float)},
        {"uint get_numPrimitives() const", asMETHODPR(Renderer, GetNumPrimitives, () const, unsigned)},
        {"uint get_numBatches() const", asMETHODPR(Renderer, GetNumBatches, () const, unsigned)},
        {"uint get_numViews() const", asMETHODPR(Renderer, GetNumViews, () const, unsigned)},
        {"uint get_numGeometries(bool) const", asMETHODPR(Renderer, GetNumGeometries, (bool) const, unsigned)},
        {"uint get_numLights(bool) const", asMETHODPR(Renderer, GetNumLights, (bool) const, unsigned)},
        {"uint get_numShadowMaps(bool) const", asMETHODPR(Renderer, GetNumShadowMaps, (bool) const, unsigned)},
        {"uint get_numOccluders(bool) const", asMETHODPR(Renderer, GetNumOccluders, (bool) const, unsigned)},
    };
    RegisterThisCallMethods(engine, "Renderer", rest);
    // Works like the "graphics" accessor: a function call at each use, with the reference for the
    // script added by the "@+".
    engine->RegisterGlobalFunction("Renderer@+ get_renderer()", asFUNCTION(GetRenderer), asCALL_CDECL);
}

}
