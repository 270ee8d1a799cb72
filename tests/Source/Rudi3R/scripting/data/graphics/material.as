// Materials, techniques, passes and models through the product's script interface. Each t_m_ function returns
// "key=value" rows that check_graphics_material.py judges; error lines the engine logs meanwhile are collected
// through the log's events ("log=" rows). The material edits of t_m_edit are the same as the C++ twin's
// (graphics_material_twin.cc).

String[] logged;

void OnLog(StringHash type, VariantMap& data)
{
    if (data["Level"].GetInt() >= 3)
        logged.Push(data["Message"].GetString());
}

void StartLog()
{
    if (!HasSubscribedToEvent("LogMessage"))
        SubscribeToEvent("LogMessage", "OnLog");
    logged.Clear();
}

String TakeLog()
{
    String text = Join(logged, "|");
    logged.Clear();
    return text;
}

String Xml(Material@ material)
{
    XMLFile file;
    XMLElement root = file.CreateRoot("material");
    return material.Save(root) ? file.ToString() : "not saved";
}

uint Count(const String&in text, const String&in part)
{
    uint count = 0;
    for (uint at = text.Find(part); at != uint(-1); at = text.Find(part, at + 1))
        ++count;
    return count;
}

String Bias(const BiasParameters&in bias)
{
    return bias.constantBias + "," + bias.slopeScaledBias + "," + bias.normalOffset;
}

String[]@ t_m_names()
{
    String[] rows;
    Material@ probe = cache.GetResource("Material", "Materials/Probe.xml");
    rows.Push("names=" + Join(probe.shaderParameterNames, ","));
    rows.Push("technique=" + probe.techniques[0].name);
    Material@ empty = Material();
    String[]@ defaults = empty.shaderParameterNames;
    for (uint i = 0; i < defaults.length; ++i)
        empty.RemoveShaderParameter(defaults[i]);
    rows.Push("empty=" + empty.shaderParameterNames.length + ","
        + (empty.shaderParameters["MatDiffColor"].type == VAR_NONE));
    return rows;
}

/// The edits the twin makes in C++, in the same order.
void Edit(Material@ material)
{
    Technique@ technique = cache.GetResource("Technique", "Techniques/Probe.xml");
    material.SetTechnique(0, technique, 1, 5.0f);
    @material.textures[TU_DIFFUSE] = cache.GetResource("Texture2D", "Textures/Diffuse.png");
    @material.textures[TU_NORMAL] = cache.GetResource("Texture2D", "Textures/Normal.png");
    material.shaderParameters["MatDiffColor"] = Variant(Vector4(0.5f, 0.25f, 1.0f, 1.0f));
    material.shaderParameters["Custom"] = Variant(2.5f);
    material.cullMode = CULL_CW;
    material.depthBias = BiasParameters(2.0f, 20.0f);
}

String[]@ t_m_edit()
{
    String[] rows;
    Material@ material = Material();
    rows.Push("base=" + Xml(material));
    BiasParameters bias(2.0f, 20.0f);
    rows.Push("unclamped=" + Bias(bias));
    Edit(material);
    rows.Push("edited=" + Xml(material));
    rows.Push("bias=" + Bias(material.depthBias));
    rows.Push("cull=" + material.cullMode + "," + material.shadowCullMode);
    return rows;
}

