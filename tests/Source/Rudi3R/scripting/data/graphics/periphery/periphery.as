// Custom geometry, terrain, decal sets and ribbon trails through the product's script interface, run by
// check_graphics_periphery.py with --call-all t_: paths.as (written by the checker) names the folder the OBJ
// exports go to. Warning and error lines the engine logs are collected through the log's events.
#include "paths.as"

String[] logged;

void OnLog(StringHash type, VariantMap& data)
{
    if (data["Level"].GetInt() >= 2)
        logged.Push(data["Message"].GetString());
}

String TakeLog()
{
    if (!HasSubscribedToEvent("LogMessage"))
        SubscribeToEvent("LogMessage", "OnLog");
    String text = Join(logged, "|");
    logged.Clear();
    return text;
}

Scene@ world;

Node@ Child(const String&in name)
{
    if (world is null)
    {
        @world = Scene();
        world.CreateComponent("Octree");
    }
    return world.CreateChild(name);
}

// The six corners the checker expects, in order: two triangles.
const Vector3[] CORNERS = {Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0),
                           Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0.5)};
const Vector2[] UVS = {Vector2(0, 1), Vector2(0, 0), Vector2(1, 1), Vector2(1, 1), Vector2(0, 0), Vector2(1, 0)};

bool Export(Drawable@ d, const String&in name)
{
    Array<Drawable@> list = {d};
    return WriteDrawablesToOBJ(list, File(OUT_DIR + name, FILE_WRITE), false, false);
}

Array<bool> exports;
String earlyDefine;
String outOfRange;
String pastCurrent;
uint vertexColor = 0;
String definedFields;
Array<float> vertexTangent;
bool copiedHandleSame = false;
uint tooMany = 0;
String tooManyLog;
float staleRead = -1;
uint numGeometriesAfterStale = 99;

void t_custom_geometry()
{
    Node@ node = Child("Geometry");
    node.position = Vector3(0.5, -1, 2);
    node.rotation = Quaternion(90, Vector3(0, 1, 0));
    CustomGeometry@ g = node.CreateComponent("CustomGeometry");
    g.numGeometries = 1;
    g.BeginGeometry(0, TRIANGLE_LIST);
    // Before the first vertex the per-vertex definitions have nothing to set.
    g.DefineNormal(Vector3(9, 9, 9));
    g.DefineTexCoord(Vector2(9, 9));
    for (uint i = 0; i < CORNERS.length; ++i)
    {
        g.DefineVertex(CORNERS[i]);
        g.DefineNormal(Vector3(0, 0, -1));
        g.DefineTexCoord(UVS[i]);
    }
    g.Commit();
    exports.Push(Export(g, "first.obj"));
    earlyDefine = g.GetVertex(0, 0).normal.ToString() + ";" + g.GetVertex(0, 0).texCoord.ToString();

    CustomGeometryVertex@ v = g.GetVertex(0, 2);
    CustomGeometryVertex@ copy = v;
    copiedHandleSame = copy is v;
    v.position = Vector3(2, -0.5, 0.25);
    g.Commit();
    exports.Push(Export(g, "second.obj"));

    // The definitions land in the fields the handle reads, packed as Color.ToUInt packs them.
    Color colour(1.0, 0.5, 0.25, 0.75);
    g.DefineColor(colour);
    g.DefineTangent(Vector4(0.5, 0.25, 0, 1));
    CustomGeometryVertex@ defined = g.GetVertex(0, 5);
    definedFields = (defined.color == colour.ToUInt()) + "," + defined.tangent.ToString();

    // Colour and tangent through the handle, written in place.
    v.color = 0x80402010;
    v.tangent = Vector4(1, 2, 3, -1);
    CustomGeometryVertex@ again = g.GetVertex(0, 2);
    vertexColor = again.color;
    vertexTangent = {again.tangent.x, again.tangent.y, again.tangent.z, again.tangent.w};

    TakeLog();
    outOfRange = (g.GetVertex(0, 6) is null) + "," + (g.GetVertex(1, 0) is null) + "," + (g.materials[1] is null)
        + "," + g.numVertices[1] + "," + g.set_materials(1, null);
    g.BeginGeometry(5, TRIANGLE_LIST);
    g.DefineGeometry(5, LINE_LIST, 3, true, false, false, false);
    outOfRange += ";" + g.numVertices[0] + ";" + TakeLog();

    g.numGeometries = 65537;
    tooMany = g.numGeometries;
    tooManyLog = TakeLog();

    // Dropping the current geometry leaves the definitions nowhere to write.
    g.numGeometries = 2;
    g.BeginGeometry(1, TRIANGLE_LIST);
    g.numGeometries = 1;
    g.DefineVertex(Vector3(1, 1, 1));
    pastCurrent = g.numVertices[0] + "," + g.numVertices[1];

    // A handle kept across the list's release reaches recycled storage, never freed memory.
    CustomGeometryVertex@ kept = g.GetVertex(0, 0);
    g.numGeometries = 0;
    kept.position = Vector3(7, 7, 7);
    staleRead = kept.position.x;
    numGeometriesAfterStale = g.numGeometries;
    g.numGeometries = 1;
    g.DefineGeometry(0, TRIANGLE_LIST, 300, true, false, false, false);
    CustomGeometryVertex@ last = g.GetVertex(0, 299);
    node.Remove();
    last.normal = Vector3(1, 0, 0);
    staleRead += last.normal.x;
}

Array<float> heights;
Array<float> expectedGrid;
String patches;
String patchRules;
String settings;
String noNode;

