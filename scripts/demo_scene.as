// The demo's scripted frame: the whole scene is built here, on the empty scene script_runner loads, from the
// box model and the matte material demo_frame.py writes; script_runner saves it and r3d-frame draws it.
// Components are made by type name and set through their attributes, as a mask's script does.

// The light type attribute holds the index of its name: "Directional" is the first.
const int DIRECTIONAL = 0;

Node@ Place(const String&in name, const Vector3&in position, const Quaternion&in rotation, const Vector3&in scale)
{
    Node@ node = scene.CreateChild(name);
    node.position = position;
    node.rotation = rotation;
    node.scale = scale;
    return node;
}

void AddBox(const String&in name, const Vector3&in position, float yaw, const Vector3&in scale)
{
    Node@ node = Place(name, position, Quaternion(0.0f, yaw, 0.0f), scale);
    Component@ model = node.CreateComponent("StaticModel");
    model.SetAttribute("Model", Variant(ResourceRef("Model", "Models/Box.mdl")));
    ResourceRefList materials;
    materials.type = StringHash("Material");
    materials.Resize(1);
    materials.names[0] = "Materials/Matte.xml";
    model.SetAttribute("Material", Variant(materials));
    model.SetAttribute("Cast Shadows", Variant(true));
}

void BuildScene()
{
    scene.CreateComponent("Octree");

    Component@ zone = Place("Zone", Vector3(0.0f, 0.0f, 0.0f), Quaternion(), Vector3(1.0f, 1.0f, 1.0f))
        .CreateComponent("Zone");
    zone.SetAttribute("Bounding Box Min", Variant(Vector3(-1000.0f, -1000.0f, -1000.0f)));
    zone.SetAttribute("Bounding Box Max", Variant(Vector3(1000.0f, 1000.0f, 1000.0f)));
    zone.SetAttribute("Ambient Color", Variant(Color(0.25f, 0.25f, 0.25f, 1.0f)));
    zone.SetAttribute("Fog Start", Variant(1000.0f));
    zone.SetAttribute("Fog End", Variant(1000.0f));

    // Low from the left and behind the camera, so the boxes' shadows fall across the floor to the right.
    Component@ light = Place("Light", Vector3(0.0f, 0.0f, 0.0f), Quaternion(50.0f, 30.0f, 0.0f),
        Vector3(1.0f, 1.0f, 1.0f)).CreateComponent("Light");
    light.SetAttribute("Light Type", Variant(DIRECTIONAL));
    light.SetAttribute("Cast Shadows", Variant(true));

    Node@ eye = Place("Camera", Vector3(0.0f, 4.0f, -9.0f), Quaternion(), Vector3(1.0f, 1.0f, 1.0f));
    eye.LookAt(Vector3(0.0f, 0.0f, 1.5f));
    Component@ camera = eye.CreateComponent("Camera");
    camera.SetAttribute("Near Clip", Variant(0.1f));
    camera.SetAttribute("Far Clip", Variant(100.0f));
    camera.SetAttribute("FOV", Variant(45.0f));

    AddBox("Floor", Vector3(0.0f, -0.25f, 2.0f), 0.0f, Vector3(14.0f, 0.5f, 10.0f));
    // A step of boxes, each taller and turned further than the last.
    for (int i = 0; i < 4; ++i)
    {
        float height = 0.8f + 0.6f * i;
        AddBox("Box" + i, Vector3(-3.6f + 2.4f * i, height * 0.5f, 1.0f + 0.8f * i), 15.0f * i,
            Vector3(1.2f, height, 1.2f));
    }
}
