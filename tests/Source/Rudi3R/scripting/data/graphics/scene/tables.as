// Lights, zones and static models set through their script members and read back both through them and through the
// engine's attribute tables (the engine's own getters, a path no binding takes), run by check_graphics_scene.py with
// --call-all t_ --json; rows the checker predicts from the engine's clamp rules.

Scene@ world = NewWorld();
// The gradient's zones, in a scene of their own.
Scene@ zones = NewWorld();
StaticModelGroup@ keptGroup;

// After one frame has filed the drawables in the octree (the delayed call runs in the next frame's update).
Array<String> gradient;
bool groupZoneBeforeFrame = true;

// The light's float members in the checker's order: script setter and getter, then the attribute's reading.
const Array<String> LIGHT_FLOATS = {"specularIntensity", "range", "fadeDistance", "shadowFadeDistance", "fov",
                                    "aspectRatio", "shadowIntensity", "shadowResolution", "shadowNearFarRatio",
                                    "brightness"};
const Array<String> LIGHT_ATTRIBUTES = {"Specular Intensity", "Range", "Fade Distance", "Shadow Fade Distance",
                                        "Spot FOV", "Spot Aspect Ratio", "Shadow Intensity", "Shadow Resolution",
                                        "Near/Farclip Ratio", "Brightness Multiplier"};
const Array<float> INPUTS = {-5.0f, -0.000001f, 0.0f, 0.0000005f, 0.000001f, 0.00001f, 0.1f, 0.3f, 0.6f, 1.0f, 2.0f,
                             100.0f, 170.0f, 1e9f};

Scene@ NewWorld()
{
    Scene@ created = Scene();
    created.CreateComponent("Octree");
    return created;
}

Light@ NewLight()
{
    return world.CreateChild("Light").CreateComponent("Light");
}

float SetFloat(Light@ l, uint which, float v)
{
    switch (which)
    {
    case 0: l.specularIntensity = v; return l.specularIntensity;
    case 1: l.range = v; return l.range;
    case 2: l.fadeDistance = v; return l.fadeDistance;
    case 3: l.shadowFadeDistance = v; return l.shadowFadeDistance;
    case 4: l.fov = v; return l.fov;
    case 5: l.aspectRatio = v; return l.aspectRatio;
    case 6: l.shadowIntensity = v; return l.shadowIntensity;
    case 7: l.shadowResolution = v; return l.shadowResolution;
    case 8: l.shadowNearFarRatio = v; return l.shadowNearFarRatio;
    }
    l.brightness = v;
    return l.brightness;
}

/// For each member and input: the script's reading, then the attribute's.
Array<float> t_light_floats()
{
    Array<float> rows;
    for (uint i = 0; i < LIGHT_FLOATS.length; ++i)
    {
        for (uint k = 0; k < INPUTS.length; ++k)
        {
            Light@ l = NewLight();
            rows.Push(SetFloat(l, i, INPUTS[k]));
            rows.Push(l.GetAttribute(LIGHT_ATTRIBUTES[i]).GetFloat());
        }
    }
    return rows;
}

/// The colour with alpha made 1, the derived colour, negativity and specular intensity, for a row of
/// (r, g, b, a, brightness, specular).
const Array<float> COLOUR_ROWS = {0.5f, 0.25f, 1.0f, 0.3f, 2.0f, 0.5f,
                                  1.0f, 1.0f, 1.0f, 1.0f, -1.0f, 2.0f,
                                  -1.0f, 0.5f, 0.25f, 0.0f, 1.0f, 1.0f,
                                  0.2f, -0.6f, 0.1f, 5.0f, -0.5f, 3.0f};
Array<float> t_light_colours()
{
    Array<float> rows;
    for (uint i = 0; i + 5 < COLOUR_ROWS.length; i += 6)
    {
        Light@ l = NewLight();
        l.color = Color(COLOUR_ROWS[i], COLOUR_ROWS[i + 1], COLOUR_ROWS[i + 2], COLOUR_ROWS[i + 3]);
        l.brightness = COLOUR_ROWS[i + 4];
        l.specularIntensity = COLOUR_ROWS[i + 5];
        Color stored = l.GetAttribute("Color").GetColor();
        Color effective = l.effectiveColor;
        rows.Push(l.color.a);
        rows.Push(stored.r);
        rows.Push(effective.r);
        rows.Push(effective.g);
        rows.Push(effective.b);
        rows.Push(effective.a);
        rows.Push(l.negative ? 1.0f : 0.0f);
        rows.Push(l.effectiveSpecularIntensity);
    }
    return rows;
}

