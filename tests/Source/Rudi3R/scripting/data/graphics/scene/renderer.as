// The graphics device and the renderer from a script, run by check_graphics_renderer.py with --graphics --call-all t_
// --frames 3: the lit scene's viewport given to the renderer by the script itself, the device's and renderer's
// tables, at the second frame's update (the first frame drawn) the counters and a screenshot into OUT_SHOT, and at
// the third the counters of a frame with the light's shadow map.
#include "lit.as"
#include "shot.as"

Array<int> graphicsTable;
Array<bool> graphicsChecks;
Array<int> multiSampleLevels;
Array<float> vsm;
Array<bool> viewportChecks;
Array<int> viewportRefs;
Array<uint> countersBefore;
Array<uint> countersAfter;
Array<uint> countersShadowed;
Array<int> qualities;
Array<bool> rendererChecks;
bool shotTaken = false;
bool shotSaved = false;

Array<uint> Counters()
{
    Array<uint> counters = {renderer.numViews, renderer.numGeometries[true], renderer.numGeometries[false],
                            renderer.numLights[true], renderer.numLights[false], renderer.numShadowMaps[true],
                            renderer.numShadowMaps[false], renderer.numOccluders[true], renderer.numOccluders[false]};
    return counters;
}

void t_a_viewport()
{
    // The script's own handle goes with this call: the renderer keeps the viewport for the frames.
    @renderer.viewports[0] = Setup();
    countersBefore = Counters();
}

void t_b_graphics()
{
    Graphics@ first = graphics;
    int refs = first.refs;
    Graphics@ second = graphics;
    graphicsChecks.Push(first is second && second.refs == refs + 1);
    Array<int> table = {graphics.width, graphics.height, graphics.multiSample, graphics.resolutions.length};
    graphicsTable = table;
    graphicsChecks.Push(graphics.resolutions !is null);
    multiSampleLevels = graphics.multiSampleLevels;
    // Every read makes a new array: a change to one shows in no other.
    Array<int>@ levels = graphics.multiSampleLevels;
    levels.Push(7);
    graphicsChecks.Push(levels !is graphics.multiSampleLevels && graphics.multiSampleLevels.length == 1);
    graphicsChecks.Push(!graphics.TakeScreenShot(null));
    graphicsChecks.Push(graphics.initialized && !graphics.deviceLost && !graphics.apiName.empty);
    File@ none = null;
    graphics.PrecacheShaders(none);
    // Only names inside the data folder's shader cache may be written, and this device has no data folder.
    graphics.BeginDumpShaders("../escape.xml");
    graphics.EndDumpShaders();
    graphics.BeginDumpShaders(OUT_SHOT + ".xml");
    graphics.EndDumpShaders();
    graphics.BeginDumpShaders("cache.xml");
    graphics.EndDumpShaders();
}

void t_c_renderer()
{
    renderer.vsmShadowParameters = Vector2(-1.0f, 2.0f);
    Vector2 clamped = renderer.vsmShadowParameters;
    renderer.SetVSMShadowParameters(0.5f, 0.25f);
    Vector2 stored = renderer.vsmShadowParameters;
    Array<float> pairs = {clamped.x, clamped.y, stored.x, stored.y};
    vsm = pairs;
    renderer.vsmShadowParameters = Vector2(0.0001f, 0.9f);

    // The list grows and shrinks around the lit viewport at 0; the renderer holds what it is given.
    Viewport@ extra = Viewport();
    int alone = extra.refs;
    renderer.numViewports = 3;
    viewportChecks.Push(renderer.viewports[1] is null && renderer.viewports[2] is null);
    @renderer.viewports[2] = extra;
    viewportRefs.Push(extra.refs - alone);
    renderer.numViewports = 1;
    viewportRefs.Push(extra.refs - alone);
    viewportChecks.Push(renderer.viewports[1] is null && renderer.viewports[0] !is null);
    viewportChecks.Push(renderer.viewports[0].scene !is null && renderer.viewports[0].camera !is null);
    // Past the cap the list stays as it is.
    @renderer.viewports[64] = extra;
    viewportChecks.Push(renderer.numViewports == 1 && renderer.viewports[64] is null);
    @renderer.viewports[63] = extra;
    viewportChecks.Push(renderer.numViewports == 64 && renderer.viewports[63] is extra);
    renderer.numViewports = 1;

    Array<int> q = {QUALITY_LOW, QUALITY_MEDIUM, QUALITY_HIGH, QUALITY_MAX};
    qualities = q;

    RenderPath@ path = renderer.defaultRenderPath;
    @renderer.defaultRenderPath = null;
    XMLFile@ noFile = null;
    renderer.SetDefaultRenderPath(noFile);
    rendererChecks.Push(path !is null && renderer.defaultRenderPath is path);
    rendererChecks.Push(renderer.defaultLightRamp is null && renderer.defaultLightSpot is null);
    rendererChecks.Push(renderer.defaultZone !is null && renderer.defaultMaterial !is null);
    renderer.shadowQuality = SHADOWQUALITY_PCF_24BIT;
    renderer.minInstances = 0;
    renderer.textureFilterMode = FILTER_BILINEAR;
    rendererChecks.Push(renderer.shadowQuality == SHADOWQUALITY_PCF_24BIT && renderer.minInstances == 1 &&
                        renderer.textureFilterMode == FILTER_BILINEAR);
    renderer.textureFilterMode = FILTER_TRILINEAR;
    const Renderer@ constant = renderer;
    constant.DrawDebugGeometry(false);
    rendererChecks.Push(renderer is constant);

    SubscribeToEvent("Update", "OnUpdate");
}

uint updates = 0;

/// The light and the five boxes cast shadows, or none do.
void CastShadows(bool enable)
{
    Light@ light = world.GetChild("Light").GetComponent("Light");
    light.castShadows = enable;
    for (uint i = 0; i < 5; ++i)
    {
        Drawable@ box = world.GetChild("Box" + i).GetComponent("StaticModel");
        box.castShadows = enable;
    }
}

void OnUpdate(StringHash type, VariantMap& data)
{
    if (++updates == 2)
    {
        // The first frame is drawn and nothing has changed since: the back buffer holds it.
        countersAfter = Counters();
        Image@ shot = Image();
        shotTaken = graphics.TakeScreenShot(shot);
        shotSaved = shot.SavePNG(OUT_SHOT);
        // The second frame draws the light with a shadow map; the third as at first, for the runner's read-back.
        CastShadows(true);
    }
    else if (updates == 3)
    {
        countersShadowed = Counters();
        CastShadows(false);
    }
}
