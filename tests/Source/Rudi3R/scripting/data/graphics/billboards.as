// Billboard sets, particle effects and particle emitters through their script types, run by
// check_graphics_billboards.py with --call-all t_ (in declaration order); the checker reads the globals.

Scene@ world = Scene();

Array<int> faceModes;
Array<int> emitterTypes;

// Billboard sets.
bool emptyIsNull = false;
Array<bool> newEnabled;
String newRecord;
String editedRecord;
String savedSet;
Array<uint> counts;
float lodBias = 1.0f;
bool staleWritten = false;

// Emitters.
String emitterRecord;
Array<uint> particleCounts;
bool serializeRead = true;
bool effectKept = false;
uint appliedParticles = 0;
bool appliedSorted = false;
uint aliveAfterRemoveAll = 99;

// Effect frames.
Array<String> grownColors;
Array<String> grownTextures;
Array<float> equalTimeOrder;
Array<float> sortedTimes;
Array<String> selfCopies;
Array<uint> removals;
Array<uint> refusedCounts;
String cloneName = "unset";
bool cloneSharesMaterial = false;
Array<String> cloneFrames;
uint nullCountsBefore = 0;
Array<uint> nullCountsAfter;
bool staleFramesWritten = false;

ParticleEffect@ nullTarget = ParticleEffect();

String Text(const Billboard@ b)
{
    return b.position.ToString() + "|" + b.size.ToString() + "|" + b.direction.ToString() + "|" + b.uv.ToVector4().ToString() +
           "|" + b.color.ToString() + "|" + b.rotation + "|" + (b.enabled ? "on" : "off");
}

String Frame(const ColorFrame@ f)
{
    return f.color.ToString() + "@" + f.time;
}

String Frame(const TextureFrame@ f)
{
    return f.uv.ToVector4().ToString() + "@" + f.time;
}

void t_enumerations()
{
    faceModes = {FC_NONE, FC_ROTATE_XYZ, FC_ROTATE_Y, FC_LOOKAT_XYZ, FC_LOOKAT_Y, FC_DIRECTION};
    emitterTypes = {EMITTER_SPHERE, EMITTER_BOX};
}

void t_billboardSet()
{
    BillboardSet@ set = world.CreateChild("Set").CreateComponent("BillboardSet");
    emptyIsNull = set.billboards[0] is null;
    set.numBillboards = 3;
    for (uint i = 0; i < 3; ++i)
        newEnabled.Push(set.billboards[i].enabled);
    newRecord = Text(set.billboards[2]);

    Billboard@ b = set.billboards[1];
    b.position = Vector3(1.5f, -2.25f, 3.0f);
    b.size = Vector2(4.0f, 0.5f);
    b.direction = Vector3(0.0f, 0.6f, 0.8f);
    b.uv = Rect(0.125f, 0.25f, 0.5f, 0.75f);
    b.color = Color(0.2f, 0.4f, 0.6f, 0.8f);
    b.rotation = 37.5f;
    b.enabled = true;
    set.Commit();
    editedRecord = Text(set.billboards[1]);
    XMLFile@ file = XMLFile();
    XMLElement root = file.CreateRoot("component");
    set.SaveXML(root);
    savedSet = file.ToString();

    set.numBillboards = 3;
    counts.Push(set.numBillboards);
    set.numBillboards = 20000;
    counts.Push(set.numBillboards);
    set.numBillboards = 0x80000005;
    counts.Push(set.numBillboards);
    set.animationLodBias = -1.0f;
    lodBias = set.animationLodBias;
}

void t_nullBillboard()
{
    BillboardSet@ set = world.GetChild("Set").GetComponent("BillboardSet");
    set.billboards[0].enabled = true;
}

void t_staleBillboard()
{
    BillboardSet@ set = world.GetChild("Set").GetComponent("BillboardSet");
    set.numBillboards = 2;
    Billboard@ kept = set.billboards[1];
    // The array moves, then the set goes: the kept handle reaches recycled billboard storage only.
    set.numBillboards = 16384;
    kept.position = Vector3(9.0f, 9.0f, 9.0f);
    set.Remove();
    @set = null;
    kept.enabled = !kept.enabled;
    staleWritten = true;
}