/// The split count for rows of four splits.
const Array<float> SPLIT_ROWS = {10.0f, 10.0f, 30.0f, 40.0f,   10.0f, 5.0f, 0.0f, 0.0f,   10.0f, 20.0f, 20.0f, 40.0f,
                                 10.0f, 20.0f, 5.0f, 40.0f,    10.0f, 20.0f, 30.0f, 30.0f, 10.0f, 20.0f, 30.0f, 40.0f,
                                 0.0f, 0.0f, 0.0f, 0.0f,       -5.0f, -1.0f, 2.0f, 3.0f};
Array<int> t_light_splits()
{
    Array<int> rows;
    for (uint i = 0; i + 3 < SPLIT_ROWS.length; i += 4)
    {
        Light@ l = NewLight();
        l.shadowCascade = CascadeParameters(SPLIT_ROWS[i], SPLIT_ROWS[i + 1], SPLIT_ROWS[i + 2], SPLIT_ROWS[i + 3], 0.5f);
        rows.Push(l.numShadowSplits);
    }
    return rows;
}

/// The records as constructed (unchecked), then as the light keeps them; the engine's attributes of the same fields.
Array<float> t_light_records()
{
    Array<float> rows;
    CascadeParameters defaults;
    CascadeParameters five(-1.0f, 2.0f, 3.0f, 4.0f, 7.0f);
    CascadeParameters six(5.0f, -2.0f, 30.0f, 40.0f, -0.5f, -3.0f);
    FocusParameters focusDefaults;
    FocusParameters focus(true, false, true, -4.0f, 0.5f);
    BiasParameters bias(-2.0f, 20.0f, -1.0f);
    for (uint i = 0; i < 3; ++i)
    {
        CascadeParameters c = i == 0 ? defaults : (i == 1 ? five : six);
        rows.Push(c.split1); rows.Push(c.split2); rows.Push(c.split3); rows.Push(c.split4);
        rows.Push(c.fadeStart); rows.Push(c.biasAutoAdjust);
    }
    Light@ l = NewLight();
    l.shadowCascade = six;
    CascadeParameters kept = l.shadowCascade;
    rows.Push(kept.split1); rows.Push(kept.split2); rows.Push(kept.split3); rows.Push(kept.split4);
    rows.Push(kept.fadeStart); rows.Push(kept.biasAutoAdjust);
    Vector4 splits = l.GetAttribute("CSM Splits").GetVector4();
    rows.Push(splits.x); rows.Push(splits.y); rows.Push(splits.z); rows.Push(splits.w);
    rows.Push(l.GetAttribute("CSM Fade Start").GetFloat());

    rows.Push(focusDefaults.focus ? 1.0f : 0.0f); rows.Push(focusDefaults.nonUniform ? 1.0f : 0.0f);
    rows.Push(focusDefaults.autoSize ? 1.0f : 0.0f); rows.Push(focusDefaults.quantize); rows.Push(focusDefaults.minView);
    for (uint i = 0; i < 2; ++i)
    {
        l.shadowFocus = i == 0 ? focusDefaults : focus;
        FocusParameters f = l.shadowFocus;
        rows.Push(f.focus ? 1.0f : 0.0f); rows.Push(f.nonUniform ? 1.0f : 0.0f); rows.Push(f.autoSize ? 1.0f : 0.0f);
        rows.Push(f.quantize); rows.Push(f.minView);
        rows.Push(l.GetAttribute("View Size Quantize").GetFloat());
        rows.Push(l.GetAttribute("View Size Minimum").GetFloat());
    }

    l.shadowBias = bias;
    rows.Push(l.shadowBias.constantBias); rows.Push(l.shadowBias.slopeScaledBias); rows.Push(l.shadowBias.normalOffset);
    rows.Push(l.GetAttribute("Depth Constant Bias").GetFloat());
    rows.Push(l.GetAttribute("Depth Slope Bias").GetFloat());
    rows.Push(l.GetAttribute("Normal Offset").GetFloat());
    return rows;
}

/// The light type through the script and the attribute, and the frustum's corners at range 10 of a spot turned
/// 90 degrees about Y at (1, 2, 3): near corner 0 and far corner 4 (x, y, z each).
Array<float> t_light_frustum()
{
    Node@ node = world.CreateChild("Spot");
    node.position = Vector3(1.0f, 2.0f, 3.0f);
    node.rotation = Quaternion(90.0f, Vector3(0.0f, 1.0f, 0.0f));
    node.scale = Vector3(4.0f, 4.0f, 4.0f);
    Light@ l = node.CreateComponent("Light");
    l.lightType = LIGHT_SPOT;
    l.range = 10.0f;
    l.fov = 60.0f;
    l.aspectRatio = 2.0f;
    Frustum f = l.frustum;
    Array<float> rows = {float(l.lightType), float(l.GetAttribute("Light Type").GetInt())};
    for (uint i = 0; i < 8; ++i)
    {
        rows.Push(f.vertices[i].x); rows.Push(f.vertices[i].y); rows.Push(f.vertices[i].z);
    }
    return rows;
}