String[]@ t_m_textures()
{
    String[] rows;
    Material@ material = Material();
    Texture@ diffuse = cache.GetResource("Texture2D", "Textures/Diffuse.png");
    rows.Push("empty=" + (material.textures[TU_DIFFUSE] is null));
    @material.textures[TU_DIFFUSE] = diffuse;
    rows.Push("set=" + (material.textures[TU_DIFFUSE] is diffuse) + "," + diffuse.name);
    @material.textures[16] = diffuse;
    @material.textures[uint(-1)] = diffuse;
    rows.Push("past=" + (material.textures[16] is null) + "," + (material.textures[uint(-1)] is null) + ","
        + Count(Xml(material), "<texture"));
    @material.textures[TU_DIFFUSE] = null;
    rows.Push("cleared=" + (material.textures[TU_DIFFUSE] is null) + "," + Count(Xml(material), "<texture"));
    rows.Push("fill=" + material.fillMode);
    material.fillMode = FILL_WIREFRAME;
    rows.Push("wireframe=" + material.fillMode);
    // Values a script cast from numbers outside the enumerations change nothing.
    material.fillMode = FillMode(3);
    material.cullMode = CullMode(-1);
    material.shadowCullMode = CullMode(1000);
    rows.Push("materialPast=" + material.fillMode + "," + material.cullMode + "," + material.shadowCullMode + ","
        + Count(Xml(material), "<cull value=\"ccw\""));
    Technique@ technique = cache.GetResource("Technique", "Techniques/Probe.xml");
    Pass@ pass = technique.GetPass("alpha");
    pass.blendMode = BlendMode(9);
    pass.depthTestMode = CompareMode(7);
    pass.lightingMode = PassLightingMode(3);
    pass.cullMode = CullMode(4);
    rows.Push("passPast=" + pass.blendMode + "," + pass.depthTestMode + "," + pass.lightingMode + "," + pass.cullMode);
    pass.cullMode = CullMode(3);
    pass.blendMode = BLEND_ADD;
    rows.Push("passSet=" + pass.cullMode + "," + pass.blendMode);
    return rows;
}

String Entry(const TechniqueEntry&in entry)
{
    return (entry.technique is null ? "null" : entry.technique.name) + "," + entry.qualityLevel + ","
        + entry.lodDistance;
}

String CopyRefs(Technique@ technique)
{
    String text = technique.refs + "";
    TechniqueEntry entry;
    @entry.technique = technique;
    text += "," + technique.refs;
    {
        TechniqueEntry copy(entry);
        text += "," + technique.refs;
        TechniqueEntry assigned;
        assigned = copy;
        text += "," + technique.refs;
        @copy.technique = null;
        text += "," + technique.refs + "," + (entry.technique is technique) + "," + (assigned.technique is technique);
    }
    return text + "," + technique.refs;
}

String[]@ t_m_refs()
{
    String[] rows;
    StartLog();
    Material@ plain = Material();
    Material@ named = Material("n");
    rows.Push("factories=" + plain.refs + ",[" + plain.name + "]," + named.refs + ",[" + named.name + "]");
    Material@ copy = named.Clone();
    Material@ namedCopy = named.Clone("c");
    rows.Push("materialClones=" + copy.refs + ",[" + copy.name + "]," + namedCopy.refs + "," + namedCopy.name
        + "," + (copy is named));

    Technique@ technique = cache.GetResource("Technique", "Techniques/Probe.xml");
    Technique@ same = technique.Clone();
    Technique@ suffixed = technique.ClonePrefix("T2", "_x");
    rows.Push("techniqueClones=" + same.refs + ",[" + same.name + "]," + suffixed.refs + "," + suffixed.name);
    rows.Push("passNames=" + Join(technique.passNames, ","));
    rows.Push("clonePassNames=" + Join(suffixed.passNames, ","));
    rows.Push("clonePasses=" + suffixed.passes.length + "," + suffixed.numPasses + ","
        + (suffixed.passes[0] is suffixed.GetPass(suffixed.passNames[0])));
    rows.Push("sourceKept=" + technique.HasPass("base") + "," + suffixed.HasPass("base") + ","
        + suffixed.HasPass("base_x"));

    rows.Push("entryRefs=" + CopyRefs(technique));

    Material@ material = Material();
    material.SetTechnique(0, technique, 2, 3.5f);
    uint count = material.numTechniques;
    rows.Push("pastTechniques=" + count + "," + (material.techniques[count] is null) + ","
        + (material.GetPass(count, "base") is null) + "," + (material.GetPass(0, "base") is technique.GetPass("base")));
    material.numTechniques = 0;
    rows.Push("zero=" + material.numTechniques);
    material.numTechniques = 70000;
    rows.Push("huge=" + material.numTechniques + ";log=" + TakeLog());
    material.numTechniques = 3;
    rows.Push("raised=" + Entry(material.techniqueEntries[0]) + ";" + Entry(material.techniqueEntries[2]));
    material.SetTechnique(3, technique);
    rows.Push("setPast=" + material.numTechniques + "," + Entry(material.techniqueEntries[2]));

    rows.Push("unitNames=" + GetTextureUnitName(TU_DIFFUSE) + ",[" + GetTextureUnitName(TextureUnit(16)) + "],["
        + GetTextureUnitName(TextureUnit(-1)) + "],[" + GetTextureUnitName(TextureUnit(1000)) + "]");
    return rows;
}