void t_emitter()
{
    ParticleEmitter@ emitter = world.CreateChild("Emitter").CreateComponent("ParticleEmitter");
    emitter.numBillboards = 3;
    Billboard@ b = emitter.billboards[1];
    b.position = Vector3(-1.0f, 2.0f, 0.5f);
    b.size = Vector2(0.25f, 3.0f);
    b.enabled = true;
    emitter.faceCameraMode = FC_DIRECTION;
    emitter.Commit();
    emitterRecord = Text(emitter.billboards[1]) + "|" + emitter.faceCameraMode;

    emitter.numParticles = 20000;
    particleCounts.Push(emitter.numParticles);
    particleCounts.Push(emitter.numBillboards);
    emitter.numParticles = 0x80000000;
    particleCounts.Push(emitter.numParticles);
    particleCounts.Push(emitter.numBillboards);
    emitter.serializeParticles = false;
    serializeRead = emitter.serializeParticles;

    ParticleEffect@ effect = ParticleEffect();
    effect.numParticles = 7;
    effect.sorted = true;
    @emitter.effect = effect;
    effectKept = emitter.effect is effect;
    emitter.ApplyEffect();
    appliedParticles = emitter.numParticles;
    appliedSorted = emitter.sorted;
    emitter.billboards[3].enabled = true;
    emitter.RemoveAllParticles();
    aliveAfterRemoveAll = 0;
    for (uint i = 0; i < emitter.numBillboards; ++i)
        aliveAfterRemoveAll += emitter.billboards[i].enabled ? 1 : 0;
}

void t_effectFrames()
{
    ParticleEffect@ source = ParticleEffect();
    source.AddColorTime(Color(1.0f, 0.0f, 0.0f, 1.0f), 3.0f);
    ParticleEffect@ e = ParticleEffect();
    e.SetColorFrame(5, source.GetColorFrame(0));
    for (uint i = 0; i < e.numColorFrames; ++i)
        grownColors.Push(Frame(e.GetColorFrame(i)));
    e.numTextureFrames = 2;
    for (uint i = 0; i < e.numTextureFrames; ++i)
        grownTextures.Push(Frame(e.GetTextureFrame(i)));

    ParticleEffect@ order = ParticleEffect();
    order.AddColorTime(Color(0.1f, 0.0f, 0.0f), 1.0f);
    order.AddColorTime(Color(0.2f, 0.0f, 0.0f), 0.5f);
    order.AddColorTime(Color(0.3f, 0.0f, 0.0f), 1.0f);
    for (uint i = 0; i < order.numColorFrames; ++i)
        equalTimeOrder.Push(order.GetColorFrame(i).color.r);
    // Written in place the list keeps its order until sorted; the sort keeps equal times in order.
    order.GetColorFrame(0).time = 2.0f;
    order.GetColorFrame(1).time = 1.0f;
    order.SortColorFrames();
    for (uint i = 0; i < order.numColorFrames; ++i)
        sortedTimes.Push(order.GetColorFrame(i).color.r);

    // A frame of the effect's own list, passed to a call that grows the list.
    ParticleEffect@ self = ParticleEffect();
    self.AddColorTime(Color(0.5f, 0.25f, 0.125f, 1.0f), 0.75f);
    self.AddColorFrame(self.GetColorFrame(0));
    self.SetColorFrame(40, self.GetColorFrame(1));
    selfCopies.Push(Frame(self.GetColorFrame(1)));
    selfCopies.Push(Frame(self.GetColorFrame(40)));
    self.AddTextureTime(Rect(0.25f, 0.5f, 0.75f, 1.0f), 0.5f);
    self.AddTextureFrame(self.GetTextureFrame(0));
    self.SetTextureFrame(33, self.GetTextureFrame(1));
    selfCopies.Push(Frame(self.GetTextureFrame(1)));
    selfCopies.Push(Frame(self.GetTextureFrame(33)));

    ParticleEffect@ removal = ParticleEffect();
    removal.RemoveColorFrame(0);
    removal.RemoveTextureFrame(3);
    removals.Push(removal.numColorFrames);
    removals.Push(removal.numTextureFrames);
    removal.AddColorTime(Color(0.1f, 0.0f, 0.0f), 0.0f);
    removal.AddColorTime(Color(0.2f, 0.0f, 0.0f), 1.0f);
    removal.AddColorTime(Color(0.3f, 0.0f, 0.0f), 2.0f);
    removal.RemoveColorFrame(99);
    removals.Push(removal.numColorFrames);
    removals.Push(uint(removal.GetColorFrame(1).color.r * 10.0f + 0.5f));

    removal.numColorFrames = 70000;
    removal.numTextureFrames = 65537;
    removal.SetColorFrame(70000, source.GetColorFrame(0));
    refusedCounts.Push(removal.numColorFrames);
    refusedCounts.Push(removal.numTextureFrames);
    removal.numColorFrames = 65536;
    refusedCounts.Push(removal.numColorFrames);

    @self.material = cache.GetResource("Material", "Materials/Probe.xml");
    ParticleEffect@ clone = self.Clone();
    cloneName = clone.name;
    cloneSharesMaterial = clone.material !is null && clone.material is self.material;
    clone.GetColorFrame(0).time = 9.0f;
    clone.AddColorTime(Color(1.0f, 1.0f, 1.0f), 10.0f);
    cloneFrames.Push(Frame(self.GetColorFrame(0)));
    cloneFrames.Push("" + self.numColorFrames);
    cloneFrames.Push(Frame(clone.GetColorFrame(0)));
    cloneFrames.Push("" + clone.numColorFrames);
}

