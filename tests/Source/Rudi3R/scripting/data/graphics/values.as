// The graphics value types through scripts, one group per function, each returning "key=value" rows that
// check_graphics.py predicts. The Echo natives of the test build take and return each type by value.

String V3(const Vector3&in v)
{
    return v.x + "," + v.y + "," + v.z;
}

String Bias(const BiasParameters&in b)
{
    return b.constantBias + "," + b.slopeScaledBias + "," + b.normalOffset;
}

String Cascade(const CascadeParameters&in c)
{
    return c.split1 + "," + c.split2 + "," + c.split3 + "," + c.split4 + "," + c.fadeStart + "," + c.biasAutoAdjust;
}

String Focus(const FocusParameters&in f)
{
    return f.focus + "," + f.nonUniform + "," + f.autoSize + "," + f.quantize + "," + f.minView;
}

String KeyFrame(const AnimationKeyFrame&in k)
{
    return k.time + "|" + V3(k.position) + "|" + k.rotation.w + "," + k.rotation.x + "," + k.rotation.y + ","
        + k.rotation.z + "|" + V3(k.scale);
}

String[]@ t_parameter_records()
{
    String[] rows;
    BiasParameters bias;
    rows.Push("biasDefault=" + Bias(bias));
    rows.Push("biasTwo=" + Bias(BiasParameters(0.25f, 2.0f)));
    rows.Push("biasThree=" + Bias(BiasParameters(0.25f, 2.0f, 0.5f)));
    BiasParameters biasCopy(BiasParameters(1.0f, 2.0f, 3.0f));
    rows.Push("biasCopy=" + Bias(biasCopy));
    rows.Push("biasByValue=" + Bias(DoubleBias(BiasParameters(0.5f, 1.5f, 4.0f))));
    CascadeParameters cascade;
    rows.Push("cascadeDefault=" + Cascade(cascade));
    rows.Push("cascadeFive=" + Cascade(CascadeParameters(1, 2, 3, 4, 0.5f)));
    rows.Push("cascadeSix=" + Cascade(CascadeParameters(1, 2, 3, 4, 0.5f, 0.25f)));
    rows.Push("cascadeByValue=" + Cascade(Echo(CascadeParameters(5, 6, 7, 8, 0.75f, 2.0f))));
    FocusParameters focus;
    rows.Push("focusDefault=" + Focus(focus));
    FocusParameters focusSet(true, false, true, 0.5f, 3.0f);
    FocusParameters focusCopy(focusSet);
    rows.Push("focusCopy=" + Focus(focusCopy));
    return rows;
}

String[]@ t_animation_records()
{
    String[] rows;
    AnimationKeyFrame key;
    rows.Push("keyDefault=" + KeyFrame(key));
    key.time = 1.5f;
    key.position = Vector3(1, 2, 3);
    key.rotation = Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
    AnimationKeyFrame keyCopy(key);
    key.time = 9.0f;
    rows.Push("keyCopy=" + KeyFrame(keyCopy));
    rows.Push("keyByValue=" + KeyFrame(Echo(keyCopy)));

    AnimationTriggerPoint point;
    rows.Push("pointDefault=" + point.time + "," + int(point.data.type));
    point.time = 0.5f;
    point.data = Variant("footstep");
    AnimationTriggerPoint copy(point);
    point.data = Variant(7);
    rows.Push("pointCopy=" + copy.time + "," + copy.data.ToString() + "," + int(copy.data.type));
    rows.Push("pointSource=" + point.data.ToString());
    {
        AnimationTriggerPoint gone(copy);
    }
    rows.Push("pointAfter=" + copy.data.ToString());
    rows.Push("pointByValue=" + Echo(copy).data.ToString());
    return rows;
}

String[]@ t_technique_entry()
{
    String[] rows;
    Technique@ technique = NewTechnique();
    TechniqueEntry entry;
    rows.Push("default=" + (entry.technique is null) + "," + entry.qualityLevel + "," + entry.lodDistance);
    int before = technique.refs;
    @entry.technique = technique;
    rows.Push("held=" + (technique.refs - before));
    @entry.technique = technique;
    rows.Push("again=" + (technique.refs - before));
    entry.qualityLevel = 2;
    entry.lodDistance = 10.5f;
    TechniqueEntry copy(entry);
    rows.Push("copy=" + (copy.technique is technique) + "," + copy.qualityLevel + "," + copy.lodDistance + ","
              + (technique.refs - before));
    TechniqueEntry assigned;
    assigned = copy;
    rows.Push("assigned=" + (technique.refs - before));
    TechniqueEntry echoed = Echo(entry);
    rows.Push("echoed=" + (echoed.technique is technique) + "," + echoed.qualityLevel + "," + (technique.refs - before));
    @entry.technique = null;
    @copy.technique = null;
    @assigned.technique = null;
    @echoed.technique = null;
    rows.Push("cleared=" + (entry.technique is null) + "," + (technique.refs - before));
    return rows;
}

String[]@ t_ray_result()
{
    String[] rows;
    RayQueryResult none;
    rows.Push("default=" + (none.drawable is null) + "," + (none.node is null) + "," + V3(none.position) + ","
              + none.distance + "," + none.subObject);
    RayQueryResult kept = KeptRayResult();
    RayQueryResult copy = Echo(kept);
    rows.Push("hit=" + (kept.drawable !is null) + "," + (kept.node !is null) + "," + V3(copy.position) + ","
              + copy.distance + "," + copy.subObject + "," + (copy.node is kept.node));
    DestroyRayObjects();
    rows.Push("afterDestroy=" + (kept.drawable is null) + "," + (kept.node is null) + "," + (copy.node is null) + ","
              + kept.distance);
    return rows;
}

String[]@ t_render_records_by_value()
{
    String[] rows;
    RenderTargetInfo target;
    target.name = "blurh";
    target.size = Vector2(2, 3);
    RenderTargetInfo targetBack = Echo(target);
    rows.Push("target=" + targetBack.name + "," + targetBack.size.x + "," + targetBack.size.y + ","
              + targetBack.enabled);
    RenderPathCommand command;
    command.tag = "Blur";
    command.textureNames[TU_ZONE] = "zone";
    command.shaderParameters["Strength"] = Variant(2.5f);
    command.SetOutput(0, "out", FACE_POSITIVE_Z);
    RenderPathCommand commandBack = Echo(command);
    rows.Push("command=" + commandBack.tag + "," + commandBack.textureNames[TU_ZONE] + ","
              + commandBack.shaderParameters["Strength"].ToString() + "," + commandBack.outputNames[0] + ","
              + int(commandBack.outputFaces[0]));
    return rows;
}