void t_terrain()
{
    Node@ node = Child("Terrain");
    Terrain@ t = node.CreateComponent("Terrain");
    String early = t.numPatches.ToString();
    t.ApplyHeightMap();
    noNode = early + "," + t.numPatches.ToString();
    t.spacing = Vector3(1, 10, 1);
    t.patchSize = 8;
    @t.heightMap = cast<Image>(cache.GetResource("Image", "hm.png"));
    IntVector2 n = t.numVertices;
    for (int z = 0; z < n.y; ++z)
    {
        for (int x = 0; x < n.x; ++x)
        {
            // The terrain is centred on its node: vertex (x, z) of the grid lies at these coordinates.
            Vector3 at((x - (n.x - 1) * 0.5) * t.spacing.x, 0, (z - (n.y - 1) * 0.5) * t.spacing.z);
            heights.Push(t.GetHeight(at));
            IntVector2 pixel = t.WorldToHeightMap(at);
            expectedGrid.Push(pixel.x);
            expectedGrid.Push(pixel.y);
        }
    }
    IntVector2 p = t.numPatches;
    patches = n.ToString() + ";" + p.ToString();
    bool same = true;
    for (int r = 0; r < p.y; ++r)
        for (int c = 0; c < p.x; ++c)
            same = same && t.GetPatch(c, r) !is null && t.GetPatch(c, r) is t.patches[c + r * p.x];
    patches += ";" + same + ";" + (t.GetPatch(-1, 0) is null) + "," + (t.GetPatch(0, -1) is null) + ","
        + (t.GetPatch(p.x, 0) is null) + "," + (t.GetPatch(0, p.y) is null) + "," + (t.patches[p.x * p.y] is null)
        + ";" + t.patches[0].typeName;

    t.patchSize = 6;
    uint kept = t.patchSize;
    t.maxLodLevels = 9;
    uint high = t.maxLodLevels;
    t.maxLodLevels = 0;
    patchRules = kept + "," + high + "," + t.maxLodLevels;

    t.castShadows = true;
    t.viewMask = 0x0f;
    t.lightMask = 0x3;
    t.shadowMask = 0x5;
    t.zoneMask = 0x6;
    t.drawDistance = 42;
    t.shadowDistance = 21;
    t.lodBias = 2;
    t.maxLights = 3;
    t.occluder = true;
    t.occludee = false;
    bool all = true;
    for (uint i = 0; i < uint(p.x * p.y); ++i)
    {
        TerrainPatch@ patch = t.patches[i];
        all = all && patch.castShadows && patch.viewMask == 0x0f && patch.lightMask == 0x3
            && patch.shadowMask == 0x5 && patch.zoneMask == 0x6 && patch.drawDistance == 42
            && patch.shadowDistance == 21 && patch.lodBias == 2 && patch.maxLights == 3 && patch.occluder
            && !patch.occludee;
    }
    settings = all + ";" + t.castShadows + "," + t.viewMask + "," + t.drawDistance + "," + t.maxLights + ","
        + t.occluder + "," + t.occludee;
}

String decals;
String decalLimits;

void t_decals()
{
    Node@ boxNode = Child("Box");
    StaticModel@ box = boxNode.CreateComponent("StaticModel");
    @box.model = cast<Model>(cache.GetResource("Model", "Models/Box.mdl"));
    DecalSet@ d = Child("Decals").CreateComponent("DecalSet");
    String before = d.numDecals + "," + d.numVertices + "," + d.numIndices;
    bool added = d.AddDecal(box, Vector3(0, 0, -0.5), Quaternion(), 0.5, 1.0, 1.0, Vector2(0, 0), Vector2(1, 1));
    bool second = d.AddDecal(box, Vector3(0, 0.5, 0), Quaternion(90, Vector3(1, 0, 0)), 0.5, 1.0, 1.0,
                             Vector2(0, 0), Vector2(1, 1));
    decals = added + "," + second + ";" + before + ";" + d.numDecals + "," + d.numVertices + "," + d.numIndices;
    TakeLog();
    bool nullTarget = d.AddDecal(null, Vector3(), Quaternion(), 1, 1, 1, Vector2(0, 0), Vector2(1, 1));
    decals += ";" + nullTarget + "," + TakeLog();
    d.RemoveDecals(5);
    decals += ";" + d.numDecals + "," + d.numVertices + "," + d.numIndices;

    d.maxVertices = 2;
    decalLimits = "" + d.maxVertices;
    d.maxVertices = 100000;
    decalLimits += "," + d.maxVertices;
    d.maxIndices = 1;
    decalLimits += "," + d.maxIndices;
    d.maxIndices = 393216;
    decalLimits += "," + d.maxIndices;
    TakeLog();
    d.maxIndices = 393217;
    decalLimits += "," + d.maxIndices + ";" + TakeLog();
}

String trail;

void t_trail()
{
    Node@ parent = Child("Parent");
    RibbonTrail@ r = Child("Trail").CreateComponent("RibbonTrail");
    TakeLog();
    r.tailColumn = 0;
    trail = r.tailColumn + ";" + TakeLog();
    r.tailColumn = 40;
    trail += ";" + r.tailColumn + ";" + TakeLog();
    r.trailType = TT_BONE;
    trail += ";" + int(r.trailType) + ";" + TakeLog();
    RibbonTrail@ boned = parent.CreateChild("Bone").CreateComponent("RibbonTrail");
    boned.trailType = TT_BONE;
    trail += ";" + int(boned.trailType) + "," + int(TT_FACE_CAMERA) + "," + int(TT_BONE);
    r.animationLodBias = -1;
    r.emitting = false;
    r.sorted = true;
    trail += ";" + r.animationLodBias + "," + r.emitting + "," + r.sorted + "," + (r.zone is null);
}