void t_nullAddColorFrame()
{
    nullTarget.AddColorTime(Color(0.5f, 0.5f, 0.5f), 1.0f);
    nullTarget.AddTextureTime(Rect(0.0f, 0.0f, 1.0f, 1.0f), 1.0f);
    nullCountsBefore = nullTarget.numColorFrames * 100 + nullTarget.numTextureFrames;
    nullTarget.AddColorFrame(null);
}

void t_nullSetColorFrame()
{
    nullTarget.SetColorFrame(7, null);
}

void t_nullAddTextureFrame()
{
    nullTarget.AddTextureFrame(null);
}

void t_nullSetTextureFrame()
{
    nullTarget.SetTextureFrame(9, null);
}

void t_nullAfter()
{
    nullCountsAfter.Push(nullTarget.numColorFrames * 100 + nullTarget.numTextureFrames);
    nullCountsAfter.Push(uint(nullTarget.GetColorFrame(0).time));
}

void t_staleFrames()
{
    ParticleEffect@ e = ParticleEffect();
    e.AddColorTime(Color(1.0f, 1.0f, 1.0f), 0.0f);
    e.AddTextureTime(Rect(0.0f, 0.0f, 1.0f, 1.0f), 0.0f);
    ColorFrame@ color = e.GetColorFrame(0);
    TextureFrame@ texture = e.GetTextureFrame(0);
    e.numColorFrames = 1000;
    e.numTextureFrames = 1000;
    color.time = 5.0f;
    texture.time = 5.0f;
    @e = null;
    color.color = Color(0.0f, 0.0f, 0.0f);
    texture.uv = Rect(0.5f, 0.5f, 1.0f, 1.0f);
    staleFramesWritten = true;
}

// The probe effect built through setters and frame calls (frames given out of order), and the same effect loaded
// from its file; both saved into an XML element.
String builtEffect;
String loadedEffect;

String SavedEffect(ParticleEffect@ effect)
{
    XMLFile@ file = XMLFile();
    XMLElement root = file.CreateRoot("particleeffect");
    return effect.Save(root) ? file.ToString() : "";
}

void t_effectSave()
{
    ParticleEffect@ e = ParticleEffect();
    e.numParticles = 25;
    e.updateInvisible = true;
    e.relative = false;
    e.scaled = false;
    e.sorted = true;
    e.fixedScreenSize = true;
    e.animationLodBias = 0.5f;
    e.emitterType = EMITTER_BOX;
    e.emitterSize = Vector3(1.0f, 2.0f, 3.0f);
    e.minDirection = Vector3(-0.5f, 0.0f, -0.25f);
    e.maxDirection = Vector3(0.5f, 1.0f, 0.25f);
    e.constantForce = Vector3(0.0f, -2.0f, 0.0f);
    e.dampingForce = 0.75f;
    e.activeTime = 3.0f;
    e.inactiveTime = 1.5f;
    e.minEmissionRate = 5.0f;
    e.maxEmissionRate = 12.0f;
    e.minParticleSize = Vector2(0.25f, 0.5f);
    e.maxParticleSize = Vector2(0.75f, 1.0f);
    e.minTimeToLive = 1.0f;
    e.maxTimeToLive = 2.5f;
    e.minVelocity = 0.5f;
    e.maxVelocity = 4.0f;
    e.minRotation = -45.0f;
    e.maxRotation = 90.0f;
    e.minRotationSpeed = 10.0f;
    e.maxRotationSpeed = 20.0f;
    e.sizeAdd = 0.125f;
    e.sizeMul = 1.5f;
    e.faceCameraMode = FC_ROTATE_Y;
    @e.material = cache.GetResource("Material", "Materials/Probe.xml");
    Color blue(0.0f, 0.0f, 1.0f, 0.0f);
    e.AddColorTime(blue, 2.0f);
    Color red(1.0f, 0.0f, 0.0f, 1.0f);
    e.AddColorTime(red, 0.0f);
    ParticleEffect@ scratch = ParticleEffect();
    scratch.AddColorTime(Color(0.0f, 1.0f, 0.0f, 0.5f), 0.5f);
    e.AddColorFrame(scratch.GetColorFrame(0));
    Rect second(0.5f, 0.0f, 1.0f, 0.5f);
    e.AddTextureTime(second, 0.25f);
    scratch.AddTextureTime(Rect(0.0f, 0.0f, 0.5f, 0.5f), 0.0f);
    e.AddTextureFrame(scratch.GetTextureFrame(0));
    builtEffect = SavedEffect(e);
    loadedEffect = SavedEffect(cache.GetResource("ParticleEffect", "Particle/Probe.xml"));
}