String[]@ t_m_err_entry()
{
    Material@ material = Material();
    Entry(material.techniqueEntries[material.numTechniques]);
    return null;
}

String Levels(Model@ model)
{
    String text = model.numGeometries + "";
    for (uint i = 0; i < model.numGeometries; ++i)
        text += "," + model.numGeometryLodLevels[i];
    return text;
}

String[]@ t_m_model()
{
    String[] rows;
    StartLog();
    Model@ model = Model();
    Geometry@ first = Geometry();
    Geometry@ second = Geometry();
    rows.Push("empty=" + Levels(model) + "," + (model.GetGeometry(0, 0) is null));
    rows.Push("pastGeometry=" + model.SetGeometry(0, 0, first) + ";log=" + TakeLog());
    model.numGeometries = 2;
    rows.Push("raised=" + Levels(model) + "," + (model.GetGeometry(1, 0) is null) + ";log=" + TakeLog());
    rows.Push("set=" + model.SetGeometry(1, 0, first) + "," + (model.GetGeometry(1, 0) is first));
    rows.Push("pastLevel=" + model.SetGeometry(1, 1, second) + ";log=" + TakeLog());
    rows.Push("zeroLevels=" + model.set_numGeometryLodLevels(1, 0) + ";log=" + TakeLog());
    rows.Push("levelsPastGeometry=" + model.set_numGeometryLodLevels(2, 2) + ";log=" + TakeLog());
    rows.Push("levels=" + model.set_numGeometryLodLevels(1, 2) + "," + model.SetGeometry(1, 1, second) + ","
        + (model.GetGeometry(1, 9) is second) + "," + (model.GetGeometry(5, 0) is null) + "," + Levels(model));
    rows.Push("hugeLevels=" + model.set_numGeometryLodLevels(1, 70000) + "," + Levels(model) + ";log=" + TakeLog());
    model.numGeometries = 70000;
    rows.Push("hugeGeometries=" + Levels(model) + ";log=" + TakeLog());
    rows.Push("centres=" + model.set_geometryCenters(1, Vector3(1.0f, 2.0f, 3.0f)) + ","
        + model.geometryCenters[1].ToString() + "," + model.set_geometryCenters(2, Vector3(1.0f, 1.0f, 1.0f)) + ","
        + model.geometryCenters[2].ToString() + ";log=" + TakeLog());

    Model@ copy = model.Clone();
    rows.Push("clone=" + copy.refs + ",[" + copy.name + "]," + Levels(copy) + "," + (copy is model));
    copy.SetGeometry(0, 0, second);
    copy.set_numGeometryLodLevels(1, 1);
    rows.Push("independent=" + (model.GetGeometry(0, 0) is null) + "," + (model.GetGeometry(1, 1) is second) + ","
        + Levels(model) + ";" + Levels(copy));
    model.boundingBox = BoundingBox(Vector3(-1.0f, -2.0f, -3.0f), Vector3(1.0f, 2.0f, 3.0f));
    rows.Push("box=" + model.boundingBox.min.ToString() + "," + model.boundingBox.max.ToString() + ","
        + (model.skeleton is model.skeleton) + "," + model.skeleton.numBones + "," + model.numMorphs);
    return rows;
}