/// Zone rows: fog start and end through the script and the attributes, for the inputs; then height, scale,
/// priority and ambient stored unchanged, the bounding box read back through the drawable layer, the inverse
/// world transform of a zone without a node, and the gradient colours with the gradient off.
Array<float> t_zone_values()
{
    Array<float> rows;
    for (uint k = 0; k < INPUTS.length; ++k)
    {
        Zone@ z = world.CreateChild("Zone").CreateComponent("Zone");
        z.fogStart = INPUTS[k];
        z.fogEnd = INPUTS[k];
        rows.Push(z.fogStart); rows.Push(z.GetAttribute("Fog Start").GetFloat());
        rows.Push(z.fogEnd); rows.Push(z.GetAttribute("Fog End").GetFloat());
    }
    Zone@ z = world.CreateChild("Zone").CreateComponent("Zone");
    z.fogHeight = -7.5f;
    z.fogHeightScale = -2.0f;
    z.priority = -3;
    z.ambientColor = Color(-0.5f, 2.0f, 0.25f, 0.5f);
    z.boundingBox = BoundingBox(Vector3(-1.0f, -2.0f, -3.0f), Vector3(4.0f, 5.0f, 6.0f));
    rows.Push(z.fogHeight); rows.Push(z.fogHeightScale); rows.Push(float(z.priority));
    rows.Push(z.ambientColor.r); rows.Push(z.ambientColor.g); rows.Push(z.ambientColor.a);
    rows.Push(z.boundingBox.min.z); rows.Push(z.boundingBox.max.x);
    rows.Push(z.GetAttribute("Bounding Box Max").GetVector3().y);
    rows.Push(z.ambientStartColor.g); rows.Push(z.ambientEndColor.r);
    Zone@ loose = cast<Zone>(world.CreateChild("Loose").CreateComponent("Zone"));
    loose.Remove();
    Matrix3x4 inverse = loose.inverseWorldTransform;
    rows.Push(inverse.m00); rows.Push(inverse.m11); rows.Push(inverse.m22); rows.Push(inverse.m03);
    return rows;
}

Zone@ GradientZone(const String&in name, const Vector3&in position, const Vector3&in half, int priority,
                   const Color&in ambient)
{
    Node@ zoneNode = zones.CreateChild(name);
    zoneNode.position = position;
    Zone@ z = zoneNode.CreateComponent("Zone");
    z.boundingBox = BoundingBox(-half, half);
    z.priority = priority;
    z.ambientColor = ambient;
    return z;
}

/// The middle zone reaches from z -5 to 5; red (priority 1) and a weaker blue hold its -Z face's centre, green its
/// +Z face's; nothing holds the far end of the lone zone.
void t_zone_gradient_scene()
{
    Zone@ middle = GradientZone("Middle", Vector3(0.0f, 0.0f, 0.0f), Vector3(5.0f, 5.0f, 5.0f), 0,
                                Color(0.5f, 0.5f, 0.5f));
    middle.ambientGradient = true;
    GradientZone("Red", Vector3(0.0f, 0.0f, -8.0f), Vector3(4.0f, 4.0f, 4.0f), 1, Color(1.0f, 0.0f, 0.0f));
    GradientZone("Blue", Vector3(0.0f, 0.0f, -6.0f), Vector3(2.0f, 2.0f, 2.0f), 0, Color(0.0f, 0.0f, 1.0f));
    GradientZone("Green", Vector3(0.0f, 0.0f, 8.0f), Vector3(4.0f, 4.0f, 4.0f), 0, Color(0.0f, 1.0f, 0.0f));
    Zone@ lone = GradientZone("Lone", Vector3(100.0f, 0.0f, 0.0f), Vector3(1.0f, 1.0f, 1.0f), 0,
                              Color(0.25f, 0.75f, 0.125f));
    lone.ambientGradient = true;

    // A group's zone is the renderer's to assign: none before a frame.
    @keptGroup = zones.CreateChild("Group").CreateComponent("StaticModelGroup");
    groupZoneBeforeFrame = keptGroup.zone is null;
    RunnerDelayedExecute(0.05f, false, "void ReadGradient()");
}

void ReadGradient()
{
    const Array<String> names = {"Middle", "Lone"};
    for (uint i = 0; i < names.length; ++i)
    {
        Zone@ z = zones.GetChild(names[i]).GetComponent("Zone");
        gradient.Push(z.ambientStartColor.ToString());
        gradient.Push(z.ambientEndColor.ToString());
    }
}

