// The custom geometry of periphery.as drawn unlit in one flat colour, two-sided, before a camera at the origin:
// check_graphics_periphery.py draws the same triangles with ImageMagick.
Scene@ world;

Viewport@ Setup()
{
    @world = Scene();
    world.CreateComponent("Octree");
    Node@ cameraNode = world.CreateChild("Camera");
    Camera@ camera = cameraNode.CreateComponent("Camera");
    camera.fov = 45.0f;

    Material@ flat = Material();
    flat.SetTechnique(0, cast<Technique>(cache.GetResource("Technique", "Techniques/NoTextureUnlit.xml")));
    flat.shaderParameters["MatDiffColor"] = Variant(Color(1.0f, 0.5f, 0.25f, 1.0f));
    flat.cullMode = CULL_NONE;

    Node@ node = world.CreateChild("Geometry");
    node.position = Vector3(-0.6f, -0.5f, 3.0f);
    CustomGeometry@ g = node.CreateComponent("CustomGeometry");
    g.BeginGeometry(0, TRIANGLE_LIST);
    const Vector3[] corners = {Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0),
                               Vector3(1, 0, 0), Vector3(0, 1, 0), Vector3(1, 1, 0.5)};
    for (uint i = 0; i < corners.length; ++i)
    {
        g.DefineVertex(corners[i]);
        g.DefineNormal(Vector3(0, 0, -1));
    }
    // Vertex 2 moved through its handle before the commit, as periphery.as does after its first one.
    g.GetVertex(0, 2).position = Vector3(1.4f, -0.2f, 0.0f);
    @g.material = flat;
    g.Commit();
    return Viewport(world, camera);
}
