// Octree queries from a script, run by check_graphics_octree.py with --call-all t_ (in this order): queries.as,
// written by the checker, names the scene file and holds RunQueries, the seeded volume queries and rays.
#include "queries.as"

Scene@ boxes;

// The drawables in the octree's own order: node IDs, view masks and world boxes (six floats each).
Array<uint> allIds;
Array<uint> allMasks;
Array<float> allBoxes;
// Each volume query: its count, then the node IDs found.
Array<uint> answers;
// Each ray cast: its count, then node IDs; the distances, normals and sub-objects in the same order.
Array<uint> rayIds;
Array<float> rayDistances;
Array<float> rayNormals;
Array<uint> raySubObjects;
// Each single ray cast: the node ID (0 for none) and the distance.
Array<uint> singleIds;
Array<float> singleDistances;
// Each frustum: its eight corners.
Array<float> frustumCorners;

// The empty octree, the size and level rules, lookups, references and manual drawables.
Array<bool> emptyChecks;
Array<float> emptyMiss;
Array<uint> levels;
Array<float> worldBox;
Array<bool> lookups;
Array<bool> references;
Array<bool> manual;
Array<bool> keptHit;

void Record(Array<Drawable@>@ found)
{
    answers.Push(found.length);
    for (uint i = 0; i < found.length; ++i)
        answers.Push(found[i].node.id);
}

void Points(Octree@ octree, const Vector3&in point, uint8 flags, uint mask)
{
    Record(octree.GetDrawables(point, flags, mask));
}

void Boxes(Octree@ octree, const BoundingBox&in box, uint8 flags, uint mask)
{
    Record(octree.GetDrawables(box, flags, mask));
}

void Spheres(Octree@ octree, const Sphere&in sphere, uint8 flags, uint mask)
{
    Record(octree.GetDrawables(sphere, flags, mask));
}

void Frustums(Octree@ octree, const Frustum&in frustum, uint8 flags, uint mask)
{
    for (uint i = 0; i < 8; ++i)
    {
        Vector3 corner = frustum.vertices[i];
        frustumCorners.Push(corner.x);
        frustumCorners.Push(corner.y);
        frustumCorners.Push(corner.z);
    }
    Record(octree.GetDrawables(frustum, flags, mask));
}

void All(Octree@ octree, uint8 flags, uint mask)
{
    Record(octree.GetAllDrawables(flags, mask));
}

void Rays(Octree@ octree, const Ray&in ray, RayQueryLevel level, float maxDistance, uint8 flags, uint mask)
{
    Array<RayQueryResult>@ hits = octree.Raycast(ray, level, maxDistance, flags, mask);
    rayIds.Push(hits.length);
    for (uint i = 0; i < hits.length; ++i)
    {
        rayIds.Push(hits[i].node.id);
        rayDistances.Push(hits[i].distance);
        rayNormals.Push(hits[i].normal.x);
        rayNormals.Push(hits[i].normal.y);
        rayNormals.Push(hits[i].normal.z);
        raySubObjects.Push(hits[i].subObject);
    }
    RayQueryResult nearest = octree.RaycastSingle(ray, level, maxDistance, flags, mask);
    singleIds.Push(nearest.drawable is null ? 0 : nearest.node.id);
    singleDistances.Push(nearest.distance);
}

void t_a_queries()
{
    @boxes = Scene();
    boxes.LoadXML(File(SCENE_PATH, FILE_READ));
    Octree@ octree = boxes.octree;
    Array<Drawable@>@ all = octree.GetAllDrawables();
    for (uint i = 0; i < all.length; ++i)
    {
        BoundingBox box = all[i].worldBoundingBox;
        allIds.Push(all[i].node.id);
        allMasks.Push(all[i].viewMask);
        allBoxes.Push(box.min.x);
        allBoxes.Push(box.min.y);
        allBoxes.Push(box.min.z);
        allBoxes.Push(box.max.x);
        allBoxes.Push(box.max.y);
        allBoxes.Push(box.max.z);
    }
    RunQueries(octree);
}

