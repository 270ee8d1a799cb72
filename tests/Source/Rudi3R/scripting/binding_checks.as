// Checks of the binding templates on the test hierarchy. Each bool function is one row of the test's table and
// returns true when the row holds; each void function is expected to stop with the script exception its row names.

bool UpcastGivesSameObject()
{
    TestAlpha@ a = TestAlpha();
    Object@ o = a;
    RefCounted@ r = a;
    TestComponent@ c = TestComponent();
    Serializable@ s = c;
    Animatable@ n = c;
    Component@ k = c;
    RefCounted@ kr = c;
    return o is a && r is a && s is c && n is c && k is c && kr is c && o.typeName == "TestAlpha";
}

bool DowncastChecksClass()
{
    TestAlpha@ a = TestAlpha();
    Object@ o = a;
    RefCounted@ r = a;
    TestAlpha@ back = o;
    TestAlpha@ fromRoot = r;
    TestBeta@ sibling = o;
    TestResource@ notResource = r;
    TestComponent@ c = TestComponent();
    Serializable@ s = c;
    TestComponent@ backFromLayer = s;
    TestBareComponent@ otherComponent = s;
    Serializable@ node = Node();
    TestComponent@ fromNode = node;
    return back is a && fromRoot is a && sibling is null && notResource is null && backFromLayer is c
        && otherComponent is null && fromNode is null;
}

bool NullConvertsToNull()
{
    Object@ o = null;
    TestAlpha@ down = o;
    TestAlpha@ a = null;
    Object@ up = a;
    return down is null && up is null;
}

bool RefsWhileHeldAndDestructionOnDrop()
{
    int before = LiveTestObjects();
    TestAlpha@ a = TestAlpha();
    bool held = a.refs == 1 && a.weakRefs == 0 && LiveTestObjects() == before + 1;
    @a = null;
    return held && LiveTestObjects() == before;
}

bool TypeCategoryAndName()
{
    TestAlpha@ a = TestAlpha();
    TestBeta@ b = TestBeta();
    Object@ o = b;
    return a.type.value == HashOf("TestAlpha") && o.type.value == HashOf("TestBeta") && a.category == "Test Category"
        && b.category == "" && o.typeName == "TestBeta";
}

bool NamedFactoryNamesAndLoadsNothing()
{
    int before = LiveTestObjects();
    TestResource@ named = TestResource("textures/a.png");
    TestResource@ unnamed = TestResource();
    bool ok = named.name == "textures/a.png" && ResourceLoads(named) == 0 && ResourceText(named) == ""
        && unnamed.name == "" && unnamed.refs == 1 && LiveTestObjects() == before + 2;
    @unnamed = null;
    @named = null;
    return ok && LiveTestObjects() == before;
}

bool ResourceNameSetThroughConstHandle()
{
    TestResource@ r = TestResource();
    const TestResource@ k = r;
    k.name = "renamed";
    return r.name == "renamed";
}

bool EventDataReachesHandlerAndBack()
{
    TestBeta@ probe = PingProbe();
    TestAlpha@ a = TestAlpha();
    a.SendEvent("Ping");
    bool empty = LastPingSize() == 0;
    VariantMap data;
    data.SetInt("Sent", 1);
    a.SendEvent("Ping", data);
    return empty && LastPingSize() == 1 && data.GetInt("Written") == 42 && data.GetInt("Sent") == 1;
}

bool SubscriptionQueries()
{
    TestBeta@ probe = PingProbe();
    TestAlpha@ a = TestAlpha();
    return probe.HasSubscribedToEvent("Ping") && probe.HasSubscribedToEvent("PING") && !probe.HasSubscribedToEvent("Pong")
        && !probe.HasSubscribedToEvent(null, "Ping") && !probe.HasSubscribedToEvent(a, "Ping")
        && !a.HasSubscribedToEvent("Ping");
}

bool NullFilesGiveFalse()
{
    TestResource@ r = TestResource();
    SetResourceText("kept", r);
    TestComponent@ c = TestComponent();
    SetCount(5, c);
    return !r.Load(null) && !r.Save(null) && ResourceLoads(r) == 0 && ResourceText(r) == "kept" && !c.Load(null)
        && !c.Load(null, true) && !c.Save(null) && CountOf(c) == 5;
}

