// Script classes for the scene-mode checks: Probe lists script-class selections and the context globals, Animated
// plays the generated position animations and traces each mover after every frame's animation update.
#include "generated_scene.as"

class Base : ScriptObject
{
}

class Derived1 : Base
{
}

class Derived2 : Base
{
}

interface Marker
{
}

class Marked : ScriptObject, Marker
{
}

void AddInstance(Node@ n, const String&in className)
{
    Component@ c = n.CreateComponent("ScriptInstance");
    c.SetAttribute("Script File", Variant(ResourceRef("ScriptFile", "scene_probe.as")));
    c.SetAttribute("Class Name", Variant(className));
}

String Names(Array<Node@>@ nodes)
{
    String text;
    for (uint i = 0; i < nodes.length; ++i)
        text += (i > 0 ? "," : "") + nodes[i].name;
    return text;
}

String FreeFunctionContext()
{
    return (node is null ? "null" : "node") + " " + (scene is null ? "null" : "scene");
}

class Probe : ScriptObject
{
    void Start()
    {
        Node@ two = scene.CreateChild("Two");
        AddInstance(two, "Derived1");
        AddInstance(two, "Derived2");
        Node@ one = scene.CreateChild("One");
        AddInstance(one, "Base");
        Node@ marked = scene.CreateChild("Marked");
        AddInstance(marked, "Marked");
        RunnerTrace("class Base: " + Names(scene.GetChildrenWithScript("Base")));
        RunnerTrace("class Marker: " + Names(scene.GetChildrenWithScript("Marker")));
        RunnerTrace("any script: " + Names(scene.GetChildrenWithScript()));
        RunnerTrace("method node: " + (node.name == "Probe" && node.scene is scene ? "own" : "other"));
        RunnerTrace("free function: " + FreeFunctionContext());
    }
}

class Animated : ScriptObject
{
    Array<Node@> movers;

    void Start()
    {
        for (uint i = 0; i < MOVER_COUNT; ++i)
        {
            Node@ mover = node.CreateChild("Mover" + i);
            mover.SetAttributeAnimation("Position", MoverAnimation(i), MoverWrap(i), MoverSpeed(i));
            movers.Push(mover);
        }
    }

    void PostUpdate(float timeStep)
    {
        for (uint i = 0; i < movers.length; ++i)
        {
            Vector3 p = movers[i].position;
            RunnerTraceStep(movers[i].name + " x", p.x);
            RunnerTraceStep(movers[i].name + " y", p.y);
            RunnerTraceStep(movers[i].name + " z", p.z);
        }
    }
}