void t_b_empty()
{
    Scene@ scene = Scene();
    Octree@ octree = scene.CreateComponent("Octree");
    Ray ray(Vector3(0, 0, -10), Vector3(0, 0, 1));
    Array<RayQueryResult>@ hits = octree.Raycast(ray);
    RayQueryResult miss = octree.RaycastSingle(ray);
    emptyChecks.Push(hits !is null && hits.length == 0);
    emptyChecks.Push(octree.GetAllDrawables() !is null && octree.GetAllDrawables().length == 0);
    emptyChecks.Push(octree.GetDrawables(Vector3(0, 0, 0)).length == 0);
    emptyChecks.Push(miss.drawable is null && miss.node is null);
    Array<float> missed = {miss.distance, float(miss.subObject), miss.position.x, miss.position.y, miss.position.z,
                           miss.normal.x, miss.normal.y, miss.normal.z, miss.textureUV.x, miss.textureUV.y};
    emptyMiss = missed;

    // A new octree: 8 levels over -1000 .. 1000; 0 levels store 1 and the new box.
    levels.Push(octree.numLevels);
    BoundingBox before = octree.worldBoundingBox;
    octree.SetSize(BoundingBox(Vector3(-8, -4, -2), Vector3(8, 4, 2)), 0);
    levels.Push(octree.numLevels);
    BoundingBox after = octree.worldBoundingBox;
    Array<float> both = {before.min.x, before.min.y, before.min.z, before.max.x, before.max.y, before.max.z,
                         after.min.x, after.min.y, after.min.z, after.max.x, after.max.y, after.max.z};
    worldBox = both;

    // Drawn through a const handle; the node has no debug renderer, so nothing is drawn.
    const Octree@ constant = octree;
    constant.DrawDebugGeometry(true);
}

void t_c_lookups()
{
    Scene@ scene = Scene();
    lookups.Push(scene.octree is null);
    scene.CreateChild("holder").CreateComponent("Octree");
    lookups.Push(scene.octree is null); // on a child node, not the scene's own
    Octree@ own = scene.CreateComponent("Octree");
    lookups.Push(scene.octree is own);
    lookups.Push(octree is null); // no default scene yet
    @script.defaultScene = scene;
    lookups.Push(octree is own);
    @script.defaultScene = null;
}

void t_d_references()
{
    Scene@ scene = Scene();
    scene.CreateComponent("Octree");
    Node@ node = scene.CreateChild("box");
    StaticModel@ model = node.CreateComponent("StaticModel");
    @model.model = cache.GetResource("Model", "Models/Box.mdl");
    Array<Drawable@>@ found = scene.octree.GetDrawables(Vector3(0, 0, 0));
    references.Push(found.length == 1 && found[0] is model);
    @model = null;
    node.Remove();
    @node = null;
    // The array's element still holds the drawable, alone.
    references.Push(found[0].typeName == "StaticModel" && found[0].refs == 1);
    references.Push(scene.octree.GetAllDrawables().length == 0);
}

void t_e_manual()
{
    Scene@ scene = Scene();
    Octree@ octree = scene.CreateComponent("Octree");
    // A drawable of a scene without an octree sits in no cell: the octree takes it, and gives it up again.
    Scene@ other = Scene();
    StaticModel@ free = other.CreateChild("free").CreateComponent("StaticModel");
    @free.model = cache.GetResource("Model", "Models/Box.mdl");
    octree.AddManualDrawable(free);
    octree.AddManualDrawable(free);
    octree.AddManualDrawable(null);
    manual.Push(octree.GetAllDrawables().length == 1);
    Scene@ third = Scene();
    cast<Octree>(third.CreateComponent("Octree")).AddManualDrawable(free); // already in a cell: ignored
    manual.Push(third.octree.GetAllDrawables().length == 0);
    third.octree.RemoveManualDrawable(free); // not in that octree: ignored
    manual.Push(octree.GetAllDrawables().length == 1);
    octree.RemoveManualDrawable(free);
    octree.RemoveManualDrawable(null);
    manual.Push(octree.GetAllDrawables().length == 0);
}

void t_f_kept_hit()
{
    Scene@ scene = Scene();
    scene.CreateComponent("Octree");
    Node@ node = scene.CreateChild("target");
    StaticModel@ model = node.CreateComponent("StaticModel");
    @model.model = cache.GetResource("Model", "Models/Box.mdl");
    @model = null;
    RayQueryResult hit = scene.octree.RaycastSingle(Ray(Vector3(0, 0, -10), Vector3(0, 0, 1)));
    keptHit.Push(hit.drawable !is null && hit.node is node);
    keptHit.Push(scene.octree.RaycastSingle(Ray(Vector3(0, 0, -10), Vector3(0, 0, 1)), RAY_TRIANGLE, 0).drawable
                 is null);
    node.Remove();
    @node = null;
    keptHit.Push(hit.drawable is null && hit.node is null);
}
