// Script objects made, found and run through the script API, each fact traced as "row value" for the checker.
// main() runs once before the frames; the classes' methods and the delayed calls run during them.

void Row(const String&in name, bool value)
{
    RunnerTrace(name + " " + (value ? "true" : "false"));
}

class Base : ScriptObject
{
    int ticks = 0;

    void InstanceTick()
    {
        RunnerTrace("instance tick self=" + (self !is null && self.scriptObject is this ? "this" : "other"));
    }
}

class Derived : Base
{
    // Called through the instance: self is this instance here, and the global function it calls sees none.
    void Act()
    {
        Row("method self is instance", self !is null && self.className == "Derived");
        DelayedExecute(0.0f, false, "void InstanceTick()");
        FromMethod();
    }

    void TakesMap(VariantMap& map)
    {
        RunnerTrace("method takes map " + map.length);
    }
}

class Unrelated : ScriptObject
{
}

// Not usable with an instance: no ScriptObject interface.
class Plain
{
}

// Removes its own component from its first update, then keeps using its members.
class Remover : ScriptObject
{
    String name = "remover";

    void Update(float timeStep)
    {
        Remove();
        RunnerTrace(name + " removed, self " + (self is null ? "null" : "kept") + ", on a node " +
                    (self.node is null ? "no more" : "still"));
    }
}

// Removes its whole node from its first update.
class NodeRemover : ScriptObject
{
    String name = "node remover";

    void Update(float timeStep)
    {
        node.Remove();
        RunnerTrace(name + " ran to its end");
    }
}

// Runs away from a method; the watchdog cuts it and the next frame goes on.
class Spinner : ScriptObject
{
    int frames = 0;

    void Update(float timeStep)
    {
        ++frames;
        RunnerTrace("spinner frame " + frames);
        if (frames == 1)
            script.Execute("while (true) {}");
    }
}

void FromMethod()
{
    Row("global function self is null", self is null);
    DelayedExecute(0.0f, false, "void FileTick()");
}

void FileTick()
{
    RunnerTrace("file tick self=" + (self is null ? "null" : "instance"));
}

void NoArguments()
{
    RunnerTrace("no arguments");
}

void TakesInt(int value)
{
    RunnerTrace("takes int " + value);
}

void TakesMap(VariantMap& map)
{
    RunnerTrace("takes map " + map.length);
}

void TakesNode(Node@ n)
{
    RunnerTrace("takes node");
}

// Each stops at its refused name: a factory has no object to give back.
void NameDotDot()
{
    ScriptFile("../x.as");
    RunnerTrace("named ../x.as");
}

void NameAbsolute()
{
    ScriptFile("/tmp/x.as");
    RunnerTrace("named /tmp/x.as");
}

void main()
{
    Scene@ s = script.defaultScene;
    Row("default scene", s !is null && s is scene);
    Row("main self is null", self is null);
    Row("script file", scriptFile !is null && scriptFile.compiled);

    // An instance without an object is reused; once every instance has one, a new component is added.
    Node@ a = s.CreateChild("a");
    ScriptInstance@ empty = cast<ScriptInstance>(a.CreateComponent("ScriptInstance"));
    ScriptObject@ first = a.CreateScriptObject(scriptFile, "Derived");
    Row("reuse empty instance", first !is null && empty.scriptObject is first && a.numComponents == 1);
    ScriptObject@ second = a.CreateScriptObject(scriptFile, "Unrelated");
    Row("add when all have objects", second !is null && a.numComponents == 2);
    Row("script object is the first", a.scriptObject is first && a.GetScriptObject() is first);

    // Derived classes are found by their base's name; a class of another line is not.
    Row("base finds derived", cast<Derived>(a.GetScriptObject("Base")) !is null);
    Row("unrelated by name", a.GetScriptObject("Unrelated") is second);
    Row("no such class by name", a.GetScriptObject("Spinner") is null);
    s.CreateScriptObject(scriptFile, "Derived");
    Row("scene finds derived", cast<Derived>(s.GetScriptObject("Base")) !is null);

    // An instance that failed to make its object stays, without one.
    Node@ f = s.CreateChild("failed");
    Row("missing class gives null", f.CreateScriptObject(scriptFile, "NoSuchClass") is null);
    Row("failed instance stays", f.numComponents == 1 && f.scriptObject is null);
    Row("class without interface gives null", f.CreateScriptObject(scriptFile, "Plain") is null);
    Row("failed instance reused", f.numComponents == 1);
    // An instance whose class matches but has no object is passed over.
    f.CreateScriptObject(scriptFile, "Derived");
    Row("named lookup skips objectless", cast<Derived>(f.GetScriptObject("Base")) !is null);

    // A script file named by a script: by name through the cache, and refused names.
    Node@ n = s.CreateChild("named");
    Row("by file name", n.CreateScriptObject("Spawn.as", "Unrelated") !is null);
    Row("refused dotdot", n.CreateScriptObject("../scriptapi/Spawn.as", "Unrelated") is null);
    Row("refused absolute", n.CreateScriptObject("/etc/passwd", "Unrelated") is null);
    Row("refused backslash", n.CreateScriptObject("sub\\Spawn.as", "Unrelated") is null);
    Row("file named plainly", ScriptFile("x.as").name == "x.as");
    Row("no components from refusals", n.numComponents == 1);

    // Calls with and without parameters, and the instance's own.
    Row("execute without parameters", scriptFile.Execute("void NoArguments()"));
    Row("execute with parameters", scriptFile.Execute("void TakesInt(int)", {Variant(7)}));
    ScriptInstance@ instance = cast<ScriptInstance>(a.GetComponents()[0]);
    Row("instance is a base", instance.IsA("Base") && instance.HasMethod("void Act()"));
    Row("instance execute", instance.Execute("void Act()"));

    // A script object in a variant is not an engine object, whichever way it is passed.
    Variant foreign(first);
    Row("foreign to map refused", !scriptFile.Execute("void TakesMap(VariantMap&)", {foreign}));
    Row("foreign to node refused", !scriptFile.Execute("void TakesNode(Node@)", {foreign}));
    Row("foreign through instance refused", !instance.Execute("void TakesMap(VariantMap&)", {foreign}));
    DelayedExecute(0.0f, false, "void TakesMap(VariantMap&)", {foreign});

    // The subsystem itself.
    Row("script execute", script.Execute("RunnerTrace(\"line ran\")"));
    script.executeConsoleCommands = false;
    bool off = !script.executeConsoleCommands;
    script.executeConsoleCommands = true;
    Row("console commands switch", off && script.executeConsoleCommands);
    Row("default script file", script.defaultScriptFile is scriptFile);

    // Instances that run during the frames, in the scene the frames update.
    s.CreateChild("remover").CreateScriptObject(scriptFile, "Remover");
    s.CreateChild("node remover").CreateScriptObject(scriptFile, "NodeRemover");
    s.CreateChild("spinner").CreateScriptObject(scriptFile, "Spinner");
    s.CreateChild("later").CreateScriptObject(scriptFile, "Unrelated");
}