/// Static models: counts, materials by index past the end (false, and an error logged only for a material), the
/// model cleared, inside tests without a node, the occlusion level through a const handle.
Array<String> t_static_models()
{
    Array<String> rows;
    Model@ box = cast<Model>(cache.GetResource("Model", "Models/Box.mdl"));
    Material@ matte = cast<Material>(cache.GetResource("Material", "Materials/Matte.xml"));
    Node@ node = world.CreateChild("Model");
    StaticModel@ m = node.CreateComponent("StaticModel");
    @m.model = box;
    rows.Push("geometries " + m.numGeometries);
    rows.Push("set 0 " + m.set_materials(0, matte) + " " + (m.materials[0] is matte));
    rows.Push("set 5 " + m.set_materials(5, matte) + " " + (m.materials[5] is null));
    rows.Push("clear 5 " + m.set_materials(5, null));
    rows.Push("inside " + m.IsInside(Vector3(0.1f, 0.2f, 0.3f)) + " " + m.IsInside(Vector3(0.1f, 0.2f, 3.0f)) + " "
             + m.IsInsideLocal(Vector3(0.49f, 0.0f, 0.0f)));
    const StaticModel@ fixed = m;
    fixed.occlusionLodLevel = 2;
    rows.Push("occlusion " + m.occlusionLodLevel + " " + m.GetAttribute("Occlusion LOD Level").GetInt());
    @m.model = box;
    rows.Push("same model " + m.numGeometries + " " + (m.materials[0] is matte));
    @m.model = null;
    rows.Push("null model " + m.numGeometries + " " + (m.model is null));
    StaticModel@ loose = cast<StaticModel>(world.CreateChild("Loose").CreateComponent("StaticModel"));
    @loose.model = box;
    loose.Remove();
    rows.Push("loose inside " + loose.IsInside(Vector3(0.0f, 0.0f, 0.0f)) + " " + loose.IsInsideLocal(Vector3(0.0f, 0.0f, 0.0f)));
    return rows;
}

/// Instance nodes: null and repeated nodes add nothing, indices past the end and removed nodes read null.
Array<String> t_group_nodes()
{
    Array<String> rows;
    StaticModelGroup@ g = world.CreateChild("Group").CreateComponent("StaticModelGroup");
    Node@ a = world.CreateChild("A");
    Node@ b = world.CreateChild("B");
    Node@ c = world.CreateChild("C");
    g.AddInstanceNode(a);
    g.AddInstanceNode(null);
    g.AddInstanceNode(b);
    g.AddInstanceNode(a);
    g.AddInstanceNode(c);
    rows.Push("count " + g.numInstanceNodes);
    rows.Push("nodes " + g.instanceNodes[0].name + g.instanceNodes[1].name + g.instanceNodes[2].name + " "
             + (g.instanceNodes[3] is null));
    g.RemoveInstanceNode(b);
    g.RemoveInstanceNode(null);
    rows.Push("removed " + g.numInstanceNodes + " " + g.instanceNodes[1].name);
    c.Remove();
    @c = null;
    rows.Push("destroyed " + (g.instanceNodes[1] is null));
    const StaticModelGroup@ fixed = g;
    fixed.occlusionLodLevel = 3;
    StaticModel@ asModel = g;
    rows.Push("occlusion " + g.occlusionLodLevel + " " + asModel.occlusionLodLevel);
    g.RemoveAllInstanceNodes();
    rows.Push("all removed " + g.numInstanceNodes);
    Skybox@ sky = world.CreateChild("Sky").CreateComponent("Skybox");
    StaticModel@ skyModel = sky;
    rows.Push("sky " + (sky.zone is null) + " " + skyModel.IsInside(Vector3(0.0f, 0.0f, 0.0f)) + " "
             + (cast<Skybox>(skyModel) is sky));
    return rows;
}

/// Textures of lights and zones: each holds its own reference, and null clears it.
Array<String> t_textures()
{
    Array<String> rows;
    Texture2D@ texture = Texture2D();
    Light@ l = NewLight();
    Zone@ z = world.CreateChild("Textured").CreateComponent("Zone");
    int before = texture.refs;
    @l.rampTexture = texture;
    @l.shapeTexture = texture;
    @z.zoneTexture = texture;
    rows.Push("set " + (l.rampTexture is texture) + " " + (l.shapeTexture is texture) + " " + (z.zoneTexture is texture)
              + " " + (texture.refs - before));
    @l.rampTexture = null;
    @l.shapeTexture = null;
    @z.zoneTexture = null;
    rows.Push("cleared " + (l.rampTexture is null) + " " + (l.shapeTexture is null) + " " + (z.zoneTexture is null)
              + " " + (texture.refs - before));
    return rows;
}