bool ResourceThroughFileAndBuffer()
{
    TestResource@ source = TestResource();
    SetResourceText("through a file", source);
    bool saved = source.Save(TestFile(true));
    TestResource@ fromFile = TestResource();
    bool loaded = fromFile.Load(TestFile(false));
    VectorBuffer buffer;
    SetResourceText("through a buffer", source);
    bool savedBuffer = source.Save(buffer);
    buffer.Seek(0);
    TestResource@ fromBuffer = TestResource();
    bool loadedBuffer = fromBuffer.Load(buffer);
    return saved && loaded && ResourceText(fromFile) == "through a file" && savedBuffer && loadedBuffer
        && ResourceText(fromBuffer) == "through a buffer";
}

bool AttributeDescriptions()
{
    TestComponent@ c = TestComponent();
    const TestComponent@ k = c;
    return c.numAttributes == 2 && c.attributeInfos[0].name == "Count" && k.attributeInfos[1].name == "Weight";
}

void AttributeInfoPastTheEnd()
{
    TestComponent@ c = TestComponent();
    String name = c.attributeInfos[c.numAttributes].name;
}

bool AttributeInfoPastTheEndCanBeCaught()
{
    TestComponent@ c = TestComponent();
    try
    {
        String name = c.attributeInfos[c.numAttributes].name;
    }
    catch
    {
        return c.numAttributes == 2 && c.attributeInfos[0].name == "Count";
    }
    return false;
}

bool BufferLoadFlagDefaultsToFalse()
{
    TestComponent@ source = TestComponent();
    SetCount(11, source);
    VectorBuffer buffer;
    SaveAttributes(buffer, source);
    TestComponent@ plain = TestComponent();
    buffer.Seek(0);
    bool loadedPlain = plain.Load(buffer);
    TestComponent@ withDefault = TestComponent();
    buffer.Seek(0);
    bool loadedDefault = withDefault.Load(buffer, true);
    return loadedPlain && CountOf(plain) == 11 && CountDefault(plain) == 0 && loadedDefault && CountOf(withDefault) == 11
        && CountDefault(withDefault) == 11;
}

bool TemporaryFlag()
{
    TestComponent@ c = TestComponent();
    bool before = c.temporary;
    c.temporary = true;
    return !before && c.temporary;
}

bool AttributeAnimationDefaults()
{
    TestComponent@ c = TestComponent();
    ValueAnimation@ animation = FloatAnimation();
    c.SetAttributeAnimation("Weight", animation);
    bool defaults = c.GetAttributeAnimation("Weight") is animation
        && c.GetAttributeAnimationWrapMode("Weight") == WM_LOOP && c.GetAttributeAnimationSpeed("Weight") == 1.0f;
    c.SetAttributeAnimationWrapMode("Weight", WM_CLAMP);
    c.SetAttributeAnimationSpeed("Weight", -2.0f);
    bool changed = c.GetAttributeAnimationWrapMode("Weight") == WM_CLAMP && c.GetAttributeAnimationSpeed("Weight") == -2.0f;
    c.RemoveAttributeAnimation("Weight");
    return defaults && changed && c.GetAttributeAnimation("Weight") is null && c.objectAnimation is null
        && c.animationEnabled;
}

bool ComponentLayer()
{
    TestComponent@ c = TestComponent();
    bool fresh = c.enabled && c.node is null && c.id == 0;
    c.enabled = false;
    c.DrawDebugGeometry(null, true);
    Component@ k = c;
    k.DrawDebugGeometry(null, false);
    return fresh && !c.enabled && !c.enabledEffective && DrawLog(c) == "dn";
}

bool HandleCopiesLeaveRefsUnchanged()
{
    TestAlpha@ a = TestAlpha();
    TestComponent@ c = TestComponent();
    Array<TestAlpha@> copies;
    Array<Object@> upcasts;
    for (int i = 0; i < 10000; ++i)
    {
        copies.Push(a);
        upcasts.Push(a);
        TestAlpha@ local = a;
        Object@ up = a;
        TestAlpha@ down = up;
        Serializable@ layer = c;
        TestComponent@ back = layer;
    }
    bool held = a.refs == 20001 && c.refs == 1;
    copies.Clear();
    upcasts.Clear();
    return held && a.refs == 1 && c.refs == 1;
}

void NullHandleMethod()
{
    TestAlpha@ a;
    a.SendEvent("Ping");
}

void NullHandleProperty()
{
    TestResource@ r;
    String name = r.name;
}

void NullHandleLayerMethod()
{
    Serializable@ s;
    s.ResetToDefault();
}

void NullHandleComponent()
{
    TestComponent@ c;
    c.DrawDebugGeometry(null, true);
}
