// The group scene built by a script alone, with the literals of its scene file: the lit scene's zone and camera, a
// shadowed directional light whose bias, cascade and focus come from the value types (the first split at SPLIT, set
// by the checker), a floor box, a static model group drawn at three instance nodes (a null node and one given twice
// add nothing) and a skybox.
#include "split.as"

Scene@ world;
StaticModelGroup@ group;
// The group's zone before the first frame and after it (the renderer assigns it while it draws).
bool zoneBeforeFrame = true;
String zoneAfterFrame;

Node@ Place(Node@ node, const Vector3&in position, const Quaternion&in rotation, const Vector3&in scale)
{
    node.position = position;
    node.rotation = rotation;
    node.scale = scale;
    return node;
}

Model@ BoxModel()
{
    return cast<Model>(cache.GetResource("Model", "Models/Box.mdl"));
}

Material@ MatteMaterial()
{
    return cast<Material>(cache.GetResource("Material", "Materials/Matte.xml"));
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
    light.castShadows = true;
    light.shadowBias = BiasParameters(0.0004f, 1.5f, 0.01f);
    light.shadowCascade = CascadeParameters(SPLIT, 0.0f, 0.0f, 0.0f, 0.9f);
    light.shadowFocus = FocusParameters(true, false, true, 0.25f, 2.0f);

    Node@ cameraNode = world.CreateChild("Camera");
    cameraNode.position = Vector3(0.0f, 0.0f, -6.0f);
    Camera@ camera = cameraNode.CreateComponent("Camera");
    camera.nearClip = 0.1f;
    camera.farClip = 1000.0f;
    camera.fov = 45.0f;

    Node@ floorNode = Place(world.CreateChild("Floor"), Vector3(0.0f, -4.0f, 8.0f), Quaternion(1.0f, 0.0f, 0.0f, 0.0f),
                            Vector3(20.0f, 1.0f, 20.0f));
    StaticModel@ floor = floorNode.CreateComponent("StaticModel");
    @floor.model = BoxModel();
    @floor.material = MatteMaterial();
    floor.castShadows = true;

    @group = world.CreateChild("Group").CreateComponent("StaticModelGroup");
    @group.model = BoxModel();
    @group.material = MatteMaterial();
    group.castShadows = true;
    Node@ first = Place(world.CreateChild("Instance0"), Vector3(-3.0f, 1.2f, 4.0f),
                        Quaternion(0.923381f, 0.307794f, 0.205196f, 0.102598f), Vector3(1.5f, 1.5f, 1.5f));
    group.AddInstanceNode(first);
    group.AddInstanceNode(null);
    group.AddInstanceNode(Place(world.CreateChild("Instance1"), Vector3(2.5f, 1.0f, 5.0f),
                                Quaternion(0.707107f, -0.202031f, 0.606092f, 0.303046f), Vector3(1.2f, 2.0f, 1.0f)));
    group.AddInstanceNode(first);
    group.AddInstanceNode(Place(world.CreateChild("Instance2"), Vector3(0.0f, -1.5f, 3.0f),
                                Quaternion(0.5f, 0.5f, 0.5f, 0.5f), Vector3(1.8f, 1.0f, 1.4f)));

    Node@ skyNode = Place(world.CreateChild("Sky"), Vector3(0.0f, 3.0f, 50.0f), Quaternion(1.0f, 0.0f, 0.0f, 0.0f),
                          Vector3(30.0f, 4.0f, 1.0f));
    Skybox@ sky = skyNode.CreateComponent("Skybox");
    @sky.model = BoxModel();
    @sky.material = cast<Material>(cache.GetResource("Material", "Materials/Flat.xml"));
    zoneBeforeFrame = group.zone is null;
    RunnerDelayedExecute(0.05f, false, "void ReadZone()");
    return Viewport(world, camera);
}

void ReadZone()
{
    zoneAfterFrame = group.zone is null ? "null" : group.zone.node.name;
}
