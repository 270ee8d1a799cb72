// The lit scene built by a script alone, with the literals of its scene file: a zone (ambient 0.2, fog pushed out to
// 100000), a directional light, the camera (fov 45) and five turned and scaled boxes with the matte material.
// BRIGHTNESS (1 unless the checker defines it) scales the light.
#include "brightness.as"

Scene@ world;

Node@ AddBox(const String&in name, const Vector3&in position, const Quaternion&in rotation, const Vector3&in scale)
{
    Node@ node = world.CreateChild(name);
    node.position = position;
    node.rotation = rotation;
    node.scale = scale;
    StaticModel@ box = node.CreateComponent("StaticModel");
    @box.model = cast<Model>(cache.GetResource("Model", "Models/Box.mdl"));
    @box.material = cast<Material>(cache.GetResource("Material", "Materials/Matte.xml"));
    return node;
}

Viewport@ Setup()
{
    @world = Scene();
    world.CreateComponent("Octree");

    Zone@ zone = world.CreateChild("Zone").CreateComponent("Zone");
    zone.boundingBox = BoundingBox(Vector3(-100000.0f, -100000.0f, -100000.0f), Vector3(100000.0f, 100000.0f, 100000.0f));
    zone.ambientColor = Color(0.2f, 0.2f, 0.2f, 1.0f);
    zone.fogStart = 100000.0f;
    zone.fogEnd = 100000.0f;

    Node@ lightNode = world.CreateChild("Light");
    lightNode.rotation = Quaternion(0.854282f, 0.351763f, 0.351763f, 0.150756f);
    Light@ light = lightNode.CreateComponent("Light");
    light.lightType = LIGHT_DIRECTIONAL;
    light.brightness = light.brightness * BRIGHTNESS;

    Node@ cameraNode = world.CreateChild("Camera");
    cameraNode.position = Vector3(0.0f, 0.0f, -6.0f);
    Camera@ camera = cameraNode.CreateComponent("Camera");
    camera.nearClip = 0.1f;
    camera.farClip = 1000.0f;
    camera.fov = 45.0f;

    AddBox("Box0", Vector3(-3.0f, 1.2f, 4.0f), Quaternion(0.923381f, 0.307794f, 0.205196f, 0.102598f),
           Vector3(1.5f, 1.5f, 1.5f));
    AddBox("Box1", Vector3(2.5f, 1.0f, 5.0f), Quaternion(0.707107f, -0.202031f, 0.606092f, 0.303046f),
           Vector3(1.2f, 2.0f, 1.0f));
    AddBox("Box2", Vector3(0.0f, -1.5f, 3.0f), Quaternion(0.5f, 0.5f, 0.5f, 0.5f), Vector3(1.8f, 1.0f, 1.4f));
    AddBox("Box3", Vector3(-1.0f, 0.5f, 8.0f), Quaternion(0.825137f, 0.103142f, -0.515711f, 0.206284f),
           Vector3(3.0f, 3.0f, 3.0f));
    AddBox("Box4", Vector3(3.5f, -2.0f, 7.0f), Quaternion(0.635999f, 0.423999f, 0.106f, -0.635999f),
           Vector3(2.0f, 1.5f, 2.5f));
    return Viewport(world, camera);
}
