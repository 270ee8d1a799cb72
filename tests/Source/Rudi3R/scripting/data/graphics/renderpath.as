// Render paths through scripts, one group per function, each returning "key=value" rows; check_renderpath.py holds
// what every row must read. Functions named t_err_ must end in a script exception.

String Face(RenderPathCommand& c, uint i)
{
    return c.outputNames[i] + "@" + int(c.outputFaces[i]);
}

String[]@ CommandRows(RenderPathCommand& c)
{
    String[] rows;
    rows.Push("tag=" + c.tag);
    rows.Push("type=" + int(c.type));
    rows.Push("sortMode=" + int(c.sortMode));
    rows.Push("pass=" + c.pass);
    rows.Push("metadata=" + c.metadata);
    rows.Push("clearFlags=" + c.clearFlags);
    rows.Push("clearColor=" + c.clearColor.r + "," + c.clearColor.g + "," + c.clearColor.b + "," + c.clearColor.a);
    rows.Push("clearDepth=" + c.clearDepth);
    rows.Push("clearStencil=" + c.clearStencil);
    rows.Push("blendMode=" + int(c.blendMode));
    rows.Push("enabled=" + c.enabled);
    rows.Push("useFogColor=" + c.useFogColor);
    rows.Push("markToStencil=" + c.markToStencil);
    rows.Push("vertexLights=" + c.vertexLights);
    rows.Push("useLitBase=" + c.useLitBase);
    rows.Push("vertexShaderName=" + c.vertexShaderName);
    rows.Push("pixelShaderName=" + c.pixelShaderName);
    rows.Push("vertexShaderDefines=" + c.vertexShaderDefines);
    rows.Push("pixelShaderDefines=" + c.pixelShaderDefines);
    rows.Push("eventName=" + c.eventName);
    rows.Push("depthStencilName=" + c.depthStencilName);
    rows.Push("numOutputs=" + c.numOutputs);
    String outputs;
    for (uint i = 0; i < c.numOutputs; ++i)
        outputs += (i > 0 ? "," : "") + Face(c, i);
    rows.Push("outputs=" + outputs);
    String textures;
    for (int unit = 0; unit < 16; ++unit)
        textures += (unit > 0 ? "," : "") + c.textureNames[TextureUnit(unit)];
    rows.Push("textureNames=" + textures);
    rows.Push("parameter=" + c.shaderParameters["Strength"].ToString());
    return rows;
}

String[]@ TargetRows(const RenderTargetInfo& t)
{
    String[] rows;
    rows.Push("name=" + t.name);
    rows.Push("tag=" + t.tag);
    rows.Push("format=" + t.format);
    rows.Push("size=" + t.size.x + "," + t.size.y);
    rows.Push("sizeMode=" + int(t.sizeMode));
    rows.Push("enabled=" + t.enabled);
    rows.Push("cubemap=" + t.cubemap);
    rows.Push("filtered=" + t.filtered);
    rows.Push("sRGB=" + t.sRGB);
    rows.Push("persistent=" + t.persistent);
    return rows;
}

RenderPathCommand Filled()
{
    RenderPathCommand c;
    c.tag = "Blur";
    c.type = CMD_QUAD;
    c.pass = "base";
    c.textureNames[TU_DIFFUSE] = "viewport";
    c.textureNames[TU_ZONE] = "zone";
    c.shaderParameters["Strength"] = Variant(1.5f);
    c.SetOutput(0, "blurh", FACE_NEGATIVE_Y);
    c.SetOutput(1, "blurv");
    c.clearColor = Color(0.25f, 0.5f, 0.75f, 1.0f);
    return c;
}

String[]@ t_command_defaults()
{
    RenderPathCommand c;
    return CommandRows(c);
}

String[]@ t_target_defaults()
{
    RenderTargetInfo t;
    return TargetRows(t);
}

// A copy made by construction and one by assignment hold everything; changing them leaves the source alone.
String[]@ t_command_copies()
{
    RenderPathCommand source = Filled();
    RenderPathCommand built(source);
    RenderPathCommand assigned;
    assigned = source;
    built.textureNames[TU_DIFFUSE] = "changed";
    built.shaderParameters["Strength"] = Variant(9.0f);
    built.SetOutput(0, "other", FACE_POSITIVE_Z);
    assigned.RemoveShaderParameter("Strength");
    assigned.numOutputs = 1;
    String[] rows;
    for (uint i = 0; i < CommandRows(source).length; ++i)
        rows.Push("source." + CommandRows(source)[i]);
    String[] builtRows = CommandRows(built);
    for (uint i = 0; i < builtRows.length; ++i)
        rows.Push("built." + builtRows[i]);
    String[] assignedRows = CommandRows(assigned);
    for (uint i = 0; i < assignedRows.length; ++i)
        rows.Push("assigned." + assignedRows[i]);
    return rows;
}

String[]@ t_target_copies()
{
    RenderTargetInfo source;
    source.name = "blurh";
    source.tag = "Blur";
    source.size = Vector2(2, 4);
    source.sizeMode = SIZE_VIEWPORTDIVISOR;
    source.filtered = true;
    RenderTargetInfo copy(source);
    copy.name = "other";
    copy.filtered = false;
    String[] rows;
    String[] sourceRows = TargetRows(source);
    for (uint i = 0; i < sourceRows.length; ++i)
        rows.Push("source." + sourceRows[i]);
    String[] copyRows = TargetRows(copy);
    for (uint i = 0; i < copyRows.length; ++i)
        rows.Push("copy." + copyRows[i]);
    return rows;
}

