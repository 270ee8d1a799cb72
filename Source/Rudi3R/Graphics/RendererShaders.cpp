// Shader variations: each pass loads the whole table of variations it can need at once, and a batch's shaders are
// then two array reads at indices summed from its geometry, light, shadow, specular and fog state.

#include "Rudi3R/Graphics/Renderer.h"

#include "Rudi3R/Core/Timer.h"
#include "Rudi3R/Graphics/Batch.h"
#include "Rudi3R/Graphics/Camera.h"
#include "Rudi3R/Graphics/Graphics.h"
#include "Rudi3R/Graphics/Light.h"
#include "Rudi3R/Graphics/Material.h"
#include "Rudi3R/Graphics/ShaderVariation.h"
#include "Rudi3R/Graphics/Technique.h"
#include "Rudi3R/Graphics/Zone.h"
#include "Rudi3R/IO/Log.h"

namespace Rudi3R
{

namespace
{

// The define tables. Every entry ends in a space so that entries concatenate into one define list.

const char* geometryVSVariations[] = {"",
                                      "SKINNED ",
                                      "INSTANCED ",
                                      "BILLBOARD ",
                                      "DIRBILLBOARD ",
                                      "TRAILFACECAM ",
                                      "TRAILBONE "};

// Three light kinds per row: plain, shadowed, then shadowed with a normal offset. The order must
// match the LightVSVariation offsets, because SetBatchShaders adds those to find an entry: a
// shadowed spot light is 3 + 1 = 4, "PERPIXEL SPOTLIGHT SHADOW ".
const char* lightVSVariations[] = {"PERPIXEL DIRLIGHT ",
                                   "PERPIXEL SPOTLIGHT ",
                                   "PERPIXEL POINTLIGHT ",
                                   "PERPIXEL DIRLIGHT SHADOW ",
                                   "PERPIXEL SPOTLIGHT SHADOW ",
                                   "PERPIXEL POINTLIGHT SHADOW ",
                                   "PERPIXEL DIRLIGHT SHADOW NORMALOFFSET ",
                                   "PERPIXEL SPOTLIGHT SHADOW NORMALOFFSET ",
                                   "PERPIXEL POINTLIGHT SHADOW NORMALOFFSET "};

// The index is the number of vertex lights itself, so entry 0 adds no define and the last entry
// sets the highest count a batch can ask for.
const char* vertexLightVSVariations[] = {"",
                                         "NUMVERTEXLIGHTS=1 ",
                                         "NUMVERTEXLIGHTS=2 ",
                                         "NUMVERTEXLIGHTS=3 ",
                                         "NUMVERTEXLIGHTS=4 "};

// Groups of four light kinds, with specular adding 4, a shadow 8 and a shadow with normal offset
// 16. A specular, shadowed spot light is 1 + 4 + 8 = 13, "PERPIXEL SPOTLIGHT SPECULAR SHADOW ".
// Moving or inserting an entry breaks the LightPSVariation sums without any compile error.
const char* lightPSVariations[] = {"PERPIXEL DIRLIGHT ",
                                   "PERPIXEL SPOTLIGHT ",
                                   "PERPIXEL POINTLIGHT ",
                                   "PERPIXEL POINTLIGHT CUBEMASK ",
                                   "PERPIXEL DIRLIGHT SPECULAR ",
                                   "PERPIXEL SPOTLIGHT SPECULAR ",
                                   "PERPIXEL POINTLIGHT SPECULAR ",
                                   "PERPIXEL POINTLIGHT CUBEMASK SPECULAR ",
                                   "PERPIXEL DIRLIGHT SHADOW ",
                                   "PERPIXEL SPOTLIGHT SHADOW ",
                                   "PERPIXEL POINTLIGHT SHADOW ",
                                   "PERPIXEL POINTLIGHT CUBEMASK SHADOW ",
                                   "PERPIXEL DIRLIGHT SPECULAR SHADOW ",
                                   "PERPIXEL SPOTLIGHT SPECULAR SHADOW ",
                                   "PERPIXEL POINTLIGHT SPECULAR SHADOW ",
                                   "PERPIXEL POINTLIGHT CUBEMASK SPECULAR SHADOW ",
                                   "PERPIXEL DIRLIGHT SHADOW NORMALOFFSET ",
                                   "PERPIXEL SPOTLIGHT SHADOW NORMALOFFSET ",
                                   "PERPIXEL POINTLIGHT SHADOW NORMALOFFSET ",
                                   "PERPIXEL POINTLIGHT CUBEMASK SHADOW NORMALOFFSET ",
                                   "PERPIXEL DIRLIGHT SPECULAR SHADOW NORMALOFFSET ",
                                   "PERPIXEL SPOTLIGHT SPECULAR SHADOW NORMALOFFSET ",
                                   "PERPIXEL POINTLIGHT SPECULAR SHADOW NORMALOFFSET ",
                                   "PERPIXEL POINTLIGHT CUBEMASK SPECULAR SHADOW NORMALOFFSET "};

const char* heightFogVariations[] = {"", "HEIGHTFOG "};

const char* deferredLightVSVariations[] = {"", "DIRLIGHT ", "ORTHO ", "DIRLIGHT ORTHO "};

// The counts come from the tables, and they are also the strides of the flattened shader arrays. A
// new entry therefore shifts later indices in the loading loops and in SetBatchShaders alike.
const unsigned MAX_GEOMETRYTYPES = sizeof(geometryVSVariations) / sizeof(geometryVSVariations[0]);
const unsigned MAX_LIGHT_VS_VARIATIONS = sizeof(lightVSVariations) / sizeof(lightVSVariations[0]);
const unsigned MAX_VERTEXLIGHT_VS_VARIATIONS = sizeof(vertexLightVSVariations) / sizeof(vertexLightVSVariations[0]);
const unsigned MAX_LIGHT_PS_VARIATIONS = sizeof(lightPSVariations) / sizeof(lightPSVariations[0]);
/// Per-pixel pixel shader tables cover the light kinds, specular and plain shadows (not the normal-offset half).
const unsigned PERPIXEL_PS_LIGHT_VARIATIONS = 16;
/// The first light pixel variation with a shadow: the shadow quality's define follows from here on.
const unsigned SHADOWED_PS_VARIATION = 8;
const unsigned MAX_FOG_VARIATIONS = 2;

/// Light pixel variation offsets (the table's index is their sum).
enum LightPSVariation
{
    LPS_SPOT = 1,
    LPS_POINT = 2,
    // Point lights take two of the four kind slots, so this replaces LPS_POINT and is not added to
    // it.
    LPS_POINTMASK = 3,
    LPS_SPEC = 4,
    LPS_SHADOW = 8,
    // Used in place of LPS_SHADOW, not on top of it: 8 + 16 would be 24, past the last of the 24
    // table entries.
    LPS_SHADOWNORMALOFFSET = 16
};

/// Light vertex variation offsets: light type, then + 3 shadowed, + 6 shadowed with a normal offset.
enum LightVSVariation
{
    LVS_SPOT = 1,
    LVS_POINT = 2,
    LVS_SHADOW = 3,
    LVS_SHADOWNORMALOFFSET = 6
};

/// Deferred light volume variation offsets.
enum DeferredLightVariation
{
    DLVS_DIR = 1,
    DLVS_ORTHO = 2,
    // Must equal the length of lightPSVariations, since LoadShaders appends the ORTHO define from
    // that index on. If the table grows, this number has to grow with it.
    DLPS_ORTHO = 24
};

/// The light kind part of a pixel variation index: spot, point, or point with a shape (cube mask).
unsigned LightKindPSVariation(Light* light)
{
    switch (light->GetLightType())
    {
    case LIGHT_SPOT:
        return LPS_SPOT;
    case LIGHT_POINT:
        return light->GetShapeTexture() ? LPS_POINTMASK : LPS_POINT;
    default:
        return 0;
    }
}

}

// The defines depend on the filtering method only, so the 16 and 24 bit qualities share one. The
// text is baked into the variations when they are loaded, so a new shadow quality reaches the
// shaders only through another load.
String Renderer::GetShadowVariations() const
{
    switch (shadowQuality_)
    {
    case SHADOWQUALITY_SIMPLE_16BIT:
    case SHADOWQUALITY_SIMPLE_24BIT:
        return "SIMPLE_SHADOW ";
    case SHADOWQUALITY_PCF_16BIT:
    case SHADOWQUALITY_PCF_24BIT:
        return "PCF_SHADOW ";
    case SHADOWQUALITY_VSM:
    case SHADOWQUALITY_BLUR_VSM:
        return "VSM_SHADOW ";
    default:
        return String::EMPTY;
    }
}

// Builds the define lists for deferred lights and starts a new shader generation. Passes are not
// loaded here: SetBatchShaders reloads each one when it next meets it with a different frame
// stamp.
void Renderer::LoadShaders()
{
    RUDI3R_LOGDEBUG("Reloading shaders");
    ReleaseMaterialShaders();
    Time* time = GetSubsystem<Time>();
    // Passes store this number when they load, and a mismatch marks their tables as stale. Without
    // a Time subsystem the stamp is 0.
    shadersChangedFrameNumber_ = time ? time->GetFrameNumber() : 0;

    String shadowVariations = GetShadowVariations();
    deferredLightPSVariations_.Resize(NUM_DEFERRED_LIGHT_PS_VARIATIONS);
    // Index i splits into a light part, i % 24, and a projection part. For i = 33 the light part
    // is 9, so the list is "PERPIXEL SPOTLIGHT SHADOW ", the shadow quality's define and "ORTHO ".
    for (unsigned i = 0; i < NUM_DEFERRED_LIGHT_PS_VARIATIONS; ++i)
    {
        unsigned light = i % MAX_LIGHT_PS_VARIATIONS;
        String& variation = deferredLightPSVariations_[i];
        variation = lightPSVariations[light];
        if (light >= SHADOWED_PS_VARIATION)
            variation += shadowVariations;
        if (i >= MAX_LIGHT_PS_VARIATIONS)
            variation += deferredLightVSVariations[DLVS_ORTHO];
    }
    shadersDirty_ = false;
}

// Fills the pass's two shader arrays with every combination its lighting mode can select, laid out
// so that SetBatchShaders can compute the same indices. Without a pass or graphics it does
// nothing, and the pass is not stamped as loaded.
void Renderer::LoadPassShaders(Pass* pass)
{
    if (!pass || !graphics_)
        return;
    Vector<SharedPtr<ShaderVariation>>& vertexShaders = pass->GetVertexShaders();
    Vector<SharedPtr<ShaderVariation>>& pixelShaders = pass->GetPixelShaders();
    vertexShaders.Clear();
    pixelShaders.Clear();

    // The pass's own define strings may lack a trailing space, so even the plain case adds one.
    // Without it the last define would fuse with the first word of the variation.
    String extra = " ";
    // Variance shadow maps need a different shader when the shadow map itself is written, so the
    // pass is picked out by its name.
    if (pass->GetName() == "shadow" &&
        (shadowQuality_ == SHADOWQUALITY_VSM || shadowQuality_ == SHADOWQUALITY_BLUR_VSM))
        extra = " VSM_SHADOW ";
    String vsDefines = pass->GetVertexShaderDefines() + extra;
    String psDefines = pass->GetPixelShaderDefines() + extra;
    const String& vsName = pass->GetVertexShader();
    const String& psName = pass->GetPixelShader();

    if (pass->GetLightingMode() == LIGHTING_PERPIXEL)
    {
        String shadowVariations = GetShadowVariations();
        vertexShaders.Resize(MAX_GEOMETRYTYPES * MAX_LIGHT_VS_VARIATIONS);
        for (unsigned j = 0; j < vertexShaders.Size(); ++j)
        {
            // The light variation runs fastest and the geometry type slowest. Index 13 gives g = 1
            // and l = 4: "PERPIXEL SPOTLIGHT SHADOW " followed by "SKINNED ".
            unsigned g = j / MAX_LIGHT_VS_VARIATIONS, l = j % MAX_LIGHT_VS_VARIATIONS;
            vertexShaders[j] = graphics_->GetShader(VS, vsName,
                                                    vsDefines + lightVSVariations[l] + geometryVSVariations[g]);
        }
        pixelShaders.Resize(MAX_FOG_VARIATIONS * PERPIXEL_PS_LIGHT_VARIATIONS);
        for (unsigned j = 0; j < pixelShaders.Size(); ++j)
        {
            // Fog is the outer dimension here: indices 0 to 15 are without height fog and 16 to 31
            // repeat the same lights with it.
            unsigned h = j / PERPIXEL_PS_LIGHT_VARIATIONS, p = j % PERPIXEL_PS_LIGHT_VARIATIONS;
            String defines = psDefines + lightPSVariations[p];
            if (p >= SHADOWED_PS_VARIATION)
                defines += shadowVariations;
            pixelShaders[j] = graphics_->GetShader(PS, psName, defines + heightFogVariations[h]);
        }
    }
    else
    {
        if (pass->GetLightingMode() == LIGHTING_PERVERTEX)
        {
            vertexShaders.Resize(MAX_GEOMETRYTYPES * MAX_VERTEXLIGHT_VS_VARIATIONS);
            for (unsigned j = 0; j < vertexShaders.Size(); ++j)
            {
                unsigned g = j / MAX_VERTEXLIGHT_VS_VARIATIONS, v = j % MAX_VERTEXLIGHT_VS_VARIATIONS;
                vertexShaders[j] = graphics_->GetShader(
                    VS, vsName, vsDefines + vertexLightVSVariations[v] + geometryVSVariations[g]);
            }
        }
        else
        {
            vertexShaders.Resize(MAX_GEOMETRYTYPES);
            for (unsigned j = 0; j < vertexShaders.Size(); ++j)
                vertexShaders[j] = graphics_->GetShader(VS, vsName, vsDefines + geometryVSVariations[j]);
        }
        // Without per-pixel lights the pixel shader varies by fog alone, so index 0 is plain and 1
        // has height fog.
        pixelShaders.Resize(MAX_FOG_VARIATIONS);
        for (unsigned j = 0; j < pixelShaders.Size(); ++j)
            pixelShaders[j] = graphics_->GetShader(PS, psName, psDefines + heightFogVariations[j]);
    }
    // The stamp is set even if some shaders came back null, so a broken pass is not reloaded for
    // each batch.
    pass->MarkShadersLoaded(shadersChangedFrameNumber_);
}

// Picks the batch's two shaders from its pass, loading the pass first if its tables are empty or
// stale. A null pass leaves the batch as it is.
void Renderer::SetBatchShaders(Batch& batch, Technique* tech, bool allowShadows)
{
    Pass* pass = batch.pass_;
    if (!pass)
        return;
    // These are references, so after LoadPassShaders has refilled the arrays the lookups below see
    // the new contents.
    Vector<SharedPtr<ShaderVariation>>& vertexShaders = pass->GetVertexShaders();
    Vector<SharedPtr<ShaderVariation>>& pixelShaders = pass->GetPixelShaders();
    if (vertexShaders.Empty() || pixelShaders.Empty() ||
        pass->GetShadersLoadedFrameNumber() != shadersChangedFrameNumber_)
    {
        pass->ReleaseShaders();
        LoadPassShaders(pass);
    }

    if (!vertexShaders.Empty() && !pixelShaders.Empty())
    {
        bool heightFog = batch.zone_ && batch.zone_->GetHeightFog();
        // The change is written back to the batch, so code that handles it later also sees static
        // geometry and agrees with the shader chosen here.
        if ((batch.geometryType_ == GEOM_INSTANCED && !dynamicInstancing_) ||
            batch.geometryType_ == GEOM_STATIC_NOINSTANCING)
            batch.geometryType_ = GEOM_STATIC;
        // A type from outside the table (written by a drawable) is shaded like static geometry.
        unsigned geometryType = batch.geometryType_ < MAX_GEOMETRYTYPES ? batch.geometryType_ : GEOM_STATIC;
        unsigned vs = 0, ps = 0;

        switch (pass->GetLightingMode())
        {
        case LIGHTING_PERPIXEL:
        {
            // A per-pixel pass has no variation without a light. The early return also skips the
            // missing-shader message, as this is not an error in the technique.
            if (!batch.lightQueue_ || !batch.lightQueue_->light_)
            {
                batch.vertexShader_ = nullptr;
                batch.pixelShader_ = nullptr;
                return;
            }
            Light* light = batch.lightQueue_->light_;
            vs = geometryType * MAX_LIGHT_VS_VARIATIONS;
            // A batch without a material counts as specular, leaving the decision to the renderer
            // setting and the light's intensity.
            bool materialSpecular = !batch.material_ || batch.material_->GetSpecular();
            if (specularLighting_ && light->GetSpecularIntensity() > 0.0f && materialSpecular)
                ps += LPS_SPEC;
            if (allowShadows && batch.lightQueue_->shadowMap_)
            {
                // Normal offset selects only a vertex variation here. The pixel index gets the
                // plain shadow offset either way, because the per-pixel table stops at 16 lights
                // per fog state.
                vs += light->GetShadowBias().normalOffset_ > 0.0f ? LVS_SHADOWNORMALOFFSET : LVS_SHADOW;
                ps += LPS_SHADOW;
            }
            if (light->GetLightType() == LIGHT_SPOT)
                vs += LVS_SPOT;
            else if (light->GetLightType() == LIGHT_POINT)
                vs += LVS_POINT;
            ps += LightKindPSVariation(light);
            // Skips to the fog half: a masked point light with specular, shadow and fog sums to 4
            // + 8 + 3 + 16 = 31, the last of the 32 entries.
            if (heightFog)
                ps += PERPIXEL_PS_LIGHT_VARIATIONS;
            break;
        }
        case LIGHTING_PERVERTEX:
        {
            unsigned numVertexLights = batch.lightQueue_ ? batch.lightQueue_->vertexLights_.Size() : 0;
            // The clamp keeps the index inside its geometry's group of five. With geometry type 2
            // and six lights the result is 10 + 4 = 14; unclamped, 16 would select geometry type 3
            // with one light.
            vs = geometryType * MAX_VERTEXLIGHT_VS_VARIATIONS +
                 Min(numVertexLights, MAX_VERTEXLIGHT_VS_VARIATIONS - 1);
            ps = heightFog ? 1 : 0;
            break;
        }
        default:
            vs = geometryType;
            ps = heightFog ? 1 : 0;
            break;
        }
        // An index beyond the table gives null instead of a read out of bounds, and the check
        // below then reports it.
        batch.vertexShader_ = vs < vertexShaders.Size() ? vertexShaders[vs].Get() : nullptr;
        batch.pixelShader_ = ps < pixelShaders.Size() ? pixelShaders[ps].Get() : nullptr;
    }

    if (batch.vertexShader_ && batch.pixelShader_)
        return;
    // Remembering the technique limits the message to one per technique instead of one per batch
    // and frame. A null technique is passed over silently.
    if (tech && !shaderErrorDisplayed_.Contains(tech))
    {
        shaderErrorDisplayed_.Insert(tech);
        RUDI3R_LOGERROR("Technique " + tech->GetName() + " has missing shaders");
    }
}

// Chooses shaders for drawing a deferred light's volume. Unlike SetBatchShaders it sums indices
// into define lists, not loaded shaders, and asks graphics for the result on each call.
// LoadShaders must have run before, as an empty list makes this return with the batch unchanged.
void Renderer::SetLightVolumeBatchShaders(Batch& batch, Camera* camera, const String& vsName, const String& psName,
                                          const String& vsDefines, const String& psDefines)
{
    if (!graphics_ || !batch.lightQueue_ || !batch.lightQueue_->light_ || deferredLightPSVariations_.Empty())
        return;
    Light* light = batch.lightQueue_->light_;
    unsigned vs = 0, ps = 0;
    if (light->GetLightType() == LIGHT_DIRECTIONAL)
        vs = DLVS_DIR;
    ps = LightKindPSVariation(light);
    // The shadow map alone decides here, with no allowShadows flag, and the pixel table used is
    // the full one, so normal offset has its own pixel variation.
    if (batch.lightQueue_->shadowMap_)
        ps += light->GetShadowBias().normalOffset_ > 0.0f ? LPS_SHADOWNORMALOFFSET : LPS_SHADOW;
    if (specularLighting_ && light->GetSpecularIntensity() > 0.0f)
        ps += LPS_SPEC;
    if (camera && camera->IsOrthographic())
    {
        vs += DLVS_ORTHO;
        // An orthographic camera moves both indices: a directional light goes from 1 to 3 in the
        // vertex table, and a pixel index of 8 becomes 32.
        ps += DLPS_ORTHO;
    }

    String vsVariation = deferredLightVSVariations[vs];
    String psVariation = deferredLightPSVariations_[ps];
    // The caller's defines go last, which works without a separator because the table entries
    // before them end in a space.
    if (!vsDefines.Empty())
        vsVariation += vsDefines;
    if (!psDefines.Empty())
        psVariation += psDefines;
    batch.vertexShader_ = graphics_->GetShader(VS, vsName, vsVariation);
    batch.pixelShader_ = graphics_->GetShader(PS, psName, psVariation);
}

}
