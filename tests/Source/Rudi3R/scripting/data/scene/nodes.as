// The node and scene checks run through --call-all t_; the tree and the file paths come from generated.as,
// written by the checker.
#include "generated.as"

Array<String> savedNames;
Array<uint> savedIds;
Array<uint> copyIds;
Array<bool> copiesInside;
bool nullInstance = false;
uint childrenAfterNull = 0;
Array<String> componentNames;
Array<bool> baseNamesFind;
Array<uint> childCounts;
bool lastChild = false;
Array<bool> conversions;
Array<bool> removal;
Array<String> tagsRead;
bool freeFunctionNode = false;
Array<uint> constants;
Array<String> varNames;

Array<float> WorldOf(Node@ n)
{
    Matrix3x4 m = n.worldTransform;
    Array<float> values = {m.m00, m.m01, m.m02, m.m03, m.m10, m.m11, m.m12, m.m13, m.m20, m.m21, m.m22, m.m23};
    return values;
}

/// A scene with a small tagged hierarchy, a spline path inside "Rig" that refers to nodes of its own subtree.
Scene@ BuildScene()
{
    Scene@ s = Scene("Saved");
    Node@ rig = s.CreateChild("Rig");
    rig.AddTags("face;mask;front");
    Node@ a = rig.CreateChild("PointA");
    a.position = Vector3(1, 0, 0);
    a.AddTag("point");
    Node@ b = rig.CreateChild("PointB");
    b.position = Vector3(0, 2, 0);
    Node@ rider = rig.CreateChild("Rider");
    SplinePath@ path = rig.CreateComponent("SplinePath");
    path.AddControlPoint(a);
    path.AddControlPoint(b);
    @path.controlledNode = rider;
    Node@ local = s.CreateChild("Local", LOCAL);
    local.AddTag("local");
    return s;
}

void t_save_and_instantiate()
{
    Scene@ s = BuildScene();
    Array<Node@>@ all = s.GetChildren(true);
    for (uint i = 0; i < all.length; ++i)
    {
        savedNames.Push(all[i].name);
        savedIds.Push(all[i].id);
    }
    File@ xml = File(sceneXmlPath, FILE_WRITE);
    s.SaveXML(xml);
    xml.Close();
    File@ json = File(sceneJsonPath, FILE_WRITE);
    s.SaveJSON(json);
    json.Close();
    File@ rigFile = File(rigXmlPath, FILE_WRITE);
    s.GetChild("Rig").SaveXML(rigFile);
    rigFile.Close();

    for (int copy = 0; copy < 2; ++copy)
    {
        Node@ n = s.InstantiateXML(File(rigXmlPath, FILE_READ), Vector3(copy * 10 + 5, 0, 0), Quaternion());
        if (n is null)
            return;
        copyIds.Push(n.id);
        // The path's first control point is the copy's own PointA, which moved with the copy.
        SplinePath@ path = n.GetComponent("SplinePath");
        Vector3 pointA = n.GetChild("PointA").worldPosition;
        copiesInside.Push(path !is null && (path.GetPoint(0.0f) - pointA).length < 1e-4f
                          && Abs(pointA.x - (copy * 10 + 6)) < 1e-4f);
    }
    File@ none = null;
    uint before = s.numChildren;
    nullInstance = s.InstantiateXML(none, Vector3(), Quaternion()) is null;
    childrenAfterNull = s.numChildren - before;
}

void t_components_by_name()
{
    Scene@ s = Scene();
    Node@ n = s.CreateChild("Holder");
    Component@ exact = n.CreateComponent("SmoothedTransform");
    Component@ lower = n.CreateComponent("smoothedtransform");
    Component@ model = n.CreateComponent("StaticModel");
    componentNames.Push(exact.typeName);
    componentNames.Push(lower.typeName);
    componentNames.Push(model.typeName);
    baseNamesFind.Push(n.GetComponent("Component") !is null);
    baseNamesFind.Push(n.GetComponent("Drawable") !is null);
    baseNamesFind.Push(n.HasComponent("Animatable"));
    baseNamesFind.Push(n.GetComponents("smoothedTRANSFORM").length == 2);
    baseNamesFind.Push(n.CreateComponent("NoSuchComponent") is null);
}

void t_child_counts()
{
    Node@ top = Node("top");
    Node@ first = top.CreateChild("first");
    top.CreateChild("second");
    for (int i = 0; i < 3; ++i)
        first.CreateChild("grandchild");
    childCounts.Push(top.numAllChildren);
    childCounts.Push(top.numChildren);
    lastChild = top.children[top.numChildren - 1].name == "second";
}

void t_child_past_end()
{
    Node@ top = Node("top");
    top.CreateChild("only");
    Node@ none = top.children[top.numChildren];
}

void t_component_past_end()
{
    Node@ top = Node("top");
    Component@ none = top.components[0];
}

void t_conversions()
{
    Scene@ s = Scene();
    Node@ n = s.CreateChild("Converted");
    Serializable@ asSerializable = n;
    Animatable@ asAnimatable = asSerializable;
    Node@ back = asAnimatable;
    Component@ asComponent = asSerializable;
    conversions.Push(back is n);
    conversions.Push(asComponent is null);
    Component@ smooth = n.CreateComponent("SmoothedTransform");
    SmoothedTransform@ exact = smooth;
    DebugRenderer@ debug = smooth;
    conversions.Push(exact !is null && debug is null);
    Node@ sceneAsNode = s;
    Scene@ sceneBack = sceneAsNode;
    Scene@ nodeAsScene = n;
    conversions.Push(sceneBack is s && nodeAsScene is null && n.scene is s);
}

void t_remove_component()
{
    Scene@ s = Scene();
    Node@ n = s.CreateChild("Holder");
    Component@ c = n.CreateComponent("SmoothedTransform");
    c.enabled = false;
    removal.Push(c.node is n);
    c.Remove();
    removal.Push(c.node is null);
    removal.Push(!c.enabledEffective);
    removal.Push(!c.enabled);
    removal.Push(n.numComponents == 0);
}

void t_tags_and_constants()
{
    Node@ n = Node();
    n.AddTags("one;two;three");
    n.AddTags("four,five;six", ',');
    tagsRead = n.tags;
    tagsRead.Push(n.HasTag("ONE") ? "case-blind" : "exact");
    freeFunctionNode = node is null;
    constants.Push(FIRST_REPLICATED_ID);
    constants.Push(LAST_REPLICATED_ID);
    constants.Push(FIRST_LOCAL_ID);
    constants.Push(LAST_LOCAL_ID);
    constants.Push(AM_NODEIDVECTOR);

    Scene@ s = Scene();
    s.RegisterVar("Speed");
    s.RegisterVar("Colour");
    varNames.Push(s.GetVarName(StringHash("Speed")));
    s.UnregisterAllVars("Speed");
    varNames.Push(s.GetVarName(StringHash("Speed")));
    varNames.Push(s.GetVarName(StringHash("Colour")));
}