// Writes at the count append, past it change nothing; reads come back as copies.
String[]@ t_path_edits()
{
    RenderPath path;
    RenderPathCommand a = Filled();
    path.commands[0] = a;
    RenderPathCommand b;
    b.tag = "B";
    path.commands[path.numCommands] = b;
    path.commands[5] = b;
    RenderTargetInfo t;
    t.name = "t0";
    path.renderTargets[0] = t;
    path.renderTargets[3] = t;
    RenderPathCommand read = path.commands[0];
    read.tag = "changed";
    path.InsertCommand(1, b);
    path.RemoveCommand(0);
    String[] rows;
    rows.Push("numCommands=" + path.numCommands);
    rows.Push("numRenderTargets=" + path.numRenderTargets);
    rows.Push("tags=" + path.commands[0].tag + "," + path.commands[1].tag);
    rows.Push("readTag=" + read.tag);
    return rows;
}

// A tag shared by targets and commands switches all of them; removals by tag take every match.
String[]@ t_path_tags()
{
    RenderPath path;
    RenderTargetInfo t;
    t.tag = "Blur";
    path.AddRenderTarget(t);
    path.AddRenderTarget(t);
    RenderPathCommand c;
    c.tag = "blur";
    path.AddCommand(c);
    c.tag = "Other";
    path.AddCommand(c);
    path.SetEnabled("BLUR", false);
    String[] rows;
    rows.Push("afterSet=" + path.renderTargets[0].enabled + "," + path.renderTargets[1].enabled + ","
              + path.commands[0].enabled + "," + path.commands[1].enabled);
    path.ToggleEnabled("Blur");
    rows.Push("afterToggle=" + path.renderTargets[0].enabled + "," + path.commands[0].enabled);
    path.RemoveRenderTargts("blur");
    path.RemoveCommands("BLUR");
    rows.Push("left=" + path.numRenderTargets + "," + path.numCommands + "," + path.commands[0].tag);
    return rows;
}

// A clone has the script's reference alone and lives apart from its source.
String[]@ t_path_clone()
{
    RenderPath path;
    path.AddCommand(Filled());
    RenderPath@ clone = path.Clone();
    String[] rows;
    rows.Push("cloneRefs=" + clone.refs);
    clone.AddCommand(RenderPathCommand());
    path.commands[0] = RenderPathCommand();
    rows.Push("counts=" + path.numCommands + "," + clone.numCommands);
    rows.Push("cloneTag=" + clone.commands[0].tag);
    rows.Push("sourceTag=" + path.commands[0].tag);
    RenderPath@ made = RenderPath();
    rows.Push("madeRefs=" + made.refs);
    return rows;
}

String[]@ t_path_file()
{
    RenderPath path;
    String[] rows;
    rows.Push("appendNull=" + path.Append(null));
    rows.Push("load=" + path.Load(LoadXMLFile("RenderPaths/Blur.xml")));
    rows.Push("counts=" + path.numRenderTargets + "," + path.numCommands);
    rows.Push("target=" + path.renderTargets[1].name + "," + int(path.renderTargets[1].sizeMode) + ","
              + path.renderTargets[1].filtered);
    rows.Push("quad=" + int(path.commands[2].type) + "," + path.commands[2].textureNames[TU_DIFFUSE] + ","
              + path.commands[2].outputNames[0]);
    rows.Push("append=" + path.Append(LoadXMLFile("RenderPaths/Blur.xml")) + "," + path.numCommands);
    rows.Push("loadNull=" + path.Load(null) + "," + path.numCommands);
    return rows;
}

String[]@ t_enum_aliases()
{
    String[] rows;
    rows.Push("diffuse=" + (TU_DIFFUSE == TU_ALBEDOBUFFER));
    rows.Push("normal=" + (TU_NORMAL == TU_NORMALBUFFER));
    rows.Push("limits=" + int(MAX_MATERIAL_TEXTURE_UNITS) + "," + int(MAX_TEXTURE_UNITS));
    rows.Push("clear=" + CLEAR_COLOR + "," + CLEAR_DEPTH + "," + CLEAR_STENCIL);
    return rows;
}

int t_err_command_index()
{
    RenderPath path;
    path.AddCommand(RenderPathCommand());
    return int(path.commands[path.numCommands].type);
}

int t_err_target_index()
{
    RenderPath path;
    return int(path.renderTargets[0].sizeMode);
}

void t_err_texture_unit_set()
{
    RenderPathCommand c;
    c.textureNames[TextureUnit(99)] = "x";
}

String t_err_texture_unit_get()
{
    RenderPathCommand c;
    return c.textureNames[TextureUnit(16)];
}

void t_err_output_face_set()
{
    RenderPathCommand c;
    c.SetOutput(0, "a");
    c.outputFaces[0] = CubeMapFace(6);
}

void t_err_set_output_face()
{
    RenderPathCommand c;
    c.SetOutput(0, "a", CubeMapFace(-1));
}

// Out-of-range units and faces write nothing: caught, then the command reads as before.
String[]@ t_out_of_range_writes_nothing()
{
    RenderPathCommand c;
    c.SetOutput(0, "a", FACE_NEGATIVE_X);
    try { c.textureNames[TextureUnit(16)] = "x"; } catch {}
    try { c.outputFaces[0] = CubeMapFace(7); } catch {}
    try { c.SetOutput(1, "b", CubeMapFace(100)); } catch {}
    return CommandRows(c);
}
